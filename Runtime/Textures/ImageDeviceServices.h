#pragma once
// What the graphics device needs of the image code, answered by the texture
// library: the pixels of an ImageDescriptor for read-back, and conversions
// through the pixel-format blitter for read-back and for uploads of formats
// the GPU lacks, and the block decoder for compressed formats it lacks.
#include <cstddef>
#include <cstdint>

#include "Runtime/GfxDevice/ImageReadback.h"
#include "Runtime/GfxDevice/TextureImageServices.h"

class ImageDeviceServices : public ImageReadbackAccess, public TextureImageServices
{
public:
    bool GetPixels(ImageDescriptor& image, ReadbackPixels& outPixels) const override;
    /// Copy mode: the rectangle both cover, from row 0 and column 0.
    bool Blit(const ReadbackPixels& source, const ReadbackPixels& destination) const override;

    bool DecompressNativeTextureFormat(int format, int width, int height, const uint8_t* source, size_t sourceSize,
                                       int destWidth, int destHeight, uint8_t* destination) override;
    bool BlitImage(int sourceFormat, int width, int height, int sourceRowBytes, const uint8_t* source,
                   int destFormat, int destRowBytes, uint8_t* destination) override;
};

/// Installs the library's one object as both of the device's image services
/// (read-back access and texture image services). Main thread, at start-up.
void InstallImageDeviceServices();
