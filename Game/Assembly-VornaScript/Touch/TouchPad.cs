using System;
using VornaEngine;

/// Limits of a stick's inset.
[Serializable]
public class TouchPadBounds
{
    public Vector2 min;
    public Vector2 max;
}

/// An on-screen stick or touch pad drawn with a GUI texture.
public class OnScreenTouchPad : MonoBehaviour
{
    public GUITexture padTexture;
    public TouchPadBounds bounds = new TouchPadBounds();
    public bool isTouchPad;
    public Rect touchArea;
    public Vector2 centreDeadBand = Vector2.zero;
    public bool normalizeOutput;
    public Vector2 position = Vector2.zero;
    public int tapCount;
    public int trackedFingerId = -1;
    public float tapWindow;
    public Vector2 touchStartPosition = Vector2.zero;
    public float touchStartTime;
    public Rect restInset;
    public Vector2 padTouchOffset;
    public Vector2 padCentre;

    // Every pad of the scene, enumerated once.
    private static OnScreenTouchPad[] allPads;
    private static bool padsEnumerated;
    private static float tapWindowLeft = 0.3f;

    void Start() {}
    void Update() {}
}

/// Camera-relative movement from one pad; the second turns a camera pivot.
public class CharacterControllerMoverA : MonoBehaviour
{
    public OnScreenTouchPad movePad;
    public OnScreenTouchPad secondPad;
    public Transform cameraRig;
    public Transform cameraTransform;
    public Transform ownTransform;
    public CharacterController controller;
    public float speed = 5f;
    public float jumpSpeed = 8f;
    public float airControlFactor = 0.25f;
    public Vector2 lookTurnSpeed = new Vector2(50f, 25f);
    public Vector3 velocity;
    public bool canJump = true;

    void Start() {}
    void Update() {}
}

/// Movement relative to the character; the second pad or the tilt turns it.
public class CharacterControllerMoverB : MonoBehaviour
{
    public OnScreenTouchPad movePad;
    public OnScreenTouchPad secondPad;
    public Transform cameraRig;
    public Transform ownTransform;
    public CharacterController controller;
    public float forwardSpeed = 4f;
    public float backwardSpeed = 1f;
    public float strafeSpeed = 1f;
    public float jumpSpeed = 8f;
    public float airControlFactor = 0.25f;
    public Vector2 lookTurnSpeed = new Vector2(50f, 25f);
    public float tiltForwardThreshold = 0.6f;
    public float tiltBackThreshold = 0.4f;
    public float tiltSideThreshold = 0.1f;
    public Vector3 velocity;
    public bool canJump = true;

    void Start() {}
    void Update() {}
}

/// As B, with a camera pivot that slides away on backward, sideways and
/// airborne movement.
public class CharacterControllerMoverC : MonoBehaviour
{
    public OnScreenTouchPad movePad;
    public OnScreenTouchPad secondPad;
    public Transform cameraRig;
    public Transform ownTransform;
    public CharacterController controller;
    public float forwardSpeed = 4f;
    public float backwardSpeed = 1f;
    public float strafeSpeed = 1f;
    public float jumpSpeed = 8f;
    public float airControlFactor = 0.25f;
    public Vector2 lookTurnSpeed = new Vector2(50f, 25f);
    public Vector3 cameraSmoothVelocity;
    public Vector3 velocity;

    void Start() {}
    void Update() {}
}

/// Side-scrolling movement along world x.
public class CharacterControllerMoverD : MonoBehaviour
{
    public OnScreenTouchPad movePad;
    public OnScreenTouchPad secondPad;
    public Transform ownTransform;
    public CharacterController controller;
    public float forwardSpeed = 4f;
    public float backwardSpeed = 4f;
    public float jumpSpeed = 16f;
    public float airControlFactor = 0.25f;
    public Vector3 velocity;
    public bool canJump = true;

    void Start() {}
    void Update() {}
}
