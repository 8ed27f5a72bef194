using VornaEngine;

/// Cycles the cameras that follow the player's plane and flies the chase view.
public class CameraSwitcher : MonoBehaviour
{
    public GameObject target;
    public GameObject[] cameras = new GameObject[0];
    public GUIStyle buttonStyle;
    public int current;
    public float lookAhead = 10f;
    public float heightFactor = 0.5f;
    public float followDistance = 10f;
    public float virtualWidth = 2048f;
    public float virtualHeight = 1536f;

    void Awake() {}
    void Start() {}
    public void AddCamera(GameObject camera) {}
    public void NextCamera() {}
    void Update() {}
    void FixedUpdate() {}
    void OnGUI() {}
}

/// Marks the player's plane, and registers its scope camera with the switcher.
public class PlayerMarker : MonoBehaviour
{
    public ScreenMarkerGUI hud;

    void Start() {}
}

/// The vehicle's chase camera, its fixed viewpoints and the help box.
public class VehicleChaseCamera : MonoBehaviour
{
    public Transform target;
    public Transform[] viewpoints = new Transform[0];
    public GUISkin helpSkin;
    public float smoothTime = 0.3f;
    public float distance = 5f;
    public float height = 5f;
    public float pitchOffset = 20f;
    public float yawVelocity;
    public float pitchVelocity;
    public int viewIndex;
    public float yawOffset;
    public int clipMask;

    void LateUpdate() {}
    void OnGUI() {}
}
