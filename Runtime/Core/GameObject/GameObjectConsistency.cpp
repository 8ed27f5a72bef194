// Repair of a game object's component list after loading. Each repair is
// logged with the game object as context.
#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ClassRegistry.h"

namespace Vorna
{
namespace
{
// Hide flags given to a component that another game object claims.
constexpr int kHideFlagsOfDisownedComponent = 13;
}  // namespace

void GameObject::CheckConsistency()
{
    EditorExtension::CheckConsistency();
    const int32_t context = GetInstanceId();

    // 1. Entries whose object can not be had at all.
    for (size_t i = 0; i < m_Components.size();)
    {
        if (IsInstanceIdAvailable(m_Components[i].component.GetInstanceId()))
        {
            ++i;
            continue;
        }
        LogError(FormatLogText(kComponentCouldNotBeLoaded, ClassIdToName(m_Components[i].classId)), context);
        RemovePairAt(i);
    }

    // 2. Resolve every entry.
    for (ComponentPair& pair : m_Components)
        pair.component.Resolve();

    RepairComponentLinks();
    RepairTransforms();
}

// 3. Every entry must be a component that names this game object.
void GameObject::RepairComponentLinks()
{
    const int32_t context = GetInstanceId();
    for (size_t i = 0; i < m_Components.size();)
    {
        Component* component = m_Components[i].component.ResolveAs<Component>();
        if (!component)
        {
            LogError(FormatLogText(kFailedToLoadComponent, ClassIdToName(m_Components[i].classId)), context);
            RemovePairAt(i);
            continue;
        }
        Object* owner = component->m_GameObject.Resolve();
        if (owner == this)
        {
            ++i;
            continue;
        }
        if (!owner)
        {
            component->m_GameObject.SetObject(this);
            LogError(FormatLogText(kComponentBrokenGameObjectReference, component->GetClassName()), context);
            continue;  // the same entry is checked again
        }
        LogError(FormatLogText(kFailedToLoadComponent, component->GetClassName()), context);
        component->SetHideFlags(kHideFlagsOfDisownedComponent);
        RemovePairAt(i);
    }
}

// 4 and 5. Exactly one transform: extra ones move to a new root game object,
// a missing one is added.
void GameObject::RepairTransforms()
{
    const int32_t context = GetInstanceId();
    int found = 0;
    for (size_t i = 0; i < m_Components.size();)
    {
        if (m_Components[i].classId != Transform::kClassId || ++found == 1)
        {
            ++i;
            continue;
        }
        Transform* extra = m_Components[i].component.ResolveAs<Transform>();
        if (IsPersistent() || !extra)
        {
            LogError(kMultipleTransformComponents, context);
            ++i;
            continue;
        }
        extra->RemoveFromParent();
        extra->GetFatherReference() = TaggedReference();
        RemovePairAt(i);
        static_cast<Component*>(extra)->m_GameObject = TaggedReference();
        if (GameObject* orphan = CreateGameObjectFromCode(kOrphanTransformName, kMemBaseObject))
            orphan->AttachComponent(*extra);
        LogError(kMultipleTransformsMovedToDummy, context);
    }

    if (found == 0)
    {
        LogError(kTransformComponentMissing, context);
        Object* created = CreateObjectFromCode(Transform::kClassId, 0, GetMemoryLabel(), kCreateObjectDefault);
        if (Transform* transform = ObjectCast<Transform>(created))
        {
            transform->Reset();
            AttachComponent(*transform);
        }
    }
    RecomputeSupportedMessages();
}
}  // namespace Vorna
