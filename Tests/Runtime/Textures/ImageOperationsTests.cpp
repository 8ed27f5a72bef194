// Mip chains, colours written into images, block copies and border padding.
#include <gtest/gtest.h>

#include <squish.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Runtime/Math/Color.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/TexturesMessages.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Bytes = std::vector<uint8_t>;
}  // namespace

// --- Descriptors ---

TEST(ImageDescriptor, ClipImageKeepsTheRectangleInside)
{
    Bytes pixels(100 * 100 * 4);
    const ImageDescriptor image(100, 100, 400, kTexFormatRGBA32, pixels.data());
    struct Case
    {
        const char* name;
        int x, y, width, height;
        int expectedWidth, expectedHeight;
        ptrdiff_t offset;  // of the result's first pixel; -1 for empty
    };
    // The origin is clamped to 0 first and the size is then limited to what remains. At x = 95 a
    // width of 10 becomes 100 - 95 = 5, while -5 becomes 0 and keeps its full 10. For INT_MAX the
    // limit cannot be found by computing x + width, which would overflow; 100 - 10 = 90 is
    // expected.
    const Case kCases[] = {
        {"a negative origin moves to 0 without shortening", -5, 0, 10, 10, 10, 10, 0},
        {"the corner", 95, 95, 10, 10, 5, 5, 95 * 400 + 95 * 4},
        {"outside", 200, 0, 1, 1, 0, 1, -1},
        {"a huge size", 10, 20, INT_MAX, INT_MAX, 90, 80, 20 * 400 + 10 * 4},
        {"a negative size", 10, 10, -3, 5, 0, 5, -1},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const ImageDescriptor clipped = image.ClipImage(c.x, c.y, c.width, c.height);
        EXPECT_EQ(clipped.GetWidth(), c.expectedWidth);
        EXPECT_EQ(clipped.GetHeight(), c.expectedHeight);
        EXPECT_EQ(clipped.GetRowBytes(), 400);
        EXPECT_EQ(clipped.GetFormat(), kTexFormatRGBA32);
        // An empty result has no first pixel whose distance from the buffer could be measured, so
        // -1 selects the emptiness check alone.
        if (c.offset < 0)
            EXPECT_TRUE(clipped.IsEmpty());
        else
            EXPECT_EQ(clipped.GetImageData() - pixels.data(), c.offset);
    }
    // Clipping an image that is already empty differs from clipping to nothing: the outside case
    // above keeps its height of 1 and its 400 row bytes, but here width and row bytes drop to 0
    // and just the format survives.
    const ImageDescriptor empty = ImageDescriptor(4, 4, 16, kTexFormatDXT1, pixels.data()).ClipImage(0, 0, 2, 2);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_EQ(empty.GetRowBytes(), 0);
    EXPECT_EQ(empty.GetFormat(), kTexFormatDXT1);
}

TEST(Image, ReshapeKeepsABufferThatHoldsTheNewShape)
{
    struct Case
    {
        const char* name;
        int width, height;
        TextureFormat format;
        bool exact;
        bool kept;
    };
    // From 4 x 4 RGBA32: 4 x 16 + 4 bytes.
    const Case kCases[] = {
        {"smaller", 2, 2, kTexFormatRGBA32, false, true},
        {"smaller, exact", 2, 2, kTexFormatRGBA32, true, false},
        {"a little less in another format, exact", 8, 4, kTexFormatRGB565, true, false},  // 4 x 16 + 2
        {"the same size, exact", 4, 4, kTexFormatBGRA32, true, true},
        {"larger", 5, 4, kTexFormatRGBA32, false, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Image image(4, 4, kTexFormatRGBA32);
        const uint8_t* before = image.GetImageData();
        image.Reshape(c.width, c.height, c.format, c.exact);
        ASSERT_FALSE(image.IsEmpty());
        // The address is the evidence: an unchanged pointer means the old buffer was reused for
        // the new shape.
        EXPECT_EQ(image.GetImageData() == before, c.kept);
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetRowBytes(), c.width * GetBytesPerPixel(c.format));
    }

    // A shape that cannot hold pixels leaves the image empty; a usable shape
    // after it gets a buffer again, never the empty shape's nothing.
    Image image(4, 4, kTexFormatRGBA32);
    // Compressed and Alpha16 shapes are both refused, one after the other, so the usable reshape
    // that follows starts from an image with no buffer to keep.
    image.Reshape(4, 4, kTexFormatDXT1, false);
    EXPECT_TRUE(image.IsEmpty());
    image.Reshape(16, 16, kTexFormatAlpha16, false);
    EXPECT_TRUE(image.IsEmpty());
    image.Reshape(2, 2, kTexFormatRGBA32, false);
    ASSERT_FALSE(image.IsEmpty());
    std::memset(image.GetImageData(), 1, 2 * 8 + GetImagePadding());  // the buffer really holds it
}

