/*
 * Two tables built at compile time, both indexed by format number, give a format's GL enums with
 * its fallback, and its bytes per pixel. ChooseUploadFormat reads the first to decide between
 * sending the data as it is, naming a fallback, or asking for blocks to be decoded on the CPU. The
 * size functions split on IsBlockCompressedTextureFormat: block formats are counted in blocks by
 * BlockFormatSize, the others in pixels through the second table. Nothing here changes state, so
 * call order is free; the console warning is the one side effect.
 */
#include "Runtime/GfxDevice/GLES/TextureFormatsGLES.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <array>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
constexpr int32_t kNone = -1;
constexpr TextureFormatGLES kUnknownRow = {0, 0, 0, 4};
constexpr TextureFormatGLES kNoFormatRow = {kNone, kNone, kNone, 4};

constexpr std::array<TextureFormatGLES, kTextureFormatTableSize> MakeTable()
{
    std::array<TextureFormatGLES, kTextureFormatTableSize> table{};
    // Format 0 and formats 38 to 59 get no row below and keep this one, so those block formats are
    // decoded to format 4.
    for (TextureFormatGLES& row : table)
        row = kUnknownRow;
    table[1] = {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 4};
    table[2] = {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 4};
    table[3] = {GL_RGB, GL_SRGB_EXT, GL_UNSIGNED_BYTE, 4};
    table[4] = {GL_RGBA, GL_SRGB_ALPHA_EXT, GL_UNSIGNED_BYTE, 4};
    table[5] = kNoFormatRow;
    table[6] = {GL_RGBA, GL_SRGB_ALPHA_EXT, GL_HALF_FLOAT_OES, 4};
    table[7] = {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 4};
    // These two fall back to something smaller than RGBA32: 8 to format 3, 9 to format 1.
    table[8] = {kNone, kNone, kNone, 3};
    table[9] = {kNone, kNone, kNone, 1};
    table[10] = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, kNone, 4};
    table[11] = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, kNone, 4};
    table[12] = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, kNone, 4};
    table[13] = {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 4};
    for (int format = 14; format <= 29; ++format)
        table[size_t(format)] = kNoFormatRow;
    // The PVRTC, ETC1 and ATC rows hold no sRGB format, so an sRGB request to CompressedUploadSize
    // answers -1 for them.
    table[30] = {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, kNone, kNone, 4};
    table[31] = {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, kNone, kNone, 4};
    table[32] = {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, kNone, kNone, 4};
    table[33] = {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, kNone, kNone, 4};
    table[34] = {GL_ETC1_RGB8_OES, kNone, kNone, 4};
    table[35] = {GL_ATC_RGB_AMD, kNone, kNone, 4};
    table[36] = {GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, kNone, kNone, 4};
    table[37] = {GL_BGRA_EXT, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 4};
    return table;
}

constexpr std::array<TextureFormatGLES, kTextureFormatTableSize> kTable = MakeTable();

constexpr std::array<int, kTextureFormatTableSize> MakeBytesPerPixel()
{
    // Entries not set below stay 0, which gives unknown formats a level size of 0.
    std::array<int, kTextureFormatTableSize> bytes{};
    bytes[1] = 1;
    bytes[2] = 2;
    bytes[3] = 3;
    bytes[4] = 4;
    bytes[5] = 4;
    bytes[6] = 16;
    bytes[7] = 2;
    bytes[8] = 3;
    bytes[9] = 2;
    bytes[13] = 2;
    bytes[37] = 4;
    return bytes;
}

constexpr std::array<int, kTextureFormatTableSize> kBytesPerPixel = MakeBytesPerPixel();

uint64_t Blocks(int width, int height)
{
    // Rounds each side up to whole 4-pixel blocks: 5 x 9 takes 2 * 3 = 6 blocks. The factors are
    // widened before the product, so it cannot overflow 32 bits.
    return uint64_t((uint32_t(width) + 3) / 4) * uint64_t((uint32_t(height) + 3) / 4);
}

