/*
 * Decides whether a component may join or leave a game object, and builds components and game
 * objects under those rules. Every add, by name or by id, ends in AddComponentInternal, which
 * checks the rules, calls itself for required components and only then lets ProduceComponent make
 * and wake the new one. Waking can destroy the component or its game object, so code that
 * continues afterwards looks the object up by instance id first. A null result with an empty error
 * therefore means that something vanished, not that a rule refused. Removal is only judged here;
 * CanRemoveComponent destroys nothing.
 */
#include "Runtime/Scene/ComponentRules.h"

#include <strings.h>

#include <cstring>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Scene/ComponentRequirements.h"
#include "Runtime/Scene/ComponentRuleMessages.h"
#include "Runtime/Scene/ScriptingBridge.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
// Script behaviours all carry this one id, so telling two of them apart takes the scripting
// bridge.
constexpr int kMonoBehaviourClassId = 114;
// The hide flag of a game object that an import step generated.
constexpr int kHideFlagGeneratedPrefab = 8;
// Compared without regard to case, whereas the prefix below must match exactly.
constexpr char kEngineNamespace[] = "VornaEngine";
constexpr char kEngineNamePrefix[] = "VornaEngine.";

// Stores the refusal for a caller that asked for it; always answers null.
Component* Refuse(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return nullptr;
}

// An id without class information counts as concrete.
bool IsAbstractClass(int classId)
{
    const ClassInfo* info = ClassIdToRtti(classId);
    return info && info->isAbstract;
}

bool IsComponentClass(int classId)
{
    return IsDerivedFrom(classId, Component::kClassId);
}

bool Contains(const ScriptVisitedSet& visited, ScriptingClass* klass)
{
    for (ScriptingClass* entry : visited)
        if (entry == klass)
            return true;
    return false;
}

// Tests by derivation, so a component of a derived class satisfies a requirement for its base.
bool HasComponentDerivedFrom(GameObject& gameObject, int classId)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (IsDerivedFrom(gameObject.GetComponentClassIdAt(i), classId))
            return true;
    return false;
}

bool HasComponentOfScriptingClass(GameObject& gameObject, ScriptingClass* klass)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (Component* component = gameObject.GetComponentAt(i))
            if (IsComponentOfScriptingClass(*component, klass))
                return true;
    return false;
}

// The refusal for a script that cannot be attached; empty when it can.
std::string ScriptRefusal(Object& script)
{
    // Status 0 means the script can be attached. Otherwise the order of the tests picks the text:
    // a file name mismatch (-3) comes first, then the editor script test, then the remaining
    // codes. An editor script with status -1 is thus reported as an editor script, not as
    // uncompiled.
    ScriptingBridge& bridge = GetScriptingBridge();
    const int status = bridge.GetScriptTypeStatus(script);
    if (status == 0)
        return std::string();
    const char* name = script.GetName();
    if (status == -3)
        return FormatLogText(kAddScriptFileNameMismatch, name);
    if (bridge.IsEditorScript(script))
        return FormatLogText(kAddScriptEditorScript, name);
    switch (status)
    {
    case -5: return FormatLogText(kAddScriptInterface, name);
    case -4: return FormatLogText(kAddScriptAbstract, name);
    case -1: return FormatLogText(kAddScriptNotCompiled, name);
    case -6: return FormatLogText(kAddScriptGeneric, name);
    default: return FormatLogText(kAddScriptNotBehaviour, name);
    }
}

// Expects the caller to have checked the rules already. Null with error untouched means the
// component was destroyed on the way; only a failure to create it sets a message.
Component* ProduceComponent(GameObject& gameObject, int classId, Object* script, std::string* error)
{
    Object* object = CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault);
    Component* component = ObjectCast<Component>(object);
    if (!component)
    {
        DestroySingleObject(object);
        return Refuse(error, FormatLogText(kAddComponentCannotProduce, ClassIdToName(classId)));
    }
    component->Reset();
    // Waking the component and the add notice may destroy it (or the game
    // object, which takes the component along): look it up after each.
    const int32_t id = component->GetInstanceId();
    gameObject.AttachComponent(*component);
    // Compares the pointer's value only and never reads through it, so the test works even when
    // the component is gone.
    if (FindLoadedObject(id) != component)
        return nullptr;
    if (classId == kMonoBehaviourClassId)
    {
        GetScriptingBridge().SetBehaviourScript(*component, script);
        if (FindLoadedObject(id) != component)
            return nullptr;
    }
    // The defaults are applied again now that the component has its game object and, for a script
    // behaviour, its script.
    component->Reset();
    component->ContextualReset();
    component->FinishLoad(kFinishLoadMadeAtRunTime);
    return component;
}

