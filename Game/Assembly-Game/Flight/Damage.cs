using VornaEngine;

/// Hit points, hit sounds and the wreck left on death.
public class HealthPoints : MonoBehaviour
{
    public AudioClip[] hitSounds = new AudioClip[0];
    public Object wreckPrefab;
    public float hitPoints = 100f;

    // Set once the object has died. Its removal waits for the frame's end,
    // so a second hit in that frame (a blast over two of its colliders, two
    // bullets in one step) would otherwise pay its killer and leave a wreck
    // again when the first death left it at exactly 0. Not serialized: the
    // fields stay as the scenes store them.
    [System.NonSerialized] bool dead;

    public void ApplyDamage(int amount, GameObject attacker)
    {
        if (dead || hitPoints < 0f)
            return;
        if (hitSounds != null && hitSounds.Length > 0)
            AudioSource.PlayClipAtPoint(hitSounds[Random.Range(0, hitSounds.Length)], transform.position);
        hitPoints -= amount;
        if (hitPoints <= 0f)
        {
            dead = true;
            var reaction = (KillReaction)GetComponent(typeof(KillReaction));
            if (reaction != null)
                reaction.OnKilled(attacker);
            Die();
        }
    }

    public void Die()
    {
        if (wreckPrefab != null)
        {
            var wreck = (GameObject)Instantiate(wreckPrefab, transform.position, transform.rotation);
            if (rigidbody != null && wreck.rigidbody != null)
                wreck.rigidbody.velocity = rigidbody.velocity;
        }
        Destroy(gameObject);
    }
}

/// Damage from contacts with objects of the listed tags.
public class CollisionDamage : MonoBehaviour
{
    public string[] damageTags = new string[] { GameTexts.DefaultDamageTag };
    public AudioClip[] crashSounds = new AudioClip[0];
    public int contactDamage = 10;

    void OnCollisionEnter(Collision collision)
    {
        GameObject other = collision.gameObject;
        var health = (HealthPoints)GetComponent(typeof(HealthPoints));
        bool crashed = false;
        if (damageTags != null)
            foreach (string damageTag in damageTags)
                if (other.tag == damageTag)
                {
                    crashed = true;
                    PlayCrashSound();
                    if (health != null)
                        health.ApplyDamage(contactDamage, other);
                }
        if (other.tag == GameTexts.FatalCrashTag)
            crashed = true;
        if (crashed)
        {
            PlayCrashSound();
            if (health != null)
                health.ApplyDamage(100, other);
        }
    }

    void PlayCrashSound()
    {
        if (crashSounds != null && crashSounds.Length > 0)
            AudioSource.PlayClipAtPoint(crashSounds[Random.Range(0, crashSounds.Length)], transform.position);
    }
}

/// An explosion's sound and push.
public class ExplosionBlast : MonoBehaviour
{
    public AudioClip[] sounds = new AudioClip[0];
    public int force;
    public int radius;

    void Start()
    {
        if (PlayerPrefs.GetInt(GameTexts.SoundKey) == 1 && audio != null)
            audio.Play();
        Vector3 centre = transform.position;
        Collider[] around = Physics.OverlapSphere(centre, radius);
        if (sounds != null && sounds.Length > 0)
            AudioSource.PlayClipAtPoint(sounds[Random.Range(0, sounds.Length)], centre);
        foreach (Collider hit in around)
            if (hit.rigidbody != null)
                hit.rigidbody.AddExplosionForce(force, centre, radius, 3f);
    }
}

/// A burst of debris pieces.
public class DebrisBurst : MonoBehaviour
{
    public Object piecePrefab;
    public AudioClip[] sounds = new AudioClip[0];
    public Vector3 forceRange = Vector3.zero;
    public int pieceCount;
    public int pieceScale = 20;
    public float pieceLifetime = 2f;
    public bool randomScale;

    void Start()
    {
        if (sounds != null && sounds.Length > 0)
            AudioSource.PlayClipAtPoint(sounds[Random.Range(0, sounds.Length)], transform.position);
        if (piecePrefab == null)
            return;
        for (int i = 0; i < pieceCount; ++i)
        {
            // Integer draws in tenths: x and z in [-1, 0.9], y in [-1, 1.9].
            Vector3 offset = new Vector3(Random.Range(-10, 10), Random.Range(-10, 20), Random.Range(-10, 10)) / 10f;
            var piece = (GameObject)Instantiate(piecePrefab, transform.position + offset, transform.rotation);
            Destroy(piece, pieceLifetime);
            int s = randomScale ? Random.Range(1, pieceScale) : pieceScale;
            if (s > 0)
                piece.transform.localScale = new Vector3(s, s, s);
            if (piece.rigidbody != null)
                piece.rigidbody.AddForce(new Vector3(Random.Range(-forceRange.x, forceRange.x),
                                                     Random.Range(-forceRange.y, forceRange.y),
                                                     Random.Range(-forceRange.z, forceRange.z)));
        }
    }
}

/// Removes its object after a delay.
public class TimedDestroy : MonoBehaviour
{
    public float delay = 3f;

    void Start()
    {
        Destroy(gameObject, delay);
    }
}

/// A one-time force and torque on its rigid body.
public class RandomRigidbodyKick : MonoBehaviour
{
    public Vector3 force = Vector3.zero;
    public bool randomForce;
    public Vector3 torque = Vector3.zero;
    public bool randomTorque;

    // The drawn values are kept in the fields.
    void Start()
    {
        Rigidbody body = rigidbody;
        if (body == null)
            return;
        if (randomForce)
            force = new Vector3(Random.Range(-force.x, force.x), Random.Range(-force.y, force.y),
                                Random.Range(-force.z, force.z));
        body.AddForce(force);
        if (randomTorque)
            torque = new Vector3(Random.Range(-torque.x, torque.x), Random.Range(-torque.y, torque.y),
                                 Random.Range(-torque.z, torque.z));
        body.AddTorque(torque);
    }
}

/// Fades its light out.
public class LightIntensityFader : MonoBehaviour
{
    public float fadeRate = 2f;

    // No floor: the light goes on fading below 0.
    void Update()
    {
        Light lamp = light;
        if (lamp != null)
            lamp.intensity -= fadeRate * Time.deltaTime;
    }
}
