// The blitter's pinned cases, through ImageDescriptor::BlitImage and through
// BlitSurface. Every ordered pair of layouts in every mode is compared with
// the numpy golden model (Tests/Tools/BlitterModel); these are the cases
// that say what the rules are.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Textures/Blitter.h"
#include "Runtime/Textures/BlitterKernels.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/TexturesMessages.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// A tightly packed image of the bytes, in a buffer of exactly that size.
struct Pixels
{
    Pixels(int w, int h, TextureFormat f, Bytes b) : width(w), height(h), format(f), bytes(std::move(b)) {}
    // The descriptor points into bytes and does not own them, so this object must outlive it. A
    // blit into the image is read back through bytes.
    ImageDescriptor Image()
    {
        return ImageDescriptor(width, height, width * GetBytesPerPixel(format), format, bytes.data());
    }
    int width, height;
    TextureFormat format;
    Bytes bytes;
};

// The default fill of 0xCD marks bytes that nobody has written, so a test can tell a refused or
// partial blit from a complete one.
Pixels Blank(int w, int h, TextureFormat f, uint8_t fill = 0xCD)
{
    return Pixels(w, h, f, Bytes(size_t(w) * size_t(h) * size_t(GetBytesPerPixel(f)), fill));
}

Bytes Words16(std::initializer_list<uint16_t> words)
{
    Bytes bytes(words.size() * 2);
    // Copied as they lie in memory, so the byte order is the host's: 0xF800 becomes 00 F8 on a
    // little-endian machine.
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes;
}
}  // namespace

// Each row converts a single pixel with BlitImage's default mode and compares raw bytes. RGB565
// 0xF800 holds red 31, and 31 << 3 is 248, not 255. In the other direction red 0x0F, green 0x87
// and blue 0xFF shrink to 1, 33 and 31, which pack to 0x0C3F. RGBA4444 0x1234 has alpha 4 in its
// lowest digit and ARGB4444 wants it in the highest, hence 0x4123.
TEST(Blitter, PinnedConversions)
{
    struct Case
    {
        const char* name;
        TextureFormat from;
        Bytes source;
        TextureFormat to;
        Bytes expected;
    };
    const Case kCases[] = {
        // Widening leaves the new low bits zero; no alpha means opaque.
        {"RGB565 red into ARGB32 (generic)", kTexFormatRGB565, Words16({0xF800}), kTexFormatARGB32,
         {255, 248, 0, 0}},
        {"RGB565 red into BGRA32 (specialised, same rule)", kTexFormatRGB565, Words16({0xF800}), kTexFormatBGRA32,
         {0, 0, 248, 255}},
        // The specialised kernel replicates a widened 4-bit alpha: 255, not 240.
        {"ARGB4444 alpha into BGRA32", kTexFormatARGB4444, Words16({0xF000}), kTexFormatBGRA32, {0, 0, 0, 255}},
        {"ARGB4444 alpha into RGBA32 (generic: 240)", kTexFormatARGB4444, Words16({0xF000}), kTexFormatRGBA32,
         {0, 0, 0, 240}},
        {"RGBA32 into Alpha8 keeps alpha only", kTexFormatRGBA32, {10, 20, 30, 77}, kTexFormatAlpha8, {77}},
        {"Alpha8 into RGBA32 is black with its alpha", kTexFormatAlpha8, {77}, kTexFormatRGBA32, {0, 0, 0, 77}},
        {"RGB24 into Alpha8 is opaque", kTexFormatRGB24, {10, 20, 30}, kTexFormatAlpha8, {255}},
        {"BGRA32 into RGB565 drops low bits", kTexFormatBGRA32, {0xFF, 0x87, 0x0F, 0}, kTexFormatRGB565,
         Words16({uint16_t(0x0F >> 3 << 11 | 0x87 >> 2 << 5 | 0xFF >> 3)})},
        {"RGB24 and RGB24Alt share a layout", kTexFormatRGB24, {1, 2, 3}, kTexFormatRGB24Alt, {1, 2, 3}},
        {"RGBA4444 into ARGB4444", kTexFormatRGBA4444, Words16({0x1234}), kTexFormatARGB4444, Words16({0x4123})},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Pixels source(1, 1, c.from, c.source);
        Pixels destination = Blank(1, 1, c.to);
        ASSERT_TRUE(destination.Image().BlitImage(source.Image()));
        EXPECT_EQ(destination.bytes, c.expected);
    }
}

