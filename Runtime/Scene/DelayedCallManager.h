#pragma once
// DelayedCallManager: the engine's timer queue. A call runs a callback on an
// object after a delay, once or repeatedly, in the frame phases its mode
// allows; the player loop runs one pass per phase with that phase's mask.
// Script Invoke, coroutine waits, the first Start, waiting for web requests
// and delayed destruction are all delayed calls.
//
// A call is bound to its object by instance id: when the object is gone by
// the time the call is visited, the call is dropped. User data carry an
// optional clean-up that runs exactly once: after a single call ran, or when
// a call is cancelled, dropped, or still queued at the manager's end.
//
// Due times are doubles on the time source's clock, so a long-running
// process keeps sub-millisecond rates (a float stops advancing 0.01 s steps
// after about 72 hours).
//
// Main thread only; no lock.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Runtime/Core/Managers/GameManager.h"

struct ClassBinding;

/// Bits of a call's mode. The player loop passes one of the phase bits as a
/// pass's mask.
enum DelayedCallMode : int
{
    kRunFixedFrameRate = 1,       // the delayed-call phase of each fixed step
    kRunDynamicFrameRate = 2,     // after the update and after the late-update behaviours
    kRunStartupFrame = 4,         // at the start of the frame, before the fixed steps
    kWaitForNextFrame = 8,        // not before the frame after the one it was scheduled (or repeated) in
    kEndOfFrame = 32,             // at the end of the frame, after rendering
    kDelayedDestroyMode = kRunFixedFrameRate | kRunDynamicFrameRate,  // 3
};

/// What the manager reads the time from: the player's time manager (the
/// fixed clock during fixed steps, the frame clock otherwise) once it
/// exists, a fake clock in tests.
class DelayedCallTimeSource
{
public:
    virtual ~DelayedCallTimeSource() = default;
    /// Seconds on the clock of the phase being run.
    virtual double GetCurrentTime() = 0;
    virtual int GetFrameCount() = 0;
};

/// Installs the time source (not owned); null restores the default, which
/// answers time 0 and frame 0. The first call queued on the default after
/// each change logs an error: on it, calls with a delay never come due.
void SetDelayedCallTimeSource(DelayedCallTimeSource* source);
DelayedCallTimeSource& GetDelayedCallTimeSource();

using DelayedCallFunction = void (*)(Object* object, void* userData);
using DelayedCallCleanupFunction = void (*)(void* userData);
/// A cancel filter: true for the calls to cancel.
using DelayedCallPredicate = bool (*)(void* userData, void* argument);

class DelayedCallManager : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(DelayedCallManager, 98)
public:
    /// A repeating call runs at most this many times in one pass; the runs
    /// it still owes are not dropped, they follow in later passes.
    static constexpr int kMaxRunsPerPass = 1000;

    explicit DelayedCallManager(int memoryLabel);
    /// Runs the clean-up of every call still queued, in queue order.
    ~DelayedCallManager() override;

    /// Queues a call. delay 0 means "due at once" (as -1); so does a delay
    /// that is not finite. repeatRate 0 (or NaN) is a single call; a
    /// repeating call finishes only when cancelled or dropped. A null object
    /// is bound to id 0 and so dropped when visited.
    void CallDelayed(DelayedCallFunction callback, Object* object, float delaySeconds, void* userData,
                     float repeatRateSeconds, DelayedCallCleanupFunction cleanup, int mode);
    /// Erases, in queue order, every call bound to the object with that
    /// callback for which the predicate is null or answers true for
    /// (user data, argument). Clean-ups run.
    void CancelCallDelayed(int32_t objectInstanceId, DelayedCallFunction callback,
                           DelayedCallPredicate predicate = nullptr, void* argument = nullptr);
    /// Erases every call bound to the object whose callback is a or b.
    void CancelAllCallDelayed(int32_t objectInstanceId, DelayedCallFunction a, DelayedCallFunction b);
    /// One pass over the due calls whose mode shares a bit with mask.
    /// Callbacks may schedule, cancel and destroy anything.
    void Update(int mask);

    /// Calls queued, for diagnostics and tests.
    size_t GetQueuedCallCount() const;
    int GetPassCounter() const { return m_PassCounter; }

private:
    struct Queue;
    std::unique_ptr<Queue> m_Queue;
    int32_t m_PassCounter = 0;
};

/// Work that other threads hand to the main thread (releases of records the
/// managed finaliser let go), run at the start of every pass before the
/// due calls. Null removes it. Safe to set from any thread.
using DelayedCallPassHook = void (*)();
void SetDelayedCallPassHook(DelayedCallPassHook hook);

/// The manager of the table's delayed-call slot; null when absent.
DelayedCallManager* GetDelayedCallManager();

/// Destroys the object through DestroyObjectHighLevel (not forced) after
/// delay seconds, in the fixed-step or update phases (mode 3). Nothing when
/// there is no manager.
void DestroyObjectDelayed(Object* object, float delaySeconds);

/// The class binding of DelayedCallManager, for RegisterAllClasses.
const ClassBinding& GetDelayedCallManagerClassBinding();

/// The block size of the pool "mempoolalloc" that queue nodes come from (one
/// node of the container); 0 before the first call was queued. The pool
/// lives while any manager does.
size_t GetDelayedCallNodePoolBlockSize();
