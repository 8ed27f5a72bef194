/*
 * Feeds touches, keys and joystick values in through the platform entry points and checks what the
 * InputManager then reports. The fixture puts an input manager, a screen manager and shell hooks
 * in place, then installs the player's bridge that links them. Touches are queued by the entry
 * points and take effect at UpdateTouches, while key and joystick values can be read back at once.
 * All of this is global state, so TearDown takes it out again.
 */
#include "Runtime/Player/PlatformInputBridge.h"

#include <gtest/gtest.h>

#include <memory>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Platform/InputEntryPoints.h"
#include "Runtime/Platform/PlatformInputBridge.h"
#include "Runtime/Platform/TouchInput.h"
#include "Runtime/Player/ScreenManager.h"
#include "Tests/Runtime/Player/InputTestSupport.h"

namespace
{
// Twice the size of the 320 by 480 view, so one view point covers two pixels on each axis.
class PortraitScreen : public ScreenManager
{
public:
    PortraitScreen()
    {
        m_Width = 640;
        m_Height = 960;
    }
};

PlatformView s_MainView{Vector2f(0, 0), Vector2f(320, 480)};

class PlatformInputBridgeTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        m_Input = &NewManager();
        SetManagerByIndex(kInputManagerSlot, m_Input);
        SetScreenManagerFactory([]() -> std::unique_ptr<ScreenManager> { return std::make_unique<PortraitScreen>(); });
        InitScreenManager();
        ShellInputHooks hooks;
        hooks.getMainView = [] { return static_cast<const PlatformView*>(&s_MainView); };
        SetShellInputHooks(&hooks);
        InstallPlayerInputBridge();
        InitInput();
    }
    void TearDown() override
    {
        InitInput();
        // The bridge is removed before the screen and input managers it works with are taken away.
        InstallPlatformInputBridge(nullptr);
        SetShellInputHooks(nullptr);
        ReleaseScreenManager();
        SetScreenManagerFactory(nullptr);
        SetManagerByIndex(kInputManagerSlot, nullptr);
        InputTest::TearDown();
    }

    // The previous location equals the current one, so the touch carries no movement of its own.
    static PlatformTouch At(uint64_t id, int32_t phase, float x, float y)
    {
        PlatformTouch touch;
        touch.id = id;
        touch.view = &s_MainView;
        touch.location = touch.previousLocation = Vector2f(x, y);
        touch.tapCount = 1;
        touch.phase = phase;
        return touch;
    }

    InputManager* m_Input = nullptr;
};
}  // namespace

TEST_F(PlatformInputBridgeTest, TwoFingersPressTheInputManagersMouseButtons)
{
    // The mouse stands at the mean of the fingers, (100, 100) in view points. Doubled, that is
    // (200, 200) from the top, and flipping y gives 960 - 200 = 760.
    const PlatformTouch began[] = {At(1, kTouchBegan, 50, 100), At(2, kTouchBegan, 150, 100)};
    VornaTouchesBegan(began, began);
    UpdateTouches();
    m_Input->ProcessInput();
    EXPECT_TRUE(m_Input->GetKey(323));
    EXPECT_TRUE(m_Input->GetKey(324));
    EXPECT_TRUE(m_Input->GetMouseButtonDown(0));
    EXPECT_TRUE(m_Input->GetMouseButtonDown(1));
    EXPECT_FALSE(m_Input->GetKey(325));
    // Pixels of the portrait screen, origin bottom left.
    EXPECT_EQ(m_Input->GetMousePosition(), Vector2f(200, 760));
    EXPECT_EQ(m_Input->GetMouseDelta(), Vector3f(200, 760, 0));
    // Closes the frame of the press, so that the release falls into a later one.
    m_Input->InputEndFrame();

    const PlatformTouch ended[] = {At(1, kTouchEnded, 50, 100), At(2, kTouchEnded, 150, 100)};
    VornaTouchesEnded(ended, ended);
    UpdateTouches();
    EXPECT_FALSE(m_Input->GetKey(323));
    EXPECT_FALSE(m_Input->GetKey(324));
    EXPECT_TRUE(m_Input->GetKeyUp(323));
    EXPECT_TRUE(m_Input->GetKeyUp(324));
}

TEST_F(PlatformInputBridgeTest, EntryPointsReachTheInputManager)
{
    VornaSetJoystickState(1, 2, 0.5f);
    EXPECT_EQ(m_Input->GetJoystickPosition(1, 2), 0.5f);
    VornaSetJoystickState(12, 0, 1.0f);  // beyond the table: ignored
    VornaSetJoystickState(-1, 0, 1.0f);

    VornaSetKeyState(32, true);
    EXPECT_TRUE(m_Input->GetKeyDown(32));
    // Valid codes end at kKeyCodeCount - 1. No check follows these two calls: they must simply
    // return without touching the key sets.
    VornaSetKeyState(kKeyCodeCount, true);  // one past the key sets
    VornaSetKeyState(-5, true);

    EXPECT_EQ(VornaStringToKeyCode("space"), 32);
    EXPECT_EQ(VornaStringToKeyCode("mouse 1"), 324);
    EXPECT_EQ(VornaStringToKeyCode("no such key"), 0);

    // Without managers the bridge answers 0 and changes nothing.
    SetManagerByIndex(kInputManagerSlot, nullptr);
    ReleaseScreenManager();
    VornaSetKeyState(32, false);
    EXPECT_EQ(ViewPointToScreenPixels(Vector2f(10, 10), s_MainView), Vector2f(0, 0));
    // Key 32 has been held since the earlier call. The fixture's own pointer still reaches the
    // manager, and shows that the release never arrived there.
    EXPECT_TRUE(m_Input->GetKey(32));
}