// Adds what the script class declares as required. A failure is logged and
// the next type is still tried. False when an add destroyed the game object.
bool AddScriptRequirements(GameObject& gameObject, ScriptingClass* scriptClass, ScriptVisitedSet& visited)
{
    ScriptingBridge& bridge = GetScriptingBridge();
    // Entered before the requirements are followed, which ends cycles. If A requires B and B
    // requires A, adding A records A, adding B records B and then skips A as visited; B is
    // produced first and A after it.
    visited.PushBack(scriptClass);
    dynamic_array<ScriptingClass*> requiredTypes(kMemTempAlloc);
    bridge.GetRequiredComponents(scriptClass, requiredTypes);
    for (ScriptingClass* type : requiredTypes)
    {
        if (!type || Contains(visited, type) || HasComponentOfScriptingClass(gameObject, type))
            continue;
        int classId = -1;
        Object* script = nullptr;
        const char* typeNamespace = bridge.GetClassNamespace(type);
        const int engineClassId = StringToClassId(bridge.GetClassName(type));
        // An engine component needs both the engine namespace and a name that resolves to a
        // component class. Anything else must have a script; a type with neither is skipped
        // silently.
        if (typeNamespace && strcasecmp(typeNamespace, kEngineNamespace) == 0 && engineClassId >= 0 &&
            IsComponentClass(engineClassId))
            classId = engineClassId;
        else if ((script = bridge.FindScriptForClass(type)) != nullptr)
            classId = kMonoBehaviourClassId;
        else
            continue;

        // Taken before the add, because the game object may not survive it. An id of 0 cannot be
        // looked up, so such an object is taken to be alive.
        const int32_t id = gameObject.GetInstanceId();
        std::string message;
        // The concrete check runs first so that an abstract requirement yields the list of usable
        // classes instead of the general text about abstract components.
        if (!CheckRequiredComponentIsConcrete(gameObject, classId, &message) ||
            !AddComponentInternal(gameObject, classId, script, visited, &message))
        {
            // Tested before logging: once the game object is gone, the remaining types have
            // nothing to be added to.
            if (id != 0 && FindLoadedObject(id) != &gameObject)
                return false;
            if (!message.empty())
                LogError(message, 0, kLogLineScriptRequirementFailed);
        }
    }
    return true;
}

// The name of a component in the remove refusal: its script's for a script
// behaviour with a script.
std::string RemovalName(Component& component)
{
    if (component.GetClassId() == kMonoBehaviourClassId)
        if (Object* script = GetScriptingBridge().GetBehaviourScript(component))
            return std::string(script->GetName()) + " (Script)";
    return component.GetClassName();
}

// The same kind for removal: the same class id and, for script behaviours,
// the same script class.
bool IsSameKind(Component& candidate, int classId, ScriptingClass* scriptClass)
{
    // For engine classes the id settles it; the script class is compared only between script
    // behaviours.
    if (candidate.GetClassId() != classId)
        return false;
    return classId != kMonoBehaviourClassId || GetBehaviourScriptClass(candidate) == scriptClass;
}

// True when a component of the game object other than both given ones
// matches the type.
bool OtherComponentMatches(GameObject& gameObject, ScriptingClass* type, Component& first, Component& second)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAt(i);
        if (component && component != &first && component != &second && IsComponentOfScriptingClass(*component, type))
            return true;
    }
    return false;
}

