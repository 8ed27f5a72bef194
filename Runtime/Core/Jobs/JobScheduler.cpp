#include "Runtime/Core/Jobs/JobScheduler.h"

#include <sched.h>
#include <unistd.h>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Core/Threads/Thread.h"

namespace
{
JobScheduler* s_JobScheduler = nullptr;
constexpr size_t kJobArrayGranularity = 256;
constexpr int kFetchesBeforeIdle = 256;
// Empty fetches after which a worker yields its core between looks instead
// of only pausing: on a busy machine the thread that would feed it may be
// waiting for that very core.
constexpr int kFetchesBeforeYield = 64;
constexpr int kMaxPausesPerLook = 64;
constexpr int32_t kMaxJobsPerTake = 16;
// How many times a waiter looks at its group's count before it sleeps on
// the group's semaphore: the last jobs usually finish within microseconds,
// sooner than a wake-up through the kernel would arrive.
constexpr int kWaitSpins = 4096;

// A group used without BeginGroup, or after its wait, is a caller's bug: it
// is flagged in debug builds, and the call does nothing in every build.
void ReportGroupNotOpen([[maybe_unused]] int group)
{
#ifndef NDEBUG
    ReportLogMessage(FormatString(kJobSchedulerGroupNotOpen, group).c_str(), 0, __FILE__, __LINE__, kLogModeAssert,
                     0);
#endif
}

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits a little longer after each empty look, so that starving workers do
// not keep pulling the submission counters out of the submitter's cache.
void BackOff(int emptyFetches)
{
    if (emptyFetches >= kFetchesBeforeYield)
    {
        sched_yield();
        return;
    }
    const int pauses = emptyFetches >= 6 ? kMaxPausesPerLook : 1 << emptyFetches;
    for (int i = 0; i < pauses; ++i)
        CpuRelax();
}
}  // namespace

JobScheduler::JobScheduler(int workerCount, int groupCount, int firstProcessor)
    : m_WorkerCount(workerCount > 0 ? workerCount : 0),
      m_GroupCount(groupCount > 0 ? groupCount : 0),
      m_Groups(new Group[size_t(m_GroupCount)])
{
    if (m_WorkerCount > 0)
    {
        m_Workers.reset(new Thread[size_t(m_WorkerCount)]);
        for (int i = 0; i < m_WorkerCount; ++i)
        {
            m_Workers[size_t(i)].SetName(kJobWorkerThreadName);
            m_Workers[size_t(i)].Run(WorkerEntry, this, 0, firstProcessor < 0 ? -1 : firstProcessor + i);
        }
    }
}

JobScheduler::~JobScheduler()
{
    if (m_WorkerCount > 0)
    {
        m_Quit.store(true, std::memory_order_seq_cst);
        for (int i = 0; i < m_WorkerCount; ++i)
            m_WorkSemaphore.Signal();
        for (int i = 0; i < m_WorkerCount; ++i)
            m_Workers[size_t(i)].WaitForExit(true);
    }
}

const Thread& JobScheduler::GetWorker(int index) const
{
    return m_Workers[size_t(index)];
}

void JobScheduler::Lock()
{
    if (m_LockCount.fetch_add(1, std::memory_order_acquire) > 0)
        m_LockSemaphore.WaitForSignal();
}

void JobScheduler::Unlock()
{
    if (m_LockCount.fetch_sub(1, std::memory_order_release) > 1)
        m_LockSemaphore.Signal();
}

int JobScheduler::BeginGroup(int jobCount)
{
    Lock();
    int taken = -1;
    for (int i = 0; i < m_GroupCount && taken < 0; ++i)
    {
        if (m_Groups[size_t(i)].state.load(std::memory_order_acquire) == -1 &&
            m_Groups[size_t(i)].attachedWorkers == 0)
            taken = i;
    }
    if (taken < 0)
    {
        for (int i = 0; i < m_GroupCount && taken < 0; ++i)
        {
            if (m_Groups[size_t(i)].state.load(std::memory_order_acquire) == -1)
                taken = i;
        }
        // Workers still bound to a free group may be reading its counters;
        // wait for them to move on before the group is reset.
        while (taken >= 0 && m_Groups[size_t(taken)].attachedWorkers != 0)
        {
            Unlock();
            Lock();
        }
    }
    if (taken < 0)
    {
        Unlock();
        LogError(kJobSchedulerTooManyGroups);
        return -1;
    }

    Group& group = m_Groups[size_t(taken)];
    const size_t count = jobCount > 0 ? size_t(jobCount) : 0;
    const size_t capacity = (count + kJobArrayGranularity - 1) / kJobArrayGranularity * kJobArrayGranularity;
    group.jobs.Reserve(capacity);
    group.jobs.ResizeUninitialized(count);
    group.nextJob.store(0, std::memory_order_relaxed);
    group.submitted.store(0, std::memory_order_relaxed);
    group.declared = int32_t(count);
    // The group starts counted as open plus every declared job; WaitForGroup
    // takes back the open count and the jobs that were never submitted. The
    // count reaches 0 exactly when the group is closed and every submitted
    // job has finished, and submitting costs no update of a counter that
    // the workers keep writing.
    group.state.store(1 + int32_t(count), std::memory_order_release);
    Unlock();
    return taken;
}

