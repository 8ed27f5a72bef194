/*
 * Keeps the connected game controllers in one process-wide state, each owned by its slot entry.
 * Feed events arrive with a slot number, are looked up in that list and change the controller's
 * stored axes and buttons, which the getters read back. The d-pad buttons have no storage in use:
 * they are read from and written to the two d-pad axes, so both views agree. Nothing here locks,
 * so callers must keep connections, events and reads from overlapping across threads.
 */
#include "Kits/Host/HostGameControllers.h"

#include <algorithm>

namespace
{
struct Slot
{
    int slot;
    std::unique_ptr<HostGameController> controller;
};

// Availability and the list are independent: hiding the framework disconnects nothing, and the
// same controllers are listed once it is available again.
struct ControllerState
{
    bool frameworkAvailable = true;
    HostGameControllerFramework framework;
    std::vector<Slot> connected;  // connection order
};

ControllerState& State()
{
    static ControllerState s_State;
    return s_State;
}

/// The d-pad direction a button stands for: its axis and its sign.
struct DpadDirection
{
    HostControllerAxis axis;
    float sign;
};

// Leaves out untouched when the button is not a d-pad direction, so callers may read it only after
// true.
bool DpadDirectionOf(HostControllerButton button, DpadDirection& out)
{
    switch (button)
    {
        case HostControllerButton::Up: out = {HostControllerAxis::DpadY, 1.0f}; return true;
        case HostControllerButton::Down: out = {HostControllerAxis::DpadY, -1.0f}; return true;
        case HostControllerButton::Right: out = {HostControllerAxis::DpadX, 1.0f}; return true;
        case HostControllerButton::Left: out = {HostControllerAxis::DpadX, -1.0f}; return true;
        default: return false;
    }
}
}  // namespace

// --- Controller ---

bool HostGameController::HasElement(HostControllerAxis axis) const
{
    // A profile that is not extended has the d-pad as its only axes.
    return IsExtended() || axis == HostControllerAxis::DpadX || axis == HostControllerAxis::DpadY;
}

bool HostGameController::HasElement(HostControllerButton button) const
{
    return IsExtended() ||
           (button != HostControllerButton::LeftTrigger && button != HostControllerButton::RightTrigger);
}

float HostGameController::GetAxis(HostControllerAxis axis) const
{
    // The range test is needed besides HasElement, which accepts any value for an extended
    // controller and would let Count index the array.
    if (axis >= HostControllerAxis::Count || !HasElement(axis))
        return 0.0f;
    return m_Axes[size_t(axis)];
}

float HostGameController::GetButtonValue(HostControllerButton button) const
{
    if (button >= HostControllerButton::Count || !HasElement(button))
        return 0.0f;
    DpadDirection direction;
    // Each direction reads its own half of the axis: with DpadY at -0.5, Down gives 0.5 and Up
    // gives 0.
    if (DpadDirectionOf(button, direction))
        return std::max(0.0f, direction.sign * m_Axes[size_t(direction.axis)]);
    return m_Buttons[size_t(button)];
}

void HostGameController::SetAxis(HostControllerAxis axis, float value)
{
    if (axis >= HostControllerAxis::Count || !HasElement(axis))
        return;
    m_Axes[size_t(axis)] = std::clamp(value, -1.0f, 1.0f);
}

void HostGameController::SetButton(HostControllerButton button, float value)
{
    if (button >= HostControllerButton::Count || !HasElement(button))
        return;
    value = std::clamp(value, 0.0f, 1.0f);
    if (button == HostControllerButton::Pause)
    {
        // The handler may disconnect and so destroy this controller, which is why no member is
        // touched after the call.
        if (value > 0.0f)
            PressPause();
        return;
    }
    DpadDirection direction;
    if (DpadDirectionOf(button, direction))
    {
        float& axis = m_Axes[size_t(direction.axis)];
        // The latest press wins the shared axis: Up at 0.7 sets DpadY to 0.7, then Down at 1 sets
        // it to -1, and releasing Up now changes nothing because 1 * -1 is not positive.
        if (value > 0.0f)
            axis = direction.sign * value;
        else if (direction.sign * axis > 0.0f)
            axis = 0.0f;  // releasing "up" leaves a d-pad that points down alone
        return;
    }
    m_Buttons[size_t(button)] = value;
}

void HostGameController::PressPause()
{
    // A copy: the handler may replace itself, or disconnect this controller.
    if (PauseHandler handler = m_PauseHandler)
        handler(*this);
}

// --- Framework and the controller list ---

std::vector<HostGameController*> HostGameControllerFramework::Controllers() const
{
    // The pointers are borrowed and end with each controller's disconnection; the vector itself is
    // a snapshot.
    std::vector<HostGameController*> controllers;
    for (const Slot& slot : State().connected)
        controllers.push_back(slot.controller.get());
    return controllers;
}

HostGameControllerFramework* HostLoadGameControllerFramework()
{
    ControllerState& state = State();
    return state.frameworkAvailable ? &state.framework : nullptr;
}

void HostSetGameControllerFrameworkAvailable(bool available)
{
    State().frameworkAvailable = available;
}

HostGameController& HostConnectGameController(int slot, HostControllerProfile profile)
{
    // A slot holds at most one controller, so connecting again destroys the earlier one, and the
    // new one starts afresh at the end of the order.
    HostDisconnectGameController(slot);
    ControllerState& state = State();
    state.connected.push_back(Slot{slot, std::make_unique<HostGameController>(slot, profile)});
    // The controller lives on the heap, so this reference survives growth of the list and ends
    // only when the slot is disconnected, replaced or reset.
    return *state.connected.back().controller;
}

bool HostDisconnectGameController(int slot)
{
    auto& connected = State().connected;
    auto it = std::find_if(connected.begin(), connected.end(), [&](const Slot& s) { return s.slot == slot; });
    if (it == connected.end())
        return false;
    connected.erase(it);
    return true;
}

HostGameController* HostFindGameController(int slot)
{
    for (const Slot& s : State().connected)
    {
        if (s.slot == slot)
            return s.controller.get();
    }
    return nullptr;
}

void HostResetGameControllers()
{
    ControllerState& state = State();
    // Destroys every controller, so pointers handed out earlier end here, while the framework
    // object itself stays.
    state.connected.clear();
    state.frameworkAvailable = true;
}

// --- Feed ---

void HostGameControllerFeed::OnControllerConnection(int controller, bool connected, HostControllerProfile profile)
{
    if (connected)
        HostConnectGameController(controller, profile);
    else
        HostDisconnectGameController(controller);
}

void HostGameControllerFeed::OnControllerButton(int controller, HostControllerButton button, float value)
{
    // Events for a slot with no controller are dropped, so one arriving after a disconnection does
    // no harm.
    if (HostGameController* found = HostFindGameController(controller))
        found->SetButton(button, value);
}

void HostGameControllerFeed::OnControllerAxis(int controller, HostControllerAxis axis, float value)
{
    if (HostGameController* found = HostFindGameController(controller))
        found->SetAxis(axis, value);
}
