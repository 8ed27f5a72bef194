#pragma once
// Runs small independent jobs on worker threads. A caller opens a group sized
// for the jobs it will submit, submits them, and later waits for the group;
// while waiting it runs the group's remaining jobs itself, so a wait never
// idles a core. With no workers every job runs inline at submission.
//
// Every group that BeginGroup opened must be waited on exactly once, and takes
// at most the job count declared at BeginGroup.
#include <atomic>
#include <cstdint>
#include <memory>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Semaphore.h"

class Thread;

using JobFunction = int32_t (*)(void* userData);

class JobScheduler
{
public:
    static constexpr int kDefaultGroupCount = 16;
    static constexpr int kMaxWorkers = 128;

    /// firstProcessor < 0: no affinity (the only choice on this platform).
    JobScheduler(int workerCount, int groupCount, int firstProcessor);
    ~JobScheduler();
    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;

    /// A group id, or -1 (logged) when every group is in use.
    int BeginGroup(int jobCount);
    /// True when queued, or run at once without workers. result (may be null)
    /// receives the job's result, visible once WaitForGroup returns.
    bool SubmitJob(int group, JobFunction function, void* userData, int32_t* result);
    /// Returns when every job of the group has finished; frees the group.
    void WaitForGroup(int group);

    int GetWorkerCount() const { return m_WorkerCount; }
    int GetGroupCount() const { return m_GroupCount; }
    const Thread& GetWorker(int index) const;

private:
    struct Job
    {
        JobFunction function;
        void* userData;
        int32_t* result;
    };
    // The counters sit on their own cache lines: the submitter, the workers
    // taking jobs and the workers finishing them each write a different one.
    struct alignas(64) Group
    {
        // -1 free; else 1 (open) + declared jobs not yet finished, until the
        // wait takes back the open count and the jobs never submitted.
        std::atomic<int32_t> state{-1};
        int attachedWorkers = 0;  // guarded by the scheduler lock
        int32_t declared = 0;     // the job count given to BeginGroup
        alignas(64) std::atomic<int32_t> nextJob{0};
        alignas(64) std::atomic<int32_t> submitted{0};
        dynamic_array<Job> jobs{kMemDynamicArray};
        Semaphore done;
    };

    // A run of consecutive jobs of one group, taken together.
    struct JobBatch
    {
        Group* group = nullptr;
        int32_t first = 0;
        int32_t count = 0;
    };

    static int WorkerEntry(void* self);
    void WorkerLoop();
    bool TakeJobs(Group& group, JobBatch& outBatch);
    void RunJobs(const JobBatch& batch);
    bool FetchJobs(int& boundGroup, JobBatch& outBatch, bool mayStayUnlocked);
    bool AnyGroupHasWork() const;
    bool IsValidGroup(int group) const { return group >= 0 && group < m_GroupCount; }

    void Lock();
    void Unlock();

    int m_WorkerCount;
    int m_GroupCount;
    std::unique_ptr<Group[]> m_Groups;
    std::unique_ptr<Thread[]> m_Workers;
    std::atomic<bool> m_Quit{false};

    // The scheduler lock: a counter with a semaphore. The first locker takes
    // it without waiting; later lockers wait; an unlock that leaves waiters
    // signals once.
    alignas(64) std::atomic<int32_t> m_LockCount{0};
    Semaphore m_LockSemaphore;

    // Each on its own line: the submitter reads the idle count at every job,
    // every worker reads the last group at every fetch, and neither should
    // miss because the lock counter next to it changed hands.
    alignas(64) std::atomic<int32_t> m_IdleWorkers{0};
    Semaphore m_WorkSemaphore;
    alignas(64) std::atomic<int32_t> m_LastGroup{0};
};

/// The process-wide scheduler: min(processor count - 1, 128) workers and 16
/// groups. Created during engine initialisation, destroyed at clean-up.
void CreateJobScheduler();
/// The same with a given worker count (benchmarks and tests that fix it).
void CreateJobScheduler(int workerCount);
void DestroyJobScheduler();
JobScheduler* GetJobScheduler();
/// The worker count CreateJobScheduler uses for a processor count.
int JobSchedulerWorkerCountFor(int processorCount);
/// The processors this process may run on (its affinity mask; the online
/// count when the mask cannot be read). More workers than that only take
/// turns on the same cores.
int JobSchedulerProcessorCount();
