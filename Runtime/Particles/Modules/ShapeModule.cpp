#include "Runtime/Particles/Modules/ShapeModule.h"

#include <algorithm>

#include "Runtime/Particles/ParticleSystemState.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <class TransferFunction>
void ShapeModule::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kSerializedVersion);
    TransferEnabled(transfer);
    transfer.Transfer(m_Type, "type");
    transfer.Transfer(m_Radius, "radius");
    transfer.Transfer(m_Angle, "angle");
    transfer.Transfer(m_Length, "length");
    transfer.Transfer(m_BoxX, "boxX");
    transfer.Transfer(m_BoxY, "boxY");
    transfer.Transfer(m_BoxZ, "boxZ");
    transfer.Transfer(m_PlacementMode, "placementMode");
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_RandomDirection, "randomDirection");
}

void ShapeModule::CheckConsistency()
{
    m_Type = std::clamp<int32_t>(m_Type, kSphere, kConeVolumeShell);
    m_PlacementMode = std::clamp<int32_t>(m_PlacementMode, kVertex, kTriangle);
    // Written so that NaN takes the lower bound.
    m_Angle = m_Angle > 0.0f ? std::min(m_Angle, 90.0f) : 0.0f;
    m_Radius = m_Radius > 0.01f ? m_Radius : 0.01f;
    m_Length = m_Length > 0.0f ? m_Length : 0.0f;
    m_BoxX = m_BoxX > 0.0f ? m_BoxX : 0.0f;
    m_BoxY = m_BoxY > 0.0f ? m_BoxY : 0.0f;
    m_BoxZ = m_BoxZ > 0.0f ? m_BoxZ : 0.0f;
}

void ShapeModule::ResetSeed(const ParticleSystemSettings& settings)
{
    m_Random.SetSeed(NextParticleSeed(settings.randomSeed));
}

VORNA_INSTANTIATE_TRANSFER(ShapeModule);
