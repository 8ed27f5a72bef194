#pragma once
// HostApplication: the application object. It owns the main run loop, its
// clock and the display link, tells its delegate of the application's life
// cycle, and plays scripted input into the delegate, the input sinks, the
// screens and the default notification centre as the display link reaches
// each event's tick.
//
// Two ways to run:
// - Real time (a window): Run() turns the loop until Quit(); the display
//   link fires every frame interval / 60 s of the system clock.
// - Virtual time (headless runs, tests): RunTicks(N) runs N ticks; each tick
//   first moves the virtual clock on by frame interval / 60 s, then turns
//   the loop, plays the tick's scripted events and fires the display link.
// A tick is one display-link period; before a display link exists it is one
// 1/60 s period with nothing to fire.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostInputScript.h"
#include "Kits/Host/HostRunLoop.h"
#include "Kits/Host/HostValue.h"

/// What the application tells its delegate. Everything runs on the main
/// thread. The life-cycle callbacks run before the matching notification is
/// posted to the default notification centre.
class HostApplicationDelegate
{
public:
    virtual ~HostApplicationDelegate() = default;

    // The seven life-cycle events.
    /// Launch options: a dictionary, or None for a plain launch.
    virtual bool DidFinishLaunching(const HostValue& launchOptions) = 0;
    virtual void WillResignActive() {}
    virtual void DidEnterBackground() {}
    virtual void WillEnterForeground() {}
    virtual void DidBecomeActive() {}
    virtual void WillTerminate() {}
    virtual void DidReceiveMemoryWarning() {}

    // Notifications and opened URLs.
    virtual void DidReceiveLocalNotification(const HostValue& notification) {}
    virtual void DidReceiveRemoteNotification(const HostValue& payload) {}
    virtual void DidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken) {}
    /// The error's description, when it has one.
    virtual void DidFailToRegisterForRemoteNotifications(const std::optional<std::string>& errorDescription) {}
    /// Annotation: None when the opener gave none.
    virtual bool OpenURL(const std::string& url, const std::optional<std::string>& sourceApplication,
                         const HostValue& annotation)
    {
        return false;
    }
};

struct HostTouch
{
    /// Distinct for every touch of the run (a finger lifted and put down again
    /// is a new touch); stands for the platform's touch object.
    uint64_t touchId;
    int finger;
    HostTouchPhase phase;
    float x, y;                  // points, origin top left of the main screen
    float previousX, previousY;  // the touch's position in its previous event; x, y when it began
    int tapCount;
    double timestamp;  // seconds of the application's clock
};

struct HostAcceleration
{
    float x, y, z;  // g
    double timestamp;
};

/// Receives the device input the host produces. Main thread.
class HostInputSink
{
public:
    virtual ~HostInputSink() = default;
    /// The touches that changed in one event, and every touch the event
    /// knows: those still down plus the changed ones (ended ones included).
    virtual void OnTouches(std::span<const HostTouch> changed, std::span<const HostTouch> all) {}
    virtual void OnAcceleration(const HostAcceleration& sample) {}
    virtual void OnControllerConnection(int controller, bool connected, HostControllerProfile profile) {}
    virtual void OnControllerButton(int controller, HostControllerButton button, float value) {}
    virtual void OnControllerAxis(int controller, HostControllerAxis axis, float value) {}
    virtual void OnKeyboard(const HostKeyboardEvent& event) {}
    /// A keyboard key (an engine key code) pressed or released.
    virtual void OnKey(int code, bool down) {}
};

/// Fires a callback once per display-link period on the main run loop.
class HostDisplayLink
{
public:
    using Callback = std::function<void()>;

    /// Refresh periods (of 1/60 s) per firing; at least 1.
    int GetFrameInterval() const { return m_FrameInterval; }
    /// Refuses (returns false, keeps the interval) anything below 1.
    bool SetFrameInterval(int frameInterval);
    /// A paused link skips its callback; ticks still pass.
    bool IsPaused() const { return m_Paused; }
    void SetPaused(bool paused) { m_Paused = paused; }
    /// How often the callback ran.
    uint64_t GetFireCount() const { return m_FireCount; }
    /// The clock's time (ns) of the last firing; 0 before the first.
    uint64_t GetTimestamp() const { return m_Timestamp; }

private:
    friend class HostApplication;
    explicit HostDisplayLink(Callback callback) : m_Callback(std::move(callback)) {}
    void Fire(uint64_t now);

