#pragma once
#include <pthread.h>

/// A recursive mutex: the owning thread may lock it again, and must unlock it
/// as often as it locked it.
class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    /// True when acquired.
    bool TryLock();
    /// True when another thread holds the mutex. (The caller's own hold does
    /// not count: a recursive try-lock succeeds and is undone at once.)
    bool IsLockedElsewhere();

    // Lowercase aliases so that std::scoped_lock and std::unique_lock work.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    pthread_mutex_t m_Mutex;
};

/// Locks a Mutex for the lifetime of the scope.
class MutexLock
{
public:
    explicit MutexLock(Mutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
    ~MutexLock() { m_Mutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_Mutex;
};
