#include "Runtime/Core/Jobs/JobScheduler.h"

#include <unistd.h>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Threads/Thread.h"

namespace
{
JobScheduler* s_JobScheduler = nullptr;
constexpr size_t kJobArrayGranularity = 256;
constexpr int kFetchesBeforeIdle = 256;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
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
    group.state.store(1, std::memory_order_release);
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
    const int32_t index = group.submitted.load(std::memory_order_relaxed);
    if (size_t(index) >= group.jobs.size())
        return false;  // more jobs than the group was opened for
    group.state.fetch_add(1, std::memory_order_acq_rel);
    group.jobs[size_t(index)] = Job{function, userData, result};
    // Publish the job only after it is written.
    const int32_t submitted = group.submitted.fetch_add(1, std::memory_order_release) + 1;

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

bool JobScheduler::TakeJob(Group& group, Job& outJob)
{
    int32_t next = group.nextJob.load(std::memory_order_acquire);
    while (next < group.submitted.load(std::memory_order_acquire))
    {
        if (group.nextJob.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel))
        {
            outJob = group.jobs[size_t(next)];
            return true;
        }
    }
    return false;
}

void JobScheduler::RunJob(Group& group, const Job& job)
{
    const int32_t value = job.function(job.userData);
    if (job.result)
    {
        std::atomic_thread_fence(std::memory_order_release);
        *job.result = value;
    }
    if (group.state.fetch_sub(1, std::memory_order_acq_rel) == 1)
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

bool JobScheduler::FetchJob(int& boundGroup, Job& outJob, Group*& outGroup, bool mayStayBound)
{
    const int lastGroup = m_LastGroup.load(std::memory_order_acquire);
    if (boundGroup >= 0 && boundGroup == lastGroup)
    {
        Group& bound = m_Groups[size_t(boundGroup)];
        if (TakeJob(bound, outJob))
        {
            outGroup = &bound;
            return true;
        }
    }

    // Look without the lock first: a worker spinning through the locked scan
    // would hold up submitters and waiters for nothing.
    if (boundGroup < 0 && mayStayBound && !AnyGroupHasWork())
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
        if (group.state.load(std::memory_order_acquire) > 0 && TakeJob(group, outJob))
        {
            boundGroup = index;
            ++group.attachedWorkers;
            m_LastGroup.store(index, std::memory_order_release);
            outGroup = &group;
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
        Job job;
        Group* group = nullptr;
        // The last look before going idle takes the locked path, which also
        // unbinds the worker: an idle worker is never attached to a group.
        const bool lastLook = emptyFetches + 1 >= kFetchesBeforeIdle;
        if (FetchJob(boundGroup, job, group, !lastLook))
        {
            RunJob(*group, job);
            emptyFetches = 0;
            continue;
        }
        // PERF: a submitter usually feeds jobs one by one, faster than a
        // sleep and wake-up would take; look again a few times before going
        // idle, so a stream of small jobs costs no system calls.
        if (++emptyFetches < kFetchesBeforeIdle)
        {
            CpuRelax();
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
    if (group.state.fetch_sub(1, std::memory_order_acq_rel) != 1)
    {
        m_LastGroup.store(groupId, std::memory_order_release);
        Job job;
        while (TakeJob(group, job))
            RunJob(group, job);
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

void CreateJobScheduler()
{
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    s_JobScheduler = new JobScheduler(JobSchedulerWorkerCountFor(int(processors > 0 ? processors : 1)),
                                      JobScheduler::kDefaultGroupCount, -1);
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