    Callback m_Callback;
    int m_FrameInterval = 1;
    bool m_Paused = false;
    uint64_t m_FireCount = 0;
    uint64_t m_Timestamp = 0;
};

enum class HostTimeMode
{
    Virtual,
    Real,
};

enum class HostApplicationState
{
    NotLaunched,
    Active,
    Inactive,
    Background,
    Terminated,
};

class HostApplication
{
public:
    /// Virtual mode uses a HostVirtualClock, real mode the system clock. The
    /// application's run loop becomes the process's main run loop (unless one
    /// is installed already) until the application is destroyed.
    HostApplication(HostApplicationDelegate& delegate, HostTimeMode mode);
    /// Real mode over a given clock (tests drive real mode with it).
    HostApplication(HostApplicationDelegate& delegate, std::unique_ptr<HostClock> realTimeClock);
    ~HostApplication();
    HostApplication(const HostApplication&) = delete;
    HostApplication& operator=(const HostApplication&) = delete;

    HostTimeMode GetTimeMode() const { return m_Mode; }
    HostClock& GetClock() { return *m_Clock; }
    /// The virtual clock; null in real mode.
    HostVirtualClock* GetVirtualClock() { return m_VirtualClock; }
    HostRunLoop& GetRunLoop() { return m_RunLoop; }

    /// The display link (one per application): creates it, or gives the
    /// existing one the new callback. It fires from the next tick on.
    HostDisplayLink& CreateDisplayLink(HostDisplayLink::Callback callback);
    HostDisplayLink* GetDisplayLink() { return m_DisplayLink.get(); }

    /// Plays the script from now on: each event at the first tick whose
    /// number is at least its own (ticks already past play at the next tick).
    void SetInputScript(HostInputScript script);
    /// True when every scripted event has been played.
    bool IsInputScriptDone() const { return m_NextScriptEvent >= m_Script.events.size(); }
    /// Sinks hear in the order added; not owned.
    void AddInputSink(HostInputSink* sink);
    void RemoveInputSink(HostInputSink* sink);

    /// Called once per loop turn before the queued work (a window pumps its
    /// events here).
    void SetEventPump(std::function<void()> pump) { m_EventPump = std::move(pump); }

    /// Finishes launching: DidFinishLaunching, then DidBecomeActive. Does
    /// nothing when already launched. Run and RunTicks launch first.
    void Launch(const HostValue& launchOptions = HostValue());
    /// Virtual mode: runs `count` ticks, fewer when quit or terminated first.
    /// Returns the ticks run (0 in real mode).
    uint64_t RunTicks(uint64_t count);
    /// Real mode: runs until Quit() or termination (returns at once in
    /// virtual mode).
    void Run();
    /// Ends Run / RunTicks after the current tick. Any thread.
    void Quit();
    bool IsQuitRequested() const { return m_QuitRequested.load(std::memory_order_acquire); }
    /// Ticks run so far; also the number of the next tick.
    uint64_t GetTickCount() const { return m_TickCount; }
    HostApplicationState GetState() const { return m_State; }

    /// Tells the delegate and the default notification centre, as the
    /// platform would. WillTerminate also ends the run; after it nothing is
    /// delivered.
    void SendLifeCycleEvent(HostLifeCycleEvent event, const HostValue& launchOptions = HostValue());
    /// Plays one scripted event now (the script player's step; tests).
    void Deliver(const HostInputAction& action);

private:
    HostApplication(HostApplicationDelegate& delegate, HostTimeMode mode, std::unique_ptr<HostClock> clock);
    void RunTick();
    void PlayScriptedEvents();
    void DeliverTouches(std::span<const HostTouchLine> lines);
    uint64_t TickPeriodRefreshes() const;

    HostApplicationDelegate& m_Delegate;
    HostTimeMode m_Mode;
    std::unique_ptr<HostClock> m_Clock;
    HostVirtualClock* m_VirtualClock = nullptr;
    HostRunLoop m_RunLoop;
    bool m_OwnsMainRunLoop = false;
    std::unique_ptr<HostDisplayLink> m_DisplayLink;
    std::vector<HostInputSink*> m_Sinks;
    std::function<void()> m_EventPump;
    HostInputScript m_Script;
    size_t m_NextScriptEvent = 0;
    std::unordered_map<int, HostTouch> m_TouchesDown;  // by finger
    uint64_t m_NextTouchId = 1;
    std::atomic<bool> m_QuitRequested{false};
    uint64_t m_TickCount = 0;
    HostApplicationState m_State = HostApplicationState::NotLaunched;
};
