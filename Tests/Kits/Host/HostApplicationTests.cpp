/*
 * Drives a HostApplication through launch, ticks, scripted input and termination, and checks what
 * reaches its delegate, input sinks, display links and notification observers, and in which order.
 * The recorders turn calls into texts or copies, so a whole sequence can be compared at once. Most
 * tests attach recorders and links, set a script and call RunTicks, which also launches the
 * application if the test has not. Screens and the default notification centre are shared by the
 * whole process, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostApplication.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostScreens.h"

namespace
{
// Records every call as one text, in order.
class RecordingDelegate : public HostApplicationDelegate
{
public:
    std::vector<std::string> calls;
    // These hold the latest value only, and local and remote notifications share lastPayload;
    // calls tells which of them came.
    HostValue lastOptions, lastPayload, lastAnnotation;
    // Optional, so that a source or error that was not given differs from an empty one.
    std::optional<std::string> lastSource, lastError;
    std::vector<uint8_t> lastToken;
    // Runs inside the launch callback, so a test can queue work or create links at that very
    // moment. May stay empty.
    std::function<void()> onLaunch;

    // The options are stored before the hook runs, so the hook can already read them. The tests
    // expect the application to become active although this returns false.
    bool DidFinishLaunching(const HostValue& options) override
    {
        calls.push_back("launch");
        lastOptions = options;
        if (onLaunch)
            onLaunch();
        return false;
    }
    void WillResignActive() override { calls.push_back("resign-active"); }
    void DidEnterBackground() override { calls.push_back("enter-background"); }
    void WillEnterForeground() override { calls.push_back("enter-foreground"); }
    void DidBecomeActive() override { calls.push_back("become-active"); }
    void WillTerminate() override { calls.push_back("terminate"); }
    void DidReceiveMemoryWarning() override { calls.push_back("memory-warning"); }
    void DidReceiveLocalNotification(const HostValue& n) override
    {
        calls.push_back("local");
        lastPayload = n;
    }
    void DidReceiveRemoteNotification(const HostValue& n) override
    {
        calls.push_back("remote");
        lastPayload = n;
    }
    void DidRegisterForRemoteNotifications(const std::vector<uint8_t>& token) override
    {
        calls.push_back("token");
        lastToken = token;
    }
    void DidFailToRegisterForRemoteNotifications(const std::optional<std::string>& error) override
    {
        calls.push_back("registration-error");
        lastError = error;
    }
    bool OpenURL(const std::string& url, const std::optional<std::string>& source, const HostValue& annotation) override
    {
        // The address is part of the recorded text, so comparing calls checks it along with the
        // order.
        calls.push_back("url " + url);
        lastSource = source;
        lastAnnotation = annotation;
        return true;
    }
};

// Keeps a copy of each event a sink can receive. Touch events fill changed and all in step:
// changed[i] holds the touches that event i is about, all[i] the touches it lists in total.
// Controller events become texts and share one list, which keeps their order across connections,
// buttons and axes.
class RecordingSink : public HostInputSink
{
public:
    std::vector<std::vector<HostTouch>> changed, all;
    std::vector<HostAcceleration> samples;
    std::vector<std::string> controller;
    std::vector<HostKeyboardEvent> keyboard;

    void OnTouches(std::span<const HostTouch> c, std::span<const HostTouch> a) override
    {
        // A span is only a view of the caller's touches, so the elements are copied out for checks
        // made after the run.
        changed.emplace_back(c.begin(), c.end());
        all.emplace_back(a.begin(), a.end());
    }
    void OnAcceleration(const HostAcceleration& sample) override { samples.push_back(sample); }
    void OnControllerConnection(int index, bool connected, HostControllerProfile profile) override
    {
        // Every profile but Standard is written as "extended", also on a disconnect, so a
        // disconnect that reports another profile reads "1 disconnected extended".
        controller.push_back(std::to_string(index) + (connected ? " connected " : " disconnected ") +
                             (profile == HostControllerProfile::Standard ? "standard" : "extended"));
    }
    void OnControllerButton(int index, HostControllerButton button, float value) override
    {
        // std::to_string prints a float with six decimals, so the tests expect "1 a 1.000000" for
        // a value of 1.
        controller.push_back(std::to_string(index) + " " + HostControllerButtonName(button) + " " +
                             std::to_string(value));
    }
    void OnControllerAxis(int index, HostControllerAxis axis, float value) override
    {
        controller.push_back(std::to_string(index) + " " + HostControllerAxisName(axis) + " " + std::to_string(value));
    }
    void OnKeyboard(const HostKeyboardEvent& event) override { keyboard.push_back(event); }
    void OnKey(int code, bool down) override
    {
        // Only keys are noted in this class; a subclass that wants touches in the same list has to
        // add them itself.
        order.push_back("key " + std::to_string(code) + (down ? " down" : " up"));
    }

    /// Touch events and key lines as they arrived, with the tick counts.
    std::vector<std::string> order;
};

// Parses a script for a test. A parse error fails the test with the parser's message but does not
// stop it, as the function still returns the script.
HostInputScript Script(const char* text)
{
    HostInputScript script;
    std::string error;
    EXPECT_TRUE(ParseHostInputScript(text, "test", script, error)) << error;
    return script;
}

class HostApplicationTest : public testing::Test
{
protected:
    // Screens are reset on both sides of a test, so one neither inherits screens nor leaves any
    // behind.
    void SetUp() override { HostResetScreens(); }
    void TearDown() override
    {
        HostResetScreens();
        // Observers capture locals of the test body, which are gone by now. One that stayed
        // registered would write to them at the next post.
        HostDefaultNotificationCenter().RemoveAllObservers();
    }
};

// Advances by one display refresh each time it is read, so a real-time run
// always finds its next frame due and never waits.
class SteppingClock : public HostClock
{
public:
    // One sixtieth of a second in nanoseconds, rounded up. The step comes before the return, so
    // the first reading is 16,666,667 and not 0.
    uint64_t NowNanoseconds() override { return m_Now += 16'666'667; }
    void Sleep(double) override {}

private:
    uint64_t m_Now = 0;
};
}  // namespace

// The delegate's hook and the observer write to one list, which makes their relative order
// visible: first the delegate's launch, then the two notifications.
TEST_F(HostApplicationTest, LaunchFinishesThenBecomesActiveAndPostsEachAfterTheDelegate)
{
    RecordingDelegate delegate;
    HostApplication application(delegate, HostTimeMode::Virtual);
    std::vector<std::string> order;
    delegate.onLaunch = [&] { order.push_back("delegate launch"); };
    HostDefaultNotificationCenter().AddObserver("", &application, [&](const HostNotification& n) {
        order.push_back(n.name);
    });
    // A nested dictionary, so the comparison of the options further down has some content to
    // check.
    HostValue options = HostValue::Dictionary();
    options.Set("localNotification", HostValue::Dictionary());

    application.Launch(options);
    application.Launch(options);  // once only
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "become-active"}));
    EXPECT_EQ(delegate.lastOptions, options);
    EXPECT_EQ(application.GetState(), HostApplicationState::Active);
    EXPECT_EQ(order, (std::vector<std::string>{"delegate launch", kHostApplicationDidFinishLaunchingNotification,
                                               kHostApplicationDidBecomeActiveNotification}));
}

// Work queued with no delay still waits for the run loop's first turn, which is tick 0. The link
// is created within that tick and misses it, so it first fires in tick 1. A link created before
// the first tick does fire in tick 0, as the scripted tests below show.
TEST_F(HostApplicationTest, WorkQueuedAtLaunchRunsOnTheFirstTickAndALinkItCreatesFiresFromTheNext)
{
    RecordingDelegate delegate;
    HostApplication application(delegate, HostTimeMode::Virtual);
    std::vector<uint64_t> fired;  // tick of each firing
    bool started = false;
    delegate.onLaunch = [&] {
        application.GetRunLoop().PerformAfterDelay(0, [&] {
            started = true;
            application.CreateDisplayLink([&] { fired.push_back(application.GetTickCount()); });
        });
    };
    application.Launch();
    EXPECT_FALSE(started) << "never during the launch's own turn";
    EXPECT_EQ(application.RunTicks(1), 1u);
    EXPECT_TRUE(started);
    EXPECT_TRUE(fired.empty());
    // Ticks are counted from 0 and tick 0 has passed, so these are ticks 1, 2 and 3.
    application.RunTicks(3);
    EXPECT_EQ(fired, (std::vector<uint64_t>{1, 2, 3}));
}

TEST_F(HostApplicationTest, FrameIntervalAndPause)
{
    RecordingDelegate delegate;
    HostApplication application(delegate, HostTimeMode::Virtual);
    int fired = 0;
    HostDisplayLink& link = application.CreateDisplayLink([&] { ++fired; });
    // Intervals below 1 are refused with false, and the link keeps the interval it had.
    EXPECT_FALSE(link.SetFrameInterval(0));
    EXPECT_FALSE(link.SetFrameInterval(-3));
    EXPECT_EQ(link.GetFrameInterval(), 1);
    EXPECT_TRUE(link.SetFrameInterval(3));

    const uint64_t start = application.GetClock().NowNanoseconds();
    application.RunTicks(2);
    // In virtual time a tick lasts as long as the link's interval: 3 refreshes at 60 Hz are 50 ms,
    // so two ticks make 100 ms.
    EXPECT_EQ(application.GetClock().NowNanoseconds() - start, 100'000'000u);
    EXPECT_EQ(link.GetTimestamp(), application.GetClock().NowNanoseconds());
    link.SetPaused(true);
    application.RunTicks(2);
    EXPECT_EQ(fired, 2) << "a paused link skips its callback";
    EXPECT_EQ(application.GetTickCount(), 4u) << "but the ticks still pass";
    // A paused link still sets the length of a tick: two more ticks of 50 ms bring the total from
    // 100 to 200 ms.
    EXPECT_EQ(application.GetClock().NowNanoseconds() - start, 200'000'000u);
}

// The link logs how many samples the sink has when it fires, so a sample delivered after the link
// in its tick would show up one line later.
TEST_F(HostApplicationTest, ScriptedEventsArriveAtTheirTickBeforeTheDisplayLink)
{
    RecordingDelegate delegate;
    RecordingSink sink;
    HostApplication application(delegate, HostTimeMode::Virtual);
    application.AddInputSink(&sink);
    std::vector<std::string> log;
    application.CreateDisplayLink([&] {
        log.push_back("tick " + std::to_string(application.GetTickCount()) + ": " + std::to_string(sink.samples.size()) +
                      " samples");
    });
    // The lines are out of tick order on purpose: they are played by tick, and lines of the same
    // tick keep their order in the text.
    application.SetInputScript(Script("2 accelerometer 0 0 -1\n"
                                      "0 accelerometer 0.5 0 -1\n"
                                      "2 accelerometer 0 0.25 -1\n"));
    application.RunTicks(4);
    // Tick 0 brings one sample, tick 1 none, tick 2 two more, hence the counts 1, 1, 3, 3.
    EXPECT_EQ(log, (std::vector<std::string>{"tick 0: 1 samples", "tick 1: 1 samples", "tick 2: 3 samples",
                                             "tick 3: 3 samples"}));
    ASSERT_EQ(sink.samples.size(), 3u);
    EXPECT_EQ(sink.samples[0].x, 0.5f);
    EXPECT_EQ(sink.samples[1].z, -1.0f) << "file order within a tick";
    EXPECT_EQ(sink.samples[2].y, 0.25f);
    // Tick 2 is the third tick, so its samples are stamped three refreshes in, not two.
    EXPECT_DOUBLE_EQ(sink.samples[2].timestamp, 3.0 / 60);
    EXPECT_TRUE(application.IsInputScriptDone());
}

// Touch lines of one tick form one event until a finger turns up a second time, which starts
// another. A finger number names a line in the script; touchId names one touch from its start to
// its end.
TEST_F(HostApplicationTest, TouchLinesGroupIntoEventsWithPreviousPositionsAndTheTouchesDown)
{
    RecordingDelegate delegate;
    RecordingSink sink;
    HostApplication application(delegate, HostTimeMode::Virtual);
    application.AddInputSink(&sink);
    // After the phase come x, y and an optional tap count, which is 1 when left out. The seven
    // lines give six events: one for tick 0, one for tick 1, two for tick 2, and one each for
    // ticks 3 and 4.
    application.SetInputScript(Script("0 touch 0 began 10 20\n"
                                      "0 touch 1 began 30 40 2\n"
                                      "1 touch 0 moved 15 25\n"
                                      "2 touch 1 began 31 41\n"  // a new touch on a finger already down
                                      "2 touch 1 ended 32 42\n"  // same finger again: a second event
                                      "3 touch 0 ended 16 26\n"
                                      "4 touch 0 began 1 1\n"));
    application.RunTicks(5);
    ASSERT_EQ(sink.changed.size(), 6u);

    ASSERT_EQ(sink.changed[0].size(), 2u);
    EXPECT_EQ(sink.changed[0][0].phase, HostTouchPhase::Began);
    EXPECT_EQ(sink.changed[0][0].tapCount, 1);
    EXPECT_EQ(sink.changed[0][1].tapCount, 2);
    EXPECT_EQ(sink.changed[0][1].previousX, 30.0f) << "a touch begins where it is";
    const uint64_t firstFinger0 = sink.changed[0][0].touchId;
    const uint64_t firstFinger1 = sink.changed[0][1].touchId;
    EXPECT_NE(firstFinger0, firstFinger1);

    // A reference into the sink's lists, valid because no ticks run after this and nothing more is
    // appended.
    const HostTouch& moved = sink.changed[1][0];
    EXPECT_EQ(moved.touchId, firstFinger0);
    EXPECT_EQ(moved.x, 15.0f);
    EXPECT_EQ(moved.previousX, 10.0f);
    EXPECT_EQ(moved.previousY, 20.0f);
    EXPECT_EQ(sink.all[1].size(), 2u) << "finger 1 is still down";

    // The second "began" on finger 1 came without an end to the first, and still gets an id of its
    // own. The end that follows belongs to this newer touch.
    EXPECT_NE(sink.changed[2][0].touchId, firstFinger1);
    EXPECT_EQ(sink.changed[3][0].phase, HostTouchPhase::Ended);
    EXPECT_EQ(sink.changed[3][0].touchId, sink.changed[2][0].touchId);
    EXPECT_EQ(sink.all[3].size(), 2u) << "an ending touch is among the event's touches";
    EXPECT_EQ(sink.all[4].size(), 1u) << "finger 1 is gone";
    // The previous position is that of the same finger's last line, the move in tick 1, whatever
    // other fingers did in between.
    EXPECT_EQ(sink.changed[4][0].previousX, 15.0f);

    EXPECT_NE(sink.changed[5][0].touchId, firstFinger0) << "finger 0 put down again is a new touch";
    // Ended touches do not linger: only the new touch is listed.
    EXPECT_EQ(sink.all[5].size(), 1u);
}

TEST_F(HostApplicationTest, KeyLinesPlayInFileOrderAfterTheTouchesOfTheirTick)
{
    RecordingDelegate delegate;
    HostApplication application(delegate, HostTimeMode::Virtual);
    // The touches of a tick are one event; a sink that hears them notes them
    // in the same list as the keys.
    class OrderSink : public RecordingSink
    {
    public:
        void OnTouches(std::span<const HostTouch> c, std::span<const HostTouch> a) override
        {
            // The base call keeps filling changed and all; the extra line puts the event among the
            // keys.
            RecordingSink::OnTouches(c, a);
            order.push_back("touches " + std::to_string(c.size()));
        }
    } sink;
    application.AddInputSink(&sink);
    // Key 99 stands first but belongs to tick 1, so it has to wait for all of tick 0. Within tick
    // 0 the two touches come as one event, then keys 119 and 120.
    application.SetInputScript(Script("1 key 99 down\n"
                                      "0 touch 0 began 1 1\n"
                                      "0 touch 1 began 2 2\n"
                                      "0 key 119 down\n"
                                      "0 key 120 down\n"
                                      "1 key 120 up\n"
                                      "3 key 119 up\n"));
    application.RunTicks(1);
    EXPECT_EQ(sink.order, (std::vector<std::string>{"touches 2", "key 119 down", "key 120 down"}));
    application.RunTicks(1);
    EXPECT_EQ(sink.order, (std::vector<std::string>{"touches 2", "key 119 down", "key 120 down", "key 99 down",
                                                    "key 120 up"}));
    // Ticks 2 and 3. Nothing is scripted for tick 2, so the release of key 119 arrives in the
    // second of them.
    application.RunTicks(2);
    EXPECT_EQ(sink.order.back(), "key 119 up");
    EXPECT_TRUE(application.IsInputScriptDone());
}

// One script with most kinds of line, each followed to its receiver: controller and keyboard lines
// to the sink, screen lines to the screen list, posts to the notification centre, the rest to the
// delegate.
TEST_F(HostApplicationTest, ScriptReachesDelegateSinksScreensAndTheNotificationCentre)
{
    RecordingDelegate delegate;
    RecordingSink sink;
    HostApplication application(delegate, HostTimeMode::Virtual);
    application.AddInputSink(&sink);
    std::vector<HostNotification> posted;
    // Listens for one name only, so the notifications posted by the launch do not end up in
    // posted.
    HostDefaultNotificationCenter().AddObserver("Custom", nullptr,
                                                [&](const HostNotification& n) { posted.push_back(n); });
    application.SetInputScript(Script(R"(
        0 controller 1 connect standard
        0 button 1 a 1
        0 axis 1 left-y -0.5
        0 controller 1 disconnect
        0 keyboard text "ab"
        0 keyboard cancel
        0 keyboard done "abc"
        1 lifecycle memory-warning
        1 screen connect 1024 768 1
        2 screen disconnect 1
        2 screen disconnect 7
        3 open-url "game://x" source "com.example"
        3 remote-notification {"aps": {"badge": 3:i}}
        3 device-token 0a0b
        3 registration-error
        3 post "Custom" {"n": 1}
    )"));
    std::vector<size_t> screenCounts;
    application.CreateDisplayLink([&] { screenCounts.push_back(HostGetScreens().size()); });
    application.RunTicks(4);

    EXPECT_EQ(sink.controller, (std::vector<std::string>{"1 connected standard", "1 a 1.000000", "1 left-y -0.500000",
                                                         "1 disconnected extended"}));
    ASSERT_EQ(sink.keyboard.size(), 3u);
    EXPECT_EQ(sink.keyboard[0].action, HostKeyboardAction::Text);
    EXPECT_EQ(sink.keyboard[0].text, std::optional<std::string>("ab"));
    EXPECT_EQ(sink.keyboard[1].action, HostKeyboardAction::Cancel);
    EXPECT_FALSE(sink.keyboard[1].text.has_value());
    EXPECT_EQ(sink.keyboard[2].text, std::optional<std::string>("abc"));
    // There is one screen to begin with. Tick 1 connects a second and tick 2 removes it, while
    // disconnecting screen 7, which does not exist, changes nothing. The link runs after the
    // events of its tick, so each count includes them.
    EXPECT_EQ(screenCounts, (std::vector<size_t>{1, 2, 1, 1}));

    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "become-active", "memory-warning", "url game://x",
                                                        "remote", "token", "registration-error"}));
    EXPECT_EQ(delegate.lastSource, std::optional<std::string>("com.example"));
    // The script line gives a source but no annotation, and the delegate is handed a none value
    // for it.
    EXPECT_TRUE(delegate.lastAnnotation.IsNone());
    // The ":i" after the 3 in the script sets the number's type code, and it has to survive the
    // way through the payload.
    EXPECT_EQ(delegate.lastPayload.Find("aps")->Find("badge")->GetNumberTypeCode(), 'i');
    // Two hex digits make one byte: 0a0b becomes 0x0a, 0x0b.
    EXPECT_EQ(delegate.lastToken, (std::vector<uint8_t>{0x0a, 0x0b}));
    EXPECT_FALSE(delegate.lastError.has_value());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].userInfo.Find("n")->GetInteger(), 1);
}

TEST_F(HostApplicationTest, ScriptedLifeCycleFollowsStatesAndTerminateEndsTheRun)
{
    RecordingDelegate delegate;
    HostApplication application(delegate, HostTimeMode::Virtual);
    std::vector<HostApplicationState> states;
    application.CreateDisplayLink([&] { states.push_back(application.GetState()); });
    application.SetInputScript(Script("0 lifecycle resign-active\n"
                                      "1 lifecycle enter-background\n"
                                      "2 lifecycle enter-foreground\n"
                                      "3 lifecycle become-active\n"
                                      "4 lifecycle terminate\n"
                                      "4 lifecycle memory-warning\n"
                                      "5 lifecycle resign-active\n"));
    // The run stops at the terminate line although 100 ticks were asked for. Ticks 0 to 4 are
    // counted, the terminating one included.
    EXPECT_EQ(application.RunTicks(100), 5u);
    // Four states for five ticks, as the link does not fire in the tick that terminates. Entering
    // the foreground leads to Inactive only; Active takes a line of its own.
    EXPECT_EQ(states, (std::vector<HostApplicationState>{HostApplicationState::Inactive, HostApplicationState::Background,
                                                         HostApplicationState::Inactive, HostApplicationState::Active}));
    // Nothing is delivered after "terminate": the memory warning of the same tick is dropped, and
    // tick 5 is never reached.
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "become-active", "resign-active", "enter-background",
                                                        "enter-foreground", "become-active", "terminate"}));
    EXPECT_EQ(application.GetState(), HostApplicationState::Terminated);
    EXPECT_EQ(application.RunTicks(1), 0u);
}

TEST_F(HostApplicationTest, RealTimeRunTicksAtTheFrameIntervalUntilQuit)
{
    RecordingDelegate delegate;
    auto clock = std::make_unique<SteppingClock>();
    // Passing a clock instead of a time mode makes this a real-time application, which is driven
    // by Run and not by RunTicks.
    HostApplication application(delegate, std::move(clock));
    std::vector<uint64_t> stamps;
    // The callback reads the link through this pointer, which is set once CreateDisplayLink
    // returns. That works because creating a link does not fire it.
    HostDisplayLink* link = nullptr;
    delegate.onLaunch = [&] {
        link = &application.CreateDisplayLink([&] {
            stamps.push_back(link->GetTimestamp());
            // Quitting from the third firing has to end Run without a fourth, which the count of
            // stamps checks below.
            if (stamps.size() == 3)
                application.Quit();
        });
        link->SetFrameInterval(2);
    };
    bool pumped = false;
    application.SetEventPump([&] { pumped = true; });
    EXPECT_EQ(application.RunTicks(5), 0u) << "a real-time application does not run virtual ticks";
    application.Run();
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_TRUE(pumped);
    // Two steps of the clock are 33,333,334 ns, just above the bound. Every reading moves the
    // clock on, so a gap may be longer but not shorter.
    for (size_t i = 1; i < stamps.size(); ++i)
        EXPECT_GE(stamps[i] - stamps[i - 1], 33'333'333u) << "two refreshes apart at least";
}

TEST_F(HostApplicationTest, OwnsTheMainRunLoopWhileItLives)
{
    RecordingDelegate delegate;
    {
        HostApplication application(delegate, HostTimeMode::Virtual);
        EXPECT_EQ(HostGetMainRunLoop(), &application.GetRunLoop());
        bool ran = false;
        // The work is accepted at once but runs in the next tick, so ran is only checked after
        // RunTicks.
        EXPECT_TRUE(HostDispatchToMain([&] { ran = true; }));
        application.RunTicks(1);
        EXPECT_TRUE(ran);
    }
    // The application's end also clears the main run loop, so no pointer to a destroyed loop is
    // handed out.
    EXPECT_EQ(HostGetMainRunLoop(), nullptr);
}
