#pragma once
// What the platform layer's input (touches, emulated mouse, keys and
// controller axes) needs of the player's input and screen managers. The
// player library sits above this layer, so it installs its implementation at
// start-up (InstallPlayerInputBridge); until then, and in tests that install
// nothing, every call reaches a player without managers: setters do nothing
// and queries answer 0 or false.
//
// Main thread only, like the managers behind it.
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

/// Key codes run from 0 to kPlatformKeyCodeCount - 1; the player's key sets
/// have exactly this many bits.
inline constexpr int kPlatformKeyCodeCount = 570;
/// The key codes of mouse buttons 0, 1 and 2.
inline constexpr int kMouseButton0Key = 323;
inline constexpr int kMouseButton1Key = 324;
inline constexpr int kMouseButton2Key = 325;

class PlatformInputBridge
{
public:
    virtual ~PlatformInputBridge() = default;

    /// A key transition (mouse buttons are keys 323 to 325). Callers pass
    /// only codes from 0 to kPlatformKeyCodeCount - 1.
    virtual void SetKeyState(int /*key*/, bool /*down*/) {}
    /// Whether the key is held, or went down during the current frame.
    virtual bool IsKeyHeldOrDown(int /*key*/) const { return false; }

    /// Screen pixels, origin bottom left.
    virtual Vector2f GetMousePosition() const { return Vector2f(); }
    virtual void SetMousePosition(const Vector2f& /*position*/) {}
    /// x, y in screen pixels; z is the scroll wheel.
    virtual Vector3f GetMouseDelta() const { return Vector3f(); }
    virtual void SetMouseDelta(const Vector3f& /*delta*/) {}
    /// Mouse buttons 0 and 1 held or down, and the mouse delta: what the
    /// mouse emulation reads every tick, in one call.
    virtual void GetMouseButtonsAndDelta(bool& outButton0, bool& outButton1, Vector3f& outDelta) const
    {
        outButton0 = IsKeyHeldOrDown(kMouseButton0Key);
        outButton1 = IsKeyHeldOrDown(kMouseButton1Key);
        outDelta = GetMouseDelta();
    }

    /// A controller axis value; the player ignores indices outside its table.
    virtual void SetJoystickPosition(int /*joystick*/, int /*axis*/, float /*value*/) {}
    /// The key code of a key name, 0 for a name the player does not know.
    virtual int StringToKeyCode(const char* /*name*/) const { return 0; }

    /// The screen's current size in pixels; 0 while there is no screen.
    virtual int GetScreenWidth() const { return 0; }
    virtual int GetScreenHeight() const { return 0; }
};

/// Installs the bridge (not owned); null restores the default, which answers
/// as a player without managers.
void InstallPlatformInputBridge(PlatformInputBridge* bridge);
/// The bridge in use, never null.
PlatformInputBridge& GetPlatformInputBridge();
