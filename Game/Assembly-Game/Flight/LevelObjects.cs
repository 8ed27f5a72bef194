using VornaEngine;

/// A gun turret that tracks the nearest tagged object and fires when lined up.
public class TargetTrackingTurret : MonoBehaviour
{
    public string[] targetTags = new string[] { GameTexts.CommonTargetTag };
    public GameObject target;
    public WeaponSelector weaponSelector;
    public int weaponIndex;
    public float acquireTime;

    void Start()
    {
        weaponSelector = (WeaponSelector)GetComponent(typeof(WeaponSelector));
    }

    void Update()
    {
        float now = Time.time;
        if (target != null)
        {
            Vector3 toTarget = target.transform.position - transform.position;
            transform.rotation = Quaternion.Lerp(transform.rotation, Quaternion.LookRotation(toTarget),
                                                 Time.deltaTime * 3f);
            if (Vector3.Dot(toTarget.normalized, transform.forward) > 0.9f && weaponSelector != null)
                weaponSelector.Select(weaponIndex);
            if (now > acquireTime + 3f)
                target = null;
            return;
        }
        if (targetTags == null)
            return;
        foreach (string tag in targetTags)
        {
            GameObject[] found = GameObject.FindGameObjectsWithTag(tag);
            if (found.Length == 0)
                continue;
            float best = 2147483648f;
            foreach (GameObject candidate in found)
            {
                if (candidate == null)
                    continue;
                float d = Vector3.Distance(candidate.transform.position, transform.position);
                if (d < best)
                {
                    best = d;
                    target = candidate;
                    if (weaponSelector != null)
                        weaponIndex = Random.Range(0, WeaponCount());
                    acquireTime = now;
                }
            }
        }
    }

    int WeaponCount()
    {
        return weaponSelector.weapons == null ? 0 : weaponSelector.weapons.Length;
    }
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

    void Start()
    {
        nextIndex = Random.Range(0, prefabs == null ? 0 : prefabs.Length);
        lastSpawnTime = Time.time;
    }

    // The clock runs on while the cap holds, so a spawn follows as soon as
    // one object is gone.
    void Update()
    {
        if (!active || prefabs == null || prefabs.Length == 0)
            return;
        float now = Time.time;
        if (GameObject.FindGameObjectsWithTag(spawnTag).Length < maxCount && now > lastSpawnTime + interval)
        {
            lastSpawnTime = now;
            Vector3 place = transform.position +
                            new Vector3(Random.Range(-radius, radius), 0f, Random.Range(-radius, radius));
            GameObject prefab = prefabs[nextIndex];
            if (prefab != null)
            {
                var spawned = (GameObject)Instantiate(prefab, place, Quaternion.identity);
                spawned.tag = spawnTag;
            }
            nextIndex = Random.Range(0, prefabs.Length);
        }
    }
}

/// Keeps a level populated with tagged objects, counted in ticks.
public class PeriodicTagSpawner : MonoBehaviour
{
    public Object prefab;
    public float counter;
    public int interval;
    public float maxCount;
    public int radius;

    // The spawner is placed with a visible marker, hidden in play.
    void Start()
    {
        if (renderer != null)
            renderer.enabled = false;
    }

    // Counted in frames, off the physics step.
    void Update()
    {
        counter += 1f;
        int ticks = interval <= 0 ? 10 : interval;
        if (GameObject.FindGameObjectsWithTag(GameTexts.CommonTargetTag).Length < maxCount && counter >= ticks &&
            prefab != null)
        {
            Vector3 place = transform.position +
                            new Vector3(Random.Range(-radius, radius), 20f, Random.Range(-radius, radius));
            var spawned = (GameObject)Instantiate(prefab, place, Quaternion.identity);
            int s = Random.Range(5, 20);
            float x = spawned.transform.localScale.x;
            spawned.transform.localScale = new Vector3(s, x, x);
            counter = 0f;
        }
    }
}

/// Turns its transform at a constant rate.
public class ConstantRotator : MonoBehaviour
{
    public Vector3 rate = new Vector3(1f, 1f, 1f);

    void FixedUpdate()
    {
        transform.Rotate(rate * Time.fixedDeltaTime);
    }
}

/// Moves its transform from held keys, for trying out scenes.
public class InputDrivenTransform : MonoBehaviour
{
    // W, A, S, D, Q and E by their key codes; held keys add up.
    void Update()
    {
        Vector3 move = Vector3.zero;
        if (Input.GetKey((KeyCode)119))
            move += Vector3.forward;
        if (Input.GetKey((KeyCode)97))
            move += Vector3.right;
        if (Input.GetKey((KeyCode)115))
            move += Vector3.back;
        if (Input.GetKey((KeyCode)100))
            move -= Vector3.right;
        if (Input.GetKey((KeyCode)113))
            move += Vector3.up;
        if (Input.GetKey((KeyCode)101))
            move += Vector3.down;
        transform.position += move;
    }
}
