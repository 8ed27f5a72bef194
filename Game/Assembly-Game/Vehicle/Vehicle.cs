using System;
using VornaEngine;

/// A two-wheeled vehicle on two wheel colliders: engine, gearbox, brakes,
/// lean, skid effects and sounds.
public class VehicleWheelController : MonoBehaviour
{
    public GameObject driverObject;
    public Transform frontWheel;
    public Transform rearWheel;
    public Transform frontWheelMount;
    public Transform rearWheelMount;
    public Transform steeringFork;
    public Light[] brakeLights;
    public AudioClip skidClip;
    public GameObject skidEffectPrefab;
    public AudioSource gearShiftSound;
    public GameObject[] skidEffects = new GameObject[4];
    // Reverse first: its negative ratio makes the reverse torque negative.
    public float[] gearRatios = new float[] { -2.8f, 3.2f, 2.2f, 1.6f, 1.2f, 0.95f };
    // One torque factor per band of rpmStep, up to 5500 rpm.
    public float[] torqueCurve = new float[] {
        0.35f, 0.45f, 0.55f, 0.64f, 0.72f, 0.79f, 0.85f, 0.9f, 0.94f, 0.97f, 0.99f,
        1f, 1f, 0.99f, 0.97f, 0.94f, 0.9f, 0.85f, 0.79f, 0.72f, 0.64f, 0.55f };
    public AudioSource engineSound;
    public VehicleWheel[] wheels;
    public bool showGizmos;
    public float suspensionDistance = 0.2f;
    public float suspensionSpring = 1000f;
    public float suspensionDamper = 2f;
    public bool keepColliderRadius = true;
    public float wheelRadius = 0.25f;
    public float engineTorque = 100f;
    public float brakeTorque = 2000f;
    public float wheelMass = 3f;
    public Vector3 centerOfMass = new Vector3(0f, -0.25f, 0f);
    public float maxSteerAngle = 30f;
    public float leanFactor = 1f;
    public int driveMode;
    public float shiftDownRpm = 1500f;
    public float shiftUpRpm = 2500f;
    public float idleRpm = 500f;
    public float forwardStiffness = 0.1f;
    public float sidewaysStiffness = 0.1f;
    public bool automatic = true;
    public float rpmStep = 250f;
    public float nextShiftTime;
    public int gear = 1;
    public float rpm;
    public float speed;
    public float steerAngle;
    public bool grounded;
    public float throttleRpm;
    public float lastSpinAngle;
    public float skidLevel;

    void Start() {}
    void Update() {}
    void FixedUpdate() {}
    void OnDrawGizmos() {}
}

/// One wheel of the vehicle, built at start.
[Serializable]
public class VehicleWheel
{
    public Transform wheel;
    public GameObject colliderObject;
    public WheelCollider collider;
    public Transform mount;
    public Vector3 mountRestPosition;
    public float spinAngle;
    public float maxSteerAngle;
    public bool driven;
    public float mountRestY;
}

/// The rider's six clips.
[Serializable]
public class RiderClips
{
    public AnimationClip idle;
    public AnimationClip ride;
    public AnimationClip steerRight;
    public AnimationClip steerLeft;
    public AnimationClip reverse;
    public AnimationClip airborne;
}

/// Plays the rider's clips from the vehicle's state and the steering input.
public class InputAnimationDriver : MonoBehaviour
{
    public Component model;
    public RiderClips clips;
    public VehicleWheelController vehicle;

    void Start() {}
    void Update() {}
}

/// The vehicle's dashboard: dial, needle and gear.
public class GUIPanel : MonoBehaviour
{
    public Texture needleTexture;
    public Texture dialTexture;
    public GUISkin skin;
    public int gear;
    public float needleAngle = -150f;

    void OnGUI() {}
}

/// Keeps its object facing away from a target.
public class TransformFollower : MonoBehaviour
{
    public Transform target;

    void LateUpdate() {}
}
