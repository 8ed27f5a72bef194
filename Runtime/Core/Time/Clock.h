#pragma once
#include <cstdint>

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
