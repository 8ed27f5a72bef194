/*
 * Finds components on game objects by engine class id, script class or name, and calls named
 * methods on their scripts. A managed type is first split into a class id or a script class, and
 * that split picks between two searches, each with a form that stops at the first match and a form
 * that appends matches to a list. Message walks run script code that may destroy the object they
 * stand on, so they keep its instance id from before a send and test it before they touch the
 * object again.
 */
#include "Runtime/Mono/ScriptComponentLookup.h"

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingCaches.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
constexpr int kGameObjectClassId = 1;
constexpr int kComponentClassId = 2;
constexpr int kTransformClassId = 4;
constexpr int kCameraClassId = 20;
constexpr int kAnimationClassId = 111;
constexpr int kMonoBehaviourClassId = 114;
constexpr size_t kCollectReserve = 10;

/// The transform, camera and legacy animation are looked up often and have
/// no engine subclasses worth a derivation test.
bool ComponentClassMatches(int componentClassId, int classId)
{
    if (componentClassId == classId)
        return true;
    // What counts here is the class asked for, not the component's own. Asking for 20 stops here
    // for a component of id 114, while asking for 2 with a component of id 20 goes on to the
    // derivation test.
    if (classId == kTransformClassId || classId == kCameraClassId || classId == kAnimationClassId)
        return false;
    return IsDerivedFrom(componentClassId, classId);
}

/// By type: a stand-in component that only carries the class id is none.
MonoBehaviour* AsBehaviour(Component* component)
{
    return dynamic_cast<MonoBehaviour*>(component);
}

// A null component is allowed, since dynamic_cast turns null into null. A behaviour without a
// script class matches nothing, whatever klass is.
bool BehaviourMatches(Component* component, ScriptingClassPtr klass)
{
    MonoBehaviour* behaviour = AsBehaviour(component);
    if (!behaviour)
        return false;
    ScriptingClassPtr scriptClass = behaviour->GetScriptingClass();
    return scriptClass && IsScriptingSubclassOf(scriptClass, klass);
}

// Asks the registry by id and touches no GameObject pointer, so it can be used after a script call
// that may have left such a pointer dangling.
bool GameObjectExists(int32_t instanceId)
{
    return FindLoadedObject(instanceId) != nullptr;
}

ScriptingClassPtr ClassOfSystemType(MonoObject* systemType)
{
    ScriptingManager* manager = GetScriptingManager();
    if (!manager || !systemType)
        return nullptr;
    return GetScriptingTypeForSystemType(systemType, manager->GetClassCache());
}

// A behaviour is represented by its script instance, which can be null, and other components by
// what ObjectToScriptingObject gives. Null in gives null out, so callers can pass on a failed
// search unchecked.
MonoObject* ManagedObjectOf(Component* component)
{
    if (!component)
        return nullptr;
    if (MonoBehaviour* behaviour = AsBehaviour(component))
        return behaviour->GetInstance();
    return ObjectToScriptingObject(component);
}

// Appends to the list without clearing it, so one list can gather a whole subtree. The result
// tells whether this call added something, not whether the list holds anything. The match gets an
// index so that it can test the class id before it fetches a component.
template <class Match>
bool CollectMatches(GameObject& gameObject, bool includeInactive, std::vector<Component*>& list, Match match)
{
    if (!includeInactive && !gameObject.IsActive())
        return false;
    bool found = false;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (!match(gameObject, i))
            continue;
        Component* component = gameObject.GetComponentAt(i);
        if (!component)
            continue;
        // Space is reserved only at the first match, so a search that finds nothing allocates
        // nothing here.
        if (list.empty())
            list.reserve(kCollectReserve);
        list.push_back(component);
        found = true;
    }
    return found;
}

// Goes on to the children whatever the collector returned, so an inactive parent skipped by the
// collector doesn't end the walk.
template <class Collect>
bool CollectRecursive(GameObject& gameObject, Collect collect)
{
    bool found = collect(gameObject);
    Transform* transform = gameObject.GetTransform();
    if (!transform)
        return found;
    for (int i = 0; i < transform->GetChildCount(); ++i)
    {
        Transform* child = transform->GetChild(i);
        // The recursive call stands to the left of the || so that it runs even when found is
        // already true; the other way round, the first match would cut off the remaining siblings.
        GameObject* childObject = child ? child->GetGameObject() : nullptr;
        if (childObject)
            found = CollectRecursive(*childObject, collect) || found;
    }
    return found;
}
}  // namespace

