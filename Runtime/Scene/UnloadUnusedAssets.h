#pragma once
// Unloading unused assets: after a level load, every engine object that
// nothing live reaches through object references any more is destroyed, and
// the serialized files no longer needed are closed.
//
// One pass marks from the roots: the scene's components, the managers of the
// manager table, objects whose hide flags hold 4 (they survive by request)
// and, when asked, what the managed heap reaches. Scene game objects and
// transforms are left alone altogether (their components stand for them).
// Everything listed at the start that stayed unmarked is destroyed. Objects
// that came from files stay known to the persistent manager, so the next
// dereference of one loads it again from disk.
//
// The pass itself never loads: it follows ids, not objects. A game object
// asset's component links are the one exception (they are resolved before
// they are followed); when marking changed the number of live objects the
// pass reports it.
//
// Main thread only. Nothing survives between passes.
#include <cstdint>

class Object;
template <class T>
class dynamic_array;
struct ScriptingClass;
struct ScriptingObject;

namespace Vorna
{
class Component;
}

/// The whole pass. includeManaged also walks the managed heap from its
/// statics and from every script behaviour that is reached; without it a
/// script behaviour keeps alive only what its serialized fields reference.
/// Prints the unloaded count and the timings on the console.
void UnloadUnusedAssets(bool includeManaged);

/// The walk state of one managed-heap liveness walk; the bridge's own.
struct LivenessState;
/// Receives every batch of reachable managed engine objects of a walk.
using LivenessCallback = void (*)(ScriptingObject* const* objects, int count, void* userData);

/// What the pass asks of the scripting bridge: the liveness walk of the
/// managed heap and the state of script behaviours (class id 114). The
/// bridge installs its implementation at start-up; the defaults answer as a
/// player without scripts (no walk, no managed instances, nothing held).
class ManagedHeapRoots
{
public:
    virtual ~ManagedHeapRoots() = default;

    // --- The liveness walk ---

    /// The managed engine-object class, the filter of the walk.
    virtual ScriptingClass* GetEngineObjectClass();
    /// Starts a walk reporting reachable objects of the filter class to the
    /// callback; expectedCount sizes the visit set. Null when no walk can run
    /// (the other walk operations then do nothing).
    virtual LivenessState* LivenessBegin(ScriptingClass* filter, int expectedCount, LivenessCallback callback,
                                         void* userData);
    /// Walks from every static field of the loaded managed classes.
    virtual void LivenessFromStatics(LivenessState* state);
    /// Walks from one managed object; what this walk visited already is not
    /// reported again.
    virtual void LivenessFromRoot(ScriptingObject* root, LivenessState* state);
    /// Clears the visit marks and releases the state.
    virtual void LivenessEnd(LivenessState* state);
    /// The instance id a managed engine object stores; 0 for null.
    virtual int32_t GetInstanceId(ScriptingObject* object);

    // --- Script behaviours ---

    /// The behaviour's managed instance; null when it has none.
    virtual ScriptingObject* GetBehaviourInstance(Vorna::Component& behaviour);
    /// Appends the managed objects the behaviour holds besides its instance.
    virtual void GetBehaviourHeldObjects(Vorna::Component& behaviour, dynamic_array<ScriptingObject*>& outObjects);
    /// The instance id of the behaviour's script reference, unresolved; 0
    /// when it has none.
    virtual int32_t GetBehaviourScriptInstanceId(Vorna::Component& behaviour);
    /// Runs the script's pre-unload messages on a behaviour about to be
    /// destroyed; true when its managed instance exists.
    virtual bool PrepareForUnload(Vorna::Component& behaviour);
};

/// Installs the bridge's roots; null restores the defaults.
void SetManagedHeapRoots(ManagedHeapRoots* roots);
ManagedHeapRoots& GetManagedHeapRoots();
