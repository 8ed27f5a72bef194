#pragma once
// Game controllers read into the input manager once per frame.
//
// Controller n of the framework's list (counting from 1) is joystick n: its
// sticks (or, on a standard gamepad, its d-pad) become axes, and its buttons
// the keys "joystick n button b" and "joystick button b". The pause button
// has no state of its own: each press toggles the controller's pause flag,
// which the next poll reports as button 0 and clears, so a press shows as
// button 0 held for one frame and two presses within one frame cancel out.
// Only the first four controllers have pause flags.
//
// Main thread only.
class HostGameController;

/// Joystick button numbers.
enum GameControllerButton : int
{
    kControllerButtonPause = 0,
    kControllerButtonDpadUp = 4,
    kControllerButtonDpadRight = 5,
    kControllerButtonDpadDown = 6,
    kControllerButtonDpadLeft = 7,
    kControllerButtonLeftShoulder = 8,
    kControllerButtonRightShoulder = 9,
    kControllerButtonLeftTrigger = 10,
    kControllerButtonRightTrigger = 11,
    kControllerButtonY = 12,
    kControllerButtonB = 13,
    kControllerButtonA = 14,
    kControllerButtonX = 15,
};

inline constexpr int kControllerPauseFlagCount = 4;

extern "C"
{
    /// Once per process: looks the framework up and keeps it when present.
    void VornaLoadGameControllerFramework();
    /// Every connected controller into the input manager; nothing without the
    /// framework or without controllers.
    void VornaPollGameControllers();
    /// A pause handler's work: toggles the pause flag of the controller's place
    /// in the list, when that is 0 to 3.
    void VornaToggleGameControllerPause(const HostGameController* controller);
    /// Sets the keys "joystick <joystick> button <button>" and
    /// "joystick button <button>"; names the input manager does not know are
    /// skipped.
    void VornaSetJoystickButton(int joystick, int button, bool pressed);
}

/// The pause flag of list place 0 to 3 (false for any other).
bool GetGameControllerPauseFlag(int index);

/// Forgets the framework look-up and clears the pause flags (tests).
void ResetGameControllersForTests();
