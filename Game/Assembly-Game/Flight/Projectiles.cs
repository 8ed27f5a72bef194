using VornaEngine;

/// What every damaging projectile carries: data only.
public class DamageDealerBase : MonoBehaviour
{
    public Object effectPrefab;
    public GameObject owner;
    public float effectLifetime = 3f;
    public int damage = 20;
}

/// A warhead that explodes on contact or after its life time.
public class ExplosiveProjectile : DamageDealerBase
{
    public bool areaDamage;
    public float blastRadius = 20f;
    public float blastForce = 1000f;
    public bool explodeOnContact = true;
    public float lifetime;
    public bool randomLifetime;
    public float startTime;

    void Start() {}
    void Update() {}
    void OnCollisionEnter(Collision collision) {}
    public void Explode() {}
}

/// A rocket that flies straight and speeds up.
public class StraightRocket : WeaponBase
{
    public int lifetime;
    public float speed = 80f;
    public float maxSpeed = 80f;
    public float acceleration = 1f;

    void Start() {}
    void FixedUpdate() {}
}

/// A missile that turns towards its target, or searches for one itself.
public class HomingMissile : WeaponBase
{
    public float turnRate = 3f;
    public float speed = 80f;
    public float maxSpeed = 80f;
    public float acceleration = 1f;
    public Vector3 jitter = new Vector3(20f, 20f, 20f);
    public float lockDot = 0.5f;
    public int lockRange = 70;
    public int searchDelay = 40;
    public bool seeking;
    public float lifetime = 5f;
    public bool locked;
    public int frameCount;
    public float startTime;

    void Start() {}
    void FixedUpdate() {}
    void Update() {}
}
