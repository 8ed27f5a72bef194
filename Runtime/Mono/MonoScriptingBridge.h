#pragma once
// The scripting bridge over Mono, as far as it is built: the binding of
// engine objects to their managed wrappers (pinned GC handles, the cached
// native pointer), the instance id a wrapper stores, and the script assets of
// the scripting manager. Every other part of the bridge keeps the defaults of
// a player without scripts.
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
    Object* FindScriptForClassName(const char* className) override;
    Object* FindScriptForClass(ScriptingClass* klass) override;
    /// Answers only for script assets (class 115); others keep the default.
    ScriptingClass* GetScriptClass(Object& script) override;
    int GetScriptTypeStatus(Object& script) override;
    bool IsEditorScript(Object& script) override;
};

/// Installs the process's one bridge (InstallScriptingBridge).
void InstallMonoScriptingBridge();
/// Restores the defaults when the installed bridge is this one.
void UninstallMonoScriptingBridge();
