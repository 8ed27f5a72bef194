#pragma once
// The per-format facts behind the helpers of TextureFormat.h and the image
// sizes of ImageOperations.h: one row per format number, the invalid numbers
// included, so that a number outside 1 to 59 finds the row of format 0.
#include <cstdint>

#include "Runtime/Textures/TextureFormat.h"

/// How the bytes of one w x h image of a format are counted.
enum TextureSizeRule : uint8_t
{
    kSizeRowBytes,       // GetRowBytesFromWidthAndFormat(w) x h (0 for invalid formats)
    kSizeBlocks4x4,      // ((w + 3) / 4) x ((h + 3) / 4) x param bytes
    kSizeBitsAtLeast,    // (max(w, minWidth) x param bits x max(h, minHeight) + 7) / 8
    kSizeASTCBlocks,     // whole blocks of param x param pixels, 16 bytes each
    kSizeEmpty,          // always 0
};

struct TextureFormatInfo
{
    uint8_t bytesPerPixel;           // 0 for compressed and invalid formats
    bool valid;
    bool compressed;
    uint8_t sizeAlignment;           // GetTextureSizeAlignment
    uint8_t decompressionAlignment;  // GetDecompressionAlignment
    TextureSizeRule sizeRule;
    uint8_t sizeParam;               // block bytes, bits per pixel or ASTC block side
    uint8_t minWidth, minHeight;     // kSizeBitsAtLeast only
};

const TextureFormatInfo& GetTextureFormatInfo(TextureFormat format);
