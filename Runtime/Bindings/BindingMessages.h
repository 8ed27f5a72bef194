#pragma once
// The texts that the script bindings raise or log.

inline constexpr const char kComponentWithoutGameObject[] = "The component is not attached to any game object!";
inline constexpr const char kInvalidKeyCode[] = "Invalid KeyCode enum.";
inline constexpr const char kUnknownKeyNameFormat[] = "Input Key named: %s is unknown";
inline constexpr const char kTouchIndexOutOfBounds[] = "Index out of bounds.";
inline constexpr const char kTouchInternalError[] = "Internal error.";
