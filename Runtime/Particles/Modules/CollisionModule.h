#pragma once
// CollisionModule: particles bounce off up to six planes given by
// transforms (type 0) or off the scene's colliders (world collision). The
// finding of planes, the response and the plane cache of the cached
// qualities are the collision code's.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Collision/CollisionCache.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Particles/Modules/ParticleSystemModule.h"

class Transform;
class ParticleBuffer;
struct ParticleSystemSettings;
struct ParticleSystemRuntimeState;

/// A layer mask, stored as "BitField" with "m_Bits".
struct ParticleLayerMask
{
    uint32_t m_Bits = 0xFFFFFFFFu;

    static const char* GetTypeString() { return "BitField"; }
    static constexpr bool kHoldsNoReferences = true;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Bits, "m_Bits");
    }
};

class CollisionModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(CollisionModule)
public:
    static constexpr int kMaxPlanes = 6;
    enum Type : int32_t
    {
        kPlanes = 0,
        kWorld = 1,
    };

    CollisionModule() : ParticleSystemModule(false) {}

    /// "dampen" and "energyLossOnCollision" into [0, 1], "bounce" into
    /// [0, 2], "particleRadius" at least 0.01. "minKillSpeed", "quality" and
    /// "voxelSize" load unchanged.
    void CheckConsistency();

    /// Main thread, before the update: one plane per resolvable plane
    /// transform, in slot order, its up axis as the normal, normalized and
    /// in simulation space.
    static void PreparePlanes(const CollisionModule& module, const ParticleSystemSettings& settings,
                              ParticleSystemRuntimeState& state);
    /// Main thread, after the update.
    static void ReleasePlanes(ParticleSystemRuntimeState& state);
    /// Collides particles [first, count) of one step of length dt: finds
    /// each one's plane (the prepared planes, or the world through the ray
    /// casts and the plane cache), reflects the crossing ones, spawns their
    /// collision sub-emissions, records events and removes the particles
    /// that die.
    void Update(const ParticleSystemSettings& settings, ParticleSystemRuntimeState& state, ParticleBuffer& buffer,
                size_t first, float dt);
    /// "voxelSize", or 0.5 when it is not above 0 (cells would be meaningless).
    float GetEffectiveVoxelSize() const;
    const CollisionCache& GetPlaneCache() const { return m_PlaneCache; }

    int32_t m_Type = kPlanes;                  // "type": any value but 0 is world collision
    PPtr<Transform> m_Planes[kMaxPlanes];      // "plane0".."plane5"
    float m_Dampen = 0.0f;                     // "dampen": share of the speed lost per collision
    float m_Bounce = 1.0f;                     // "bounce": factor on the normal part after reflection
    float m_EnergyLossOnCollision = 0.0f;      // "energyLossOnCollision": share of the start lifetime
    float m_MinKillSpeed = 0.0f;               // "minKillSpeed"
    float m_ParticleRadius = 0.01f;            // "particleRadius"
    ParticleLayerMask m_CollidesWith;          // "collidesWith": all layers
    int32_t m_Quality = 0;                     // "quality": 0 exact, 1 budgeted and cached, 2 as 1 every fifth frame
    float m_VoxelSize = 0.5f;                  // "voxelSize"
    bool m_CollisionMessages = false;          // "collisionMessages"

private:
    /// World planes of the cached qualities, keyed in world space; touched
    /// only by the update of the owning system.
    CollisionCache m_PlaneCache;
};
