#pragma once
#include <pthread.h>

/// The scheduling calls a Thread makes, behind an interface so that the
/// priority mapping can be tested against a policy whose range is not empty
/// (Linux's default policy has minimum = maximum = 0).
class ThreadScheduler
{
public:
    virtual ~ThreadScheduler() = default;
    /// pthread_getschedparam: 0 on success, an error number otherwise.
    virtual int GetParameters(pthread_t thread, int& outPolicy, int& outPriority) = 0;
    /// pthread_setschedparam: 0 on success, an error number otherwise.
    virtual int SetParameters(pthread_t thread, int policy, int priority) = 0;
    virtual int MinimumPriority(int policy) = 0;
    virtual int MaximumPriority(int policy) = 0;
};

/// The scheduler that calls the system.
ThreadScheduler& GetSystemThreadScheduler();
