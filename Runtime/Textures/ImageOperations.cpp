/*
 * Works out byte sizes for images and mip chains and writes into image memory that the caller
 * owns. The sizes build on one another: one level's size is summed into an offset, and the offset
 * for a full level count gives the size of the whole chain. The writing functions check their
 * arguments before the first byte is stored; only SetImagePixels logs a refusal, the others return
 * silently. Nothing is kept between calls, and the one allocation is a temporary slice that
 * CreateMipMap frees before it returns.
 */
#include "Runtime/Textures/ImageOperations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/TextureFormatTable.h"
#include "Runtime/Textures/TexturesMessages.h"

namespace
{
constexpr int kScratchAlignment = 16;

// The bit width of a number is one more than its floor(log2): 5 has width 3 and gives 2, while 0
// has width 0 and gives -1. The cast turns a negative side into a number with the top bit set, so
// it gives 31.
int FloorLog2OrMinusOne(int side)
{
    return int(std::bit_width(uint32_t(side))) - 1;
}

// --- SetImagePixels ---

template <int Levels>
uint32_t Quantize(float v)
{
    // Written as a negated comparison because NaN fails every comparison. A plain v < 0 test would
    // let it through to the integer conversion below, which is undefined for NaN.
    if (!(v >= 0.0f))  // negative or NaN
        return 0;
    if (v > 1.0f)
        return Levels;
    // Adding a half before truncation rounds to the nearest level: 0.5 with 255 levels becomes
    // 127.5 + 0.5 = 128.
    return uint32_t(v * float(Levels) + 0.5f);
}

// Stores one colour in the byte order of the format. A format without a case writes nothing and
// reports nothing, so SetImagePixels asks SetsPixelsOf first.
void WritePixel(uint8_t* out, TextureFormat format, const ColorRGBAf& c)
{
    switch (format)
    {
        case kTexFormatAlpha8:
            out[0] = uint8_t(Quantize<255>(c.a));
            break;
        case kTexFormatRGB24:
            out[0] = uint8_t(Quantize<255>(c.r));
            out[1] = uint8_t(Quantize<255>(c.g));
            out[2] = uint8_t(Quantize<255>(c.b));
            break;
        case kTexFormatRGBA32:
            out[0] = uint8_t(Quantize<255>(c.r));
            out[1] = uint8_t(Quantize<255>(c.g));
            out[2] = uint8_t(Quantize<255>(c.b));
            out[3] = uint8_t(Quantize<255>(c.a));
            break;
        case kTexFormatARGB32:
            out[0] = uint8_t(Quantize<255>(c.a));
            out[1] = uint8_t(Quantize<255>(c.r));
            out[2] = uint8_t(Quantize<255>(c.g));
            out[3] = uint8_t(Quantize<255>(c.b));
            break;
        case kTexFormatRGB565:
        {
            // Red takes the top 5 bits, green the middle 6 and blue the low 5, so pure red is 31
            // << 11 = 0xF800. The word is stored in the machine's byte order, and memcpy lets out
            // be at an odd address.
            const uint16_t word = uint16_t(Quantize<31>(c.r) << 11 | Quantize<63>(c.g) << 5 | Quantize<31>(c.b));
            std::memcpy(out, &word, 2);
            break;
        }
        default:
            break;
    }
}

// Has to list the same formats as the switch in WritePixel. A format named only here would pass
// the check in SetImagePixels, which would then return true with no pixel written.
bool SetsPixelsOf(TextureFormat format)
{
    return format == kTexFormatAlpha8 || format == kTexFormatRGB24 || format == kTexFormatRGBA32 ||
           format == kTexFormatARGB32 || format == kTexFormatRGB565;
}

// --- Block copies ---

int BlockBytes(TextureFormat format)
{
    // Formats outside the list count as 16 bytes a block, uncompressed ones included, so callers
    // must pass a format that really uses 4x4 blocks.
    switch (format)
    {
        case kTexFormatDXT1:
        case kTexFormatETC_RGB4:
        case kTexFormatATC_RGB4:
        case kTexFormatEAC_R:
        case kTexFormatEAC_R_SIGNED:
        case kTexFormatETC2_RGB:
        case kTexFormatETC2_RGBA1:
            return 8;
        default:
            return 16;
    }
}

// Rounds up, since a partly covered block is stored whole: sides 1 to 4 take one block and 5 takes
// two. Widening before the addition keeps the largest int from overflowing.
size_t BlocksAcross(int side)
{
    return side <= 0 ? 0 : (size_t(side) + 3) / 4;
}
}  // namespace

