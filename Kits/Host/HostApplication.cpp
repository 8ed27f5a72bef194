/*
 * Turns ticks into delegate calls, notifications, scripted input and display-link firings. Run and
 * RunTicks differ in how time passes, but both launch first and do each tick through RunTick.
 * Script events that are due leave PlayScriptedEvents by way of Deliver or, for touches,
 * DeliverTouches; life-cycle changes go through SendLifeCycleEvent, which keeps the application
 * state. The steps share the tick count, which decides what is due, and the quit flag, which is
 * checked between steps and is never cleared here.
 */
#include "Kits/Host/HostApplication.h"

#include <algorithm>
#include <iterator>

#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostScreens.h"

namespace
{
// Indexed by the event's numeric value in SendLifeCycleEvent, so the entries must stand in the
// order of HostLifeCycleEvent. The assertion below checks the count, not the order.
constexpr const char* kLifeCycleNotifications[] = {
    kHostApplicationDidFinishLaunchingNotification,  kHostApplicationWillResignActiveNotification,
    kHostApplicationDidEnterBackgroundNotification,  kHostApplicationWillEnterForegroundNotification,
    kHostApplicationDidBecomeActiveNotification,     kHostApplicationWillTerminateNotification,
    kHostApplicationDidReceiveMemoryWarningNotification,
};
static_assert(std::size(kLifeCycleNotifications) == size_t(HostLifeCycleEvent::Count),
              "one notification per life-cycle event");

std::unique_ptr<HostClock> MakeClock(HostTimeMode mode)
{
    if (mode == HostTimeMode::Virtual)
        return std::make_unique<HostVirtualClock>();
    return std::make_unique<HostSystemClock>();
}

// Joins several lambdas into one callable for std::visit. The using declaration brings every
// operator() into one overload set, so the variant's alternative picks the lambda, and an
// alternative that no lambda accepts does not compile.
template <class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
}  // namespace

// --- Display link ---

bool HostDisplayLink::SetFrameInterval(int frameInterval)
{
    // A zero interval would make the tick period zero: virtual time would stand still and Run
    // would never wait between ticks.
    if (frameInterval < 1)
        return false;
    m_FrameInterval = frameInterval;
    return true;
}

void HostDisplayLink::Fire(uint64_t now)
{
    // Returns before the timestamp and the count change, so both describe only firings that
    // reached the callback.
    if (m_Paused || !m_Callback)
        return;
    // Set before the call, so the callback can read the time of its own firing from the link.
    m_Timestamp = now;
    ++m_FireCount;
    // A copy: the callback may replace the link's callback while it runs.
    const Callback callback = m_Callback;
    callback();
}

// --- Application ---

HostApplication::HostApplication(HostApplicationDelegate& delegate, HostTimeMode mode, std::unique_ptr<HostClock> clock)
    : m_Delegate(delegate), m_Mode(mode), m_Clock(std::move(clock)), m_RunLoop(*m_Clock)
{
    // The cast holds because the one public constructor that can pass Virtual takes its clock from
    // MakeClock. m_Clock stays the owner; this is a second pointer to the same object.
    if (mode == HostTimeMode::Virtual)
        m_VirtualClock = static_cast<HostVirtualClock*>(m_Clock.get());
    // The first application installs its loop. A later one leaves the installed loop in place and
    // must not clear it, which is what m_OwnsMainRunLoop records.
    if (!HostGetMainRunLoop())
    {
        HostSetMainRunLoop(&m_RunLoop);
        m_OwnsMainRunLoop = true;
    }
}

HostApplication::HostApplication(HostApplicationDelegate& delegate, HostTimeMode mode)
    : HostApplication(delegate, mode, MakeClock(mode))
{
}

// A null clock falls back to the system clock, so m_Clock is set before the run loop is built on
// it.
HostApplication::HostApplication(HostApplicationDelegate& delegate, std::unique_ptr<HostClock> realTimeClock)
    : HostApplication(delegate, HostTimeMode::Real,
                      realTimeClock ? std::move(realTimeClock) : MakeClock(HostTimeMode::Real))
{
}

HostApplication::~HostApplication()
{
    // This body runs before the members are destroyed, so the main loop is uninstalled while
    // m_RunLoop still exists.
    if (m_OwnsMainRunLoop)
        HostSetMainRunLoop(nullptr);
}

