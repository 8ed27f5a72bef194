#pragma once
// MinMaxGradient: a particle colour source. The state chooses between a
// constant colour, a gradient, a random pick between two colours and a
// random pick between two gradients; the random input is a byte from the
// caller.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"

enum MinMaxGradientState : int16_t
{
    kMinMaxGradientColor = 0,
    kMinMaxGradientGradient = 1,
    kMinMaxGradientTwoColors = 2,
    kMinMaxGradientTwoGradients = 3,
};

/// a + (((b - a) × f) >> 8) per channel, with a flooring shift: f = 256
/// reaches b, f = 255 stops one 256th short of it. Two channels at a time
/// in one word give the same bytes, so this is the one form.
inline ColorRGBA32 LerpColor(ColorRGBA32 a, ColorRGBA32 b, uint32_t f)
{
    auto channel = [f](uint8_t from, uint8_t to) {
        // >> of a negative int floors (C++20 defines it as arithmetic).
        return uint8_t(int(from) + ((int(to) - int(from)) * int(f) >> 8));
    };
    return ColorRGBA32(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a));
}

class MinMaxGradient
{
public:
    /// The colour at normalized time t for the random byte b (0 to 255).
    ColorRGBA32 Evaluate(float t, uint32_t b) const;
    /// The lookup table of maxGradient and, in state 3, of minGradient.
    void BuildEvaluationTables(OptimizedGradient& outMax, OptimizedGradient& outMin) const;

    GradientNEW m_MaxGradient;                            // "maxGradient"
    GradientNEW m_MinGradient;                            // "minGradient"
    ColorRGBA32 m_MinColor = ColorRGBA32(255, 255, 255, 255);  // "minColor"
    ColorRGBA32 m_MaxColor = ColorRGBA32(255, 255, 255, 255);  // "maxColor"
    int16_t m_MinMaxState = kMinMaxGradientColor;         // "minMaxState"
};
