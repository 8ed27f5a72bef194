// The format vocabulary and the byte sizes of images and mip chains.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/GLES/TextureFormatsGLES.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
// Casts without a range check, so the tests can pass numbers that name no format, such as 20, 60
// or -1, to the helpers.
TextureFormat F(int number)
{
    return TextureFormat(number);
}

// Both ends of each range are inclusive, so a single number is written as {13, 13}. The checks
// below state a property as a set of format numbers and compare the helper's answer with
// membership in that set.
bool In(int number, std::initializer_list<std::pair<int, int>> ranges)
{
    for (auto [first, last] : ranges)
    {
        if (number >= first && number <= last)
            return true;
    }
    return false;
}
}  // namespace

TEST(TextureFormat, HelperTableCases)
{
    struct Case
    {
        const char* name;
        int got;
        int expected;
    };
    // The calls run while the table is being built, before any trace is set, so each row keeps
    // only its result and the name that reports it. A size of 0 per pixel is the answer both for
    // block formats such as DXT1 and for numbers that are no format at all.
    const Case kCases[] = {
        {"BGRA32 bytes", GetBytesPerPixel(kTexFormatBGRA32), 4},
        {"ARGBFloat bytes", GetBytesPerPixel(kTexFormatARGBFloat), 16},
        {"RGB24Alt bytes", GetBytesPerPixel(kTexFormatRGB24Alt), 3},
        {"Alpha16 bytes", GetBytesPerPixel(kTexFormatAlpha16), 2},
        {"DXT1 bytes", GetBytesPerPixel(kTexFormatDXT1), 0},
        {"ASTC bytes", GetBytesPerPixel(kTexFormatASTC_RGBA_12x12), 0},
        {"format 20 bytes", GetBytesPerPixel(F(20)), 0},
        {"format 60 bytes", GetBytesPerPixel(F(60)), 0},
        {"format -1 bytes", GetBytesPerPixel(F(-1)), 0},
        {"row of 3 RGB24", GetRowBytesFromWidthAndFormat(3, kTexFormatRGB24), 9},
        {"padding", GetImagePadding(), 16},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(TextureFormat, EveryNumberFollowsItsRanges)
{
    // The loop starts below 0 and ends past 59, the last valid number, so a bound that is off by
    // one at either end fails here.
    for (int number = -2; number <= 62; ++number)
    {
        SCOPED_TRACE(number);
        const TextureFormat format = F(number);
        // Numbers 14 to 29 are a gap inside the enumeration: a plain comparison with the first and
        // last format would wrongly accept them.
        EXPECT_EQ(IsValidTextureFormat(format), In(number, {{1, 13}, {30, 59}}));
        // The reserved numbers 38 to 40 count as compressed, while 37, which lies between two
        // compressed ranges, does not.
        EXPECT_EQ(IsCompressedTextureFormat(format), In(number, {{10, 12}, {30, 36}, {38, 59}}));
        EXPECT_EQ(GetTextureSizeAlignment(format), In(number, {{10, 12}, {34, 36}, {41, 47}}) ? 4 : 1);
        // The two alignments differ for 30 to 33 alone. Format 30 has a size alignment of 1 but a
        // decompression alignment of 16, format 34 has 4 for both, and format 48 has 1 for both.
        const int decompression = In(number, {{30, 31}})                           ? 16
                                  : In(number, {{32, 33}})                         ? 8
                                  : In(number, {{10, 12}, {34, 36}, {41, 47}}) ? 4
                                                                                   : 1;
        EXPECT_EQ(GetDecompressionAlignment(format), decompression);
        // These are exactly the valid numbers left when the compressed ones are taken out, so a
        // valid format has a byte size per pixel or is compressed, never both.
        const bool uncompressed = In(number, {{1, 9}, {13, 13}, {37, 37}});
        EXPECT_EQ(GetBytesPerPixel(format) > 0, uncompressed);
    }
}

TEST(TextureFormat, RenderTextureHelpers)
{
    for (int number = 0; number < kRTFormatCount; ++number)
    {
        SCOPED_TRACE(number);
        const RenderTextureFormat format = RenderTextureFormat(number);
        EXPECT_EQ(IsDepthRTFormat(format), number == 1 || number == 3);
        // Depth formats 1 and 3 belong to this set too; 2, 13 and 15 are the members that
        // IsDepthRTFormat rejects.
        EXPECT_EQ(IsHalfFloatOrDepthRTFormat(format), In(number, {{1, 3}, {13, 13}, {15, 15}}));
    }
    EXPECT_EQ(int(kRTFormatDefaultHDR), 9);
    EXPECT_EQ(int(kRTFormatARGBFloat), 11);
}

TEST(TextureFormat, DimensionsKeepTheirNumbers)
{
    EXPECT_EQ(int(kTexDimNone), 0);
    EXPECT_EQ(int(kTexDim1D), 1);
    EXPECT_EQ(int(kTexDim2D), 2);
    EXPECT_EQ(int(kTexDim3D), 3);
    EXPECT_EQ(int(kTexDimCube), 4);
    EXPECT_EQ(int(kTexDimAny), 5);
}

// --- Sizes ---

TEST(ImageSize, TableOfSizes)
{
    struct Case
    {
        const char* name;
        uint64_t got;
        // 64 bits are needed on both sides of the comparison: 65536 x 65536 pixels of 16 bytes
        // make 2^36, which would become 0 in 32 bits.
        uint64_t expected;
    };
    // Block formats round each side up to whole blocks. 41 x 41 in 5 x 5 blocks takes 9 x 9 blocks
    // of 16 bytes, 1296, where 40 x 40 takes 8 x 8, 1024. A chain adds its levels: 4 x 4 RGBA32 is
    // 64 + 16 + 4 = 84. An offset adds the levels before the one asked for, so level 2 of 8 x 8
    // DXT1 starts at 32 + 8 = 40.
    const Case kCases[] = {
        {"1 x 1 DXT1", CalculateImageSize(1, 1, kTexFormatDXT1), 8},
        {"5 x 5 DXT5", CalculateImageSize(5, 5, kTexFormatDXT5), 64},
        {"1 x 1 PVRTC 2-bit: 16 x 8 at least", CalculateImageSize(1, 1, kTexFormatPVRTC_RGB2), 32},
        {"1 x 1 PVRTC 4-bit: 8 x 8 at least", CalculateImageSize(1, 1, kTexFormatPVRTC_RGBA4), 32},
        {"4 x 4 ETC2_RGBA8", CalculateImageSize(4, 4, kTexFormatETC2_RGBA8), 16},
        {"1 x 1 ETC1: 4 x 4 at least", CalculateImageSize(1, 1, kTexFormatETC_RGB4), 8},
        {"4 x 4 ASTC 4x4", CalculateImageSize(4, 4, kTexFormatASTC_RGB_4x4), 16},
        {"40 x 40 ASTC 5x5", CalculateImageSize(40, 40, kTexFormatASTC_RGB_5x5), 1024},
        {"41 x 41 ASTC 5x5", CalculateImageSize(41, 41, kTexFormatASTC_RGB_5x5), 1296},
        {"13 x 1 ASTC 12x12", CalculateImageSize(13, 1, kTexFormatASTC_RGBA_12x12), 32},
        {"format 38", CalculateImageSize(64, 64, kTexFormatReserved38), 0},
        {"3 x 2 RGB24", CalculateImageSize(3, 2, kTexFormatRGB24), 18},
        {"3 x 1 BGRA32", CalculateImageSize(3, 1, kTexFormatBGRA32), 12},
        {"format 20", CalculateImageSize(4, 4, F(20)), 0},
        {"negative side", CalculateImageSize(-4, 4, kTexFormatRGBA32), 0},
        // Sides from a file: the product is not cut to 32 bits.
        {"65536 x 65536 ARGBFloat", CalculateImageSize(65536, 65536, kTexFormatARGBFloat), uint64_t(1) << 36},
        {"4 x 4 RGBA32 chain", CalculateImageMipMapSize(4, 4, kTexFormatRGBA32), 84},
        {"offset of level 2 of 8 x 8 DXT1", CalculateMipMapOffset(8, 8, kTexFormatDXT1, 2), 40},
        {"no levels", CalculateMipMapOffset(8, 8, kTexFormatRGBA32, 0), 0},
        {"zero width", CalculateMipMapOffset(0, 8, kTexFormatRGBA32, 3), 0},
        // 1 x 1 from level 1 on; a huge count is counted, not looped over.
        {"2 x 2 Alpha8, 2^31 - 1 levels", CalculateMipMapOffset(2, 2, kTexFormatAlpha8, 0x7FFFFFFF),
         4 + uint64_t(0x7FFFFFFF - 1)},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(ImageSize, MipMapCounts)
{
    struct Case
    {
        int w, h, d, expected;
    };
    // The largest of the three sides decides the count, halving with rounding down until it
    // reaches 1. A side of 5 goes 5, 2, 1 and gives 3 levels; a depth of 16 gives 5 even though
    // width and height are 1. All sides 0 give no levels.
    const Case kCases[] = {
        {0, 0, 0, 0}, {1, 1, 1, 1}, {1024, 1, 1, 11}, {3, 5, 1, 3}, {256, 64, 1, 9}, {1, 1, 16, 5},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.d);
        EXPECT_EQ(CalculateMipMapCount(c.w, c.h, c.d), c.expected);
    }
}

// The device counts the sizes of what it uploads itself; both must agree on
// every format, or an upload is refused as short (or reads past its data).
// The ETC and EAC formats count bits with a 4 x 4 minimum where GL counts
// whole blocks: the two agree on sides of at most 4 and on multiples of 4,
// which is every level of a power-of-two chain. The reserved formats 38 to
// 40 hold nothing here; the device sizes them as blocks so that their upload
// is refused by the decoder.
TEST(ImageSize, AgreesWithTheDevicesSizes)
{
    auto blockCountsAgree = [](int side) { return side <= 4 || side % 4 == 0; };
    // The pairs mix sides below one block, exact multiples, odd sides and one large power-of-two
    // pair, so that rounding up and minimum sizes are both exercised.
    const std::vector<std::pair<int, int>> kSides = {{1, 1}, {2, 3}, {4, 4}, {5, 7}, {16, 8}, {40, 41}, {129, 64},
                                                     {1024, 512}};
    // Starting at 0 and passing through 14 to 29 makes the two calculations agree on numbers that
    // are no valid format as well.
    for (int number = 0; number < kTexFormatLimit; ++number)
    {
        if (number >= kTexFormatReserved38 && number <= kTexFormatReserved40)
            continue;
        for (auto [w, h] : kSides)
        {
            // For these formats the pairs 5 x 7, 40 x 41 and 129 x 64 are skipped, each having a
            // side above 4 that is no multiple of 4. The pair 2 x 3 stays, since both sides fall
            // under the 4 x 4 minimum.
            const bool bitsCounted = number == 34 || (number >= 41 && number <= 47);
            if (bitsCounted && !(blockCountsAgree(w) && blockCountsAgree(h)))
                continue;
            SCOPED_TRACE(testing::Message() << "format " << number << ", " << w << " x " << h);
            EXPECT_EQ(CalculateImageSize(w, h, F(number)), CalculateTextureLevelSize(w, h, number));
            // With the full level count, the offset just past the last level is the size of the
            // whole chain, which is what the device's function returns.
            const int levels = CalculateMipMapCount(w, h, 1);
            EXPECT_EQ(CalculateMipMapOffset(w, h, F(number), levels), CalculateMipChainSize(w, h, number, levels));
        }
    }
}
