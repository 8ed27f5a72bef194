// Decodes arbitrary blocks as one level of a compressed format. Nothing may
// read past the source or write past the destination (both are allocations
// of exactly their bytes), and a refused level must leave the destination
// as it was.
//
// Byte 0 picks the format (any number, known or not); bytes 1 to 4 the
// level's width and height, bytes 5 to 8 the destination's (each 1 to 64,
// so that odd, tiny and mismatched sizes come up); byte 9 whether the source
// is the level's stored size or all the remaining bytes. The rest are the
// blocks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/TextureDecompression.h"

namespace
{
constexpr uint8_t kUntouched = 0xA5;

int SideFrom(const uint8_t* bytes)
{
    return 1 + (bytes[0] | bytes[1] << 8) % 64;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    // Mostly the formats the decoder takes, the others now and then.
    const int pick = data[0];
    const TextureFormat format =
        TextureFormat(pick < 224 ? (pick % 7 < 4 ? 30 + pick % 7 : 45 + pick % 7 - 4) : pick - 224 + 28);
    const int width = SideFrom(data + 1);
    const int height = SideFrom(data + 3);
    const int destWidth = SideFrom(data + 5);
    const int destHeight = SideFrom(data + 7);
    const bool storedSize = (data[9] & 1) != 0;
    const uint8_t* blocks = data + 10;
    size_t blockBytes = size - 10;
    if (storedSize)
        blockBytes = std::min<size_t>(blockBytes, size_t(CalculateImageSize(width, height, format)));

    std::unique_ptr<uint8_t[]> source(new uint8_t[blockBytes == 0 ? 1 : blockBytes]);
    std::memcpy(source.get(), blocks, blockBytes);
    const size_t destBytes = size_t(destWidth) * size_t(destHeight) * 4;
    std::unique_ptr<uint8_t[]> destination(new uint8_t[destBytes]);
    std::memset(destination.get(), kUntouched, destBytes);

    if (!DecompressNativeTextureFormat(format, width, height, source.get(), blockBytes, destWidth, destHeight,
                                       destination.get()))
    {
        for (size_t i = 0; i < destBytes; ++i)
            if (destination[i] != kUntouched)
                std::abort();
    }
    return 0;
}
