#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Tests/Support/LogCapture.h"

namespace
{
int32_t Square(void* data)
{
    const int32_t value = *static_cast<int32_t*>(data);
    return value * value;
}

struct ThreadRecord
{
    std::atomic<int> onCaller{0};
    std::atomic<int> total{0};
    pthread_t caller;
};

int32_t RecordThread(void* data)
{
    ThreadRecord& record = *static_cast<ThreadRecord*>(data);
    if (pthread_equal(record.caller, pthread_self()))
        record.onCaller.fetch_add(1);
    record.total.fetch_add(1);
    return 0;
}
}  // namespace

TEST(JobScheduler, WorkerCountFollowsTheProcessorCount)
{
    EXPECT_EQ(JobSchedulerWorkerCountFor(1), 0);
    EXPECT_EQ(JobSchedulerWorkerCountFor(2), 1);
    EXPECT_EQ(JobSchedulerWorkerCountFor(8), 7);
    EXPECT_EQ(JobSchedulerWorkerCountFor(129), 128);
    EXPECT_EQ(JobSchedulerWorkerCountFor(500), 128);

    CreateJobScheduler();
    ASSERT_NE(GetJobScheduler(), nullptr);
    const int workers = GetJobScheduler()->GetWorkerCount();
    // The processors the process may run on, not every processor online:
    // under taskset more workers would only take turns on the same cores.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
    EXPECT_EQ(JobSchedulerProcessorCount(), CPU_COUNT(&mask));
    EXPECT_EQ(workers, JobSchedulerWorkerCountFor(CPU_COUNT(&mask)));
    EXPECT_EQ(GetJobScheduler()->GetGroupCount(), 16);
    for (int i = 0; i < workers; ++i)
        EXPECT_STREQ(GetJobScheduler()->GetWorker(i).GetName(), "VornaWorker");
    DestroyJobScheduler();
    EXPECT_EQ(GetJobScheduler(), nullptr);
}

TEST(JobScheduler, WithoutWorkersJobsRunInlineAtSubmission)
{
    JobScheduler scheduler(0, 16, -1);
    const int group = scheduler.BeginGroup(2);
    ASSERT_GE(group, 0);
    int32_t input = 9;
    int32_t result = 0;
    EXPECT_TRUE(scheduler.SubmitJob(group, Square, &input, &result));
    EXPECT_EQ(result, 81) << "filled before SubmitJob returns";
    EXPECT_TRUE(scheduler.SubmitJob(group, Square, &input, nullptr));
    scheduler.WaitForGroup(group);
    // Without workers even a bad group id runs the job.
    EXPECT_TRUE(scheduler.SubmitJob(99, Square, &input, &result));
}

TEST(JobScheduler, SeventeenthGroupIsRefusedAndWaitedGroupsAreFreed)
{
    for (int workers : {0, 2})
    {
        SCOPED_TRACE(workers);
        JobScheduler scheduler(workers, 16, -1);
        std::vector<int> groups;
        for (int i = 0; i < 16; ++i)
            groups.push_back(scheduler.BeginGroup(0));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(groups[size_t(i)], i);
        LogCapture log;
        EXPECT_EQ(scheduler.BeginGroup(1), -1);
        EXPECT_EQ(log.Count("JobScheduler: too many job groups"), 1);
        // A group opened with no jobs and waited on is free again.
        scheduler.WaitForGroup(groups[7]);
        EXPECT_EQ(scheduler.BeginGroup(3), 7);
        scheduler.WaitForGroup(7);
        for (int i = 0; i < 16; ++i)
            if (i != 7)
                scheduler.WaitForGroup(groups[size_t(i)]);
    }
}

TEST(JobScheduler, BadGroupIdsAreReported)
{
    JobScheduler scheduler(2, 16, -1);
    int32_t input = 3;
    for (int bad : {16, -1})
    {
        LogCapture log;
        EXPECT_FALSE(scheduler.SubmitJob(bad, Square, &input, nullptr));
        scheduler.WaitForGroup(bad);
        EXPECT_EQ(log.Count("Invalid job group ID"), 2);
    }
}

