/*
 * Turns a gradient setting into a colour, either directly per call or by filling lookup tables for
 * code that samples many particles.
 */
#include "Runtime/Particles/MinMaxGradient.h"

ColorRGBA32 MinMaxGradient::Evaluate(float t, uint32_t b) const
{
    switch (m_MinMaxState)
    {
    case kMinMaxGradientColor:
        return m_MaxColor;
    case kMinMaxGradientGradient:
        return Gradient::Evaluate(m_MaxGradient, t);
    case kMinMaxGradientTwoColors:
        return LerpColor(m_MinColor, m_MaxColor, b);
    default:
        return LerpColor(Gradient::Evaluate(m_MinGradient, t), Gradient::Evaluate(m_MaxGradient, t), b);
    }
}

void MinMaxGradient::BuildEvaluationTables(OptimizedGradient& outMax, OptimizedGradient& outMin) const
{
    m_MaxGradient.InitializeOptimized(outMax);
    // In the other states outMin is left as the caller passed it.
    if (m_MinMaxState == kMinMaxGradientTwoGradients)
        m_MinGradient.InitializeOptimized(outMin);
}
