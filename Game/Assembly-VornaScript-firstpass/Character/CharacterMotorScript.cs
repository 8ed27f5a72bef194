using System;
using System.Collections;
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

    void Awake()
    {
        controller = (CharacterController)GetComponent(typeof(CharacterController));
        cachedTransform = transform;
    }

    void FixedUpdate()
    {
        TrackPlatform(Time.deltaTime);
        if (useFixedStep)
            MovementStep(Time.deltaTime);
    }

    void Update()
    {
        if (!useFixedStep)
            MovementStep(Time.deltaTime);
    }

    bool CarriesPlatformVelocity()
    {
        return platformSettings.enabled && (platformSettings.transfer == PlatformVelocityTransfer.TransferOnLeave ||
                                            platformSettings.transfer == PlatformVelocityTransfer.TransferAndKeep);
    }

    bool FollowsPlatform()
    {
        return platformSettings.enabled &&
               (grounded || platformSettings.transfer == PlatformVelocityTransfer.FollowInAir) &&
               platformSettings.ridingPlatform;
    }

    void MovementStep(float dt)
    {
        // A paused clock would divide the measured velocity by zero and
        // leave it NaN for good.
        if (dt <= 0f)
            return;
        MotorMovementSettings movement = movementSettings;
        MotorPlatformSettings platform = platformSettings;
        Vector3 v = movement.velocity;
        v = SteerVelocityByInput(v, dt);
        v = AddGravityAndJumpVelocity(v, dt);

        if (FollowsPlatform())
        {
            Vector3 footNow = platform.ridingPlatform.TransformPoint(platform.rideAnchorLocal);
            Vector3 moveDistance = footNow - platform.rideAnchorWorld;
            if (moveDistance != Vector3.zero)
                controller.Move(moveDistance);
            Quaternion turn = platform.ridingPlatform.rotation * platform.rideRotationLocal *
                              Quaternion.Inverse(platform.rideRotationWorld);
            float yaw = turn.eulerAngles.y;
            if (yaw != 0f)
                cachedTransform.Rotate(0f, yaw, 0f);
        }

        Vector3 lastPosition = cachedTransform.position;
        Vector3 offset = v * dt;
        // Pressed onto the ground so that the character follows downhill
        // slopes and steps instead of flying off them.
        float pushDown = Mathf.Max(controller.stepOffset, new Vector3(offset.x, 0f, offset.z).magnitude);
        if (grounded)
            offset -= pushDown * Vector3.up;

        platform.groundHitTransform = null;
        groundSurfaceNormal = Vector3.zero;
        movement.collisionFlags = (int)controller.Move(offset);
        movement.previousContactPoint = movement.groundContactPoint;
        previousSurfaceNormal = groundSurfaceNormal;

        if (platform.enabled && platform.ridingPlatform != platform.groundHitTransform && platform.groundHitTransform)
        {
            platform.ridingPlatform = platform.groundHitTransform;
            platform.platformMatrixAtLastStep = platform.ridingPlatform.localToWorldMatrix;
            platform.platformChanged = true;
        }

        Vector3 oldHorizontal = new Vector3(v.x, 0f, v.z);
        movement.velocity = (cachedTransform.position - lastPosition) / dt;
        Vector3 newHorizontal = new Vector3(movement.velocity.x, 0f, movement.velocity.z);
        if (oldHorizontal == Vector3.zero)
        {
            movement.velocity = new Vector3(0f, movement.velocity.y, 0f);
        }
        else
        {
            float kept = Vector3.Dot(newHorizontal, oldHorizontal) / oldHorizontal.sqrMagnitude;
            movement.velocity = oldHorizontal * Mathf.Clamp01(kept) + movement.velocity.y * Vector3.up;
        }

        if (movement.velocity.y < v.y - 0.001f)
        {
            if (movement.velocity.y < 0f)
                movement.velocity.y = v.y;
            else
                jumpSettings.jumpHeld = false;  // bumped into something above
        }

        bool supported = groundSurfaceNormal.y > 0.01f;
        if (grounded && !supported)
        {
            grounded = false;
            if (CarriesPlatformVelocity())
            {
                movement.carriedPlatformVelocity = platform.rideVelocity;
                movement.velocity += platform.rideVelocity;
            }
            SendMessage(GameTexts.LeaveGroundMessage, SendMessageOptions.DontRequireReceiver);
            // Undoes the press onto the ground: the character does not snap
            // down off a ledge.
            cachedTransform.position += pushDown * Vector3.up;
        }
        else if (!grounded && supported)
        {
            grounded = true;
            jumpSettings.jumping = false;
            StartCoroutine(SettleOnPlatform());
            SendMessage(GameTexts.LandMessage, SendMessageOptions.DontRequireReceiver);
        }

        if (FollowsPlatform())
        {
            // The centre of the capsule's lower sphere.
            platform.rideAnchorWorld = cachedTransform.position +
                                       Vector3.up * (controller.center.y - controller.height * 0.5f + controller.radius);
            platform.rideAnchorLocal = platform.ridingPlatform.InverseTransformPoint(platform.rideAnchorWorld);
            platform.rideRotationWorld = cachedTransform.rotation;
            platform.rideRotationLocal = Quaternion.Inverse(platform.ridingPlatform.rotation) * platform.rideRotationWorld;
        }
    }

    Vector3 SteerVelocityByInput(Vector3 v, float dt)
    {
        if (!controlEnabled)
            moveInput = Vector3.zero;

        Vector3 desired;
        if (grounded && IsGroundTooSteep())
        {
            Vector3 downhill = new Vector3(groundSurfaceNormal.x, 0f, groundSurfaceNormal.z).normalized;
            Vector3 along = Vector3.Project(moveInput, downhill);
            desired = (downhill + along * slideSettings.slideAlongWeight +
                       (moveInput - along) * slideSettings.slideSideWeight) * slideSettings.slideSpeed;
        }
        else
        {
            desired = TargetPlanarVelocity();
        }

        if (platformSettings.enabled && platformSettings.transfer == PlatformVelocityTransfer.TransferAndKeep)
        {
            desired += movementSettings.carriedPlatformVelocity;
            desired.y = 0f;
        }

        if (grounded)
            desired = AlignVelocityToGround(desired, groundSurfaceNormal);
        else
            v.y = 0f;

        float maxChange = AccelerationLimit(grounded) * dt;
        Vector3 change = desired - v;
        if (change.sqrMagnitude > maxChange * maxChange)
            change = change.normalized * maxChange;
        // On the ground without control this brakes; in the air it does nothing.
        if (grounded || controlEnabled)
            v += change;

        // The controller climbs slopes itself: the motor never lifts the
        // character off the ground.
        if (grounded)
            v.y = Mathf.Min(v.y, 0f);
        return v;
    }

    Vector3 AddGravityAndJumpVelocity(Vector3 v, float dt)
    {
        MotorJumpSettings jump = jumpSettings;
        MotorMovementSettings movement = movementSettings;
        if (!jumpInput || !controlEnabled)
        {
            jump.jumpHeld = false;
            jump.jumpPressTime = -100f;
        }
        if (jumpInput && jump.jumpPressTime < 0f && controlEnabled)
            jump.jumpPressTime = Time.time;

        if (grounded)
        {
            v.y = Mathf.Min(0f, v.y) - movement.gravity * dt;
        }
        else
        {
            v.y = movement.velocity.y - movement.gravity * dt;
            if (jump.jumping && jump.jumpHeld &&
                Time.time < jump.jumpStartTime + jump.heldJumpHeight / JumpSpeedForHeight(jump.minimumJumpHeight))
                v += jump.jumpDirection * movement.gravity * dt;
            v.y = Mathf.Max(v.y, -movement.terminalFallSpeed);
        }

        if (grounded)
        {
            if (jump.enabled && controlEnabled && Time.time - jump.jumpPressTime < 0.2f)
            {
                grounded = false;
                jump.jumping = true;
                jump.jumpStartTime = Time.time;
                jump.jumpPressTime = -100f;
                jump.jumpHeld = true;
                float blend = IsGroundTooSteep() ? jump.steepJumpBlend : jump.normalJumpBlend;
                jump.jumpDirection = Vector3.Slerp(Vector3.up, groundSurfaceNormal, blend);
                v.y = 0f;
                v += jump.jumpDirection * JumpSpeedForHeight(jump.minimumJumpHeight);
                if (CarriesPlatformVelocity())
                {
                    movement.carriedPlatformVelocity = platformSettings.rideVelocity;
                    v += platformSettings.rideVelocity;
                }
                SendMessage(GameTexts.JumpMessage, SendMessageOptions.DontRequireReceiver);
            }
            else
            {
                jump.jumpHeld = false;
            }
        }
        return v;
    }

    Vector3 TargetPlanarVelocity()
    {
        Vector3 local = cachedTransform.InverseTransformDirection(moveInput);
        float speed = SpeedLimitForDirection(local);
        if (grounded)
        {
            float climb = Mathf.Asin(movementSettings.velocity.normalized.y) * 57.29578f;
            speed *= movementSettings.slopeSpeedCurve.Evaluate(climb);
        }
        return cachedTransform.TransformDirection(local * speed);
    }

    static Vector3 AlignVelocityToGround(Vector3 horizontal, Vector3 groundNormal)
    {
        Vector3 side = Vector3.Cross(Vector3.up, horizontal);
        return Vector3.Cross(side, groundNormal).normalized * horizontal.magnitude;
    }

    void TrackPlatform(float dt)
    {
        MotorPlatformSettings platform = platformSettings;
        if (!platform.enabled)
            return;
        if (!platform.ridingPlatform)
        {
            platform.rideVelocity = Vector3.zero;
            return;
        }
        Matrix4x4 now = platform.ridingPlatform.localToWorldMatrix;
        if (!platform.platformChanged && dt > 0f)
            platform.rideVelocity = (now.MultiplyPoint3x4(platform.rideAnchorLocal) -
                                     platform.platformMatrixAtLastStep.MultiplyPoint3x4(platform.rideAnchorLocal)) / dt;
        platform.platformMatrixAtLastStep = now;
        platform.platformChanged = false;
    }

    // The velocity carried into the air is taken off again once the
    // character stands on the platform.
    IEnumerator SettleOnPlatform()
    {
        if (!CarriesPlatformVelocity())
            yield break;
        if (platformSettings.platformChanged)
        {
            Transform landedOn = platformSettings.ridingPlatform;
            yield return new WaitForFixedUpdate();
            yield return new WaitForFixedUpdate();
            if (grounded && landedOn == platformSettings.ridingPlatform)
                yield return null;
        }
        movementSettings.velocity -= platformSettings.rideVelocity;
    }

    void OnControllerColliderHit(ControllerColliderHit hit)
    {
        if (hit.normal.y <= 0f || hit.normal.y <= groundSurfaceNormal.y || hit.moveDirection.y >= 0f)
            return;
        // A repeated contact at the same point keeps the earlier normal.
        if ((hit.point - movementSettings.previousContactPoint).sqrMagnitude > 0.001f ||
            previousSurfaceNormal == Vector3.zero)
            groundSurfaceNormal = hit.normal;
        else
            groundSurfaceNormal = previousSurfaceNormal;
        platformSettings.groundHitTransform = hit.collider.transform;
        movementSettings.groundContactPoint = hit.point;
        movementSettings.carriedPlatformVelocity = Vector3.zero;
    }

    public void SetControlEnabled(bool enabled) { controlEnabled = enabled; }
    public void SetInputEnabled(bool enabled) { controlEnabled = enabled; }
    public Vector3 GetMoveInput() { return moveInput; }
    public bool IsOnGround() { return grounded; }
    public bool IsInJump() { return jumpSettings.jumping; }
    public bool IsSlidingDown() { return grounded && slideSettings.enabled && IsGroundTooSteep(); }
    public bool HitCeiling() { return (movementSettings.collisionFlags & 2) != 0; }

    public bool IsGroundTooSteep()
    {
        return groundSurfaceNormal.y <= Mathf.Cos(controller.slopeLimit * 0.017453292f);
    }

    /// The top speed along a local direction, on the ellipse whose forward,
    /// backward and side radii are the three speeds.
    public float SpeedLimitForDirection(Vector3 direction)
    {
        if (direction == Vector3.zero)
            return 0f;
        MotorMovementSettings movement = movementSettings;
        float stretch = (direction.z > 0f ? movement.forwardSpeed : movement.backwardSpeed) / movement.sidewaysSpeed;
        Vector3 onCircle = new Vector3(direction.x, 0f, direction.z / stretch).normalized;
        return new Vector3(onCircle.x, 0f, onCircle.z * stretch).magnitude * movement.sidewaysSpeed;
    }

    public float JumpSpeedForHeight(float height)
    {
        return Mathf.Sqrt(2f * height * movementSettings.gravity);
    }

    public float AccelerationLimit(bool onGround)
    {
        return onGround ? movementSettings.groundAcceleration : movementSettings.airAcceleration;
    }

    public void ApplyExternalVelocity(Vector3 velocity)
    {
        grounded = false;
        movementSettings.velocity = velocity;
        movementSettings.carriedPlatformVelocity = Vector3.zero;
        SendMessage(GameTexts.ExternalVelocityMessage, SendMessageOptions.RequireReceiver);
    }
}

