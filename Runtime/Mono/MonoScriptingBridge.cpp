#include "Runtime/Mono/MonoScriptingBridge.h"

#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingWrappers.h"

namespace
{
MonoScriptingBridge s_Bridge;

MonoObject* AsMonoObject(ScriptingObject* object)
{
    return reinterpret_cast<MonoObject*>(object);
}
}  // namespace

uint32_t MonoScriptingBridge::NewPinnedHandle(ScriptingObject* wrapper)
{
    return IsManagedRuntimeRunning() && wrapper ? ScriptingGCHandleNew(AsMonoObject(wrapper)) : 0;
}

void MonoScriptingBridge::FreeHandle(uint32_t handle)
{
    if (IsManagedRuntimeRunning())
        ScriptingGCHandleFree(handle);
}

void MonoScriptingBridge::SetCachedPtr(ScriptingObject* wrapper, Object* object)
{
    if (IsManagedRuntimeRunning() && wrapper)
        ScriptingObjectSetCachedPtr(AsMonoObject(wrapper), object);
}

int32_t MonoScriptingBridge::GetScriptingObjectInstanceId(ScriptingObject* object)
{
    return ScriptingObjectGetInstanceId(AsMonoObject(object));
}

void InstallMonoScriptingBridge()
{
    InstallScriptingBridge(&s_Bridge);
}

void UninstallMonoScriptingBridge()
{
    if (&GetScriptingBridge() == &s_Bridge)
        InstallScriptingBridge(nullptr);
}

namespace
{
MonoScript* AsScript(Object& object)
{
    return object.GetClassIdVirtual() == MonoScript::kClassId ? static_cast<MonoScript*>(&object) : nullptr;
}
}  // namespace

Object* MonoScriptingBridge::FindScriptForClassName(const char* className)
{
    ScriptingManager* manager = GetScriptingManager();
    return manager ? manager->FindRuntimeScriptByClassName(className) : nullptr;
}

Object* MonoScriptingBridge::FindScriptForClass(ScriptingClass* klass)
{
    ScriptingManager* manager = GetScriptingManager();
    return manager && klass ? manager->FindRuntimeScriptByClass(reinterpret_cast<MonoClass*>(klass)) : nullptr;
}

ScriptingClass* MonoScriptingBridge::GetScriptClass(Object& script)
{
    MonoScript* asset = AsScript(script);
    return asset ? reinterpret_cast<ScriptingClass*>(asset->GetClass()) : ScriptingBridge::GetScriptClass(script);
}

int MonoScriptingBridge::GetScriptTypeStatus(Object& script)
{
    MonoScript* asset = AsScript(script);
    return asset ? asset->GetScriptKind() : ScriptingBridge::GetScriptTypeStatus(script);
}

bool MonoScriptingBridge::IsEditorScript(Object& script)
{
    MonoScript* asset = AsScript(script);
    return asset ? asset->IsEditorScript() : ScriptingBridge::IsEditorScript(script);
}
