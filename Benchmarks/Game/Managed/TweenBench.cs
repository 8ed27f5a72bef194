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

/// Tween.Move1000's peer: one script that eases every receiver's position
/// with the same linear curve each frame and sets it.
public class DirectMoveLoop : MonoBehaviour
{
    public Transform[] targets;
    public Vector3[] starts;
    public Vector3 end;
    public float[] elapsed;
    public float duration;

    void Update()
    {
        float frameTime = Time.deltaTime;
        for (int i = 0; i < targets.Length; ++i)
        {
            float t = elapsed[i] / duration;
            Vector3 start = starts[i];
            targets[i].position = new Vector3(TweenComponent.EaseLinear(start.x, end.x, t),
                                              TweenComponent.EaseLinear(start.y, end.y, t),
                                              TweenComponent.EaseLinear(start.z, end.z, t));
            elapsed[i] += frameTime;
        }
    }
}

/// Tween.Color1000's peer: one script that eases every receiver's material
/// colour with the same linear curve each frame and sets it.
public class DirectColorLoop : MonoBehaviour
{
    public Material[] materials;
    public Color start;
    public Color end;
    public float[] elapsed;
    public float duration;

    void Update()
    {
        float frameTime = Time.deltaTime;
        for (int i = 0; i < materials.Length; ++i)
        {
            float t = elapsed[i] / duration;
            materials[i].SetColor("_Color", new Color(TweenComponent.EaseLinear(start.r, end.r, t),
                                                      TweenComponent.EaseLinear(start.g, end.g, t),
                                                      TweenComponent.EaseLinear(start.b, end.b, t),
                                                      TweenComponent.EaseLinear(start.a, end.a, t)));
            elapsed[i] += frameTime;
        }
    }
}

public static class TweenBenchScene
{
    static readonly Color kColorStart = new Color(0f, 0f, 0f, 0f);
    static readonly Color kColorEnd = new Color(1f, 1f, 1f, 1f);
    static float[] s_lastRed = new float[0];

    /// A linear colour tween on every receiver's renderer.
    public static void StartColorVorna()
    {
        foreach (TweenBenchReceiver receiver in TweenBenchReceiver.all)
        {
            receiver.GetComponent<Renderer>().material.color = kColorStart;
            TweenComponent.TweenColorTo(receiver.gameObject,
                                        TweenComponent.BuildArgs("color", kColorEnd, "time", kSeconds, "ease",
                                                                 TweenComponent.EaseKind.Linear));
        }
    }

    /// The colour loop on the object named so, over every receiver.
    public static void StartColorLoop(string loopName)
    {
        var loop = GameObject.Find(loopName).GetComponent<DirectColorLoop>();
        int count = TweenBenchReceiver.all.Count;
        loop.materials = new Material[count];
        loop.elapsed = new float[count];
        loop.start = kColorStart;
        loop.end = kColorEnd;
        loop.duration = kSeconds;
        for (int i = 0; i < count; ++i)
        {
            loop.materials[i] = TweenBenchReceiver.all[i].GetComponent<Renderer>().material;
            loop.materials[i].color = kColorStart;
        }
    }

    /// Receivers whose material colour moved on towards the end since the last call.
    public static int Coloured()
    {
        int count = TweenBenchReceiver.all.Count, coloured = 0;
        if (s_lastRed.Length != count)
            s_lastRed = new float[count];
        for (int i = 0; i < count; ++i)
        {
            float red = TweenBenchReceiver.all[i].GetComponent<Renderer>().material.color.r;
            if (red > s_lastRed[i])
                ++coloured;
            s_lastRed[i] = red;
        }
        return coloured;
    }

    static readonly Vector3 kMoveEnd = new Vector3(0f, 0f, 1000f);
    static float[] s_lastZ = new float[0];

    /// A linear move-to tween on every receiver.
    public static void StartMoveVorna()
    {
        foreach (TweenBenchReceiver receiver in TweenBenchReceiver.all)
            TweenComponent.TweenPositionTo(receiver.gameObject,
                                           TweenComponent.BuildArgs("position", kMoveEnd, "time", kSeconds, "ease",
                                                                    TweenComponent.EaseKind.Linear));
    }

    /// The move loop on the object named so, over every receiver.
    public static void StartMoveLoop(string loopName)
    {
        var loop = GameObject.Find(loopName).GetComponent<DirectMoveLoop>();
        int count = TweenBenchReceiver.all.Count;
        loop.targets = new Transform[count];
        loop.starts = new Vector3[count];
        loop.elapsed = new float[count];
        loop.end = kMoveEnd;
        loop.duration = kSeconds;
        for (int i = 0; i < count; ++i)
        {
            loop.targets[i] = TweenBenchReceiver.all[i].transform;
            loop.starts[i] = loop.targets[i].position;
        }
    }

    /// Receivers that moved on towards the end since the last call.
    public static int Moved()
    {
        int count = TweenBenchReceiver.all.Count, moved = 0;
        if (s_lastZ.Length != count)
            s_lastZ = new float[count];
        for (int i = 0; i < count; ++i)
        {
            float z = TweenBenchReceiver.all[i].transform.position.z;
            if (z > s_lastZ[i])
                ++moved;
            s_lastZ[i] = z;
        }
        return moved;
    }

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
