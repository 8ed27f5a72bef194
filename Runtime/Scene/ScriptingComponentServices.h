#pragma once
// What the component rules, destruction and game-object queries ask of the
// scripting bridge: script assets and their classes, the components a script
// class declares as required, and the state of script behaviours (class id
// 114).
//
// The bridge installs its implementation once at start-up, on the main
// thread. Until then the defaults answer as a player without scripts: no
// script is found, no class exists, no behaviour has a script.
#include <string>

class Object;
template <class T>
class dynamic_array;

namespace Vorna
{
class Component;
}

/// A managed class (a MonoClass for the bridge); opaque here.
struct ScriptingClass;

class ScriptingComponentServices
{
public:
    virtual ~ScriptingComponentServices() = default;

    // --- Script assets ---

    /// The loaded script whose class has that name; null when none.
    virtual Object* FindScriptForClassName(const char* className);
    /// The loaded script whose class is klass; null when none.
    virtual Object* FindScriptForClass(ScriptingClass* klass);
    /// The script's class; null when the script has none (not compiled).
    virtual ScriptingClass* GetScriptClass(Object& script);
    /// The script's cached validity code: 0 usable, -1 not compiled yet, -3
    /// file name and class differ, -4 abstract, -5 interface, -6 generic,
    /// anything else: not a script behaviour.
    virtual int GetScriptTypeStatus(Object& script);
    virtual bool IsEditorScript(Object& script);
    /// Appends, in declaration order, the types the class declares as
    /// required components.
    virtual void GetRequiredComponentTypes(ScriptingClass* klass, dynamic_array<ScriptingClass*>& outTypes);

    // --- Classes ---

    /// True when klass is base, derives from it or implements it.
    virtual bool IsSubclassOf(ScriptingClass* klass, ScriptingClass* base);
    virtual const char* GetClassName(ScriptingClass* klass);
    virtual const char* GetClassNamespace(ScriptingClass* klass);
    /// The managed class of an engine class id; null when there is none.
    virtual ScriptingClass* GetEngineClass(int classId);

    // --- Script behaviours ---

    /// The behaviour's script; null when missing.
    virtual Object* GetBehaviourScript(Vorna::Component& behaviour);
    /// Stores the script and builds the managed instance. The behaviour may
    /// be destroyed by it: callers look its instance id up again.
    virtual void SetBehaviourScript(Vorna::Component& behaviour, Object* script);
    /// The flag the behaviour's own WillDestroyComponent sets.
    virtual bool IsBehaviourBeingDestroyed(Vorna::Component& behaviour);
    /// The class of the behaviour's managed instance; null without one.
    virtual ScriptingClass* GetBehaviourInstanceClass(Vorna::Component& behaviour);
    /// The full class name of the behaviour's script; "" when missing.
    virtual std::string GetScriptFullClassName(Vorna::Component& behaviour);

    // --- Errors ---

    /// Raises the engine's managed exception with message. The bridge does
    /// not return to the caller; the default only logs it, so callers still
    /// return a safe value after it.
    virtual void RaiseVornaException(const char* message);
};

/// Installs the bridge's services; null restores the defaults.
void SetScriptingComponentServices(ScriptingComponentServices* services);
ScriptingComponentServices& GetScriptingComponentServices();

/// The class of a behaviour's script (null when it has none).
ScriptingClass* GetBehaviourScriptClass(Vorna::Component& behaviour);
