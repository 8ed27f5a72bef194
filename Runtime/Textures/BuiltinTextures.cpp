/*
 * Generates a fixed set of small textures in code, keeps raw pointers to them in one static set
 * and binds them to shader environments. InitializeBuiltinTextures drives it: a helper creates
 * each hidden object, its memory is filled and uploaded, and BindSlots then connects the finished
 * set by the slot table. The pixel generators depend only on their arguments, except the random
 * rotation, which advances a shared generator and so depends on call order. The texture getters
 * just read the set, giving null or a default ID before initialization and after
 * ForgetBuiltinTextures.
 */
#include "Runtime/Textures/BuiltinTextures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/LightAttenuation.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture3D.h"

namespace
{
constexpr int kBuiltinHideFlags = 13;
// Both the width of the attenuation texture and the divisor in AttenuationTexel, so the row
// samples 0 to 1023/1024.
constexpr int kAttenuationWidth = 1024;

// Nothing here deletes the textures. A pointer stays null if its object could not be made, and the
// Texture3D ones also when the device has no 3D textures.
struct BuiltinSet
{
    bool made = false;
    Texture2D* bump = nullptr;
    Texture2D* white = nullptr;
    Texture2D* black = nullptr;
    Texture2D* randomRotation = nullptr;
    Texture2D* red = nullptr;
    Texture2D* gray = nullptr;
    Texture2D* grayscaleRamp = nullptr;
    Texture2D* radialFalloff = nullptr;
    Texture2D* attenuation = nullptr;
    Texture2D* default2D = nullptr;
    Texture3D* default3D = nullptr;
    Cubemap* defaultCube = nullptr;
    Texture3D* ditherMask = nullptr;
};
BuiltinSet s_Builtins;

enum class Which
{
    White,
    Black,
    Red,
    Gray,
    GrayscaleRamp,
    Bump,
    DitherMask,
    RandomRotation,
};

struct SlotRow
{
    BuiltinTextureSlot slot;
    Which texture;
};

// Slots may share a texture: 88 and 89 both get the gray one, and the four lightmap slots get
// black.
constexpr SlotRow kSlots[] = {
    {{85, "white", 0}, Which::White},
    {{86, "black", 1}, Which::Black},
    {{87, "red", 2}, Which::Red},
    {{88, "gray", 3}, Which::Gray},
    {{89, "grey", 4}, Which::Gray},
    {{90, "grayscaleRamp", 5}, Which::GrayscaleRamp},
    {{91, "greyscaleRamp", 6}, Which::GrayscaleRamp},
    {{92, "bump", 7}, Which::Bump},
    {{93, "lightmap", 8}, Which::Black},
    {{94, "vorna_Lightmap", 9}, Which::Black},
    {{95, "vorna_LightmapInd", 10}, Which::Black},
    {{96, "vorna_LightmapThird", 11}, Which::Black},
    {{99, "_DitherMaskLOD", 12}, Which::DitherMask},
    {{100, "vorna_RandomRotation16", 13}, Which::RandomRotation},
};

Texture* TextureFor(Which which)
{
    switch (which)
    {
    case Which::White: return s_Builtins.white;
    case Which::Black: return s_Builtins.black;
    case Which::Red: return s_Builtins.red;
    case Which::Gray: return s_Builtins.gray;
    case Which::GrayscaleRamp: return s_Builtins.grayscaleRamp;
    case Which::Bump: return s_Builtins.bump;
    case Which::DitherMask: return s_Builtins.ditherMask;
    case Which::RandomRotation: return s_Builtins.randomRotation;
    }
    return nullptr;
}

template <class T>
T* MakeHidden()
{
    T* texture = NewObject<T>(kMemTexture);
    if (texture == nullptr)
        return nullptr;
    AllocateInstanceIdAndInsert(*texture);
    texture->Reset();
    texture->FinishLoad(kFinishLoadMadeAtRunTime);
    texture->SetHideFlags(kBuiltinHideFlags);
    return texture;
}

/// Fill(pixel, x, y, width, height) for every pixel of level 0, rows first.
template <class Fill>
Texture2D* Make2D(int width, int height, TextureFormat format, bool mipMaps, bool clamp, Fill&& fill)
{
    Texture2D* texture = MakeHidden<Texture2D>();
    // When InitTexture fails the object is still returned, registered but unfilled, so a non-null
    // result does not prove that there are pixels.
    if (texture == nullptr ||
        !texture->InitTexture(width, height, format, mipMaps ? uint32_t(kTextureCreateMipMaps) : 0u, 1))
        return texture;
    texture->GetSettingsForWrite().m_Aniso = 0;
    const int bytesPerPixel = GetBytesPerPixel(format);
    uint8_t* pixels = texture->GetImageDataForWrite();
    // The order matters to a fill with state: the random rotation draws one number per pixel. In a
    // 16-wide RGBA32 image, pixel (3, 2) starts at byte (2 x 16 + 3) x 4 = 140.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            fill(pixels + (size_t(y) * size_t(width) + size_t(x)) * size_t(bytesPerPixel), x, y, width, height);
    if (mipMaps)
        texture->RebuildMipmapsAndUpload();
    else
        texture->UploadKeepingMipmaps();
    if (clamp)
    {
        texture->GetSettingsForWrite().m_WrapMode = kTexWrapClamp;
        texture->ApplySettings();
    }
    return texture;
}

// Writes four bytes per pixel, so it suits only four-byte formats. The colour is captured by value
// because the lambda outlives this call.
auto Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return [=](uint8_t* pixel, int, int, int, int) {
        pixel[0] = r;
        pixel[1] = g;
        pixel[2] = b;
        pixel[3] = a;
    };
}

