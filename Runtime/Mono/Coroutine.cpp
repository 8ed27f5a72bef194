/*
 * Drives managed enumerators as coroutines, one step at a time. Run calls MoveNext; if there is
 * more, ProcessCurrent reads the yielded object and HandleYieldInstruction hands a continuation to
 * the delayed calls, a WWW, an operation or another coroutine. Later ContinueCoroutine checks the
 * owner and calls Run again. Whoever holds a continuation holds one reference, with Release as its
 * clean-up, so the record ends when nobody is left to continue it. A record with a managed object
 * stays until that object is finalised. Apart from the handed-over queue, the state here has no
 * lock and belongs to the main thread.
 */
#include "Runtime/Mono/Coroutine.h"

#include <cstring>
#include <mutex>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/ScriptingCaches.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Player/AsyncOperation.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/WWW/WWW.h"

namespace
{
/// The pass after Update and after LateUpdate, never in the frame that
/// scheduled it.
constexpr int kNextFrameMode = kRunDynamicFrameRate | kWaitForNextFrame;  // 10

int s_LiveCount = 0;

/// Records whose managed objects were finalised off the main thread.
std::mutex s_HandedOverMutex;
std::vector<Coroutine*> s_HandedOver;

/// The first field of a native-record owner (Coroutine, WaitForSeconds,
/// AsyncOperation, WWW) sits right after the runtime's object header.
char* FirstField(MonoObject* object)
{
    // Two pointers make the header: 16 bytes in a 64-bit process, 8 in a 32-bit one. A class read
    // this way must keep the wanted value as its first field.
    return reinterpret_cast<char*>(object) + 2 * sizeof(void*);
}

const CommonScriptingClasses* CommonClasses()
{
    ScriptingManager* manager = GetScriptingManager();
    return manager ? &manager->GetCommonClasses() : nullptr;
}

int ContextOf(const MonoBehaviour* owner)
{
    return owner ? owner->GetInstanceId() : 0;
}

/// Calls the enumerator's method directly: the method records are resolved
/// for the enumerator's class when the coroutine is made, so a step needs
/// no lookups or checks. An exception is logged with the owner as context.
MonoObject* CallEnumerator(ScriptingMethod* method, MonoObject* enumerator, const MonoBehaviour* owner,
                           bool& outThrew)
{
    MonoObject* exception = nullptr;
    // Neither method takes arguments, hence the null array. Given an exception slot, the runtime
    // stores a managed exception there and returns, instead of letting it unwind through native
    // code.
    MonoObject* result = mono_runtime_invoke(method->monoMethod, enumerator, nullptr, &exception);
    outThrew = exception != nullptr;
    if (exception)
        LogScriptingException(exception, ContextOf(owner), "");
    return result;
}
}  // namespace

// --- The owner's list ---

void CoroutineList::PushBack(Coroutine& coroutine)
{
    coroutine.m_Previous = last;
    coroutine.m_Next = nullptr;
    if (last)
        last->m_Next = &coroutine;
    else
        first = &coroutine;
    last = &coroutine;
    coroutine.m_InList = true;
}

void CoroutineList::Remove(Coroutine& coroutine)
{
    // Without this test a record with null links would pass for the only element, and first and
    // last would be cleared.
    if (!coroutine.m_InList)
        return;
    if (coroutine.m_Previous)
        coroutine.m_Previous->m_Next = coroutine.m_Next;
    else
        first = coroutine.m_Next;
    if (coroutine.m_Next)
        coroutine.m_Next->m_Previous = coroutine.m_Previous;
    else
        last = coroutine.m_Previous;
    coroutine.m_Previous = coroutine.m_Next = nullptr;
    coroutine.m_InList = false;
}

// --- The record ---

Coroutine::Coroutine(MonoBehaviour* owner, MonoObject* enumerator, ScriptingMethod* method,
                     ScriptingMethod* moveNext, ScriptingMethod* current)
    : m_Enumerator(enumerator), m_Method(method), m_MoveNext(moveNext), m_Current(current), m_Owner(owner)
{
    m_EnumeratorHandle = ScriptingGCHandleNew(enumerator);
    ++s_LiveCount;
}