// --- Mip chains ---

TEST(ImageMipMap, ChainOfHalvedLevels)
{
    // 4 x 2 RGBA32: level 1 is 2 x 1, level 2 is 1 x 1.
    Bytes chain(size_t(CalculateImageMipMapSize(4, 2, kTexFormatRGBA32)), 0xEE);
    // Levels lie back to back in one buffer without gaps, which is why the later checks read level
    // 1 at byte 32 and level 2 at byte 40.
    ASSERT_EQ(chain.size(), 32u + 8 + 4);
    // All four channels of pixel i get the value i * 20, so the averages can be worked out per
    // pixel; the largest is 140 and fits a byte.
    for (int i = 0; i < 8; ++i)
        std::memset(&chain[size_t(i) * 4], i * 20, 4);
    CreateMipMap(chain.data(), 4, 2, 1, kTexFormatRGBA32);
    // Each 2 x 2 block: rows 0 (values 0, 20 | 40, 60) and 1 (80, 100 | 120, 140).
    EXPECT_EQ(Bytes(chain.begin() + 32, chain.begin() + 40), (Bytes{50, 50, 50, 50, 90, 90, 90, 90}));
    // The last level is computed from level 1, not from the full image: (50 + 90) / 2 = 70. With a
    // height of 1 there is just one row left to average.
    EXPECT_EQ(Bytes(chain.begin() + 40, chain.end()), (Bytes{70, 70, 70, 70}));

    // A format that cannot be blitted writes nothing.
    Bytes blocks(64, 0xEE);
    CreateMipMap(blocks.data(), 4, 4, 1, kTexFormatDXT5);
    EXPECT_EQ(blocks, Bytes(64, 0xEE));
}

TEST(ImageMipMap, VolumeAveragesHalvedSlicePairs)
{
    // 2 x 2 x 3 RGBA32: one more level of 1 x 1 x 1.
    const int levels = CalculateMipMapCount(2, 2, 3);
    // The third argument is the depth. The buffer below has room for exactly two levels, 48 bytes
    // and 4 bytes, so a different count must stop the test before anything is written.
    ASSERT_EQ(levels, 2);
    Bytes volume(2 * 2 * 3 * 4 + 4, 0xEE);
    const uint8_t slice0[4] = {10, 20, 30, 40};
    const uint8_t slice1[4] = {50, 60, 70, 80};
    for (int pixel = 0; pixel < 4; ++pixel)
    {
        for (int c = 0; c < 4; ++c)
        {
            // Adding the channel number makes the four channels differ, so a mix-up between them
            // would show in the result.
            volume[size_t(pixel * 4 + c)] = uint8_t(slice0[pixel] + c);
            volume[size_t(16 + pixel * 4 + c)] = uint8_t(slice1[pixel] + c);
            // A depth of 3 halves to 1, so slices 0 and 1 form the one pair. White in the odd
            // slice would pull the mean well above 45 if it were counted.
            volume[size_t(32 + pixel * 4 + c)] = 255;  // slice 2: left out
        }
    }
    CreateMipMap(volume.data(), 2, 2, 3, kTexFormatRGBA32);
    // Slice 0 halves to (10 + 20) / 2 = 15 over (30 + 40) / 2 = 35: 25;
    // slice 1 to 65; their byte mean is 45, plus each channel's offset.
    EXPECT_EQ(Bytes(volume.begin() + 48, volume.end()), (Bytes{45, 46, 47, 48}));
}

// --- Colours ---

