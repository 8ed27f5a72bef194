#pragma once
#include <semaphore.h>

/// The system calls a Semaphore makes. Each answers 0 on success, or -1 with
/// errno set, as the POSIX calls do.
struct SemaphorePlatform
{
    int (*open)(sem_t* semaphore);
    int (*close)(sem_t* semaphore);
    int (*wait)(sem_t* semaphore);
    int (*post)(sem_t* semaphore);
};

/// Replaces the system calls of Semaphores made from now on (null: the
/// system's), so that tests can force a failing call. Not thread-safe.
void SetSemaphorePlatformForTests(const SemaphorePlatform* platform);

/// A counting semaphore, initial count 0; waiters wake in arrival order.
/// A failing system call is logged and otherwise ignored: the caller goes on.
/// One that failed to open neither blocks nor counts.
class Semaphore
{
public:
    Semaphore();
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    /// Adds one to the count and wakes a waiter.
    void Signal();
    /// Blocks until the count is positive, then takes one.
    void WaitForSignal();

private:
    const SemaphorePlatform* m_Platform;
    bool m_IsOpen;
    sem_t m_Semaphore;
};
