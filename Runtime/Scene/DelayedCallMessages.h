#pragma once
// User-visible texts of the delayed calls, byte for byte.

/// Logged once when calls are queued before any time source is installed:
/// the stand-in clock never moves, so a call with a delay never comes due.
inline constexpr const char kDelayedCallNoTimeSource[] =
    "DelayedCallManager: calls are being queued but no time source is installed; the clock stands at 0, so calls "
    "with a delay will not come due";
