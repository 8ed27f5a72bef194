#include "Runtime/Core/Time/Clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <new>
#include <utility>

namespace
{
class SystemClock final : public Clock
{
public:
    uint64_t NowNanoseconds() override
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return uint64_t(now.tv_sec) * 1'000'000'000ull + uint64_t(now.tv_nsec);
    }

    void Sleep(double seconds) override
    {
        const SleepDuration duration = SplitSleepSeconds(seconds);
        if (duration.seconds == 0 && duration.microseconds == 0)
            return;
        timespec request{};
        request.tv_sec = time_t(duration.seconds);
        request.tv_nsec = duration.microseconds * 1000;
        // A signal may cut the sleep short; sleep the rest.
        timespec remaining{};
        while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
            request = remaining;
    }
};

// Never destroyed: threads that outlive main (a loading thread the process
// did not stop before exiting) may still sleep on it while the statics go.
alignas(SystemClock) unsigned char s_SystemClockStorage[sizeof(SystemClock)];
Clock& SystemClockInstance()
{
    static Clock* const s_SystemClock = new (s_SystemClockStorage) SystemClock();
    return *s_SystemClock;
}
Clock* s_Clock = nullptr;  // null: the system clock
}  // namespace

SleepDuration SplitSleepSeconds(double seconds)
{
    if (!(seconds > 0))
        return {0, 0};
    constexpr double kLongestSleepSeconds = 1e9;  // about 31 years; keeps the casts defined
    if (seconds > kLongestSleepSeconds)
        seconds = kLongestSleepSeconds;
    const double wholeSeconds = std::floor(seconds);
    long microseconds = long((seconds - wholeSeconds) * 1e6);
    if (microseconds > 999999)
        microseconds = 999999;
    return {long(wholeSeconds), microseconds};
}

Clock& GetClock()
{
    return s_Clock ? *s_Clock : SystemClockInstance();
}

Clock* SetClock(Clock* clock)
{
    if (clock == &SystemClockInstance())
        clock = nullptr;
    return std::exchange(s_Clock, clock);
}