// Bytes of one level of a block format: whole blocks of each format's
// footprint and block size (the texture library's image sizes, which a test
// holds equal). PVRTC levels have minimum sizes. The reserved formats 38 to
// 40, whose images hold nothing and which nothing decodes, are sized as
// 16-byte 4 x 4 blocks, so that an upload of one reaches the decoder and is
// refused there.
uint64_t BlockFormatSize(int format, int width, int height)
{
    const uint64_t w = uint64_t(std::max(width, 0));
    const uint64_t h = uint64_t(std::max(height, 0));
    switch (format)
    {
        case 10:
        case 34:
        case 35:
        case 41:
        case 42:
        case 45:
        case 46: return Blocks(width, height) * 8;
        case 30:
        // At 2 bits a pixel a level counts as at least 16 x 8: a 4 x 4 one takes (16 * 2 * 8 + 7)
        // / 8 = 32 bytes.
        case 31: return (std::max<uint64_t>(w, 16) * 2 * std::max<uint64_t>(h, 8) + 7) / 8;
        case 32:
        case 33: return (std::max<uint64_t>(w, 8) * 4 * std::max<uint64_t>(h, 8) + 7) / 8;
        default:
            break;
    }
    if (format >= 48 && format <= 59)
    {
        // ASTC: 16-byte blocks of 4, 5, 6, 8, 10 or 12 pixels a side.
        static constexpr uint64_t kSides[] = {4, 5, 6, 8, 10, 12};
        // Formats 48 to 53 and 54 to 59 run through the same six sides. Format 56 has side 6, so
        // 100 x 100 is 17 * 17 blocks, 4624 bytes.
        const uint64_t side = kSides[(format - 48) % 6];
        return ((w + side - 1) / side) * ((h + side - 1) / side) * 16;
    }
    return Blocks(width, height) * 16;
}

const char* FamilyWarning(int format)
{
    if (format >= 30 && format <= 33)
        return kGfxPVRTCNotSupported;
    if (format >= 10 && format <= 12)
        return kGfxDXTNotSupported;
    if (format == 34)
        return kGfxETCNotSupported;
    if (format == 35 || format == 36)
        return kGfxATCNotSupported;
    // Null lets the decode go ahead without a message, as for formats 38 and up.
    return nullptr;
}
}  // namespace

const TextureFormatGLES& GetTextureFormatGLES(int format)
{
    if (format < 0 || format >= kTextureFormatTableSize)
        return kTable[0];
    return kTable[size_t(format)];
}

bool IsBlockCompressedTextureFormat(int format)
{
    return (format >= 10 && format <= 12) || (format >= 30 && format <= 36) || (format >= 38 && format <= 59);
}

int GetTextureFormatBytesPerPixel(int format)
{
    if (format < 0 || format >= kTextureFormatTableSize)
        return 0;
    return kBytesPerPixel[size_t(format)];
}

uint64_t CalculateTextureLevelSize(int width, int height, int format)
{
    // Must come before the casts below, which would turn a negative side into a huge one, and
    // before the PVRTC minimum, which would give an empty level 32 bytes.
    if (width <= 0 || height <= 0)
        return 0;
    if (IsBlockCompressedTextureFormat(format))
        return BlockFormatSize(format, width, height);
    return uint64_t(width) * uint64_t(height) * uint64_t(GetTextureFormatBytesPerPixel(format));
}

int ClampMipCount(int width, int height, int mipCount)
{
    // A chain ends at its 1 x 1 level: log2(max(w, h)) + 1 levels.
    int longest = std::max(std::max(width, height), 1);
    // Starting at 1 counts the base level: 5 x 3 goes 5, 2, 1 and has 3 levels.
    int levels = 1;
    while (longest > 1)
    {
        longest /= 2;
        ++levels;
    }
    return std::clamp(mipCount, 0, levels);
}

uint64_t CalculateMipChainSize(int width, int height, int format, int mipCount)
{
    uint64_t total = 0;
    // The clamp also bounds the sum: sides stop at 1, so surplus levels would go on adding 1 x 1
    // sizes. For 4 x 4 in format 4 with mipCount 10, 3 levels give 64 + 16 + 4 = 84 bytes.
    mipCount = ClampMipCount(width, height, mipCount);
    for (int level = 0; level < mipCount; ++level)
    {
        total += CalculateTextureLevelSize(width, height, format);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return total;
}

TextureUploadFormat ChooseUploadFormat(int format, const GraphicsCaps& caps)
{
    TextureUploadFormat result;
    result.compressed = IsBlockCompressedTextureFormat(format);
    const TextureFormatGLES& row = GetTextureFormatGLES(format);
    // Tests for 1 or more because a row without a GL format holds either 0 or -1.
    if (row.linearFormat >= 1 && caps.SupportsTextureFormat(format))
    {
        result.uploadFormat = format;
        return result;
    }
    if (result.compressed)
    {
        // Decoded pixels are no longer blocks, so the upload must take the uncompressed path.
        result.compressed = false;
        result.decompress = true;
        if (const char* warning = FamilyWarning(format))
            PrintConsole("%s", warning);
    }
    result.uploadFormat = row.fallback != 0 ? row.fallback : kTexFormatUploadRGBA32;
    return result;
}

CompressedUploadSizeResult CompressedUploadSize(int format, bool srgb, int width, int height)
{
    const TextureFormatGLES& row = GetTextureFormatGLES(format);
    CompressedUploadSizeResult result;
    result.internalFormat = srgb ? row.srgbFormat : row.linearFormat;
    // The caller must pass a block format: another number would still be sized, as 16-byte 4 x 4
    // blocks. Empty levels are not filtered out as in CalculateTextureLevelSize.
    result.size = BlockFormatSize(format, width, height);
    return result;
}
