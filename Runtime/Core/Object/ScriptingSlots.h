#pragma once
// The core's two slots of the scripting bridge: the binding of objects to
// their managed wrappers (ObjectServices.h) and the execution order of script
// behaviours (LoadedObjectAwakeQueue.h). The core cannot see the bridge's
// full interface, which lives in the scene layer; the scene's
// InstallScriptingBridge fills both slots together with its own, and is the
// one caller in the engine. Core tests, which cannot link the scene, call
// this directly.
class ScriptExecutionOrderSource;
class ScriptingObjectBinding;

/// Main thread, at start-up, before other engine threads run. A null slot
/// gets its do-nothing default back.
void FillCoreScriptingSlots(ScriptingObjectBinding* binding, ScriptExecutionOrderSource* executionOrder);
