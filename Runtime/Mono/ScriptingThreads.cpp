/*
 * Tracks which threads this code attached to the Mono runtime, in a small fixed table guarded by
 * one mutex. Attaching either counts up the calling thread's slot or fills an empty one; detaching
 * counts down and empties the slot at zero. The scope class pairs the two calls and leaves the
 * main thread out of the table.
 */
#include "Runtime/Mono/ScriptingThreads.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/threads.h>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Mono/MonoRuntime.h"

namespace
{
struct ThreadSlot
{
    ThreadId thread = 0;  // 0: empty
    MonoThread* handle = nullptr;
    int attachCount = 0;
};

ThreadSlot s_Slots[kScriptingThreadSlots];
// Made by the static initialisation, before any thread can attach.
Mutex s_SlotsMutex;

ThreadSlot* FindSlot(ThreadId thread)
{
    for (ThreadSlot& slot : s_Slots)
        if (slot.thread != 0 && pthread_equal(slot.thread, thread))
            return &slot;
    return nullptr;
}
}  // namespace

MonoThread* AttachScriptingThread(MonoDomain* domain)
{
    const ThreadId self = CurrentThreadId();
    MutexLock lock(s_SlotsMutex);
    // A nested call ends here, and the domain it passed is ignored.
    if (ThreadSlot* slot = FindSlot(self))
    {
        ++slot->attachCount;
        return slot->handle;
    }
    // Detaching a thread that someone else attached would pull the runtime
    // from under its owner.
    if (IsThreadAttachedToScriptingRuntime())
        return mono_thread_current();
    // Tested only for a new attachment, so a thread that is already attached gets its handle even
    // with a null domain.
    if (!domain)
        return nullptr;
    for (ThreadSlot& slot : s_Slots)
    {
        if (slot.thread != 0)
            continue;
        // Attaching waits until an empty slot is found: a full table then leaves the thread
        // unattached, not attached with no slot to detach it by.
        MonoThread* handle = mono_thread_attach(domain);
        if (!handle)
            return nullptr;
        slot.thread = self;
        slot.handle = handle;
        slot.attachCount = 1;
        return handle;
    }
    return nullptr;
}

bool DetachScriptingThread()
{
    MutexLock lock(s_SlotsMutex);
    ThreadSlot* slot = FindSlot(CurrentThreadId());
    if (!slot)
        return false;
    // After two attaches the first detach goes from 2 to 1, and only the second one reaches the
    // runtime.
    if (--slot->attachCount == 0)
    {
        mono_thread_detach(slot->handle);
        ForgetScriptingThreadAttachment();
        *slot = ThreadSlot();
    }
    return true;
}

int GetAttachedScriptingThreadCount()
{
    MutexLock lock(s_SlotsMutex);
    int count = 0;
    for (const ThreadSlot& slot : s_Slots)
        count += slot.thread != 0 ? 1 : 0;
    return count;
}

ScriptingThreadAttachScope::ScriptingThreadAttachScope()
{
    if (CurrentThreadIsMainThread())
    {
        m_Attached = IsThreadAttachedToScriptingRuntime();
        return;
    }
    m_Attached = AttachScriptingThread(GetScriptingRootDomain()) != nullptr;
}

ScriptingThreadAttachScope::~ScriptingThreadAttachScope()
{
    // A thread the table does not own answers false and stays attached.
    if (m_Attached && !CurrentThreadIsMainThread())
        DetachScriptingThread();
}