// Each table entry is a whole number, so white adds up to 254 and not 255. The surfaces go to
// BlitSurface directly, because an ImageDescriptor is made from a texture format.
TEST(Blitter, WhiteIntoTheIntensityLayoutIsTheLuminanceSum)
{
    // I8 is a known layout that no texture format maps to.
    const PixelFormat i8(8, 0xFF, 0, PixelFormat::kInteger);
    uint8_t white[3] = {255, 255, 255};
    uint8_t out = 0;
    ASSERT_TRUE(BlitSurface(Surface(1, 1, 1, i8, &out),
                            Surface(1, 1, 3, GetPixelFormatForTextureFormat(kTexFormatRGB24), white), 0));
    EXPECT_EQ(out, 76 + 149 + 29);
    const BlitterDetail::LuminanceEntry* table = BlitterDetail::GetLuminanceTable();
    EXPECT_EQ(table[255].red, 76);
    EXPECT_EQ(table[255].green, 149);
    EXPECT_EQ(table[255].blue, 29);
}

TEST(Blitter, WideningAOneBitAlphaReplicates)
{
    // ARGB1555 has specialised kernels but no texture format.
    const PixelFormat argb1555(16, 0x7C00, 0x03E0, 0x001F, 0x8000, PixelFormat::kInteger);
    // 0x8000 sets the alpha bit alone; 0x7FFF sets every colour bit and no alpha, so colour
    // leaking into alpha would show. The loop copies each pair, which makes word writable storage
    // that a Surface can point to.
    for (auto [word, alpha] : {std::pair{uint16_t(0x8000), uint8_t(255)}, {uint16_t(0x7FFF), uint8_t(0)}})
    {
        uint8_t out[4] = {};
        ASSERT_TRUE(BlitSurface(Surface(1, 1, 4, GetPixelFormatForTextureFormat(kTexFormatBGRA32), out),
                                Surface(1, 1, 2, argb1555, reinterpret_cast<uint8_t*>(&word)), 0));
        EXPECT_EQ(out[3], alpha);
    }
}

TEST(Blitter, HalvingFourByFourFiltersTwoByTwoBlocks)
{
    Blitter blitter;
    const PixelFormat rgba = GetPixelFormatForTextureFormat(kTexFormatRGBA32);
    SetupBlitter(blitter, rgba, rgba, Blitter::kScale | Blitter::kFilter);
    ASSERT_NE(blitter.kernel, nullptr);

    // Values whose nested truncation (rows, then columns) is also the
    // truncated mean of each block.
    Bytes source;
    for (int i = 0; i < 16; ++i)
        source.insert(source.end(), {uint8_t(i * 3), uint8_t(i), uint8_t(200 - i), uint8_t(i * 10)});
    Pixels from(4, 4, kTexFormatRGBA32, source);
    Pixels into = Blank(2, 2, kTexFormatRGBA32);
    ASSERT_TRUE(into.Image().BlitImage(from.Image(), kImageBlitBilinearScale));
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 2; ++x)
        {
            for (int c = 0; c < 4; ++c)
            {
                // Destination pixel (x, y) stands for source columns 2x and 2x + 1 in rows 2y and
                // 2y + 1. For (0, 0) and channel 1 these hold 0, 1, 4 and 5: the sum 10 gives 2,
                // and truncating in steps gives 2 and 3, then 2 again.
                int sum = 0;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i)
                        sum += source[size_t(((2 * y + j) * 4 + 2 * x + i) * 4 + c)];
                EXPECT_EQ(into.bytes[size_t((y * 2 + x) * 4 + c)], sum / 4) << x << ", " << y << ", " << c;
            }
        }
    }
}

// The outer pixels keep the source's values and the middle one is the truncated mean of both: (0 +
// 9) / 2 is 4, (100 + 201) / 2 is 150 and (7 + 255) / 2 is 131.
TEST(Blitter, WideningTwoPixelsToThreeLandsOnBothEnds)
{
    Pixels from(2, 1, kTexFormatRGB24, {0, 100, 7, 9, 201, 255});
    Pixels into = Blank(3, 1, kTexFormatRGB24);
    ASSERT_TRUE(into.Image().BlitImage(from.Image(), kImageBlitBilinearScale));
    EXPECT_EQ(into.bytes, (Bytes{0, 100, 7, 4, 150, 131, 9, 201, 255}));
}

