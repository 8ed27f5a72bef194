// VornaEngine.MonoBehaviour's coroutine calls and VornaEngine.Coroutine.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingStrings.h"

namespace
{
MonoBehaviour& ScriptBehaviourOf(MonoObject* self)
{
    return static_cast<MonoBehaviour&>(ScriptingObjectToReferenceOfClass<Object>(self, MonoBehaviour::kClassId));
}
}  // namespace

MonoObject* MonoBehaviour_StartCoroutine_Auto(MonoObject* self, MonoObject* routine)
{
    // Tested before the behaviour, so a destroyed one raises the same.
    if (!routine)
        RaiseNullReferenceException("%s", kNullValueMessage);
    return ScriptBehaviourOf(self).StartCoroutineFromEnumerator(routine);
}

MonoObject* MonoBehaviour_StartCoroutine(MonoObject* self, MonoString* methodName, MonoObject* value)
{
    if (!methodName)
        RaiseNullReferenceException("%s", kNullValueMessage);
    MonoBehaviour& behaviour = ScriptBehaviourOf(self);
    const std::string name = ScriptingStringToUTF8(methodName);
    return behaviour.StartCoroutineManaged(name.c_str(), value);
}

void MonoBehaviour_StopCoroutine(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour& behaviour = ScriptBehaviourOf(self);
    const std::string name = ScriptingStringToUTF8(methodName);
    behaviour.StopCoroutine(name.c_str());
}

void MonoBehaviour_StopAllCoroutines(MonoObject* self)
{
    ScriptBehaviourOf(self).StopAllCoroutines();
}

void Coroutine_ReleaseCoroutine(MonoObject* self)
{
    if (!self)
        return;
    // Called by the handle's finaliser, on the runtime's finaliser thread:
    // the handle forgets its record at once, the record itself is released
    // on the main thread.
    Coroutine* coroutine = Coroutine::FromManaged(self);
    Coroutine::ClearManaged(self);
    Coroutine::ReleaseFromManagedOnAnyThread(coroutine);
}