Coroutine::~Coroutine()
{
    --s_LiveCount;
}

int Coroutine::GetLiveCount()
{
    return s_LiveCount;
}

void Coroutine::RemoveFromList()
{
    if (m_InList && m_Owner)
        m_Owner->GetCoroutines().Remove(*this);
}

bool Coroutine::HasMethodName(const char* name) const
{
    return m_Method && name && std::strcmp(GetScriptingMethodName(*m_Method), name) == 0;
}

bool Coroutine::InvokeMoveNext(bool& outThrew)
{
    MonoObject* result = CallEnumerator(m_MoveNext, m_Enumerator, m_Owner, outThrew);
    // The boxed bool's value is the box's first field, as mono_object_unbox
    // finds it, without a call per step.
    return !outThrew && result && *reinterpret_cast<const bool*>(FirstField(result));
}

void Coroutine::Run()
{
    // The step runs managed code that may stop this coroutine and drop other references; this one
    // keeps the record valid until the count is read.
    Retain();
    bool threw = false;
    const bool more = InvokeMoveNext(threw);
    // Read before Release, which may delete the record. A count of 1 means only this call held it,
    // so a caller that wants the coroutine to go on needs a reference of its own.
    const int count = m_RefCount;
    Release(this);
    // Nobody else held the record: it is gone now.
    if (count == 1 || threw)
        return;
    if (more)
    {
        // Stop may have run during the step and cleared the owner; then nothing more is scheduled.
        if (m_Owner)
            ProcessCurrent();
        return;
    }
    if (Coroutine* waiter = m_Waiter)
    {
        // Detached first, so that a later Release of this record does not drop the waiter's
        // reference again. The waiter then runs at once, within this call, and the reference taken
        // when it began to wait is dropped.
        m_Waiter = nullptr;
        waiter->m_AwaitedCoroutine = nullptr;
        if (waiter->m_Owner)
            waiter->Run();
        Release(waiter);
    }
}

void Coroutine::ProcessCurrent()
{
    bool threw = false;
    MonoObject* yielded = CallEnumerator(m_Current, m_Enumerator, m_Owner, threw);
    if (threw)
        return;
    if (yielded)
        HandleYieldInstruction(yielded);
    else
        ScheduleContinuation(0.0f, kNextFrameMode);
}

void Coroutine::ScheduleContinuation(float delaySeconds, int mode)
{
    DelayedCallManager* calls = GetDelayedCallManager();
    if (!calls)
        return;
    // This reference belongs to the delayed call, which gets Release as its clean-up. It is taken
    // after the manager test, so a missing manager leaves the count balanced.
    Retain();
    calls->CallDelayed(&ContinueCoroutine, m_Owner, delaySeconds, this, 0.0f, &Release, mode);
}

