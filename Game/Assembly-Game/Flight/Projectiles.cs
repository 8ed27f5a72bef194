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

    void Start()
    {
        startTime = Time.time;
        if (randomLifetime)
            lifetime = Random.Range(lifetime / 2f, lifetime);
        // A projectile never goes off on the vehicle that fired it.
        if (owner != null && owner.collider != null && collider != null)
            Physics.IgnoreCollision(collider, owner.collider);
    }

    void Update()
    {
        if (lifetime > 0f && Time.time >= startTime + lifetime)
            Explode();
    }

    void OnCollisionEnter(Collision collision)
    {
        if (!explodeOnContact)
            return;
        GameObject other = collision.gameObject;
        if (other.tag == GameTexts.NeverTriggerTag || other.tag == gameObject.tag)
            return;
        if (!areaDamage)
            ApplyDirectDamage(collision);
        Explode();
    }

    public void Explode()
    {
        if (effectPrefab != null)
        {
            var effect = (GameObject)Instantiate(effectPrefab, transform.position, transform.rotation);
            Destroy(effect, effectLifetime);
        }
        if (areaDamage)
            ApplyAreaDamage();
        Destroy(gameObject);
    }

    // Once per collider in range: an object with two colliders inside the
    // blast is hit twice.
    public void ApplyAreaDamage()
    {
        Vector3 centre = transform.position;
        foreach (Collider hit in Physics.OverlapSphere(centre, blastRadius))
        {
            var health = (HealthPoints)hit.GetComponent(typeof(HealthPoints));
            if (health != null)
                health.ApplyDamage(damage, owner);
            Rigidbody body = hit.rigidbody;
            if (body != null)
                body.AddExplosionForce(blastForce, centre, blastRadius, 3f);
        }
    }

    public void ApplyDirectDamage(Collision collision)
    {
        var health = (HealthPoints)collision.gameObject.GetComponent(typeof(HealthPoints));
        if (health != null)
            health.ApplyDamage(damage, owner);
    }
}

/// A rocket that flies straight and speeds up.
public class StraightRocket : WeaponBase
{
    public int lifetime;
    public float speed = 80f;
    public float maxSpeed = 80f;
    public float acceleration = 1f;

    void Start()
    {
        Destroy(gameObject, lifetime);
    }

    void FixedUpdate()
    {
        Rigidbody body = rigidbody;
        if (body == null)
            return;
        if (physicsDriven)
        {
            Vector3 heading = body.velocity.normalized;
            if (heading != Vector3.zero)
                transform.forward = heading;
        }
        else
            body.velocity = transform.forward * speed;
        if (speed < maxSpeed)
            speed += acceleration * Time.fixedDeltaTime;
    }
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

    void Start()
    {
        startTime = Time.time;
        Destroy(gameObject, lifetime);
        if (PlayerPrefs.GetInt(GameTexts.SoundKey) == 1 && audio != null)
            audio.Play();
    }

    // The step speed and the jitter together: the jitter is the larger.
    void FixedUpdate()
    {
        Rigidbody body = rigidbody;
        if (body == null)
            return;
        float step = Time.fixedDeltaTime;
        Vector3 velocity = transform.forward * speed * step;
        velocity += new Vector3(Random.Range(-jitter.x, jitter.x), Random.Range(-jitter.y, jitter.y),
                                Random.Range(-jitter.z, jitter.z));
        body.velocity = velocity;
        if (speed < maxSpeed)
            speed += acceleration * step;
    }

    void Update()
    {
        float now = Time.time;
        // The warhead goes off half a second before the object's removal.
        if (now >= startTime + lifetime - 0.5f)
        {
            var warhead = (ExplosiveProjectile)GetComponent(typeof(ExplosiveProjectile));
            if (warhead != null)
                warhead.Explode();
        }
        if (target != null)
        {
            Vector3 toTarget = target.transform.position - transform.position;
            transform.rotation = Quaternion.Slerp(transform.rotation, Quaternion.LookRotation(toTarget),
                                                  Time.deltaTime * turnRate);
            if (Vector3.Dot(toTarget.normalized, transform.forward) < lockDot)
                target = null;
        }
        if (!seeking)
            return;
        if (frameCount <= searchDelay)
            frameCount += 1;
        else if (!locked && target == null && targetTags != null)
        {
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
                    Vector3 to = candidate.transform.position - transform.position;
                    float d = to.magnitude;
                    if (Vector3.Dot(to.normalized, transform.forward) >= lockDot && d < lockRange)
                    {
                        locked = true;
                        if (d < best)
                        {
                            best = d;
                            target = candidate;
                        }
                    }
                }
            }
        }
        if (target == null)
            locked = false;
    }
}
