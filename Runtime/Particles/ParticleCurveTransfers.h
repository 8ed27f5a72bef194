#pragma once
// Field walks of MinMaxCurve and MinMaxGradient. Include only from files
// that implement field walks.
#include "Runtime/Particles/MinMaxCurve.h"
#include "Runtime/Particles/MinMaxGradient.h"
#include "Runtime/Serialize/Transfer/CurveTransfers.h"

/// "scalar", "maxCurve", "minCurve", "minMaxState", then alignment. Reading
/// ends by rebuilding the caches, whose result is the optimized flag.
template <>
struct SerializeTraits<MinMaxCurve> : SerializeValueStructTraitsBase<MinMaxCurve, 4 + 12 + 12 + 4, false>
{
    static const char* TypeName() { return "MinMaxCurve"; }
    template <class TransferFunction>
    static void Transfer(MinMaxCurve& curve, TransferFunction& transfer)
    {
        transfer.Transfer(curve.m_Scalar, "scalar");
        transfer.Transfer(curve.m_MaxCurve, "maxCurve");
        transfer.Transfer(curve.m_MinCurve, "minCurve");
        transfer.Transfer(curve.m_MinMaxState, "minMaxState");
        transfer.Align();
        if constexpr (TransferFunction::kIsReading)
            curve.BuildCurvesAfterRead();
    }
};

/// "maxGradient", "minGradient", "minColor", "maxColor", "minMaxState",
/// then alignment.
template <>
struct SerializeTraits<MinMaxGradient> : SerializeValueStructTraitsBase<MinMaxGradient, 68 + 68 + 4 + 4 + 4, false>
{
    static const char* TypeName() { return "MinMaxGradient"; }
    template <class TransferFunction>
    static void Transfer(MinMaxGradient& gradient, TransferFunction& transfer)
    {
        transfer.Transfer(gradient.m_MaxGradient, "maxGradient");
        transfer.Transfer(gradient.m_MinGradient, "minGradient");
        transfer.Transfer(gradient.m_MinColor, "minColor");
        transfer.Transfer(gradient.m_MaxColor, "maxColor");
        transfer.Transfer(gradient.m_MinMaxState, "minMaxState");
        transfer.Align();
    }
};
