#pragma once
// The managed-heap liveness walk: the managed objects of one class (the
// engine-object wrappers, in practice) that scripts still reach from the
// static fields of the loaded classes or from given roots. The unloading of
// unused assets keeps the engine objects behind them.
//
// SGen owns every header bit and Mono offers no public stop-the-world, so
// the walk is no collector pass. The engine assembly's LivenessWalker
// follows references through reflection, with its own visited set per walk
// state; this side feeds it the static fields, which it reads straight from
// each class's static storage so that no type initializer ever runs: a class
// whose initializer has not run yet holds only defaults anyway. The classes
// come from the runtime's vtable-loaded event, which names every class that
// was given static storage since the runtime started.
//
// The walker reports matching objects in batches of up to 64 through an
// internal call; the batch stays a managed array, pinned by a GC handle for
// the callback's duration, and the callback reads each element from it.
//
// Threads: the walk and the callback run on the main thread, between
// frames; nothing stops the other threads (see LivenessWalker.cs).
#include <mono/metadata/object-forward.h>

#include "Runtime/Scene/ScriptingBridge.h"

/// The walker's report call, registered by InstallManagedHeapLiveness.
inline constexpr char kLivenessReportInternalCall[] = "VornaEngine.LivenessWalker::ReportLive";

/// Registers the report call and starts listening for classes with static
/// storage. Runs at the runtime's start, before any assembly is loaded;
/// again, it changes nothing.
void InstallManagedHeapLiveness();
/// Forgets what the walk learnt of the runtime's classes and images: it is
/// keyed by their addresses, which die with the runtime. Runs as the runtime
/// shuts down, while the engine's heap can still take the memory back.
void ForgetManagedHeapLivenessClasses();

/// A new walk state reporting objects of the filter class (null: every
/// object the walk records) to the callback. Null when no walk can run: the
/// runtime is not running or the engine assembly has no walker (logged).
LivenessState* ScriptingLivenessBegin(MonoClass* filter, int expectedCount, LivenessCallback callback,
                                      void* userData);
/// Walks from every static field of the classes with static storage outside
/// the core library; literal, thread-static and context-static fields do
/// not count.
void ScriptingLivenessFromStatics(LivenessState* state);
/// Walks from the object, which is reported only when the walk reaches it
/// again from elsewhere. A null root walks nothing.
void ScriptingLivenessFromRoot(MonoObject* root, LivenessState* state);
/// Releases the state; its walker goes with the next collection.
void ScriptingLivenessEnd(LivenessState* state);
