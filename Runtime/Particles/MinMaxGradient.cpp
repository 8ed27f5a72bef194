#include "Runtime/Particles/MinMaxGradient.h"

ColorRGBA32 LerpColor(ColorRGBA32 a, ColorRGBA32 b, uint32_t f)
{
    auto channel = [f](uint8_t from, uint8_t to) {
        // >> of a negative int floors (C++20 defines it as arithmetic).
        return uint8_t(int(from) + ((int(to) - int(from)) * int(f) >> 8));
    };
    return ColorRGBA32(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a));
}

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
    if (m_MinMaxState == kMinMaxGradientTwoGradients)
        m_MinGradient.InitializeOptimized(outMin);
}