// Bilinear scaling is asked for, yet a change of layout at the same time takes one source pixel
// per destination pixel. The first channel holds the pixel's index, so the result names the pixel
// that was read.
TEST(Blitter, ConvertingWhileScalingIsPointSampled)
{
    Bytes source;
    for (int i = 0; i < 16; ++i)
        source.insert(source.end(), {uint8_t(i), uint8_t(100 + i), uint8_t(200 + i)});
    Pixels from(4, 4, kTexFormatRGB24, source);
    Pixels into = Blank(2, 2, kTexFormatRGBA32);
    ASSERT_TRUE(into.Image().BlitImage(from.Image(), kImageBlitBilinearScale));
    // (1, 1), (3, 1), (1, 3) and (3, 3): indices 5, 7, 13 and 15.
    EXPECT_EQ(into.bytes, (Bytes{5, 105, 205, 255, 7, 107, 207, 255, 13, 113, 213, 255, 15, 115, 215, 255}));
}

// There is no second column to filter with, and the buffer ends right after the second pixel, so a
// read to the right of it would leave the buffer. Filtering in height still works: the middle row
// is the mean, 10 for 0 and 20.
TEST(Blitter, OnePixelWideSourceScaledInHeightSamplesColumnZero)
{
    Pixels from(1, 2, kTexFormatRGBA32, {0, 0, 0, 0, 20, 40, 60, 80});
    Pixels into = Blank(1, 3, kTexFormatRGBA32);
    ASSERT_TRUE(into.Image().BlitImage(from.Image(), kImageBlitBilinearScale));
    EXPECT_EQ(into.bytes, (Bytes{0, 0, 0, 0, 10, 20, 30, 40, 20, 40, 60, 80}));
}

// The overlap of 3 x 2 and 2 x 3 is 2 x 2. The third source column (3 and 6) is dropped, and the
// third destination row keeps its fill, which is 0 here.
TEST(Blitter, CopyModeTakesTheOverlapUnscaled)
{
    Pixels from(3, 2, kTexFormatAlpha8, {1, 2, 3, 4, 5, 6});
    Pixels into = Blank(2, 3, kTexFormatAlpha8, 0);
    ASSERT_TRUE(into.Image().BlitImage(from.Image(), kImageBlitCopy));
    EXPECT_EQ(into.bytes, (Bytes{1, 2, 4, 5, 0, 0}));
}

TEST(Blitter, FloatLayoutsOnlyCopy)
{
    Bytes floats(16 * 4);
    for (size_t i = 0; i < floats.size(); ++i)
        floats[i] = uint8_t(i);
    for (int mode = 0; mode <= 2; ++mode)
    {
        SCOPED_TRACE(mode);
        LogCapture log;
        Pixels from(2, 2, kTexFormatARGBFloat, floats);
        Pixels same = Blank(2, 2, kTexFormatARGBFloat);
        ASSERT_TRUE(same.Image().BlitImage(from.Image(), ImageBlitMode(mode)));
        EXPECT_EQ(same.bytes, floats);

        Pixels converted = Blank(2, 2, kTexFormatRGBA32);
        EXPECT_FALSE(converted.Image().BlitImage(from.Image(), ImageBlitMode(mode)));
        EXPECT_EQ(converted.bytes, Blank(2, 2, kTexFormatRGBA32).bytes);
        Pixels into = Blank(2, 2, kTexFormatARGBFloat);
        EXPECT_FALSE(into.Image().BlitImage(Pixels(2, 2, kTexFormatRGBA32, Bytes(16, 1)).Image(), ImageBlitMode(mode)));
        EXPECT_EQ(into.bytes, Blank(2, 2, kTexFormatARGBFloat).bytes);
        // One message for each refused conversion, into and out of the float layout; the copy
        // between equal layouts logs nothing.
        EXPECT_EQ(log.Count(kFloatBlittingNotSupported), 2);

        // Scaling within the float layout is refused in the scaling modes
        // and a plain overlap copy in mode 0.
        Pixels smaller = Blank(1, 1, kTexFormatARGBFloat);
        // In mode 0 the 1 x 1 image takes the first 16 bytes and the count stays at 2. Modes 1 and
        // 2 refuse, which adds a third message and leaves the fill in place.
        EXPECT_EQ(smaller.Image().BlitImage(from.Image(), ImageBlitMode(mode)), mode == 0);
        EXPECT_EQ(smaller.bytes == Bytes(floats.begin(), floats.begin() + 16), mode == 0);
        EXPECT_EQ(log.Count(kFloatBlittingNotSupported), mode == 0 ? 2 : 3);
        ASSERT_EQ(log.Entries().size(), mode == 0 ? 2u : 3u);
        EXPECT_EQ(log.Entries()[0].message, kFloatBlittingNotSupported);
        EXPECT_EQ(log.Entries()[0].type, LogType_Error);
    }
}

