/*
 * Exercises the iPhone screen manager on a null graphics device: how it picks a size from a
 * request, the orientation and the device's render texture support, and how it drives the idle
 * timer. A fixture gives the manager a native size and puts a recorder behind the global window
 * rect, so a test can check both the size reported and how often it was applied. The device,
 * window rect, idle timer and installed manager are process-wide state, so the fixture resets them
 * before and after each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Classes/Vorna/DeviceInfo.h"
#include "Classes/Vorna/RenderWindowRect.h"
#include "Classes/Vorna/ScreenManagerIPhone.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Kits/Host/HostIdleTimer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Keeps each reported rect in order, so a test can tell a size applied again from one left alone
// even when the numbers are equal.
class RecordingWindowRect : public RenderWindowRectTarget
{
public:
    void SetWindowRect(const Rectf& rect) override { rects.push_back(rect); }
    std::vector<Rectf> rects;
};

// Replaces the global device with one that has the given render texture support. Tests call it
// again halfway through to change the support under a manager that already exists.
void PublishDevice(int npotRenderTextures)
{
    GraphicsCaps caps;
    caps.npotRenderTextureSupport = npotRenderTextures;
    SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
}

// A 320 x 480 portrait surface, a device without non-power-of-two render
// textures, the idle timer running and a recorder behind the window rect.
class ScreenManagerIPhoneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Resets first as well as in TearDown, so a test does not depend on what ran before it in
        // the same process.
        Reset();
        InstallRenderWindowRectTarget(&m_WindowRects);
        PublishDevice(kNPOTNone);
        m_Screen.SetNativeSize(320, 480);
    }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        // The global target pointer is cleared while the fixture, which owns the recorder, is
        // still alive. Clearing it first also keeps the rect reset below out of the recorder.
        InstallRenderWindowRectTarget(nullptr);
        SetRenderWindowRect(Rectf());
        DestroyGfxDevice();
        HostResetIdleTimer();
        ReleaseScreenManager();
        // Without a factory, InitScreenManager builds the base class, which the last test relies
        // on.
        SetScreenManagerFactory(nullptr);
    }
    void ExpectSize(int width, int height)
    {
        EXPECT_EQ(m_Screen.GetWidth(), width);
        EXPECT_EQ(m_Screen.GetHeight(), height);
    }

    // A plain member, separate from the global manager that InitScreenManager creates.
    ScreenManagerIPhone m_Screen;
    RecordingWindowRect m_WindowRects;
};

TEST_F(ScreenManagerIPhoneTest, NativeSizeIsTheCurrentSizeAtSixtyHertz)
{
    // A manager that was never given a native size reports 0 x 0.
    ScreenManagerIPhone fresh;
    EXPECT_EQ(fresh.GetNativeWidth(), 0);
    EXPECT_EQ(fresh.GetNativeHeight(), 0);

    EXPECT_EQ(m_Screen.GetNativeWidth(), 320);
    EXPECT_EQ(m_Screen.GetNativeHeight(), 480);
    ExpectSize(320, 480);
    const Resolution resolution = m_Screen.GetCurrentResolution();
    EXPECT_EQ(resolution.width, 320);
    EXPECT_EQ(resolution.height, 480);
    EXPECT_EQ(resolution.refreshRate, 60);
    EXPECT_FLOAT_EQ(m_Screen.GetDPI(), VornaGetScreenDPI());
    EXPECT_TRUE(m_WindowRects.rects.empty());  // the device creation sets the rect, not the size
}

TEST_F(ScreenManagerIPhoneTest, OrientationDecidesWhichSideIsTheWidth)
{
    // Landscape makes the longer side the width and portrait the shorter one, whatever order the
    // caller used: 320 x 480 in landscape left becomes 480 x 320.
    struct Case
    {
        int orientation;
        int width;
        int height;
        int expectedWidth;
        int expectedHeight;
    };
    const Case cases[] = {
        {kLandscapeLeft, 480, 320, 480, 320},
        {kLandscapeLeft, 320, 480, 480, 320},
        {kLandscapeRight, 320, 480, 480, 320},
        {kPortrait, 480, 320, 320, 480},
        {kPortraitUpsideDown, 320, 480, 320, 480},
        // Automatic rotation and "not yet known" keep the size they have.
        {kAutoRotation, 480, 320, 320, 480},
        {kScreenOrientationUnknown, 480, 320, 320, 480},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.orientation << ": " << c.width << "x" << c.height);
        // A new manager for each case, so the rows that keep the current size start from 320 x 480
        // and not from the previous row's result.
        ScreenManagerIPhone screen;
        screen.SetNativeSize(320, 480);
        screen.SetScreenOrientation(c.orientation);
        // Turning the screen may already have reported a rect. Clearing here makes the single
        // entry expected below the one from SetResolutionImmediate.
        m_WindowRects.rects.clear();

        EXPECT_TRUE(screen.SetResolutionImmediate(c.width, c.height, true, 60));
        EXPECT_EQ(screen.GetWidth(), c.expectedWidth);
        EXPECT_EQ(screen.GetHeight(), c.expectedHeight);
        ASSERT_EQ(m_WindowRects.rects.size(), 1u);
        EXPECT_EQ(m_WindowRects.rects[0], Rectf(0, 0, float(c.expectedWidth), float(c.expectedHeight)));
        EXPECT_EQ(GetRenderWindowRect(), m_WindowRects.rects[0]);
    }
}

TEST_F(ScreenManagerIPhoneTest, OtherSizesNeedNonPowerOfTwoRenderTextures)
{
    {
        // A refusal returns false, logs one line and leaves both the size and the window rect
        // untouched.
        LogCapture log;
        EXPECT_FALSE(m_Screen.SetResolutionImmediate(640, 960, true, 60));
        EXPECT_EQ(log.ConsoleText(), kNPOTResolutionRefused);
        // The literal pins the wording itself; the comparison with the constant alone would accept
        // any change to it.
        EXPECT_EQ(log.ConsoleText(), "NPOT RTs are not supported: ignoring SetResolution\n");
    }
    ExpectSize(320, 480);
    EXPECT_TRUE(m_WindowRects.rects.empty());

    // The native size, and the native surface turned, are always accepted.
    {
        LogCapture log;
        EXPECT_TRUE(m_Screen.SetResolutionImmediate(320, 480, true, 60));
        EXPECT_TRUE(m_Screen.SetResolutionImmediate(480, 320, true, 60));
        EXPECT_EQ(log.ConsoleText(), "");
    }

    // Restricted support is enough to render at another size.
    PublishDevice(kNPOTRestricted);
    // The same manager that refused 640 x 960 now takes it, so the support is looked up on the
    // current device at the time of the call.
    EXPECT_TRUE(m_Screen.SetResolutionImmediate(640, 960, true, 60));
    ExpectSize(640, 960);
}

TEST_F(ScreenManagerIPhoneTest, WithoutADeviceOnlyTheNativeSizeIsAccepted)
{
    // No device counts as no support: 160 x 240 is refused with the usual message, while the
    // native size needs no device at all.
    DestroyGfxDevice();
    LogCapture log;
    EXPECT_TRUE(m_Screen.SetResolutionImmediate(320, 480, true, 60));
    EXPECT_FALSE(m_Screen.SetResolutionImmediate(160, 240, true, 60));
    // The text is exactly one refusal, so the accepted native size logged nothing.
    EXPECT_EQ(log.ConsoleText(), kNPOTResolutionRefused);
}

TEST_F(ScreenManagerIPhoneTest, TurningReappliesTheSizeUnlessNothingChanges)
{
    m_Screen.SetScreenOrientation(kLandscapeLeft);
    EXPECT_EQ(m_Screen.GetScreenOrientation(), kLandscapeLeft);
    ExpectSize(480, 320);
    ASSERT_EQ(m_WindowRects.rects.size(), 1u);
    EXPECT_EQ(m_WindowRects.rects.back(), Rectf(0, 0, 480, 320));

    // The same orientation again, and codes outside 0 to 5, do nothing.
    for (int ignored : {int(kLandscapeLeft), 6, 7, -1})
    {
        SCOPED_TRACE(ignored);
        m_Screen.SetScreenOrientation(ignored);
        EXPECT_EQ(m_Screen.GetScreenOrientation(), kLandscapeLeft);
        // The count stays at 1, which shows that the size was not applied a second time.
        EXPECT_EQ(m_WindowRects.rects.size(), 1u);
    }

    // Back to portrait on a device without non-power-of-two render textures:
    // the turned native surface is still the native one.
    LogCapture log;
    m_Screen.SetScreenOrientation(kPortrait);
    ExpectSize(320, 480);
    EXPECT_EQ(log.ConsoleText(), "");

    // Automatic rotation keeps the size but sets the rect again.
    m_Screen.SetScreenOrientation(kAutoRotation);
    EXPECT_EQ(m_Screen.GetScreenOrientation(), kAutoRotation);
    ExpectSize(320, 480);
    // One rect each for landscape left, portrait and automatic rotation; the ignored codes added
    // none.
    ASSERT_EQ(m_WindowRects.rects.size(), 3u);
    EXPECT_EQ(m_WindowRects.rects.back(), Rectf(0, 0, 320, 480));
}

TEST_F(ScreenManagerIPhoneTest, TurningUsesAPendingRequestWhereItHasOne)
{
    // Full support is needed because 640 x 480 is not the native surface in either direction.
    PublishDevice(kNPOTFull);
    // A -1 leaves that part of the request open, and the current value fills it in.
    m_Screen.RequestResolution(640, -1, 1, -1);
    m_Screen.SetScreenOrientation(kLandscapeRight);
    // 640 from the request, 480 from the current height.
    ExpectSize(640, 480);

    // The request is turned like any other size: 200 x 100 in a portrait orientation gives 100 x
    // 200.
    m_Screen.RequestResolution(200, 100, 1, -1);
    m_Screen.SetScreenOrientation(kPortraitUpsideDown);
    ExpectSize(100, 200);
}

TEST_F(ScreenManagerIPhoneTest, FrameEndAppliesARequestThroughTheOrientation)
{
    m_Screen.SetScreenOrientation(kLandscapeLeft);
    m_Screen.RequestResolution(320, 480, 1, -1);
    m_Screen.ApplyRequestedResolution();
    ExpectSize(480, 320);
    // A width of -1 means that no request is pending, so the next frame end does not apply it
    // again.
    EXPECT_EQ(m_Screen.GetRequestedWidth(), -1);
}

TEST_F(ScreenManagerIPhoneTest, SleepTimeoutIsTheIdleTimer)
{
    struct Case
    {
        int timeout;
        bool idleTimerRuns;
        int readBack;
    };
    // Only -1 stops the idle timer; 0 and -2 let it run just as 30 does. The value read back
    // follows the timer's state and not the number set, so 30 reads as 15. The second -1 comes
    // after a running timer, to check that it can be stopped again.
    const Case cases[] = {{-1, false, -1}, {30, true, 15}, {-1, false, -1}, {0, true, 15}, {-2, true, 15}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.timeout);
        m_Screen.SetSleepTimeout(c.timeout);
        EXPECT_EQ(IsIdleTimerEnabled(), c.idleTimerRuns);
        EXPECT_EQ(HostIsIdleTimerDisabled(), !c.idleTimerRuns);
        EXPECT_EQ(m_Screen.GetSleepTimeout(), c.readBack);
    }
}

TEST_F(ScreenManagerIPhoneTest, IsThePlayersScreenManagerOnceInstalled)
{
    InitScreenManager();
    EXPECT_EQ(GetScreenManagerIPhone(), nullptr);  // the base class until installed

    // Installing is followed by another InitScreenManager, because the global manager that exists
    // at this point is still the base class.
    InstallScreenManagerIPhone();
    InitScreenManager();
    ScreenManagerIPhone* screen = GetScreenManagerIPhone();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(static_cast<ScreenManager*>(screen), GetScreenManager());
    // Set through the derived pointer and read through the base one, to show that engine code sees
    // the iPhone behaviour.
    screen->SetSleepTimeout(-1);
    EXPECT_EQ(GetScreenManager()->GetSleepTimeout(), -1);

    ReleaseScreenManager();
    EXPECT_EQ(GetScreenManagerIPhone(), nullptr);
}
}  // namespace