/// First-person input: the move axes and the jump button into the motor.
public class FirstPersonInputScript : MonoBehaviour
{
    public CharacterMotorScript motor;

    void Awake()
    {
        motor = (CharacterMotorScript)GetComponent(typeof(CharacterMotorScript));
    }

    void Update()
    {
        Vector3 direction = MotorInputShaping.Shape(
            new Vector3(Input.GetAxis(GameTexts.SidewaysAxis), 0f, Input.GetAxis(GameTexts.ForwardAxis)));
        motor.moveInput = transform.rotation * direction;
        motor.jumpInput = Input.GetButton(GameTexts.JumpButton);
    }
}

static class MotorInputShaping
{
    /// Limits the stick vector to length 1, then squares its length: finer
    /// control near the centre.
    public static Vector3 Shape(Vector3 direction)
    {
        if (direction != Vector3.zero)
        {
            float length = direction.magnitude;
            direction = direction / length;
            length = Mathf.Min(1f, length);
            direction = direction * (length * length);
        }
        return direction;
    }
}

/// Platformer input: camera-relative moves, and the character turns
/// towards its movement.
public class PlatformInputScript : MonoBehaviour
{
    public CharacterMotorScript motor;
    public bool autoTurn = true;
    public float maxTurnSpeed = 360f;

