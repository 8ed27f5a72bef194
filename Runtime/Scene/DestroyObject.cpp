#include "Runtime/Scene/DestroyObject.h"

#include <algorithm>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DestroyMessages.h"
#include "Runtime/Scene/ScriptingBridge.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
constexpr int kMonoBehaviourClassId = 114;
// Component::Deactivate modes of the two kinds of destruction.
constexpr int kDeactivateComponentDestroyed = 2;
constexpr int kDeactivateGameObjectDestroyed = 3;
// The persistent manager's drop mode for objects destroyed at run time.
constexpr int kUnpersistOnDestroy = 1;

bool StillAlive(int32_t instanceId, const Object* object)
{
    return instanceId != 0 && FindLoadedObject(instanceId) == object;
}

// The children's game objects as they are now: the walks below take
// children out of their father's list while they go.
void ChildGameObjects(GameObject& gameObject, dynamic_array<GameObject*>& out)
{
    Transform* transform = gameObject.GetTransform();
    for (int i = 0; transform && i < transform->GetChildCount(); ++i)
        if (Transform* child = transform->GetChild(i))
            if (GameObject* childObject = child->GetGameObject())
                out.PushBack(childObject);
}

void Announce(GameObject& gameObject)
{
    GetScriptingBridge().OnGameObjectDestroyed(gameObject);
    gameObject.MarkBeingDestroyed();
}

// Pre-order. A game object in the middle of its own activation change cannot
// be destroyed (its change is still running on the stack), but its
// descendants are announced and destroyed like the rest, so nothing is
// deleted unannounced.
void AnnounceHierarchy(GameObject& gameObject, int& objectCount)
{
    if (gameObject.IsActivating())
        LogError(kDestroyGameObjectDuringActivation, gameObject.GetInstanceId(), kLogLineAnnounceDuringActivation);
    else if (!gameObject.IsBeingDestroyed())
    {
        Announce(gameObject);
        objectCount += gameObject.GetComponentCount() + 1;
    }
    dynamic_array<GameObject*> children(kMemTempAlloc);
    ChildGameObjects(gameObject, children);
    for (GameObject* child : children)
        AnnounceHierarchy(*child, objectCount);
}

void AddToList(Object& object, dynamic_array<Object*>& list)
{
    if (object.IsPersistent())
        GetObjectLoader().MakeObjectUnpersistent(object.GetInstanceId(), kUnpersistOnDestroy);
    list.PushBack(&object);
}

// Post-order: every child's subtree before its game object, components
// before the game object that holds them.
void CollectHierarchy(GameObject& gameObject, dynamic_array<Object*>& list)
{
    dynamic_array<GameObject*> children(kMemTempAlloc);
    ChildGameObjects(gameObject, children);
    for (GameObject* child : children)
        CollectHierarchy(*child, list);

    Transform* transform = gameObject.GetTransform();

    if (gameObject.IsActivating())
    {
        // Its change is still on the stack, so it stays for now, as a root
        // without children: its father and everything below it are deleted in
        // this pass, and no link may outlive them. An activating child has
        // already left this list on its own. Once the change returns it goes
        // the way the rest of its hierarchy went.
        if (transform)
        {
            transform->RemoveFromParent();
            transform->GetFatherReference() = TaggedReference();
            transform->GetChildrenReferences().clear();
        }
        LogError(kDestroyGameObjectDuringActivation, gameObject.GetInstanceId(), kLogLineCollectDuringActivation);
        gameObject.DestroyWhenActivationReturns(&DestroyGameObjectHierarchy);
        return;
    }
    // A game object that joined the hierarchy after the announcement (a
    // notice re-parented it) is told now, so that nothing goes unannounced.
    if (!gameObject.IsBeingDestroyed())
        Announce(gameObject);
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (Component* component = gameObject.GetComponentAt(i))
            AddToList(*component, list);
    AddToList(gameObject, list);
}

