/*
 * Gives the engine one place to ask about scripts, with or without a scripting layer present.
 * GetScriptingBridge returns the installed bridge or a shared default object, and the bodies here
 * are that object's answers as well as what a bridge inherits for each method it does not
 * override. The defaults agree with one another, so a caller that stops at the first null or zero
 * never reaches a later step. The installed pointer is plain shared state without a lock, so
 * installation has to come before other threads read it.
 */
#include "Runtime/Scene/ScriptingBridge.h"

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/ScriptingSlots.h"

namespace
{
ScriptingBridge& Defaults()
{
    static ScriptingBridge s_Defaults;
    return s_Defaults;
}

// Not owned: nothing here deletes it, so a bridge must outlive its installation.
ScriptingBridge* s_Installed = nullptr;
}  // namespace

// --- Script assets ---

Object* ScriptingBridge::FindRuntimeScriptByClassName(const char*)
{
    return nullptr;
}

Object* ScriptingBridge::FindScriptForClass(ScriptingClass*)
{
    return nullptr;
}

ScriptingClass* ScriptingBridge::GetScriptClass(Object&)
{
    return nullptr;
}

int ScriptingBridge::GetScriptTypeStatus(Object&)
{
    return -1;  // without a bridge no script is ever compiled
}

bool ScriptingBridge::IsEditorScript(Object&)
{
    return false;
}

void ScriptingBridge::GetRequiredComponents(ScriptingClass*, dynamic_array<ScriptingClass*>&) {}

// --- Classes ---

bool ScriptingBridge::IsSubclassOf(ScriptingClass* klass, ScriptingClass* base)
{
    // Without the null test, two missing classes would compare equal and count as related.
    return klass && klass == base;
}

const char* ScriptingBridge::GetClassName(ScriptingClass*)
{
    return "";
}

const char* ScriptingBridge::GetClassNamespace(ScriptingClass*)
{
    return "";
}

ScriptingClass* ScriptingBridge::GetEngineClass(int)
{
    return nullptr;
}

ScriptingClass* ScriptingBridge::GetEngineObjectClass()
{
    return nullptr;
}

// --- Script behaviours ---

Object* ScriptingBridge::GetBehaviourScript(Vorna::Component&)
{
    return nullptr;
}

int32_t ScriptingBridge::GetBehaviourScriptInstanceId(Vorna::Component&)
{
    return 0;
}

void ScriptingBridge::SetBehaviourScript(Vorna::Component&, Object*) {}

bool ScriptingBridge::IsBehaviourBeingDestroyed(Vorna::Component&)
{
    return false;
}

ScriptingObject* ScriptingBridge::GetBehaviourInstance(Vorna::Component&)
{
    return nullptr;
}

ScriptingClass* ScriptingBridge::GetBehaviourInstanceClass(Vorna::Component&)
{
    return nullptr;
}

void ScriptingBridge::GetBehaviourHeldObjects(Vorna::Component&, dynamic_array<ScriptingObject*>&) {}

std::string ScriptingBridge::GetScriptFullClassName(Vorna::Component&)
{
    return std::string();
}

bool ScriptingBridge::WillUnloadScriptableObject(Vorna::Component&)
{
    return true;  // no script: nothing ran, nothing died
}

// --- The liveness walk ---

LivenessState* ScriptingBridge::LivenessBegin(ScriptingClass*, int, LivenessCallback, void*)
{
    // Null makes MarkObjects in the unloading pass skip the statics, the roots and LivenessEnd.
    return nullptr;
}

void ScriptingBridge::LivenessFromStatics(LivenessState*) {}
void ScriptingBridge::LivenessFromRoot(ScriptingObject*, LivenessState*) {}
void ScriptingBridge::LivenessEnd(LivenessState*) {}

int32_t ScriptingBridge::GetScriptingObjectInstanceId(ScriptingObject*)
{
    return 0;
}

// --- Destruction ---

void ScriptingBridge::OnGameObjectDestroyed(Vorna::GameObject&) {}

// --- Installation ---

void InstallScriptingBridge(ScriptingBridge* bridge)
{
    s_Installed = bridge;
    // The bridge derives from both core interfaces, so one pointer serves for both arguments.
    FillCoreScriptingSlots(bridge, bridge);
}

ScriptingBridge& GetScriptingBridge()
{
    // Chosen anew on each call; a reference kept across an installation still names the earlier
    // bridge.
    return s_Installed ? *s_Installed : Defaults();
}

ScriptingClass* GetBehaviourScriptClass(Vorna::Component& behaviour)
{
    ScriptingBridge& bridge = GetScriptingBridge();
    Object* script = bridge.GetBehaviourScript(behaviour);
    return script ? bridge.GetScriptClass(*script) : nullptr;
}
