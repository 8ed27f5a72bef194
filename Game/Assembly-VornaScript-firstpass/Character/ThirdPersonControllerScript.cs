using VornaEngine;

public enum CharacterMoveState
{
    Idle = 0,
    Walking = 1,
    Trotting = 2,
    Running = 3,
    Jumping = 4,
}

/// Walks, trots, runs and jumps a character through its character
/// controller, and plays its legacy animation clips.
public class ThirdPersonControllerScript : MonoBehaviour
{
    public AnimationClip idleClip;
    public AnimationClip walkClip;
    public AnimationClip runClip;
    public AnimationClip jumpClip;
    public float walkAnimMaxSpeed = 0.75f;
    public float trotAnimMaxSpeed = 1f;
    public float runAnimMaxSpeed = 1f;
    public float jumpAnimSpeed = 1.15f;
    public float landAnimSpeed = 1f;
    public float walkSpeed = 2f;
    public float trotSpeed = 4f;
    public float runSpeed = 6f;
    public float airSteerAcceleration = 3f;
    public float jumpHeight = 0.5f;
    public float gravity = 20f;
    public float speedBlendRate = 10f;
    public float turnSpeed = 500f;
    public float trotDelay = 3f;
    public bool canJump = true;
    public float jumpRepeatDelay = 0.05f;
    public float jumpBufferTime = 0.15f;
    public float groundedGraceTime = 0.25f;
    public bool acceptsInput = true;

    public Animation animationComponent;
    public CharacterMoveState moveState = CharacterMoveState.Idle;
    public float cameraHoldTimer;
    public Vector3 headingDirection = Vector3.zero;
    public float upwardSpeed;
    public float currentSpeed;
    public int collisionFlags;
    public bool jumping;
    public bool pastJumpApex;
    public bool backingUp;
    public bool movingNow;
    public float walkStartTime;
    public float jumpPressTime = -10f;
    public float jumpedAtTime = -1f;
    public Vector3 airborneDrift = Vector3.zero;
    public float groundedAtTime;

    void Awake() {}
    void Update() {}
    public void TagAsPlayer() {}
    // Reached by GameTexts.JumpStartedMessage.
    public void OnJumpStarted() {}
}
