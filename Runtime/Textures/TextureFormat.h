#pragma once
// Pixel-format codes of textures and images, with their byte sizes, and the
// texture dimensions. The numbers are those stored in serialized textures and
// seen by scripts, so they never change; 0 and 14 to 29 are not formats.
//
// "Compressed" means 10 to 12, 30 to 36 and 38 to 59; "uncompressed" 1 to 9,
// 13 and 37. The blittable formats (those the image code converts between)
// are 1 to 8, 13 and 37.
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
    kTexFormatAlpha16 = 9,    // one 16-bit channel; never blitted
    kTexFormatDXT1 = 10,      // S3TC, 4x4 blocks of 8 bytes
    kTexFormatDXT3 = 11,      // 4x4 blocks of 16 bytes
    kTexFormatDXT5 = 12,      // 4x4 blocks of 16 bytes
    kTexFormatRGBA4444 = 13,  // 16-bit word: R 12-15, G 8-11, B 4-7, A 0-3
    kTexFormatPVRTC_RGB2 = 30,   // 2 bits per pixel; stored at least 16 x 8
    kTexFormatPVRTC_RGBA2 = 31,
    kTexFormatPVRTC_RGB4 = 32,   // 4 bits per pixel; stored at least 8 x 8
    kTexFormatPVRTC_RGBA4 = 33,
    kTexFormatETC_RGB4 = 34,     // ETC1, 4x4 blocks of 8 bytes
    kTexFormatATC_RGB4 = 35,     // 4x4 blocks of 8 bytes
    kTexFormatATC_RGBA8 = 36,    // 4x4 blocks of 16 bytes
    kTexFormatBGRA32 = 37,       // bytes B, G, R, A
    kTexFormatReserved38 = 38,   // valid, but every image of 38 to 40 is empty
    kTexFormatReserved39 = 39,
    kTexFormatReserved40 = 40,
    kTexFormatEAC_R = 41,        // 4x4 blocks of 8 bytes
    kTexFormatEAC_R_SIGNED = 42,
    kTexFormatEAC_RG = 43,       // 4x4 blocks of 16 bytes
    kTexFormatEAC_RG_SIGNED = 44,
    kTexFormatETC2_RGB = 45,     // 4x4 blocks of 8 bytes
    kTexFormatETC2_RGBA1 = 46,
    kTexFormatETC2_RGBA8 = 47,   // 4x4 blocks of 16 bytes
    kTexFormatASTC_RGB_4x4 = 48,  // 48 to 59: blocks of 16 bytes of the named footprint
    kTexFormatASTC_RGB_5x5 = 49,
    kTexFormatASTC_RGB_6x6 = 50,
    kTexFormatASTC_RGB_8x8 = 51,
    kTexFormatASTC_RGB_10x10 = 52,
    kTexFormatASTC_RGB_12x12 = 53,
    kTexFormatASTC_RGBA_4x4 = 54,
    kTexFormatASTC_RGBA_5x5 = 55,
    kTexFormatASTC_RGBA_6x6 = 56,
    kTexFormatASTC_RGBA_8x8 = 57,
    kTexFormatASTC_RGBA_10x10 = 58,
    kTexFormatASTC_RGBA_12x12 = 59,
};

/// One past the highest format number: the size of tables indexed by format.
inline constexpr int kTexFormatLimit = 60;

/// The shape of a texture's data (the names the shader system prints are
/// "NONE", "1D", "2D", "3D", "cubemap" and "any").
enum TextureDimension : int
{
    kTexDimNone = 0,
    kTexDim1D = 1,  // never produced by a texture
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCube = 4,
    kTexDimAny = 5,  // texture properties only: accepts every dimension
};

/// The device's render-texture colour formats (GraphicsCaps.h).
enum RenderTextureFormat : int;

/// Bytes per pixel of the uncompressed formats 1 to 9, 13 and 37; 0 for
/// compressed and invalid values.
int GetBytesPerPixel(TextureFormat format);
/// width x GetBytesPerPixel(format).
inline int GetRowBytesFromWidthAndFormat(int width, TextureFormat format)
{
    return width * GetBytesPerPixel(format);
}
/// 1 to 13 and 30 to 59.
bool IsValidTextureFormat(TextureFormat format);
/// 10 to 12, 30 to 36 and 38 to 59.
bool IsCompressedTextureFormat(TextureFormat format);
/// The side a texture's size must be a multiple of: 4 for the 4x4-block
/// formats DXT1 to DXT5, ETC_RGB4, ATC and 41 to 47; 1 otherwise (PVRTC and
/// ASTC too).
int GetTextureSizeAlignment(TextureFormat format);
/// The granularity in pixels in which the block decompressor produces a
/// format: 16 for PVRTC 2-bit, 8 for PVRTC 4-bit, 4 for the 4x4-block
/// formats, 1 otherwise.
int GetDecompressionAlignment(TextureFormat format);
/// Spare bytes every image buffer has past its last pixel, so that a filtered
/// read of the pixel after the last one stays inside the buffer.
constexpr int GetImagePadding()
{
    return 16;
}

/// Depth (1) and Shadowmap (3).
bool IsDepthRTFormat(RenderTextureFormat format);
/// The formats a device may not filter linearly: Depth, ARGBHalf, Shadowmap,
/// RGHalf and RHalf.
bool IsHalfFloatOrDepthRTFormat(RenderTextureFormat format);
