#include "Runtime/Core/Time/Clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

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

SystemClock s_SystemClock;
Clock* s_Clock = &s_SystemClock;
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
    return *s_Clock;
}

Clock* SetClock(Clock* clock)
{
    Clock* previous = s_Clock;
    s_Clock = clock ? clock : &s_SystemClock;
    return previous == &s_SystemClock ? nullptr : previous;
}
