#pragma once
// The falloff curve of point and spot lights: x is the squared distance
// over the squared range. The built-in attenuation texture samples it along
// its one row; the light code evaluates it directly.

/// 1 / (1 + 25x), fading linearly to 0 between x = 0.8 squared and 1; 0
/// beyond 1.
float LightAttenuation(float x);
