using System;
using VornaEngine;

/// A component whose input can be switched off and on, such as the
/// joystick's linked control.
public interface IInputSwitch
{
    void SetInputEnabled(bool enabled);
}

public enum PlatformVelocityTransfer
{
    NoTransfer = 0,
    TransferOnLeave = 1,
    TransferAndKeep = 2,
    FollowInAir = 3,
}

[Serializable]
public class MotorMovementSettings
{
    public float forwardSpeed = 10f;
    public float sidewaysSpeed = 10f;
    public float backwardSpeed = 10f;
    // Full speed on level ground and downhill, none straight up.
    public AnimationCurve slopeSpeedCurve =
        new AnimationCurve(new Keyframe[] { new Keyframe(-90f, 1f), new Keyframe(0f, 1f), new Keyframe(90f, 0f) });
    public float groundAcceleration = 30f;
    public float airAcceleration = 20f;
    public float gravity = 10f;
    public float terminalFallSpeed = 20f;
    public int collisionFlags;
    public Vector3 velocity = Vector3.zero;
    public Vector3 carriedPlatformVelocity = Vector3.zero;
    public Vector3 groundContactPoint = Vector3.zero;
    // The infinite x marks that no ground hit has been recorded yet.
    public Vector3 previousContactPoint = new Vector3(float.PositiveInfinity, 0f, 0f);
}

[Serializable]
public class MotorJumpSettings
{
    public bool enabled = true;
    public float minimumJumpHeight = 1f;
    public float heldJumpHeight = 4.1f;
    public float normalJumpBlend;
    public float steepJumpBlend = 0.5f;
    public bool jumping;
    public bool jumpHeld;
    public float jumpStartTime;
    // -100: no jump press pending.
    public float jumpPressTime = -100f;
    public Vector3 jumpDirection = Vector3.up;
}

[Serializable]
public class MotorPlatformSettings
{
    public bool enabled = true;
    public PlatformVelocityTransfer transfer = PlatformVelocityTransfer.TransferAndKeep;
    public Transform groundHitTransform;
    public Transform ridingPlatform;
    public Vector3 rideAnchorLocal = Vector3.zero;
    public Vector3 rideAnchorWorld = Vector3.zero;
    public Quaternion rideRotationLocal;
    public Quaternion rideRotationWorld;
    public Matrix4x4 platformMatrixAtLastStep;
    public Vector3 rideVelocity = Vector3.zero;
    public bool platformChanged;
}

[Serializable]
public class MotorSlideSettings
{
    public bool enabled = true;
    public float slideSpeed = 15f;
    public float slideSideWeight = 1f;
    public float slideAlongWeight = 0.4f;
}

/// Moves a character through its character controller from the move and
/// jump input its input script writes.
public class CharacterMotorScript : MonoBehaviour, IInputSwitch
{
    public MotorMovementSettings movementSettings = new MotorMovementSettings();
    public MotorJumpSettings jumpSettings = new MotorJumpSettings();
    public MotorPlatformSettings platformSettings = new MotorPlatformSettings();
    public MotorSlideSettings slideSettings = new MotorSlideSettings();
    public bool controlEnabled = true;
    public bool useFixedStep = true;
    public Vector3 moveInput = Vector3.zero;
    public bool jumpInput;
    public bool grounded = true;
    public Vector3 groundSurfaceNormal = Vector3.zero;
    public Vector3 previousSurfaceNormal = Vector3.zero;
    public Transform cachedTransform;
    public CharacterController controller;

    void Awake() {}
    void FixedUpdate() {}
    void Update() {}
    void OnControllerColliderHit(ControllerColliderHit hit) {}
    public void SetControlEnabled(bool enabled) {}
    public void SetInputEnabled(bool enabled) {}
    public void ApplyExternalVelocity(Vector3 velocity) {}
}

/// First-person input: the move axes and the jump button into the motor.
public class FirstPersonInputScript : MonoBehaviour
{
    public CharacterMotorScript motor;

    void Awake() {}
    void Update() {}
}

/// Platformer input: camera-relative moves, and the character turns
/// towards its movement.
public class PlatformInputScript : MonoBehaviour
{
    public CharacterMotorScript motor;
    public bool autoTurn = true;
    public float maxTurnSpeed = 360f;

    void Awake() {}
    void Update() {}
}
