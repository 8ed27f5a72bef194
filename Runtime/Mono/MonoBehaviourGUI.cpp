// A script behaviour's GUI pass, and where behaviours find the GUI.
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptGUIHost.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingWrappers.h"

namespace
{
ScriptGUIHost* s_GUIHost = nullptr;

ScriptingMethod* CommonMethod(ScriptingMethod* CommonScriptingClasses::*field)
{
    ScriptingManager* manager = GetScriptingManager();
    return manager ? manager->GetCommonClasses().*field : nullptr;
}

/// True when the managed GUI took the exception as its own way out of the
/// pass.
bool EndGUIFromException(MonoObject* exception, int contextInstanceId)
{
    ScriptingInvocation invocation("VornaEngine", "GUIUtility", "EndGUIFromException");
    if (!invocation.method)
        return false;
    invocation.contextInstanceID = contextInstanceId;
    invocation.arguments.AddObject(exception);
    return invocation.InvokeReturningBool();
}
}  // namespace

void InstallScriptGUIHost(ScriptGUIHost* host)
{
    s_GUIHost = host;
}

ScriptGUIHost* GetScriptGUIHost()
{
    return s_GUIHost;
}

ObjectGUIState* MonoBehaviour::GetObjectGUIState()
{
    if (!m_ObjectGUIState && s_GUIHost)
    {
        m_ObjectGUIState = s_GUIHost->NewObjectGUIState();
        m_ObjectGUIStateHost = s_GUIHost;
    }
    return m_ObjectGUIState;
}

bool MonoBehaviour::DoGUI(int layoutType, int skinMode)
{
    MonoObject* instance = GetInstance();
    ScriptingMethod* onGUI = GetMethod(kScriptOnGUI);
    if (!instance || !onGUI)
        return false;
    CallStartIfDue();
    if (!ScriptingObjectGetCachedPtr(instance))
        return false;  // the start-up calls destroyed the behaviour
    ScriptGUIHost* host = s_GUIHost;
    ObjectGUIState* state = GetObjectGUIState();
    if (!host || !state || !host->BeginGUI(*state))
        return false;
    const int instanceId = GetInstanceId();

    if (ScriptingMethod* begin = CommonMethod(&CommonScriptingClasses::beginGUI))
    {
        ScriptingInvocation invocation(begin);
        invocation.contextInstanceID = instanceId;
        invocation.arguments.AddInt(skinMode);
        invocation.arguments.AddInt(instanceId);
        invocation.arguments.AddInt(layoutType);
        invocation.Invoke();
    }

    // The behaviour may be destroyed by its own OnGUI: only locals from here.
    ScriptingInvocationNoArgs call(onGUI);
    call.object = instance;
    call.contextInstanceID = instanceId;
    call.logException = false;
    MonoObject* exception = nullptr;
    call.Invoke(&exception);
    // The managed end of the pass runs only after a clean OnGUI; what it
    // throws is handled like an exception of OnGUI.
    if (!exception)
        if (ScriptingMethod* end = CommonMethod(&CommonScriptingClasses::endGUI))
        {
            ScriptingInvocation invocation(end);
            invocation.contextInstanceID = instanceId;
            invocation.logException = false;
            invocation.arguments.AddInt(layoutType);
            invocation.Invoke(&exception);
        }
    if (exception)
    {
        const bool handled = EndGUIFromException(exception, instanceId);
        host->EndGUI(true);
        if (!handled)
        {
            LogScriptingException(exception, instanceId, "");
            return false;
        }
        return host->IsCurrentEventUsed();
    }
    host->EndGUI(false);
    return host->IsCurrentEventUsed();
}
