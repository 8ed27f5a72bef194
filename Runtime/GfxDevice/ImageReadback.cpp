/*
 * Keeps the one pointer through which the device reaches the image code, null until something is
 * installed, and gives the byte size of each accepted pixel format, 0 meaning not accepted.
 */
#include "Runtime/GfxDevice/ImageReadback.h"

namespace
{
const ImageReadbackAccess* s_Access = nullptr;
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

void InstallImageReadbackAccess(const ImageReadbackAccess* access)
{
    s_Access = access;
}

const ImageReadbackAccess* GetImageReadbackAccess()
{
    return s_Access;
}
