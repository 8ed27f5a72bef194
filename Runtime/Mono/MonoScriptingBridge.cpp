#include "Runtime/Mono/MonoScriptingBridge.h"

#include "Runtime/Mono/MonoRuntime.h"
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
