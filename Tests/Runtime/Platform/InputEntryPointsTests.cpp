/*
 * Feeds touches, motion readings, accelerometer samples, keys and joystick axes through the
 * platform's entry points and checks what the runtime holds afterwards. Touches take two steps: a
 * callback hands them in, and UpdateTouches has to run before the frame's touches or the active
 * count show them. Key and joystick calls are read back straight away from the fixture's recording
 * bridge. Motion readings go into global state that outlives a test, so the fixture resets it.
 */
#include "Runtime/Platform/InputEntryPoints.h"

#include <gtest/gtest.h>

#include <climits>

#include "Runtime/Platform/MotionState.h"
#include "Tests/Runtime/Platform/TouchTestSupport.h"

namespace
{
class InputEntryPointsTest : public TouchInputFixture
{
protected:
    void TearDown() override
    {
        // MotionSettersStoreTheReadings starts by expecting the default readings, so values left
        // behind by an earlier run would make it fail.
        ResetMotionState();
        TouchInputFixture::TearDown();
    }
};
}  // namespace

TEST_F(InputEntryPointsTest, EveryTouchCallbackTakesThePhaseFromTheTouch)
{
    using Callback = void (*)(std::span<const PlatformTouch>, std::span<const PlatformTouch>);
    struct Case
    {
        const char* name;
        Callback callback;
    };
    const Case cases[] = {{"began", &VornaTouchesBegan},
                          {"moved", &VornaTouchesMoved},
                          {"ended", &VornaTouchesEnded},
                          {"cancelled", &VornaTouchesCancelled}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each round begins touch id 1 again although the round before left it down, so input has
        // to start over here.
        InitInput();
        // A begin through whichever callback, then a move through it in the next frame.
        const PlatformTouch began = MakeTouch(1, kTouchBegan, Vector2f(10, 10), Vector2f(10, 10));
        // The one finger is both the changed touch and the whole set of touches, hence the same
        // span twice.
        c.callback({&began, 1}, {&began, 1});
        UpdateTouches();
        std::vector<Touch> touches = FrameTouches();
        ASSERT_EQ(touches.size(), 1u);
        EXPECT_EQ(touches[0].phase, kTouchBegan);

        const PlatformTouch moved = MakeTouch(1, kTouchMoved, Vector2f(20, 10), Vector2f(10, 10));
        c.callback({&moved, 1}, {&moved, 1});
        UpdateTouches();
        touches = FrameTouches();
        ASSERT_EQ(touches.size(), 1u);
        EXPECT_EQ(touches[0].phase, kTouchMoved);
        // Positions go in as points and come out as pixels, two per point in this fixture: (20 -
        // 10) * 2 = 20.
        EXPECT_EQ(touches[0].deltaPosition, Vector2f(20, 0));
    }
}

