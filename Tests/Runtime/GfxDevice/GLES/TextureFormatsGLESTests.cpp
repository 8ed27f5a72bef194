/*
 * Checks the format arithmetic that texture uploads rest on, and creates no device: the table
 * lookup, the byte size of levels and chains, the mip count clamp and the choice of upload format.
 * Most tests walk an array of cases whose expected values are worked out by hand, with a trace
 * naming the failing case where several checks share it. Formats are plain numbers throughout, so
 * a case ties a number to its meaning. The last test also reads the console text, because choosing
 * a format may log a warning.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "Runtime/GfxDevice/GLES/TextureFormatsGLES.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Tests/Support/LogCapture.h"

TEST(TextureFormatsGLES, TheTableIsDataKeyedOnTheFormatNumbers)
{
    struct Row
    {
        int format;
        TextureFormatGLES expected;
    };
    // In these rows -1 marks a GL value the format does not have, while the last column is the
    // format to use instead: 8 falls back to 3, 9 to 1. The numbers 45, 60 and -1 must answer
    // exactly as format 0 does, so a lookup with an odd number still yields a readable entry whose
    // fallback is 4.
    const Row kRows[] = {
        {0, {0, 0, 0, 4}},
        {1, {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 4}},
        {3, {GL_RGB, GL_SRGB_EXT, GL_UNSIGNED_BYTE, 4}},
        {4, {GL_RGBA, GL_SRGB_ALPHA_EXT, GL_UNSIGNED_BYTE, 4}},
        {5, {-1, -1, -1, 4}},
        {6, {GL_RGBA, GL_SRGB_ALPHA_EXT, GL_HALF_FLOAT_OES, 4}},
        {8, {-1, -1, -1, 3}},
        {9, {-1, -1, -1, 1}},
        {12, {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, -1, 4}},
        {13, {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 4}},
        {20, {-1, -1, -1, 4}},
        {31, {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, -1, -1, 4}},
        {36, {GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, -1, -1, 4}},
        {37, {GL_BGRA_EXT, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 4}},
        {45, {0, 0, 0, 4}},
        {60, {0, 0, 0, 4}},
        {-1, {0, 0, 0, 4}},
    };
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(testing::Message() << "format " << row.format);
        const TextureFormatGLES& found = GetTextureFormatGLES(row.format);
        EXPECT_EQ(found.linearFormat, row.expected.linearFormat);
        EXPECT_EQ(found.srgbFormat, row.expected.srgbFormat);
        EXPECT_EQ(found.type, row.expected.type);
        EXPECT_EQ(found.fallback, row.expected.fallback);
    }
    for (int format = 0; format < kTextureFormatTableSize; ++format)
    {
        // Format 37 is the one gap between the block ranges 30 to 36 and 38 upwards: it is plain
        // BGRA with four bytes a pixel.
        const bool block = (format >= 10 && format <= 12) || (format >= 30 && format <= 36) || format >= 38;
        EXPECT_EQ(IsBlockCompressedTextureFormat(format), block) << format;
    }
}

TEST(TextureFormatsGLES, CompressedLevelSizesFollowEachFamilysBlocks)
{
    struct Case
    {
        int format;
        int width;
        int height;
        uint64_t size;
    };
    // Formats 10, 34 and 35 take 8 bytes per 4 x 4 block and 11, 12 and 36 take 16, with partial
    // blocks rounded up: 5 x 9 in format 10 is 2 x 3 blocks, 48 bytes. Formats 30 to 33 have a
    // least size instead: 2 x 2 counts as 16 x 8 at 2 bits in format 30 and as 8 x 8 at 4 bits in
    // format 32, 32 bytes either way.
    const Case kCases[] = {
        {10, 1, 1, 8},      {10, 8, 8, 32},    {10, 5, 9, 48},    {35, 4, 4, 8},      {34, 16, 4, 32},
        {11, 2, 2, 16},     {12, 8, 8, 64},    {36, 4, 8, 32},    {30, 2, 2, 32},     {30, 32, 16, 128},
        {32, 2, 2, 32},     {33, 16, 16, 128}, {32, 8, 1, 32},
        // Sizes are 64-bit: a 65,536-square DXT5 level is 4 GiB.
        {12, 65536, 65536, uint64_t(1) << 32},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << " x " << c.height);
        // Two functions give the size of a compressed level, and they must agree or the length
        // check and the GL call would differ.
        EXPECT_EQ(CompressedUploadSize(c.format, false, c.width, c.height).size, c.size);
        EXPECT_EQ(CalculateTextureLevelSize(c.width, c.height, c.format), c.size);
    }
    EXPECT_EQ(CompressedUploadSize(32, false, 2, 2).internalFormat, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG);
    // With the sRGB flag set, a family without an sRGB variant answers -1 rather than its linear
    // format.
    EXPECT_EQ(CompressedUploadSize(32, true, 2, 2).internalFormat, -1);
    EXPECT_EQ(CompressedUploadSize(10, true, 4, 4).internalFormat, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT);

    // Rows are packed without padding: 3 x 5 pixels of 3 bytes make 45. Format 20 has no size and
    // gives 0.
    EXPECT_EQ(CalculateTextureLevelSize(3, 5, 3), 45u);
    EXPECT_EQ(CalculateTextureLevelSize(2, 2, 6), 64u);
    EXPECT_EQ(CalculateTextureLevelSize(4, 4, 20), 0u);
    EXPECT_EQ(CalculateTextureLevelSize(65536, 65536, 4), uint64_t(1) << 34);
    // 8 x 2, 4 x 1, 2 x 1, 1 x 1 of RGBA32.
    EXPECT_EQ(CalculateMipChainSize(8, 2, 4, 4), uint64_t(64 + 16 + 8 + 4));
    // A count past the chain sizes the chain: the 1 x 1 level is the last.
    EXPECT_EQ(CalculateMipChainSize(8, 2, 4, 20), uint64_t(64 + 16 + 8 + 4));
}

TEST(TextureFormatsGLES, MipCountsStopAtTheOneByOneLevel)
{
    // The longer side decides the count: 5 x 3 goes to 2 x 1 and then 1 x 1, three levels, and
    // 16384 x 1 has fifteen. A zero or negative request gives 0.
    const struct
    {
        int width, height, mipCount, expected;
    } kCases[] = {
        {1, 1, 5, 1},        {4, 4, 16, 3},   {4, 4, 2, 2},          {8, 2, 20, 4},      {2, 8, 20, 4},
        {5, 3, 9, 3},        {1024, 1024, 11, 11}, {1024, 1024, 40, 11}, {16384, 1, 99, 15}, {4, 4, 0, 0},
        {4, 4, -3, 0},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ClampMipCount(c.width, c.height, c.mipCount), c.expected)
            << c.width << " x " << c.height << ", " << c.mipCount;
}

TEST(TextureFormatsGLES, UnsupportedFormatsFallBackAndBlockFormatsWarnTheirFamily)
{
    GraphicsCaps caps;  // formats 0 to 13 only
    struct Case
    {
        int format;
        int upload;
        bool compressed;
        bool decompress;
        const char* console;
    };
    // A format that is neither compressed nor decompressed but changes number, such as 5 to 4, is
    // converted pixel by pixel. Format 40 is decoded too, yet belongs to no family with a warning,
    // so its console text stays empty.
    const Case kCases[] = {
        {4, 4, false, false, ""},
        {5, 4, false, false, ""},
        {8, 3, false, false, ""},
        {9, 1, false, false, ""},
        {20, 4, false, false, ""},
        {10, 10, true, false, ""},
        {30, 4, false, true, kGfxPVRTCNotSupported},
        {34, 4, false, true, kGfxETCNotSupported},
        {35, 4, false, true, kGfxATCNotSupported},
        {37, 4, false, false, ""},
        {40, 4, false, true, ""},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        // A fresh capture for each case keeps one format's warning out of the next comparison.
        LogCapture log;
        const TextureUploadFormat chosen = ChooseUploadFormat(c.format, caps);
        EXPECT_EQ(chosen.uploadFormat, c.upload);
        EXPECT_EQ(chosen.compressed, c.compressed);
        EXPECT_EQ(chosen.decompress, c.decompress);
        EXPECT_EQ(log.ConsoleText(), c.console);
    }
    caps.textureFormatSupported[10] = false;
    LogCapture log;
    // Support is looked up per format, so losing 10 leaves 12 compressed. The log spans both
    // calls, and the exact match below shows that format 12 added nothing to it.
    EXPECT_TRUE(ChooseUploadFormat(12, caps).compressed);
    EXPECT_TRUE(ChooseUploadFormat(10, caps).decompress);
    EXPECT_EQ(log.ConsoleText(), kGfxDXTNotSupported);
}