// --- Sizes ---

uint64_t CalculateImageSize(int width, int height, TextureFormat format)
{
    const uint64_t w = uint64_t(std::max(width, 0));
    const uint64_t h = uint64_t(std::max(height, 0));
    const TextureFormatInfo& info = GetTextureFormatInfo(format);
    // sizeParam changes its meaning with the rule: bytes per block for 4x4 blocks, bits per pixel
    // for the rule with minimum sides, and the side of a block for ASTC.
    switch (info.sizeRule)
    {
        case kSizeBlocks4x4:
            return ((w + 3) / 4) * ((h + 3) / 4) * info.sizeParam;
        // Sides below the minimum are raised to it, and adding 7 rounds the bits up to whole
        // bytes. With 4 bits per pixel and minimums of 8, a 2 x 2 image counts as 8 * 4 * 8 = 256
        // bits, or 32 bytes.
        case kSizeBitsAtLeast:
            return (std::max<uint64_t>(w, info.minWidth) * info.sizeParam * std::max<uint64_t>(h, info.minHeight) +
                    7) / 8;
        case kSizeASTCBlocks:
        {
            // A block takes 16 bytes whatever its side. For side 6, a 13 x 6 image needs 3 x 1
            // blocks, 48 bytes.
            const uint64_t side = info.sizeParam;
            return ((w + side - 1) / side) * ((h + side - 1) / side) * 16;
        }
        case kSizeEmpty:
            return 0;
        case kSizeRowBytes:
        default:
            return w * info.bytesPerPixel * h;
    }
}

int CalculateMipMapCount(int width, int height, int depth)
{
    return 1 + std::max({FloorLog2OrMinusOne(width), FloorLog2OrMinusOne(height), FloorLog2OrMinusOne(depth)});
}

// Halves both sides per level, never below 1, and adds up the level sizes. For 4 x 2 at 4 bytes
// per pixel and three levels: 32 + 8, then the 1 x 1 shortcut adds 4, giving 44.
uint64_t CalculateMipMapOffset(int width, int height, TextureFormat format, int levelCount)
{
    if (width == 0 || height == 0 || levelCount <= 0)
        return 0;
    uint64_t total = 0;
    for (int level = 0; level < levelCount; ++level)
    {
        // Shifting a 32-bit int by 32 or more is undefined, hence the cap.
        const int shift = std::min(level, 31);
        const int w = std::max(width >> shift, 1);
        const int h = std::max(height >> shift, 1);
        if (w == 1 && h == 1)
        {
            // Every level from here on is 1 x 1: a count from a file costs
            // no more than the levels that differ.
            return total + uint64_t(levelCount - level) * CalculateImageSize(1, 1, format);
        }
        total += CalculateImageSize(w, h, format);
    }
    return total;
}

uint64_t CalculateImageMipMapSize(int width, int height, TextureFormat format)
{
    return CalculateMipMapOffset(width, height, format, CalculateMipMapCount(width, height, 1));
}

// --- Mip chains ---