TEST_F(InputEntryPointsTest, MotionSettersStoreTheReadings)
{
    // The attitude starts at (0, 0, 0, 1) rather than all zeros, unlike gravity.
    EXPECT_EQ(GetMotionState().attitude, Quaternionf(0, 0, 0, 1));
    EXPECT_EQ(GetMotionState().gravity, Vector3f());

    // Each setter gets its own numbers, so a reading stored in the wrong field shows up below.
    VornaSetGyroRotationRate(1, 2, 3);
    VornaSetGyroRotationRateUnbiased(4, 5, 6);
    VornaSetGravity(0, 0, -1);
    VornaSetUserAcceleration(0.1f, 0.2f, 0.3f);
    VornaSetAttitude(0.5f, 0.5f, 0.5f, 0.5f);
    const MotionState& motion = GetMotionState();
    EXPECT_EQ(motion.rotationRate, Vector3f(1, 2, 3));
    EXPECT_EQ(motion.rotationRateUnbiased, Vector3f(4, 5, 6));
    EXPECT_EQ(motion.gravity, Vector3f(0, 0, -1));
    EXPECT_EQ(motion.userAcceleration, Vector3f(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(motion.attitude, Quaternionf(0.5f, 0.5f, 0.5f, 0.5f));
}

TEST_F(InputEntryPointsTest, AccelerometerSamplesReachTheQueue)
{
    VornaQueueAccelerometerSample(0.0f, -1.0f, 0.0f, 4.0);
    VornaQueueAccelerometerSample(0.0f, 0.0f, -1.0f, 4.5);
    const std::vector<AccelerometerSample> samples = GetAccelerometerSamples();
    ASSERT_EQ(samples.size(), 2u);
    // The delta comes from the two timestamps: 4.5 - 4.0 = 0.5.
    EXPECT_EQ(samples[1].deltaTimeSeconds, 0.5f);
    // The current acceleration is that of the newest sample.
    EXPECT_EQ(GetAcceleration(), Vector3f(0.0f, 0.0f, -1.0f));
}

TEST_F(InputEntryPointsTest, KeyStateTakesOnlyCodesOfTheKeySets)
{
    struct Case
    {
        int key;
        bool forwarded;
    };
    // 569 is the last accepted code and 570 the first refused one. The negative and extreme values
    // check that the range test holds at both ends of int.
    const Case cases[] = {{0, true},     {32, true},       {323, true},      {569, true},
                          {570, false},  {-1, false},      {100000, false},  {INT_MIN, false},
                          {INT_MAX, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        // The recorded calls add up across cases, so they are cleared to make the count of two
        // hold for this key alone.
        m_Bridge.keyCalls.clear();
        VornaSetKeyState(c.key, true);
        VornaSetKeyState(c.key, false);
        if (c.forwarded)
        {
            ASSERT_EQ(m_Bridge.keyCalls.size(), 2u);
            EXPECT_EQ(m_Bridge.keyCalls[0].key, c.key);
            EXPECT_TRUE(m_Bridge.keyCalls[0].down);
            EXPECT_FALSE(m_Bridge.keyCalls[1].down);
        }
        else
        {
            EXPECT_TRUE(m_Bridge.keyCalls.empty());
        }
    }
}

TEST_F(InputEntryPointsTest, JoystickStateAndKeyNamesGoToThePlayer)
{
    VornaSetJoystickState(2, 5, -0.75f);
    ASSERT_EQ(m_Bridge.joystickCalls.size(), 1u);
    EXPECT_EQ(m_Bridge.joystickCalls[0].joystick, 2);
    EXPECT_EQ(m_Bridge.joystickCalls[0].axis, 5);
    EXPECT_EQ(m_Bridge.joystickCalls[0].value, -0.75f);

    EXPECT_EQ(VornaStringToKeyCode("space"), 32);
    EXPECT_EQ(VornaStringToKeyCode("no such key"), 0);
    EXPECT_EQ(VornaStringToKeyCode(nullptr), 0);

    // Before the player installs its bridge, nothing is known and nothing breaks.
    InstallPlatformInputBridge(nullptr);
    // The same name gave 32 above, so the answer depends on the installed bridge and falls back to
    // 0 without one.
    EXPECT_EQ(VornaStringToKeyCode("space"), 0);
    VornaSetJoystickState(1, 1, 1.0f);
    VornaSetKeyState(323, true);
    // Still the single call from the top of the test: the one made without a bridge was dropped.
    EXPECT_EQ(m_Bridge.joystickCalls.size(), 1u);
}

TEST_F(InputEntryPointsTest, BannerViewRegistration)
{
    PlatformView banner{Vector2f(0, 0), Vector2f(320, 480)};
    // The touch carries a pointer to the view it landed in, which ties it to the registration
    // below.
    const PlatformTouch touch = MakeTouch(1, kTouchBegan, Vector2f(5, 5), Vector2f(5, 5), 0.0, 1, &banner);

    VornaRegisterADBannerView(&banner, 0);
    VornaTouchesBegan({&touch, 1}, {&touch, 1});
    UpdateTouches();
    EXPECT_EQ(GetActiveTouchCount(), 0);

    VornaUnregisterADBannerView(&banner);
    // The identical touch is sent again, so the registration is the only thing that can explain
    // the different count.
    VornaTouchesBegan({&touch, 1}, {&touch, 1});
    UpdateTouches();
    EXPECT_EQ(GetActiveTouchCount(), 1);
}