HostDisplayLink& HostApplication::CreateDisplayLink(HostDisplayLink::Callback callback)
{
    // A second call swaps only the callback: references handed out earlier stay valid, and the
    // interval, pause state and fire count carry over. Plain new is used because std::make_unique
    // cannot reach the private constructor.
    if (!m_DisplayLink)
        m_DisplayLink.reset(new HostDisplayLink(std::move(callback)));
    else
        m_DisplayLink->m_Callback = std::move(callback);
    return *m_DisplayLink;
}

void HostApplication::SetInputScript(HostInputScript script)
{
    m_Script = std::move(script);
    // The cursor indexes m_Script.events, so it must restart whenever the script is replaced.
    m_NextScriptEvent = 0;
}

void HostApplication::AddInputSink(HostInputSink* sink)
{
    // Null and already registered sinks are ignored, so a sink hears an event once however often
    // it was added.
    if (sink && std::find(m_Sinks.begin(), m_Sinks.end(), sink) == m_Sinks.end())
        m_Sinks.push_back(sink);
}

void HostApplication::RemoveInputSink(HostInputSink* sink)
{
    m_Sinks.erase(std::remove(m_Sinks.begin(), m_Sinks.end(), sink), m_Sinks.end());
}

void HostApplication::Launch(const HostValue& launchOptions)
{
    if (m_State != HostApplicationState::NotLaunched)
        return;
    SendLifeCycleEvent(HostLifeCycleEvent::DidFinishLaunching, launchOptions);
    // Dropped by SendLifeCycleEvent if the delegate terminated the application while it was
    // finishing launching.
    SendLifeCycleEvent(HostLifeCycleEvent::DidBecomeActive);
}

void HostApplication::SendLifeCycleEvent(HostLifeCycleEvent event, const HostValue& launchOptions)
{
    if (m_State == HostApplicationState::Terminated)
        return;
    // Except for termination, the state changes before the delegate is called, so a delegate that
    // asks for the state sees the new one.
    switch (event)
    {
    case HostLifeCycleEvent::DidFinishLaunching:
        // A repeated event, such as one from a script, still reaches the delegate but leaves the
        // current state alone.
        if (m_State == HostApplicationState::NotLaunched)
            m_State = HostApplicationState::Inactive;
        m_Delegate.DidFinishLaunching(launchOptions);
        break;
    case HostLifeCycleEvent::WillResignActive:
        m_State = HostApplicationState::Inactive;
        m_Delegate.WillResignActive();
        break;
    case HostLifeCycleEvent::DidEnterBackground:
        m_State = HostApplicationState::Background;
        m_Delegate.DidEnterBackground();
        break;
    case HostLifeCycleEvent::WillEnterForeground:
        m_State = HostApplicationState::Inactive;
        m_Delegate.WillEnterForeground();
        break;
    case HostLifeCycleEvent::DidBecomeActive:
        m_State = HostApplicationState::Active;
        m_Delegate.DidBecomeActive();
        break;
    case HostLifeCycleEvent::WillTerminate:
        // The delegate runs first and still sees the old state. Once Terminated is set, the check
        // at the top drops every later event, while this one still goes on to post its
        // notification.
        m_Delegate.WillTerminate();
        m_State = HostApplicationState::Terminated;
        Quit();
        break;
    case HostLifeCycleEvent::DidReceiveMemoryWarning:
        m_Delegate.DidReceiveMemoryWarning();
        break;
    // Not an event; it would index one past the end of the notification table.
    case HostLifeCycleEvent::Count:
        return;
    }
    HostDefaultNotificationCenter().Post(kLifeCycleNotifications[size_t(event)], this);
}

void HostApplication::Quit()
{
    // Stored before the wake-up, so a loop that wakes finds the flag set. The release pairs with
    // the acquire in IsQuitRequested.
    m_QuitRequested.store(true, std::memory_order_release);
    m_RunLoop.Wake();
}

uint64_t HostApplication::TickPeriodRefreshes() const
{
    // With a frame interval of 2 a tick lasts two refreshes, 1/30 s.
    return m_DisplayLink ? uint64_t(m_DisplayLink->GetFrameInterval()) : 1;
}

void HostApplication::RunTick()
{
    // A link created during this tick first fires on the next one.
    HostDisplayLink* link = m_DisplayLink.get();
    if (m_EventPump)
        m_EventPump();
    m_RunLoop.RunTurn();
    // Queued work may have asked to quit. The remaining steps are then skipped, but the tick still
    // counts.
    if (!IsQuitRequested())
        PlayScriptedEvents();
    if (!IsQuitRequested() && link)
        link->Fire(m_Clock->NowNanoseconds());
    // Raised last, so the first tick plays the events numbered 0.
    ++m_TickCount;
}

