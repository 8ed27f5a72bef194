/*
 * Checks that a HostEngineClock makes the engine's GetClock() follow a host clock for as long as
 * it exists. An application in virtual time runs display link ticks, each worth as many 1/60 s
 * refreshes as the frame interval says, and the tests read the engine time after or during them.
 * GetClock() is process-wide, so the last test checks that the earlier clock returns.
 */
#include <gtest/gtest.h>

#include "Kits/Host/HostApplication.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Platform/HostEngineClock.h"
#include "Tests/Support/FakeClock.h"

namespace
{
class LaunchOnly : public HostApplicationDelegate
{
public:
    bool DidFinishLaunching(const HostValue&) override { return false; }
};
}  // namespace

TEST(HostEngineClock, TenTicksAtInterval2AdvanceGetClockByExactlyAThirdOfASecond)
{
    LaunchOnly delegate;
    HostApplication application(delegate, HostTimeMode::Virtual);
    // Declared after the application whose clock it uses, so it is destroyed first.
    HostEngineClock engineClock(application.GetClock());
    application.CreateDisplayLink([] {}).SetFrameInterval(2);

    const uint64_t before = GetClock().NowNanoseconds();
    // Rounding each tick to 33333333 ns would give 333333330 after ten, 3 ns short.
    EXPECT_EQ(application.RunTicks(10), 10u);
    // 20 refreshes of 1/60 s: 333333333.3 ns, kept whole by counting refreshes.
    EXPECT_EQ(GetClock().NowNanoseconds() - before, 333'333'333u);
    EXPECT_EQ(application.RunTicks(20), 20u);
    EXPECT_EQ(GetClock().NowNanoseconds() - before, 1'000'000'000u) << "30 ticks at interval 2 are one second";
}

TEST(HostEngineClock, EachTickIsVisibleToTheEngineInsideTheDisplayLink)
{
    LaunchOnly delegate;
    HostApplication application(delegate, HostTimeMode::Virtual);
    HostEngineClock engineClock(application.GetClock());
    std::vector<uint64_t> seen;
    HostDisplayLink& link = application.CreateDisplayLink([&] { seen.push_back(GetClock().NowNanoseconds()); });
    link.SetFrameInterval(3);
    application.RunTicks(2);
    link.SetFrameInterval(1);
    application.RunTicks(1);
    // The ticks end after 3, 6 and 7 refreshes. Seven are 116666666.7 ns, so the time is rounded
    // to the nearest nanosecond, not cut off.
    const std::vector<uint64_t> expected = {50'000'000u, 100'000'000u, 116'666'667u};
    EXPECT_EQ(seen, expected);
}

TEST(HostEngineClock, RestoresThePreviousClockOnDestruction)
{
    FakeClock fake;
    // Moves the fake off its starting time, so the final comparison has a distinct reading to find
    // again.
    fake.Advance(5.0);
    const uint64_t fakeNow = GetClock().NowNanoseconds();
    {
        HostVirtualClock host(42);
        HostEngineClock engineClock(host);
        // Compares addresses, since equal readings alone would not prove which clock is installed.
        EXPECT_EQ(&GetClock(), &engineClock);
        EXPECT_EQ(GetClock().NowNanoseconds(), 42u);
    }
    EXPECT_EQ(&GetClock(), &fake);
    EXPECT_EQ(GetClock().NowNanoseconds(), fakeNow);
}
