#pragma once
// Stand-ins for the texture library's block decoder in the upload tests:
// DXT decoding through libsquish (an independent decoder), and a fill decoder
// that answers any format with one colour. Conversions between uncompressed
// formats go through the texture library's own blitter.
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/TextureImageServices.h"
#include "Runtime/Textures/ImageDeviceServices.h"

namespace GLESTest
{
inline int SquishFlagsFor(int format)
{
    switch (format)
    {
        case 10: return squish::kDxt1;
        case 11: return squish::kDxt3;
        case 12: return squish::kDxt5;
        default: return 0;
    }
}

/// Decodes DXT with libsquish into the whole padded destination; answers
/// false for other formats, as the engine's decoder does for formats it lacks.
class SquishImageServices : public ImageDeviceServices
{
public:
    bool DecompressNativeTextureFormat(int format, int width, int height, const uint8_t* source, size_t,
                                       int destWidth, int destHeight, uint8_t* destination) override
    {
        ++decodes;
        const int flags = SquishFlagsFor(format);
        if (flags == 0 || destWidth < width || destHeight < height)
            return false;
        // Decoding the padded size reads the same blocks and fills every
        // destination pixel, the level's own in the top-left corner.
        squish::DecompressImage(destination, destWidth, destHeight, source, flags);
        return true;
    }
    int decodes = 0;
};

/// Answers every format with opaque grey, for paths where only the calls
/// and the console matter.
class FillImageServices : public SquishImageServices
{
public:
    bool DecompressNativeTextureFormat(int, int, int, const uint8_t*, size_t, int destWidth, int destHeight,
                                       uint8_t* destination) override
    {
        ++decodes;
        std::fill(destination, destination + size_t(destWidth) * size_t(destHeight) * 4, uint8_t(128));
        return true;
    }
};

/// Installs the services for the scope.
class ScopedImageServices
{
public:
    explicit ScopedImageServices(TextureImageServices& services) { InstallTextureImageServices(&services); }
    ~ScopedImageServices() { InstallTextureImageServices(nullptr); }
    ScopedImageServices(const ScopedImageServices&) = delete;
    ScopedImageServices& operator=(const ScopedImageServices&) = delete;
};

/// width x height RGBA pixels compressed as one DXT level (flags: squish's).
inline std::vector<uint8_t> CompressDXT(const std::vector<uint8_t>& rgba, int width, int height, int flags)
{
    std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(width, height, flags)));
    squish::CompressImage(rgba.data(), width, height, blocks.data(), flags | squish::kColourClusterFit);
    return blocks;
}
}  // namespace GLESTest