uint64_t HostApplication::RunTicks(uint64_t count)
{
    // m_VirtualClock is null in real mode, and the loop below dereferences it.
    if (m_Mode != HostTimeMode::Virtual)
        return 0;
    Launch();
    // With a frame interval of 2, three ticks advance the clock by 6 refreshes, 0.1 s. Once quit
    // has been requested, a further call returns 0.
    uint64_t ran = 0;
    while (ran < count && !IsQuitRequested())
    {
        // The tick happens at the end of the period it stands for.
        m_VirtualClock->AdvanceRefreshes(TickPeriodRefreshes());
        RunTick();
        ++ran;
    }
    return ran;
}

void HostApplication::Run()
{
    if (m_Mode != HostTimeMode::Real)
        return;
    Launch();
    // Makes the first tick due at once.
    uint64_t nextTick = m_Clock->NowNanoseconds();
    while (!IsQuitRequested())
    {
        const uint64_t now = m_Clock->NowNanoseconds();
        if (now < nextTick)
        {
            // Between ticks the window and the queued work are still served, but no script event
            // plays, the link does not fire and the tick count stands.
            if (m_EventPump)
                m_EventPump();
            m_RunLoop.RunTurn();
            // The turn may have asked to quit; the wait is then skipped and the loop condition
            // ends the run.
            if (!IsQuitRequested())
                m_RunLoop.WaitForWork(nextTick);
            continue;
        }
        RunTick();
        // Read after the tick, so an interval changed during it already sets the time of the next
        // one.
        const uint64_t period = HostVirtualClock::RefreshesToNanoseconds(TickPeriodRefreshes());
        // Counts from the due time, not from now, so small delays do not add up: with a period of
        // 16.7 ms, a tick due at 100 ms that starts at 103 ms is followed by one due at 116.7 ms.
        // If it starts at 150 ms, 116.7 is already past and the next is due at 166.7 ms.
        nextTick += period;
        // Behind by more than a period (a long frame): skip the missed ones
        // instead of firing them back to back, as a display does.
        if (nextTick <= now)
            nextTick = now + period;
    }
}

void HostApplication::PlayScriptedEvents()
{
    const std::vector<HostInputEvent>& events = m_Script.events;
    // Events play strictly in stored order, so one with a later tick holds back everything behind
    // it. At tick 5, events numbered 3, 5 and 8 leave only the last waiting.
    while (m_NextScriptEvent < events.size() && events[m_NextScriptEvent].tick <= m_TickCount &&
           m_State != HostApplicationState::Terminated)
    {
        if (!std::holds_alternative<HostTouchLine>(events[m_NextScriptEvent].action))
        {
            // The cursor moves on before Deliver runs, so IsInputScriptDone is already true while
            // the last event is being handled.
            Deliver(events[m_NextScriptEvent++].action);
            continue;
        }
        // Consecutive touch lines of distinct fingers make one touch event.
        std::vector<HostTouchLine> group;
        // Due lines for fingers 1, 2, 1 become two events, {1, 2} and then {1}. The first line
        // always joins the empty group, so each pass makes progress. Lines with different tick
        // numbers can share a group when both are due.
        while (m_NextScriptEvent < events.size() && events[m_NextScriptEvent].tick <= m_TickCount)
        {
            const HostTouchLine* line = std::get_if<HostTouchLine>(&events[m_NextScriptEvent].action);
            if (!line || std::any_of(group.begin(), group.end(),
                                     [line](const HostTouchLine& other) { return other.finger == line->finger; }))
                break;
            group.push_back(*line);
            ++m_NextScriptEvent;
        }
        DeliverTouches(group);
    }
}

