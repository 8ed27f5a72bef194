#pragma once
// ScriptingBridge: everything the engine below the scripting layer asks of
// it, in one interface that the bridge implements once and installs once.
//
// It carries the core's two parts (the binding of objects to their managed
// wrappers, the execution order of script behaviours), which the core reads
// through its own slots, and the scene's parts: script assets and classes,
// the state of script behaviours (class id 114), the managed heap's liveness
// walk for the unloading of unused assets, and the notice that a game object
// of a destroyed hierarchy is announced.
//
// Threads and timing: InstallScriptingBridge runs on the main thread at
// start-up, before other engine threads run, and the bridge stays installed
// until shut-down. Every method is called on the main thread.
//
// Defaults: until a bridge is installed (and after InstallScriptingBridge
// (null)), every slot answers as a player without scripts: no script is
// found, no class exists, no behaviour has a script or a managed instance,
// every execution order is 0, no wrapper is ever bound, the heap walk never
// starts and a destroyed game object is not reported. Each method below says
// what its default answers.
//
// Nothing here raises a managed exception. Operations that script code calls
// and that can fail hand back a ScriptResult (ScriptResult.h); the binding
// raises the exception once its own frame holds nothing that needs a
// destructor.
#include <cstdint>
#include <string>

#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Object/ObjectServices.h"

class Object;
template <class T>
class dynamic_array;

namespace Vorna
{
class Component;
class GameObject;
}  // namespace Vorna

/// A managed class (a MonoClass for the bridge); opaque here.
struct ScriptingClass;
/// The walk state of one managed-heap liveness walk; the bridge's own.
struct LivenessState;
/// Receives every batch of reachable managed engine objects of a walk.
using LivenessCallback = void (*)(ScriptingObject* const* objects, int count, void* userData);

class ScriptingBridge : public ScriptingObjectBinding, public ScriptExecutionOrderSource
{
public:
    ~ScriptingBridge() override = default;

    // --- Wrappers (ScriptingObjectBinding) ---
    // NewPinnedHandle → 0, FreeHandle and SetCachedPtr do nothing.

    // --- Awake order (ScriptExecutionOrderSource) ---
    // GetExecutionOrder → 0.

    // --- Script assets ---

    /// The loaded script whose class has that name. Default: null.
    virtual Object* FindRuntimeScriptByClassName(const char* className);
    /// The loaded script whose class is klass. Default: null.
    virtual Object* FindScriptForClass(ScriptingClass* klass);
    /// The script's class; null when the script has none (not compiled).
    /// Default: null.
    virtual ScriptingClass* GetScriptClass(Object& script);
    /// The script's cached validity code: 0 usable, -1 not compiled yet, -3
    /// file name and class differ, -4 abstract (interfaces included), -6
    /// generic, anything else: not a script behaviour. Default: -1.
    virtual int GetScriptTypeStatus(Object& script);
    /// Default: false.
    virtual bool IsEditorScript(Object& script);
    /// Appends, in declaration order, the types the class declares as
    /// required components. Default: appends nothing.
    virtual void GetRequiredComponents(ScriptingClass* klass, dynamic_array<ScriptingClass*>& outTypes);

    // --- Classes ---

    /// True when klass is base, derives from it or implements it. Default:
    /// klass is not null and is base.
    virtual bool IsSubclassOf(ScriptingClass* klass, ScriptingClass* base);
    /// Default: "".
    virtual const char* GetClassName(ScriptingClass* klass);
    /// Default: "".
    virtual const char* GetClassNamespace(ScriptingClass* klass);
    /// The managed class of an engine class id. Default: null.
    virtual ScriptingClass* GetEngineClass(int classId);
    /// The managed engine-object class, the filter of the liveness walk.
    /// Default: null.
    virtual ScriptingClass* GetEngineObjectClass();

    // --- Script behaviours ---

    /// The behaviour's script, resolved. Default: null.
    virtual Object* GetBehaviourScript(Vorna::Component& behaviour);
    /// The instance id of the behaviour's script reference, unresolved (the
    /// unloading pass never loads). Default: 0.
    virtual int32_t GetBehaviourScriptInstanceId(Vorna::Component& behaviour);
    /// Stores the script and builds the managed instance. The behaviour may
    /// be destroyed by it: callers look its instance id up again. Default:
    /// does nothing.
    virtual void SetBehaviourScript(Vorna::Component& behaviour, Object* script);
    /// The flag the behaviour's own WillDestroyComponent sets. Default: false.
    virtual bool IsBehaviourBeingDestroyed(Vorna::Component& behaviour);
    /// The behaviour's managed instance. Default: null.
    virtual ScriptingObject* GetBehaviourInstance(Vorna::Component& behaviour);
    /// The class of the behaviour's managed instance. Default: null.
    virtual ScriptingClass* GetBehaviourInstanceClass(Vorna::Component& behaviour);
    /// Appends the managed objects the behaviour holds besides its instance.
    /// Default: appends nothing.
    virtual void GetBehaviourHeldObjects(Vorna::Component& behaviour, dynamic_array<ScriptingObject*>& outObjects);
    /// The full class name of the behaviour's script. Default: "".
    virtual std::string GetScriptFullClassName(Vorna::Component& behaviour);
    /// Runs the script's pre-unload messages on a behaviour about to be
    /// destroyed by the unloading pass; true while its managed instance is
    /// still alive afterwards, and for a behaviour without script or
    /// instance. Default: true.
    virtual bool WillUnloadScriptableObject(Vorna::Component& behaviour);

    // --- The liveness walk of the managed heap ---

    /// Starts a walk reporting reachable objects of the filter class to the
    /// callback; expectedCount sizes the visit set. Null when no walk can run
    /// (the other walk operations are then not called). Default: null.
    virtual LivenessState* LivenessBegin(ScriptingClass* filter, int expectedCount, LivenessCallback callback,
                                         void* userData);
    /// Walks from every static field of the loaded managed classes.
    virtual void LivenessFromStatics(LivenessState* state);
    /// Walks from one managed object; what this walk visited already is not
    /// reported again.
    virtual void LivenessFromRoot(ScriptingObject* root, LivenessState* state);
    /// Clears the visit marks and releases the state.
    virtual void LivenessEnd(LivenessState* state);
    /// The instance id a managed engine object stores; 0 for null. Default: 0.
    virtual int32_t GetScriptingObjectInstanceId(ScriptingObject* object);

    // --- Destruction ---

    /// A game object of a destroyed hierarchy is announced: its components
    /// are told next, and nothing of the hierarchy is deleted yet. Default:
    /// does nothing.
    virtual void OnGameObjectDestroyed(Vorna::GameObject& gameObject);
};

/// Installs the bridge in every slot at once, the core's included; null
/// restores all the defaults. Main thread, at start-up.
void InstallScriptingBridge(ScriptingBridge* bridge);
/// The installed bridge, or the defaults.
ScriptingBridge& GetScriptingBridge();

/// The class of a behaviour's script (null when it has none).
ScriptingClass* GetBehaviourScriptClass(Vorna::Component& behaviour);
