/*
 * Buffers the collision hits of one particle system in two lists and reports them as script
 * messages. New hits go into the current list; sorting it and then swapping makes it the previous
 * list, which SendMessages reads. That order matters, because only sorted hits put equal collider
 * ids side by side.
 */
#include "Runtime/Particles/ParticleCollisionEvents.h"

#include <algorithm>

#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Object/PPtr.h"

// Hits with equal ids end up in no particular order among themselves, since std::sort is not
// stable.
void ParticleCollisionEventLists::SortCurrent()
{
    dynamic_array<ParticleCollisionEvent>& list = m_Lists[m_CurrentList];
    std::sort(list.begin(), list.end(), [](const ParticleCollisionEvent& a, const ParticleCollisionEvent& b) {
        return a.colliderInstanceId < b.colliderInstanceId;
    });
}

void ParticleCollisionEventLists::SwapLists()
{
    // The index goes 0, 1, 0; the list just filled stays readable until the next swap.
    m_CurrentList = (m_CurrentList + 1) % 2;
    m_Lists[m_CurrentList].Clear();
}

void ParticleCollisionEventLists::Clear()
{
    m_Lists[0].Clear();
    m_Lists[1].Clear();
}

void ParticleCollisionEventLists::SendMessages(Vorna::Component& system) const
{
    const dynamic_array<ParticleCollisionEvent>& list = GetPrevious();
    Vorna::GameObject* own = system.GetGameObject();
    // Needed because a first id of 0 would otherwise match the initial previousId.
    bool first = true;
    int32_t previousId = 0;
    for (const ParticleCollisionEvent& event : list)
    {
        if (!first && event.colliderInstanceId == previousId)
            continue;
        first = false;
        previousId = event.colliderInstanceId;
        // A collider destroyed since the hit resolves to nothing; the walk
        // goes on with the next id.
        auto* hit = ObjectCast<Vorna::Component>(FindLoadedObject(event.colliderInstanceId));
        Vorna::GameObject* hitObject = hit ? hit->GetGameObject() : nullptr;
        if (!hitObject || !own)
            continue;
        MessageData toOwn = MessageData::ObjectOf(hitObject, Vorna::GameObject::kClassId);
        SendMessageToGameObject(*own, kOnParticleCollision, toOwn);
        MessageData toHit = MessageData::ObjectOf(own, Vorna::GameObject::kClassId);
        SendMessageToGameObject(*hitObject, kOnParticleCollision, toHit);
    }
}
