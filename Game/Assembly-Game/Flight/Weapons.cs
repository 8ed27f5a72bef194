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

    void Start()
    {
        if (owner == null)
            owner = transform.root.gameObject;
        // None is added when the object has none: such a weapon is silent.
        if (audioSource == null)
            audioSource = audio;
    }

    void Update()
    {
        float now = Time.time;
        float frame = Time.deltaTime;
        if (spinner != null)
        {
            spinner.transform.Rotate(spinVelocity * frame);
            spinVelocity = Vector3.Lerp(spinVelocity, Vector3.zero, frame);
        }
        if (autoLock)
            AcquireLock(now);
        if (lockedTarget != null &&
            (Vector3.Distance(lockedTarget.transform.position, transform.position) > lockRange ||
             AimDot(lockedTarget.transform) <= lockDot))
            Unlock();
        if (reloading)
        {
            reloadRemaining = (reloadStartTime + reloadTime - now) / reloadTime;
            if (now >= reloadStartTime + reloadTime)
            {
                reloading = false;
                reloadRemaining = 0f;
                Play(reloadDoneSound);
                ammo = magazineSize;
            }
        }
        else if (ammo <= 0)
        {
            Unlock();
            reloading = true;
            reloadStartTime = now;
            reloadRemaining = 1f;
            Play(reloadStartSound);
        }
    }

    // The nearest object ahead within range; of several tags the last one
    // with such an object wins, as each tag starts its own search.
    void AcquireLock(float now)
    {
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
                if (AimDot(candidate.transform) >= lockDot && d < lockRange && d < best &&
                    now > unlockTime + relockDelay)
                {
                    best = d;
                    lockedTarget = candidate;
                }
            }
        }
    }

    float AimDot(Transform t)
    {
        return Vector3.Dot((t.position - transform.position).normalized, transform.forward);
    }

    void Play(AudioClip clip)
    {
        if (audioSource != null && clip != null)
            audioSource.PlayOneShot(clip);
    }

    public void Unlock()
    {
        unlockTime = Time.time;
        lockedTarget = null;
    }

    public void Fire()
    {
        if (infiniteAmmo)
            ammo = 1;
        float now = Time.time;
        if (ammo <= 0 || !(now > lastShotTime + fireInterval))
            return;
        lastShotTime = now;
        spinVelocity = spinImpulse;
        ammo -= 1;

        Vector3 origin = transform.position;
        Quaternion rotation = transform.rotation;
        bool hasMuzzles = muzzles != null && muzzles.Length > 0;
        if (hasMuzzles)
        {
            Transform muzzle = muzzles[muzzleIndex].transform;
            origin = muzzle.position;
            rotation = muzzle.rotation;
            muzzleIndex = muzzleIndex + 1;
            if (muzzleIndex >= muzzles.Length)
                muzzleIndex = 0;
        }

        if (flashPrefab != null)
        {
            var flash = (GameObject)Instantiate(flashPrefab, origin, rotation);
            flash.transform.parent = transform;
            Destroy(flash, flashLifetime);
            // The muzzle index already names the next muzzle.
            if (hasMuzzles)
                flash.transform.parent = muzzles[muzzleIndex].transform;
        }

        for (int i = 0; i < projectilesPerShot && projectilePrefab != null; ++i)
        {
            Vector3 s = new Vector3(Random.Range(-spread, spread), Random.Range(-spread, spread),
                                    Random.Range(-spread, spread)) / 100f;
            Vector3 direction = transform.forward + s;
            var p = (GameObject)Instantiate(projectilePrefab, origin, rotation);
            var dealer = (DamageDealerBase)p.GetComponent(typeof(DamageDealerBase));
            if (dealer != null)
                dealer.owner = owner;
            var mover = (WeaponBase)p.GetComponent(typeof(WeaponBase));
            if (mover != null)
            {
                mover.owner = owner;
                mover.target = lockedTarget;
            }
            p.transform.forward = direction;
            Rigidbody body = p.rigidbody;
            if (physicsDriven && body != null)
            {
                if (owner != null && owner.rigidbody != null)
                    body.velocity = owner.rigidbody.velocity;
                body.AddForce(direction * projectileForce);
            }
        }

        if (shellPrefab != null)
        {
            Transform ejector = transform;
            if (shellEjectors != null && shellEjectors.Length > 0)
                ejector = shellEjectors[muzzleIndex].transform;
            var shell = (GameObject)Instantiate(shellPrefab, ejector.position, Random.rotation);
            Destroy(shell, shellLifetime);
            if (shell.rigidbody != null)
                shell.rigidbody.AddForce(ejector.forward * shellForce);
        }

        if (audioSource != null && fireSounds != null && fireSounds.Length > 0)
            audioSource.PlayOneShot(fireSounds[Random.Range(0, fireSounds.Length)]);
        lastShotTime += fireInterval;
    }

    void OnGUI()
    {
        if (!autoLock)
            return;
        if (lockedTarget != null)
            DrawMarker(lockedTarget.transform, true);
        if (targetTags == null)
            return;
        foreach (string tag in targetTags)
            foreach (GameObject candidate in GameObject.FindGameObjectsWithTag(tag))
                if (candidate != null &&
                    Vector3.Distance(candidate.transform.position, transform.position) < lockRange &&
                    AimDot(candidate.transform) >= lockDot)
                    DrawMarker(candidate.transform, false);
    }

    public void DrawMarker(Transform t, bool locked)
    {
        Camera camera = Camera.current;
        if (!showMarkers || camera == null)
            return;
        Transform view = camera.transform;
        if (!(Vector3.Dot((t.position - view.position).normalized, view.forward) > 0.5f))
            return;
        Vector3 sp = camera.WorldToScreenPoint(t.position);
        float h = Screen.height;
        float d = Vector3.Distance(transform.position, t.position);
        Texture texture = locked ? lockedMarkerTexture : markerTexture;
        if (texture != null)
            GUI.DrawTexture(new Rect(sp.x - texture.width / 2, h - sp.y - texture.height / 2, texture.width,
                                     texture.height), texture);
        if (locked)
            GUI.Label(new Rect(sp.x + 40f, h - sp.y, 200f, 30f),
                      t.name + GameTexts.LockLabelDistance + Mathf.Floor(d) + GameTexts.LockLabelUnit);
    }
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
