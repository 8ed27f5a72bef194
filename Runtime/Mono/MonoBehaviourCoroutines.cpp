// The script behaviour's side of coroutines: starting them from a method
// name, a method's result or an enumerator, and stopping them.
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingCaches.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Scene/DelayedCallManager.h"

namespace
{
/// The coroutine the innermost StartCoroutine's invocation made; the
/// invocation hands it over through the coroutine runner, which answers
/// nothing.
Coroutine* s_StartedByInvocation = nullptr;

// A predicate for CancelCallDelayed: the delayed call's user data is read as the Coroutine it
// would continue, and the name is the pointer StopCoroutine hands over. Both casts hold only for
// calls made with Coroutine::ContinueCoroutine.
bool StartedFromMethodNamed(void* userData, void* name)
{
    return static_cast<Coroutine*>(userData)->HasMethodName(static_cast<const char*>(name));
}
}  // namespace

// Returns null for an inactive behaviour, an unknown name, a method that makes no enumerator, and
// a coroutine whose first step was also its last, so null alone does not mean failure.
Coroutine* MonoBehaviour::StartCoroutine(const char* methodName, MonoObject* argument)
{
    // Both error texts format the name, so a null one becomes an empty string first.
    if (!methodName)
        methodName = "";
    if (!IsActive())
    {
        LogError(FormatLogText(kCoroutineInactiveGameObject, methodName, GetName()), GetInstanceId());
        return nullptr;
    }
    ScriptingMethod* method = nullptr;
    if (m_ScriptCache && GetInstance())
    {
        const MonoScriptCache::MethodsByName& methods = m_ScriptCache->GetMethodsByName();
        auto found = methods.find(methodName);
        if (found != methods.end())
            method = found->second;
    }
    if (!method)
    {
        LogError(FormatLogText(kCoroutineCouldNotStart, methodName), GetInstanceId());
        return nullptr;
    }
    // Starts can nest, because the invoked method may itself call StartCoroutine. If A's method
    // starts B and then returns no enumerator, restoring the outer value keeps B from being
    // reported as A's coroutine. Clearing it before the call makes null mean that this invocation
    // made nothing.
    Coroutine* outer = s_StartedByInvocation;
    s_StartedByInvocation = nullptr;
    InvokeMethodOrCoroutineChecked(method, argument);
    Coroutine* started = s_StartedByInvocation;
    s_StartedByInvocation = outer;
    return started;
}

MonoObject* MonoBehaviour::StartCoroutineManaged(const char* methodName, MonoObject* argument)
{
    return Coroutine::CreateManagedCoroutine(StartCoroutine(methodName, argument));
}

MonoObject* MonoBehaviour::StartCoroutineFromEnumerator(MonoObject* enumerator)
{
    if (!IsActive())
    {
        LogError(FormatLogText(kCoroutineFromEnumeratorInactiveGameObject, GetName()), GetInstanceId());
        return nullptr;
    }
    return Coroutine::CreateManagedCoroutine(CreateCoroutine(enumerator, nullptr));
}

// The declared return class decides, not the class of the result: a method declared to return a
// plain object starts nothing, even when that object is an enumerator.
Coroutine* MonoBehaviour::StartCoroutineIfEnumerator(ScriptingMethod* method, MonoObject* result)
{
    ScriptingManager* manager = GetScriptingManager();
    if (!method || !result || !manager)
        return nullptr;
    ScriptingClassPtr enumeratorInterface = manager->GetCommonClasses().iEnumerator;
    if (!enumeratorInterface || GetScriptingMethodReturnClass(*method) != enumeratorInterface)
        return nullptr;
    Coroutine* coroutine = CreateCoroutine(result, method);
    // Stored after CreateCoroutine has run the first step, so starts nested in that step cannot
    // overwrite it.
    s_StartedByInvocation = coroutine;
    return coroutine;
}

Coroutine* MonoBehaviour::CreateCoroutine(MonoObject* enumerator, ScriptingMethod* method)
{
    ScriptingManager* manager = GetScriptingManager();
    ScriptingMethod* moveNext = nullptr;
    ScriptingMethod* current = nullptr;
    if (manager && enumerator)
    {
        const CommonScriptingClasses& classes = manager->GetCommonClasses();
        ScriptingMethodCache& methods = manager->GetMethodCache();
        // The interface's methods are resolved against the enumerator's own class, which gives the
        // implementations to call. Both are needed, or no coroutine is made.
        if (classes.iEnumeratorMoveNext)
            moveNext = methods.ResolveVirtualMethod(enumerator, classes.iEnumeratorMoveNext);
        if (classes.iEnumeratorGetCurrent)
            current = methods.ResolveVirtualMethod(enumerator, classes.iEnumeratorGetCurrent);
    }
    if (!moveNext || !current || !moveNext->monoMethod || !current->monoMethod)
    {
        if (method)
            LogMessage(FormatLogText(kCoroutineCouldNotStart, GetScriptingMethodName(*method)), GetInstanceId());
        else
            LogMessage(kCoroutineWithoutMethodCouldNotStart, GetInstanceId());
        return nullptr;
    }
    auto* coroutine = new Coroutine(this, enumerator, method, moveNext, current);
    // Listed before the first step runs, so a stop call made by that step can already find it.
    m_Coroutines.PushBack(*coroutine);
    coroutine->Run();
    // Only the starter's reference left: the first step was the last.
    const int count = coroutine->GetRefCount();
    // The count is read before this release, which may free the coroutine. A count of 1 was the
    // starter's own reference, so null is returned; with 2 or more something else still holds it,
    // and the returned pointer carries no reference for the caller.
    Coroutine::Release(coroutine);
    return count < 2 ? nullptr : coroutine;
}

void MonoBehaviour::StopCoroutine(const char* methodName)
{
    if (!methodName)
        return;
    // Waiting continuations carry the coroutine as user data, so the matching ones are cancelled
    // before the coroutine itself is stopped.
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->CancelCallDelayed(GetInstanceId(), &Coroutine::ContinueCoroutine, &StartedFromMethodNamed,
                                 const_cast<char*>(methodName));
    for (Coroutine* coroutine = m_Coroutines.first; coroutine; coroutine = coroutine->GetNextInList())
    {
        if (coroutine->HasMethodName(methodName))
        {
            coroutine->Stop();
            // Returning at once stops only the first match, and avoids stepping on from a
            // coroutine that Stop may have unlinked or freed.
            return;
        }
    }
}

void MonoBehaviour::StopAllCoroutines()
{
    if (m_Coroutines.IsEmpty())
        return;
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->CancelAllCallDelayed(GetInstanceId(), &Coroutine::ContinueCoroutine, &Coroutine::ContinueCoroutine);
    // The head is read afresh each round, so the loop ends only because Stop takes the coroutine
    // off the list.
    while (Coroutine* coroutine = m_Coroutines.first)
        coroutine->Stop();
}
