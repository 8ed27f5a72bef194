#pragma once
// The host's idle timer: left alone, the device dims and locks its screen
// after a while without input. A game that is driven by tilt or shows long
// cut-scenes turns that off while it runs.

/// Turns the idle timer off (true) or back on (false). Main thread.
void HostSetIdleTimerDisabled(bool disabled);
/// Whether the idle timer is off; false at start.
bool HostIsIdleTimerDisabled();
/// Back to the start state (tests).
void HostResetIdleTimer();