bool JobScheduler::SubmitJob(int groupId, JobFunction function, void* userData, int32_t* result)
{
    if (m_WorkerCount == 0)
    {
        const int32_t value = function(userData);
        if (result)
            *result = value;
        return true;
    }
    if (!IsValidGroup(groupId))
    {
        LogError(kJobSchedulerInvalidGroup);
        return false;
    }
    Group& group = m_Groups[size_t(groupId)];
    // A closed group keeps the job array of its last use: a job written
    // there would be counted as submitted but never run.
    if (group.state.load(std::memory_order_acquire) < 1)
    {
        ReportGroupNotOpen(groupId);
        return false;
    }
    const int32_t index = group.submitted.load(std::memory_order_relaxed);
    if (size_t(index) >= group.jobs.size())
        return false;  // more jobs than the group was opened for
    group.jobs[size_t(index)] = Job{function, userData, result};
    // Publish the job only after it is written. One thread feeds a group
    // (the index above is read before it is written), so a release store
    // does: unlike a locked add it does not stall the submitter until the
    // workers reading the counter hand its cache line back.
    const int32_t submitted = index + 1;
    group.submitted.store(submitted, std::memory_order_release);

    // Wake up to as many idle workers as there are jobs not yet taken. The
    // idle count is read first: the next-job counter is written by every
    // worker, and reading it on each submission would stall the submitter.
    if (m_IdleWorkers.load(std::memory_order_acquire) <= 0)
        return true;
    int32_t toWake = submitted - group.nextJob.load(std::memory_order_acquire);
    for (; toWake > 0; --toWake)
    {
        if (m_IdleWorkers.load(std::memory_order_acquire) <= 0)
            break;
        if (m_IdleWorkers.fetch_sub(1, std::memory_order_acq_rel) <= 0)
        {
            m_IdleWorkers.fetch_add(1, std::memory_order_acq_rel);
            break;
        }
        m_WorkSemaphore.Signal();
    }
    return true;
}

bool JobScheduler::TakeJobs(Group& group, JobBatch& outBatch)
{
    int32_t next = group.nextJob.load(std::memory_order_acquire);
    for (;;)
    {
        const int32_t available = group.submitted.load(std::memory_order_acquire) - next;
        if (available <= 0)
            return false;
        // PERF: when the queue has run ahead of the workers, take a share of
        // it at once, so that a stream of tiny jobs costs one compare-and-
        // swap and one count update per batch instead of per job.
        int32_t count = available / (m_WorkerCount + 1);
        count = count < 1 ? 1 : (count > kMaxJobsPerTake ? kMaxJobsPerTake : count);
        if (group.nextJob.compare_exchange_weak(next, next + count, std::memory_order_acq_rel))
        {
            outBatch.group = &group;
            outBatch.first = next;
            outBatch.count = count;
            return true;
        }
    }
}

void JobScheduler::RunJobs(const JobBatch& batch)
{
    Group& group = *batch.group;
    for (int32_t i = 0; i < batch.count; ++i)
    {
        const Job& job = group.jobs[size_t(batch.first + i)];
        const int32_t value = job.function(job.userData);
        if (job.result)
        {
            std::atomic_thread_fence(std::memory_order_release);
            *job.result = value;
        }
    }
    if (group.state.fetch_sub(batch.count, std::memory_order_acq_rel) == batch.count)
        group.done.Signal();
}

bool JobScheduler::AnyGroupHasWork() const
{
    for (int i = 0; i < m_GroupCount; ++i)
    {
        const Group& group = m_Groups[size_t(i)];
        if (group.state.load(std::memory_order_relaxed) > 0 &&
            group.nextJob.load(std::memory_order_relaxed) < group.submitted.load(std::memory_order_relaxed))
            return true;
    }
    return false;
}

