/*
 * Drives a controller through host events, run-loop turns and display-link ticks, then compares
 * the recorded trace with the exact calls expected, so a missing, extra or reordered call fails a
 * test. Launching and starting are separate steps: the launch event builds the display and launch
 * views, and the next run-loop turn starts the engine. Tests that look at later behaviour clear
 * the trace after start-up. Several are tables whose rows share one controller, so a row may begin
 * in the state the row before it left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/Vorna/ContentOrientation.h"
#include "Classes/Vorna/DisplayManager.h"
#include "Classes/VornaAppController/AppControllerEntryPoints.h"
#include "Classes/VornaAppController/AppControllerMessages.h"
#include "Classes/VornaAppController/ProcessEntry.h"
#include "Classes/VornaAppController/Reminders.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Services/LocalNotifications.h"
#include "Tests/Classes/VornaAppController/AppControllerTestSupport.h"
#include "Tests/Support/LogCapture.h"

// The application delegate over a recording engine: the launch and start-up
// sequences, the frame driver, the life cycle, notifications and URLs, the
// reminders and the orientation requests.

namespace
{
// Kept outside the clock function so that a test can move the time between two calls. A test that
// depends on the value sets it first, because it is not reset between tests.
double s_WallClockNow = 1000.0;
double FixedWallClock()
{
    return s_WallClockNow;
}

// Splits at each newline and drops whatever follows the last one: "a\nb\n" gives a and b, while
// "a\nb" gives only a. A line printed without its newline would therefore be missing from the
// result.
std::vector<std::string> ConsoleLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

/// Records every notification of the default centre.
class NotificationRecorder
{
public:
    // With a trace, each post is written among the engine's calls, which lets a test check which
    // came first. The observer captures this object, so the destructor has to remove it before the
    // object is gone.
    explicit NotificationRecorder(CallTrace* trace = nullptr)
    {
        m_Token = HostDefaultNotificationCenter().AddObserver("", nullptr, [this, trace](const HostNotification& n) {
            posted.push_back(n);
            if (trace)
                trace->push_back("post " + n.name);
        });
    }
    ~NotificationRecorder() { HostDefaultNotificationCenter().RemoveObserver(m_Token); }
    std::vector<HostNotification> posted;

private:
    int m_Token = 0;
};
}  // namespace

// --- Launch ---

TEST_F(AppControllerTest, LaunchRunsItsStepsInOrderAndStartsOnTheNextTurn)
{
    LogCapture log;
    // The sink ignores the text and adds one fixed line per log message, which shows where in the
    // launch the reminders are scheduled without tying the test to their wording.
    LocalNotificationCenter::Standard().SetLogSink([this](const std::string&) { trace.push_back("reminders"); });
    HostValue options = HostValue::Dictionary();
    HostValue local = HostValue::Dictionary();
    local.Set("alertBody", HostValue::String("hello"));
    // Both kinds of notification are put in the launch options, so the trace also fixes their
    // order: the local one reaches the engine before the remote one, and both before the keyboard
    // is initialised.
    options.Set(kLaunchOptionsLocalNotificationKey, local);
    options.Set(kLaunchOptionsRemoteNotificationKey, HostValue::Dictionary());

    Application().SendLifeCycleEvent(HostLifeCycleEvent::DidFinishLaunching, options);
    EXPECT_EQ(ConsoleLines(log.ConsoleText()), std::vector<std::string>{kDidFinishLaunchingLine});
    ASSERT_NE(DisplayManager::Existing(), nullptr);
    ASSERT_NE(GetMainDisplayConnection(), nullptr);
    EXPECT_NE(GetMainDisplayConnection()->GetView(), nullptr) << "the main display made its view";
    EXPECT_EQ(GetMainDisplayConnection()->GetView(), Controller().GetVornaView());
    EXPECT_EQ(Controller().GetRootView(), Controller().GetVornaView());
    EXPECT_NE(Controller().GetRootViewController(), nullptr);

    // Badge, cancel-all and five reminders give seven log lines.
    const CallTrace launch(7, "reminders");
    CallTrace expected = launch;
    expected.insert(expected.end(), {"NotificationReceived(hello)", "RemoteNotificationReceived",
                                     "InitializeKeyboard(after DisplayManager)", "AddDefaultViewControllerMethods",
                                     "ShowSplashScreen", "GetBundleInteger(Vorna_LoadingActivityIndicatorStyle)",
                                     "ShowActivityIndicator(-1)"});
    // The whole trace is compared before the run loop turns, so any start-up work done inside the
    // launch event itself would show as an extra line.
    EXPECT_EQ(trace, expected) << "nothing of startVorna: yet";

    Application().GetRunLoop().RunTurn();
    // Has to be an ASSERT: if the turn added nothing, the index on the next line would be past the
    // end of the trace.
    ASSERT_GT(trace.size(), expected.size());
    EXPECT_EQ(trace[expected.size()], "InitApplication(/bundle)") << "startVorna: on the next turn";
}

TEST_F(AppControllerTest, StartVornaLoadsThenRendersOneSilentFrameBeforeTheFirstRepaint)
{
    // With a splash controller present, the first orientation comes from it and not from the
    // status bar.
    viewHooks.splash = std::make_unique<FixedViewController>(1);
    LaunchAndStart();
    const CallTrace expected = {
        "InitApplication(/bundle)",
        // The splash controller's orientation.
        "SetScreenOrientation(1)",
        "StartKeyboardReorientation",
        "SetScreenOrientation(1)",  // the main view's willRotateTo:
        "FinishKeyboardReorientation",
        "LoadApplication",
        "HideActivityIndicator",
        "HideSplashScreen",
        // The root controller's, now with the engine started.
        "SetScreenOrientation(1)",
        "FinishRendering",
        "StartKeyboardReorientation",
        "SetScreenOrientation(1)",
        "FinishKeyboardReorientation",
        "PlayerLoop(suppressed)",
        // The repaint.
        "InputProcess",
        "PlayerLoop",
    };
    // Cutting the trace at InitApplication leaves out the launch lines, which the test before this
    // one covers. The silent frame and the repaint differ in two ways: only the repaint processes
    // input, and only the silent frame is drawn with presenting suppressed.
    EXPECT_EQ(TraceFrom("InitApplication(/bundle)"), expected);
    EXPECT_TRUE(GetAppControllerState().engineStarted);
    ASSERT_NE(Application().GetDisplayLink(), nullptr);
}

TEST_F(AppControllerTest, DisplayLinkIntervalFollowsTheTargetFrameRate)
{
    struct Case
    {
        int rate;
        int interval;
    };
    // The expected intervals are 60 divided by the rate, rounded down: 60 / 30 = 2, 60 / 45 = 1.33
    // gives 1, and 60 / 20 = 3. Each rate gets a launch of its own, because here the interval is
    // the one chosen during start-up.
    for (const Case c : {Case{30, 2}, Case{60, 1}, Case{45, 1}, Case{20, 3}})
    {
        SCOPED_TRACE(c.rate);
        // The rate is a member of the fixture's engine, so it survives the reset below, which only
        // uninstalls the engine.
        engine.targetFrameRate = c.rate;
        controller.reset();
        application.reset();
        ResetAppControllerWorld();
        // The reset has just removed both, and the launch needs them back.
        InstallAppControllerEngine(&engine);
        InstallAppControllerViewHooks(&viewHooks);
        LaunchAndStart();
        ASSERT_NE(Application().GetDisplayLink(), nullptr);
        EXPECT_EQ(Application().GetDisplayLink()->GetFrameInterval(), c.interval);
    }

    // These rates are set on the link that is already running. Zero and negative rates give 1, and
    // so does 120, where 60 / 120 would round down to 0: the interval never falls below 1 in these
    // rows. A rate of 1 gives the longest, 60.
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 60}, Case{30, 2}, Case{120, 1}, Case{59, 1}})
    {
        SCOPED_TRACE(c.rate);
        VornaSetDisplayLinkFrameRate(c.rate);
        EXPECT_EQ(Application().GetDisplayLink()->GetFrameInterval(), c.interval);
    }
}

TEST_F(AppControllerTest, EachTickRepaintsUnlessPaused)
{
    LaunchAndStart();
    // Start-up already drew a silent frame and a repaint, which would otherwise be counted with
    // the two ticks.
    trace.clear();
    Application().RunTicks(2);
    EXPECT_EQ(trace, (CallTrace{"InputProcess", "PlayerLoop", "InputProcess", "PlayerLoop"}));

    trace.clear();
    // Sets the flag directly, without a resign event, so the test depends on nothing but the
    // tick's own check of it.
    GetAppControllerState().appPaused = true;
    Application().RunTicks(3);
    EXPECT_TRUE(trace.empty()) << "a paused tick does nothing";
}

// --- Life cycle ---

TEST_F(AppControllerTest, LifeCycleEventsPrintTheirLinesAndPauseAndResume)
{
    LaunchAndStart();
    struct Case
    {
        HostLifeCycleEvent event;
        const char* line;
        CallTrace calls;
        bool pausedAfter;
    };
    // The rows are one continuous story and their order matters. Resigning pauses, and the pause
    // lasts through background, foreground and the memory warning until the app becomes active
    // again. The first row becomes active with no pause to end, so it makes no engine call.
    const Case cases[] = {
        {HostLifeCycleEvent::DidBecomeActive, kDidBecomeActiveLine, {}, false},  // no resign before: no resume
        {HostLifeCycleEvent::WillResignActive, kWillResignActiveLine, {"Pause(true)", "StopPlayingMovie"}, true},
        {HostLifeCycleEvent::DidEnterBackground, kDidEnterBackgroundLine, {}, true},
        {HostLifeCycleEvent::WillEnterForeground, kWillEnterForegroundLine, {}, true},
        {HostLifeCycleEvent::DidReceiveMemoryWarning, kDidReceiveMemoryWarningLine, {}, true},
        {HostLifeCycleEvent::DidBecomeActive, kDidBecomeActiveLine, {"Pause(false)"}, false},
        {HostLifeCycleEvent::WillTerminate, kWillTerminateLine, {"Cleanup"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        LogCapture log;
        trace.clear();
        Application().SendLifeCycleEvent(c.event);
        // Compares the whole console text, so an event that printed a second line would fail as
        // well.
        EXPECT_EQ(log.ConsoleText(), std::string(c.line) + "\n");
        EXPECT_EQ(trace, c.calls);
        EXPECT_EQ(GetAppControllerState().appPaused, c.pausedAfter);
    }
}

TEST_F(AppControllerTest, FirstBecomeActiveAfterLaunchDoesNotResume)
{
    LogCapture log;
    Application().Launch();  // finish launching, then become active
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "Pause(false)"), 0);
}

// --- Notifications and URLs ---

TEST_F(AppControllerTest, NotificationCallbacksPostTheirNamesThenTellTheEngine)
{
    Controller();
    // Given the trace so that posts and engine calls land in one list. Each pair below then proves
    // that observers hear of an event before the engine does.
    NotificationRecorder recorder(&trace);
    HostValue payload = HostValue::Dictionary();
    payload.Set("alertBody", HostValue::String("x"));

    controller->DidReceiveLocalNotification(payload);
    controller->DidReceiveRemoteNotification(payload);
    // The engine's line shows only the token's length, here 3. The bytes themselves are checked
    // further down, in the posted user info.
    controller->DidRegisterForRemoteNotifications({1, 2, 3});
    controller->DidFailToRegisterForRemoteNotifications(std::string("offline"));
    const CallTrace expected = {
        std::string("post ") + kDidReceiveLocalNotificationName,
        "NotificationReceived(x)",
        std::string("post ") + kDidReceiveRemoteNotificationName,
        "RemoteNotificationReceived",
        std::string("post ") + kDidRegisterForRemoteNotificationsName,
        "DidRegisterForRemoteNotifications(3)",
        std::string("post ") + kDidFailToRegisterForRemoteNotificationsName,
        "DidFailToRegisterForRemoteNotifications(offline)",
    };
    EXPECT_EQ(trace, expected);
    ASSERT_EQ(recorder.posted.size(), 4u);
    for (const HostNotification& n : recorder.posted)
        EXPECT_EQ(n.object, controller.get()) << n.name;
    EXPECT_EQ(recorder.posted[0].userInfo, payload);
    EXPECT_EQ(recorder.posted[2].userInfo, HostValue::Data({1, 2, 3}));
    EXPECT_EQ(recorder.posted[3].userInfo, HostValue::String("offline"));
}

TEST_F(AppControllerTest, OpenedURLPostsOnlyTheArgumentsGiven)
{
    Controller();
    struct Case
    {
        const char* name;
        std::optional<std::string> source;
        HostValue annotation;
        std::vector<std::string> keys;
    };
    // A source of nullopt and an empty HostValue both mean "not given", and their keys must be
    // left out altogether, not stored with an empty value. The last row shows that the annotation
    // does not depend on the source.
    const Case cases[] = {
        {"url only", std::nullopt, HostValue(), {"url"}},
        {"with source", std::string("com.example"), HostValue(), {"url", "sourceApplication"}},
        {"all three", std::string("com.example"), HostValue::Integer(7), {"url", "sourceApplication", "annotation"}},
        {"annotation only", std::nullopt, HostValue::String("a"), {"url", "annotation"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NotificationRecorder recorder;
        EXPECT_TRUE(controller->OpenURL("vorna://play", c.source, c.annotation));
        ASSERT_EQ(recorder.posted.size(), 1u);
        EXPECT_EQ(recorder.posted[0].name, kOnOpenURLName);
        EXPECT_EQ(recorder.posted[0].object, controller.get());
        std::vector<std::string> keys;
        for (const HostValue::Entry& entry : recorder.posted[0].userInfo.GetEntries())
            keys.push_back(entry.key);
        // The keys are compared as a list, so their order counts too: the URL first, then the
        // source, then the annotation.
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(recorder.posted[0].userInfo.Find("url")->GetString(), "vorna://play");
    }
    EXPECT_TRUE(trace.empty()) << "the engine is not told of opened URLs";
}

// --- Reminders ---

TEST_F(AppControllerTest, LaunchLeavesExactlyFiveRemindersFromTheLatestLaunch)
{
    LocalNotificationCenter& center = LocalNotificationCenter::Standard();
    // Leaves a badge and an old reminder behind, as an earlier run would, so the test can see that
    // scheduling clears both.
    center.SetApplicationIconBadgeNumber(4);
    LocalNotification stale;
    stale.alertBody = "old";
    center.ScheduleLocalNotification(stale);
    SetReminderWallClock(&FixedWallClock);

    s_WallClockNow = 1000.0;
    Controller().ScheduleNotification();
    // The second call stands for a later launch. If it did not cancel the first one's reminders
    // there would be ten, and the old fire dates would fail the check below.
    s_WallClockNow = 5000.0;
    Controller().ScheduleNotification();

    EXPECT_EQ(center.GetApplicationIconBadgeNumber(), 0);
    const std::vector<LocalNotification>& scheduled = center.GetScheduledLocalNotifications();
    ASSERT_EQ(scheduled.size(), 5u);
    const double days[] = {3, 7, 15, 30, 60};
    for (size_t i = 0; i < scheduled.size(); ++i)
    {
        SCOPED_TRACE(i);
        // Counted from the second clock value: the first reminder is due at 5000 + 3 * 86400 =
        // 264200 seconds. A date based on the first call would be 4000 seconds too early.
        EXPECT_EQ(scheduled[i].fireDateSeconds, 5000.0 + days[i] * 86400.0);
        EXPECT_EQ(scheduled[i].alertBody, "Game time! New FREE game!");
        EXPECT_EQ(scheduled[i].alertAction, "PLAY");
        EXPECT_EQ(scheduled[i].soundName, "nag-sound.caf");
        // This is the badge the reminder sets when it fires. The application's own badge, checked
        // above, is 0.
        EXPECT_EQ(scheduled[i].applicationIconBadgeNumber, 1);
        EXPECT_FALSE(scheduled[i].timeZone.empty()) << "read in the default time zone";
    }
}

// --- Orientation ---

TEST_F(AppControllerTest, OrientationRequestsFollowTheEngineAndPendingOnes)
{
    LaunchAndStart();
    struct Case
    {
        const char* name;
        int content;
        int requested;
        int pending;
        bool autorotationCheck;
        bool iOS50;
        int contentAfter;
        CallTrace calls;
    };
    // From portrait the view's size changes, so the view renders a frame.
    const CallTrace orientTo3 = {"FinishRendering", "StartKeyboardReorientation", "SetScreenOrientation(3)",
                                 "PlayerLoop", "FinishKeyboardReorientation"};
    // A requested value of 5 is auto-rotation and 0 is no request, so neither turns the view by
    // itself. A pending orientation is taken first: with content 1, request 4 and pending 3, the
    // view ends at 3. When the pending one equals the content it is used up without a turn, and
    // the request for 4 is not applied in that call either.
    const Case cases[] = {
        {"same as content", 3, 3, 0, false, true, 3, {}},
        {"engine asks for another", 1, 3, 0, false, true, 3, orientTo3},
        {"auto-rotation alone changes nothing", 1, 5, 0, false, true, 1, {}},
        {"pending applies under auto-rotation", 1, 5, 3, false, true, 3, orientTo3},
        {"pending wins over the request", 1, 4, 3, false, true, 3, orientTo3},
        {"pending equal to content only clears", 3, 4, 3, false, true, 3, {}},
        {"autorotation check from 5.0 on", 1, 5, 0, true, true, 1, {"AttemptRotationToDeviceOrientation"}},
        {"no autorotation check before 5.0", 1, 5, 0, true, false, 1, {}},
        {"no screen manager yet", 1, 0, 0, false, true, 1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Puts the view into the row's starting orientation. The calls this makes are cleared from
        // the trace before the check runs.
        VornaOrientView(c.content);
        engine.requestedOrientation = c.requested;
        VornaSetPendingOrientation(c.pending);
        GetAppControllerState().autorotationCheck = c.autorotationCheck;
        GetShellVersionFlags().iOS50OrLater = c.iOS50;
        trace.clear();
        VornaCheckOrientationRequest();
        EXPECT_EQ(trace, c.calls);
        EXPECT_EQ(VornaGetContentOrientation(), c.contentAfter);
        // Holds for every row: a pending orientation is used up by one check, whether or not it
        // turned the view.
        EXPECT_EQ(GetAppControllerState().pendingOrientation, 0);
        // Under auto-rotation the check flag must be cleared too, even in the row before 5.0,
        // where no rotation attempt is made.
        EXPECT_FALSE(GetAppControllerState().autorotationCheck && c.requested == 5);
    }
}

TEST_F(AppControllerTest, OrientingRotatesTheRootViewAndWaitsForTheGpuOnlyAfterStartUp)
{
    // Sends only the launch event and runs no turn, so the view exists while the engine has not
    // started.
    Application().SendLifeCycleEvent(HostLifeCycleEvent::DidFinishLaunching);
    VornaView* view = Controller().GetVornaView();
    ASSERT_NE(view, nullptr);
    const float width = view->GetWidthPoints();
    const float height = view->GetHeightPoints();

    LogCapture quiet;  // the render delegate hears of orientations only after the main display
    trace.clear();
    VornaOrientView(4);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "FinishRendering"), 0) << "the engine has not started";
    // Orientation 4 is landscape, so width and height change places. Turning back to 1 further
    // down restores the first width.
    EXPECT_EQ(view->GetWidthPoints(), height);
    EXPECT_EQ(view->GetHeightPoints(), width);
    EXPECT_EQ(view->ContentOrientation(), 4);
    EXPECT_EQ(VornaGetContentOrientation(), 4);
    EXPECT_EQ(GetAppControllerState().statusBarOrientation, 4);

    // Set by hand, so the second half differs from the first only in this flag. The wait must then
    // be the first call, ahead of any change to the view.
    GetAppControllerState().engineStarted = true;
    trace.clear();
    VornaOrientView(1);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), "FinishRendering");
    EXPECT_EQ(view->GetWidthPoints(), width);
}

// --- Hierarchy ---

namespace
{
// Supplies a root controller but no root view, so only the first of the two checks can fail.
class NoRootViewController final : public VornaAppController
{
    void CreateViewHierarchyImpl() override { m_RootController = std::make_unique<FixedViewController>(1); }
};
// The reverse case: a root view without a root controller. The view is a member, since m_RootView
// is given only its address and the view has to live as long as the controller.
class NoRootControllerController final : public VornaAppController
{
    void CreateViewHierarchyImpl() override { m_RootView = &m_View; }
    GLView m_View{320.0f, 480.0f};
};
}  // namespace

TEST_F(AppControllerTest, HierarchyWithoutRootViewOrControllerAsserts)
{
    struct Case
    {
        std::unique_ptr<VornaAppController> controller;
        const char* text;
    };
    Case cases[] = {
        {std::make_unique<NoRootViewController>(), kRootViewUnassigned},
        {std::make_unique<NoRootControllerController>(), kRootControllerUnassigned},
    };
    // Taken by reference because each case owns its controller through a unique_ptr and cannot be
    // copied.
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        LogCapture log;
        c.controller->CreateViewHierarchy();
        // Exactly one entry: the half of the hierarchy that was supplied must not be reported as
        // well.
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, c.text);
        EXPECT_EQ(log.Entries()[0].type, LogType_Assert);
    }
}

TEST_F(AppControllerTest, SupportsEveryInterfaceOrientationForTheWindow)
{
    // Bit n stands for orientation n, so orientations 1 to 4 give 2 + 4 + 8 + 16 = 30.
    EXPECT_EQ(Controller().SupportedInterfaceOrientationsForWindow(), 2 | 4 | 8 | 16);
}

// The call runs in a child process, so ending it leaves the test run alive. The status is what is
// checked; the empty pattern accepts whatever the child prints.
TEST(AppControllerDeathTest, UnhandledExceptionEndsTheProcessAtOnce)
{
    EXPECT_EXIT(VornaAbortOnUnhandledException(), ::testing::ExitedWithCode(kUnhandledExceptionExitStatus), "");
}
