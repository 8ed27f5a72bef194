/*
 * Calls static managed methods through the method pointers kept in the scripting manager's common
 * classes. The events without arguments share one helper, while the display list is first copied
 * into a managed array. The classes are fetched afresh on each call, so nothing here outlives a
 * scripting manager.
 */
#include "Runtime/Bindings/ShellScriptEvents.h"

#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingManager.h"

namespace
{
const CommonScriptingClasses* Common()
{
    ScriptingManager* manager = GetScriptingManager();
    return manager ? &manager->GetCommonClasses() : nullptr;
}

// Takes a pointer to member, not the method itself, so that a caller can name the method before
// the classes are known to exist.
void CallStatic(ScriptingMethod* CommonScriptingClasses::*method)
{
    const CommonScriptingClasses* common = Common();
    if (!common || !(common->*method))
        return;
    ScriptingInvocationNoArgs invocation(common->*method);
    invocation.Invoke();
}
}  // namespace

void RecreateScriptDisplayList(std::span<const intptr_t> handles)
{
    const CommonScriptingClasses* common = Common();
    // The element class is needed for the array. An empty span is not refused: the method is then
    // called with an array of length 0.
    if (!common || !common->recreateDisplayList || !common->intPtr)
        return;
    // The array lives in a local of this frame only, which the collector
    // scans; its elements are plain integers, so no write barrier is needed.
    MonoArray* array = CreateScriptingArray(common->intPtr, int(handles.size()));
    if (!array)
        return;
    for (size_t i = 0; i < handles.size(); ++i)
        *static_cast<intptr_t*>(GetScriptingArrayElementAddress(array, int(i), int(sizeof(intptr_t)))) = handles[i];
    ScriptingInvocation invocation(common->recreateDisplayList);
    invocation.arguments.AddArray(array);
    invocation.Invoke();
}

void FireScriptDisplaysUpdated()
{
    CallStatic(&CommonScriptingClasses::fireDisplaysUpdated);
}

void FireScriptBannerWasClicked()
{
    CallStatic(&CommonScriptingClasses::fireBannerWasClicked);
}

void FireScriptBannerWasLoaded()
{
    CallStatic(&CommonScriptingClasses::fireBannerWasLoaded);
}

void FireScriptInterstitialWasLoaded()
{
    CallStatic(&CommonScriptingClasses::fireInterstitialWasLoaded);
}
