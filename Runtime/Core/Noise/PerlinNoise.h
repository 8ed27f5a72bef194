#pragma once

/// Improved Perlin noise in two dimensions, mirrored about both axes; about
/// -1 to 1, and 0 at every pair of integer coordinates. Pure; any thread.
float PerlinNoise2D(float x, float y);
