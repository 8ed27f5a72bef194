/*
 * Supplies script and class answers to the component code through a replaceable services object.
 * Each call to GetScriptingComponentServices picks the installed object or the default one, whose
 * methods report that nothing is scripted. An implementation that overrides only some methods
 * inherits these answers for the others.
 */
#include "Runtime/Scene/ScriptingComponentServices.h"

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"

namespace
{
// Has no data members, so every caller can share this one object.
ScriptingComponentServices s_Defaults;
ScriptingComponentServices* s_Installed = nullptr;
}  // namespace

Object* ScriptingComponentServices::FindScriptForClassName(const char*)
{
    return nullptr;
}

Object* ScriptingComponentServices::FindScriptForClass(ScriptingClass*)
{
    return nullptr;
}

ScriptingClass* ScriptingComponentServices::GetScriptClass(Object&)
{
    return nullptr;
}

int ScriptingComponentServices::GetScriptTypeStatus(Object&)
{
    return -1;  // without a bridge no script is ever compiled
}

bool ScriptingComponentServices::IsEditorScript(Object&)
{
    return false;
}

// Leaves the array as it came, so entries already in it remain.
void ScriptingComponentServices::GetRequiredComponentTypes(ScriptingClass*, dynamic_array<ScriptingClass*>&) {}

bool ScriptingComponentServices::IsSubclassOf(ScriptingClass* klass, ScriptingClass* base)
{
    // Null is related to nothing, itself included: (null, null) gives false.
    return klass && klass == base;
}

const char* ScriptingComponentServices::GetClassName(ScriptingClass*)
{
    return "";
}

const char* ScriptingComponentServices::GetClassNamespace(ScriptingClass*)
{
    return "";
}

ScriptingClass* ScriptingComponentServices::GetEngineClass(int)
{
    return nullptr;
}

Object* ScriptingComponentServices::GetBehaviourScript(Vorna::Component&)
{
    return nullptr;
}

// Nothing is stored, so GetBehaviourScript still answers null afterwards.
void ScriptingComponentServices::SetBehaviourScript(Vorna::Component&, Object*) {}

bool ScriptingComponentServices::IsBehaviourBeingDestroyed(Vorna::Component&)
{
    return false;
}

ScriptingClass* ScriptingComponentServices::GetBehaviourInstanceClass(Vorna::Component&)
{
    return nullptr;
}

std::string ScriptingComponentServices::GetScriptFullClassName(Vorna::Component&)
{
    return std::string();
}

void ScriptingComponentServices::RaiseVornaException(const char* message)
{
    // Control comes back after logging, so the caller's next statements do run here.
    LogError(message);
}

void SetScriptingComponentServices(ScriptingComponentServices* services)
{
    // Only the pointer is kept; the caller retains ownership and must keep the object alive while
    // installed.
    s_Installed = services;
}

ScriptingComponentServices& GetScriptingComponentServices()
{
    return s_Installed ? *s_Installed : s_Defaults;
}

ScriptingClass* GetBehaviourScriptClass(Vorna::Component& behaviour)
{
    ScriptingComponentServices& services = GetScriptingComponentServices();
    Object* script = services.GetBehaviourScript(behaviour);
    return script ? services.GetScriptClass(*script) : nullptr;
}
