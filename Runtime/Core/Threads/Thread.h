#pragma once
#include <atomic>
#include <cstddef>
#include <pthread.h>

#include "Runtime/Core/Threads/Mutex.h"

class ThreadScheduler;

/// Priority levels of a Thread, 0 to 4.
enum ThreadPriority : int
{
    kThreadPriorityLowest = 0,
    kThreadPriorityBelowNormal = 1,
    kThreadPriorityNormal = 2,  // the system's default; nothing is changed at start
    kThreadPriorityAboveNormal = 3,
    kThreadPriorityHighest = 4,
};

/// The scheduling priority a level asks for, within the policy's range:
/// 4 the maximum, 2 the default, 1 halfway from the minimum to the default
/// (rounded toward zero), anything else the minimum.
int ComputeSchedulingPriority(int level, int minimum, int maximum, int defaultPriority);

/// A POSIX thread that runs one function. The thread gets its own temporary
/// memory stack for its whole life.
class Thread
{
public:
    /// The function a thread runs; its result is the thread's exit value.
    using EntryFunction = int (*)(void* userData);

    /// scheduler: where priorities are read and set; the system's by default.
    explicit Thread(ThreadScheduler* scheduler = nullptr);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /// Starts entry(userData) on a new thread. stackSize 0 keeps the system's
    /// default stack. processor (-1 = any) is recorded but not applied here.
    void Run(EntryFunction entry, void* userData, size_t stackSize = 0, int processor = -1);

    /// Raises the quit flag first when signalQuit is set and the thread is
    /// running, then joins the thread. Joining from the thread itself is
    /// reported as an error.
    void WaitForExit(bool signalQuit = true);

    /// On a running thread whose level differs: stores and applies the level.
    void SetPriority(int level);
    int GetPriority() const { return m_Priority; }

    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }
    /// Thread bodies that loop poll this to know when to stop.
    bool IsQuitSignaled() const { return m_QuitRequested.load(std::memory_order_acquire); }
    /// True when the calling thread is this thread.
    bool IsCurrentThread() const;

    /// The name shown in messages; not copied, so it must outlive the thread.
    void SetName(const char* name) { m_Name = name; }
    const char* GetName() const { return m_Name; }

    /// The scheduling priority the system gave the thread at creation.
    int GetDefaultPriority() const { return m_DefaultPriority; }
    /// The POSIX handle; 0 when not started or already joined.
    pthread_t GetHandle() const { return m_Handle; }

private:
    static void* RunThreadWrapper(void* self);
    void ApplyPriority(int level);

    ThreadScheduler& m_Scheduler;
    pthread_t m_Handle = 0;
    bool m_HasHandle = false;
    // Held by Run until the handle is stored, so that the new thread's entry
    // (which may ask whether it is the current thread) never sees a half-set
    // handle.
    Mutex m_StartGate;
    int m_DefaultPriority = 0;
    int m_Processor = -1;

    EntryFunction m_Entry = nullptr;
    void* m_UserData = nullptr;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_QuitRequested{false};
    int m_Priority = kThreadPriorityNormal;
    const char* m_Name = nullptr;
};
