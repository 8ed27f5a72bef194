/*
 * Tests a run loop that takes its time from a virtual clock, so a delay passes only when a test
 * advances the clock. Blocks enter through Dispatch, PerformAfterDelay or the process-wide
 * HostDispatchToMain, and run on the thread that calls RunTurn, which returns how many it ran.
 * HostSetMainRunLoop stores a pointer shared by the process, so a test that sets it puts it back
 * to null before its loop is destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostRunLoop.h"

namespace
{
// Converts seconds to clock refreshes at 60 per second. Adding 0.5 before the truncating cast
// rounds to the nearest: 0.05 gives 3.5 and so 3, 0.1 gives 6.5 and so 6.
uint64_t Refreshes(double seconds)
{
    return uint64_t(seconds * 60 + 0.5);
}
}  // namespace

TEST(HostRunLoop, WorkQueuedDuringATurnWaitsForTheNextTurn)
{
    HostVirtualClock clock;
    HostRunLoop loop(clock);
    std::vector<std::string> ran;
    loop.Dispatch([&] {
        ran.push_back("a");
        loop.Dispatch([&] { ran.push_back("a.dispatched"); });
        loop.PerformAfterDelay(0, [&] { ran.push_back("a.delay0"); });
    });
    loop.PerformAfterDelay(0, [&] { ran.push_back("b"); });

    // Counts a and b only. The two blocks queued by a are left over, HasWorkDue reports them, and
    // the next turn runs them in the order queued, with a delay of 0 treated like a dispatch.
    EXPECT_EQ(loop.RunTurn(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(loop.HasWorkDue());
    EXPECT_EQ(loop.RunTurn(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "a.dispatched", "a.delay0"}));
    EXPECT_EQ(loop.RunTurn(), 0u);
    EXPECT_FALSE(loop.HasWorkDue());
}

TEST(HostRunLoop, DelayedWorkRunsOnTheFirstTurnAtOrAfterItsDueTimeInDueOrder)
{
    HostVirtualClock clock;
    HostRunLoop loop(clock);
    std::vector<std::string> ran;
    loop.PerformAfterDelay(0.1, [&] { ran.push_back("0.1 first"); });
    loop.PerformAfterDelay(0.05, [&] { ran.push_back("0.05"); });
    loop.PerformAfterDelay(0.1, [&] { ran.push_back("0.1 second"); });
    loop.Dispatch([&] { ran.push_back("now"); });

    loop.RunTurn();
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
    // Refreshes(0.05) is 3, so the clock moves by 2, one short of the earliest delay.
    clock.AdvanceRefreshes(Refreshes(0.05) - 1);
    loop.RunTurn();
    EXPECT_EQ(ran.size(), 1u) << "not due a refresh early";
    // Both delays are due by now; the earlier due time runs first, equal
    // ones in the order queued.
    clock.AdvanceRefreshes(Refreshes(0.1));
    // The clock has now moved 2 + 6 = 8 refreshes, past the due times at 3 and 6.
    loop.RunTurn();
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "0.05", "0.1 first", "0.1 second"}));
}

TEST(HostRunLoop, NestedTurnRunsNothing)
{
    HostVirtualClock clock;
    HostRunLoop loop(clock);
    // Starts at a value the inner call can't return here, so the check for 0 also fails if the
    // result was never stored.
    size_t nested = 99;
    bool second = false;
    // The inner turn must return 0 even though the second block is still waiting; the outer turn
    // then goes on and runs that block itself.
    loop.Dispatch([&] { nested = loop.RunTurn(); });
    loop.Dispatch([&] { second = true; });
    EXPECT_EQ(loop.RunTurn(), 2u);
    EXPECT_EQ(nested, 0u);
    EXPECT_TRUE(second);
}

TEST(HostRunLoop, WaitForWorkReturnsAtOnceWhenWorkOrTheDeadlineIsThere)
{
    // The clock starts at the deadline used first. A wait that wrongly blocked would hang with
    // UINT64_MAX as its deadline, so getting to SUCCEED is the whole check.
    HostVirtualClock clock(5'000);
    HostRunLoop loop(clock);
    loop.WaitForWork(5'000);  // deadline reached: no wait
    loop.Dispatch([] {});
    loop.WaitForWork(UINT64_MAX);  // work waiting: no wait
    // Empties the queue, so that only the remembered Wake can end the next wait.
    loop.RunTurn();
    loop.Wake();
    loop.WaitForWork(UINT64_MAX);  // woken before: no wait
    SUCCEED();
}

TEST(HostRunLoop, MainRunLoopDispatchNeedsAnInstalledLoop)
{
    // Fails early if another test left its loop installed, since the refusal below needs a null
    // pointer.
    ASSERT_EQ(HostGetMainRunLoop(), nullptr);
    EXPECT_FALSE(HostDispatchToMain([] {}));
    HostVirtualClock clock;
    HostRunLoop loop(clock);
    HostSetMainRunLoop(&loop);
    bool ran = false;
    EXPECT_TRUE(HostDispatchToMain([&] { ran = true; }));
    loop.RunTurn();
    HostSetMainRunLoop(nullptr);
    EXPECT_TRUE(ran);
}

// Eight threads queue blocks at once while the main thread turns the loop:
// each block runs once, on the main thread, and each thread's blocks in the
// order that thread queued them.
TEST(HostRunLoopStress, BlocksFromEightThreadsRunOnceEachOnTheMainThreadInEachThreadsOrder)
{
    constexpr int kThreads = 8;
    constexpr int kBlocksPerThread = 2000;
    HostVirtualClock clock;
    HostRunLoop loop(clock);
    HostSetMainRunLoop(&loop);
    const std::thread::id mainThread = std::this_thread::get_id();

    std::vector<std::vector<int>> order(kThreads);  // written on the main thread only
    // Plain integers are enough here: blocks run inside RunTurn on the main thread, which is also
    // the one that reads the counts.
    int offMain = 0;
    int ranCount = 0;
    // Holds the threads back until all eight exist, so that they really compete.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kBlocksPerThread; ++i)
            {
                // t and i are copied because the block runs after this pass of the loop has ended.
                // What it takes by reference belongs to the test, which runs all blocks before it
                // returns.
                auto block = [&, t, i] {
                    if (std::this_thread::get_id() != mainThread)
                        ++offMain;
                    order[t].push_back(i);
                    ++ranCount;
                };
                // Half through the process's main queue, half through the loop.
                if (i % 2 == 0)
                    ASSERT_TRUE(HostDispatchToMain(block));
                else
                    loop.Dispatch(block);
            }
        });
    }
    go = true;
    while (ranCount < kThreads * kBlocksPerThread)
    {
        loop.RunTurn();
        // Checked again because the turn may have run the last of the 8 * 2000 = 16000 blocks.
        // Nothing would be queued after that, and a wait without a real deadline would not end.
        if (ranCount < kThreads * kBlocksPerThread)
            loop.WaitForWork(UINT64_MAX);
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(loop.RunTurn(), 0u) << "nothing ran twice or late";
    HostSetMainRunLoop(nullptr);

    EXPECT_EQ(offMain, 0);
    for (int t = 0; t < kThreads; ++t)
    {
        SCOPED_TRACE(t);
        ASSERT_EQ(order[t].size(), size_t(kBlocksPerThread));
        for (int i = 0; i < kBlocksPerThread; ++i)
            ASSERT_EQ(order[t][i], i);
    }
}