TEST(Blitter, EmptySidesAndHugeScalesWriteNothing)
{
    Pixels from(2, 2, kTexFormatRGBA32, Bytes(16, 9));
    Pixels into = Blank(2, 2, kTexFormatRGBA32);
    for (TextureFormat unusable : {TextureFormat(0), kTexFormatAlpha16, kTexFormatDXT1})
    {
        SCOPED_TRACE(unusable);
        // Size and memory are usable, so it is the format that makes this image empty. It is tried
        // as source and as destination.
        Bytes buffer(64, 0xCD);
        const ImageDescriptor empty(2, 2, 8, unusable, buffer.data());
        EXPECT_TRUE(empty.IsEmpty());
        EXPECT_FALSE(into.Image().BlitImage(empty));
        EXPECT_FALSE(empty.BlitImage(from.Image()));
        EXPECT_EQ(buffer, Bytes(64, 0xCD));
    }
    EXPECT_EQ(into.bytes, Blank(2, 2, kTexFormatRGBA32).bytes);

    // The 16.16 stepping holds a side below 32768 only; larger sides are not
    // scaled rather than stepped wrongly past the source.
    const PixelFormat rgba = GetPixelFormatForTextureFormat(kTexFormatRGBA32);
    uint8_t pixel[4] = {};
    Bytes row(size_t(40000) * 4, 7);
    // 40000 in 16.16 is 2621440000, more than a signed 32-bit integer holds, so mode 2 is refused
    // and the pixel stays 0. Mode 0 does not scale: it copies the 1 x 1 overlap, and the pixel
    // becomes 7.
    EXPECT_FALSE(BlitSurface(Surface(1, 1, 4, rgba, pixel), Surface(40000, 1, 160000, rgba, row.data()), 2));
    EXPECT_EQ(pixel[0], 0);
    EXPECT_TRUE(BlitSurface(Surface(1, 1, 4, rgba, pixel), Surface(40000, 1, 160000, rgba, row.data()), 0));
    EXPECT_EQ(pixel[0], 7);
}

TEST(Blitter, SetupPicksNoKernelAbove32Bits)
{
    Blitter blitter;
    const PixelFormat floats = GetPixelFormatForTextureFormat(kTexFormatARGBFloat);
    // A float pixel is 128 bits. The null kernel is how setup reports that it has nothing for the
    // pair.
    SetupBlitter(blitter, floats, GetPixelFormatForTextureFormat(kTexFormatRGBA32), Blitter::kConvert);
    EXPECT_EQ(blitter.kernel, nullptr);
}

// Screenshots blit on a worker thread while the main thread may blit: the
// first blits of a process race to build the luminance table. Run alone (its
// own process) under ThreadSanitizer, the table's build must not race.
TEST(BlitterStress, FirstBlitsOnManyThreadsAgree)
{
    const PixelFormat i8(8, 0xFF, 0, PixelFormat::kInteger);
    const PixelFormat rgb24 = GetPixelFormatForTextureFormat(kTexFormatRGB24);
    std::vector<std::thread> threads;
    // Sized before the first thread starts and not resized while they run. Each thread writes its
    // own element, so the results need no lock.
    std::vector<Bytes> results(8, Bytes(256));
    for (size_t t = 0; t < results.size(); ++t)
    {
        // t is captured by value because the loop changes it; the rest is captured by reference
        // and lives until the threads are joined.
        threads.emplace_back([&, t] {
            Bytes source(256 * 3);
            // A grey ramp, so each value from 0 to 255 is looked up in all three channels.
            for (int i = 0; i < 256; ++i)
                source[size_t(i) * 3] = source[size_t(i) * 3 + 1] = source[size_t(i) * 3 + 2] = uint8_t(i);
            BlitSurface(Surface(256, 1, 256, i8, results[t].data()), Surface(256, 1, 768, rgb24, source.data()), 0);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const Bytes& result : results)
    {
        EXPECT_EQ(result, results[0]);
        EXPECT_EQ(result[255], 254);
    }
}