bool JobScheduler::FetchJobs(int& boundGroup, JobBatch& outBatch, bool mayStayUnlocked)
{
    const int lastGroup = m_LastGroup.load(std::memory_order_acquire);
    if (boundGroup >= 0 && boundGroup == lastGroup && TakeJobs(m_Groups[size_t(boundGroup)], outBatch))
        return true;

    // Look without the lock first: a worker spinning through the locked scan
    // would hold up submitters and waiters for nothing. A bound worker whose
    // group ran dry stays bound meanwhile: its submitter is usually about to
    // add the next job, and dropping and retaking the binding would cost two
    // trips through the lock per job. The last look before going idle
    // (mayStayUnlocked false) unbinds, and so does the first look after the
    // group was freed, so that BeginGroup may hand it out again at once.
    if (mayStayUnlocked && !AnyGroupHasWork() &&
        (boundGroup < 0 || m_Groups[size_t(boundGroup)].state.load(std::memory_order_acquire) > 0))
        return false;

    Lock();
    if (boundGroup >= 0)
        --m_Groups[size_t(boundGroup)].attachedWorkers;
    boundGroup = -1;
    bool found = false;
    for (int offset = 0; offset < m_GroupCount && !found; ++offset)
    {
        const int index = (lastGroup + offset) % m_GroupCount;
        Group& group = m_Groups[size_t(index)];
        if (group.state.load(std::memory_order_acquire) > 0 && TakeJobs(group, outBatch))
        {
            boundGroup = index;
            ++group.attachedWorkers;
            // Every worker reads the hint at every fetch: write it only when
            // it changes.
            if (index != lastGroup)
                m_LastGroup.store(index, std::memory_order_release);
            found = true;
        }
    }
    Unlock();
    return found;
}

int JobScheduler::WorkerEntry(void* self)
{
    static_cast<JobScheduler*>(self)->WorkerLoop();
    return 0;
}

void JobScheduler::WorkerLoop()
{
    int boundGroup = -1;
    int emptyFetches = 0;
    while (!m_Quit.load(std::memory_order_acquire))
    {
        // The last look before going idle takes the locked path, which also
        // unbinds the worker: an idle worker is never attached to a group,
        // so BeginGroup never waits for a sleeping one.
        const bool lastLook = emptyFetches + 1 >= kFetchesBeforeIdle;
        JobBatch batch;
        if (FetchJobs(boundGroup, batch, !lastLook))
        {
            RunJobs(batch);
            emptyFetches = 0;
            continue;
        }
        // PERF: a submitter usually feeds jobs one by one, faster than a
        // sleep and wake-up would take; look again a few times before going
        // idle, so a stream of small jobs costs no system calls.
        if (++emptyFetches < kFetchesBeforeIdle)
        {
            BackOff(emptyFetches);
            continue;
        }
        emptyFetches = 0;
        m_IdleWorkers.fetch_add(1, std::memory_order_acq_rel);
        m_WorkSemaphore.WaitForSignal();
    }
    if (boundGroup >= 0)
    {
        Lock();
        --m_Groups[size_t(boundGroup)].attachedWorkers;
        Unlock();
    }
}

void JobScheduler::WaitForGroup(int groupId)
{
    if (!IsValidGroup(groupId))
    {
        LogError(kJobSchedulerInvalidGroup);
        return;
    }
    Group& group = m_Groups[size_t(groupId)];
    // An open group counts at least 1 until its wait. Waiting on a free group
    // would take its count below -1, where no job ever signals it, and leave
    // the group unusable for good.
    if (group.state.load(std::memory_order_acquire) < 1)
    {
        ReportGroupNotOpen(groupId);
        return;
    }
    const int32_t neverSubmitted = group.declared - group.submitted.load(std::memory_order_acquire);
    const int32_t release = 1 + neverSubmitted;
    if (group.state.fetch_sub(release, std::memory_order_acq_rel) != release)
    {
        if (m_LastGroup.load(std::memory_order_relaxed) != groupId)
            m_LastGroup.store(groupId, std::memory_order_release);
        JobBatch batch;
        while (TakeJobs(group, batch))
            RunJobs(batch);
        // The workers hold the last batches. Look for their end a while
        // before sleeping; the semaphore is taken either way, since the
        // last job signals it.
        for (int spin = 0; spin < kWaitSpins && group.state.load(std::memory_order_acquire) > 0; ++spin)
            CpuRelax();
        group.done.WaitForSignal();
    }
    // Pairs with the release fence before each result store.
    std::atomic_thread_fence(std::memory_order_acquire);
    group.state.fetch_sub(1, std::memory_order_acq_rel);
}

int JobSchedulerWorkerCountFor(int processorCount)
{
    const int workers = processorCount - 1;
    return workers < 0 ? 0 : (workers > JobScheduler::kMaxWorkers ? JobScheduler::kMaxWorkers : workers);
}

int JobSchedulerProcessorCount()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0)
    {
        const int count = CPU_COUNT(&mask);
        if (count > 0)
            return count;
    }
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    return processors > 0 ? int(processors) : 1;
}

void CreateJobScheduler()
{
    s_JobScheduler = new JobScheduler(JobSchedulerWorkerCountFor(JobSchedulerProcessorCount()),
                                      JobScheduler::kDefaultGroupCount, -1);
}

void CreateJobScheduler(int workerCount)
{
    s_JobScheduler = new JobScheduler(JobSchedulerWorkerCountFor(workerCount + 1), JobScheduler::kDefaultGroupCount, -1);
}

void DestroyJobScheduler()
{
    delete s_JobScheduler;
    s_JobScheduler = nullptr;
}

JobScheduler* GetJobScheduler()
{
    return s_JobScheduler;
}
