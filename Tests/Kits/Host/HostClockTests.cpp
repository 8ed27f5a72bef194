/*
 * Checks two clocks: a virtual one that derives its time from a count of refreshes at 60 per
 * second, and a system one that must not run backwards. The virtual clock starts at a given offset
 * and moves when refreshes are advanced, so its time is that offset plus the converted count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Kits/Host/HostClock.h"

TEST(HostVirtualClock, RefreshesConvertToNanosecondsRoundedHalfUpWithoutDrift)
{
    struct Case
    {
        uint64_t refreshes;
        uint64_t nanoseconds;
    };
    const Case kCases[] = {
        {0, 0},
        {1, 16'666'667},
        {2, 33'333'333},
        {3, 50'000'000},
        {20, 333'333'333},
        {40, 666'666'667},
        {60, 1'000'000'000},
        {61, 1'016'666'667},
        // A year of refreshes is still exact to the nanosecond.
        {60ull * 86400 * 365, 86400ull * 365 * 1'000'000'000},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.refreshes);
        EXPECT_EQ(HostVirtualClock::RefreshesToNanoseconds(c.refreshes), c.nanoseconds);
    }
    // The largest count neither overflows nor wraps below its neighbour.
    const uint64_t big = std::numeric_limits<uint64_t>::max() / 1'000'000'000ull * 60;
    // The count is 18,446,744,073 whole seconds, as many as fit in 64 bits of nanoseconds, times
    // 60, so its result lands just under the limit.
    EXPECT_GT(HostVirtualClock::RefreshesToNanoseconds(big), HostVirtualClock::RefreshesToNanoseconds(big - 1));
}

TEST(HostVirtualClock, StandsStillUntilAdvancedAndSleepDoesNotMoveIt)
{
    HostVirtualClock clock(1'000);
    EXPECT_EQ(clock.NowNanoseconds(), 1'000u);
    clock.Sleep(0.001);
    clock.Sleep(-1.0);
    EXPECT_EQ(clock.NowNanoseconds(), 1'000u);
    clock.AdvanceRefreshes(2);
    clock.AdvanceRefreshes(1);
    EXPECT_EQ(clock.Refreshes(), 3u);
    EXPECT_EQ(clock.NowNanoseconds(), 1'000u + 50'000'000u);
}

TEST(HostSystemClock, IsMonotonic)
{
    HostSystemClock clock;
    const uint64_t first = clock.NowNanoseconds();
    EXPECT_GE(clock.NowNanoseconds(), first);
    EXPECT_GT(first, 0u);
}
