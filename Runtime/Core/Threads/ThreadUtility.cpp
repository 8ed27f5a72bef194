/*
 * Remembers one thread as the main one in a single atomic id, so other threads can compare
 * themselves with it without a lock, and passes sleeping on to the process clock.
 */
#include "Runtime/Core/Threads/ThreadUtility.h"

#include <atomic>

#include "Runtime/Core/Time/Clock.h"

namespace
{
// pthread_t is an integer on Linux; 0 is never a live thread.
std::atomic<pthread_t> s_MainThreadId{0};
}  // namespace

ThreadId CurrentThreadId()
{
    return pthread_self();
}

void SetCurrentThreadAsMainThread()
{
    s_MainThreadId.store(pthread_self(), std::memory_order_release);
}

ThreadId GetMainThreadId()
{
    return s_MainThreadId.load(std::memory_order_acquire);
}

bool CurrentThreadIsMainThread()
{
    const pthread_t mainThread = s_MainThreadId.load(std::memory_order_acquire);
    // The test for 0 comes first, so nothing matches before start-up has recorded a thread.
    return mainThread != 0 && pthread_equal(mainThread, pthread_self());
}

void SleepSeconds(double seconds)
{
    GetClock().Sleep(seconds);
}
