using VornaEngine;

/// What weapons and self-propelled projectiles share: data only.
public class WeaponBase : MonoBehaviour
{
    public GameObject owner;
    public GameObject target;
    public string[] targetTags = new string[] { GameTexts.CommonTargetTag };
    public GameObject spinner;
    public bool physicsDriven;
    public Vector3 spinImpulse = Vector3.zero;
}

/// A gun, rocket pod or missile rail: a magazine with timed reloads, muzzles
/// in turn, shell casings, a flash, a spinning barrel and lock-on.
public class ProjectileWeapon : WeaponBase
{
    public Texture icon;
    public Component[] muzzles = new Component[0];
    public Object projectilePrefab;
    public Texture markerTexture;
    public Texture lockedMarkerTexture;
    public Object shellPrefab;
    public Component[] shellEjectors = new Component[0];
    public Object flashPrefab;
    public AudioClip[] fireSounds = new AudioClip[0];
    public AudioClip reloadStartSound;
    public AudioClip reloadDoneSound;
    public GameObject lockedTarget;
    public AudioSource audioSource;
    public float fireInterval = 0.1f;
    public float spread = 1f;
    public float projectileForce = 8000f;
    public int projectilesPerShot = 1;
    public int ammo = 10;
    public int magazineSize = 10;
    public bool infiniteAmmo;
    public float reloadTime = 1f;
    public bool showMarkers = true;
    public float lockRange = 200f;
    public float relockDelay = 2f;
    public float lockDot = 0.8f;
    public bool autoLock;
    public float shellLifetime = 4f;
    public int shellForce = 300;
    public float flashLifetime = 2f;
    public float unlockTime;
    public float lastShotTime;
    public Vector3 spinVelocity = Vector3.zero;
    public float reloadStartTime;
    public bool reloading;
    public float reloadRemaining;
    public int muzzleIndex;

    void Start() {}
    void Update() {}
    public void Fire() {}
    void OnGUI() {}
}

/// A vehicle's weapons and the current one.
public class WeaponSelector : MonoBehaviour
{
    public ProjectileWeapon[] weapons;
    public int current;

    /// Makes the weapon current and fires it; an index past the list is
    /// kept, and fires nothing.
    public void Select(int index)
    {
        current = index;
        FireCurrent();
    }

    public void FireCurrent()
    {
        if (weapons != null && current >= 0 && current < weapons.Length && weapons[current] != null)
            weapons[current].Fire();
    }

    // At or past the end (Select may have gone past it) it starts over.
    public void NextWeapon()
    {
        current = current + 1;
        if (weapons == null || current >= weapons.Length)
            current = 0;
    }
}
