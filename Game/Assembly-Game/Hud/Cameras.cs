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

    void Awake()
    {
        AddCamera(gameObject);
    }

    void Start()
    {
        if (target == null)
        {
            var marker = (PlayerMarker)FindObjectOfType(typeof(PlayerMarker));
            if (marker != null)
                target = marker.gameObject;
        }
    }

    /// Appends to a copy: a list handed in by the scene stays as it was.
    public void AddCamera(GameObject camera)
    {
        GameObject[] before = cameras ?? new GameObject[0];
        var after = new GameObject[before.Length + 1];
        for (int i = 0; i < before.Length; ++i)
            after[i] = before[i];
        after[before.Length] = camera;
        cameras = after;
    }

    public void NextCamera()
    {
        int count = cameras == null ? 0 : cameras.Length;
        current = current + 1;
        if (current >= count)
            current = 0;
        for (int i = 0; i < count; ++i)
            SwitchCamera(cameras[i], false);
        if (current < count)
            SwitchCamera(cameras[current], true);
    }

    // The camera and its companion, the listener, go together; an entry
    // without either is passed over.
    static void SwitchCamera(GameObject holder, bool on)
    {
        if (holder == null)
            return;
        Camera view = holder.camera;
        if (view != null)
            view.enabled = on;
        var listener = (Behaviour)holder.GetComponent(typeof(AudioListener));
        if (listener != null)
            listener.enabled = on;
    }

    void Update()
    {
        if (Input.GetKeyDown(KeyCode.C))
            NextCamera();
        if (cameras != null)
            foreach (GameObject holder in cameras)
                if (holder != null && holder.camera != null && holder.camera.enabled)
                    return;
        // A level script switched every listed camera off: the own view
        // comes back.
        SwitchCamera(gameObject, true);
    }

    // The chase step: the farther behind, the faster the camera catches up.
    void FixedUpdate()
    {
        if (target == null)
            return;
        Transform plane = target.transform;
        Vector3 p = plane.position;
        Vector3 f = plane.forward;
        Vector3 u = plane.up;
        transform.LookAt(p + f * lookAhead);
        Vector3 desired = p + (-f + u * heightFactor) * followDistance;
        Vector3 position = transform.position;
        transform.position = Vector3.Lerp(position, desired, Time.fixedDeltaTime * Vector3.Distance(desired, position));
    }

    void OnGUI()
    {
        GUI.depth = 0;
        Matrix4x4 saved = GUI.matrix;
        GUI.matrix = Matrix4x4.TRS(Vector3.zero, Quaternion.identity,
                                   new Vector3(Screen.width / virtualWidth, Screen.height / virtualHeight, 1f));
        if (target != null && GUI.Button(new Rect(1805f, 39f, 226f, 161f), "", buttonStyle))
            NextCamera();
        GUI.matrix = saved;
    }
}

/// Marks the player's plane, and registers its scope camera with the switcher.
public class PlayerMarker : MonoBehaviour
{
    public ScreenMarkerGUI hud;

    void Start()
    {
        hud = GetComponent<ScreenMarkerGUI>();
        if (hud == null || hud.zoomCamera == null)
            return;
        var switcher = (CameraSwitcher)FindObjectOfType(typeof(CameraSwitcher));
        if (switcher != null)
            switcher.AddCamera(hud.zoomCamera);
    }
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