void CreateMipMap(uint8_t* pixels, int width, int height, int depth, TextureFormat format)
{
    const int pixelBytes = GetBytesPerPixel(format);
    if (pixels == nullptr || width < 1 || height < 1 || depth < 1 || !IsBlittableTextureFormat(format))
        return;
    const int levels = CalculateMipMapCount(width, height, depth);
    uint8_t* scratch = nullptr;
    uint8_t* current = pixels;
    int w = width;
    int h = height;
    int d = depth;
    for (int step = 1; step < levels; ++step)
    {
        // Each level starts where the one before it ends, so a blit reads one level and writes the
        // next without overlap. A 4 x 4 x 4 volume at 4 bytes per pixel puts level 1 at byte 256
        // and level 2 at 288.
        uint8_t* next = current + size_t(w) * size_t(h) * size_t(d) * size_t(pixelBytes);
        const int nextW = std::max(w / 2, 1);
        const int nextH = std::max(h / 2, 1);
        const int nextD = std::max(d / 2, 1);
        const size_t sliceBytes = size_t(w) * size_t(h) * size_t(pixelBytes);
        const size_t nextSliceBytes = size_t(nextW) * size_t(nextH) * size_t(pixelBytes);
        // One slice is left, as in a 2D image or a volume already halved down to depth 1, so a
        // single blit makes the level. Depth never grows again, so later steps come here too.
        if (d < 2)
        {
            const ImageDescriptor from(w, h, w * pixelBytes, format, current);
            const ImageDescriptor into(nextW, nextH, nextW * pixelBytes, format, next);
            into.BlitImage(from, kImageBlitBilinearScale);
        }
        else
        {
            if (scratch == nullptr)
            {
                // Every later slice is smaller than the first one's half.
                scratch = static_cast<uint8_t*>(GetMemoryManager().AllocateMemory(
                    nextSliceBytes + size_t(pixelBytes), kScratchAlignment, kMemTempAlloc, 0, __FILE__, __LINE__));
            }
            const ImageDescriptor halved(nextW, nextH, nextW * pixelBytes, format, scratch);
            // Output slice j comes from input slices 2j and 2j + 1. The first is halved straight
            // into place and the second into scratch, and both must be finished before the
            // averaging loop mixes them. The sum is made in 32 bits and rounds down: 3 and 4 give
            // 3.
            for (int j = 0; j < nextD; ++j)
            {
                uint8_t* slice = next + size_t(j) * nextSliceBytes;
                const ImageDescriptor into(nextW, nextH, nextW * pixelBytes, format, slice);
                into.BlitImage(ImageDescriptor(w, h, w * pixelBytes, format, current + size_t(2 * j) * sliceBytes),
                               kImageBlitBilinearScale);
                halved.BlitImage(
                    ImageDescriptor(w, h, w * pixelBytes, format, current + size_t(2 * j + 1) * sliceBytes),
                    kImageBlitBilinearScale);
                // The average of the two slices, byte by byte whatever the format.
                for (size_t i = 0; i < nextSliceBytes; ++i)
                    slice[i] = uint8_t((uint32_t(slice[i]) + scratch[i]) >> 1);
            }
        }
        current = next;
        w = nextW;
        h = nextH;
        d = nextD;
    }
    if (scratch != nullptr)
        GetMemoryManager().FreeMemory(scratch, kMemTempAlloc);
}

// --- Colours ---

bool SetImagePixels(uint8_t* pixels, int imageWidth, int imageHeight, TextureFormat format, int x, int y,
                    int blockWidth, int blockHeight, int colorCount, const ColorRGBAf* colors)
{
    if (IsCompressedTextureFormat(format))
    {
        LogError(kSetPixelsUnsupportedFormat);
        return false;
    }
    if (blockWidth < 1 || blockHeight < 1)
    {
        LogError(kSetPixelsSizeNotPositive);
        return false;
    }
    // The product is taken in 64 bits because 65536 x 65536 does not fit an int and could
    // otherwise pass as a small count. A null colour array gets the same message as a short one.
    if (int64_t(blockWidth) * blockHeight > colorCount || colors == nullptr)
    {
        LogError(kSetPixelsArrayTooSmall);
        return false;
    }
    // The sums are 64-bit so that a large x or y cannot wrap round and appear to lie inside the
    // image.
    if (x < 0 || y < 0 || int64_t(x) + blockWidth > imageWidth || int64_t(y) + blockHeight > imageHeight)
    {
        LogError(kSetPixelsOutOfBounds);
        return false;
    }
    // The message names four formats; RGB565 is written all the same.
    if (!SetsPixelsOf(format) || pixels == nullptr)
    {
        LogError(kSetPixelsUnsupportedFormat);
        return false;
    }
    const int pixelBytes = GetBytesPerPixel(format);
    const size_t rowBytes = size_t(imageWidth) * size_t(pixelBytes);
    for (int j = 0; j < blockHeight; ++j)
    {
        // Rows are packed without padding: in an RGB24 image 4 pixels wide, the block corner (1,
        // 2) lies at byte 2 * 12 + 3 = 27.
        uint8_t* row = pixels + size_t(y + j) * rowBytes + size_t(x) * size_t(pixelBytes);
        const ColorRGBAf* rowColors = colors + size_t(j) * size_t(blockWidth);
        for (int i = 0; i < blockWidth; ++i)
            WritePixel(row + size_t(i) * size_t(pixelBytes), format, rowColors[i]);
    }
    return true;
}

