/*
 * Packs sub-emitter references into plain lists and drives the spawning that living particles
 * cause in their birth sub-emitters. The lookups dereference m_SubEmitters on each call, while
 * UpdateBirth is static and works from the records already held in the runtime state. What a
 * particle carries from one step to the next lives in the particle buffer, one accumulator array
 * per birth record.
 */
#include "Runtime/Particles/Modules/SubModule.h"

#include <algorithm>

#include "Runtime/Particles/ParticleSubEmission.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <class TransferFunction>
void SubModule::Transfer(TransferFunction& transfer)
{
    // Indexed exactly like m_SubEmitters, so a new kind or slot needs its name here, or a null
    // name is passed on.
    static const char* const kNames[kKindCount][kEmittersPerKind] = {
        {"subEmitterBirth", "subEmitterBirth1"},
        {"subEmitterCollision", "subEmitterCollision1"},
        {"subEmitterDeath", "subEmitterDeath1"},
    };
    TransferEnabled(transfer);
    for (int kind = 0; kind < kKindCount; ++kind)
        for (int i = 0; i < kEmittersPerKind; ++i)
            transfer.Transfer(m_SubEmitters[kind][i], kNames[kind][i]);
}

int SubModule::GetEmitters(int kind, ParticleSystem* outSystems[kEmittersPerKind]) const
{
    if (kind < 0 || kind >= kKindCount)
        return 0;
    int count = 0;
    for (const PPtr<ParticleSystem>& reference : m_SubEmitters[kind])
        if (ParticleSystem* system = reference.Dereference())
            outSystems[count++] = system;
    return count;
}

// Packing drops the kind: if just birth1 and death are set, they become entries 0 and 1.
int SubModule::GetSubEmitters(ParticleSystem* outSystems[kKindCount * kEmittersPerKind]) const
{
    int count = 0;
    for (const auto& kind : m_SubEmitters)
        for (const PPtr<ParticleSystem>& reference : kind)
            if (ParticleSystem* system = reference.Dereference())
                outSystems[count++] = system;
    return count;
}

int SubModule::CountSubEmitters(int kind) const
{
    ParticleSystem* systems[kEmittersPerKind];
    return GetEmitters(kind, systems);
}

void SubModule::UpdateBirth(const ParticleSystemSettings& settings, ParticleSystemRuntimeState& state,
                            ParticleBuffer& buffer, size_t first, size_t end, float dt)
{
    const int accumulators = buffer.GetSubEmitterAccumulatorCount();
    for (int r = 0; r < state.subEmitterDataCount[kBirth]; ++r)
    {
        const SubEmitterData& record = state.subEmitterData[kBirth][r];
        const float span = record.emissionSpan;
        for (size_t k = first; k < end; ++k)
        {
            // Age when the step began, taking lifetime as already reduced by dt; the clamp below
            // covers particles born during the step. With startLifetime 5, lifetime 4.5, dt 0.1
            // and delay 0.3, the age is 0.4 and t0 is 0.1.
            const float startAge = buffer.startLifetime[k] - buffer.lifetime[k] - dt;
            const float t0 = std::max(startAge, 0.0f) - record.startDelay;
            // The negated form also skips a NaN t0.
            if (!(t0 >= 0.0f && t0 < span))
                continue;
            ParticleEmissionState emission;
            emission.interval = 0.0f;
            // A record without an accumulator array starts each step with no carry.
            emission.carry = r < accumulators ? buffer.subEmitterAccumulator[r][k] : 0.0f;
            EmitSubEmitterParticles(settings, state, buffer, record, kBirth, r, k, t0, dt, span, emission);
            if (r < accumulators)
                buffer.subEmitterAccumulator[r][k] = emission.carry;
        }
    }
}

VORNA_INSTANTIATE_TRANSFER(SubModule);
