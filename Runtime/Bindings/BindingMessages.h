/*
 * Holds message texts and printf-style formats as constant character arrays for the calls that
 * raise or log them. Being inline, each array is one object shared by the translation units that
 * include it. The conversions in a text bind its caller: the arguments must match them in number,
 * order and type. A name without Format can still hold conversions, as the two gradient limits do.
 */
#pragma once
// The texts that the script bindings raise or log.

inline constexpr const char kComponentWithoutGameObject[] = "The component is not attached to any game object!";

// --- The application, logs and web requests ---
inline constexpr const char kExternalCallFormat[] = "External Call: %s";
inline constexpr const char kCommitSuicideNullPointer[] = "Committing suicide -- Intentionally Dereferencing NULL pointer\n";
inline constexpr const char kCommitSuicideFatalError[] = "Intentionally caused fatal error";
inline constexpr const char kWWWAlreadyDisposed[] = "WWW class has already been disposed.";
inline constexpr const char kInvalidKeyCode[] = "Invalid KeyCode enum.";
inline constexpr const char kUnknownKeyNameFormat[] = "Input Key named: %s is unknown";
inline constexpr const char kTouchIndexOutOfBounds[] = "Index out of bounds.";
inline constexpr const char kTouchInternalError[] = "Internal error.";

inline constexpr const char kGradientInvalidColorKeys[] = "SetKeys: Invalid input ColorKey array";
inline constexpr const char kGradientInvalidAlphaKeys[] = "SetKeys: Invalid input AlphaKey array";
// Takes two ints, the limit first and the given count second: 8 and 9 read "Max number of color
// keys is 8 (given 9)".
inline constexpr const char kGradientTooManyColorKeys[] = "Max number of color keys is %d (given %d)";
inline constexpr const char kGradientTooManyAlphaKeys[] = "Max number of alpha keys is %d (given %d)";

inline constexpr const char kLookRotationViewingVectorZero[] = "Look rotation viewing vector is zero";
inline constexpr const char kTransformChildOutOfBounds[] = "Transform child out of bounds";
inline constexpr const char kGameObjectUndefinedTag[] = "GameObject has undefined tag!";
inline constexpr const char kPlayAnimationNotSupported[] =
    "gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();";
inline constexpr const char kStopAnimationNotSupported[] =
    "gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();";

// --- The registrar ---
inline constexpr const char kInternalCallInTwoTablesFormat[] =
    "The internal call %s is in two binding tables, %s and %s; the second is not registered";
// Takes the table's name, then a size_t, which %zu matches; the registrar passes its limit of 64.
inline constexpr const char kInternalCallTablesFullFormat[] =
    "The binding table %s is not registered: the registrar holds at most %zu tables";
