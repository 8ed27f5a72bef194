#pragma once
// The texts that the script bindings raise or log.

inline constexpr const char kComponentWithoutGameObject[] = "The component is not attached to any game object!";
