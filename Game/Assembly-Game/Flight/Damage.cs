using VornaEngine;

/// Hit points, hit sounds and the wreck left on death.
public class HealthPoints : MonoBehaviour
{
    public AudioClip[] hitSounds = new AudioClip[0];
    public Object wreckPrefab;
    public float hitPoints = 100f;

    public void ApplyDamage(int amount, GameObject attacker) {}
}

/// Damage from contacts with objects of the listed tags.
public class CollisionDamage : MonoBehaviour
{
    public string[] damageTags = new string[] { GameTexts.DefaultDamageTag };
    public AudioClip[] crashSounds = new AudioClip[0];
    public int contactDamage = 10;

    void OnCollisionEnter(Collision collision) {}
}

/// An explosion's sound and push.
public class ExplosionBlast : MonoBehaviour
{
    public AudioClip[] sounds = new AudioClip[0];
    public int force;
    public int radius;

    void Start() {}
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

    void Start() {}
}

/// Removes its object after a delay.
public class TimedDestroy : MonoBehaviour
{
    public float delay = 3f;

    void Start() {}
}

/// A one-time force and torque on its rigid body.
public class RandomRigidbodyKick : MonoBehaviour
{
    public Vector3 force = Vector3.zero;
    public bool randomForce;
    public Vector3 torque = Vector3.zero;
    public bool randomTorque;

    void Start() {}
}

/// Fades its light out.
public class LightIntensityFader : MonoBehaviour
{
    public float fadeRate = 2f;

    void Update() {}
}
