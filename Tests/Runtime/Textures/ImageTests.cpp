/*
 * Checks which shapes an image accepts, who owns its pixels, how blits and reformats convert them,
 * and what ends up in an encoded PNG. Small helpers move tightly packed byte lists into and out of
 * images row by row, so the tests can state their expected pixels as plain bytes. Most conversion
 * tests fill a source, run one operation and compare bytes. The PNG tests read the result back
 * with separate support code instead of the encoder's own, and must allow for the flip between
 * images, whose row 0 is the bottom, and PNG files, which begin at the top.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <climits>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageFileFormats.h"
#include "Tests/Runtime/Textures/PNGTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Copies just the pixel bytes of the row, width times pixel size, so padding between rows would
// not enter a comparison.
Bytes ReadRow(const ImageDescriptor& image, int y)
{
    const uint8_t* row = image.GetRowPtr(y);
    return Bytes(row, row + image.GetWidth() * GetBytesPerPixel(image.GetFormat()));
}

// Takes rows without gaps, row 0 first, and places each through its row pointer, so the image may
// have a longer stride. The size assertion returns from this helper alone: on a mismatch the image
// stays unfilled, the test is marked failed and the caller carries on.
void FillImage(const ImageDescriptor& image, const Bytes& bytes)
{
    const size_t rowBytes = size_t(image.GetWidth()) * size_t(GetBytesPerPixel(image.GetFormat()));
    ASSERT_EQ(bytes.size(), rowBytes * size_t(image.GetHeight()));
    for (int y = 0; y < image.GetHeight(); ++y)
        std::copy_n(bytes.begin() + ptrdiff_t(rowBytes * size_t(y)), rowBytes, image.GetRowPtr(y));
}

// Joins the rows in memory order, starting with row 0, into the same gapless layout that FillImage
// takes.
Bytes AllPixels(const ImageDescriptor& image)
{
    Bytes all;
    for (int y = 0; y < image.GetHeight(); ++y)
    {
        const Bytes row = ReadRow(image, y);
        all.insert(all.end(), row.begin(), row.end());
    }
    return all;
}
}  // namespace

// --- Descriptors and images ---

TEST(ImageDescriptor, KeepsPixelsOnlyForAUsableShape)
{
    uint8_t buffer[64] = {};
    struct Case
    {
        const char* name;
        int width, height;
        TextureFormat format;
        void* pixels;
        bool usable;
    };
    // Each refused row breaks a single condition, either the format, the pointer, the width or the
    // height, so a failure names the check that went missing.
    const Case kCases[] = {
        {"RGB24", 2, 2, kTexFormatRGB24, buffer, true},
        {"RGBA32", 2, 2, kTexFormatRGBA32, buffer, true},
        {"BGRA32", 1, 1, kTexFormatBGRA32, buffer, true},
        {"RGBA4444", 1, 1, kTexFormatRGBA4444, buffer, true},
        {"format 0", 2, 2, TextureFormat(0), buffer, false},
        {"Alpha16 cannot be blitted", 2, 2, kTexFormatAlpha16, buffer, false},
        {"DXT1 is compressed", 4, 4, kTexFormatDXT1, buffer, false},
        {"format 38", 1, 1, TextureFormat(38), buffer, false},
        {"no pixels", 2, 2, kTexFormatRGB24, nullptr, false},
        {"no width", 0, 2, kTexFormatRGB24, buffer, false},
        {"negative height", 2, -1, kTexFormatRGB24, buffer, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const ImageDescriptor descriptor(c.width, c.height, c.width * 4, c.format, c.pixels);
        EXPECT_EQ(!descriptor.IsEmpty(), c.usable);
        // A refused shape loses its pixels but still reports the width and format it was given,
        // even a negative height's companion values, so callers have to ask IsEmpty rather than
        // look at the size.
        EXPECT_EQ(descriptor.GetWidth(), c.width);
        EXPECT_EQ(descriptor.GetFormat(), c.format);
    }
}

TEST(Image, OwnsARowOfWidthTimesPixelBytesOrNothing)
{
    const Image rgb(5, 3, kTexFormatRGB24);
    ASSERT_FALSE(rgb.IsEmpty());
    EXPECT_EQ(rgb.GetRowBytes(), 15);
    // Rows are packed at 5 * 3 = 15 bytes with no rounding up, so two rows are 30 bytes apart.
    // Only the start of the buffer is aligned to 16, not each row.
    EXPECT_EQ(rgb.GetRowPtr(2) - rgb.GetRowPtr(0), 30);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rgb.GetImageData()) % 16, 0u);

    // A row longer than the 32-bit stride can hold is no shape at all, rather
    // than a wrapped size and a short buffer.
    const Image tooWide(INT_MAX / 3 + 1, 1, kTexFormatRGB24);
    EXPECT_TRUE(tooWide.IsEmpty());
    EXPECT_TRUE(Image(4, 4, kTexFormatDXT5).IsEmpty());
    EXPECT_TRUE(Image(0, 4, kTexFormatRGBA32).IsEmpty());
}

TEST(Image, MovingHandsTheBufferOver)
{
    Image first(2, 2, kTexFormatRGBA32);
    // Remembered before the first move, since the source has no pixels afterwards. The same
    // address at the end of both moves proves that nothing was copied.
    uint8_t* const pixels = first.GetImageData();
    Image second(std::move(first));
    EXPECT_EQ(second.GetImageData(), pixels);
    EXPECT_TRUE(first.IsEmpty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    // Assignment is tested apart from construction, into an image that starts without a buffer.
    Image third;
    third = std::move(second);
    EXPECT_EQ(third.GetImageData(), pixels);
    EXPECT_EQ(third.GetWidth(), 2);
}

// --- Conversion ---

TEST(ImageBlit, ConvertsBetweenTheByteChannelFormats)
{
    // One pixel R = 10, G = 20, B = 30, A = 40 in each layout.
    struct Layout
    {
        TextureFormat format;
        Bytes pixel;      // how that pixel is stored
        Bytes asOpaque;   // how the pixel reads back when alpha was lost (255)
        Bytes asMask;     // and when only alpha came through (colour 0)
    };
    // The expected bytes come from the destination's row, not the source's. Alpha8 to ARGB32 gives
    // {40, 0, 0, 0}, because alpha comes first there, and RGB24 to Alpha8 gives {255}, because a
    // source without alpha counts as opaque.
    const Layout kLayouts[] = {
        {kTexFormatRGBA32, {10, 20, 30, 40}, {10, 20, 30, 255}, {0, 0, 0, 40}},
        {kTexFormatARGB32, {40, 10, 20, 30}, {255, 10, 20, 30}, {40, 0, 0, 0}},
        {kTexFormatBGRA32, {30, 20, 10, 40}, {30, 20, 10, 255}, {0, 0, 0, 40}},
        {kTexFormatRGB24, {10, 20, 30}, {10, 20, 30}, {0, 0, 0}},
        {kTexFormatRGB24Alt, {10, 20, 30}, {10, 20, 30}, {0, 0, 0}},
        {kTexFormatAlpha8, {40}, {255}, {40}},
    };
    auto hasAlpha = [](TextureFormat f) { return f != kTexFormatRGB24 && f != kTexFormatRGB24Alt; };
    auto hasColour = [](TextureFormat f) { return f != kTexFormatAlpha8; };
    for (const Layout& from : kLayouts)
    {
        // Pairs of equal formats are included. They need no special case, since asOpaque equals
        // pixel for the two formats without alpha, and asMask equals pixel for Alpha8.
        for (const Layout& to : kLayouts)
        {
            SCOPED_TRACE(testing::Message() << "format " << from.format << " to " << to.format);
            Image source(1, 1, from.format);
            FillImage(source, from.pixel);
            Image destination(1, 1, to.format);
            ASSERT_TRUE(destination.BlitImage(source));
            // What the source can supply decides the column. If it has both parts, the plain pixel
            // is expected even for a destination that drops one of them.
            const Bytes expected = (hasAlpha(from.format) && hasColour(from.format)) ? to.pixel
                                   : hasColour(from.format)                         ? to.asOpaque
                                                                                    : to.asMask;
            EXPECT_EQ(ReadRow(destination, 0), expected);
        }
    }
}

TEST(ImageBlit, CopyModeFillsTheOverlapFromTheFirstRowAndColumn)
{
    // 3 x 2 RGB24 source into a 2 x 3 RGBA32 destination prefilled with 7.
    Image source(3, 2, kTexFormatRGB24);
    FillImage(source, {1, 1, 1, 2, 2, 2, 3, 3, 3, /**/ 4, 4, 4, 5, 5, 5, 6, 6, 6});
    Image destination(2, 3, kTexFormatRGBA32);
    FillImage(destination, Bytes(2 * 3 * 4, 7));
    ASSERT_TRUE(destination.BlitImage(source, kImageBlitCopy));
    // The overlap is 2 x 2, so the source's third column, 3 and 6, is dropped. The destination's
    // third row has no source and keeps its 7s, alpha included, while converted pixels get 255.
    EXPECT_EQ(AllPixels(destination), (Bytes{1, 1, 1, 255, 2, 2, 2, 255,  //
                                             4, 4, 4, 255, 5, 5, 5, 255,  //
                                             7, 7, 7, 7, 7, 7, 7, 7}));
}

