#pragma once
// Colour properties are kept in gamma space and enter sheets and renderer
// property blocks in linear space while the active colour space is linear.
// Red, green and blue are converted, never alpha.
#include "Runtime/Math/Color.h"

/// One channel, gamma to linear.
float SRGBToLinear(float value);
/// One channel, linear to gamma (the exponent is 0.41666).
float LinearToSRGB(float value);
ColorRGBAf SRGBToLinear(const ColorRGBAf& color);
ColorRGBAf LinearToSRGB(const ColorRGBAf& color);

/// True while the active colour space (the player settings') is linear.
bool IsLinearColorSpaceActive();
/// Replaces the player settings' answer (0 gamma, 1 linear) until called
/// with kNoColorSpaceOverride; for tools and tests without player settings.
inline constexpr int kNoColorSpaceOverride = -2;
void OverrideActiveColorSpace(int colorSpace);
