#pragma once
#include <semaphore.h>

/// A counting semaphore, initial count 0.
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
    sem_t m_Semaphore;
};