TEST(ImageBlit, ScalingWhileConvertingSamplesPixelCentres)
{
    // RGB24 4 x 4 to RGBA32 2 x 2: source pixels (1, 1), (3, 1), (1, 3), (3, 3).
    Image source(4, 4, kTexFormatRGB24);
    Bytes bytes;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            bytes.insert(bytes.end(), {uint8_t(x), uint8_t(y), 99});
    // Every pixel stores its own x and y, so the result directly shows which source pixel was
    // sampled.
    FillImage(source, bytes);
    Image destination(2, 2, kTexFormatRGBA32);
    ASSERT_TRUE(destination.BlitImage(source, kImageBlitBilinearScale));
    // The scale is 2, so destination column 0 samples at (0 + 0.5) * 2 = 1 and column 1 at (1 +
    // 0.5) * 2 = 3. The exact 3 shows that no neighbour is mixed in; averaging columns 2 and 3
    // would give 2.5.
    EXPECT_EQ(AllPixels(destination), (Bytes{1, 1, 99, 255, 3, 1, 99, 255, 1, 3, 99, 255, 3, 3, 99, 255}));
}

TEST(ImageBlit, NothingIsWrittenThroughAnEmptySide)
{
    Image destination(1, 1, kTexFormatRGB24);
    FillImage(destination, {5, 5, 5});
    EXPECT_FALSE(destination.BlitImage(ImageDescriptor()));
    EXPECT_FALSE(ImageDescriptor().BlitImage(destination));
    EXPECT_EQ(ReadRow(destination, 0), (Bytes{5, 5, 5}));

    // The packed formats convert too: widened channels keep zero low bits.
    Image packed(1, 1, kTexFormatRGB565);
    FillImage(packed, {0xff, 0xff});
    EXPECT_TRUE(destination.BlitImage(packed));
    // All bits set mean 31 in five bits and 63 in six. Shifted up they give 31 * 8 = 248 and 63 *
    // 4 = 252, not 255.
    EXPECT_EQ(ReadRow(destination, 0), (Bytes{248, 252, 248}));
}

