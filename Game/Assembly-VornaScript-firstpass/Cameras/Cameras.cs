using VornaEngine;

/// Places a camera behind the third-person character, with lag, snap and
/// a limit on how high the character is shown.
public class OrbitCameraScript : MonoBehaviour
{
    public Transform cameraTransform;
    public float distance = 7f;
    public float height = 3f;
    public float turnSmoothTime = 0.3f;
    public float turnMaxSpeed = 15f;
    public float heightSmoothTime = 0.3f;
    public float snapSmoothTime = 0.2f;
    public float snapTurnLimit = 720f;
    public float headScreenLimit = 0.75f;
    public float cameraLockDelay = 0.2f;
    public Transform target;
    public ThirdPersonControllerScript characterScript;
    public Vector3 aimOffset = Vector3.zero;
    public Vector3 headPointOffset = Vector3.zero;
    public float heightSmoothVelocity;
    public float yawSmoothVelocity;
    public bool snapping;
    // Large, so that the first update sets it.
    public float desiredHeight = 100000f;

    void Awake() {}
    void LateUpdate() {}
}

/// Trails behind a target with damped heading and height.
public class FollowCameraSmoother : MonoBehaviour
{
    public Transform target;
    public float distance = 10f;
    public float height = 5f;
    public float heightLag = 2f;
    public float turnDamping = 3f;

    void LateUpdate() {}
}

/// Turns towards a target, damped or at once.
public class LookAtSmoother : MonoBehaviour
{
    public Transform target;
    public float turnRate = 6f;
    public bool smooth = true;

    void LateUpdate() {}
}

/// Orbits a target at a fixed distance, steered by two axes.
public class MouseLookRotator : MonoBehaviour
{
    public Transform target;
    public float distance = 10f;
    public float yawSpeed = 250f;
    public float pitchSpeed = 120f;
    public int minPitch = -20;
    public int maxPitch = 80;
    public float yaw;
    public float pitch;

    void Start() {}
    void LateUpdate() {}
}
