// VornaEngine.Behaviour, VornaEngine.MonoBehaviour and VornaEngine.ScriptableObject.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Mono/ScriptingObjectServices.h"
#include "Runtime/Scene/Behaviour.h"

namespace
{
constexpr int kScriptBehaviourClassId = 114;
}

ScriptingBool Behaviour_get_enabled(MonoObject* self)
{
    // A null wrapper, a missing object or an object of another class raises
    // NullReferenceException, in the setter as well.
    return BoolToScriptingBool(ScriptingObjectToReference<Behaviour>(self).GetEnabled());
}

void Behaviour_set_enabled(MonoObject* self, ScriptingBool value)
{
    ScriptingObjectToReference<Behaviour>(self).SetEnabled(ScriptingBoolToBool(value));
}

// Does no native work, unlike the ScriptableObject handler below, which hands its wrapper on.
void MonoBehaviour_ctor(MonoObject*) {}

void ScriptableObject_Internal_CreateScriptableObject(MonoObject* self)
{
    CreateScriptableObjectFromNew(self);
}

void MonoBehaviour_Invoke(MonoObject* self, MonoString* methodName, float time)
{
    // The class is tested by id at run time, so a wrapper of another class raises before any call
    // is scheduled.
    Object& behaviour = ScriptingObjectToReferenceOfClass<Object>(self, kScriptBehaviourClassId);
    InvokeScriptMethodDelayed(&behaviour, methodName, time, 0.0f);
}
