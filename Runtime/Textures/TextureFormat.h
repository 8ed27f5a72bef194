#pragma once
// Pixel-format codes of textures and images, with their byte sizes. The
// numbers are those stored in serialized textures and seen by scripts, so
// they never change; 0 and 14 to 29 are not formats.
#include <cstdint>

enum TextureFormat : int32_t
{
    kTexFormatAlpha8 = 1,     // one byte of alpha
    kTexFormatARGB4444 = 2,   // 16-bit word: A 12-15, R 8-11, G 4-7, B 0-3
    kTexFormatRGB24 = 3,      // bytes R, G, B
    kTexFormatRGBA32 = 4,     // bytes R, G, B, A
    kTexFormatARGB32 = 5,     // bytes A, R, G, B
    kTexFormatARGBFloat = 6,  // four floats A, R, G, B
    kTexFormatRGB565 = 7,     // 16-bit word: R 11-15, G 5-10, B 0-4
    kTexFormatRGB24Alt = 8,   // bytes R, G, B (RGB24 for the device)
    kTexFormatAlpha16 = 9,    // one 16-bit channel
    kTexFormatDXT1 = 10,
    kTexFormatDXT3 = 11,
    kTexFormatDXT5 = 12,
    kTexFormatRGBA4444 = 13,  // 16-bit word: R 12-15, G 8-11, B 4-7, A 0-3
    kTexFormatBGRA32 = 37,    // bytes B, G, R, A
};

/// Bytes per pixel of the uncompressed formats 1 to 13 and BGRA32; 0 for
/// block-compressed and invalid values.
int GetBytesPerPixel(TextureFormat format);
/// width x GetBytesPerPixel(format).
inline int GetRowBytesFromWidthAndFormat(int width, TextureFormat format)
{
    return width * GetBytesPerPixel(format);
}
/// Spare bytes every image buffer has past its last pixel, so that a filtered
/// read of the pixel after the last one stays inside the buffer.
constexpr int GetImagePadding()
{
    return 16;
}
