/*
 * Holds the message texts of the physics code as compile-time character arrays, with no logic of
 * its own. Being inline, each text is one object shared by the source files that include it. The
 * texts are arrays and not pointers, so sizeof counts the characters plus the terminating zero.
 * Some end in a blank that belongs to the text, so trimming or rewording one changes its bytes.
 */
#pragma once
// The physics subsystem's own texts, in one place; tests compare them byte
// for byte.

inline constexpr const char kPhysicsCouldNotLoad[] = "Couldn't load physics";
// The cooking start's failure: the same words with a trailing blank.
inline constexpr const char kPhysicsCookingCouldNotLoad[] = "Couldn't load physics ";
// The blank at the end is part of the text, as in the cooking message above.
inline constexpr const char kPhysicsInvalidMaterial[] = "Invalid physics material ";
inline constexpr const char kPhysicsIgnoreCollisionFailed[] =
    "Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision";
inline constexpr const char kPhysicsTooDeepHierarchy[] =
    "Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange";
inline constexpr const char kColliderIllegalParameters[] =
    "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.";
inline constexpr const char kCharacterControllerNotTrigger[] = "A Character Controller cannot be a trigger.";
inline constexpr const char kWheelColliderNeedsRigidbody[] =
    "WheelCollider requires an attached Rigidbody to function.";
inline constexpr const char kColliderCouldNotCreateActor[] =
    "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?";
inline constexpr const char kPhysicsInvalidParameter[] = "Invalid parameter because it was infinity or nan.";
// Ends in a blank after "type", so a name appended to it needs no separator of its own.
inline constexpr const char kColliderMaterialNotSupported[] =
    "Setting the Material property is not supported for Colliders of type ";
// "non" is the text as users know it.
inline constexpr const char kConstantForceNeedsRigidbody[] =
    "ConstantForce requires a Rigidbody component, but non is present.";
inline constexpr const char kHingeJointLimitsOutOfBounds[] =
    "Joint limits for hinge joint out of bounds. Limits need to be between -360 and 360 degrees.";
inline constexpr const char kCookMeshNotAccessible[] =
    "CollisionMeshData couldn't be created because the mesh has been marked as non-accessible";
inline constexpr const char kCookNonTriangleMesh[] = "Failed to extract collision data: non-triangle mesh.";