// False when a component's wake-up destroyed the game object; the names
// left are not added then.
bool AddNamesFrom(GameObject& gameObject, const char* firstName, va_list furtherNames)
{
    // A null first name means an empty list, so the further names are not read at all.
    if (!firstName)
        return true;
    const int32_t id = gameObject.GetInstanceId();
    auto alive = [&] { return id == 0 || FindLoadedObject(id) == &gameObject; };
    std::string error;
    // An add can also answer null without a refusal (the new component was
    // destroyed while it woke); there is nothing to report then.
    if (!AddComponentByName(gameObject, firstName, &error) && !error.empty())
        LogError(error, 0, kLogLineAddFirstComponentFailed);
    // The list ends at a null const char*, which the caller has to pass; without it va_arg would
    // read past the arguments.
    while (const char* name = va_arg(furtherNames, const char*))
    {
        // Checked before each further name, since the previous add may have destroyed the game
        // object. The check after the loop covers the last add.
        if (!alive())
            return false;
        error.clear();
        if (!AddComponentByName(gameObject, name, &error) && !error.empty())
            LogError(error, 0, kLogLineAddFurtherComponentFailed);
    }
    return alive();
}

// The order matters to whatever runs on waking: id, hide flags and name are in place before
// FinishLoad, and activation comes last. With setHideFlags false the flags keep their initial
// value.
GameObject* NewGameObject(const char* name, bool setHideFlags, int hideFlags, bool activate)
{
    GameObject* gameObject = NewObject<GameObject>(kMemBaseObject);
    if (!gameObject)
        return nullptr;
    AllocateInstanceIdAndInsert(*gameObject);
    if (setHideFlags)
        gameObject->SetHideFlags(hideFlags);
    gameObject->Reset();
    gameObject->SetName(name);
    gameObject->FinishLoad(kFinishLoadMadeAtRunTime);
    if (activate)
        gameObject->Activate();
    return gameObject;
}
}  // namespace

// --- Adding ---

Component* AddComponentToGameObject(GameObject& gameObject, int classId, Object* script, std::string* error)
{
    // One visited set serves a whole request, nested adds included, and a new request starts
    // empty.
    ScriptVisitedSet visited(kMemTempAlloc);
    return AddComponentInternal(gameObject, classId, script, visited, error);
}

// Checks that need no change to the game object come first, then required components are added,
// then the script and abstract checks run. Components added for a requirement stay on the game
// object when one of those later checks refuses.
Component* AddComponentInternal(GameObject& gameObject, int classId, Object* script, ScriptVisitedSet& visited,
                                std::string* error)
{
    const char* className = ClassIdToName(classId);
    if (!IsComponentClass(classId))
        return Refuse(error, FormatLogText(kAddComponentNotDerived, className));

    // The table has expanded the class being added to its bases' rules; testing derivation here
    // expands the existing side. Adding a Rigidbody2D beside any component derived from Collider
    // is refused, and the text says 'Collider'.
    const std::span<const int> conflicts = FindConflictingComponentClasses(classId);
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        const int existing = gameObject.GetComponentClassIdAt(i);
        for (int conflicting : conflicts)
            // The message names the conflicting kind ("... the existing
            // 'Collider2D' derived component"), not the concrete class found.
            if (IsDerivedFrom(existing, conflicting))
                return Refuse(error, FormatLogText(kAddComponentConflict, className, gameObject.GetName(),
                                                   ClassIdToName(conflicting)));
    }

    // Refuses when the existing component is of the same class or of one derived from it. An
    // existing component of a base class does not count here.
    if (!DoesComponentAllowMultipleInstances(classId) && HasComponentDerivedFrom(gameObject, classId))
        return Refuse(error, FormatLogText(kAddComponentAlreadyAdded, className, gameObject.GetName()));

    // Both conditions must hold: a generated object that is not persistent can still be changed.
    if (gameObject.IsPersistent() && (gameObject.GetHideFlags() & kHideFlagGeneratedPrefab) != 0)
        return Refuse(error, FormatLogText(kAddComponentGeneratedPrefab, className, gameObject.GetName()));

    // Required components first, so they exist before the requested one
    // wakes. The set is copied: the recursive adds may build nothing new,
    // but a span into the table must not be held across them.
    const std::span<const int> requiredSpan = FindRequiredComponents(classId);
    dynamic_array<int> required(kMemTempAlloc);
    required.assign(requiredSpan.data(), requiredSpan.data() + requiredSpan.size());
    for (int requiredClassId : required)
    {
        // Checked anew on each pass, because an earlier recursive add may already have brought
        // this class in.
        if (HasComponentDerivedFrom(gameObject, requiredClassId))
            continue;
        // A null answer without a message: the game object went while the
        // required component woke (which took the component along).
        std::string message;
        if (!CheckRequiredComponentIsConcrete(gameObject, requiredClassId, &message) ||
            !AddComponentInternal(gameObject, requiredClassId, nullptr, visited, &message))
        {
            if (!message.empty())
                LogError(message, 0, kLogLineRequiredComponentFailed);
            // The nested refusal becomes this call's refusal. An empty message is passed on as
            // well, which clears error and tells the caller there is nothing to report.
            return Refuse(error, std::move(message));
        }
    }

    if (classId == kMonoBehaviourClassId)
    {
        if (!script)
            return Refuse(error, kAddScriptMissing);
        std::string refusal = ScriptRefusal(*script);
        if (!refusal.empty())
            return Refuse(error, std::move(refusal));
        // A script without a class has no declared requirements to add. A false answer means the
        // game object is gone, so the function leaves before touching it again.
        if (ScriptingClass* scriptClass = GetScriptingBridge().GetScriptClass(*script))
            if (!AddScriptRequirements(gameObject, scriptClass, visited))
                return nullptr;
    }

    if (IsAbstractClass(classId))
        return Refuse(error, FormatLogText(kAddComponentAbstract, className, className));

    return ProduceComponent(gameObject, classId, script, error);
}