TEST(ImageSetPixels, QuantisesEachFormat)
{
    // Each component covers a separate edge: above 1 clamps to 255, below 0 clamps to 0, 0.5 * 255
    // = 127.5 rounds up to 128, and NaN becomes 0.
    const ColorRGBAf colour(1.5f, -0.2f, 0.5f, std::numeric_limits<float>::quiet_NaN());
    struct Case
    {
        TextureFormat format;
        Bytes expected;
    };
    // Blue is 0.5 * 31 = 15.5, rounded up to 16. The low byte of the 16-bit value is stored first,
    // as the expected bytes in the table spell out.
    const uint16_t rgb565 = uint16_t(31 << 11 | 0 << 5 | 16);
    const Case kCases[] = {
        {kTexFormatRGBA32, {255, 0, 128, 0}},
        {kTexFormatARGB32, {0, 255, 0, 128}},
        {kTexFormatRGB24, {255, 0, 128}},
        {kTexFormatAlpha8, {0}},
        {kTexFormatRGB565, {uint8_t(rgb565), uint8_t(rgb565 >> 8)}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.format);
        const int bytes = GetBytesPerPixel(c.format);
        // A 3 x 2 image; the colour goes to (2, 1), the rest stays.
        Bytes image(size_t(3 * 2 * bytes), 0xEE);
        ASSERT_TRUE(SetImagePixels(image.data(), 3, 2, c.format, 2, 1, 1, 1, 1, &colour));
        Bytes expected(image.size(), 0xEE);
        // Pixel (2, 1) in rows of 3 is pixel number 3 + 2 = 5. Comparing the whole image also
        // catches a write that spills onto a neighbour.
        std::copy(c.expected.begin(), c.expected.end(), expected.begin() + (3 + 2) * bytes);
        EXPECT_EQ(image, expected);
    }
}

TEST(ImageSetPixels, ChecksInOrderAndChangesNothingOnFailure)
{
    const ColorRGBAf colours[4] = {};
    struct Case
    {
        const char* name;
        TextureFormat format;
        int x, y, width, height, count;
        const char* message;
    };
    // Several rows are wrong in more than one way, and the message tells which check came first.
    // The second has x = -1, no width and no colours, yet reports the size; the third has x = -1
    // and 3 colours for 4 pixels, yet reports the array. Bounds therefore come after both.
    const Case kCases[] = {
        {"a compressed format, before any argument check", kTexFormatDXT1, -1, -1, 0, 0, 0,
         kSetPixelsUnsupportedFormat},
        {"a block of no width", kTexFormatRGBA32, -1, 0, 0, 1, 0, kSetPixelsSizeNotPositive},
        {"too few colours", kTexFormatRGBA32, -1, 0, 2, 2, 3, kSetPixelsArrayTooSmall},
        {"outside on the left", kTexFormatRGBA32, -1, 0, 1, 1, 4, kSetPixelsOutOfBounds},
        {"past the right edge", kTexFormatRGBA32, 3, 0, 2, 1, 4, kSetPixelsOutOfBounds},
        {"a sum that overflows", kTexFormatRGBA32, INT_MAX, 0, 1, 1, 4, kSetPixelsOutOfBounds},
        {"ARGB4444 passes the argument checks, then fails", kTexFormatARGB4444, 0, 0, 2, 2, 4,
         kSetPixelsUnsupportedFormat},
        {"an invalid number is not compressed: checked last", TextureFormat(20), 0, 0, 1, 1, 4,
         kSetPixelsUnsupportedFormat},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // The capture has to exist before the call, and it is made anew for each case so that
        // exactly one entry can be demanded.
        LogCapture log;
        Bytes image(4 * 4 * 4, 0xEE);
        EXPECT_FALSE(SetImagePixels(image.data(), 4, 4, c.format, c.x, c.y, c.width, c.height, c.count, colours));
        // The colours are all zero, so the 0xEE fill would reveal even a partial write.
        EXPECT_EQ(image, Bytes(4 * 4 * 4, 0xEE));
        const std::vector<LogCapture::Entry> entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.message);
        EXPECT_EQ(entries[0].type, LogType_Error);
    }
}

// --- Block copies ---

TEST(ImageBlocks, CompressedCopyClearsTheRestWhenAsked)
{
    Bytes source(8);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i + 1);
    for (bool clear : {true, false})
    {
        SCOPED_TRACE(clear);
        Bytes destination(32, 0xEE);  // 8 x 8 DXT1: two rows of two blocks
        // A 4 x 4 source is a single 8-byte block, and it must land in the first of the four
        // destination blocks. Clearing affects just the three blocks the source does not cover.
        BlitCompressedImage(kTexFormatDXT1, source.data(), 4, 4, destination.data(), 8, 8, clear);
        Bytes expected = source;
        const uint8_t rest = clear ? 0 : 0xEE;
        expected.insert(expected.end(), 8, rest);   // the second block of row 0
        expected.insert(expected.end(), 16, rest);  // block row 1
        EXPECT_EQ(destination, expected);
    }
    // A destination narrower in blocks than the source is left alone.
    Bytes wide(32, 1);
    Bytes narrow(16, 0xEE);
    // DXT5 blocks take 16 bytes, so one source row of two blocks would overrun the 16-byte
    // destination. The refusal comes before the clearing, as the untouched 0xEE shows.
    BlitCompressedImage(kTexFormatDXT5, wide.data(), 8, 4, narrow.data(), 4, 4, true);
    EXPECT_EQ(narrow, Bytes(16, 0xEE));
    // No source rows: with clear, the whole destination is zeroed.
    Bytes cleared(16, 0xEE);
    // A null source is acceptable here because a height of 0 leaves no block to read.
    BlitCompressedImage(kTexFormatETC_RGB4, nullptr, 4, 0, cleared.data(), 8, 4, true);
    EXPECT_EQ(cleared, Bytes(16, 0));
}

