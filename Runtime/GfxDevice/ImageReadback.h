#pragma once
// What reading pixels back into an image needs of the image code, which sits
// above the device: the pixels of an ImageDescriptor, and the pixel-format
// blitter that converts what GL hands back into the image's format. The
// texture library installs its answers at start-up; until it does (and in
// tests that install nothing) the device reads into no image.
#include <cstdint>

class ImageDescriptor;

/// Pixel-format numbers read-back deals in (the texture library's
/// TextureFormat values).
enum ReadbackPixelFormat
{
    kReadbackAlpha8 = 1,
    kReadbackRGB24 = 3,
    kReadbackRGBA32 = 4,
    kReadbackARGB32 = 5,
    kReadbackRGB565 = 7,
};

/// A rectangle of pixels: rowBytes apart, row 0 first in memory.
struct ReadbackPixels
{
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    int format = 0;
};

/// Bytes per pixel of the formats read-back accepts; 0 for any other.
int GetReadbackBytesPerPixel(int format);

class ImageReadbackAccess
{
public:
    virtual ~ImageReadbackAccess() = default;
    /// The image's pixels; false for an empty image.
    virtual bool GetPixels(ImageDescriptor& image, ReadbackPixels& outPixels) const = 0;
    /// Converts source into destination's format over the rectangle both
    /// cover, from row 0 and column 0. False when the pair does not convert
    /// (nothing is written).
    virtual bool Blit(const ReadbackPixels& source, const ReadbackPixels& destination) const = 0;
};

/// Not owned; null removes it.
void InstallImageReadbackAccess(const ImageReadbackAccess* access);
const ImageReadbackAccess* GetImageReadbackAccess();
