#pragma once
// Every number of the physics kit's interface: flag values, parameter
// numbers, defaults and limits. Callers and the kit itself use these names,
// never the literals.
#include <cstdint>

namespace PhysicsKit
{
/// The interface version a caller asks for when it creates the SDK.
constexpr uint32_t kInterfaceVersion = 0x02080300;

// --- SDK parameters (get and set by number) ---
constexpr uint32_t kParameterCount = 100;
/// Collision margin given to new box and convex shapes.
constexpr uint32_t kParamCollisionMargin = 1;
/// Squared linear velocity below which a body counts as resting.
constexpr uint32_t kParamSleepLinearVelocitySquared = 2;
/// Squared angular velocity below which a body counts as resting.
constexpr uint32_t kParamSleepAngularVelocitySquared = 3;
/// Negated relative speed below which contacts do not bounce.
constexpr uint32_t kParamBounceThreshold = 4;
/// Largest angular speed a body may reach (radians per second).
constexpr uint32_t kParamMaxAngularVelocity = 7;
// Accepted and kept, with no effect on the simulation.
constexpr uint32_t kParamKept8 = 8;
constexpr uint32_t kParamKept73 = 73;
constexpr uint32_t kParamKept98 = 98;

/// Bullet's own margin (CONVEX_DISTANCE_MARGIN), until a caller sets one.
constexpr float kDefaultCollisionMargin = 0.04f;
/// The squares of Bullet's sleeping thresholds 0.8 and 1.0.
constexpr float kDefaultSleepLinearVelocitySquared = 0.64f;
constexpr float kDefaultSleepAngularVelocitySquared = 1.0f;
/// Bullet's restitution velocity threshold 0.2, negated.
constexpr float kDefaultBounceThreshold = -0.2f;
/// No limit until the settings load.
constexpr float kDefaultMaxAngularVelocity = 3.4028235e38f;
/// Seconds a resting body stays awake; also wakeUp()'s default.
constexpr float kDefaultWakeCounter = 0.4f;
constexpr float kDefaultAngularDamping = 0.05f;
constexpr uint32_t kDefaultSolverIterationCount = 4;
/// "Use the scene's value" in body descriptors.
constexpr float kUseSceneValue = -1.0f;

// --- Scene timing ---
constexpr uint32_t kTimeStepFixed = 0;
/// Each simulate() advances exactly the time it is given.
constexpr uint32_t kTimeStepVariable = 1;
constexpr float kDefaultMaxTimeStep = 1.0f / 60.0f;
constexpr uint32_t kDefaultMaxIterations = 8;

// --- Shape kinds ---
constexpr uint32_t kShapeSphere = 1;
constexpr uint32_t kShapeBox = 2;
constexpr uint32_t kShapeCapsule = 3;
// kShapeWheel = 4: Kits/Physics/PhysicsWheel.h
constexpr uint32_t kShapeConvex = 5;
constexpr uint32_t kShapeTriangleMesh = 6;
constexpr uint32_t kShapeHeightField = 7;
/// Height-field sample formats: 16-bit heights alone, or 16-bit heights
/// with two material bytes in 4-byte records.
constexpr uint32_t kHeightFieldS16 = 0;
constexpr uint32_t kHeightFieldS16TM = 1;
constexpr uint8_t kHeightFieldTessFlag = 0x80;

// --- Shape flags ---
constexpr uint32_t kShapeTriggerOnEnter = 1;
constexpr uint32_t kShapeTriggerOnLeave = 2;
constexpr uint32_t kShapeTriggerOnStay = 4;
constexpr uint32_t kShapeTriggerFlags = 7;
/// Ray casts skip the shape.
constexpr uint32_t kShapeDisableRaycasting = 0x40;
/// Kept for continuous collision between moving bodies.
constexpr uint32_t kShapeDynamicDynamicCCD = 0x2000;

/// Collision groups of shapes: 0 to 31.
constexpr uint32_t kGroupCount = 32;
/// A material index no shape may carry.
constexpr uint16_t kInvalidMaterialIndex = 0xFFFF;
/// The scene's default material.
constexpr uint16_t kDefaultMaterialIndex = 0;

// --- Body flags ---
constexpr uint32_t kBodyDisableGravity = 1;
constexpr uint32_t kBodyFrozenPositionX = 2;
constexpr uint32_t kBodyFrozenPositionY = 4;
constexpr uint32_t kBodyFrozenPositionZ = 8;
constexpr uint32_t kBodyFrozenRotationX = 16;
constexpr uint32_t kBodyFrozenRotationY = 32;
constexpr uint32_t kBodyFrozenRotationZ = 64;
constexpr uint32_t kBodyFrozen = 126;
constexpr uint32_t kBodyKinematic = 128;

// --- Force modes ---
/// A force applied over the next simulate().
constexpr uint32_t kForceModeForce = 0;
constexpr uint32_t kForceModeImpulse = 1;
constexpr uint32_t kForceModeVelocityChange = 2;
constexpr uint32_t kForceModeAcceleration = 3;

// --- Material combine modes ---
// When the two materials of a contact differ, the higher mode applies.
constexpr uint32_t kCombineAverage = 0;
constexpr uint32_t kCombineMin = 1;
constexpr uint32_t kCombineMultiply = 2;
constexpr uint32_t kCombineMax = 3;
constexpr uint32_t kCombineModeCount = 4;
/// Material flag: friction along the anisotropy direction differs.
constexpr uint32_t kMaterialAnisotropic = 1;

// --- Pair flags ---
/// Shape pair flag: the two shapes never collide.
constexpr uint32_t kPairIgnore = 1;
/// Actor-group pair flags: which contact events are reported.
constexpr uint32_t kNotifyOnStartTouch = 2;
constexpr uint32_t kNotifyOnEndTouch = 4;
constexpr uint32_t kNotifyOnTouch = 8;

// --- Trigger report status ---
constexpr uint32_t kTriggerEnter = 1;
constexpr uint32_t kTriggerLeave = 2;
constexpr uint32_t kTriggerStay = 4;

// --- Queries ---
constexpr uint32_t kStaticShapes = 1;
constexpr uint32_t kDynamicShapes = 2;
constexpr uint32_t kAllShapes = 3;
/// Ray-cast hint flags: which hit fields the caller wants.
constexpr uint32_t kRaycastShape = 1;
constexpr uint32_t kRaycastImpact = 2;
constexpr uint32_t kRaycastNormal = 4;
constexpr uint32_t kRaycastFaceIndex = 8;
constexpr uint32_t kRaycastDistance = 16;
constexpr uint32_t kRaycastUV = 32;
constexpr uint32_t kRaycastAll = 0xFFFFFFFF;
/// Bullet's own large value (BT_LARGE_FLOAT): single-precision rays longer
/// than this have an infinite squared length.
constexpr float kLargestRayLength = 1e18f;
/// Shapes an overlap query hands to its report at a time.
constexpr uint32_t kOverlapBatchSize = 64;

// --- Cooking ---
/// Convex descriptor flag: compute the hull of the points.
constexpr uint32_t kConvexComputeHull = 4;
/// Triangle-mesh descriptor flags.
constexpr uint32_t kMeshFlipNormals = 1;
constexpr uint32_t kMesh16BitIndices = 2;
/// Triangle-mesh shape flag: smooth sphere collisions (kept).
constexpr uint32_t kMeshSmoothSphereCollisions = 1;
/// Capsule shape flag (in the same slot): a swept line segment (kept; the
/// capsule collides as any other).
constexpr uint32_t kCapsuleSweptShape = 1;
/// The cooked format: magic "VPHM", then the version.
constexpr uint32_t kCookedMagic = 0x4D485056;
constexpr uint32_t kCookedVersion = 1;
constexpr uint32_t kCookedConvex = 1;
constexpr uint32_t kCookedTriangleMesh = 2;
/// Limits of what cooking and creation accept.
constexpr uint32_t kMaxMeshVertices = 1u << 24;
constexpr uint32_t kMaxMeshTriangles = 1u << 24;

// --- Output stream ---
constexpr uint32_t kErrorInvalidParameter = 1;
constexpr uint32_t kErrorInvalidOperation = 2;
constexpr uint32_t kErrorOutOfMemory = 3;
constexpr uint32_t kErrorInternal = 4;
/// Answers of an assertion report.
constexpr int kAssertContinue = 0;
constexpr int kAssertIgnore = 1;
} // namespace PhysicsKit
