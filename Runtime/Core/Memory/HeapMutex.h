#pragma once
// The recursive lock of the pool heap. Taking and releasing it uncontended is
// inline: one compare-and-swap and one exchange, and plain stores while the
// process has a single thread (glibc's __libc_single_threaded, which its own
// malloc and mutexes consult the same way). A thread that finds it held spins
// briefly, then sleeps on a futex.
//
// Recursive because a locked heap operation may log, and logging may allocate
// from the same heap before the memory manager is installed.
#include <sys/single_threaded.h>

#include <atomic>
#include <cstdint>

class HeapMutex
{
public:
    HeapMutex() = default;
    HeapMutex(const HeapMutex&) = delete;
    HeapMutex& operator=(const HeapMutex&) = delete;

    void Lock()
    {
        if (!TryLock())
            LockContended();
    }

    /// Takes the lock unless another thread holds it; never waits. Lets a
    /// caller keep its fast path free of calls and hand the rare wait to an
    /// out-of-line path.
    bool TryLock()
    {
        const uintptr_t self = CurrentThread();
        if (m_Owner.load(std::memory_order_relaxed) == self)
        {
            ++m_Depth;  // only the owner reads or writes the depth
            return true;
        }
        if (__libc_single_threaded)
            m_State.store(kHeld, std::memory_order_relaxed);
        else if (uint32_t expected = kFree;
                 !m_State.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        m_Owner.store(self, std::memory_order_relaxed);
        m_Depth = 1;
        return true;
    }

    void Unlock()
    {
        if (Release())
            WakeOne();
    }

    /// Unlock without the wake-up: true when a sleeping thread must be woken
    /// with WakeOne, which the caller may do after the rest of its work.
    bool Release()
    {
        if (--m_Depth != 0)
            return false;
        m_Owner.store(0, std::memory_order_relaxed);
        // With one thread nobody can wait. A process that gained threads
        // while the lock was held takes the full path, which is always right.
        if (__libc_single_threaded)
        {
            m_State.store(kFree, std::memory_order_release);
            return false;
        }
        return m_State.exchange(kFree, std::memory_order_release) == kHeldWithSleepers;
    }

    /// Wakes one thread sleeping on the lock.
    void WakeOne();

    /// True when the calling thread holds the lock.
    bool IsHeldByCallingThread() const { return m_Owner.load(std::memory_order_relaxed) == CurrentThread(); }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kHeldWithSleepers = 2;

    // The thread pointer is unique among live threads and costs one move.
    static uintptr_t CurrentThread() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

    // Waits for the lock, then takes it for the calling thread.
    void LockContended();

    std::atomic<uint32_t> m_State{kFree};
    uint32_t m_Depth = 0;
    std::atomic<uintptr_t> m_Owner{0};
};

/// Holds a HeapMutex for the scope when asked to.
class OptionalHeapLock
{
public:
    OptionalHeapLock(HeapMutex& mutex, bool lock) : m_Mutex(lock ? &mutex : nullptr)
    {
        if (m_Mutex)
            m_Mutex->Lock();
    }
    ~OptionalHeapLock()
    {
        if (m_Mutex)
            m_Mutex->Unlock();
    }
    OptionalHeapLock(const OptionalHeapLock&) = delete;
    OptionalHeapLock& operator=(const OptionalHeapLock&) = delete;

private:
    HeapMutex* m_Mutex;
};
