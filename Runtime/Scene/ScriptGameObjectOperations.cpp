/*
 * Creates game objects and adds components for script callers, handing the work to the general
 * creation and add functions. Both add paths collect the refusal text in a local string and log it
 * when no component results. Adding by type relies on the installed script factory for classes
 * whose script is not found.
 */
#include "Runtime/Scene/ScriptGameObjectOperations.h"

#include <string>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Scene/ComponentRuleMessages.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/ScriptingBridge.h"

namespace
{
constexpr int kMonoBehaviourClassId = 114;
constexpr char kDefaultGameObjectName[] = "New Game Object";

ScriptForClassFactory s_ScriptForClassFactory = nullptr;

/// The refusal as an ordinary log entry about the game object, when it is
/// still there to be named.
void LogRefusal(const std::string& error, int32_t gameObjectId)
{
    if (error.empty())
        return;
    // Id 0 ties the entry to no object once the lookup fails.
    LogMessage(error, FindLoadedObject(gameObjectId) ? gameObjectId : 0);
}
}  // namespace

void InstallScriptForClassFactory(ScriptForClassFactory factory)
{
    s_ScriptForClassFactory = factory;
}

Vorna::GameObject* CreateGameObjectForScript(const char* name)
{
    // Only null selects the default name; an empty string is passed on unchanged.
    return CreateGameObject(name ? name : kDefaultGameObjectName, "Transform", nullptr);
}

Vorna::Component* AddComponentByNameForScript(Vorna::GameObject& gameObject, const char* className)
{
    // Read before the add, because the refusal is logged by id and the object may be gone by then.
    const int32_t id = gameObject.GetInstanceId();
    std::string error;
    Vorna::Component* component = AddComponentByName(gameObject, className, &error);
    if (!component)
        LogRefusal(error, id);
    return component;
}

Vorna::Component* AddComponentByTypeForScript(Vorna::GameObject& gameObject, ScriptingClass* klass,
                                              bool alwaysNewScript)
{
    if (!klass)
        return nullptr;
    ScriptingBridge& bridge = GetScriptingBridge();
    const int32_t id = gameObject.GetInstanceId();
    std::string error;
    Vorna::Component* component = nullptr;
    // Classes not derived from MonoBehaviour need no script object, so their name is resolved to a
    // class id.
    if (!bridge.IsSubclassOf(klass, bridge.GetEngineClass(kMonoBehaviourClassId)))
    {
        const char* name = bridge.GetClassName(klass);
        const int classId = StringToClassId(name);
        if (classId < 0)
            error = FormatLogText(kAddComponentClassMissing, name);
        else
            component = AddComponentToGameObject(gameObject, classId, nullptr, &error);
    }
    else
    {
        Object* script = alwaysNewScript ? nullptr : bridge.FindScriptForClass(klass);
        // Also reached when alwaysNewScript skipped the lookup; without a factory, script stays
        // null and the add is refused.
        if (!script && s_ScriptForClassFactory)
            script = s_ScriptForClassFactory(klass);
        if (script)
            component = AddComponentToGameObject(gameObject, kMonoBehaviourClassId, script, &error);
        else
            error = kAddScriptMissing;
    }
    if (!component)
        LogRefusal(error, id);
    return component;
}
