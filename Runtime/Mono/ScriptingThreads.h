#pragma once
// Threads other than the main thread that call managed code attach to the
// runtime first. Attaching is counted per thread, so nested users share one
// attachment, and at most four such threads are attached at a time (the
// audio thread and the shell's game-center callbacks are the users). The
// main thread is attached by the runtime's start and never uses the table.
#include <cstdint>

typedef struct _MonoDomain MonoDomain;
typedef struct _MonoThread MonoThread;

inline constexpr int kScriptingThreadSlots = 4;

/// Attaches the calling thread in the domain, or counts one more use of
/// its attachment. The runtime's thread handle, or null when all slots hold
/// other threads (the thread is then not attached and must not call
/// managed code). On a thread the table does not own (the main thread, a
/// thread the runtime made) it answers the thread's handle and counts
/// nothing.
MonoThread* AttachScriptingThread(MonoDomain* domain);
/// Counts one use less; the last one detaches the thread from the runtime.
/// False when the calling thread holds no slot.
bool DetachScriptingThread();
/// Threads that hold a slot now.
int GetAttachedScriptingThreadCount();

/// Attaches for a scope on any thread but the main one, and detaches again
/// at its end when it attached.
class ScriptingThreadAttachScope
{
public:
    ScriptingThreadAttachScope();
    ~ScriptingThreadAttachScope();
    ScriptingThreadAttachScope(const ScriptingThreadAttachScope&) = delete;
    ScriptingThreadAttachScope& operator=(const ScriptingThreadAttachScope&) = delete;

    /// True when the thread may call managed code.
    bool IsAttached() const { return m_Attached; }

private:
    bool m_Attached = false;
};
