#pragma once
// SubModule: the sub-emitter systems that the particles of this system
// feed, two each at birth, at collision and at death. References resolve
// class-checked: one that names anything but a particle system is null.
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Particles/Modules/ParticleSystemModule.h"

class ParticleSystem;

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

    /// The six references in stored order: birth, birth1, collision,
    /// collision1, death, death1.
    PPtr<ParticleSystem> m_SubEmitters[kKindCount][kEmittersPerKind];
};
