#pragma once
// A player without its start-up, for tests that run whole frames: a fake
// engine clock, a fresh object model with the core's, serialization's,
// scene's and player's classes (the time manager's and delayed calls'
// included, so their time sources and the behaviour managers exist), the
// manager table's time, input, build-settings and delayed-call slots
// filled as the table fills them from code, the screen manager, and a
// published GfxDeviceNull without GL. Hooks, module callbacks and the audio
// slot start empty, as in a player without those systems.
//
// RunFrames calls PlayerLoop directly and, as the shell's frame driver
// does, stops after a frame that asked to quit (the harness never exits).
//
// One harness at a time; it leaves the process's engine state as it found
// it (an empty object model, no device, no screen manager, the system
// clock).
#include <memory>

#include "Tests/Support/FakeClock.h"

class BuildSettings;
class DelayedCallManager;
class GameManager;
class GfxDeviceNull;
class InputManager;
class ScreenManager;
class TimeManager;

class PlayerLoopHarness
{
public:
    struct Options
    {
        /// The device to publish; null publishes a plain GfxDeviceNull.
        std::unique_ptr<GfxDeviceNull> device;
        /// False: no device at all, so the loop skips every device call.
        bool publishDevice = true;
        /// Makes the screen manager (InitScreenManager's factory); null makes
        /// the base class.
        std::unique_ptr<ScreenManager> (*screenManagerFactory)() = nullptr;
        /// False leaves the table's slots and the screen manager empty.
        bool makeManagers = true;
        /// Registers classes outside the engine's list (an optional module's
        /// initialiser) between the list's registration and the registry's
        /// initialisation; null for none.
        void (*registerMoreClasses)() = nullptr;
    };

    PlayerLoopHarness();
    explicit PlayerLoopHarness(Options options);
    ~PlayerLoopHarness();
    PlayerLoopHarness(const PlayerLoopHarness&) = delete;
    PlayerLoopHarness& operator=(const PlayerLoopHarness&) = delete;

    /// Runs up to count frames. Before each one the clock advances by
    /// secondsPerFrame (so frames after a time reset read t0, t0 + s ...
    /// when the first advance is 0; see AdvanceClock). Stops after the
    /// frame that set the input manager's quit request. Answers how many
    /// frames ran (a skipped frame, device lost, counts).
    int RunFrames(int count, double secondsPerFrame = 0.0);
    /// One PlayerLoop call, the clock untouched; its result.
    bool RunFrame();
    /// The input manager's quit request (false without an input manager).
    bool ShouldQuit() const;

    FakeClock& Clock() { return m_Clock; }
    void AdvanceClock(double seconds) { m_Clock.Advance(seconds); }

    /// Puts a manager made by the test (a stand-in subclass, say) into the
    /// slot in place of the harness's; the harness destroys the old one.
    /// The new one must be registered (AllocateInstanceIdAndInsert).
    void ReplaceManager(int slot, GameManager* manager);

    // The pieces; the managers are those of the table's slots, null when
    // the slot is empty.
    TimeManager* Time() const;
    InputManager* Input() const;
    BuildSettings* Build() const;
    DelayedCallManager* DelayedCalls() const;
    ScreenManager* Screen() const;
    GfxDeviceNull* Device() const { return m_Device; }

private:
    FakeClock m_Clock;  // first: the time manager reads it from its creation on
    GfxDeviceNull* m_Device = nullptr;  // owned by the published device slot
};