// Waiting on a group that is not open (never begun, or waited on already)
// returns at once instead of blocking, is flagged in debug builds, and
// leaves every group usable; a job submitted to such a group is refused
// rather than counted and never run.
TEST(JobScheduler, AGroupThatIsNotOpenIsNeitherWaitedOnNorFed)
{
    for (int workers : {0, 2})
    {
        SCOPED_TRACE(workers);
        JobScheduler scheduler(workers, 16, -1);
        int32_t input = 4;
        int32_t result = 0;

        // Group 0 is used once with fewer jobs than declared, so its job
        // array keeps room after the wait.
        ASSERT_EQ(scheduler.BeginGroup(4), 0);
        ASSERT_TRUE(scheduler.SubmitJob(0, Square, &input, &result));
        scheduler.WaitForGroup(0);
        EXPECT_EQ(result, 16);

        LogCapture log;
        scheduler.WaitForGroup(9);  // never begun
        scheduler.WaitForGroup(0);  // waited on already
        result = 0;
        const bool submitted = scheduler.SubmitJob(0, Square, &input, &result);
        // Without workers a job runs at submission whatever the group.
        EXPECT_EQ(submitted, workers == 0);
        EXPECT_EQ(result, workers == 0 ? 16 : 0);
#ifndef NDEBUG
        const std::vector<LogCapture::Entry> entries = log.Entries();
        ASSERT_EQ(entries.size(), workers == 0 ? 2u : 3u);
        EXPECT_EQ(entries[0].message, "JobScheduler: job group 9 is not open (never begun, or already waited on)");
        for (size_t i = 1; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].message, "JobScheduler: job group 0 is not open (never begun, or already waited on)");
        for (const LogCapture::Entry& entry : entries)
            EXPECT_EQ(entry.type, LogType_Assert);
#else
        EXPECT_TRUE(log.Entries().empty());
#endif

        // Every group, the two above included, still opens, runs and frees.
        for (int id = 0; id < 16; ++id)
            ASSERT_EQ(scheduler.BeginGroup(1), id);
        result = 0;
        ASSERT_TRUE(scheduler.SubmitJob(9, Square, &input, &result));
        for (int id = 0; id < 16; ++id)
            scheduler.WaitForGroup(id);
        EXPECT_EQ(result, 16);
        EXPECT_EQ(scheduler.BeginGroup(0), 0);
        scheduler.WaitForGroup(0);
    }
}

TEST(JobScheduler, ResultsAreVisibleAfterTheWait)
{
    JobScheduler scheduler(3, 16, -1);
    constexpr int kJobs = 1000;
    std::vector<int32_t> inputs(kJobs), results(kJobs, -1);
    const int group = scheduler.BeginGroup(kJobs);
    for (int i = 0; i < kJobs; ++i)
    {
        inputs[size_t(i)] = i;
        ASSERT_TRUE(scheduler.SubmitJob(group, Square, &inputs[size_t(i)], &results[size_t(i)]));
    }
    scheduler.WaitForGroup(group);
    for (int i = 0; i < kJobs; ++i)
        ASSERT_EQ(results[size_t(i)], i * i);
}

TEST(JobScheduler, FewerJobsThanDeclaredAndTooManyJobs)
{
    JobScheduler scheduler(3, 16, -1);
    int32_t input = 5;
    for (int round = 0; round < 50; ++round)
    {
        std::vector<int32_t> results(3, 0);
        const int group = scheduler.BeginGroup(10);
        ASSERT_GE(group, 0);
        for (int32_t& result : results)
            ASSERT_TRUE(scheduler.SubmitJob(group, Square, &input, &result));
        scheduler.WaitForGroup(group);
        for (int32_t result : results)
            ASSERT_EQ(result, 25);
    }
    // A group takes at most its declared count; the extra job is refused and
    // the group still finishes and frees.
    const int group = scheduler.BeginGroup(1);
    int32_t first = 0, extra = 0;
    EXPECT_TRUE(scheduler.SubmitJob(group, Square, &input, &first));
    EXPECT_FALSE(scheduler.SubmitJob(group, Square, &input, &extra));
    scheduler.WaitForGroup(group);
    EXPECT_EQ(first, 25);
    EXPECT_EQ(extra, 0);
    std::vector<int> groups;
    for (int i = 0; i < 16; ++i)
        groups.push_back(scheduler.BeginGroup(0));
    EXPECT_EQ(std::count(groups.begin(), groups.end(), -1), 0) << "every group was freed";
    for (int id : groups)
        scheduler.WaitForGroup(id);
}

