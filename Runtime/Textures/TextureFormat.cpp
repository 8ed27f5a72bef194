/*
 * Answers every question about a texture format from one constexpr table with a row per format
 * number. Small builder functions each fix one family's layout and leave only what varies, such as
 * block bytes or bits, to the table's rows. GetTextureFormatInfo picks the row, and the one-line
 * getters below read a single field of it. The render-texture predicates at the end do not use the
 * table; they compare enum values.
 */
#include "Runtime/Textures/TextureFormat.h"

#include <iterator>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Textures/TextureFormatTable.h"

namespace
{
constexpr TextureFormatInfo Invalid()
{
    return {0, false, false, 1, 1, kSizeRowBytes, 0, 0, 0};
}
constexpr TextureFormatInfo Pixels(uint8_t bytes)
{
    return {bytes, true, false, 1, 1, kSizeRowBytes, 0, 0, 0};
}
constexpr TextureFormatInfo Blocks4x4(uint8_t blockBytes)
{
    return {0, true, true, 4, 4, kSizeBlocks4x4, blockBytes, 0, 0};
}
constexpr TextureFormatInfo PVRTC(uint8_t bits, uint8_t minWidth, uint8_t decompressionAlignment)
{
    // The minimum height is 8 for both bit depths; only the minimum width varies. A 4 x 4 image at
    // 2 bits counts as 16 x 8, so (16 x 2 x 8 + 7) / 8 gives 32 bytes.
    return {0, true, true, 1, decompressionAlignment, kSizeBitsAtLeast, bits, minWidth, 8};
}
// ETC, EAC and the ETC2 formats: 4x4 blocks, counted by bits with a 4 x 4
// minimum, which comes to whole blocks for sizes that are multiples of 4.
constexpr TextureFormatInfo Bits4x4(uint8_t bits)
{
    return {0, true, true, 4, 4, kSizeBitsAtLeast, bits, 4, 4};
}
constexpr TextureFormatInfo ASTC(uint8_t side)
{
    return {0, true, true, 1, 1, kSizeASTCBlocks, side, 0, 0};
}
constexpr TextureFormatInfo Reserved()
{
    return {0, true, true, 1, 1, kSizeEmpty, 0, 0, 0};
}

// Rows are found by position alone, so an unused number needs its Invalid() row; dropping one
// would shift every later format onto its neighbour's facts.
constexpr TextureFormatInfo kFormats[] = {
    Invalid(),                                                         // 0
    Pixels(1), Pixels(2), Pixels(3), Pixels(4), Pixels(4),            // 1 Alpha8 .. 5 ARGB32
    Pixels(16), Pixels(2), Pixels(3), Pixels(2),                      // 6 ARGBFloat .. 9 Alpha16
    Blocks4x4(8), Blocks4x4(16), Blocks4x4(16),                       // 10 DXT1, 11 DXT3, 12 DXT5
    Pixels(2),                                                         // 13 RGBA4444
    Invalid(), Invalid(), Invalid(), Invalid(), Invalid(), Invalid(), Invalid(), Invalid(),  // 14 .. 21
    Invalid(), Invalid(), Invalid(), Invalid(), Invalid(), Invalid(), Invalid(), Invalid(),  // 22 .. 29
    PVRTC(2, 16, 16), PVRTC(2, 16, 16), PVRTC(4, 8, 8), PVRTC(4, 8, 8),  // 30 .. 33
    Bits4x4(4),                                                        // 34 ETC_RGB4
    Blocks4x4(8), Blocks4x4(16),                                       // 35 ATC_RGB4, 36 ATC_RGBA8
    Pixels(4),                                                         // 37 BGRA32
    Reserved(), Reserved(), Reserved(),                                // 38 .. 40
    Bits4x4(4), Bits4x4(4), Bits4x4(8), Bits4x4(8),                   // 41 .. 44 EAC
    Bits4x4(4), Bits4x4(4), Bits4x4(8),                                // 45 .. 47 ETC2
    ASTC(4), ASTC(5), ASTC(6), ASTC(8), ASTC(10), ASTC(12),           // 48 .. 53
    ASTC(4), ASTC(5), ASTC(6), ASTC(8), ASTC(10), ASTC(12),           // 54 .. 59
};
// This catches a missing or extra row, but not two rows that were swapped.
static_assert(std::size(kFormats) == size_t(kTexFormatLimit), "one row per format number");
}  // namespace

const TextureFormatInfo& GetTextureFormatInfo(TextureFormat format)
{
    // The enum has a signed 32-bit base, so a stored number may be negative and both ends are
    // tested. Such numbers, like 60 and above, share row 0: zero bytes per pixel, not valid,
    // alignments of 1.
    return format >= 0 && format < kTexFormatLimit ? kFormats[format] : kFormats[0];
}

int GetBytesPerPixel(TextureFormat format)
{
    return GetTextureFormatInfo(format).bytesPerPixel;
}

bool IsValidTextureFormat(TextureFormat format)
{
    return GetTextureFormatInfo(format).valid;
}

bool IsCompressedTextureFormat(TextureFormat format)
{
    return GetTextureFormatInfo(format).compressed;
}

int GetTextureSizeAlignment(TextureFormat format)
{
    return GetTextureFormatInfo(format).sizeAlignment;
}

int GetDecompressionAlignment(TextureFormat format)
{
    return GetTextureFormatInfo(format).decompressionAlignment;
}

bool IsDepthRTFormat(RenderTextureFormat format)
{
    return format == kRTFormatDepth || format == kRTFormatShadowMap;
}

bool IsHalfFloatOrDepthRTFormat(RenderTextureFormat format)
{
    return IsDepthRTFormat(format) || format == kRTFormatARGBHalf || format == kRTFormatRGHalf ||
           format == kRTFormatRHalf;
}
