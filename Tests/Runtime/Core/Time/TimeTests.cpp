/*
 * Checks the conversion of raw ticks to nanoseconds, the monotonic time source and the splitting
 * and routing of sleep requests. The conversion and splitting are pure functions tested with
 * tables. The time source is compared with the standard steady clock, and sleeps go to a fake
 * clock that records them.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Core/Time/AbsoluteTime.h"
#include "Runtime/Core/Time/Clock.h"
#include "Tests/Support/FakeClock.h"

TEST(AbsoluteTime, ConvertsWithTheTimebase)
{
    struct Case
    {
        uint64_t ticks, numerator, denominator, expected;
    };
    // The multiplication comes first: 1 * 125 / 3 is 41, while dividing first would give 0. In the
    // last row the product is 2^65 + 4, which wraps to 4, and 4 / 2 is 2.
    const Case cases[] = {
        {0, 1, 1, 0},
        {123456789, 1, 1, 123456789},
        {3, 125, 3, 125},
        {6, 125, 3, 250},
        {1, 125, 3, 41},  // unsigned division truncates
        // The product wraps modulo 2^64 before the division.
        {0x8000000000000000ull, 2, 1, 0},
        {0x8000000000000001ull, 4, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ticks << " * " << c.numerator << " / " << c.denominator);
        EXPECT_EQ(AbsoluteTimeToNanoseconds(c.ticks, {c.numerator, c.denominator}), c.expected);
    }
}

TEST(AbsoluteTime, IsMonotonicAndInNanoseconds)
{
    // The standard library's steady clock is the independent reference.
    const auto referenceStart = std::chrono::steady_clock::now();
    const uint64_t start = GetAbsoluteTime();
    uint64_t previous = start;
    // The many reads look for a backward step and also stretch the span, so that the bounds below
    // compare more than a few ticks.
    for (int i = 0; i < 100000; ++i)
    {
        const uint64_t now = GetAbsoluteTime();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const uint64_t end = GetAbsoluteTime();
    const auto referenceEnd = std::chrono::steady_clock::now();
    const uint64_t elapsed = AbsoluteTimeToNanoseconds(end - start);
    const uint64_t referenceElapsed = uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(referenceEnd - referenceStart).count());
    EXPECT_GT(elapsed, 0u);
    EXPECT_LE(elapsed, referenceElapsed) << "the measured span lies inside the reference span";
    // A unit error (micro- or milliseconds) would be off by a factor of 1000.
    EXPECT_GT(elapsed * 10, referenceElapsed);
}

TEST(Clock, SleepRequestsSplitIntoSecondsAndMicroseconds)
{
    struct Case
    {
        double seconds;
        long wholeSeconds, microseconds;
    };
    // Fractions of a microsecond are dropped, so 1.5 microseconds becomes 1. Negative requests
    // become zero, and huge ones are capped at 1000000000 seconds, as converting a double that
    // does not fit into a long is undefined.
    const Case cases[] = {
        {1.5, 1, 500000}, {0.2, 0, 200000}, {2.0, 2, 0},  {0.0000015, 0, 1},
        {0.0, 0, 0},      {-1.0, 0, 0},     {1e300, 1000000000, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        const SleepDuration split = SplitSleepSeconds(c.seconds);
        EXPECT_EQ(split.seconds, c.wholeSeconds);
        EXPECT_EQ(split.microseconds, c.microseconds);
    }
}

TEST(Clock, SleepSecondsGoesThroughTheInstalledClock)
{
    // Constructing the fake is enough to install it, as the last check shows; it must stay in
    // scope while the sleeps are made.
    FakeClock clock;
    SleepSeconds(1.5);
    SleepSeconds(0.2);
    ASSERT_EQ(clock.Sleeps().size(), 2u);
    EXPECT_DOUBLE_EQ(clock.Sleeps()[0], 1.5);
    EXPECT_DOUBLE_EQ(clock.Sleeps()[1], 0.2);
    EXPECT_NEAR(clock.ElapsedSeconds(), 1.7, 1e-9);
    EXPECT_EQ(&GetClock(), &clock);
}