ClassIdOrScript ScriptingClassToClassIdOrScript(ScriptingClassPtr klass)
{
    ClassIdOrScript result;
    result.classId = ScriptingClassToClassID(klass);
    // An engine class leaves scriptClass null, so callers must test classId before they use it.
    if (result.classId == -1)
        result.scriptClass = klass;
    return result;
}

bool FindComponentByClassId(GameObject& gameObject, bool includeInactive, int classId, Component*& outComponent)
{
    outComponent = nullptr;
    if (!includeInactive && !gameObject.IsActive())
        return false;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (!ComponentClassMatches(gameObject.GetComponentClassIdAt(i), classId))
            continue;
        // A matching id whose component pointer is null doesn't end the search. If no later match
        // turns up, outComponent is still null when false is returned.
        outComponent = gameObject.GetComponentAt(i);
        if (outComponent)
            return true;
    }
    return false;
}

bool FindComponentByScriptClass(GameObject& gameObject, bool includeInactive, ScriptingClassPtr klass,
                                Component*& outComponent)
{
    outComponent = nullptr;
    if (!klass || (!includeInactive && !gameObject.IsActive()))
        return false;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        // The id test comes first and spares engine components the cast and the class comparison.
        if (gameObject.GetComponentClassIdAt(i) != kMonoBehaviourClassId)
            continue;
        Component* component = gameObject.GetComponentAt(i);
        if (BehaviourMatches(component, klass))
        {
            outComponent = component;
            return true;
        }
    }
    return false;
}

bool FindComponentOfScriptingClass(GameObject& gameObject, ScriptingClassPtr klass, Component*& outComponent)
{
    const ClassIdOrScript split = ScriptingClassToClassIdOrScript(klass);
    if (split.classId != -1)
        return FindComponentByClassId(gameObject, true, split.classId, outComponent);
    return FindComponentByScriptClass(gameObject, true, split.scriptClass, outComponent);
}

bool CollectComponentsByClassId(GameObject& gameObject, bool includeInactive, int classId,
                                std::vector<Component*>& list)
{
    return CollectMatches(gameObject, includeInactive, list, [classId](GameObject& owner, int index) {
        return ComponentClassMatches(owner.GetComponentClassIdAt(index), classId);
    });
}

bool CollectComponentsByClassIdRecursive(GameObject& gameObject, bool includeInactive, int classId,
                                         std::vector<Component*>& list)
{
    return CollectRecursive(gameObject, [&](GameObject& each) {
        return CollectComponentsByClassId(each, includeInactive, classId, list);
    });
}

bool CollectComponentsByScriptClass(GameObject& gameObject, bool includeInactive, ScriptingClassPtr klass,
                                    std::vector<Component*>& list)
{
    if (!klass)
        return false;
    return CollectMatches(gameObject, includeInactive, list, [klass](GameObject& owner, int index) {
        return owner.GetComponentClassIdAt(index) == kMonoBehaviourClassId &&
               BehaviourMatches(owner.GetComponentAt(index), klass);
    });
}

bool CollectComponentsByScriptClassRecursive(GameObject& gameObject, bool includeInactive, ScriptingClassPtr klass,
                                             std::vector<Component*>& list)
{
    return CollectRecursive(gameObject, [&](GameObject& each) {
        return CollectComponentsByScriptClass(each, includeInactive, klass, list);
    });
}

MonoObject* GetComponentOfScriptingType(GameObject& gameObject, MonoObject* systemType)
{
    if (!systemType)
        RaiseArgumentException("Type can not be null.");
    ScriptingClassPtr klass = ClassOfSystemType(systemType);
    if (!klass)
        return nullptr;
    Component* component = nullptr;
    FindComponentOfScriptingClass(gameObject, klass, component);
    return ManagedObjectOf(component);
}

