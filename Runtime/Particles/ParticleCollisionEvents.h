#pragma once
// The collision events of one particle system, double-buffered: the
// collision module appends to the current list during a simulation, and the
// frame end swaps lists and turns the previous list into script messages.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

namespace Vorna
{
class Component;
}

/// All three vectors in world space.
struct ParticleCollisionEvent
{
    Vector3f intersection;
    Vector3f normal;
    Vector3f velocity;           // the particle's velocity at the hit
    int32_t hitReference = 0;    // from the ray cast; events are recorded only when non-zero
    int32_t colliderInstanceId = 0;  // the hit component
};

class ParticleCollisionEventLists
{
public:
    /// Appends a copy to the current list (doubling growth, at least 1).
    void Add(const ParticleCollisionEvent& event) { m_Lists[m_CurrentList].PushBack(event); }
    /// Sorts the current list by the hit component's instance id, ascending.
    void SortCurrent();
    /// The other list becomes current, emptied (released).
    void SwapLists();
    /// Releases both lists.
    void Clear();
    /// For each run of events with one hit component in the list filled
    /// before the last swap: when the id names a live component (no loading)
    /// that has a game object, "OnParticleCollision" to the system's game
    /// object with the hit game object as argument, then to the hit game
    /// object with the system's. Main thread.
    void SendMessages(Vorna::Component& system) const;

    int GetCurrentIndex() const { return m_CurrentList; }
    const dynamic_array<ParticleCollisionEvent>& GetCurrent() const { return m_Lists[m_CurrentList]; }
    const dynamic_array<ParticleCollisionEvent>& GetPrevious() const { return m_Lists[m_CurrentList ^ 1]; }
    const dynamic_array<ParticleCollisionEvent>& GetList(int index) const { return m_Lists[index]; }

private:
    dynamic_array<ParticleCollisionEvent> m_Lists[2] = {dynamic_array<ParticleCollisionEvent>(kMemDynamicArray),
                                                        dynamic_array<ParticleCollisionEvent>(kMemDynamicArray)};
    int m_CurrentList = 0;  // 0 or 1: the list that receives new events
};
