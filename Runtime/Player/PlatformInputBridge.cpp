/*
 * Connects the platform layer's input and screen-size calls to the player's global managers. A
 * single bridge object without state looks up its manager again on each call, so it keeps no
 * pointer that could go stale and its construction needs no manager. Installing it only hands over
 * its address.
 */
#include "Runtime/Player/PlatformInputBridge.h"

#include "Runtime/Platform/PlatformInputBridge.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/KeyNames.h"
#include "Runtime/Player/ScreenManager.h"

// Key codes are passed on unchanged and unchecked here, so with differing counts the platform
// layer could accept a code that the key sets do not cover.
static_assert(kPlatformKeyCodeCount == kKeyCodeCount, "the platform layer checks key codes against the key sets");
static_assert(kMouseButton0Key == kFirstMouseButtonKey && kMouseButton1Key == kFirstMouseButtonKey + 1 &&
                  kMouseButton2Key == kFirstMouseButtonKey + 2,
              "mouse emulation presses the input manager's mouse-button keys");

namespace
{
class PlayerInputBridge final : public PlatformInputBridge
{
public:
    void SetKeyState(int key, bool down) override
    {
        if (InputManager* input = GetInputManager())
            input->SetKeyState(key, down);
    }
    bool IsKeyHeldOrDown(int key) const override
    {
        const InputManager* input = GetInputManager();
        return input && input->GetKey(key);
    }
    Vector2f GetMousePosition() const override
    {
        const InputManager* input = GetInputManager();
        return input ? input->GetMousePosition() : Vector2f();
    }
    void SetMousePosition(const Vector2f& position) override
    {
        if (InputManager* input = GetInputManager())
            input->SetMousePosition(position);
    }
    Vector3f GetMouseDelta() const override
    {
        const InputManager* input = GetInputManager();
        return input ? input->GetMouseDelta() : Vector3f();
    }
    void SetMouseDelta(const Vector3f& delta) override
    {
        if (InputManager* input = GetInputManager())
            input->SetMouseDelta(delta);
    }
    // Mouse buttons are read as ordinary key codes. All three outputs are written even without an
    // input manager: false, false and a default vector.
    void GetMouseButtonsAndDelta(bool& outButton0, bool& outButton1, Vector3f& outDelta) const override
    {
        const InputManager* input = GetInputManager();
        outButton0 = input && input->GetKey(kMouseButton0Key);
        outButton1 = input && input->GetKey(kMouseButton1Key);
        outDelta = input ? input->GetMouseDelta() : Vector3f();
    }
    void SetJoystickPosition(int joystick, int axis, float value) override
    {
        if (InputManager* input = GetInputManager())
            input->SetJoystickPosition(joystick, axis, value);
    }
    // The leading :: selects the free function; without it the name would find this member, which
    // would call itself endlessly.
    int StringToKeyCode(const char* name) const override { return name ? ::StringToKeyCode(name) : 0; }
    int GetScreenWidth() const override
    {
        const ScreenManager* screen = GetScreenManager();
        return screen ? screen->GetWidth() : 0;
    }
    int GetScreenHeight() const override
    {
        const ScreenManager* screen = GetScreenManager();
        return screen ? screen->GetHeight() : 0;
    }
};

// Has static storage because the platform layer holds its address for the life of the process.
PlayerInputBridge s_PlayerBridge;
}  // namespace

void InstallPlayerInputBridge()
{
    InstallPlatformInputBridge(&s_PlayerBridge);
}