void HostApplication::DeliverTouches(std::span<const HostTouchLine> lines)
{
    const double timestamp = double(m_Clock->NowNanoseconds()) * 1e-9;
    std::vector<HostTouch> changed;
    for (const HostTouchLine& line : lines)
    {
        auto found = m_TouchesDown.find(line.finger);
        // A finger that was not down (or a new Began on one that was) starts a
        // new touch.
        if (found == m_TouchesDown.end() || line.phase == HostTouchPhase::Began)
        {
            // The position is given twice because a new touch has no earlier one; its previous
            // position equals its current one.
            HostTouch touch{m_NextTouchId++, line.finger, line.phase, line.x, line.y, line.x, line.y,
                            line.tapCount, timestamp};
            found = m_TouchesDown.insert_or_assign(line.finger, touch).first;
        }
        else
        {
            HostTouch& touch = found->second;
            // Saved before the new position overwrites it: a move from x 10 to x 30 reports
            // previousX 10.
            touch.previousX = touch.x;
            touch.previousY = touch.y;
            touch.x = line.x;
            touch.y = line.y;
            touch.phase = line.phase;
            touch.tapCount = line.tapCount;
            touch.timestamp = timestamp;
        }
        changed.push_back(found->second);
    }
    // Gathered before finished touches are erased, so the sinks still see those. A finger without
    // a line in this event appears with the phase and timestamp of its last one.
    std::vector<HostTouch> all;
    for (const auto& [finger, touch] : m_TouchesDown)
        all.push_back(touch);
    // The unordered map has no dependable order; sorting by finger gives the sinks a repeatable
    // one. The changed list keeps the order of the lines.
    std::sort(all.begin(), all.end(), [](const HostTouch& a, const HostTouch& b) { return a.finger < b.finger; });
    // Finished touches go before the sinks are called, so the finger's next line starts a touch
    // with a new id.
    for (auto it = m_TouchesDown.begin(); it != m_TouchesDown.end();)
    {
        const bool finished = it->second.phase == HostTouchPhase::Ended || it->second.phase == HostTouchPhase::Cancelled;
        it = finished ? m_TouchesDown.erase(it) : std::next(it);
    }
    // Iterates over a copy so that a sink may add or remove sinks. One removed during the loop can
    // still be called for this event, so it must outlive it.
    for (HostInputSink* sink : std::vector<HostInputSink*>(m_Sinks))
        sink->OnTouches(changed, all);
}

void HostApplication::Deliver(const HostInputAction& action)
{
    if (m_State == HostApplicationState::Terminated)
        return;
    const std::vector<HostInputSink*> sinks = m_Sinks;  // a sink may remove itself
    // A touch line delivered here makes an event of its own; PlayScriptedEvents groups touches and
    // bypasses this function.
    std::visit(Overloaded{
                   [&](const HostTouchLine& line) { DeliverTouches(std::span<const HostTouchLine>(&line, 1)); },
                   [&](const HostAccelerationLine& line) {
                       const HostAcceleration sample{line.x, line.y, line.z,
                                                     double(m_Clock->NowNanoseconds()) * 1e-9};
                       for (HostInputSink* sink : sinks)
                           sink->OnAcceleration(sample);
                   },
                   [&](const HostControllerConnectionLine& line) {
                       for (HostInputSink* sink : sinks)
                           sink->OnControllerConnection(line.controller, line.connected, line.profile);
                   },
                   [&](const HostControllerButtonLine& line) {
                       for (HostInputSink* sink : sinks)
                           sink->OnControllerButton(line.controller, line.button, line.value);
                   },
                   [&](const HostControllerAxisLine& line) {
                       for (HostInputSink* sink : sinks)
                           sink->OnControllerAxis(line.controller, line.axis, line.value);
                   },
                   [&](const HostKeyboardEvent& event) {
                       for (HostInputSink* sink : sinks)
                           sink->OnKeyboard(event);
                   },
                   [&](const HostKeyLine& line) {
                       for (HostInputSink* sink : sinks)
                           sink->OnKey(line.code, line.down);
                   },
                   [&](const HostLifeCycleLine& line) { SendLifeCycleEvent(line.event, line.launchOptions); },
                   [&](const HostScreenConnectLine& line) {
                       HostScreen screen;
                       screen.widthPoints = line.width;
                       screen.heightPoints = line.height;
                       screen.scale = line.scale;
                       HostConnectScreen(screen);
                   },
                   // A screen that is not connected has nothing to disconnect.
                   [&](const HostScreenDisconnectLine& line) { (void)HostDisconnectScreen(line.id); },
                   [&](const HostOpenURLLine& line) {
                       (void)m_Delegate.OpenURL(line.url, line.sourceApplication, line.annotation);
                   },
                   [&](const HostNotificationLine& line) {
                       if (line.remote)
                           m_Delegate.DidReceiveRemoteNotification(line.payload);
                       else
                           m_Delegate.DidReceiveLocalNotification(line.payload);
                   },
                   [&](const HostDeviceTokenLine& line) { m_Delegate.DidRegisterForRemoteNotifications(line.token); },
                   [&](const HostRegistrationErrorLine& line) {
                       m_Delegate.DidFailToRegisterForRemoteNotifications(line.description);
                   },
                   [&](const HostPostLine& line) {
                       // Posted with a null sender, whereas life-cycle notifications carry the
                       // application.
                       HostDefaultNotificationCenter().Post(line.name, nullptr, line.userInfo);
                   },
               },
               action);
}
