using VornaEngine;

/// A gun turret that tracks the nearest tagged object and fires when lined up.
public class TargetTrackingTurret : MonoBehaviour
{
    public string[] targetTags = new string[] { GameTexts.CommonTargetTag };
    public GameObject target;
    public WeaponSelector weaponSelector;
    public int weaponIndex;
    public float acquireTime;

    void Start() {}
    void Update() {}
}

/// Keeps a level populated with tagged objects, on a timer.
public class TaggedPrefabSpawner : MonoBehaviour
{
    public GameObject[] prefabs = new GameObject[0];
    public string spawnTag = GameTexts.CommonTargetTag;
    public new bool active = true;
    public float interval = 3f;
    public int maxCount = 10;
    public int radius = 10;
    public float lastSpawnTime;
    public int nextIndex;

    void Start() {}
    void Update() {}
}

/// Keeps a level populated with tagged objects, counted in ticks.
public class PeriodicTagSpawner : MonoBehaviour
{
    public Object prefab;
    public float counter;
    public int interval;
    public float maxCount;
    public int radius;

    void Start() {}
    void FixedUpdate() {}
}

/// Turns its transform at a constant rate.
public class ConstantRotator : MonoBehaviour
{
    public Vector3 rate = new Vector3(1f, 1f, 1f);

    void FixedUpdate() {}
}

/// Moves its transform from held keys, for trying out scenes.
public class InputDrivenTransform : MonoBehaviour
{
    void Update() {}
}