// Leaves the voxels for the caller to write and Apply. The object comes back even when Init fails,
// which is why callers also test GetImageData.
Texture3D* MakeVolume(int width, int height, int depth, TextureFormat format, bool pointFilter)
{
    Texture3D* texture = MakeHidden<Texture3D>();
    if (texture == nullptr || !texture->Init(width, height, depth, format, false))
        return texture;
    if (pointFilter)
    {
        texture->GetSettingsForWrite().m_FilterMode = kTexFilterPoint;
        texture->GetSettingsForWrite().m_Aniso = 0;
        texture->ApplySettings();
    }
    return texture;
}

void BindSlots()
{
    for (const SlotRow& row : kSlots)
    {
        Texture* texture = TextureFor(row.texture);
        Pennaform::TexEnv* environment = GetBuiltinTexEnv(row.slot.environmentIndex);
        // A missing texture, such as the dither mask without 3D support, leaves its environment as
        // it was and does not stop the other rows.
        if (texture == nullptr || environment == nullptr)
            continue;
        environment->SetTexture(texture->GetTextureID(), texture->GetDimension(), texture, nullptr);
    }
}
}  // namespace

// --- The generators ------------------------------------------------------------------

XorShift128::XorShift128(uint32_t seed)
{
    // No seed leads to the all-zero state, which xorshift could never leave: seed 0 gives y = 1
    // and z = 1812433254. The products wrap modulo 2^32.
    x = seed;
    y = x * 1812433253u + 1u;
    z = y * 1812433253u + 1u;
    w = z * 1812433253u + 1u;
}

