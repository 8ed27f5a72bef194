#pragma once
// The player library's user-visible texts (log lines and errors), exactly as
// the engine prints them. Tests compare against these byte for byte.
// Each part of the library keeps its texts in one block below.

// --- Player settings ---
/// GetAutorotationAllowed with an index outside 0 to 3.
inline constexpr const char kOrientationOutOfRange[] = "orientation out of range";
