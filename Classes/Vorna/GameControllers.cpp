/*
 * Polls the attached game controllers and feeds their sticks and buttons to the input manager as
 * joystick axes and key states. The framework has to be loaded first; until then, or when the host
 * has none, polling does nothing. Axes and ordinary buttons are read afresh on each poll, while
 * the pause button arrives through a handler that flips a flag in the shared state. The next poll
 * reports that flag and clears it.
 */
#include "Classes/Vorna/GameControllers.h"

#include <cstdio>
#include <span>
#include <vector>

#include "Kits/Host/HostGameControllers.h"
#include "Runtime/Platform/InputEntryPoints.h"

namespace
{
struct ControllerState
{
    HostGameControllerFramework* framework = nullptr;
    // Tells a lookup that found nothing from one not yet made, as the pointer is null in both
    // cases.
    bool frameworkLookedUp = false;
    // Indexed by a controller's position in the framework's list, not by its identity.
    bool pauseFlags[kControllerPauseFlagCount] = {};
};

ControllerState& State()
{
    static ControllerState s_State;
    return s_State;
}

struct ButtonMapping
{
    HostControllerButton button;
    int number;
};

// The buttons both profiles have; the extended gamepad adds the triggers.
constexpr ButtonMapping kStandardButtons[] = {
    {HostControllerButton::Up, kControllerButtonDpadUp},
    {HostControllerButton::Right, kControllerButtonDpadRight},
    {HostControllerButton::Down, kControllerButtonDpadDown},
    {HostControllerButton::Left, kControllerButtonDpadLeft},
    {HostControllerButton::A, kControllerButtonA},
    {HostControllerButton::B, kControllerButtonB},
    {HostControllerButton::Y, kControllerButtonY},
    {HostControllerButton::X, kControllerButtonX},
    {HostControllerButton::LeftShoulder, kControllerButtonLeftShoulder},
    {HostControllerButton::RightShoulder, kControllerButtonRightShoulder},
};
constexpr ButtonMapping kExtendedOnlyButtons[] = {
    {HostControllerButton::LeftTrigger, kControllerButtonLeftTrigger},
    {HostControllerButton::RightTrigger, kControllerButtonRightTrigger},
};

struct AxisMapping
{
    HostControllerAxis axis;
    int number;
    float sign;  // the platform's y points up, the input manager's down
};

constexpr AxisMapping kExtendedAxes[] = {
    {HostControllerAxis::LeftX, 0, 1.0f},
    {HostControllerAxis::LeftY, 1, -1.0f},
    {HostControllerAxis::RightX, 2, 1.0f},
    {HostControllerAxis::RightY, 3, -1.0f},
};
// The plain profile's d-pad drives axes 0 and 1, the numbers the left stick has on an extended
// gamepad, and is reported as four buttons as well.
constexpr AxisMapping kStandardAxes[] = {
    {HostControllerAxis::DpadX, 0, 1.0f},
    {HostControllerAxis::DpadY, 1, -1.0f},
};

// The sign is applied to the raw value: LeftY at 0.75 arrives as -0.75 on axis 1.
void ReportAxes(const HostGameController& controller, int joystick, std::span<const AxisMapping> axes)
{
    for (const AxisMapping& a : axes)
        VornaSetJoystickState(joystick, a.number, a.sign * controller.GetAxis(a.axis));
}

// Released buttons are written as well as pressed ones, which is how a key goes up again without a
// release event.
void ReportButtons(const HostGameController& controller, int joystick, std::span<const ButtonMapping> buttons)
{
    for (const ButtonMapping& b : buttons)
        VornaSetJoystickButton(joystick, b.number, controller.IsPressed(b.button));
}

void SetKeyByName(const char* name, bool pressed)
{
    // Code 0 is no key: a name beyond the input manager's joystick rows.
    if (const int code = VornaStringToKeyCode(name))
        VornaSetKeyState(code, pressed);
}

void PollController(HostGameController& controller, int index)
{
    // Checked on each poll, so a controller that connects later gets its handler the first time it
    // is seen.
    if (!controller.HasPauseHandler())
        controller.SetPauseHandler([](HostGameController& c) { VornaToggleGameControllerPause(&c); });

    // Joystick numbers start at 1, so the controller at index 0 is reported as joystick 1.
    const int joystick = index + 1;
    if (controller.IsExtended())
    {
        ReportAxes(controller, joystick, kExtendedAxes);
        ReportButtons(controller, joystick, kStandardButtons);
        ReportButtons(controller, joystick, kExtendedOnlyButtons);
    }
    else
    {
        ReportAxes(controller, joystick, kStandardAxes);
        ReportButtons(controller, joystick, kStandardButtons);
    }

    // Reading and clearing together make a pause press last one poll: the next one reports the
    // button as up. An index past the flag array has no flag and reports it as up each time.
    bool paused = false;
    if (index < kControllerPauseFlagCount)
    {
        paused = State().pauseFlags[index];
        State().pauseFlags[index] = false;
    }
    VornaSetJoystickButton(joystick, kControllerButtonPause, paused);
}
}  // namespace

void VornaLoadGameControllerFramework()
{
    ControllerState& state = State();
    // The host is asked once, even if its answer was null.
    if (state.frameworkLookedUp)
        return;
    state.framework = HostLoadGameControllerFramework();
    state.frameworkLookedUp = true;
}

void VornaPollGameControllers()
{
    HostGameControllerFramework* framework = State().framework;
    if (!framework)
        return;
    const std::vector<HostGameController*> controllers = framework->Controllers();
    for (size_t i = 0; i < controllers.size(); ++i)
        PollController(*controllers[i], int(i));
}

void VornaToggleGameControllerPause(const HostGameController* controller)
{
    HostGameControllerFramework* framework = State().framework;
    if (!framework || !controller)
        return;
    const std::vector<HostGameController*> controllers = framework->Controllers();
    for (size_t i = 0; i < controllers.size() && i < kControllerPauseFlagCount; ++i)
    {
        // The position is looked up when the button is pressed, since the list may have changed
        // since the handler was installed. A controller not found among the flagged positions is
        // ignored.
        if (controllers[i] == controller)
        {
            State().pauseFlags[i] = !State().pauseFlags[i];
            return;
        }
    }
}

// Each button has two key names, one for its joystick and one without a joystick number: joystick
// 2, button 5 sets both "joystick 2 button 5" and "joystick button 5". With 32-bit numbers the
// longer form needs at most 40 characters including the terminator, so 48 are enough.
void VornaSetJoystickButton(int joystick, int button, bool pressed)
{
    char name[48];
    std::snprintf(name, sizeof name, "joystick %d button %d", joystick, button);
    SetKeyByName(name, pressed);
    std::snprintf(name, sizeof name, "joystick button %d", button);
    SetKeyByName(name, pressed);
}

// Leaves the flag set, unlike the poll; an index out of range, negative ones included, answers
// false.
bool GetGameControllerPauseFlag(int index)
{
    return index >= 0 && index < kControllerPauseFlagCount && State().pauseFlags[index];
}

void ResetGameControllersForTests()
{
    // Forgets the lookup too, so the framework must be loaded again before polling works. Pause
    // handlers already installed on controllers stay in place.
    State() = ControllerState{};
}
