#pragma once
// Coroutine: one running script coroutine, the enumerator a script method
// returned, stepped by the engine one MoveNext at a time. What the step
// yields decides when the next one runs: a number of seconds later, at the
// next fixed step, at the end of the frame, when another coroutine ends,
// when a web request or an asynchronous operation is done, or in the next
// frame.
//
// Every wait is a reference: the starter's, a pending delayed call's, a
// web-request or operation callback's, the awaited coroutine's hold on its
// waiter, and a running step's own. The record goes when the last one does,
// unless a managed Coroutine object still points to it; then it goes when
// that object is released.
//
// Waits are delayed calls bound to the owner behaviour, so a destroyed
// behaviour's pending steps are dropped with it. Stopping clears the owner;
// a step that still arrives finds none and is refused, and a web-request
// wait is dropped at its next poll.
//
// Main thread only, except ReleaseFromManagedOnAnyThread.
#include <cstddef>
#include <cstdint>

#include "Runtime/Mono/ScriptingTypes.h"

class AsyncOperation;
class MonoBehaviour;
class Object;

class Coroutine
{
public:
    /// A new record with count 1, not yet in any list.
    Coroutine(MonoBehaviour* owner, MonoObject* enumerator, ScriptingMethod* method, ScriptingMethod* moveNext,
              ScriptingMethod* current);
    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;

    /// One step: MoveNext, then what Current yields decides the next one.
    void Run();
    void Retain() { ++m_RefCount; }
    /// Drops one reference (also the clean-up of every wait); at zero the
    /// record leaves its waits and its list, and is deleted unless a
    /// managed object points to it.
    static void Release(void* coroutine);
    /// Leaves the owner's list and every wait on another coroutine; the
    /// pending continuations (if any) find no owner then.
    void Stop();

    /// The delayed-call callback of every wait: the next step, when object
    /// is still the owner; otherwise the continue failure error.
    static void ContinueCoroutine(Object* object, void* coroutine);
    /// The managed Coroutine object that pointed to the record is released.
    /// Main thread only.
    static void ReleaseFromManaged(Coroutine* coroutine);
    /// The same from any thread: off the main thread (the finaliser's) the
    /// record joins a locked list that the next delayed-call pass drains on
    /// the main thread, since the main thread may be running or unlinking
    /// that very record.
    static void ReleaseFromManagedOnAnyThread(Coroutine* coroutine);
    /// Releases what other threads handed over. Main thread only.
    static void ReleaseHandedOverRecords();
    /// Records handed over and not yet released, for tests.
    static size_t GetHandedOverCount();
    /// The managed object for the record (which then outlives its last
    /// reference until the object is released); null for null.
    static MonoObject* CreateManagedCoroutine(Coroutine* coroutine);
    /// The record a managed Coroutine object points to; null for null.
    static Coroutine* FromManaged(MonoObject* managed);
    /// Forgets the record in the managed object, so that it is released once.
    static void ClearManaged(MonoObject* managed);

    /// Started from a method of that name (not from a bare enumerator).
    bool HasMethodName(const char* name) const;
    bool IsInList() const { return m_InList; }
    bool IsDone() const { return m_Done; }
    int GetRefCount() const { return m_RefCount; }
    bool HasManagedWrapper() const { return m_HasManagedWrapper; }
    MonoBehaviour* GetOwner() const { return m_Owner; }
    MonoObject* GetEnumerator() const { return m_Enumerator; }
    Coroutine* GetWaiter() const { return m_Waiter; }
    Coroutine* GetAwaitedCoroutine() const { return m_AwaitedCoroutine; }

    /// The owner's list, in start order.
    Coroutine* GetNextInList() const { return m_Next; }

    /// Records alive, for tests.
    static int GetLiveCount();

private:
    friend class MonoBehaviour;
    friend struct CoroutineList;
    ~Coroutine();

    /// MoveNext; false also when it threw (outThrew set then).
    bool InvokeMoveNext(bool& outThrew);
    void ProcessCurrent();
    void HandleYieldInstruction(MonoObject* yielded);
    /// Queues ContinueCoroutine on the owner, holding a reference.
    void ScheduleContinuation(float delaySeconds, int mode);
    /// A web-request wait's test: a stopped coroutine's wait is dropped, as
    /// its request may run for long or never end.
    static bool IsStillRunning(void* coroutine);
    void RemoveFromList();

    Coroutine* m_Previous = nullptr;
    Coroutine* m_Next = nullptr;
    bool m_InList = false;
    MonoObject* m_Enumerator;
    uint32_t m_EnumeratorHandle = 0;
    ScriptingMethod* m_Method;
    ScriptingMethod* m_MoveNext;
    ScriptingMethod* m_Current;
    MonoBehaviour* m_Owner;
    int m_RefCount = 1;
    bool m_HasManagedWrapper = false;
    bool m_Done = false;
    Coroutine* m_Waiter = nullptr;
    Coroutine* m_AwaitedCoroutine = nullptr;
    AsyncOperation* m_AwaitedOperation = nullptr;  // one reference held
};

/// A behaviour's running coroutines, in start order (appended at the end).
struct CoroutineList
{
    Coroutine* first = nullptr;
    Coroutine* last = nullptr;

    bool IsEmpty() const { return first == nullptr; }
    void PushBack(Coroutine& coroutine);
    void Remove(Coroutine& coroutine);
};