TEST(ImageReformat, ReformatsInPlaceOnlyWhenTheShapeChanges)
{
    Image image(2, 1, kTexFormatRGBA32);
    FillImage(image, {1, 2, 3, 4, 5, 6, 7, 8});
    uint8_t* const before = image.GetImageData();
    image.Reformat(2, 1, kTexFormatRGBA32);
    EXPECT_EQ(image.GetImageData(), before) << "same shape, nothing to do";

    image.Reformat(2, 1, kTexFormatRGB24);
    EXPECT_EQ(image.GetFormat(), kTexFormatRGB24);
    EXPECT_EQ(image.GetRowBytes(), 6);
    EXPECT_EQ(ReadRow(image, 0), (Bytes{1, 2, 3, 5, 6, 7}));

    // Going back cannot recover the alphas 4 and 8 that the RGB24 step dropped; both return as
    // 255.
    image.Reformat(2, 1, kTexFormatRGBA32);
    EXPECT_EQ(ReadRow(image, 0), (Bytes{1, 2, 3, 255, 5, 6, 7, 255}));
}

TEST(ImageReformat, ReformatFromAnotherDescriptorLeavesTheSourceAlone)
{
    Bytes screen{9, 8, 7, 6, 5, 4, 3, 2};
    const ImageDescriptor source(1, 2, 4, kTexFormatRGBA32, screen.data());
    Image image;
    // The target starts out empty, so its shape comes entirely from the arguments and its pixels
    // from the source, whose alphas 6 and 2 are left out.
    image.ReformatImage(source, 1, 2, kTexFormatRGB24);
    EXPECT_EQ(AllPixels(image), (Bytes{9, 8, 7, 5, 4, 3}));
    EXPECT_EQ(screen, (Bytes{9, 8, 7, 6, 5, 4, 3, 2}));
}

// --- PNG ---

