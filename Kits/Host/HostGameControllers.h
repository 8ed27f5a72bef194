#pragma once
// Game controllers in the platform's shape: the framework (which may be
// missing on a device), its list of connected controllers, and each
// controller's gamepad profile with a pause handler slot.
//
// A standard gamepad has the d-pad, A, B, X, Y and the two shoulders; an
// extended one adds two thumbsticks and two triggers. The d-pad is one pair
// of axes: pressing "up" is a positive y, "left" a negative x. The pause
// button has no state: each press calls the controller's pause handler.
//
// Controllers connect and disconnect through the scripted input (HostGame-
// ControllerFeed, an input sink) or tests, identified by the input's slot
// number. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "Kits/Host/HostApplication.h"
#include "Kits/Host/HostInputScript.h"

class HostGameController
{
public:
    using PauseHandler = std::function<void(HostGameController& controller)>;

    HostGameController(int slot, HostControllerProfile profile) : m_Slot(slot), m_Profile(profile) {}

    /// The input's slot number this controller was connected under.
    int GetSlot() const { return m_Slot; }
    HostControllerProfile GetProfile() const { return m_Profile; }
    bool IsExtended() const { return m_Profile == HostControllerProfile::Extended; }

    /// An element the profile lacks reads 0.
    float GetAxis(HostControllerAxis axis) const;
    /// 0 (released) to 1 (fully pressed); the pause button reads 0.
    float GetButtonValue(HostControllerButton button) const;
    bool IsPressed(HostControllerButton button) const { return GetButtonValue(button) > 0.0f; }

    bool HasPauseHandler() const { return static_cast<bool>(m_PauseHandler); }
    void SetPauseHandler(PauseHandler handler) { m_PauseHandler = std::move(handler); }

    // --- Feeding ---
    /// Clamped to -1..1; elements the profile lacks are ignored.
    void SetAxis(HostControllerAxis axis, float value);
    /// Clamped to 0..1; a d-pad direction sets its axis, and releasing it
    /// centres the axis only while it still points that way. For the pause
    /// button a press (a value above 0) calls the pause handler.
    void SetButton(HostControllerButton button, float value);
    /// Calls the pause handler, when there is one.
    void PressPause();

private:
    bool HasElement(HostControllerAxis axis) const;
    bool HasElement(HostControllerButton button) const;

    int m_Slot;
    HostControllerProfile m_Profile;
    float m_Axes[size_t(HostControllerAxis::Count)] = {};
    float m_Buttons[size_t(HostControllerButton::Count)] = {};  // the d-pad reads from the axes
    PauseHandler m_PauseHandler;
};

/// The framework, when the device has it.
class HostGameControllerFramework
{
public:
    /// The connected controllers in connection order.
    std::vector<HostGameController*> Controllers() const;
};

/// The framework, or null when the device lacks it.
HostGameControllerFramework* HostLoadGameControllerFramework();
/// Whether the device has the framework (it has by default).
void HostSetGameControllerFrameworkAvailable(bool available);

/// Connects a controller under a slot; a controller already in that slot is
/// disconnected first. Returns the new controller.
HostGameController& HostConnectGameController(int slot, HostControllerProfile profile);
/// False when no controller is connected under the slot. The controller is
/// destroyed.
bool HostDisconnectGameController(int slot);
/// The controller connected under the slot, or null.
HostGameController* HostFindGameController(int slot);

/// No controllers and the framework available (tests).
void HostResetGameControllers();

/// Plays the host's controller input into the controllers. Events for a slot
/// without a controller are dropped. Add it to the application's input sinks.
class HostGameControllerFeed : public HostInputSink
{
public:
    void OnControllerConnection(int controller, bool connected, HostControllerProfile profile) override;
    void OnControllerButton(int controller, HostControllerButton button, float value) override;
    void OnControllerAxis(int controller, HostControllerAxis axis, float value) override;
};
