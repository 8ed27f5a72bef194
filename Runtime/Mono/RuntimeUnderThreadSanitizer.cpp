// How the managed runtime stops threads, made to work under ThreadSanitizer.
//
// A collection stops every attached thread with a signal: the thread
// answers from the handler, then waits in sigsuspend for the signal that
// resumes it, and the collector scans its stack from the stack pointer and
// the registers of the context the handler was given. ThreadSanitizer
// delivers a signal at once only while the thread sits in a call it counts
// as blocking (sleeps, condition and semaphore waits, poll and I/O).
// Anywhere else it holds the signal back and runs the handler when the
// thread next leaves one of its interceptors, with a copy of the context of
// the moment the signal arrived. Three things then go wrong:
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
// - A held-back handler's context is stale: the thread went on from there,
//   often into deeper calls, and the references it loaded meanwhile sit in
//   registers and in frames below that stack pointer, where the collector
//   does not look.
//
// The runtime's archive is linked, in this build only, with its calls to
// pthread_mutex_lock, sigsuspend and sigaction renamed to the functions
// below (see CMakeLists.txt). The engine's own locks and waits are
// untouched.
#if defined(__SANITIZE_THREAD__)

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

#include <poll.h>
#include <pthread.h>
#include <ucontext.h>

namespace
{
using RuntimeHandler = void (*)(int, siginfo_t*, void*);

/// The runtime's handlers of the real-time signals (the ones it stops,
/// resumes and interrupts threads with), which the stand-in calls.
std::atomic<RuntimeHandler> s_RuntimeHandlers[_NSIG];

/// A held-back delivery gets the thread's context of now: the collector
/// then scans from this frame up, which holds every frame the thread has
/// pushed since and the registers those frames saved. A delivery the
/// kernel made directly keeps its own context (its frame lies between this
/// one and the interrupted stack pointer), so that a handler that redirects
/// the thread by rewriting it still can.
void RuntimeSignalStandIn(int signal, siginfo_t* info, void* context)
{
    const RuntimeHandler handler = s_RuntimeHandlers[signal].load(std::memory_order_acquire);
    if (!handler)
        return;
#if defined(__x86_64__)
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const auto given = reinterpret_cast<uintptr_t>(context);
    const auto interrupted = static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
    if (!(frame < given && given < interrupted))
    {
        ucontext_t now{};
        getcontext(&now);
        handler(signal, info, &now);
        return;
    }
#endif
    handler(signal, info, context);
}

bool IsHandlerFunction(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) && action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}
}  // namespace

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

// The runtime's real-time handlers are installed behind the stand-in above;
// every other signal, and every query, passes straight through. The
// previous action reads as the runtime's own handler where the stand-in
// was installed.
extern "C" int VornaRuntimeSigaction(int signal, const struct sigaction* action, struct sigaction* previous)
{
    if (signal < SIGRTMIN || signal > SIGRTMAX)
        return sigaction(signal, action, previous);
    const RuntimeHandler before = s_RuntimeHandlers[signal].load(std::memory_order_acquire);
    struct sigaction standIn;
    const struct sigaction* installed = action;
    if (action && IsHandlerFunction(*action))
    {
        standIn = *action;
        standIn.sa_sigaction = &RuntimeSignalStandIn;
        installed = &standIn;
        s_RuntimeHandlers[signal].store(action->sa_sigaction, std::memory_order_release);
    }
    const int result = sigaction(signal, installed, previous);
    if (result != 0)
        s_RuntimeHandlers[signal].store(before, std::memory_order_release);
    else if (previous && IsHandlerFunction(*previous) && previous->sa_sigaction == &RuntimeSignalStandIn)
        previous->sa_sigaction = before;
    return result;
}

#endif
