#include "Runtime/GfxDevice/ImageReadback.h"

#include <algorithm>
#include <cstring>

namespace
{
const ImageReadbackAccess* s_Access = nullptr;

void ConvertPixel(const uint8_t* rgba, uint8_t* out, int format)
{
    switch (format)
    {
        case kReadbackAlpha8:
            out[0] = rgba[3];
            break;
        case kReadbackRGB24:
            std::memcpy(out, rgba, 3);
            break;
        case kReadbackRGBA32:
            std::memcpy(out, rgba, 4);
            break;
        case kReadbackARGB32:
            out[0] = rgba[3];
            out[1] = rgba[0];
            out[2] = rgba[1];
            out[3] = rgba[2];
            break;
        case kReadbackRGB565:
        {
            const uint16_t word =
                uint16_t(((rgba[0] >> 3) << 11) | ((rgba[1] >> 2) << 5) | (rgba[2] >> 3));
            std::memcpy(out, &word, sizeof(word));
            break;
        }
        default:
            break;
    }
}
}  // namespace

int GetReadbackBytesPerPixel(int format)
{
    switch (format)
    {
        case kReadbackAlpha8:
            return 1;
        case kReadbackRGB24:
            return 3;
        case kReadbackRGBA32:
        case kReadbackARGB32:
            return 4;
        case kReadbackRGB565:
            return 2;
        default:
            return 0;
    }
}

bool ImageReadbackAccess::Blit(const ReadbackPixels& source, const ReadbackPixels& destination) const
{
    return ConvertReadbackPixels(source, destination);
}

void InstallImageReadbackAccess(const ImageReadbackAccess* access)
{
    s_Access = access;
}

const ImageReadbackAccess* GetImageReadbackAccess()
{
    return s_Access;
}

bool ConvertReadbackPixels(const ReadbackPixels& source, const ReadbackPixels& destination)
{
    const int pixelBytes = GetReadbackBytesPerPixel(destination.format);
    if (source.format != kReadbackRGBA32 || pixelBytes == 0 || source.pixels == nullptr ||
        destination.pixels == nullptr)
        return false;
    const int width = std::min(source.width, destination.width);
    const int height = std::min(source.height, destination.height);
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* from = source.pixels + intptr_t(y) * source.rowBytes;
        uint8_t* to = destination.pixels + intptr_t(y) * destination.rowBytes;
        for (int x = 0; x < width; ++x)
            ConvertPixel(from + intptr_t(x) * 4, to + intptr_t(x) * pixelBytes, destination.format);
    }
    return true;
}
