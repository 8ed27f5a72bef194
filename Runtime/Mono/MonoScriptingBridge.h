#pragma once
// The scripting bridge over Mono, as far as it is built: the binding of
// engine objects to their managed wrappers (pinned GC handles, the cached
// native pointer), the instance id a wrapper stores, the script assets of
// the scripting manager, class queries, and the state of script behaviours
// (their script, instance, execution order and unloading), and the liveness
// walk of the managed heap (ManagedHeapLiveness.cpp).
//
// The runtime's start installs it and its shutdown removes it, so an object
// destroyed after the runtime ended touches no managed memory.
#include "Runtime/Scene/ScriptingBridge.h"

class MonoScriptingBridge : public ScriptingBridge
{
public:
    uint32_t NewPinnedHandle(ScriptingObject* wrapper) override;
    void FreeHandle(uint32_t handle) override;
    void SetCachedPtr(ScriptingObject* wrapper, Object* object) override;
    int32_t GetScriptingObjectInstanceId(ScriptingObject* object) override;

    /// Through the scripting manager's "m_Scripts"; null without a manager.
    Object* FindRuntimeScriptByClassName(const char* className) override;
    Object* FindScriptForClass(ScriptingClass* klass) override;
    /// Answers only for script assets (class 115); others keep the default.
    ScriptingClass* GetScriptClass(Object& script) override;
    int GetScriptTypeStatus(Object& script) override;
    bool IsEditorScript(Object& script) override;
    /// Through the engine assembly's AttributeHelperEngine.
    void GetRequiredComponents(ScriptingClass* klass, dynamic_array<ScriptingClass*>& outTypes) override;

    bool IsSubclassOf(ScriptingClass* klass, ScriptingClass* base) override;
    const char* GetClassName(ScriptingClass* klass) override;
    const char* GetClassNamespace(ScriptingClass* klass) override;
    ScriptingClass* GetEngineClass(int classId) override;
    ScriptingClass* GetEngineObjectClass() override;

    /// The script's "m_ExecutionOrder" for script behaviours; 0 otherwise.
    int GetExecutionOrder(Object& scriptBehaviour) override;

    // Script behaviours (class 114); any other component keeps the defaults.
    Object* GetBehaviourScript(Vorna::Component& behaviour) override;
    int32_t GetBehaviourScriptInstanceId(Vorna::Component& behaviour) override;
    void SetBehaviourScript(Vorna::Component& behaviour, Object* script) override;
    bool IsBehaviourBeingDestroyed(Vorna::Component& behaviour) override;
    ScriptingObject* GetBehaviourInstance(Vorna::Component& behaviour) override;
    ScriptingClass* GetBehaviourInstanceClass(Vorna::Component& behaviour) override;
    std::string GetScriptFullClassName(Vorna::Component& behaviour) override;
    bool WillUnloadScriptableObject(Vorna::Component& behaviour) override;
    /// The enumerators of the behaviour's running coroutines.
    void GetBehaviourHeldObjects(Vorna::Component& behaviour, dynamic_array<ScriptingObject*>& outObjects) override;

    LivenessState* LivenessBegin(ScriptingClass* filter, int expectedCount, LivenessCallback callback,
                                 void* userData) override;
    void LivenessFromStatics(LivenessState* state) override;
    void LivenessFromRoot(ScriptingObject* root, LivenessState* state) override;
    void LivenessEnd(LivenessState* state) override;
};

/// Installs the process's one bridge (InstallScriptingBridge).
void InstallMonoScriptingBridge();
/// Restores the defaults when the installed bridge is this one.
void UninstallMonoScriptingBridge();
