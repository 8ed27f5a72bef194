#pragma once
// The generated built-in textures that shaders name ("white", "black",
// "bump", the grey default of each dimension, the ramps and lookup tables),
// made once when the render settings first need them and bound to the
// shader runtime's built-in texture environments. They are hidden and live
// for the rest of the program. Main thread only.
#include <cstdint>

#include "Runtime/GfxDevice/TextureID.h"

class Texture2D;

/// Makes every built-in texture (first call only) and binds the built-in
/// slots.
void InitializeBuiltinTextures();
/// Null before InitializeBuiltinTextures.
Texture2D* GetBuiltinWhiteTexture();
Texture2D* GetBuiltinBlackTexture();
Texture2D* GetAttenuationTexture();
Texture2D* GetRadialFalloffTexture();
TextureID GetBuiltinBlackTextureID();
/// The texture drawn for an environment with none, by dimension: 2 and 5
/// the grey 2D default, 3 the grey volume (none without volume support),
/// 4 the grey cube; none otherwise.
TextureID GetDefaultTextureIDForDimension(int dimension);

/// The built-in slots this library fills: device slot, shader name, and the
/// index of the shader runtime's environment for it.
struct BuiltinTextureSlot
{
    int slot;
    const char* name;
    int environmentIndex;
};
/// Slots 85 to 100 without 97 and 98, which other code fills.
const BuiltinTextureSlot* GetBuiltinTextureSlots(int& outCount);

// --- The generators, for the textures above and their tests ---

/// The xorshift128 generator of the random-rotation texture.
struct XorShift128
{
    uint32_t x, y, z, w;
    /// x = seed, then each word the previous one x 1812433253 + 1.
    explicit XorShift128(uint32_t seed);
    uint32_t Next();
};
/// One random-rotation pixel (c, -s, s, c) as bytes, from the generator.
void RandomRotationPixel(XorShift128& random, uint8_t outPixel[4]);
/// Radial falloff at (x, y) of a width x height image.
uint8_t RadialFalloffPixel(int x, int y, int width, int height);
/// Dither-mask byte j (0 to 15) of slice (0 to 15).
uint8_t DitherMaskPixel(int slice, int j);
/// Attenuation texel x of a 1024-wide row, for 16 bits or 8.
uint16_t AttenuationTexel(int x, bool sixteenBits);

/// Forgets the textures after the object registry that held them was torn
/// down (an engine restarted in one process), so that the next
/// InitializeBuiltinTextures makes them again.
void ForgetBuiltinTextures();
