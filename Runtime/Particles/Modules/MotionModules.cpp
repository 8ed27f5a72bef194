#include "Runtime/Particles/Modules/MotionModules.h"

#include <algorithm>

#include "Runtime/Particles/ParticleCurveTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <class TransferFunction>
void VelocityModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_X, "x");
    transfer.Transfer(m_Y, "y");
    transfer.Transfer(m_Z, "z");
    transfer.Transfer(m_InWorldSpace, "inWorldSpace");
    transfer.Align();
}

template <class TransferFunction>
void ForceModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_X, "x");
    transfer.Transfer(m_Y, "y");
    transfer.Transfer(m_Z, "z");
    transfer.Transfer(m_InWorldSpace, "inWorldSpace");
    transfer.Transfer(m_RandomizePerFrame, "randomizePerFrame");
    transfer.Align();
}

template <class TransferFunction>
void ExternalForcesModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Multiplier, "multiplier");
}

template <class TransferFunction>
void ClampVelocityModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_X, "x");
    transfer.Transfer(m_Y, "y");
    transfer.Transfer(m_Z, "z");
    transfer.Transfer(m_Magnitude, "magnitude");
    transfer.Transfer(m_SeparateAxis, "separateAxis");
    transfer.Transfer(m_InWorldSpace, "inWorldSpace");
    transfer.Align();
    transfer.Transfer(m_Dampen, "dampen");
}

void ClampVelocityModule::CheckConsistency()
{
    // NaN takes the lower bound.
    m_Dampen = m_Dampen > 0.0f ? std::min(m_Dampen, 1.0f) : 0.0f;
    for (MinMaxCurve* curve : {&m_X, &m_Y, &m_Z, &m_Magnitude})
    {
        curve->SetScalar(std::max(curve->GetScalar(), 0.0f));
        curve->BuildCurves();
    }
}

VORNA_INSTANTIATE_TRANSFER(VelocityModule);
VORNA_INSTANTIATE_TRANSFER(ForceModule);
VORNA_INSTANTIATE_TRANSFER(ExternalForcesModule);
VORNA_INSTANTIATE_TRANSFER(ClampVelocityModule);