namespace
{
// One instance is passed by reference through the whole recursion, so the type is resolved once,
// at the first active object. typeChecked tells a type not yet looked at from one that resolved to
// no class, as klass is null in both cases.
struct SubtreeSearch
{
    MonoObject* systemType;
    ScriptingClassPtr klass = nullptr;
    ClassIdOrScript split;
    bool typeChecked = false;
};

/// False once the search is over: found, or a type no object can match.
bool SearchSubtree(GameObject& gameObject, SubtreeSearch& search, Component*& found)
{
    // An inactive object gives nothing itself, but its children are still
    // visited.
    if (gameObject.IsActive())
    {
        if (!search.typeChecked)
        {
            if (!search.systemType)
                RaiseArgumentException("Type can not be null.");
            search.klass = ClassOfSystemType(search.systemType);
            if (search.klass)
                search.split = ScriptingClassToClassIdOrScript(search.klass);
            search.typeChecked = true;
        }
        if (!search.klass)
            return false;
        // Passing true for includeInactive skips a second activity test, as this object is known
        // to be active. Each search first sets found to null, which loses no hit because a hit
        // stops the walk at once.
        const bool matched = search.split.classId != -1
                                 ? FindComponentByClassId(gameObject, true, search.split.classId, found)
                                 : FindComponentByScriptClass(gameObject, true, search.split.scriptClass, found);
        if (matched && found)
            return false;
    }
    Transform* transform = gameObject.GetTransform();
    if (!transform)
        return true;
    for (int i = 0; i < transform->GetChildCount(); ++i)
    {
        Transform* child = transform->GetChild(i);
        // A false from a child is handed straight up through every level, so no sibling is
        // searched after a hit and found keeps its value.
        GameObject* childObject = child ? child->GetGameObject() : nullptr;
        if (childObject && !SearchSubtree(*childObject, search, found))
            return false;
    }
    return true;
}
}  // namespace

MonoObject* FindComponentOfScriptingTypeInSubtree(GameObject& gameObject, MonoObject* systemType)
{
    SubtreeSearch search{systemType};
    Component* found = nullptr;
    SearchSubtree(gameObject, search, found);
    return ManagedObjectOf(found);
}

MonoArray* GetComponentsOfScriptingType(GameObject& gameObject, MonoObject* systemType, bool useTypeAsElementType,
                                        bool recursive, bool includeInactive)
{
    // A null or unresolved type raises nothing here: the list stays empty and the result is an
    // array of length 0 with Component as its element class.
    ScriptingClassPtr klass = ClassOfSystemType(systemType);
    std::vector<Component*> list;
    if (klass)
    {
        const ClassIdOrScript split = ScriptingClassToClassIdOrScript(klass);
        if (split.classId != -1)
        {
            if (recursive)
                CollectComponentsByClassIdRecursive(gameObject, includeInactive, split.classId, list);
            else
                CollectComponentsByClassId(gameObject, includeInactive, split.classId, list);
        }
        else if (recursive)
            CollectComponentsByScriptClassRecursive(gameObject, includeInactive, split.scriptClass, list);
        else
            CollectComponentsByScriptClass(gameObject, includeInactive, split.scriptClass, list);
    }
    ScriptingClassPtr elementClass =
        klass && useTypeAsElementType ? klass : GetCommonScriptingClass(kComponentClassId);
    MonoArray* array = CreateScriptingArray(elementClass, int(list.size()));
    // Slot i belongs to list[i] even when that behaviour has no instance and the slot is set to
    // null, so the array length is the number of matching components, not of live instances.
    for (size_t i = 0; i < list.size(); ++i)
        SetScriptingArrayObjectElement(array, int(i), ManagedObjectOf(list[i]));
    return array;
}

MonoObject* FindComponentByName(GameObject& gameObject, const char* name)
{
    if (!name)
        return nullptr;
    const int classId = StringToClassId(name);
    // A known class that isn't a component falls through to the script search. A component class
    // returns here even when the object has none, so a script class of the same name is not tried.
    if (classId != -1 && IsDerivedFrom(classId, kComponentClassId))
        return ManagedObjectOf(QueryComponentImplementation(gameObject, classId));

    ScriptingManager* manager = GetScriptingManager();
    MonoScript* script = manager ? manager->FindRuntimeScriptByClassName(name) : nullptr;
    ScriptingClassPtr scriptClass = script ? script->GetClass() : nullptr;
    if (!scriptClass)
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (!IsDerivedFrom(gameObject.GetComponentClassIdAt(i), kMonoBehaviourClassId))
            continue;
        Component* component = gameObject.GetComponentAt(i);
        MonoBehaviour* behaviour = AsBehaviour(component);
        // The class compared is that of the instance, so a behaviour without one is passed over,
        // and a script derived from the named class matches as well.
        MonoObject* instance = behaviour ? behaviour->GetInstance() : nullptr;
        if (instance && IsScriptingSubclassOf(GetScriptingObjectClass(instance), scriptClass))
            return instance;
    }
    return nullptr;
}

