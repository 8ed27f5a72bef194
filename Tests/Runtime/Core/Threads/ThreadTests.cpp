/*
 * Checks the thread wrapper: running and joining, the quit flag, stack size, priorities and
 * recognition of the main thread. Real threads are started throughout, while the priority tests
 * put a fake scheduler between the wrapper and the system so that the range and the failures can
 * be chosen. A thread that polls its quit flag keeps running until the test waits with the
 * signalling form of WaitForExit, which gives the tests a stable period in which the thread is
 * known to be alive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <pthread.h>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Core/Threads/ThreadScheduler.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// A scheduler with a real range (Linux's default policy has none), that
// records what a Thread asks of it.
class FakeScheduler final : public ThreadScheduler
{
public:
    // With 31 in the middle of 15 to 47, the lowest, below normal, normal and highest levels map
    // to four different priorities.
    int minimum = 15;
    int maximum = 47;
    int current = 31;
    // Results follow the pthread convention: 0 is success, anything else is an error number.
    int getResult = 0;
    int setResult = 0;
    int setCalls = 0;

    int GetParameters(pthread_t, int& outPolicy, int& outPriority) override
    {
        outPolicy = 1;
        outPriority = current;
        return getResult;
    }
    int SetParameters(pthread_t, int policy, int priority) override
    {
        ++setCalls;
        EXPECT_EQ(policy, 1);
        // A refused request leaves the current priority alone, so a test can tell that it was not
        // applied.
        if (setResult == 0)
            current = priority;
        return setResult;
    }
    int MinimumPriority(int) override { return minimum; }
    int MaximumPriority(int) override { return maximum; }
};

// Polls the quit flag until its owner asks it to stop.
int PollUntilQuit(void* userData)
{
    // Needs the Thread that runs it as its argument, and ends only on the quit flag: a plain
    // WaitForExit(false) would wait for ever.
    Thread& self = *static_cast<Thread*>(userData);
    while (!self.IsQuitSignaled())
        sched_yield();
    return 7;
}

int ReturnArgument(void* userData)
{
    // The number travels in the pointer value itself and nothing is dereferenced, so null simply
    // returns 0.
    return int(reinterpret_cast<intptr_t>(userData));
}

size_t s_ObservedStackSize = 0;
int RecordStackSize(void*)
{
    pthread_attr_t attributes;
    // Asks for the attributes of the running thread, which show the stack it really got, not the
    // size that was requested. The call may allocate, hence the destroy below.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &s_ObservedStackSize);
    pthread_attr_destroy(&attributes);
    return 0;
}
}  // namespace

TEST(Thread, RunsItsFunctionAndJoins)
{
    Thread thread;
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetPriority(), kThreadPriorityNormal);
    thread.SetName("Worker");
    thread.Run(ReturnArgument, reinterpret_cast<void*>(intptr_t(5)));
    // The handle stays set until WaitForExit, even if the function has already returned by now; 0
    // stands for no thread.
    EXPECT_NE(thread.GetHandle(), pthread_t(0));
    thread.WaitForExit(false);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetHandle(), pthread_t(0));
    EXPECT_STREQ(thread.GetName(), "Worker");
}

TEST(Thread, WaitForExitSignalsAPollingThreadToQuit)
{
    Thread thread;
    thread.Run(PollUntilQuit, &thread);
    // Not a race: the function cannot return before the quit flag is set.
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitSignaled());
    thread.WaitForExit(true);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.IsQuitSignaled());

    // A second run clears the quit flag first.
    thread.Run(ReturnArgument, nullptr);
    EXPECT_FALSE(thread.IsQuitSignaled());
    thread.WaitForExit(false);
}

TEST(Thread, StackSizeIsAppliedOnlyWhenGiven)
{
    pthread_attr_t defaults;
    // The default is read from fresh attributes and not written as a number, since it varies with
    // the system's settings.
    pthread_attr_init(&defaults);
    size_t defaultStack = 0;
    pthread_attr_getstacksize(&defaults, &defaultStack);
    pthread_attr_destroy(&defaults);

    Thread thread;
    thread.Run(RecordStackSize, nullptr, 262144);
    thread.WaitForExit(false);
    EXPECT_GE(s_ObservedStackSize, 262144u);
    // The stack may come out somewhat larger than asked for; less than 64 KiB extra is accepted.
    EXPECT_LT(s_ObservedStackSize, 262144u + 65536u);

    thread.Run(RecordStackSize, nullptr, 0);
    thread.WaitForExit(false);
    EXPECT_EQ(s_ObservedStackSize, defaultStack);
}

TEST(Thread, JoiningItselfIsReportedAsAnError)
{
    // The thread outlives the test body: its entry routine still touches the
    // object after the failed self-join returns.
    static Thread* s_Thread = new Thread();
    // Static, like the thread pointer, so that the lambda can use it without a capture.
    static std::atomic<bool> s_Done{false};
    LogCapture capture;
    s_Thread->SetName("Loader");
    s_Thread->Run(
        [](void*) {
            // Called on the thread itself, so the join underneath fails with EDEADLK instead of
            // waiting for ever. The flag is set only afterwards, which means the messages are
            // already logged when the test looks for them.
            s_Thread->WaitForExit(false);
            s_Done = true;
            return 0;
        },
        nullptr);
    while (!s_Done)
        sched_yield();

    EXPECT_EQ(capture.Count("***Thread 'Loader' tried to join itself!***"), 1);
    EXPECT_EQ(capture.Count(FormatLogText("Error joining threads: %d", EDEADLK)), 1);
    // The failed join still clears the handle and the running state.
    EXPECT_EQ(s_Thread->GetHandle(), pthread_t(0));
    EXPECT_FALSE(s_Thread->IsRunning());
}

TEST(Thread, SchedulingPriorityTable)
{
    struct Case
    {
        int level, minimum, maximum, defaultPriority, expected;
    };
    // Level 4 gives the maximum, 2 the default, 1 the point halfway from minimum to default; 0, 3
    // and the out-of-range 7 give the minimum. Halves are dropped from the distance, not from the
    // sum: for -20 and -1 the distance 19 halves to 9, giving -11, whereas -21 / 2 would truncate
    // to -10.
    const Case cases[] = {
        {4, 15, 47, 31, 47}, {2, 15, 47, 31, 31}, {1, 15, 47, 31, 23}, {0, 15, 47, 31, 15},
        {3, 15, 47, 31, 15}, {1, 15, 47, 32, 23}, {1, -20, 19, 0, -10}, {1, -20, 19, -1, -11},
        {1, 0, 0, 0, 0},     {7, 15, 47, 31, 15},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " range " << c.minimum << ".."
                                        << c.maximum << " default " << c.defaultPriority);
        EXPECT_EQ(ComputeSchedulingPriority(c.level, c.minimum, c.maximum, c.defaultPriority),
                  c.expected);
    }
}

TEST(Thread, PrioritiesMapThroughTheSchedulersRange)
{
    FakeScheduler scheduler;
    Thread thread(&scheduler);

    // Not running: nothing is stored.
    thread.SetPriority(kThreadPriorityHighest);
    EXPECT_EQ(thread.GetPriority(), kThreadPriorityNormal);

    thread.Run(PollUntilQuit, &thread);
    // The default is the priority the scheduler reported when the run started, and the later
    // levels are worked out from it.
    EXPECT_EQ(thread.GetDefaultPriority(), 31);
    EXPECT_EQ(scheduler.setCalls, 0) << "the normal level changes nothing at start";

    thread.SetPriority(kThreadPriorityBelowNormal);
    EXPECT_EQ(scheduler.current, 23);
    thread.SetPriority(kThreadPriorityHighest);
    EXPECT_EQ(scheduler.current, 47);
    thread.SetPriority(kThreadPriorityNormal);
    EXPECT_EQ(scheduler.current, 31);
    thread.SetPriority(kThreadPriorityLowest);
    EXPECT_EQ(scheduler.current, 15);
    const int callsBefore = scheduler.setCalls;
    thread.SetPriority(kThreadPriorityAboveNormal);  // also the minimum: no call needed
    EXPECT_EQ(scheduler.setCalls, callsBefore);
    EXPECT_EQ(thread.GetPriority(), kThreadPriorityAboveNormal);
    thread.WaitForExit(true);

    // A level set before a later run is applied when that run starts.
    scheduler.current = 31;
    // The above normal level survived the wait. This run reads 31 as its default, then applies the
    // stored level, which maps to 15.
    thread.Run(PollUntilQuit, &thread);
    EXPECT_EQ(scheduler.current, 15);
    thread.WaitForExit(true);
}

TEST(Thread, SchedulerFailuresAreLoggedAndThePriorityKept)
{
    FakeScheduler scheduler;
    Thread thread(&scheduler);
    // The thread has to be running, because a priority set on an idle one is ignored and would
    // never reach the failing scheduler.
    thread.Run(PollUntilQuit, &thread);
    {
        // Each block has its own capture, so the messages of one failure are not counted with the
        // other's.
        LogCapture capture;
        scheduler.setResult = EPERM;
        thread.SetPriority(kThreadPriorityHighest);
        EXPECT_EQ(capture.Count(kThreadSetSchedParamFailed), 1);
        EXPECT_EQ(scheduler.current, 31);
    }
    {
        LogCapture capture;
        scheduler.getResult = ESRCH;
        thread.SetPriority(kThreadPriorityLowest);
        EXPECT_EQ(capture.Count(kThreadGetSchedParamFailed), 1);
    }
    // The logged text is the failing call itself, spelled out; these two lines pin the exact
    // wording.
    EXPECT_STREQ(kThreadSetSchedParamFailed, "pthread_setschedparam(m_Thread, policy, &param)");
    EXPECT_STREQ(kThreadGetSchedParamFailed, "pthread_getschedparam(m_Thread, &policy, &param)");
    thread.WaitForExit(true);
}

TEST(Thread, MainThreadIsTheOneRecorded)
{
    // The test main records its thread, as the engine's start-up does.
    EXPECT_TRUE(CurrentThreadIsMainThread());
    // pthread_t is an opaque type, so ids are compared with pthread_equal.
    EXPECT_TRUE(pthread_equal(GetMainThreadId(), CurrentThreadId()));
    // Starts at -1 so that a function that never ran cannot pass for the answer 0.
    static std::atomic<int> s_OnWorker{-1};
    Thread thread;
    thread.Run(
        [](void*) {
            s_OnWorker = CurrentThreadIsMainThread() ? 1 : 0;
            return 0;
        },
        nullptr);
    thread.WaitForExit(false);
    EXPECT_EQ(s_OnWorker.load(), 0);
}
