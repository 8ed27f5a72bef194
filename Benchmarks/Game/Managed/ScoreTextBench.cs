using VornaEngine;

/// ScoreText.Update1k's scene: 1,000 objects, each with the game's floating
/// score label, or the same objects moved by one behaviour of this assembly
/// that reads the round three times and translates each as the label does.
public static class ScoreTextBenchScene
{
    public const int Count = 1000;
    // The game's round key.
    const string RoundKey = "Round";
    static GameObject[] s_Objects;
    static GameObject s_Holder;

    static void Make(string name)
    {
        s_Objects = new GameObject[Count];
        for (int i = 0; i < Count; ++i)
        {
            s_Objects[i] = new GameObject(name);
            s_Objects[i].transform.position = new Vector3(i % 40, 1f, i / 40);
        }
        // Round 1: every label moves at 20 units a second.
        PlayerPrefs.SetInt(RoundKey, 1);
    }

    public static void ConfigureVorna()
    {
        Make("Score label");
        foreach (GameObject label in s_Objects)
        {
            var display = (ScoreTextDisplay)label.AddComponent(typeof(ScoreTextDisplay));
            display.labelStyle = new GUIStyle();
        }
    }

    /// The mover is added to the holder by the benchmark: a class outside
    /// the game's assemblies is not found by name.
    public static void ConfigureLoop(string holderName)
    {
        Make("Moved label");
        s_Holder = GameObject.Find(holderName);
        var mover = s_Holder.GetComponent<ScoreTextLoop>();
        mover.targets = new Transform[Count];
        for (int i = 0; i < Count; ++i)
            mover.targets[i] = s_Objects[i].transform;
    }

    /// How far along z the first object has moved from its start.
    public static float FirstMoved()
    {
        return s_Objects[0].transform.position.z;
    }

    public static void Clear()
    {
        foreach (GameObject gameObject in s_Objects)
            Object.DestroyImmediate(gameObject);
        if (s_Holder != null)
            Object.DestroyImmediate(s_Holder);
        s_Objects = null;
        s_Holder = null;
    }
}

/// The label's frame update for all the objects at once.
public class ScoreTextLoop : MonoBehaviour
{
    const string RoundKey = "Round";
    public Transform[] targets;

    void Update()
    {
        float step = Time.deltaTime;
        foreach (Transform target in targets)
        {
            int round = PlayerPrefs.GetInt(RoundKey);
            if (round == 1 || round == 2)
                target.Translate(0f, 0f, 20f * step);
            round = PlayerPrefs.GetInt(RoundKey);
            if (round == 3)
                target.Translate(0f, 0f, 15f * step);
            round = PlayerPrefs.GetInt(RoundKey);
            if (round >= 4)
                target.Translate(0f, 0f, 10f * step);
        }
    }
}
