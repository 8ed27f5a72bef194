#include "Runtime/Particles/Modules/AppearanceModules.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Particles/ParticleCurveTransfers.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr float kMinimumSpeedRange = 0.001f;
}

template <class TransferFunction>
void ColorModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Gradient, "gradient");
}

template <class TransferFunction>
void ColorBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Gradient, "gradient");
    transfer.Transfer(m_Range, "range", kMetaVectorOnOneLine);
}

void ColorBySpeedModule::CheckConsistency()
{
    m_Range.x = std::min(m_Range.x, m_Range.y - kMinimumSpeedRange);
}

template <class TransferFunction>
void SizeModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Curve, "curve");
}

template <class TransferFunction>
void SizeBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Curve, "curve");
    transfer.Transfer(m_Range, "range", kMetaVectorOnOneLine);
}

void SizeBySpeedModule::CheckConsistency()
{
    m_Range.x = std::min(m_Range.x, m_Range.y - kMinimumSpeedRange);
}

template <class TransferFunction>
void RotationModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Curve, "curve");
}

template <class TransferFunction>
void RotationBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_Curve, "curve");
    transfer.Transfer(m_Range, "range", kMetaVectorOnOneLine);
}

void RotationBySpeedModule::CheckConsistency()
{
    m_Range.y = std::max(m_Range.y, m_Range.x + kMinimumSpeedRange);
}

template <class TransferFunction>
void UVModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(m_FrameOverTime, "frameOverTime");
    transfer.Transfer(m_TilesX, "tilesX");
    transfer.Transfer(m_TilesY, "tilesY");
    transfer.Transfer(m_AnimationType, "animationType");
    transfer.Transfer(m_RowIndex, "rowIndex");
    transfer.Transfer(m_Cycles, "cycles");
    transfer.Transfer(m_RandomRow, "randomRow");
    transfer.Align();
}

void UVModule::CheckConsistency()
{
    m_AnimationType = std::clamp<int32_t>(m_AnimationType, kWholeSheet, kSingleRow);
    if (m_TilesX < 2)
        m_TilesX = 1;
    if (m_TilesY < 2)
        m_TilesY = 1;
    // Truncated toward zero to a whole number; below 2 (NaN included) is one cycle.
    const float whole = std::trunc(m_Cycles);
    m_Cycles = whole >= 2.0f ? whole : 1.0f;
    m_RowIndex = std::clamp<int32_t>(m_RowIndex, 0, m_TilesY - 1);
    const float scalar = m_FrameOverTime.GetScalar();
    m_FrameOverTime.SetScalar(scalar > 0.0f ? std::min(scalar, 1.0f) : 0.0f);
    m_FrameOverTime.BuildCurves();
}

VORNA_INSTANTIATE_TRANSFER(ColorModule);
VORNA_INSTANTIATE_TRANSFER(ColorBySpeedModule);
VORNA_INSTANTIATE_TRANSFER(SizeModule);
VORNA_INSTANTIATE_TRANSFER(SizeBySpeedModule);
VORNA_INSTANTIATE_TRANSFER(RotationModule);
VORNA_INSTANTIATE_TRANSFER(RotationBySpeedModule);
VORNA_INSTANTIATE_TRANSFER(UVModule);
