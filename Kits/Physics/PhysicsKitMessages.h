/*
 * Holds the printf-style format strings for the kit's error and warning output. Each text fixes
 * the number, order and type of the arguments its caller must pass, so changing a placeholder
 * means changing every use of that constant as well. Where a text opens with %s and a colon, that
 * string comes first and the details follow.
 */
#pragma once
// The texts the kit writes to its output stream, in one place.

namespace PhysicsKitMessages
{
// Takes two strings: the text before the colon, then the kind of object.
constexpr const char* kReleasedObject = "%s: the %s was released";
// Both values are 32-bit and print as eight hex digits: the version asked for first, the built one
// second.
constexpr const char* kWrongVersion = "PhysicsSDK::create: interface version 0x%08X asked for, 0x%08X built";
constexpr const char* kSecondSDK = "PhysicsSDK::create: an SDK already exists";
constexpr const char* kUnknownParameter = "%s: unknown parameter %u";
// The number is unsigned, and %g takes the value as a double, which a float argument becomes by
// promotion.
constexpr const char* kBadParameterValue = "setParameter: parameter %u cannot be %g";
constexpr const char* kInvalidSceneDesc = "createScene: invalid scene descriptor";
constexpr const char* kInvalidActorDesc = "createActor: invalid actor descriptor";
constexpr const char* kInvalidShapeDesc = "createShape: invalid shape descriptor";
constexpr const char* kMeshOnDynamicActor = "%s: a triangle mesh or height field needs a static or kinematic actor";
constexpr const char* kInvalidMaterialDesc = "%s: invalid material descriptor";
constexpr const char* kMaterialTableFull = "createMaterial: every material index is in use";
constexpr const char* kDefaultMaterialRelease = "releaseMaterial: the default material 0 cannot be released";
constexpr const char* kInvalidValue = "%s: invalid value";
constexpr const char* kWrongActorKind = "%s: not for a static actor";
constexpr const char* kForeignShape = "releaseShape: the shape belongs to another actor";
constexpr const char* kNoSolidShapes = "updateMassFromShapes: the actor has no solid shape with a volume";
constexpr const char* kUnknownForceMode = "%s: unknown force mode %u";
constexpr const char* kSimulateTwice = "simulate: the results of the last step were not fetched";
constexpr const char* kBadTimeStep = "simulate: invalid time step %g";
constexpr const char* kNonFiniteBody = "a body's pose or velocity became infinite or NaN; it is put back at rest";
// The string comes first, then the unsigned count of shapes.
constexpr const char* kMeshInUse = "%s: the mesh is used by %u shapes";
constexpr const char* kCookBadDesc = "%s: %s";
constexpr const char* kStreamBad = "%s: %s";
} // namespace PhysicsKitMessages
