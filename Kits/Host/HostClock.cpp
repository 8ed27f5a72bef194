/*
 * Both clocks block through one real-time sleep helper and differ only in where the time comes
 * from: CLOCK_MONOTONIC, or an origin plus a refresh count that Sleep leaves alone.
 */
#include "Kits/Host/HostClock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace
{
void SleepForReal(double seconds)
{
    // The negated test also catches NaN, for which every ordering comparison is false.
    if (!(seconds > 0))
        return;
    constexpr double kLongestSleepSeconds = 1e9;  // keeps the conversion to time_t defined
    if (seconds > kLongestSleepSeconds)
        seconds = kLongestSleepSeconds;
    const double whole = std::floor(seconds);
    timespec request{};
    request.tv_sec = time_t(whole);
    request.tv_nsec = long((seconds - whole) * 1e9);
    // nanosleep refuses a tv_nsec of 10^9 or more with EINVAL, which the loop below would not
    // retry.
    if (request.tv_nsec > 999'999'999)
        request.tv_nsec = 999'999'999;
    timespec remaining{};
    // A signal may cut the sleep short; sleep the rest.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}
}  // namespace

uint64_t HostSystemClock::NowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000ull + uint64_t(now.tv_nsec);
}

void HostSystemClock::Sleep(double seconds)
{
    SleepForReal(seconds);
}

uint64_t HostVirtualClock::RefreshesToNanoseconds(uint64_t refreshes)
{
    const uint64_t wholeSeconds = refreshes / kRefreshesPerSecond;
    // The remainder is at most 59, so its product with 10^9 stays small; 20 refreshes give (20 *
    // 10^9 + 30) / 60 = 333333333.
    const uint64_t rest = refreshes % kRefreshesPerSecond;
    return wholeSeconds * 1'000'000'000ull + (rest * 1'000'000'000ull + kRefreshesPerSecond / 2) / kRefreshesPerSecond;
}

uint64_t HostVirtualClock::NowNanoseconds()
{
    return m_Origin + RefreshesToNanoseconds(Refreshes());
}

void HostVirtualClock::Sleep(double seconds)
{
    SleepForReal(seconds);
}
