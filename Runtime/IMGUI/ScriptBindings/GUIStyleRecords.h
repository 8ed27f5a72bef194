#pragma once
// What the style bindings own: the records that scripts' GUIStyleState and
// RectOffset objects made themselves, freed by their finalisers.
#include <cstdint>

/// Rect-offset records made by RectOffset objects and not yet released. The
/// set that remembers them keeps lost ones reachable, so a leak checker
/// cannot see them; tests count them instead.
int32_t GetOwnedScriptRectOffsetCount();
