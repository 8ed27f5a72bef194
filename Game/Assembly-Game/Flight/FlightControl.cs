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

    void Start() {}
    void FixedUpdate() {}
    public void Steer(Vector2 command) {}
    public void AddYaw(float amount) {}
    public void Afterburner() {}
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

    void Awake() {}
    void Start() {}
    void Update() {}
    void LateUpdate() {}
    void OnGUI() {}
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

    void Start() {}
    void Update() {}
}
