// Runs blits for the golden-model test: reads cases from standard input and
// writes each destination after its blit to the file named by the argument
// (standard output carries the engine's console, which logs refused blits).
//
// A case, in little-endian 32-bit words: kind (0: texture formats through
// ImageDescriptor::BlitImage, 1: raw layouts through BlitSurface); for kind 0
// the source and destination formats, for kind 1 the source and destination
// layouts (flags, R, G, B and A masks each); then source width, height and
// pitch, destination width, height and pitch, and the mode; then height x
// pitch source bytes and height x pitch destination bytes. The answer is the
// destination's bytes and one byte, 1 when the blit reported a write.
//
// Each buffer is allocated to exactly its bytes, so a read or write past a
// surface's last row is an AddressSanitizer error here.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "Runtime/Textures/Blitter.h"
#include "Runtime/Textures/Image.h"

namespace
{
bool ReadWords(uint32_t* words, size_t count)
{
    return std::fread(words, sizeof(uint32_t), count, stdin) == count;
}

std::unique_ptr<uint8_t[]> ReadBytes(size_t count)
{
    // new[] of exactly count bytes: no slack past the last row.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[count == 0 ? 1 : count]);
    if (count != 0 && std::fread(bytes.get(), 1, count, stdin) != count)
        return nullptr;
    return bytes;
}

PixelFormat LayoutFrom(const uint32_t* words)
{
    PixelFormat layout;
    layout.flags = words[0];
    layout.rMask = words[1];
    layout.gMask = words[2];
    layout.bMask = words[3];
    layout.aMask = words[4];
    return layout;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::unique_ptr<FILE, int (*)(FILE*)> output(std::fopen(argv[1], "wb"), &std::fclose);
    if (output == nullptr)
        return 2;
    uint32_t kind = 0;
    while (ReadWords(&kind, 1))
    {
        uint32_t formats[10] = {};
        const size_t formatWords = kind == 0 ? 2 : 10;
        uint32_t shape[7] = {};
        if (!ReadWords(formats, formatWords) || !ReadWords(shape, 7))
            return 2;
        const int srcWidth = int(shape[0]), srcHeight = int(shape[1]), srcPitch = int(shape[2]);
        const int dstWidth = int(shape[3]), dstHeight = int(shape[4]), dstPitch = int(shape[5]);
        const int mode = int(shape[6]);
        const size_t srcBytes = size_t(srcHeight) * size_t(srcPitch);
        const size_t dstBytes = size_t(dstHeight) * size_t(dstPitch);
        std::unique_ptr<uint8_t[]> src = ReadBytes(srcBytes);
        std::unique_ptr<uint8_t[]> dst = ReadBytes(dstBytes);
        if (src == nullptr || dst == nullptr)
            return 2;

        bool wrote = false;
        if (kind == 0)
        {
            const ImageDescriptor from(srcWidth, srcHeight, srcPitch, TextureFormat(formats[0]), src.get());
            const ImageDescriptor into(dstWidth, dstHeight, dstPitch, TextureFormat(formats[1]), dst.get());
            wrote = into.BlitImage(from, ImageBlitMode(mode));
        }
        else
        {
            const Surface from(srcWidth, srcHeight, srcPitch, LayoutFrom(formats), src.get());
            const Surface into(dstWidth, dstHeight, dstPitch, LayoutFrom(formats + 5), dst.get());
            wrote = BlitSurface(into, from, mode);
        }
        const uint8_t flag = wrote ? 1 : 0;
        if (std::fwrite(dst.get(), 1, dstBytes, output.get()) != dstBytes ||
            std::fwrite(&flag, 1, 1, output.get()) != 1)
            return 2;
    }
    return 0;
}