void DestroyComponent(Component& component, bool force)
{
    const int32_t id = component.GetInstanceId();
    if (component.GetClassId() == kMonoBehaviourClassId &&
        GetScriptingBridge().IsBehaviourBeingDestroyed(component))
    {
        LogError(kDestroyMultipleTimes, 0, kLogLineBehaviourDestroyedTwice);
        return;
    }
    GameObject* gameObject = component.GetGameObject();
    if (!gameObject)
    {
        component.WillDestroyComponent();
        if (StillAlive(id, &component))
            DestroySingleObject(&component);
        return;
    }
    if (IsDestroyImmediateDisallowed())
    {
        LogError(kDestroyComponentImmediatelyNotPermitted, id, kLogLineComponentImmediateNotPermitted);
        return;
    }
    if (gameObject->IsBeingDestroyed())
    {
        LogError(kDestroyMultipleTimes, 0, kLogLineComponentOfDestroyedGameObject);
        return;
    }
    if (gameObject->IsActivating())
    {
        LogError(kDestroyComponentDuringActivation, gameObject->GetInstanceId(), kLogLineComponentDuringActivation);
        return;
    }
    if (!force)
    {
        std::string message;
        if (!CanRemoveComponent(component, &message))
        {
            if (!message.empty())
                LogError(message, id, kLogLineComponentRemovalRefused);
            return;
        }
    }
    if (gameObject->IsActive())
    {
        component.Deactivate(kDeactivateComponentDestroyed);
        if (!StillAlive(id, &component))
            return;
    }
    component.WillDestroyComponent();
    if (!StillAlive(id, &component))
        return;
    // The notices may have destroyed the game object; the component's link
    // was cleared then.
    gameObject = component.GetGameObject();
    const int index = gameObject ? gameObject->GetComponentIndex(component) : -1;
    if (index >= 0)
        gameObject->DetachComponentAt(index);
    else
        LogError(kComponentRemovingInternalFailure, 0, kLogLineComponentRemovingFailure);
    DestroySingleObject(&component);
}

void DestroyGameObject(GameObject& gameObject)
{
    const int32_t id = gameObject.GetInstanceId();
    if (IsDestroyImmediateDisallowed())
    {
        LogError(kDestroyGameObjectImmediatelyNotPermitted, id, kLogLineGameObjectImmediateNotPermitted);
        return;
    }
    if (gameObject.IsBeingDestroyed())
    {
        LogError(kDestroyMultipleTimes, 0, kLogLineGameObjectDestroyedTwice);
        return;
    }
    if (gameObject.IsActivating())
    {
        LogError(kDestroyGameObjectDuringActivation, id, kLogLineGameObjectDuringActivation);
        return;
    }
    Transform* transform = gameObject.GetTransform();
    Transform* father = transform ? transform->GetParent() : nullptr;
    GameObject* fatherObject = father ? father->GetGameObject() : nullptr;
    if (fatherObject && fatherObject->IsActivating())
    {
        LogError(kDestroyGameObjectDuringActivation, id, kLogLineFatherDuringActivation);
        return;
    }
    DestroyGameObjectHierarchy(gameObject);
}
}  // namespace

void DestroyObjectHighLevel(Object* object, bool force)
{
    if (!object)
        return;
    if (Component* component = ObjectCast<Component>(object))
        DestroyComponent(*component, force);
    else if (GameObject* gameObject = ObjectCast<GameObject>(object))
        DestroyGameObject(*gameObject);
    else
        DestroySingleObject(object);
}

void DestroyGameObjectHierarchy(GameObject& gameObject)
{
    const int32_t id = gameObject.GetInstanceId();
    gameObject.Deactivate(kDeactivateGameObjectDestroyed);
    // A deactivation notice may have destroyed it already.
    if (id != 0 && !StillAlive(id, &gameObject))
        return;

    int objectCount = 0;
    AnnounceHierarchy(gameObject, objectCount);
    if (id != 0 && !StillAlive(id, &gameObject))
        return;
    if (Transform* transform = gameObject.GetTransform())
        transform->RemoveFromParent();

    dynamic_array<Object*> list(kMemGarbageCollector);
    list.Reserve(size_t(objectCount));
    CollectHierarchy(gameObject, list);
    DestroyObjectList(list.begin(), int(list.size()));
}

void DestroyObjectsByInstanceId(const int32_t* instanceIds, int count)
{
    if (!instanceIds || count <= 0)
        return;
    dynamic_array<Object*> list(kMemGarbageCollector);
    list.Reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        list.PushBack(FindLoadedObject(instanceIds[i]));
    DestroyObjectList(list.begin(), int(list.size()));
}

void DestroyObjectList(Object* const* objects, int count)
{
    if (!objects || count <= 0)
        return;
    // A repeated entry would be deleted twice; find repeats before anything is freed.
    dynamic_array<Object*> sorted(kMemTempAlloc);
    sorted.assign(objects, objects + count);
    std::sort(sorted.begin(), sorted.end());
    const bool hasRepeats = std::adjacent_find(sorted.begin(), sorted.end(), [](Object* a, Object* b) {
                                return a && a == b;
                            }) != sorted.end();
    dynamic_array<Object*> deleted(kMemTempAlloc);

    MutexLock lock(GetObjectRegistryMutex());
    for (int i = 0; i < count; ++i)
    {
        Object* object = objects[i];
        if (!object)
            continue;
        if (hasRepeats)
        {
            if (std::find(deleted.begin(), deleted.end(), object) != deleted.end())
                continue;
            deleted.PushBack(object);
        }
        UnregisterObject(*object);
        DeleteObjectNoUnregister(object);
    }
}