TEST(ImagePNG, EncodesRowsFromTheTopOfThePictureDown)
{
    // Row 0 (the bottom of the picture) red, row 1 blue.
    Image image(2, 2, kTexFormatRGB24);
    FillImage(image, {255, 0, 0, 255, 0, 0, /**/ 0, 0, 255, 0, 0, 255});
    dynamic_array<uint8_t> bytes(kMemDynamicArray);
    ASSERT_TRUE(EncodeImageToPNG(image, bytes));

    StoredPNG png;
    ASSERT_TRUE(ReadStoredPNG(bytes.data(), bytes.size(), png));
    EXPECT_EQ(png.width, 2);
    EXPECT_EQ(png.height, 2);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
    // Image row 1 is the blue one, and it has to come first in the file. Two rows of different
    // colours are enough to expose a missing flip.
    EXPECT_EQ(png.Pixel(1, 0), (Bytes{0, 0, 255})) << "the first stored row is the top";
    EXPECT_EQ(png.Pixel(0, 1), (Bytes{255, 0, 0}));
}

TEST(ImagePNG, ColourTypeFollowsTheSourceFormat)
{
    struct Case
    {
        TextureFormat format;
        Bytes pixel;
        int colorType;
        Bytes stored;
    };
    // RGB24 is the one format here stored without alpha. RGB24Alt has none either but is still
    // written as RGBA with 255, and Alpha8 becomes black with its value as alpha.
    const Case kCases[] = {
        {kTexFormatRGB24, {1, 2, 3}, PNG_COLOR_TYPE_RGB, {1, 2, 3}},
        {kTexFormatRGBA32, {1, 2, 3, 4}, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4}},
        {kTexFormatARGB32, {4, 1, 2, 3}, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4}},
        {kTexFormatRGB24Alt, {1, 2, 3}, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 255}},
        {kTexFormatAlpha8, {77}, PNG_COLOR_TYPE_RGB_ALPHA, {0, 0, 0, 77}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        Image image(1, 1, c.format);
        FillImage(image, c.pixel);
        dynamic_array<uint8_t> bytes(kMemDynamicArray);
        ASSERT_TRUE(EncodeImageToPNG(image, bytes));
        StoredPNG png;
        ASSERT_TRUE(ReadStoredPNG(bytes.data(), bytes.size(), png));
        EXPECT_EQ(png.colorType, c.colorType);
        EXPECT_EQ(png.Pixel(0, 0), c.stored);
    }
}

TEST(ImagePNG, AnEmptyOrUnconvertibleSourceEncodesNothing)
{
    dynamic_array<uint8_t> bytes(kMemDynamicArray);
    EXPECT_FALSE(EncodeImageToPNG(ImageDescriptor(), bytes));
    Image floats(1, 1, kTexFormatARGBFloat);
    EXPECT_FALSE(EncodeImageToPNG(floats, bytes));
    // Neither failure may leave partial output behind, so one check after both calls is enough.
    EXPECT_TRUE(bytes.empty());
}

TEST(ImagePNG, FileIsWrittenWholeAndReplacesAnOldOne)
{
    ScratchFolder folder;
    const std::string path = folder.WriteFile("out.png", std::string(100000, 'x'));
    // Rows of 37 * 3 = 111 bytes are not a multiple of four, so an encoder that assumed padded
    // rows would read them skewed.
    Image image(37, 11, kTexFormatRGB24);
    Bytes bytes;
    for (int i = 0; i < 37 * 11 * 3; ++i)
        bytes.push_back(uint8_t(i * 7));
    FillImage(image, bytes);
    ASSERT_TRUE(WriteImageToPNGFile(image, path));

    EXPECT_TRUE(PassesPngcheck(path));
    // The pixels take just 1221 bytes, far below the old 100000. Overwriting without truncating
    // would leave the size unchanged.
    EXPECT_LT(std::filesystem::file_size(path), 100000u) << "the old content is gone";
    StoredPNG png;
    ASSERT_TRUE(ReadStoredPNGFile(path, png));
    // The height must hold before the loop indexes the stored rows.
    ASSERT_EQ(png.height, 11);
    for (int y = 0; y < 11; ++y)
        EXPECT_EQ(png.rows[size_t(y)], ReadRow(image, 10 - y)) << y;

    // The oracle itself: a truncated copy must not pass.
    std::ifstream in(path, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The closing IEND chunk takes 12 bytes, so cutting 20 removes it and the last 8 bytes of the
    // chunk before it.
    const std::string truncated = folder.WriteFile("cut.png", whole.substr(0, whole.size() - 20));
    EXPECT_FALSE(PassesPngcheck(truncated));
}

TEST(ImagePNG, FileInAMissingFolderFails)
{
    ScratchFolder folder;
    // The image itself is usable, which leaves the missing folder as the reason for the failure;
    // the writer is not expected to create it.
    const Image image(1, 1, kTexFormatRGB24);
    LogCapture log;  // the file code reports the failed open
    EXPECT_FALSE(WriteImageToPNGFile(image, folder.Join("missing/out.png")));
}
