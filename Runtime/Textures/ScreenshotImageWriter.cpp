#include "Runtime/Textures/ScreenshotImageWriter.h"

#include <cstdint>
#include <string>

#include "Runtime/Player/Screenshot.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageFileFormats.h"

// On the writer thread. The screen's alpha says nothing about the picture,
// so it is dropped before encoding.
bool WriteScreenImagePNG(const uint8_t* rgba32Pixels, int width, int height, const std::string& path)
{
    const ImageDescriptor screen(width, height, GetRowBytesFromWidthAndFormat(width, kTexFormatRGBA32),
                                 kTexFormatRGBA32, const_cast<uint8_t*>(rgba32Pixels));
    Image image;
    image.ReformatImage(screen, width, height, kTexFormatRGB24);
    return !image.IsEmpty() && WriteImageToPNGFile(image, path);
}

void InstallScreenshotImageWriter()
{
    SetScreenshotImageWriter(WriteScreenImagePNG);
}
