/*
 * Reads the monotonic clock as one count of nanoseconds, and scales tick counts by a ratio kept in
 * atomics after its first use.
 */
#include "Runtime/Core/Time/AbsoluteTime.h"

#include <atomic>
#include <ctime>

namespace
{
// Fetched on first use without a lock: racing threads store the same values.
std::atomic<uint64_t> s_TimebaseNumerator{0};
std::atomic<uint64_t> s_TimebaseDenominator{0};
std::atomic<bool> s_TimebaseFetched{false};
}  // namespace

uint64_t GetAbsoluteTime()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000ull + uint64_t(now.tv_nsec);
}

AbsoluteTimebase GetAbsoluteTimebase()
{
    return AbsoluteTimebase{1, 1};
}

uint64_t AbsoluteTimeToNanoseconds(uint64_t ticks, AbsoluteTimebase timebase)
{
    if (timebase.denominator == 0)
        return 0;
    // Multiplying first keeps the fraction until the end: 5 ticks at 3/2 give 15 / 2 = 7, where
    // dividing first would give 6.
    return ticks * timebase.numerator / timebase.denominator;
}

uint64_t AbsoluteTimeToNanoseconds(uint64_t ticks)
{
    if (!s_TimebaseFetched.load(std::memory_order_acquire))
    {
        const AbsoluteTimebase timebase = GetAbsoluteTimebase();
        s_TimebaseNumerator.store(timebase.numerator, std::memory_order_relaxed);
        s_TimebaseDenominator.store(timebase.denominator, std::memory_order_relaxed);
        // Stored last with release: a thread that reads true with acquire also sees both values
        // above, not the initial denominator of 0.
        s_TimebaseFetched.store(true, std::memory_order_release);
    }
    return AbsoluteTimeToNanoseconds(ticks, {s_TimebaseNumerator.load(std::memory_order_relaxed),
                                             s_TimebaseDenominator.load(std::memory_order_relaxed)});
}