    void Awake()
    {
        motor = (CharacterMotorScript)GetComponent(typeof(CharacterMotorScript));
    }

    void Update()
    {
        Vector3 direction = MotorInputShaping.Shape(
            new Vector3(Input.GetAxis(GameTexts.SidewaysAxis), Input.GetAxis(GameTexts.ForwardAxis), 0f));
        Transform view = Camera.main.transform;
        direction = view.rotation * direction;
        // The view plane laid onto the plane under the character.
        direction = Quaternion.FromToRotation(-view.forward, transform.up) * direction;
        motor.moveInput = direction;
        motor.jumpInput = Input.GetButton(GameTexts.JumpButton);

        if (autoTurn && direction.sqrMagnitude > 0.01f)
        {
            Vector3 facing = TurnTowards(transform.forward, direction, maxTurnSpeed * Time.deltaTime);
            facing = FlattenOntoPlane(facing, transform.up);
            transform.rotation = Quaternion.LookRotation(facing, transform.up);
        }
    }

    public Vector3 FlattenOntoPlane(Vector3 v, Vector3 normal)
    {
        return v - Vector3.Project(v, normal);
    }

    public Vector3 TurnTowards(Vector3 from, Vector3 to, float maxAngle)
    {
        float between = Vector3.Angle(from, to);
        // Already there: 0 / 0 would make the facing NaN when no time passed.
        if (between == 0f)
            return Vector3.Slerp(from, to, 1f);
        return Vector3.Slerp(from, to, Mathf.Min(1f, maxAngle / between));
    }
}
