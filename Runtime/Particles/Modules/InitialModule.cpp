#include "Runtime/Particles/Modules/InitialModule.h"

#include <algorithm>

#include "Runtime/Particles/ParticleCurveTransfers.h"
#include "Runtime/Particles/ParticleSystemState.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <class TransferFunction>
void InitialModule::Transfer(TransferFunction& transfer)
{
    // The initial module always runs, so it is always stored enabled.
    m_Enabled = true;
    TransferEnabled(transfer);
    transfer.Transfer(m_StartLifetime, "startLifetime");
    transfer.Transfer(m_StartSpeed, "startSpeed");
    transfer.Transfer(m_StartColor, "startColor");
    transfer.Transfer(m_StartSize, "startSize");
    transfer.Transfer(m_StartRotation, "startRotation");
    transfer.Transfer(m_GravityModifier, "gravityModifier");
    transfer.Transfer(m_InheritVelocity, "inheritVelocity");
    transfer.Transfer(m_MaxNumParticles, "maxNumParticles");
}

void InitialModule::CheckConsistency()
{
    // Only the scalars are clamped; the keys stay as stored. A NaN scalar
    // takes the lower bound.
    const float lifetime = m_StartLifetime.GetScalar();
    m_StartLifetime.SetScalar(lifetime >= 0.05f ? std::min(lifetime, 100000.0f) : 0.05f);
    m_StartSize.SetScalar(std::max(m_StartSize.GetScalar(), 0.0f));
    m_StartLifetime.BuildCurves();
    m_StartSize.BuildCurves();
    if (m_MaxNumParticles < 1)
        m_MaxNumParticles = 0;
}

void InitialModule::ResetSeed(const ParticleSystemSettings& settings)
{
    m_Random.SetSeed(NextParticleSeed(settings.randomSeed));
}

template <class TransferFunction>
void EmissionModule::Transfer(TransferFunction& transfer)
{
    static const char* const kCountNames[kMaxBursts] = {"cnt0", "cnt1", "cnt2", "cnt3"};
    static const char* const kTimeNames[kMaxBursts] = {"time0", "time1", "time2", "time3"};
    TransferEnabled(transfer);
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_Rate, "rate");
    for (int i = 0; i < kMaxBursts; ++i)
        transfer.Transfer(m_BurstParticleCount[i], kCountNames[i]);
    for (int i = 0; i < kMaxBursts; ++i)
        transfer.Transfer(m_BurstTime[i], kTimeNames[i]);
    transfer.Transfer(m_BurstCount, "m_BurstCount");
}

void EmissionModule::CheckConsistency()
{
    m_Rate.SetScalar(std::max(m_Rate.GetScalar(), 0.0f));
    m_Rate.BuildCurves();
    for (int i = 0; i < GetUsedBurstCount(); ++i)
        m_BurstTime[i] = std::max(m_BurstTime[i], 0.0f);
}

VORNA_INSTANTIATE_TRANSFER(InitialModule);
VORNA_INSTANTIATE_TRANSFER(EmissionModule);