// Chooses what resumes the coroutine by the class of the yielded object. The three wait classes
// and Coroutine are compared exactly, while WWW and AsyncOperation also match derived classes. An
// object of another class, such as a boxed number, waits for the next frame.
void Coroutine::HandleYieldInstruction(MonoObject* yielded)
{
    const CommonScriptingClasses* classes = CommonClasses();
    MonoClass* klass = mono_object_get_class(yielded);
    if (!classes)
    {
        ScheduleContinuation(0.0f, kNextFrameMode);
        return;
    }
    if (klass == classes->waitForSeconds && classes->waitForSeconds)
    {
        float seconds = 0.0f;
        std::memcpy(&seconds, FirstField(yielded), sizeof(seconds));
        ScheduleContinuation(seconds, kNextFrameMode);
        return;
    }
    if (klass == classes->waitForFixedUpdate && classes->waitForFixedUpdate)
    {
        ScheduleContinuation(0.0f, kRunFixedFrameRate);
        return;
    }
    if (klass == classes->waitForEndOfFrame && classes->waitForEndOfFrame)
    {
        ScheduleContinuation(0.0f, kEndOfFrame);
        return;
    }
    if (klass == classes->coroutine && classes->coroutine)
    {
        Coroutine* awaited = FromManaged(yielded);
        if (!awaited || awaited->m_Done)
        {
            // A finished coroutine has no end left to signal, so the next step runs at once,
            // inside the current one.
            ContinueCoroutine(m_Owner, this);
            return;
        }
        // A record has room for one waiter. A second one gets the message and no continuation, so
        // this wait never resumes it.
        if (awaited->m_Waiter)
        {
            LogMessage(kCoroutineAlreadyAwaited, ContextOf(m_Owner));
            return;
        }
        // The reference belongs to awaited->m_Waiter. m_AwaitedCoroutine is the way back and owns
        // nothing; it lets Stop break the link from this side.
        Retain();
        awaited->m_Waiter = this;
        m_AwaitedCoroutine = awaited;
        return;
    }
    if (classes->www && mono_object_isinst(yielded, classes->www))
    {
        auto* request = *reinterpret_cast<WWW**>(FirstField(yielded));
        if (!request)
            return;
        Retain();
        WWW::CallWhenDone(request, &ContinueCoroutine, m_Owner, this, &Release, &IsStillRunning);
        return;
    }
    if (classes->asyncOperation && mono_object_isinst(yielded, classes->asyncOperation))
    {
        auto* operation = *reinterpret_cast<AsyncOperation**>(FirstField(yielded));
        if (operation)
        {
            if (operation->IsDone())
            {
                ScheduleContinuation(0.0f, kNextFrameMode);
                return;
            }
            // An operation takes one coroutine callback. A second coroutine does not wait for it
            // but goes on in the next frame, after the error.
            if (operation->HasCoroutineCallback())
            {
                LogError(kAsyncOperationAlreadyYielded, ContextOf(m_Owner));
                ScheduleContinuation(0.0f, kNextFrameMode);
                return;
            }
            // An operation waited for earlier has called back already.
            if (m_AwaitedOperation)
                m_AwaitedOperation->Release();
            // Two references with different holders: this one is the callback's, and the one taken
            // on the operation keeps m_AwaitedOperation valid until this record lets go of it.
            Retain();
            operation->SetCoroutineCallback(&ContinueCoroutine, m_Owner, this, &Release);
            m_AwaitedOperation = operation;
            operation->Retain();
            return;
        }
    }
    ScheduleContinuation(0.0f, kNextFrameMode);
}

// Takes void* so that it can serve as a clean-up callback. At zero it cuts the links to waiters,
// list and operation before the record can be deleted.
void Coroutine::Release(void* userData)
{
    auto* coroutine = static_cast<Coroutine*>(userData);
    if (--coroutine->m_RefCount > 0)
        return;
    coroutine->m_Done = true;
    if (Coroutine* waiter = coroutine->m_Waiter)
    {
        coroutine->m_Waiter = nullptr;
        waiter->m_AwaitedCoroutine = nullptr;
        // The waiter is released, not run: this coroutine ended without finishing normally, for
        // example by an exception. That can end a whole chain of waiters.
        Release(waiter);
    }
    if (Coroutine* awaited = coroutine->m_AwaitedCoroutine)
    {
        coroutine->m_AwaitedCoroutine = nullptr;
        awaited->m_Waiter = nullptr;
    }
    coroutine->RemoveFromList();
    if (AsyncOperation* operation = coroutine->m_AwaitedOperation)
    {
        coroutine->m_AwaitedOperation = nullptr;
        // Only the callback's clean-up may still point here; it is the one
        // that is running when the operation called back.
        if (operation->HasCoroutineCallback())
            operation->SetCoroutineCallback(nullptr, nullptr, nullptr, nullptr);
        operation->Release();
    }
    if (coroutine->m_EnumeratorHandle)
    {
        ScriptingGCHandleFree(coroutine->m_EnumeratorHandle);
        coroutine->m_EnumeratorHandle = 0;
    }
    coroutine->m_Enumerator = nullptr;
    // With a managed object left, the record stays with m_Done set, since a script can still yield
    // that object. ReleaseFromManaged deletes it later.
    if (!coroutine->m_HasManagedWrapper)
        delete coroutine;
}

