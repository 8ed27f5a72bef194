/*
 * Converts colour channels between gamma and linear space, with a straight line near zero and a
 * power curve above it, and tells whether linear space is active.
 */
#include "Runtime/Shaders/ColorSpaceConversion.h"

#include <cmath>

#include "Runtime/Player/ModuleInterfaces.h"

float SRGBToLinear(float value)
{
    if (value <= 0.04045f)
        return value / 12.92f;
    if (value < 1.0f)
        return std::pow((value + 0.055f) / 1.055f, 2.4f);
    // Above 1 the offset and scale are dropped; both forms give 1 at 1, so the curve has no jump
    // there, and 2 becomes about 5.28.
    return std::pow(value, 2.4f);
}

float LinearToSRGB(float value)
{
    // Negative input ends at 0 here, while SRGBToLinear keeps its sign.
    if (value <= 0.0f)
        return 0.0f;
    if (value <= 0.0031308f)
        return value * 12.92f;
    if (value <= 1.0f)
        return 1.055f * std::pow(value, 0.41666f) - 0.055f;
    return std::pow(value, 0.41666f);
}

ColorRGBAf SRGBToLinear(const ColorRGBAf& color)
{
    return ColorRGBAf(SRGBToLinear(color.r), SRGBToLinear(color.g), SRGBToLinear(color.b), color.a);
}

ColorRGBAf LinearToSRGB(const ColorRGBAf& color)
{
    return ColorRGBAf(LinearToSRGB(color.r), LinearToSRGB(color.g), LinearToSRGB(color.b), color.a);
}

namespace
{
int s_ColorSpaceOverride = kNoColorSpaceOverride;
}

void OverrideActiveColorSpace(int colorSpace)
{
    s_ColorSpaceOverride = colorSpace;
}

bool IsLinearColorSpaceActive()
{
    const int space = s_ColorSpaceOverride != kNoColorSpaceOverride ? s_ColorSpaceOverride : GetActiveColorSpace();
    return space == 1;
}
