/*
 * Adapts the graphics device's view of images, with formats as plain ints and pixels as loose
 * fields, to the descriptors and decoder of the image code. Each call wraps the caller's memory
 * without copying it or taking ownership, then forwards the work and its success flag. One static
 * object without fields of its own is registered for both service interfaces.
 */
#include "Runtime/Textures/ImageDeviceServices.h"

#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/TextureDecompression.h"

namespace
{
ImageDeviceServices s_Services;

// An unusable shape or format gives an empty descriptor here, which makes the blit return false.
ImageDescriptor DescriptorOf(const ReadbackPixels& pixels)
{
    return ImageDescriptor(pixels.width, pixels.height, pixels.rowBytes, TextureFormat(pixels.format), pixels.pixels);
}
}  // namespace

bool ImageDeviceServices::GetPixels(ImageDescriptor& image, ReadbackPixels& outPixels) const
{
    // On failure outPixels is left untouched.
    if (image.IsEmpty())
        return false;
    outPixels.pixels = image.GetImageData();
    outPixels.width = image.GetWidth();
    outPixels.height = image.GetHeight();
    outPixels.rowBytes = image.GetRowBytes();
    outPixels.format = int(image.GetFormat());
    return true;
}

bool ImageDeviceServices::Blit(const ReadbackPixels& source, const ReadbackPixels& destination) const
{
    return DescriptorOf(destination).BlitImage(DescriptorOf(source), kImageBlitCopy);
}

bool ImageDeviceServices::DecompressNativeTextureFormat(int format, int width, int height, const uint8_t* source,
                                                        size_t sourceSize, int destWidth, int destHeight,
                                                        uint8_t* destination)
{
    // The leading :: selects the free function; without it the name would find this method and
    // call itself.
    return ::DecompressNativeTextureFormat(TextureFormat(format), width, height, source, sourceSize, destWidth,
                                           destHeight, destination);
}

bool ImageDeviceServices::BlitImage(int sourceFormat, int width, int height, int sourceRowBytes,
                                    const uint8_t* source, int destFormat, int destRowBytes, uint8_t* destination)
{
    // A descriptor holds only a writable pointer, hence the cast; this one serves as the blit's
    // source.
    const ImageDescriptor from(width, height, sourceRowBytes, TextureFormat(sourceFormat),
                               const_cast<uint8_t*>(source));
    // Both sides have the same width and height, so copy mode covers the whole image and only
    // format and stride may differ.
    const ImageDescriptor into(width, height, destRowBytes, TextureFormat(destFormat), destination);
    return into.BlitImage(from, kImageBlitCopy);
}

void InstallImageDeviceServices()
{
    InstallImageReadbackAccess(&s_Services);
    InstallTextureImageServices(&s_Services);
}