bool SendMessageToScripts(GameObject& gameObject, const char* methodName, MonoObject* argument)
{
    if (!gameObject.IsActive())
        return false;
    // Read before the first call, because the object may be gone when the id is needed.
    const int32_t gameObjectId = gameObject.GetInstanceId();
    bool found = false;
    // The list is read afresh at every step: a called method may add or
    // remove components, or destroy the game object altogether.
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (gameObject.GetComponentClassIdAt(i) != kMonoBehaviourClassId)
            continue;
        Component* component = gameObject.GetComponentAt(i);
        MonoBehaviour* asBehaviour = AsBehaviour(component);
        if (!asBehaviour)
            continue;
        MonoBehaviour& behaviour = *asBehaviour;
        if (!behaviour.GetInstance())
            continue;
        ScriptingMethod* method = behaviour.FindMethod(methodName);
        if (!method)
            continue;
        found = true;
        behaviour.InvokeMethodOrCoroutineChecked(method, argument);
        // Returning at once matters: the loop condition would read the component count of a
        // destroyed object.
        if (!GameObjectExists(gameObjectId))
            return true;
    }
    return found;
}

bool BroadcastMessageToScripts(GameObject& gameObject, const char* methodName, MonoObject* argument)
{
    const int32_t gameObjectId = gameObject.GetInstanceId();
    // An inactive object only skips its own scripts here; the loop below still visits its
    // children.
    bool found = SendMessageToScripts(gameObject, methodName, argument);
    for (int i = 0;; ++i)
    {
        // Tested before the first child and again after each child's subtree, since those scripts
        // may destroy this object. The child count is reread as well: if three children become two
        // while child 1 is handled, i = 2 ends the loop.
        if (!GameObjectExists(gameObjectId))
            break;
        Transform* transform = gameObject.GetTransform();
        if (!transform || i >= transform->GetChildCount())
            break;
        Transform* child = transform->GetChild(i);
        GameObject* childObject = child ? child->GetGameObject() : nullptr;
        if (childObject)
            found = BroadcastMessageToScripts(*childObject, methodName, argument) || found;
    }
    return found;
}

bool SendMessageUpwardsToScripts(GameObject& gameObject, const char* methodName, MonoObject* argument)
{
    GameObject* current = &gameObject;
    bool found = false;
    while (current)
    {
        const int32_t currentId = current->GetInstanceId();
        found = SendMessageToScripts(*current, methodName, argument) || found;
        if (!GameObjectExists(currentId))
            break;
        // The parent is looked up after the send, so a script that moves its object to another
        // parent redirects the rest of the walk.
        Transform* transform = current->GetTransform();
        Transform* parent = transform ? transform->GetParent() : nullptr;
        current = parent ? parent->GetGameObject() : nullptr;
    }
    return found;
}

bool SendMessageToScripts(GameObject& gameObject, MonoString* methodName, MonoObject* argument)
{
    // A temporary made by the conversion lives until the whole statement ends, so the name pointer
    // stays valid during the script calls.
    return SendMessageToScripts(gameObject, ScriptingStringToUTF8(methodName).c_str(), argument);
}

bool BroadcastMessageToScripts(GameObject& gameObject, MonoString* methodName, MonoObject* argument)
{
    return BroadcastMessageToScripts(gameObject, ScriptingStringToUTF8(methodName).c_str(), argument);
}

bool SendMessageUpwardsToScripts(GameObject& gameObject, MonoString* methodName, MonoObject* argument)
{
    return SendMessageUpwardsToScripts(gameObject, ScriptingStringToUTF8(methodName).c_str(), argument);
}