TEST(ImageBlocks, DXT1AsDXT5DecodesToTheSameColoursOpaque)
{
    // 8 x 8 of random four-colour blocks (colour 0 above colour 1, so the
    // block means the same in DXT1 and in DXT5's colour half).
    std::mt19937 random(70);
    const int width = 8, height = 8;
    Bytes dxt1(size_t(CalculateImageSize(width, height, kTexFormatDXT1)));
    for (size_t block = 0; block < dxt1.size(); block += 8)
    {
        uint16_t c0 = uint16_t(random());
        uint16_t c1 = uint16_t(random());
        // Equal colours would select DXT1's three-colour mode. Adding 1 to 65535 wraps to 0, and
        // the swap after it restores the order, so these two steps must not trade places.
        if (c0 == c1)
            c0 = uint16_t(c0 + 1);
        if (c0 < c1)
            std::swap(c0, c1);
        std::memcpy(&dxt1[block], &c0, 2);
        std::memcpy(&dxt1[block + 2], &c1, 2);
        const uint32_t indices = uint32_t(random());
        std::memcpy(&dxt1[block + 4], &indices, 4);
    }
    // Destination rows one block wider than the source's.
    const int destinationWidth = 12;
    // Three blocks of 16 bytes make a 48-byte row, of which the copy fills 32. Mixing up the two
    // row lengths would shift the second block row.
    Bytes dxt5(size_t(CalculateImageSize(destinationWidth, height, kTexFormatDXT5)), 0xEE);
    BlitDXT1ToDXT5(dxt1.data(), width, height, dxt5.data(), destinationWidth);

    Bytes fromDXT1(size_t(width * height * 4));
    squish::DecompressImage(fromDXT1.data(), width, height, dxt1.data(), squish::kDxt1);
    Bytes fromDXT5(size_t(destinationWidth * height * 4));
    squish::DecompressImage(fromDXT5.data(), destinationWidth, height, dxt5.data(), squish::kDxt5);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const uint8_t* expected = &fromDXT1[size_t((y * width + x) * 4)];
            // The two decoded images have different row lengths, 8 and 12 pixels, so each needs
            // its own index for the same (x, y).
            const uint8_t* got = &fromDXT5[size_t((y * destinationWidth + x) * 4)];
            EXPECT_EQ(Bytes(got, got + 3), Bytes(expected, expected + 3));
            EXPECT_EQ(got[3], 255);
        }
    }
    // The spare block column is untouched.
    EXPECT_EQ(dxt5[32], 0xEE);
}

// --- Borders ---

TEST(ImagePadding, RepeatsTheLastValidColumnThenRow)
{
    // 4 x 3 Alpha8 with a valid 2 x 2 corner.
    Bytes pixels = {1, 2, 0, 0, /**/ 3, 4, 0, 0, /**/ 0, 0, 0, 0};
    const ImageDescriptor image(4, 3, 4, kTexFormatAlpha8, pixels.data());
    // Columns go first: row 1 becomes 3, 4, 4, 4. Row 2 then copies that finished row, so the
    // corner gets 4; with rows first, columns 2 and 3 of the last row would have nothing valid to
    // copy.
    PadImageBorders(image, 2, 2);
    EXPECT_EQ(pixels, (Bytes{1, 2, 2, 2, /**/ 3, 4, 4, 4, /**/ 3, 4, 4, 4}));

    // A valid rectangle larger than the image is clipped to it.
    Bytes small = {9, 8, 7, 6};
    // Without clipping, a valid size of 5 would place the last valid column and row beyond the
    // four bytes of this image.
    PadImageBorders(ImageDescriptor(2, 2, 2, kTexFormatAlpha8, small.data()), 5, 5);
    EXPECT_EQ(small, (Bytes{9, 8, 7, 6}));
}
