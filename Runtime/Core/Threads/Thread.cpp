/*
 * Starts, joins and prioritises one POSIX thread per object. Run stores the entry function,
 * creates the thread and records its handle while holding m_StartGate; RunThreadWrapper waits for
 * that gate, sets up the temporary allocator, calls the entry and then clears m_Running.
 * WaitForExit joins and drops the handle, after which Run may be called again. Priorities go
 * through the ThreadScheduler, with levels turned into numbers by ComputeSchedulingPriority.
 */
#include "Runtime/Core/Threads/Thread.h"

#include <cstdint>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Threads/ThreadScheduler.h"

int ComputeSchedulingPriority(int level, int minimum, int maximum, int defaultPriority)
{
    switch (level)
    {
        case kThreadPriorityHighest:
            return maximum;
        case kThreadPriorityNormal:
            return defaultPriority;
        case kThreadPriorityBelowNormal:
            // With minimum 1 and default 50 this gives 1 + 49 / 2 = 25.
            return minimum + (defaultPriority - minimum) / 2;
        default:
            return minimum;
    }
}

Thread::Thread(ThreadScheduler* scheduler)
    : m_Scheduler(scheduler ? *scheduler : GetSystemThreadScheduler())
{
}

// Does not join. The new thread works on this object, so call WaitForExit before destroying it.
Thread::~Thread() = default;

void Thread::Run(EntryFunction entry, void* userData, size_t stackSize, int processor)
{
    m_QuitRequested.store(false, std::memory_order_release);
    m_Entry = entry;
    m_UserData = userData;
    // Set before the thread exists, so the entry finds IsRunning() true from its first statement.
    m_Running.store(true, std::memory_order_release);

    m_DefaultPriority = 0;
    m_Processor = processor;

    pthread_attr_t attributes;
    pthread_attr_t* attributesToUse = nullptr;
    if (stackSize != 0)
    {
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, stackSize);
        attributesToUse = &attributes;
    }
    // Held until Run returns, so the default priority and any kept level are also settled before
    // the entry starts.
    MutexLock gate(m_StartGate);
    pthread_t handle = 0;
    const int created = pthread_create(&handle, attributesToUse, RunThreadWrapper, this);
    if (attributesToUse)
        pthread_attr_destroy(attributesToUse);
    if (created != 0)
    {
        // A thread that cannot be created leaves no handle; nothing runs.
        m_Handle = 0;
        m_HasHandle = false;
        m_Running.store(false, std::memory_order_release);
        return;
    }
    m_Handle = handle;
    m_HasHandle = true;

    int policy = 0;
    int priority = 0;
    if (m_Scheduler.GetParameters(m_Handle, policy, priority) == 0)
        m_DefaultPriority = priority;

    // A level set during an earlier run is kept and applied again here, after the new default has
    // been read.
    if (m_Priority != kThreadPriorityNormal)
        ApplyPriority(m_Priority);
}

void* Thread::RunThreadWrapper(void* argument)
{
    Thread& self = *static_cast<Thread*>(argument);
    {
        // Locked only to wait for Run to finish, and released at once so that the entry does not
        // hold it.
        MutexLock gate(self.m_StartGate);
    }
    ThreadInitializeTempAllocator(kThreadTempAllocatorSize);
    // The requested processor index is not applied on this platform.
    const int result = self.m_Entry(self.m_UserData);
    // Release ordering stands in for the memory barrier after clearing the
    // flag: everything the thread wrote is visible once IsRunning() is false.
    self.m_Running.store(false, std::memory_order_release);
    // Runs after m_Running is cleared, so IsRunning() being false does not mean the thread has
    // ended; only the join shows that.
    ThreadCleanupAllocators();
    return reinterpret_cast<void*>(intptr_t(result));
}

bool Thread::IsCurrentThread() const
{
    // The flag is tested first because POSIX reserves no pthread_t value for "no thread", not even
    // 0.
    return m_HasHandle && pthread_equal(m_Handle, pthread_self());
}

void Thread::WaitForExit(bool signalQuit)
{
    if (IsRunning() && signalQuit)
        m_QuitRequested.store(true, std::memory_order_release);

    if (IsCurrentThread())
        LogError(FormatLogText(kThreadJoinItself, m_Name ? m_Name : ""));

    // A thread whose entry has already returned still needs the join to free its system resources.
    // A second call finds no handle and skips it.
    if (m_HasHandle)
    {
        const int result = pthread_join(m_Handle, nullptr);
        if (result != 0)
        {
            LogError(FormatLogText(kThreadJoinFailed, result));
            // The handle is dropped below; detach so the system still
            // reclaims the thread when it ends.
            pthread_detach(m_Handle);
        }
    }
    m_Handle = 0;
    m_HasHandle = false;
    m_Running.store(false, std::memory_order_release);
}

void Thread::SetPriority(int level)
{
    if (!IsRunning() || !m_HasHandle || level == m_Priority)
        return;
    m_Priority = level;
    ApplyPriority(level);
}

void Thread::ApplyPriority(int level)
{
    int policy = 0;
    int current = 0;
    if (m_Scheduler.GetParameters(m_Handle, policy, current) != 0)
    {
        LogError(kThreadGetSchedParamFailed);
        return;
    }
    const int target = ComputeSchedulingPriority(level, m_Scheduler.MinimumPriority(policy),
                                                 m_Scheduler.MaximumPriority(policy),
                                                 m_DefaultPriority);
    // Under Linux's default policy the range is 0 to 0, so every level normally ends here.
    if (target == current)
        return;
    if (m_Scheduler.SetParameters(m_Handle, policy, target) != 0)
        LogError(kThreadSetSchedParamFailed);
}
