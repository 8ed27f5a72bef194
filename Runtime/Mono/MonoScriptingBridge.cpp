/*
 * Answers the engine's scripting queries by casting its opaque pointers to Mono's types and
 * handing them to Mono, the scripting manager or the script objects. Calls that take an engine
 * object first narrow it to a script asset or a script behaviour; for anything else they give a
 * neutral value, fall back to the base class or do nothing. Creating and freeing handles and
 * writing the cached pointer are skipped once the managed runtime has stopped. Installing puts the
 * one static bridge in place together with the message receiver and the liveness walk.
 */
#include "Runtime/Mono/MonoScriptingBridge.h"

#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Mono/ManagedHeapLiveness.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptMessageReceiver.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingWrappers.h"

namespace
{
// The one instance that is ever installed; uninstalling recognises it by its address.
MonoScriptingBridge s_Bridge;

MonoObject* AsMonoObject(ScriptingObject* object)
{
    return reinterpret_cast<MonoObject*>(object);
}
}  // namespace

uint32_t MonoScriptingBridge::NewPinnedHandle(ScriptingObject* wrapper)
{
    // 0 stands for no handle, given when the runtime is not running or there is no wrapper to pin.
    return IsManagedRuntimeRunning() && wrapper ? ScriptingGCHandleNew(AsMonoObject(wrapper)) : 0;
}

void MonoScriptingBridge::FreeHandle(uint32_t handle)
{
    // After the runtime has ended the handle is simply dropped, because calling into Mono would
    // touch a heap that is no longer running.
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
    InstallMonoScriptMessageReceiver();
    InstallManagedHeapLiveness();
}

void UninstallMonoScriptingBridge()
{
    // If another bridge has been installed in the meantime, it and the message receiver stay as
    // they are. The liveness classes below are forgotten in either case.
    if (&GetScriptingBridge() == &s_Bridge)
    {
        InstallScriptingBridge(nullptr);
        UninstallMonoScriptMessageReceiver();
    }
    ForgetManagedHeapLivenessClasses();
}

namespace
{
MonoScript* AsScript(Object& object)
{
    // Matches the exact class id, which is what makes the static_cast valid; an object with any
    // other id, even a related one, gives null.
    return object.GetClassIdVirtual() == MonoScript::kClassId ? static_cast<MonoScript*>(&object) : nullptr;
}
}  // namespace

Object* MonoScriptingBridge::FindRuntimeScriptByClassName(const char* className)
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
    // The qualified call bypasses virtual dispatch and reaches the base class's answer. Without
    // the qualifier it would call this override again without end. The other fallbacks of this
    // form rely on the same rule.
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

void MonoScriptingBridge::GetRequiredComponents(ScriptingClass* klass, dynamic_array<ScriptingClass*>& outTypes)
{
    // The helper fills a vector of Mono classes, so the results are gathered here and then cast
    // one by one. They are appended, and whatever outTypes already held stays in it.
    std::vector<ScriptingClassPtr> types;
    GetRequiredComponentsOfClass(reinterpret_cast<MonoClass*>(klass), types);
    for (ScriptingClassPtr type : types)
        outTypes.PushBack(reinterpret_cast<ScriptingClass*>(type));
}

// --- Classes ---

namespace
{
MonoClass* AsMonoClass(ScriptingClass* klass)
{
    return reinterpret_cast<MonoClass*>(klass);
}

// By type, not by class id: a test's stand-in may carry the id.
MonoBehaviour* AsBehaviour(Object& object)
{
    return dynamic_cast<MonoBehaviour*>(&object);
}
}  // namespace

bool MonoScriptingBridge::IsSubclassOf(ScriptingClass* klass, ScriptingClass* base)
{
    if (!klass || !base)
        return false;
    // The last argument makes Mono count interfaces as bases too, so a class that implements base
    // also passes. A class counts as a subclass of itself.
    return klass == base || mono_class_is_subclass_of(AsMonoClass(klass), AsMonoClass(base), true);
}

const char* MonoScriptingBridge::GetClassName(ScriptingClass* klass)
{
    // The name belongs to the runtime and must not be freed. A null class gives an empty string,
    // so callers can use the result as text directly.
    return klass ? mono_class_get_name(AsMonoClass(klass)) : "";
}

