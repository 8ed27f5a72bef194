#pragma once
// User-visible texts of cloning objects, byte for byte.

/// Appended to the name of the top copy of an instantiation.
inline constexpr const char kCloneNameSuffix[] = "(Clone)";
