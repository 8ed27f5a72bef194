/*
 * Holds the scripting bridge's two core slots and falls back to a do-nothing default whenever a
 * slot is null. The getters choose at each call, so a reference fetched earlier does not follow a
 * later refill.
 */
#include "Runtime/Core/Object/ScriptingSlots.h"

#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Object/ObjectServices.h"

namespace
{
// Function-local defaults: objects may be destroyed by other static
// destructors after this file's statics are gone.
ScriptingObjectBinding& DefaultBinding()
{
    static ScriptingObjectBinding s_Binding;
    return s_Binding;
}

ScriptExecutionOrderSource& DefaultExecutionOrder()
{
    static ScriptExecutionOrderSource s_Source;
    return s_Source;
}

ScriptingObjectBinding* s_Binding = nullptr;
ScriptExecutionOrderSource* s_ExecutionOrder = nullptr;
}  // namespace

void FillCoreScriptingSlots(ScriptingObjectBinding* binding, ScriptExecutionOrderSource* executionOrder)
{
    // Both slots are overwritten together, so passing null for one resets it rather than keeping
    // its value. Neither object is owned here.
    s_Binding = binding;
    s_ExecutionOrder = executionOrder;
}

ScriptingObjectBinding& GetScriptingObjectBinding()
{
    return s_Binding ? *s_Binding : DefaultBinding();
}

ScriptExecutionOrderSource& GetScriptExecutionOrderSource()
{
    return s_ExecutionOrder ? *s_ExecutionOrder : DefaultExecutionOrder();
}
