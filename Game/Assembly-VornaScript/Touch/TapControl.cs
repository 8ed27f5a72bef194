using VornaEngine;

public enum TouchControlState
{
    AwaitFirstFinger = 0,
    AwaitSecondFinger = 1,
    SteerToTarget = 2,
    AwaitGesture = 3,
    PinchZoom = 4,
    TwistRotate = 5,
    AwaitAllLifted = 6,
}

/// Tap to walk, pinch to zoom, twist to turn the camera.
public class TouchCharacterControl : MonoBehaviour
{
    public GameObject cameraObject;
    public Transform cameraRig;
    public GUITexture jumpArea;
    public CollisionZoomCamera zoomCamera;
    public new Camera camera;
    public Transform ownTransform;
    public CharacterController controller;
    public int[] fingerIds = new int[] { -1, -1 };
    public Vector2[] touchStartPosition = new Vector2[2];
    public int[] touchStartFrame = new int[2];
    public float speed;
    public float jumpSpeed;
    public float airControlFactor = 0.25f;
    public float moveStartDistance = 1f;
    public float moveStartDelay = 0.25f;
    public bool pinchEnabled;
    public bool twistEnabled;
    public float pinchThreshold;
    public float pinchRate;
    public float twistThreshold = 1f;
    public Vector3 walkTarget;
    public bool moving;
    public float targetYaw;
    public float twistSmoothVelocity;
    public Vector3 velocity = Vector3.zero;
    public TouchControlState state = TouchControlState.AwaitFirstFinger;
    public float firstFingerTime;

    void Start() {}
    void Update() {}
}

/// Zooms the camera along its view, closer where something is in the way.
public class CollisionZoomCamera : MonoBehaviour
{
    public Transform zoomOrigin;
    public float zoomOffset;
    public float zoomNear = -5f;
    public float zoomFar = 5f;
    public float zoomSmoothTime = 1f;
    public bool easeZoomIn;
    public Vector3 defaultLocalPosition;
    public float appliedZoom;
    public float desiredZoom;
    public float zoomSmoothVelocity;

    void Start() {}
    void LateUpdate() {}
}

/// Four on-screen buttons and their horizontal and vertical outputs.
public class TouchButton : MonoBehaviour
{
    public GUIElement leftButton;
    public GUIElement rightButton;
    public GUIElement upButton;
    public GUIElement downButton;
    public bool leftPressed;
    public bool rightPressed;
    public bool upPressed;
    public bool downPressed;
    public int horizontal;
    public int vertical;

    void Update() {}
}

/// Rolls a ball's rigid body by the device tilt.
public class TiltRigidbodyControl : MonoBehaviour
{
    public Vector3 force = Vector3.zero;
    public float forceScale;
    public float circumference;
    public Vector3 lastPosition;

    void Start() {}
    void Update() {}
    void FixedUpdate() {}
}
