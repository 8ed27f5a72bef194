#include "Runtime/Particles/Modules/CollisionModule.h"

#include <algorithm>

#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// NaN takes the lower bound.
float ClampUnit(float value, float upper)
{
    return value > 0.0f ? std::min(value, upper) : 0.0f;
}
}  // namespace

template <class TransferFunction>
void CollisionModule::Transfer(TransferFunction& transfer)
{
    static const char* const kPlaneNames[kMaxPlanes] = {"plane0", "plane1", "plane2", "plane3", "plane4", "plane5"};
    TransferEnabled(transfer);
    transfer.Transfer(m_Type, "type");
    for (int i = 0; i < kMaxPlanes; ++i)
        transfer.Transfer(m_Planes[i], kPlaneNames[i]);
    transfer.Transfer(m_Dampen, "dampen");
    transfer.Transfer(m_Bounce, "bounce");
    transfer.Transfer(m_EnergyLossOnCollision, "energyLossOnCollision");
    transfer.Transfer(m_MinKillSpeed, "minKillSpeed");
    transfer.Transfer(m_ParticleRadius, "particleRadius");
    transfer.Align();
    transfer.Transfer(m_CollidesWith, "collidesWith");
    transfer.Transfer(m_Quality, "quality");
    transfer.Align();
    transfer.Transfer(m_VoxelSize, "voxelSize");
    transfer.Transfer(m_CollisionMessages, "collisionMessages");
}

void CollisionModule::CheckConsistency()
{
    m_Dampen = ClampUnit(m_Dampen, 1.0f);
    m_Bounce = ClampUnit(m_Bounce, 2.0f);
    m_EnergyLossOnCollision = ClampUnit(m_EnergyLossOnCollision, 1.0f);
    m_ParticleRadius = m_ParticleRadius > 0.01f ? m_ParticleRadius : 0.01f;
}

VORNA_INSTANTIATE_TRANSFER(CollisionModule);