TEST(JobScheduler, TheWaitingThreadRunsRemainingJobsItself)
{
    // One worker kept busy: the caller must run the other jobs on its own
    // thread, or the wait would never end before the blocker is released.
    JobScheduler scheduler(1, 16, -1);
    static std::atomic<bool> s_Release{false};
    static std::atomic<bool> s_Blocking{false};
    s_Release = false;
    s_Blocking = false;
    const int blockerGroup = scheduler.BeginGroup(1);
    scheduler.SubmitJob(
        blockerGroup,
        [](void*) -> int32_t {
            s_Blocking = true;
            while (!s_Release)
                std::this_thread::yield();
            return 0;
        },
        nullptr, nullptr);
    while (!s_Blocking)
        std::this_thread::yield();

    ThreadRecord record;
    record.caller = pthread_self();
    const int group = scheduler.BeginGroup(50);
    for (int i = 0; i < 50; ++i)
        scheduler.SubmitJob(group, RecordThread, &record, nullptr);
    scheduler.WaitForGroup(group);
    EXPECT_EQ(record.total.load(), 50);
    EXPECT_EQ(record.onCaller.load(), 50);

    s_Release = true;
    scheduler.WaitForGroup(blockerGroup);
}

TEST(JobSchedulerStress, NestedGroupsOfManyJobs)
{
    JobScheduler scheduler(4, 16, -1);
    struct Context
    {
        JobScheduler* scheduler;
        std::atomic<int> leaves{0};
    } context{&scheduler};

    // 100 outer jobs, each opening its own group of 99 inner jobs: 10,000 in all.
    static Context* s_Context;
    s_Context = &context;
    const int outer = scheduler.BeginGroup(100);
    for (int i = 0; i < 100; ++i)
    {
        scheduler.SubmitJob(
            outer,
            [](void*) -> int32_t {
                JobScheduler& jobs = *s_Context->scheduler;
                int inner = jobs.BeginGroup(99);
                while (inner < 0)
                {
                    std::this_thread::yield();  // every group busy: try again
                    inner = jobs.BeginGroup(99);
                }
                for (int j = 0; j < 99; ++j)
                    jobs.SubmitJob(
                        inner,
                        [](void*) -> int32_t {
                            s_Context->leaves.fetch_add(1, std::memory_order_relaxed);
                            return 0;
                        },
                        nullptr, nullptr);
                jobs.WaitForGroup(inner);
                return 0;
            },
            nullptr, nullptr);
    }
    scheduler.WaitForGroup(outer);
    EXPECT_EQ(context.leaves.load(), 100 * 99);
}

// One group, reopened as soon as it is waited on, while the workers that ran
// its jobs are still looking for more: each reuse must wait for them to let
// go of it, and no job or result of one round may leak into the next.
TEST(JobSchedulerStress, OneGroupReopenedWhileWorkersStillLook)
{
    JobScheduler scheduler(4, 1, -1);
    constexpr int kRounds = 300;
    constexpr int kJobs = 40;
    std::vector<int32_t> inputs(kJobs);
    std::vector<int32_t> results(kJobs);
    for (int round = 0; round < kRounds; ++round)
    {
        const int group = scheduler.BeginGroup(kJobs);
        ASSERT_EQ(group, 0) << "round " << round;
        for (int i = 0; i < kJobs; ++i)
        {
            inputs[size_t(i)] = round + i;
            results[size_t(i)] = -1;
            ASSERT_TRUE(scheduler.SubmitJob(group, Square, &inputs[size_t(i)], &results[size_t(i)]));
        }
        scheduler.WaitForGroup(group);
        for (int i = 0; i < kJobs; ++i)
            ASSERT_EQ(results[size_t(i)], (round + i) * (round + i)) << "round " << round << ", job " << i;
    }
}
