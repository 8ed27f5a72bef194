using System.Collections;
using System.Collections.Generic;
using VornaEngine;

/// Hears one value a frame, as a value tween's update callback reaches it.
public class TweenBenchReceiver : MonoBehaviour
{
    public static List<TweenBenchReceiver> all = new List<TweenBenchReceiver>();
    public int heard;
    public float last;

    void Awake() { all.Add(this); }

    void OnValue(float value)
    {
        last = value;
        ++heard;
    }
}

/// Tween.Value1000's peer: one script that evaluates the same linear curve
/// for every receiver each frame and sends it the same message.
public class DirectTweenLoop : MonoBehaviour
{
    public GameObject[] targets;
    public float[] elapsed;
    public float duration;

    void Update()
    {
        float frameTime = Time.deltaTime;
        for (int i = 0; i < targets.Length; ++i)
        {
            float value = TweenComponent.EaseLinear(0f, 10f, elapsed[i] / duration);
            targets[i].SendMessage("OnValue", value, SendMessageOptions.DontRequireReceiver);
            elapsed[i] += frameTime;
        }
    }
}

public static class TweenBenchScene
{
    const float kSeconds = 100000f;  // longer than any run: every tween keeps running

    /// A float value tween on every receiver, calling back OnValue.
    public static void StartVorna()
    {
        foreach (TweenBenchReceiver receiver in TweenBenchReceiver.all)
            TweenComponent.TweenValue(receiver.gameObject,
                                      TweenComponent.BuildArgs("from", 0f, "to", 10f, "time", kSeconds, "onupdate", "OnValue"));
    }

    /// The loop on the object named so, over every receiver.
    public static void StartLoop(string loopName)
    {
        var loop = GameObject.Find(loopName).GetComponent<DirectTweenLoop>();
        int count = TweenBenchReceiver.all.Count;
        loop.targets = new GameObject[count];
        loop.elapsed = new float[count];
        loop.duration = kSeconds;
        for (int i = 0; i < count; ++i)
            loop.targets[i] = TweenBenchReceiver.all[i].gameObject;
    }

    /// Values the receivers have heard so far.
    public static int Heard()
    {
        int heard = 0;
        foreach (TweenBenchReceiver receiver in TweenBenchReceiver.all)
            heard += receiver.heard;
        return heard;
    }

    public static void Clear()
    {
        TweenComponent.StopAll();
        TweenBenchReceiver.all.Clear();
    }
}
