using VornaEngine;

/// Flies a plane's rigid body from manual commands or towards an autopilot
/// target; the player's controls and the enemy pilot drive it.
public class RigidbodyFlightSteering : MonoBehaviour
{
    public WeaponSelector weaponSelector;
    public float cruiseSpeed = 50f;
    public float afterburnerSpeed = 100f;
    public float speedBonus = 10f;
    public float turnRate = 1f;
    public float pitchGain = 1f;
    public float rollGain = 1f;
    public float yawGain = 1f;
    public float targetSmoothing = 10f;
    public bool autopilot;
    public bool hasTarget;
    public Vector3 targetPosition = Vector3.zero;
    public Vector3 smoothedTarget = Vector3.zero;
    public Quaternion commandedRotation = Quaternion.identity;
    public float rollInput;
    public float pitchInput;
    public float yawInput;

    void Start()
    {
        weaponSelector = GetComponent<WeaponSelector>();
    }

    // The steering step: the body turns towards the commanded attitude and
    // its velocity is pulled towards the nose at the current speed.
    void FixedUpdate()
    {
        Rigidbody body = rigidbody;
        if (body == null)
            return;
        float step = Time.fixedDeltaTime;
        float frame = Time.deltaTime;
        if (autopilot)
        {
            if (hasTarget)
            {
                smoothedTarget = Vector3.Lerp(smoothedTarget, targetPosition, step * targetSmoothing);
                Vector3 d = transform.InverseTransformPoint(smoothedTarget).normalized;
                commandedRotation = Quaternion.LookRotation(smoothedTarget - transform.position);
                body.rotation = Quaternion.Lerp(body.rotation, commandedRotation, step * turnRate);
                // A bank into the turn and a pitch towards the target, both
                // as far as the target lies off the nose.
                body.rotation = body.rotation * Quaternion.Euler(-2f * d.y, 0f, -10f * d.x);
            }
        }
        else
        {
            // The commands are increments per step that accumulate into the
            // commanded attitude.
            Quaternion stepRotation = Quaternion.identity;
            stepRotation.eulerAngles = new Vector3(pitchInput, yawInput, -rollInput);
            commandedRotation = commandedRotation * stepRotation;
            body.rotation = Quaternion.Lerp(body.rotation, commandedRotation, step * turnRate);
        }
        Vector3 desired = (body.rotation * Vector3.forward) * (cruiseSpeed + speedBonus);
        body.velocity = Vector3.Lerp(body.velocity, desired, step);
        yawInput = Mathf.Lerp(yawInput, 0f, frame);
        speedBonus = Mathf.Lerp(speedBonus, cruiseSpeed, frame);
    }

    /// x rolls, y pitches; called every frame by the player's controls.
    public void Steer(Vector2 command)
    {
        float frame = Time.deltaTime;
        rollInput = Mathf.Lerp(rollInput, Mathf.Clamp(command.x, -2f, 2f) * rollGain, frame);
        pitchInput = Mathf.Lerp(pitchInput, Mathf.Clamp(command.y, -1f, 1f) * pitchGain, frame);
    }

    public void AddYaw(float amount)
    {
        yawInput += amount * Time.deltaTime * yawGain;
    }

    /// Called every frame while the afterburner is on.
    public void Afterburner()
    {
        speedBonus = Mathf.Lerp(speedBonus, afterburnerSpeed, Time.deltaTime * 10f);
    }
}

/// The player's controls: device tilt, the fire button and the weapon button.
public class FlightInputController : MonoBehaviour
{
    public RigidbodyFlightSteering steering;
    public GUITexture fireButton;
    public GUIStyle weaponButtonStyle;
    public bool controlsEnabled = true;
    public bool fireHeld;
    public int weaponButtonRight;
    public int weaponButtonDown;
    public float virtualWidth = 2048f;
    public float virtualHeight = 1536f;
    public Vector3 guiScale = Vector3.zero;

    void Awake()
    {
        Application.targetFrameRate = 60;
    }

    void Start()
    {
        steering = GetComponent<RigidbodyFlightSteering>();
        if (PlayerPrefs.GetInt(GameTexts.SoundKey) == 1)
        {
            if (audio != null)
                audio.Play();
            AudioListener.volume = 1f;
        }
        else
            AudioListener.volume = 0f;
    }

    // The tilt first, so that a touch on the fire button fires in its own
    // frame.
    void Update()
    {
        ReadTilt();
        if (steering == null || !controlsEnabled)
            return;
        int width = Screen.width;
        int height = Screen.height;
        // An offset from the element's own place, which the scene sets: the
        // button is square, 13 % of the screen's width.
        if (fireButton != null)
            fireButton.pixelInset = new Rect(width - (width * 675) / 1024f, (height - height) - (height * 470) / 1024f,
                                             width * 0.13f, width * 0.13f);
        if (Input.GetKey(KeyCode.W))
            steering.Afterburner();
        if (fireHeld && steering.weaponSelector != null)
            steering.weaponSelector.FireCurrent();
    }

    /// Tilt steering and the fire button's touches. Without a plane to steer
    /// it only keeps the fire button hidden.
    public void ReadTilt()
    {
        if (steering == null)
        {
            ShowFireButton();
            return;
        }
        Vector3 a = Input.acceleration;
        // The neutral position is the device tilted back by half a g.
        float pitch = (a.y + 0.5f) * 2f;
        if (a.x > 0.15f || a.x < -0.15f)
        {
            steering.AddYaw(a.x);
            steering.Steer(new Vector2(a.x, pitch));
        }
        steering.Steer(new Vector2(0f, pitch));

        int touches = Input.touchCount;
        if (touches == 0)
            fireHeld = false;
        else if (touches == 1)
            fireHeld = OnFireButton(Input.GetTouch(0));
        else
            fireHeld = OnFireButton(Input.GetTouch(0)) || OnFireButton(Input.GetTouch(1));
        ShowFireButton();
    }