// --- Block copies ---

void BlitCompressedImage(TextureFormat format, const uint8_t* source, int sourceWidth, int sourceHeight,
                         uint8_t* destination, int destinationWidth, int destinationHeight, bool clear)
{
    const size_t blockBytes = size_t(BlockBytes(format));
    const size_t sourceRow = BlocksAcross(sourceWidth) * blockBytes;
    const size_t destinationRow = BlocksAcross(destinationWidth) * blockBytes;
    const size_t sourceRows = sourceHeight >= 1 ? BlocksAcross(sourceHeight) : 0;
    const size_t destinationRows = BlocksAcross(destinationHeight);
    // A source without rows may be null; with clear set, the call then just zeroes the
    // destination. The two buffers must not overlap, as rows are copied with memcpy.
    if (destination == nullptr || destinationRow < sourceRow || destinationRows < sourceRows ||
        (sourceRows > 0 && source == nullptr))
        return;
    for (size_t row = 0; row < sourceRows; ++row)
    {
        std::memcpy(destination, source, sourceRow);
        if (clear)
            std::memset(destination + sourceRow, 0, destinationRow - sourceRow);
        source += sourceRow;
        destination += destinationRow;
    }
    // After the loop destination points at the first block row below the copied ones. For 8 x 8
    // DXT1 into 16 x 16, two rows of 32 bytes were filled and the remaining two, 64 bytes, are
    // zeroed here.
    if (clear)
        std::memset(destination, 0, (destinationRows - sourceRows) * destinationRow);
}

// The destination height is not passed, so the caller must provide as many block rows as the
// source has. Blocks to the right of the copied ones keep their old contents.
void BlitDXT1ToDXT5(const uint8_t* source, int sourceWidth, int sourceHeight, uint8_t* destination,
                    int destinationWidth)
{
    if (sourceHeight < 1 || source == nullptr || destination == nullptr)
        return;
    const size_t blocks = BlocksAcross(sourceWidth);
    const size_t sourceRow = blocks * 8;
    const size_t destinationRow = BlocksAcross(destinationWidth) * 16;
    if (destinationRow < blocks * 16)
        return;
    const size_t rows = BlocksAcross(sourceHeight);
    for (size_t row = 0; row < rows; ++row)
    {
        for (size_t block = 0; block < blocks; ++block)
        {
            uint8_t* out = destination + block * 16;
            // Both alpha endpoints become 255 and each 3-bit index becomes 7, which stands for 255
            // when the first endpoint is not the greater.
            std::memset(out, 0xFF, 8);  // an alpha block that decodes to opaque
            std::memcpy(out + 8, source + block * 8, 8);
        }
        source += sourceRow;
        destination += destinationRow;
    }
}

// --- Borders ---

void PadImageBorders(const ImageDescriptor& image, int validWidth, int validHeight)
{
    if (image.IsEmpty())
        return;
    const int vw = std::min(validWidth, image.GetWidth());
    const int vh = std::min(validHeight, image.GetHeight());
    // Without a valid pixel there is nothing to repeat, and vw - 1 or vh - 1 below would point
    // before the image.
    if (vw < 1 || vh < 1)
        return;
    const size_t pixelBytes = size_t(GetBytesPerPixel(image.GetFormat()));
    const int width = image.GetWidth();
    // Columns go first so that the row copied upwards already has its right edge. With 3 x 2 valid
    // pixels in a 4 x 4 image, pixel (2, 1) ends up filling the corner (3, 3).
    for (int y = 0; y < vh; ++y)
    {
        uint8_t* row = image.GetRowPtr(y);
        const uint8_t* last = row + size_t(vw - 1) * pixelBytes;
        for (int x = vw; x < width; ++x)
            std::memcpy(row + size_t(x) * pixelBytes, last, pixelBytes);
    }
    // Row vh - 1 is now whole, its padded columns included.
    const uint8_t* lastRow = image.GetRowPtr(vh - 1);
    for (int y = vh; y < image.GetHeight(); ++y)
        std::memcpy(image.GetRowPtr(y), lastRow, size_t(width) * pixelBytes);
}
