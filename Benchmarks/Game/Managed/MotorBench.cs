using VornaEngine;

/// Motor.Step100's scene: 100 characters walking along x on one floor,
/// each moved by the game's character motor, or the same characters moved
/// by one behaviour of this assembly that gives each controller the offset
/// the motor gives it on level ground.
public static class MotorBenchScene
{
    public const int Count = 100;
    static GameObject[] s_Characters;
    static GameObject s_Floor;
    static GameObject s_Holder;

    static void Make(string name)
    {
        s_Floor = new GameObject("Bench floor");
        s_Floor.transform.position = new Vector3(0f, -0.5f, 0f);
        s_Floor.transform.localScale = new Vector3(100000f, 1f, 1000f);
        s_Floor.AddComponent(typeof(BoxCollider));
        s_Characters = new GameObject[Count];
        for (int i = 0; i < Count; ++i)
        {
            s_Characters[i] = new GameObject(name);
            s_Characters[i].transform.position = new Vector3(0f, 1.0f, 3f * i);
            s_Characters[i].AddComponent(typeof(CharacterController));
        }
    }

    public static void ConfigureVorna()
    {
        Make("Motor walker");
        foreach (GameObject walker in s_Characters)
        {
            var motor = (CharacterMotorScript)walker.AddComponent(typeof(CharacterMotorScript));
            motor.moveInput = new Vector3(1f, 0f, 0f);
        }
    }

    /// The mover is added to the holder by the benchmark: a class outside
    /// the game's assemblies is not found by name.
    public static void ConfigureLoop(string holderName)
    {
        Make("Moved walker");
        s_Holder = GameObject.Find(holderName);
        var mover = s_Holder.GetComponent<MotorLoop>();
        mover.controllers = new CharacterController[Count];
        for (int i = 0; i < Count; ++i)
            mover.controllers[i] = (CharacterController)s_Characters[i].GetComponent(typeof(CharacterController));
    }

    /// The first character's position along x.
    public static float FirstMoved()
    {
        return s_Characters[0].transform.position.x;
    }

    public static void Clear()
    {
        foreach (GameObject gameObject in s_Characters)
            Object.DestroyImmediate(gameObject);
        Object.DestroyImmediate(s_Floor);
        if (s_Holder != null)
            Object.DestroyImmediate(s_Holder);
        s_Characters = null;
        s_Holder = null;
        s_Floor = null;
    }
}

/// The motor's level-ground move for all the characters at once: 10 units a
/// second along x, a step of gravity down, pressed down by the step offset.
public class MotorLoop : MonoBehaviour
{
    public CharacterController[] controllers;

    void FixedUpdate()
    {
        float step = Time.deltaTime;
        foreach (CharacterController controller in controllers)
        {
            Vector3 offset = new Vector3(10f * step, -10f * step * step, 0f);
            offset.y -= Mathf.Max(controller.stepOffset, 10f * step);
            controller.Move(offset);
        }
    }
}
