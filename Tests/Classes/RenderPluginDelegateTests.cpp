/*
 * Follows life-cycle notifications and render events from their senders to the delegates that
 * declared them. Recording delegates write what they hear into one journal per test, so a single
 * comparison checks content, order and absence. The tests build up in layers: listeners on the
 * notification center, a single delegate, an array that forwards to its members, and the shell's
 * entry points that send to the installed delegate. MainDisplayInited has to come first, since it
 * hands over the surface, starts the life-cycle subscriptions and opens the way for the surface
 * events.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/PluginBase/LifeCycleListener.h"
#include "Classes/PluginBase/PluginMessages.h"
#include "Classes/PluginBase/RenderDelegateEvents.h"
#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/Vorna/RenderingSurface.h"
#include "Kits/Host/HostApplication.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Runtime/Core/Log/Log.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Sel = RenderPluginSelector;
using Life = LifeCycleSelector;

/// Stand-ins for the GL surface code's records: only their addresses matter
/// to the delegates.
alignas(16) unsigned char s_SurfaceStorage[2][64];
// The index must be 0 or 1. The result may be stored and compared but not dereferenced, as no
// surface object lives at that address.
VornaRenderingSurface* Surface(int index)
{
    return reinterpret_cast<VornaRenderingSurface*>(s_SurfaceStorage[index]);
}

/// Writes every method it receives, with its argument, into a shared journal
/// as "name:method[:argument]".
class RecordingDelegate : public RenderPluginDelegate
{
public:
    // The class overrides every event, so what it hears is decided by the two selector sets passed
    // here. An event left out of them is not delivered, although a method for it exists. The
    // journal is held by reference and must outlive the delegate.
    RecordingDelegate(std::string name, std::vector<std::string>& journal, RenderPluginSelectors optional,
                      LifeCycleSelectors lifeCycle = {})
        : RenderPluginDelegate(optional, lifeCycle), m_Name(std::move(name)), m_Journal(journal)
    {
    }

    void MainDisplayInited(VornaRenderingSurface* surface) override
    {
        // An unknown pointer is noted as "?", so a wrong surface shows up as a journal mismatch.
        Note(surface == Surface(0) ? "mainDisplayInited:0" : surface == Surface(1) ? "mainDisplayInited:1"
                                                                                    : "mainDisplayInited:?");
        // This override only writes a note, so the base must still be called to keep the surface
        // and to subscribe.
        RenderPluginDelegate::MainDisplayInited(surface);
    }
    void OnBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params) override
    {
        // Noted before the hook runs, so the journal shows the value as it arrived and not as this
        // delegate left it.
        Note("before:" + std::to_string(params->msaaSampleCount));
        if (onBefore)
            onBefore(*params);
    }
    void OnAfterMainDisplaySurfaceRecreate() override { Note("after"); }
    void OnOrientationChange(int orientation) override
    {
        // The hook runs first, so that the note touches the delegate after
        // whatever the hook did to it.
        if (onOrientation)
            onOrientation();
        Note("orientation:" + std::to_string(orientation));
    }
    void OnFrameResolved() override { Note("frameResolved"); }
    void OnDidBecomeActive() override { Note("onDidBecomeActive"); }
    void OnWillResignActive() override { Note("onWillResignActive"); }
    void OnDidReceiveMemoryWarning() override { Note("onDidReceiveMemoryWarning"); }
    void OnWillTerminate() override { Note("onWillTerminate"); }

    // The trailing colon sets the notification methods apart from the render events:
    // "didBecomeActive:" comes through the notification center, "onDidBecomeActive" from a render
    // event.
    void DidFinishLaunching(const HostNotification&) override { Note("didFinishLaunching:"); }
    void DidBecomeActive(const HostNotification&) override { Note("didBecomeActive:"); }
    void WillResignActive(const HostNotification&) override { Note("willResignActive:"); }
    void DidEnterBackground(const HostNotification&) override { Note("didEnterBackground:"); }
    void WillEnterForeground(const HostNotification&) override { Note("willEnterForeground:"); }
    void WillTerminate(const HostNotification&) override { Note("willTerminate:"); }

    // Optional hooks that let a test act in the middle of an event. An empty one is skipped.
    std::function<void(RenderingSurfaceParams&)> onBefore;
    std::function<void()> onOrientation;

private:
    void Note(const std::string& what) { m_Journal.push_back(m_Name + ":" + what); }

    std::string m_Name;
    std::vector<std::string>& m_Journal;
};

/// An array delegate that itself hears the life-cycle notifications.
class ListeningArrayDelegate : public RenderPluginArrayDelegate
{
public:
    // Overrides two notifications, but as with the other delegates only those in lifeCycle are
    // subscribed.
    ListeningArrayDelegate(std::vector<std::string>& journal, LifeCycleSelectors lifeCycle)
        : RenderPluginArrayDelegate(lifeCycle), m_Journal(journal)
    {
    }
    void WillResignActive(const HostNotification&) override { m_Journal.push_back("array:willResignActive:"); }
    void DidBecomeActive(const HostNotification&) override { m_Journal.push_back("array:didBecomeActive:"); }

private:
    std::vector<std::string>& m_Journal;
};

/// A listener that is not a render delegate.
class PlainListener : public LifeCycleListener
{
};

// Does nothing but accept the launch, so the journal entries come from the listener under test.
class NoDelegate : public HostApplicationDelegate
{
public:
    bool DidFinishLaunching(const HostValue&) override { return true; }
};

const RenderPluginSelectors kAllOptional = RenderPluginSelectors::All();
const LifeCycleSelectors kAllLifeCycle = LifeCycleSelectors::All();

// The installed render delegate and the shell's memory of the main display outlive a test, so they
// are reset on both sides of it. The reset in TearDown also drops the installed delegate while the
// journal it writes to still exists.
class RenderPluginFixture : public testing::Test
{
protected:
    void SetUp() override { ResetRenderDelegateForTests(); }
    void TearDown() override { ResetRenderDelegateForTests(); }

    // Returns shared ownership, which is what the array and VornaSetRenderDelegate take.
    std::shared_ptr<RecordingDelegate> Make(const std::string& name, RenderPluginSelectors optional,
                                            LifeCycleSelectors lifeCycle = {})
    {
        return std::make_shared<RecordingDelegate>(name, journal, optional, lifeCycle);
    }

    // Shared by all delegates of a test, so it also shows the order in which they were called
    // relative to one another.
    std::vector<std::string> journal;
};

// --- Life-cycle listeners ---

using LifeCycleListenerTests = RenderPluginFixture;

TEST_F(LifeCycleListenerTests, OnlyWillResignActiveGetsOneSubscription)
{
    HostNotificationCenter& center = HostDefaultNotificationCenter();
    // The center is shared by the whole process, so the test compares against this starting count
    // rather than against zero.
    const size_t observersBefore = center.ObserverCount();
    {
        RecordingDelegate listener("d", journal, {}, {Life::WillResignActive});
        ObserveApplicationLifeCycle(listener);
        EXPECT_EQ(listener.GetLifeCycleSubscriptionCount(), 1);
        EXPECT_EQ(center.ObserverCount(), observersBefore + 1);

        // The application posts all seven life-cycle notifications.
        NoDelegate appDelegate;
        HostApplication application(appDelegate, HostTimeMode::Virtual);
        for (HostLifeCycleEvent event :
             {HostLifeCycleEvent::DidFinishLaunching, HostLifeCycleEvent::DidBecomeActive,
              HostLifeCycleEvent::WillResignActive, HostLifeCycleEvent::DidEnterBackground,
              HostLifeCycleEvent::WillEnterForeground, HostLifeCycleEvent::DidReceiveMemoryWarning,
              HostLifeCycleEvent::WillTerminate})
            application.SendLifeCycleEvent(event);
        // Seven events were sent and one was declared, so there is exactly one entry.
        EXPECT_EQ(journal, (std::vector<std::string>{"d:willResignActive:"}));
    }
    // Gone with the listener: a later post reaches nothing freed.
    EXPECT_EQ(center.ObserverCount(), observersBefore);
    center.Post(kHostApplicationWillResignActiveNotification);
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(LifeCycleListenerTests, EachMethodHearsItsOwnNotificationFromAnySender)
{
    struct Case
    {
        LifeCycleSelector selector;
        const char* notification;
        const char* heard;
    };
    // Pairs each selector with the notification it must subscribe to and the method that must
    // answer, so a swapped pair in the mapping fails its own case.
    const Case kCases[] = {
        {Life::DidFinishLaunching, kHostApplicationDidFinishLaunchingNotification, "d:didFinishLaunching:"},
        {Life::DidBecomeActive, kHostApplicationDidBecomeActiveNotification, "d:didBecomeActive:"},
        {Life::WillResignActive, kHostApplicationWillResignActiveNotification, "d:willResignActive:"},
        {Life::DidEnterBackground, kHostApplicationDidEnterBackgroundNotification, "d:didEnterBackground:"},
        {Life::WillEnterForeground, kHostApplicationWillEnterForegroundNotification, "d:willEnterForeground:"},
        {Life::WillTerminate, kHostApplicationWillTerminateNotification, "d:willTerminate:"},
    };
    // Holds one name more than there are selectors in the table: the memory warning is posted as
    // well, and no listener method may answer it.
    const char* kAllNotifications[] = {
        kHostApplicationDidFinishLaunchingNotification,  kHostApplicationDidBecomeActiveNotification,
        kHostApplicationWillResignActiveNotification,    kHostApplicationDidEnterBackgroundNotification,
        kHostApplicationWillEnterForegroundNotification, kHostApplicationWillTerminateNotification,
        kHostApplicationDidReceiveMemoryWarningNotification,
    };
    // Only its address is used, as a sender unrelated to the application. It shows that
    // subscriptions do not filter by sender.
    int sender = 0;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.heard);
        journal.clear();
        EXPECT_STREQ(LifeCycleNotificationName(c.selector), c.notification);
        // Destroyed at the end of each pass, which ends its subscription. Otherwise the first
        // case's listener would add "d:didFinishLaunching:" to the journal of the second.
        RecordingDelegate listener("d", journal, {}, {c.selector});
        ObserveApplicationLifeCycle(listener);
        for (const char* name : kAllNotifications)
            HostDefaultNotificationCenter().Post(name, &sender);
        EXPECT_EQ(journal, (std::vector<std::string>{c.heard}));
    }
}

TEST_F(LifeCycleListenerTests, ObservingAgainDoesNotSubscribeTwice)
{
    RecordingDelegate listener("d", journal, {}, {Life::DidBecomeActive, Life::WillTerminate});
    ObserveApplicationLifeCycle(listener);
    ObserveApplicationLifeCycle(listener);
    // One subscription for each of the two declared methods. Subscribing again would make it 4,
    // and the post below would be heard twice.
    EXPECT_EQ(listener.GetLifeCycleSubscriptionCount(), 2);
    HostDefaultNotificationCenter().Post(kHostApplicationDidBecomeActiveNotification);
    EXPECT_EQ(journal, (std::vector<std::string>{"d:didBecomeActive:"}));
}

TEST_F(LifeCycleListenerTests, ListenerWithoutMethodsIsNotSubscribed)
{
    const size_t observersBefore = HostDefaultNotificationCenter().ObserverCount();
    PlainListener listener;
    ObserveApplicationLifeCycle(listener);
    // No declared selectors means no subscriptions, so observing such a listener leaves the center
    // as it was.
    EXPECT_EQ(listener.GetLifeCycleSubscriptionCount(), 0);
    EXPECT_EQ(HostDefaultNotificationCenter().ObserverCount(), observersBefore);
}

// --- Render delegates ---

using RenderPluginDelegateTests = RenderPluginFixture;

TEST_F(RenderPluginDelegateTests, MainDisplayInitedStoresTheSurfaceAndSubscribes)
{
    RecordingDelegate delegate("d", journal, {}, {Life::WillResignActive});
    EXPECT_EQ(delegate.GetMainDisplaySurface(), nullptr);
    EXPECT_EQ(delegate.GetLifeCycleSubscriptionCount(), 0);

    // Subscribing happens here and not at construction, where the count was still 0. Perform
    // returns true because the event was delivered.
    EXPECT_TRUE(delegate.Perform(RenderPluginCall::MainDisplayInited(Surface(0))));
    EXPECT_EQ(delegate.GetMainDisplaySurface(), Surface(0));
    EXPECT_EQ(delegate.GetLifeCycleSubscriptionCount(), 1);
    HostDefaultNotificationCenter().Post(kHostApplicationWillResignActiveNotification);
    EXPECT_EQ(journal, (std::vector<std::string>{"d:mainDisplayInited:0", "d:willResignActive:"}));
}

TEST_F(RenderPluginDelegateTests, OnlyImplementedEventsArePerformed)
{
    RenderingSurfaceParams params;
    const RenderPluginCall kOptionalCalls[] = {
        RenderPluginCall::BeforeMainDisplaySurfaceRecreate(&params),
        RenderPluginCall::Plain(Sel::OnAfterMainDisplaySurfaceRecreate),
        RenderPluginCall::OrientationChange(3),
        RenderPluginCall::Plain(Sel::OnFrameResolved),
        RenderPluginCall::Plain(Sel::OnDidBecomeActive),
        RenderPluginCall::Plain(Sel::OnWillResignActive),
        RenderPluginCall::Plain(Sel::OnDidReceiveMemoryWarning),
        RenderPluginCall::Plain(Sel::OnWillTerminate),
    };
    // Overrides all these methods but declares none. Perform goes by the declaration, so it
    // returns false and calls nothing.
    RecordingDelegate bare("bare", journal, {});
    for (const RenderPluginCall& call : kOptionalCalls)
        EXPECT_FALSE(bare.Perform(call)) << RenderPluginSelectorName(call.selector);
    EXPECT_TRUE(journal.empty());

    RecordingDelegate rotating("r", journal, {Sel::OnOrientationChange});
    // The same calls with one declared event: Perform returns true for the orientation change and
    // false for the other seven.
    for (const RenderPluginCall& call : kOptionalCalls)
        EXPECT_EQ(rotating.Perform(call), call.selector == Sel::OnOrientationChange);
    EXPECT_EQ(journal, (std::vector<std::string>{"r:orientation:3"}));
    // The required method needs no declaration.
    EXPECT_TRUE(bare.RespondsTo(Sel::MainDisplayInited));
}

// --- Array delegates ---

using RenderPluginArrayDelegateTests = RenderPluginFixture;

TEST_F(RenderPluginArrayDelegateTests, ForwardsEveryEventToEachMemberInOrder)
{
    RenderPluginArrayDelegate array;
    array.SetDelegateArray({Make("a", kAllOptional), Make("b", kAllOptional)});
    RenderingSurfaceParams params;
    // Reappears in the journal as "before:2", which shows that the members receive the caller's
    // own parameters.
    params.msaaSampleCount = 2;

    array.MainDisplayInited(Surface(1));
    array.OnBeforeMainDisplaySurfaceRecreate(&params);
    array.OnAfterMainDisplaySurfaceRecreate();
    array.OnOrientationChange(4);
    array.OnFrameResolved();
    array.OnDidBecomeActive();
    array.OnWillResignActive();
    array.OnDidReceiveMemoryWarning();
    array.OnWillTerminate();

    // Each event goes to a and then b before the next one is sent, so the entries come in pairs.
    const std::vector<std::string> kExpected = {
        "a:mainDisplayInited:1", "b:mainDisplayInited:1", "a:before:2", "b:before:2",
        "a:after", "b:after", "a:orientation:4", "b:orientation:4",
        "a:frameResolved", "b:frameResolved", "a:onDidBecomeActive", "b:onDidBecomeActive",
        "a:onWillResignActive", "b:onWillResignActive", "a:onDidReceiveMemoryWarning", "b:onDidReceiveMemoryWarning",
        "a:onWillTerminate", "b:onWillTerminate",
    };
    EXPECT_EQ(journal, kExpected);
    EXPECT_EQ(array.GetMainDisplaySurface(), Surface(1));
    // The array stores its members as life-cycle listeners, hence the cast. The reference form
    // throws if a member is not a render delegate.
    for (const auto& member : array.GetDelegateArray())
        EXPECT_EQ(dynamic_cast<RenderPluginDelegate&>(*member).GetMainDisplaySurface(), Surface(1));
}

TEST_F(RenderPluginArrayDelegateTests, MembersMissingAnEventAreSkipped)
{
    RenderPluginArrayDelegate array;
    // Each event sent below is declared by one member at most, and the surface event by none.
    // Members that lack an event are passed over without an error and without ending the
    // forwarding.
    array.SetDelegateArray({Make("a", {Sel::OnOrientationChange}), Make("b", {}), Make("c", {Sel::OnFrameResolved})});
    EXPECT_NO_THROW(array.OnOrientationChange(2));
    EXPECT_NO_THROW(array.OnAfterMainDisplaySurfaceRecreate());
    EXPECT_NO_THROW(array.OnFrameResolved());
    EXPECT_EQ(journal, (std::vector<std::string>{"a:orientation:2", "c:frameResolved"}));
}

TEST_F(RenderPluginArrayDelegateTests, NonDelegateMemberStopsTheForwarding)
{
    struct Case
    {
        const char* name;
        // Null stands for an empty slot, which must raise the same error as a listener of the
        // wrong kind.
        std::shared_ptr<LifeCycleListener> intruder;
    };
    const Case kCases[] = {{"plain listener", std::make_shared<PlainListener>()}, {"empty slot", nullptr}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        journal.clear();
        RenderPluginArrayDelegate array;
        array.SetDelegateArray({Make("a", kAllOptional), c.intruder, Make("b", kAllOptional)});
        try
        {
            // Members are checked one at a time during forwarding, not beforehand. So a hears the
            // event, the intruder raises the error, and b is never reached.
            array.OnOrientationChange(1);
            ADD_FAILURE() << "no error raised";
        }
        catch (const RenderPluginArrayError& error)
        {
            EXPECT_STREQ(error.what(), kOnlyRenderDelegatesInArray);
        }
        // Pins the wording itself. The comparison with error.what() uses the same constant and
        // would not notice a changed text.
        EXPECT_STREQ(kOnlyRenderDelegatesInArray, "only render delegates can be added to RenderPluginArrayDelegate");
        EXPECT_EQ(journal, (std::vector<std::string>{"a:orientation:1"}));
    }
}

TEST_F(RenderPluginArrayDelegateTests, ArraySubscribesOnceAndMembersSubscribeThemselves)
{
    auto listening = Make("a", {}, {Life::WillResignActive});
    auto silent = Make("b", {});
    // Overrides both notifications but declares only one, so the didBecomeActive post further down
    // must leave no entry.
    ListeningArrayDelegate array(journal, {Life::WillResignActive});
    array.SetDelegateArray({listening, silent});

    array.MainDisplayInited(Surface(0));
    // Events after the first do not subscribe anyone again.
    array.OnOrientationChange(3);
    array.OnAfterMainDisplaySurfaceRecreate();
    // The array and its members subscribe separately: one for the array, one for a, and none for
    // b, which declared nothing.
    EXPECT_EQ(array.GetLifeCycleSubscriptionCount(), 1);
    EXPECT_EQ(listening->GetLifeCycleSubscriptionCount(), 1);
    EXPECT_EQ(silent->GetLifeCycleSubscriptionCount(), 0);

    // Drops the two notes that mainDisplayInited left, so that only notifications are compared.
    journal.clear();
    HostDefaultNotificationCenter().Post(kHostApplicationWillResignActiveNotification);
    HostDefaultNotificationCenter().Post(kHostApplicationDidBecomeActiveNotification);
    // The array is expected to hear the notification ahead of its member.
    EXPECT_EQ(journal, (std::vector<std::string>{"array:willResignActive:", "a:willResignActive:"}));
}

TEST_F(RenderPluginArrayDelegateTests, PlainArrayHearsNoLifeCycleNotification)
{
    RenderPluginArrayDelegate array;
    // Works without members too: the surface is stored although there is nobody to forward to.
    array.MainDisplayInited(Surface(0));
    EXPECT_EQ(array.GetLifeCycleSubscriptionCount(), 0);
    EXPECT_EQ(array.GetMainDisplaySurface(), Surface(0));
}

TEST_F(RenderPluginArrayDelegateTests, MembersShareTheRebuildRequest)
{
    auto first = Make("a", kAllOptional);
    auto second = Make("b", kAllOptional);
    // Both members work on the same parameter object. The count starts at 0, a notes 0 and sets 4,
    // then b notes 4 and sets the width, and the caller sees both changes.
    first->onBefore = [](RenderingSurfaceParams& params) { params.msaaSampleCount = 4; };
    second->onBefore = [](RenderingSurfaceParams& params) { params.renderW = 640; };
    RenderPluginArrayDelegate array;
    array.SetDelegateArray({first, second});

    RenderingSurfaceParams params;
    array.OnBeforeMainDisplaySurfaceRecreate(&params);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:before:0", "b:before:4"}));
    EXPECT_EQ(params.msaaSampleCount, 4);
    EXPECT_EQ(params.renderW, 640);
}

TEST_F(RenderPluginArrayDelegateTests, MemberReplacingTheArrayMidForwarding)
{
    RenderPluginArrayDelegate array;
    auto first = Make("a", kAllOptional);
    // Empties the array while it is still forwarding. The lambda captures the array and not the
    // delegate, so the delegate does not keep itself alive.
    first->onOrientation = [&array] { array.SetDelegateArray({}); };
    array.SetDelegateArray({first, Make("b", kAllOptional)});
    first.reset();  // the array holds the only references

    array.OnOrientationChange(2);
    // The event under way still reaches b, and a writes its note after its hook has dropped it
    // from the array. Forwarding therefore has to hold its own references to the members until it
    // is done.
    EXPECT_EQ(journal, (std::vector<std::string>{"a:orientation:2", "b:orientation:2"}));
    EXPECT_TRUE(array.GetDelegateArray().empty());
    // The new, empty array applies from the next event on, so the journal stays at two entries.
    array.OnOrientationChange(3);
    EXPECT_EQ(journal.size(), 2u);
}

// --- The shell's entry points ---

using RenderDelegateEventsTests = RenderPluginFixture;

TEST_F(RenderDelegateEventsTests, ShellOrderReachesTheDelegate)
{
    LogCapture log;
    auto delegate = Make("d", kAllOptional);
    VornaSetRenderDelegate(delegate);
    EXPECT_EQ(VornaGetRenderDelegate(), delegate.get());

    // Start-up: the main display, its first surface, the start-up orientation;
    // then a rotation that rebuilds the surface.
    RenderingSurfaceParams params;
    // Must come before the surface and orientation events, which are otherwise refused with an
    // error.
    VornaSendMainDisplayInited(Surface(0));
    VornaSendBeforeMainDisplaySurfaceRecreate(params);
    VornaSendAfterMainDisplaySurfaceRecreate();
    VornaSendOrientationChange(1);
    VornaSendOrientationChange(3);
    params.msaaSampleCount = 2;
    VornaSendBeforeMainDisplaySurfaceRecreate(params);
    VornaSendAfterMainDisplaySurfaceRecreate();

    EXPECT_EQ(journal, (std::vector<std::string>{"d:mainDisplayInited:0", "d:before:0", "d:after", "d:orientation:1",
                                                 "d:orientation:3", "d:before:2", "d:after"}));
    EXPECT_EQ(delegate->GetMainDisplaySurface(), Surface(0));
    // Sent in this order, none of the events logs anything.
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(RenderDelegateEventsTests, SurfaceEventsBeforeTheMainDisplayAreNotSent)
{
    LogCapture log;
    VornaSetRenderDelegate(Make("d", kAllOptional));
    RenderingSurfaceParams params;
    VornaSendBeforeMainDisplaySurfaceRecreate(params);
    VornaSendAfterMainDisplaySurfaceRecreate();
    VornaSendOrientationChange(3);
    EXPECT_TRUE(journal.empty());

    const auto entries = log.Entries();
    // The selector names as the log prints them, with a trailing colon for those that take an
    // argument.
    const std::vector<std::string> kNames = {"onBeforeMainDisplaySurfaceRecreate:",
                                             "onAfterMainDisplaySurfaceRecreate", "onOrientationChange:"};
    // An ASSERT, because the loop indexes both lists by the same number.
    ASSERT_EQ(entries.size(), kNames.size());
    for (size_t i = 0; i < kNames.size(); ++i)
    {
        EXPECT_EQ(entries[i].type, LogType_Error);
        EXPECT_EQ(entries[i].message, FormatLogText(kRenderDelegateEventBeforeMainDisplay, kNames[i].c_str()));
    }

    VornaSendMainDisplayInited(Surface(0));
    VornaSendOrientationChange(4);
    // Refused events are dropped, not queued: orientation 4 arrives after the main display, but
    // the earlier 3 is never delivered.
    EXPECT_EQ(journal, (std::vector<std::string>{"d:mainDisplayInited:0", "d:orientation:4"}));
}

TEST_F(RenderDelegateEventsTests, MainDisplayIsInitedOnce)
{
    LogCapture log;
    auto delegate = Make("d", {}, {Life::DidBecomeActive});
    VornaSetRenderDelegate(delegate);
    VornaSendMainDisplayInited(Surface(0));
    // The second call is logged and otherwise ignored. The delegate keeps Surface(0), hears
    // nothing new and is not subscribed again.
    VornaSendMainDisplayInited(Surface(1));

    EXPECT_EQ(journal, (std::vector<std::string>{"d:mainDisplayInited:0"}));
    EXPECT_EQ(delegate->GetMainDisplaySurface(), Surface(0));
    EXPECT_EQ(delegate->GetLifeCycleSubscriptionCount(), 1);
    EXPECT_EQ(log.Count(kRenderDelegateMainDisplayInitedTwice), 1);
}

TEST_F(RenderDelegateEventsTests, DelegateInstalledLaterHearsTheMainDisplayFirst)
{
    // The shell remembers the surface even without a delegate, so installing one later can hand it
    // over before any other event.
    VornaSendMainDisplayInited(Surface(1));  // nobody listens yet
    auto late = Make("late", kAllOptional);
    VornaSetRenderDelegate(late);
    VornaSetRenderDelegate(late);  // the same delegate again: nothing new
    VornaSendOrientationChange(2);
    EXPECT_EQ(journal, (std::vector<std::string>{"late:mainDisplayInited:1", "late:orientation:2"}));

    // Null removes the delegate, and the orientation change that follows is dropped without a
    // call.
    VornaSetRenderDelegate(nullptr);
    VornaSendOrientationChange(3);
    EXPECT_EQ(journal.size(), 2u);
    EXPECT_EQ(VornaGetRenderDelegate(), nullptr);
}

TEST_F(RenderDelegateEventsTests, MissingOptionalEventsAreSkipped)
{
    // The base class itself with nothing declared. It accepts the required main display event, and
    // each optional one returns false instead of failing.
    VornaSetRenderDelegate(std::make_shared<RenderPluginDelegate>());
    EXPECT_TRUE(VornaCallRenderDelegate(RenderPluginCall::MainDisplayInited(Surface(0))));
    RenderingSurfaceParams params;
    EXPECT_FALSE(VornaCallRenderDelegate(RenderPluginCall::BeforeMainDisplaySurfaceRecreate(&params)));
    EXPECT_FALSE(VornaCallRenderDelegate(RenderPluginCall::Plain(Sel::OnAfterMainDisplaySurfaceRecreate)));
    EXPECT_FALSE(VornaCallRenderDelegate(RenderPluginCall::OrientationChange(1)));
}

TEST_F(RenderDelegateEventsTests, ArrayWithANonDelegateIsReportedAndTheShellGoesOn)
{
    LogCapture log;
    auto array = std::make_shared<RenderPluginArrayDelegate>();
    array->SetDelegateArray({Make("a", kAllOptional), std::make_shared<PlainListener>(), Make("b", kAllOptional)});
    VornaSetRenderDelegate(array);

    // The array throws when it meets the plain listener. The entry point turns that into a log
    // entry, so the exception does not reach the shell.
    EXPECT_NO_THROW(VornaSendMainDisplayInited(Surface(0)));
    EXPECT_NO_THROW(VornaSendOrientationChange(4));
    EXPECT_EQ(journal, (std::vector<std::string>{"a:mainDisplayInited:0", "a:orientation:4"}));
    const auto entries = log.Entries();
    // One error for each of the two events. The first failure does not uninstall the array, so a
    // hears the second event as well.
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries)
    {
        EXPECT_EQ(entry.message, kOnlyRenderDelegatesInArray);
        EXPECT_EQ(entry.type, LogType_Error);
    }
}

TEST_F(RenderDelegateEventsTests, DelegateMayRemoveItselfWhileHandlingAnEvent)
{
    auto delegate = Make("d", kAllOptional);
    delegate->onOrientation = [] { VornaSetRenderDelegate(nullptr); };
    VornaSetRenderDelegate(delegate);
    VornaSendMainDisplayInited(Surface(0));
    // Watches the delegate without owning it. After the reset below, the shell holds the only
    // reference.
    std::weak_ptr<RecordingDelegate> watch = delegate;
    delegate.reset();

    // The hook removes the delegate in the middle of its own call, and the note is written after
    // that. The sender must hold a reference for the length of the call and release it on return,
    // when the watch expires.
    VornaSendOrientationChange(2);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(VornaGetRenderDelegate(), nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"d:mainDisplayInited:0", "d:orientation:2"}));
}
}  // namespace
