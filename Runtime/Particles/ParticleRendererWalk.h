#pragma once
// The systems one particle renderer draws: the top system, then depth first
// in child order the system of each child game object. A child without a
// ParticleSystem is passed over with everything below it, and so is one
// with a ParticleSystemRenderer of its own, which draws it.
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"

/// visit(system, isRoot) for every system of the walk from system.
template <class Visit>
void VisitDrawnSystems(ParticleSystem& system, bool isRoot, Visit&& visit)
{
    visit(system, isRoot);
    Vorna::GameObject* gameObject = system.GetGameObject();
    Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
    if (transform == nullptr)
        return;
    const int children = transform->GetChildCount();
    for (int i = 0; i < children; ++i)
    {
        Transform* child = transform->GetChild(i);
        Vorna::GameObject* childObject = child ? child->GetGameObject() : nullptr;
        if (childObject == nullptr)
            continue;
        ParticleSystem* childSystem = FindParticleSystem(*childObject);
        if (childSystem == nullptr || FindParticleSystemRenderer(*childObject) != nullptr)
            continue;
        VisitDrawnSystems(*childSystem, false, visit);
    }
}