uint32_t XorShift128::Next()
{
    // Mixes in the oldest word, so it must be taken before x is overwritten.
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

namespace
{
// Maps -1 to 1 onto 0 to 255, clamped and rounded to nearest: -1 gives 0, 0 gives 128 (127.5 +
// 0.5) and 1 gives 255.
uint8_t UnitToByte(float value)
{
    const float unit = std::min(1.0f, std::max(0.0f, value * 0.5f + 0.5f));
    return uint8_t(unit * 255.0f + 0.5f);
}
}  // namespace

void RandomRotationPixel(XorShift128& random, uint8_t outPixel[4])
{
    const uint32_t r = random.Next();
    // The factor is 1 / 8388607 in single precision, so the 23 kept bits give u from 0 to 1 with
    // both ends reachable.
    const float u = float(r & 0x7FFFFFu) * 1.1920930376163597e-07f;
    const float angle = u * 6.2831855f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    outPixel[0] = UnitToByte(c);
    outPixel[1] = UnitToByte(-s);
    outPixel[2] = UnitToByte(s);
    outPixel[3] = UnitToByte(c);
}

// Falls with the squared distance from (width / 2, height / 2). At 64 x 64, (32, 32) gives 255,
// (16, 32) gives 191 (255 x 0.75 = 191.25) and x = 0 gives 0. Both sides must be at least 2, or a
// half size is zero; the min keeps corners from going negative.
uint8_t RadialFalloffPixel(int x, int y, int width, int height)
{
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    const float u = float(x - halfWidth) / float(halfWidth);
    const float v = float(y - halfHeight) / float(halfHeight);
    return uint8_t(std::floor(255.0f * (1.0f - std::min(1.0f, u * u + v * v)) + 0.5f));
}

// Slices 0 to 7 light as many of the 16 texels as their number, since thresholds 0 to 7 occur once
// each and 9 is never reached. Slice 3 lights j = 0, 8 and 10; slice 12 inverts it and lights the
// other 13.
uint8_t DitherMaskPixel(int slice, int j)
{
    static constexpr uint8_t kThresholds[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};
    // Slices 8 to 15 are the complements of 7 to 0.
    if (slice >= 8)
        return uint8_t(255 - DitherMaskPixel(15 - slice, j));
    return kThresholds[j & 15] < slice ? 255 : 0;
}

// Rounds to nearest: x = 512 in 8 bits is 255 / 13.5 = 18.9, stored as 19.
uint16_t AttenuationTexel(int x, bool sixteenBits)
{
    const float a = LightAttenuation(float(x) / float(kAttenuationWidth));
    return uint16_t(std::floor(a * (sixteenBits ? 65535.0f : 255.0f) + 0.5f));
}

// Multiplies 1 / (1 + 25x) by a linear fade that starts at 0.64 and ends at 1. At x = 0.82 the
// first factor is 1 / 21.5 = 0.0465 and the fade halves it to 0.0233. Expects x of zero or more.
float LightAttenuation(float x)
{
    constexpr float kFadeStart = 0.64000004f;  // 0.8 squared in single precision
    constexpr float kFadeLength = 0.35999995f;
    if (x > 1.0f)
        return 0.0f;
    const float a = 1.0f / (1.0f + 25.0f * x);
    if (x < kFadeStart)
        return a;
    // The division leaves a hair below zero at x = 1.
    return std::max(0.0f, a * (1.0f - (x - kFadeStart) / kFadeLength));
}

// --- The textures --------------------------------------------------------------------

void InitializeBuiltinTextures()
{
    if (s_Builtins.made)
        return;
    // Set before anything is made, so a texture that fails is not tried again until
    // ForgetBuiltinTextures clears the flag.
    s_Builtins.made = true;
    const GfxDevice* device = GetGfxDevice();
    // Without a device both answers are false: the volumes are left out and the attenuation row
    // uses 8 bits.
    const bool volumes = device != nullptr && device->GetCaps().has3DTexture;
    const bool alpha16 = device != nullptr && device->GetCaps().SupportsTextureFormat(kTexFormatAlpha16);

    s_Builtins.bump = Make2D(4, 4, kTexFormatRGBA32, false, false, Solid(127, 127, 255, 127));
    s_Builtins.white = Make2D(4, 4, kTexFormatRGBA32, false, false, Solid(255, 255, 255, 255));
    s_Builtins.black = Make2D(4, 4, kTexFormatRGBA32, false, false, Solid(0, 0, 0, 0));
    // The fixed seed draws the same numbers in every run.
    XorShift128 random(0);
    s_Builtins.randomRotation = Make2D(16, 16, kTexFormatRGBA32, false, false,
                                       [&](uint8_t* pixel, int, int, int, int) { RandomRotationPixel(random, pixel); });
    s_Builtins.red = Make2D(4, 4, kTexFormatRGBA32, true, false, Solid(255, 0, 0, 0));
    s_Builtins.gray = Make2D(4, 4, kTexFormatRGBA32, false, false, Solid(127, 127, 127, 127));
    // At width 256, x fits the single byte that memset repeats over the four channels; a wider
    // ramp would wrap.
    s_Builtins.grayscaleRamp = Make2D(256, 2, kTexFormatRGBA32, false, true, [](uint8_t* pixel, int x, int, int, int) {
        std::memset(pixel, x, 4);
    });
    s_Builtins.radialFalloff =
        Make2D(64, 64, kTexFormatAlpha8, false, true,
               [](uint8_t* pixel, int x, int y, int width, int height) { *pixel = RadialFalloffPixel(x, y, width, height); });
    if (alpha16)
        s_Builtins.attenuation = Make2D(kAttenuationWidth, 1, kTexFormatAlpha16, false, true, [](uint8_t* pixel, int x, int, int, int) {
            const uint16_t value = AttenuationTexel(x, true);
            std::memcpy(pixel, &value, 2);
        });
    else
        s_Builtins.attenuation = Make2D(kAttenuationWidth, 1, kTexFormatAlpha8, false, true,
                                        [](uint8_t* pixel, int x, int, int, int) { *pixel = uint8_t(AttenuationTexel(x, false)); });
    s_Builtins.default2D = Make2D(16, 16, kTexFormatRGBA32, false, false, Solid(128, 128, 128, 128));
    if (volumes)
    {
        s_Builtins.default3D = MakeVolume(1, 1, 1, kTexFormatRGBA32, false);
        if (s_Builtins.default3D != nullptr && s_Builtins.default3D->GetImageData() != nullptr)
        {
            std::memset(s_Builtins.default3D->GetImageDataForWrite(), 128, 4);
            s_Builtins.default3D->Apply(false);
        }
    }
    s_Builtins.defaultCube = MakeHidden<Cubemap>();
    if (s_Builtins.defaultCube != nullptr && s_Builtins.defaultCube->InitCubemap(1, 1, kTexFormatRGBA32, 0))
    {
        // One four-byte pixel per face, since the side is 1 and no mipmaps are asked for.
        std::memset(s_Builtins.defaultCube->GetImageDataForWrite(), 128, size_t(Cubemap::kFaceCount) * 4);
        s_Builtins.defaultCube->UploadKeepingMipmaps();
        s_Builtins.defaultCube->GetSettingsForWrite().m_WrapMode = kTexWrapClamp;
        s_Builtins.defaultCube->ApplySettings();
    }
    if (volumes)
    {
        s_Builtins.ditherMask = MakeVolume(4, 4, 16, kTexFormatAlpha8, true);
        if (s_Builtins.ditherMask != nullptr && s_Builtins.ditherMask->GetImageData() != nullptr)
        {
            uint8_t* pixels = s_Builtins.ditherMask->GetImageDataForWrite();
            // At 4 x 4 and one byte per voxel, each slice takes 16 consecutive bytes.
            for (int slice = 0; slice < 16; ++slice)
                for (int j = 0; j < 16; ++j)
                    pixels[slice * 16 + j] = DitherMaskPixel(slice, j);
            s_Builtins.ditherMask->Apply(false);
        }
    }
    // Comes last because binding copies the pointers and IDs as they are now.
    BindSlots();
}

Texture2D* GetBuiltinWhiteTexture()
{
    return s_Builtins.white;
}

Texture2D* GetBuiltinBlackTexture()
{
    return s_Builtins.black;
}

Texture2D* GetAttenuationTexture()
{
    return s_Builtins.attenuation;
}

Texture2D* GetRadialFalloffTexture()
{
    return s_Builtins.radialFalloff;
}

TextureID GetBuiltinBlackTextureID()
{
    return s_Builtins.black != nullptr ? s_Builtins.black->GetTextureID() : TextureID();
}

TextureID GetDefaultTextureIDForDimension(int dimension)
{
    const Texture* texture = nullptr;
    switch (dimension)
    {
    case kTexDim2D:
    case kTexDimAny: texture = s_Builtins.default2D; break;
    case kTexDim3D: texture = s_Builtins.default3D; break;
    case kTexDimCube: texture = s_Builtins.defaultCube; break;
    default: break;
    }
    return texture != nullptr ? texture->GetTextureID() : TextureID();
}

const BuiltinTextureSlot* GetBuiltinTextureSlots(int& outCount)
{
    // The slot halves of the rows are copied once into a static array, so the returned pointer
    // stays valid between calls.
    static const BuiltinTextureSlot* s_Slots = [] {
        static BuiltinTextureSlot slots[std::size(kSlots)];
        for (size_t i = 0; i < std::size(kSlots); ++i)
            slots[i] = kSlots[i].slot;
        return slots;
    }();
    outCount = int(std::size(kSlots));
    return s_Slots;
}

// Destroys nothing. Called while the textures still exist, it would make the next initialization
// build a second set beside them.
void ForgetBuiltinTextures()
{
    s_Builtins = BuiltinSet();
}
