#pragma once
#include <pthread.h>

using ThreadId = pthread_t;

/// The calling thread's POSIX id.
ThreadId CurrentThreadId();

/// Records the calling thread as the main thread. The engine's start-up calls
/// it before the memory manager installs its allocators.
void SetCurrentThreadAsMainThread();
/// The thread recorded by SetCurrentThreadAsMainThread; 0 before that.
ThreadId GetMainThreadId();
/// True on the recorded main thread; false everywhere before one is recorded.
bool CurrentThreadIsMainThread();

/// Sleeps the whole seconds and the fraction in whole microseconds, through
/// the process clock (Runtime/Core/Time/Clock.h), so tests can replace it.
void SleepSeconds(double seconds);
