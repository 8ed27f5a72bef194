#pragma once
// SubModule: the sub-emitter systems that the particles of this system
// feed, two each at birth, at collision and at death. References resolve
// class-checked: one that names anything but a particle system is null.
#include <cstddef>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Particles/Modules/ParticleSystemModule.h"

class ParticleSystem;
class ParticleBuffer;
struct ParticleSystemSettings;
struct ParticleSystemRuntimeState;

class SubModule : public ParticleSystemModule
{
    VORNA_PARTICLE_MODULE(SubModule)
public:
    enum Kind
    {
        kBirth = 0,
        kCollision = 1,
        kDeath = 2,
        kKindCount = 3,
    };
    static constexpr int kEmittersPerKind = 2;

    SubModule() : ParticleSystemModule(false) {}

    /// The kind's two references resolved in order, unresolvable ones (and
    /// ones naming another class) left out: a lone second reference becomes
    /// entry 0. Returns the count, 0 for a kind other than 0, 1, 2.
    int GetEmitters(int kind, ParticleSystem* outSystems[kEmittersPerKind]) const;
    int GetBirthEmitters(ParticleSystem* outSystems[kEmittersPerKind]) const { return GetEmitters(kBirth, outSystems); }
    int GetCollisionEmitters(ParticleSystem* outSystems[kEmittersPerKind]) const
    {
        return GetEmitters(kCollision, outSystems);
    }
    int GetDeathEmitters(ParticleSystem* outSystems[kEmittersPerKind]) const { return GetEmitters(kDeath, outSystems); }
    /// All six slots resolved, nulls skipped, in slot order; returns the count.
    int GetSubEmitters(ParticleSystem* outSystems[kKindCount * kEmittersPerKind]) const;
    int CountSubEmitters(int kind) const;
    /// The birth spawns of particles [first, end) in one step of length dt:
    /// each particle spawns, by its age past the sub-emitter's start delay,
    /// within the sub-emitter's cycle (or for life when it loops), with its
    /// own carry per birth sub-emitter.
    static void UpdateBirth(const ParticleSystemSettings& settings, ParticleSystemRuntimeState& state,
                            ParticleBuffer& buffer, size_t first, size_t end, float dt);

    /// The six references in stored order: birth, birth1, collision,
    /// collision1, death, death1.
    PPtr<ParticleSystem> m_SubEmitters[kKindCount][kEmittersPerKind];
};
