// Two waits of the managed runtime, replaced in the ThreadSanitizer build so
// that its collections can stop threads there.
//
// A collection stops every attached thread with a signal: the thread
// answers from the handler, then waits in sigsuspend for the signal that
// resumes it. ThreadSanitizer delivers a signal at once only while the
// thread sits in a call it counts as blocking (sleeps, condition and
// semaphore waits, poll and I/O). Anywhere else it holds the signal back
// and runs the handler when the thread next leaves one of its interceptors.
// Two things then go wrong:
//
// - pthread_mutex_lock does not count as blocking. A thread that waits for
//   the collector's lock while another thread holds it for a collection
//   never answers the collector's signal, and the collector never lets go
//   of the lock.
// - sigsuspend does not count as blocking either, so the resuming signal is
//   held back too, and run from inside the held-back suspend handler. Both
//   runs save the thread's signal mask in one slot; the outer one restores
//   the inner one's copy, with every signal blocked. That thread never
//   answers a collection again, and the next one hangs.
//
// The runtime's archive is linked, in this build only, with its calls to
// pthread_mutex_lock and sigsuspend renamed to the two functions below (see
// CMakeLists.txt). The engine's own locks and waits are untouched.
#if defined(__SANITIZE_THREAD__)

#include <cerrno>
#include <ctime>

#include <poll.h>
#include <pthread.h>
#include <signal.h>

// A busy mutex is retried between short sleeps; a sleep is where a signal
// gets through at once. Every attempt goes through the checker's own
// trylock, so it still sees each acquisition.
extern "C" int VornaRuntimeMutexLock(pthread_mutex_t* mutex)
{
    for (;;)
    {
        const int result = pthread_mutex_trylock(mutex);
        if (result != EBUSY)
            return result;
        // Long enough not to spin a core through a collection, short next
        // to the lock's usual hold (a thread-local buffer's refill).
        timespec pause{0, 20 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// sigsuspend's exact contract (the mask swapped in for the wait alone, back
// to -1 and EINTR once a handler ran) through ppoll with no descriptors,
// which ThreadSanitizer counts as blocking.
extern "C" int VornaRuntimeSigsuspend(const sigset_t* mask)
{
    for (;;)
    {
        if (ppoll(nullptr, 0, nullptr, mask) < 0 && errno == EINTR)
            return -1;
    }
}

#endif