    bool OnFireButton(Touch touch)
    {
        return fireButton != null && fireButton.HitTest(new Vector3(touch.position.x, touch.position.y, 0f));
    }

    void ShowFireButton()
    {
        if (fireButton != null)
            fireButton.enabled = steering != null && controlsEnabled;
    }

    void OnGUI()
    {
        ShowFireButton();
        guiScale = new Vector3(Screen.width / virtualWidth, Screen.height / virtualHeight, 1f);
        Matrix4x4 saved = GUI.matrix;
        GUI.matrix = Matrix4x4.TRS(Vector3.zero, Quaternion.identity, guiScale);
        // Both corners are measured from the virtual width.
        if (GUI.Button(new Rect(virtualWidth - weaponButtonRight, virtualWidth - weaponButtonDown, 205f, 213f), "",
                       weaponButtonStyle) &&
            steering != null && steering.weaponSelector != null)
            steering.weaponSelector.NextWeapon();
        GUI.matrix = saved;
    }
}

/// An enemy plane's pilot: search, attack, evade and return home.
public class EnemyPilotAI : MonoBehaviour
{
    public string[] targetTags;
    public GameObject target;
    public Transform homeAnchor;
    public RigidbodyFlightSteering steering;
    public float startDelay;
    public float aimDot = 0.5f;
    public float detectionRange = 3.4028235e38f;
    public float engageRange = 300f;
    public float leashRadius = 1000f;
    public int mode = 1;
    public int weaponIndex;
    public int fireThreshold = 80;
    public float modeStartTime;
    public float startTime;
    public bool engaged;
    public Vector3 evadeOffset = Vector3.zero;
    public Vector3 homePosition = Vector3.zero;

    void Start()
    {
        startTime = Time.time;
        steering = (RigidbodyFlightSteering)GetComponent(typeof(RigidbodyFlightSteering));
        if (steering != null)
            steering.autopilot = true;
        modeStartTime = 0f;
        if (PlayerPrefs.GetInt(GameTexts.SoundKey) == 1 && audio != null)
            audio.Play();
    }

    void Update()
    {
        if (steering == null)
            return;
        float now = Time.time;
        homePosition = homeAnchor != null ? homeAnchor.position : Vector3.zero;
        switch (mode)
        {
        case 0:
            if (Vector3.Distance(transform.position, steering.targetPosition) <= leashRadius)
            {
                mode = 1;
                modeStartTime = now;
            }
            break;
        case 1:
            Search(now);
            break;
        case 2:
            if (target == null)
            {
                mode = 1;
                modeStartTime = now;
                break;
            }
            steering.targetPosition = target.transform.position;
            if (!Engage(steering.targetPosition))
            {
                // Longer without a firing solution before breaking off.
                if (engaged ? now > modeStartTime + 5f : now > modeStartTime + 7f)
                    BeginEvade();
            }
            if (Vector3.Distance(homePosition, transform.position) > leashRadius)
                ReturnHome();
            break;
        case 3:
            if (now > modeStartTime + 7f)
            {
                modeStartTime = now;
                mode = 2;
            }
            if (Vector3.Distance(homePosition, transform.position) > leashRadius)
                ReturnHome();
            // The point races ahead and up every frame: the plane climbs away.
            Vector3 point = steering.targetPosition;
            float height = point.y;
            point += (transform.forward + evadeOffset) * steering.cruiseSpeed;
            point.y = height + steering.cruiseSpeed / 2f;
            steering.targetPosition = point;
            break;
        }
    }

    // While searching it also fires at whatever lies ahead.
    void Search(float now)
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
                Vector3 position = candidate.transform.position;
                float d = Vector3.Distance(position, transform.position);
                // The draw is taken only once the cheaper conditions hold.
                if (now > startTime + startDelay && d < detectionRange && target == null && d < best &&
                    Random.Range(0, 100) > 80)
                {
                    best = d;
                    target = candidate;
                    steering.hasTarget = true;
                    mode = 2;
                    modeStartTime = now;
                    weaponIndex = Random.Range(0, WeaponCount());
                }
                Engage(position);
            }
        }
    }

    int WeaponCount()
    {
        WeaponSelector selector = steering.weaponSelector;
        return selector == null || selector.weapons == null ? 0 : selector.weapons.Length;
    }

    public bool Engage(Vector3 point)
    {
        Vector3 toPoint = point - transform.position;
        float a = Vector3.Dot(toPoint.normalized, transform.forward);
        float d = toPoint.magnitude;
        if (d > engageRange)
        {
            steering.Afterburner();
            return true;
        }
        if (a < aimDot)
        {
            weaponIndex = Random.Range(0, WeaponCount());
            return false;
        }
        engaged = true;
        if (Random.Range(0, 100) > fireThreshold && steering.weaponSelector != null)
            steering.weaponSelector.Select(weaponIndex);
        if (d < engageRange / 3f)
            BeginEvade();
        return true;
    }

    public void BeginEvade()
    {
        evadeOffset = new Vector3(Random.Range(-2, 1) + 1, Random.Range(-2, 1) + 1, Random.Range(-2, 1) + 1);
        mode = 3;
        modeStartTime = Time.time;
        engaged = false;
    }

    public void ReturnHome()
    {
        steering.targetPosition = homePosition;
        modeStartTime = Time.time;
        target = null;
        mode = 0;
    }
}