// Ends a wait on a coroutine or an operation at once. With a delayed call or a WWW pending, the
// reference stays with that until its clean-up runs. The list comes first because RemoveFromList
// needs m_Owner.
void Coroutine::Stop()
{
    RemoveFromList();
    m_Owner = nullptr;
    if (Coroutine* awaited = m_AwaitedCoroutine)
    {
        m_AwaitedCoroutine = nullptr;
        awaited->m_Waiter = nullptr;
        // Drops the reference that the link just cut had held. It comes last because it may delete
        // the record.
        Release(this);
    }
    else if (m_AwaitedOperation && m_AwaitedOperation->HasCoroutineCallback())
    {
        // The operation's callback holds that reference: clearing it runs
        // its clean-up, which drops it.
        m_AwaitedOperation->CleanupCoroutine();
    }
}

bool Coroutine::IsStillRunning(void* coroutine)
{
    return static_cast<Coroutine*>(coroutine)->m_Owner != nullptr;
}

void Coroutine::ContinueCoroutine(Object* object, void* userData)
{
    auto* coroutine = static_cast<Coroutine*>(userData);
    if (object && object == coroutine->m_Owner)
        coroutine->Run();
    else
        LogError(kCoroutineContinueFailure, object ? object->GetInstanceId() : 0);
}

// --- Managed objects ---

MonoObject* Coroutine::CreateManagedCoroutine(Coroutine* coroutine)
{
    const CommonScriptingClasses* classes = CommonClasses();
    if (!coroutine || !classes || !classes->coroutine)
        return nullptr;
    MonoObject* managed = mono_object_new(mono_domain_get(), classes->coroutine);
    if (!managed)
        return nullptr;
    // Set only once the object exists; otherwise Release would leave the record to a finaliser
    // that never comes.
    coroutine->m_HasManagedWrapper = true;
    *reinterpret_cast<Coroutine**>(FirstField(managed)) = coroutine;
    return managed;
}

Coroutine* Coroutine::FromManaged(MonoObject* managed)
{
    return managed ? *reinterpret_cast<Coroutine**>(FirstField(managed)) : nullptr;
}

void Coroutine::ClearManaged(MonoObject* managed)
{
    if (managed)
        *reinterpret_cast<Coroutine**>(FirstField(managed)) = nullptr;
}

void Coroutine::ReleaseFromManaged(Coroutine* coroutine)
{
    if (!coroutine || !coroutine->m_HasManagedWrapper)
        return;
    // References remain, so the record must live on; with the flag cleared, the last Release
    // deletes it.
    if (coroutine->m_RefCount != 0)
    {
        coroutine->m_HasManagedWrapper = false;
        return;
    }
    // Deleting a linked record would leave dangling pointers in its neighbours and the owner's
    // list.
    if (coroutine->m_InList)
    {
        LogError(kCoroutineIsInList);
        coroutine->RemoveFromList();
    }
    delete coroutine;
}

void Coroutine::ReleaseFromManagedOnAnyThread(Coroutine* coroutine)
{
    if (!coroutine)
        return;
    // Deleting changes s_LiveCount and may edit an owner's list, neither under a lock, so another
    // thread only queues the record.
    if (CurrentThreadIsMainThread())
    {
        ReleaseFromManaged(coroutine);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s_HandedOverMutex);
        s_HandedOver.push_back(coroutine);
    }
    // Set after the push, so a pass that runs the hook finds the record queued.
    SetDelayedCallPassHook(&ReleaseHandedOverRecords);
}

void Coroutine::ReleaseHandedOverRecords()
{
    std::vector<Coroutine*> records;
    {
        std::lock_guard<std::mutex> lock(s_HandedOverMutex);
        records.swap(s_HandedOver);
    }
    // Released outside the lock: other threads can queue more meanwhile, and those wait in the
    // emptied vector for the next call.
    for (Coroutine* coroutine : records)
        ReleaseFromManaged(coroutine);
}

size_t Coroutine::GetHandedOverCount()
{
    std::lock_guard<std::mutex> lock(s_HandedOverMutex);
    return s_HandedOver.size();
}
