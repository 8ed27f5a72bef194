#pragma once
// The player's side of the platform layer's input bridge: key, mouse and
// joystick calls reach the global input manager, screen-size queries the
// global screen manager. Calls made while a manager is missing do nothing
// or answer 0.

/// Installs the player's bridge for the process; engine start-up calls it
/// once, on the main thread.
void InstallPlayerInputBridge();
