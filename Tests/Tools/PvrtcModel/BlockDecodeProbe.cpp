// Runs the block decoder for the reference-decoder test: reads cases from
// standard input and writes each answer to standard output.
//
// A case, in little-endian 32-bit words: format, width, height, destination
// width, destination height and the byte count n, then n source bytes. The
// answer is one byte (1 when the decoder answered true) followed by the
// destination's destination width x height x 4 bytes.
//
// Source and destination are allocated to exactly their bytes, so a read or
// write past either is an AddressSanitizer error here.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "Runtime/Textures/TextureDecompression.h"

int main()
{
    uint32_t header[6];
    while (std::fread(header, sizeof(uint32_t), 6, stdin) == 6)
    {
        const size_t sourceSize = header[5];
        std::unique_ptr<uint8_t[]> source(new uint8_t[sourceSize == 0 ? 1 : sourceSize]);
        if (sourceSize != 0 && std::fread(source.get(), 1, sourceSize, stdin) != sourceSize)
            return 2;
        const size_t destSize = size_t(header[3]) * size_t(header[4]) * 4;
        std::unique_ptr<uint8_t[]> destination(new uint8_t[destSize == 0 ? 1 : destSize]());
        const uint8_t decoded = DecompressNativeTextureFormat(TextureFormat(header[0]), int(header[1]),
                                                              int(header[2]), source.get(), sourceSize,
                                                              int(header[3]), int(header[4]), destination.get())
                                    ? 1
                                    : 0;
        std::fwrite(&decoded, 1, 1, stdout);
        std::fwrite(destination.get(), 1, destSize, stdout);
    }
    return 0;
}