Component* AddComponentByName(GameObject& gameObject, const char* name, std::string* error)
{
    if (!name)
        name = "";
    // The sizeof counts the terminating zero, hence the minus one: 12 characters are compared and
    // skipped, and "VornaEngine.Camera" becomes "Camera".
    if (strncmp(name, kEngineNamePrefix, sizeof(kEngineNamePrefix) - 1) == 0)
        name += sizeof(kEngineNamePrefix) - 1;
    // An engine component wins over a script of the same name. A name belonging to an engine class
    // that is no component still gets the script lookup, and only when that fails is it refused as
    // not derived from Component.
    const int classId = StringToClassId(name);
    if (classId >= 0 && IsComponentClass(classId))
        return AddComponentToGameObject(gameObject, classId, nullptr, error);
    if (Object* script = GetScriptingBridge().FindRuntimeScriptByClassName(name))
        return AddComponentToGameObject(gameObject, kMonoBehaviourClassId, script, error);
    if (classId < 0)
        return Refuse(error, FormatLogText(kAddComponentClassMissing, name));
    return Refuse(error, FormatLogText(kAddComponentNotDerived, name));
}

void AddComponentsByName(GameObject& gameObject, const char* firstName, ...)
{
    va_list furtherNames;
    va_start(furtherNames, firstName);
    AddNamesFrom(gameObject, firstName, furtherNames);
    va_end(furtherNames);
}

// The caller keeps ownership of the list and must end it. Its position is indeterminate after this
// call, so no more names can be read from it.
void AddComponentsByNameV(GameObject& gameObject, const char* firstName, va_list furtherNames)
{
    AddNamesFrom(gameObject, firstName, furtherNames);
}

// Writes error only when the class is abstract; a concrete class leaves it as it was.
bool CheckRequiredComponentIsConcrete(GameObject& gameObject, int requiredClassId, std::string* error)
{
    if (!IsAbstractClass(requiredClassId))
        return true;
    dynamic_array<int> concrete(kMemTempAlloc);
    // The true argument limits the result to concrete classes, the ones a user can really add. Two
    // of them, A and B, give the text 'A' or 'B'.
    FindAllDerivedClasses(requiredClassId, concrete, true);
    std::string choices;
    for (int classId : concrete)
    {
        if (!choices.empty())
            choices += " or ";
        choices += '\'';
        choices += ClassIdToName(classId);
        choices += '\'';
    }
    Refuse(error, FormatLogText(kAddRequiredComponentFirst, choices.c_str(), gameObject.GetName()));
    return false;
}

bool IsComponentOfScriptingClass(Component& component, ScriptingClass* klass)
{
    ScriptingBridge& bridge = GetScriptingBridge();
    const int classId = component.GetClassId();
    ScriptingClass* own =
        classId == kMonoBehaviourClassId ? GetBehaviourScriptClass(component) : bridge.GetEngineClass(classId);
    // A script behaviour whose class cannot be found matches nothing, and a null klass matches
    // nothing either.
    return own && klass && bridge.IsSubclassOf(own, klass);
}

// --- Removing ---