const char* MonoScriptingBridge::GetClassNamespace(ScriptingClass* klass)
{
    return klass ? mono_class_get_namespace(AsMonoClass(klass)) : "";
}

ScriptingClass* MonoScriptingBridge::GetEngineClass(int classId)
{
    ScriptingManager* manager = GetScriptingManager();
    // The id is checked against the table before the lookup. With 200 entries, ids 0 to 199 go
    // through, while -1 and 200 give null.
    if (!manager || classId < 0 || size_t(classId) >= manager->GetClassIdTableSize())
        return nullptr;
    return reinterpret_cast<ScriptingClass*>(manager->GetClassForClassId(classId));
}

ScriptingClass* MonoScriptingBridge::GetEngineObjectClass()
{
    ScriptingManager* manager = GetScriptingManager();
    return manager ? reinterpret_cast<ScriptingClass*>(manager->GetCommonClasses().engineObject) : nullptr;
}

// --- Script behaviours ---

int MonoScriptingBridge::GetExecutionOrder(Object& scriptBehaviour)
{
    MonoBehaviour* behaviour = AsBehaviour(scriptBehaviour);
    MonoScript* script = behaviour ? behaviour->GetScript() : nullptr;
    // A behaviour without a script and an object that is no script behaviour both get 0.
    return script ? script->GetExecutionOrder() : 0;
}

Object* MonoScriptingBridge::GetBehaviourScript(Vorna::Component& component)
{
    MonoBehaviour* behaviour = AsBehaviour(component);
    return behaviour ? behaviour->GetScript() : nullptr;
}

int32_t MonoScriptingBridge::GetBehaviourScriptInstanceId(Vorna::Component& component)
{
    MonoBehaviour* behaviour = AsBehaviour(component);
    // Reads the id from the stored reference and does not ask for the script object, unlike
    // GetBehaviourScript.
    return behaviour ? behaviour->GetScriptReference().GetInstanceId() : 0;
}

void MonoScriptingBridge::SetBehaviourScript(Vorna::Component& component, Object* script)
{
    // A null script, or an object that is not a script asset, sets an empty reference and so
    // clears the behaviour's script. A component that is no script behaviour is left untouched.
    if (MonoBehaviour* behaviour = AsBehaviour(component))
        behaviour->SetScript(PPtr<MonoScript>(script ? AsScript(*script) : nullptr));
}

bool MonoScriptingBridge::IsBehaviourBeingDestroyed(Vorna::Component& component)
{
    MonoBehaviour* behaviour = AsBehaviour(component);
    return behaviour && behaviour->IsDestroying();
}

ScriptingObject* MonoScriptingBridge::GetBehaviourInstance(Vorna::Component& component)
{
    MonoBehaviour* behaviour = AsBehaviour(component);
    return behaviour ? reinterpret_cast<ScriptingObject*>(behaviour->GetInstance()) : nullptr;
}

ScriptingClass* MonoScriptingBridge::GetBehaviourInstanceClass(Vorna::Component& component)
{
    MonoBehaviour* behaviour = AsBehaviour(component);
    // The class is taken from the managed instance, not from the script asset, so a behaviour that
    // has a script but no instance yet gives null. The check also keeps null away from
    // mono_object_get_class, which reads the object.
    MonoObject* instance = behaviour ? behaviour->GetInstance() : nullptr;
    return instance ? reinterpret_cast<ScriptingClass*>(mono_object_get_class(instance)) : nullptr;
}

std::string MonoScriptingBridge::GetScriptFullClassName(Vorna::Component& component)
{
    MonoBehaviour* behaviour = AsBehaviour(component);
    return behaviour ? behaviour->GetScriptFullClassName() : std::string();
}

bool MonoScriptingBridge::WillUnloadScriptableObject(Vorna::Component& component)
{
    MonoBehaviour* behaviour = AsBehaviour(component);
    return behaviour ? behaviour->WillUnloadScriptableObject() : ScriptingBridge::WillUnloadScriptableObject(component);
}
