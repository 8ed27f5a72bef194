#pragma once
// The legacy animation's own log texts, byte for byte.

namespace animation_messages
{
/// %s: the function's name, %s: the script's class name.
inline constexpr const char kEventSignatureRefused[] =
    "Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 or 1 parameters and the parameter "
    "can only be: string, float, int, enum, Object and AnimationEvent.";
}  // namespace animation_messages
