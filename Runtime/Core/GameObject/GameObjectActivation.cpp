// Activation of a game object and its descendants.
#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/GameObject/ComponentWalk.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Log/Log.h"

namespace Vorna
{
namespace
{
// Sets the switch on every game object below transform.
void SetSelfActiveBelow(Transform& transform, bool value)
{
    for (int i = 0; i < transform.GetChildCount(); ++i)
    {
        Transform* child = transform.GetChild(i);
        if (!child)
            continue;
        if (GameObject* gameObject = child->GetGameObject())
            gameObject->IsActiveField() = value;
        SetSelfActiveBelow(*child, value);
    }
}
}  // namespace

bool GameObject::IsActive()
{
    // The answer is kept until PropagateActivation resets it, so a changed switch or father shows
    // only after that pass.
    if (m_ActiveCache != kActiveCacheUnknown)
        return m_ActiveCache != 0;
    // A persistent game object is a file's prefab data: never active.
    bool active = m_IsActive && !IsPersistent() && !IsPrefabObject();
    // The father is asked only when this object's own state allows it, and the recursion caches
    // the answer of each ancestor it reaches.
    if (active)
        if (Transform* transform = GetTransform())
            if (Transform* father = transform->GetParent())
                if (GameObject* fatherObject = father->GetGameObject())
                    active = fatherObject->IsActive();
    m_ActiveCache = active ? 1 : 0;
    return active;
}

void GameObject::SetActiveState(int value)
{
    // Any value other than 1 deactivates, so 2 does the same as 0.
    if (value == 1)
        Activate();
    else
        Deactivate(0);
}

void GameObject::Activate()
{
    // Asking first also fills the cache, so the later pass compares with a known old state: under
    // an inactive father the switch goes on, 0 stays 0 and no component of this object is queued.
    if (IsActive())
        return;
    m_IsActive = true;
    ApplyActivationChange(0);
}

void GameObject::Deactivate(int mode)
{
    if (!IsActive())
    {
        m_IsActive = false;  // inactive through an ancestor: nothing is told
        return;
    }
    m_IsActive = false;
    ApplyActivationChange(mode);
}

void GameObject::SetActiveRecursively(bool value)
{
    if (IsPrefabObject())
    {
        LogError(FormatLogText(kPrefabCannotBeMadeActive, GetName()), GetInstanceId());
        return;
    }
    // The switches are all set before the single pass below, so it works from final values.
    m_IsActive = value;
    if (Transform* transform = GetTransform())
        SetSelfActiveBelow(*transform, value);
    ApplyActivationChange(0);
}

void GameObject::RefreshActivation()
{
    if (m_ActiveCache != kActiveCacheUnknown)
        ApplyActivationChange(0);
}

void GameObject::ApplyActivationChange(int mode)
{
    // One queue serves the whole subtree, so components wake only once the pass over it has
    // finished.
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    PropagateActivation(mode, queue);
    queue.AwakeAll(kFinishLoadActivation);
    queue.Clear();
}

void GameObject::PropagateActivation(int mode, LoadedObjectAwakeQueue& queue)
{
    // A component that switches this object again from its Deactivate gets an error here instead
    // of a nested pass.
    if (m_IsActivating)
    {
        LogError(kGameObjectAlreadyActivating, GetInstanceId());
        return;
    }
    m_IsActivating = true;

    bool changed = true;
    bool now;
    if (m_ActiveCache == kActiveCacheUnknown)
        now = IsActive();
    else
    {
        // The old answer is saved and the cache emptied, or IsActive would just return it. A
        // father is refreshed before its children, so a child whose switch is on goes from 1 to 0
        // with it, while one already off stays 0 and its components are left alone.
        const uint8_t old = m_ActiveCache;
        m_ActiveCache = kActiveCacheUnknown;
        now = IsActive();
        changed = uint8_t(now ? 1 : 0) != old;
    }

    // Children first: a deactivated subtree is told deepest first, and an
    // activated one is settled before anything wakes.
    if (Transform* transform = GetTransform())
        for (int i = 0; i < transform->GetChildCount(); ++i)
            if (Transform* child = transform->GetChild(i))
                if (GameObject* childObject = child->GetGameObject())
                    childObject->PropagateActivation(mode, queue);

    if (changed)
    {
        // The id is read before the walk because a component's Deactivate may destroy this object,
        // after which its members are gone.
        const int32_t id = GetInstanceId();
        ComponentWalk walk(*this);
        while (Component* component = walk.Next())
        {
            if (now)
            {
                component->m_GameObject.SetObject(this);
                queue.Add(*component);
            }
            else
                component->Deactivate(mode);
        }
        if (id != 0 && FindLoadedObject(id) != this)
            return;  // a component destroyed this game object
        if (now)
            RelinkInActiveList();
        else
            UnlinkFromActiveList();
    }
    m_IsActivating = false;
    ActivationReturned();  // may delete this game object: nothing may follow
}
}  // namespace Vorna
