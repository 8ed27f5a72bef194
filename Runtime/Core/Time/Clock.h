#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

/// Ends a polling sleep early. A thread that polls for work sleeps through
/// Clock::SleepUntilWoken with one of these; whoever makes the work calls
/// Wake. A wake that comes before the sleep is kept, so none is lost between
/// the poller's check and its sleep. Any thread.
class ClockWakeup
{
public:
    ClockWakeup() = default;
    ClockWakeup(const ClockWakeup&) = delete;
    ClockWakeup& operator=(const ClockWakeup&) = delete;

    void Wake();
    /// True when Wake was called since the last take; clears it.
    bool TakeWake();
    /// Blocks up to that many seconds of real time, or until Wake; clears the
    /// wake. True when woken.
    bool WaitFor(double seconds);

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_Woken = false;
};

/// The process's monotonic clock and sleep. Code that waits or retries goes
/// through it, so tests can install a clock that advances only when asked and
/// never sleeps for real.
class Clock
{
public:
    virtual ~Clock() = default;
    /// Monotonic time in nanoseconds since an arbitrary origin.
    virtual uint64_t NowNanoseconds() = 0;
    /// Sleeps whole seconds (floor) and the fraction in whole microseconds.
    virtual void Sleep(double seconds) = 0;
    /// A poll's sleep: at most the given time, ending as soon as the wake-up
    /// is woken (at once when it was woken before). The default sleeps the
    /// whole time unless already woken, so that clocks whose sleep is not
    /// real time keep it; clocks that sleep for real wait on the wake-up.
    virtual void SleepUntilWoken(double seconds, ClockWakeup& wakeup)
    {
        if (!wakeup.TakeWake())
            Sleep(seconds);
    }
};

/// A sleep request split the way the system clock sleeps it: whole seconds
/// (floor) and the fraction in whole microseconds. Negative or NaN is zero.
struct SleepDuration
{
    long seconds;
    long microseconds;
};
SleepDuration SplitSleepSeconds(double seconds);

/// The clock in use: the system's unless a test installed another.
Clock& GetClock();
/// Installs a clock (null restores the system clock). Returns the previous
/// one. Main thread only, while no other thread waits on the clock.
Clock* SetClock(Clock* clock);
