#pragma once
// The legacy animation's own log texts, byte for byte.

namespace animation_messages
{
/// %s: the function's name, %s: the script's class name.
inline constexpr const char kEventSignatureRefused[] =
    "Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 or 1 parameters and the parameter "
    "can only be: string, float, int, enum, Object and AnimationEvent.";

// --- AnimationState ---
/// Logged without a context object on every advancing update.
inline constexpr const char kUnknownWrapMode[] = "Unknown wrapMode";

// --- AnimationClip ---
inline constexpr const char kCurveTypeNotComponent[] =
    "Can't assign curve because the type does not inherit from Component.";
/// %s: the attribute.
inline constexpr const char kCurveNotTransformProperty[] = "Can't assign curve because %s is not a valid Transform property.";
inline constexpr const char kRemoveRotationComponent[] =
    "Can't remove individual animation rotation curve %s you must remove the entire animation curve with m_LocalRotation.";
inline constexpr const char kRemovePositionComponent[] =
    "Can't remove individual position animation curve %s you must remove the entire animation curve with m_LocalPosition.";
inline constexpr const char kRemoveScaleComponent[] =
    "Can't remove individual scale animation curve %s you must remove the entire animation curve with m_LocalScale.";
/// %s: the clip's name. Logged as a plain message, once per write.
inline constexpr const char kCompressedNegativeTimeKeys[] =
    "Animation Clip %s contains negative time keys. This may cause your animation to look wrong, as negative time keys "
    "are not supported in compressed animation clips!";
/// %s: the clip's name, %s: the curve's path.
inline constexpr const char kCompressedCurveDamaged[] =
    "Animation clip '%s' has a damaged compressed rotation curve '%s'; its keys are dropped.";
/// %s: the clip's name, %s: what is wrong with its animator data.
inline constexpr const char kClipConstantDropped[] =
    "Animation clip '%s' has invalid animator data (%s); it keeps its curves and has no animator data.";
}  // namespace animation_messages