bool CanRemoveComponent(Component& component, std::string* error)
{
    GameObject* gameObject = component.GetGameObject();
    // A component that is not on a game object gets false with no message, so callers cannot take
    // an untouched error for permission.
    if (!gameObject || gameObject->GetComponentIndex(component) < 0)
        return false;
    if (component.GetClassId() == Transform::kClassId)
    {
        Refuse(error, FormatLogText(kRemoveTransformRefused, gameObject->GetName()));
        return false;
    }

    ScriptingBridge& bridge = GetScriptingBridge();
    const int classId = component.GetClassId();
    ScriptingClass* scriptClass = classId == kMonoBehaviourClassId ? GetBehaviourScriptClass(component) : nullptr;
    std::string dependents;
    auto addDependent = [&](const std::string& name) {
        if (!dependents.empty())
            dependents += ", ";
        dependents += name;
    };
    // The loop meets the component itself too, so this ends at 1 when it is the only one of its
    // kind and at 2 or more when another would remain.
    int sameKind = 0;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* other = gameObject->GetComponentAt(i);
        if (!other)
            continue;
        if (IsSameKind(*other, classId, scriptClass))
            ++sameKind;
        // Exact ids here, while adding compares by derivation: an audio
        // source does not hold a filter that requires its base class.
        for (int required : FindRequiredComponents(gameObject->GetComponentClassIdAt(i)))
            if (required == classId)
            {
                // The break lists the dependent once and leaves only the inner loop; the script
                // requirements of the same component are still examined.
                addDependent(other->GetClassName());
                break;
            }
        if (other->GetClassId() != kMonoBehaviourClassId)
            continue;
        Object* script = bridge.GetBehaviourScript(*other);
        ScriptingClass* otherClass = script ? bridge.GetScriptClass(*script) : nullptr;
        if (!otherClass)
            continue;
        dynamic_array<ScriptingClass*> requiredTypes(kMemTempAlloc);
        bridge.GetRequiredComponents(otherClass, requiredTypes);
        // A declared type holds the component only if nothing else could serve it. The behaviour
        // doing the requiring is left out of that search, so it cannot satisfy its own
        // requirement.
        for (ScriptingClass* type : requiredTypes)
            if (IsComponentOfScriptingClass(component, type) &&
                !OtherComponentMatches(*gameObject, type, component, *other))
            {
                // One entry per behaviour, however many of its types X serves.
                addDependent(std::string(bridge.GetClassName(otherClass)) + " (Script)");
                break;
            }
    }

    // Dependents block removal only of the last one of a kind. With two AudioSource components
    // sameKind is 2 and either may go, whatever is in the list.
    if (sameKind < 2 && !dependents.empty())
    {
        Refuse(error, FormatLogText(kRemoveComponentDependency, RemovalName(component).c_str(), dependents.c_str()));
        return false;
    }
    // Clears any text left from an earlier call, so an empty error goes with the permission.
    if (error)
        error->clear();
    return true;
}

// --- Creating ---

GameObject* CreateGameObject(const char* name, const char* firstComponent, ...)
{
    GameObject* gameObject = NewGameObject(name, false, 0, true);
    if (!gameObject)
        return nullptr;
    va_list furtherNames;
    va_start(furtherNames, firstComponent);
    const bool alive = AddNamesFrom(*gameObject, firstComponent, furtherNames);
    va_end(furtherNames);
    // The pointer may be stale once components have woken, so null is returned when the game
    // object did not survive.
    return alive ? gameObject : nullptr;
}

GameObject* CreateGameObjectWithHideFlags(const char* name, int active, int hideFlags, const char* firstComponent,
                                          ...)
{
    // Only the value 1 activates the object; any other number leaves it inactive. The hide flags
    // are written even when they are 0.
    GameObject* gameObject = NewGameObject(name, true, hideFlags, active == 1);
    if (!gameObject)
        return nullptr;
    va_list furtherNames;
    va_start(furtherNames, firstComponent);
    const bool alive = AddNamesFrom(*gameObject, firstComponent, furtherNames);
    va_end(furtherNames);
    return alive ? gameObject : nullptr;
}

// Runs the same three steps that end ProduceComponent, but on an object that exists already and
// with a different load mode.
void ResetObjectToDefaults(Object& object)
{
    object.Reset();
    object.ContextualReset();
    object.FinishLoad(kFinishLoadCreatedFromCode);
}
