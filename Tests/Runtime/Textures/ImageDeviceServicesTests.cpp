// The texture library's answers to the graphics device: image pixels for
// read-back, and read-back and upload conversions through the blitter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/ImageReadback.h"
#include "Runtime/GfxDevice/TextureImageServices.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDeviceServices.h"

TEST(ImageDeviceServices, ReadbackConvertsRgbaRowsIntoEachReadFormat)
{
    // Two pixels, blue and a grey with alpha 0x40, then one row down.
    const uint8_t rgba[] = {0, 0, 255, 255, 0x80, 0x84, 0x88, 0x40, 10, 20, 30, 40, 50, 60, 70, 80};
    const ReadbackPixels source{const_cast<uint8_t*>(rgba), 2, 2, 8, kReadbackRGBA32};
    struct Case
    {
        int format;
        std::vector<uint8_t> firstRow;  // the two converted pixels of row 0
    };
    const uint16_t blue565 = 0x001F;
    const uint16_t grey565 = uint16_t((0x80 >> 3) << 11 | (0x84 >> 2) << 5 | (0x88 >> 3));
    std::vector<uint8_t> words(4);
    std::memcpy(&words[0], &blue565, 2);
    std::memcpy(&words[2], &grey565, 2);
    const Case kCases[] = {
        {kReadbackAlpha8, {255, 0x40}},
        {kReadbackRGB24, {0, 0, 255, 0x80, 0x84, 0x88}},
        {kReadbackRGBA32, {0, 0, 255, 255, 0x80, 0x84, 0x88, 0x40}},
        {kReadbackARGB32, {255, 0, 0, 255, 0x40, 0x80, 0x84, 0x88}},
        {kReadbackRGB565, words},
    };
    const ImageDeviceServices services;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.format);
        const int bytes = GetReadbackBytesPerPixel(c.format);
        // Rows one pixel wider than the source: the spare pixel stays.
        const int rowBytes = 3 * bytes;
        std::vector<uint8_t> destination(size_t(rowBytes) * 2, 0xEE);
        ASSERT_TRUE(services.Blit(source, {destination.data(), 3, 2, rowBytes, c.format}));
        EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + 2 * bytes), c.firstRow);
        EXPECT_EQ(std::vector<uint8_t>(destination.begin() + 2 * bytes, destination.begin() + rowBytes),
                  std::vector<uint8_t>(size_t(bytes), 0xEE));
    }
    std::vector<uint8_t> destination(16, 0xEE);
    EXPECT_FALSE(services.Blit(source, {destination.data(), 2, 2, 8, 10}));
    EXPECT_EQ(destination, std::vector<uint8_t>(16, 0xEE));
}

TEST(ImageDeviceServices, HandsOutImagePixelsAndConvertsUploads)
{
    ImageDeviceServices services;
    Image image(3, 2, kTexFormatRGB565);
    ReadbackPixels pixels;
    ASSERT_TRUE(services.GetPixels(image, pixels));
    EXPECT_EQ(pixels.pixels, image.GetImageData());
    EXPECT_EQ(pixels.width, 3);
    EXPECT_EQ(pixels.height, 2);
    EXPECT_EQ(pixels.rowBytes, 6);
    EXPECT_EQ(pixels.format, kReadbackRGB565);
    Image empty;
    EXPECT_FALSE(services.GetPixels(empty, pixels));

    // ARGB32 to RGBA32, as an upload to a device without ARGB32 needs.
    const uint8_t argb[] = {40, 11, 22, 33, 80, 1, 2, 3};
    uint8_t out[8] = {};
    ASSERT_TRUE(services.BlitImage(kTexFormatARGB32, 2, 1, 8, argb, kTexFormatRGBA32, 8, out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{11, 22, 33, 40, 1, 2, 3, 80}));
    EXPECT_FALSE(services.BlitImage(kTexFormatDXT1, 4, 4, 8, argb, kTexFormatRGBA32, 16, out));
    // DXT is left to the GPU: the device reports it as unsupported.
    EXPECT_FALSE(services.DecompressNativeTextureFormat(kTexFormatDXT1, 4, 4, argb, 8, 4, 4, out));
    // ETC2 reaches the block decoder: a block of all zero bits is black.
    const uint8_t zeroBlock[8] = {};
    uint8_t decoded[64] = {};
    ASSERT_TRUE(services.DecompressNativeTextureFormat(kTexFormatETC2_RGB, 4, 4, zeroBlock, 8, 4, 4, decoded));
    EXPECT_EQ(decoded[0] + decoded[1] + decoded[2], 2 * 3);  // modifier +2 of table 0
    EXPECT_EQ(decoded[3], 255);
}

TEST(ImageDeviceServices, OneObjectIsInstalledForBoth)
{
    InstallImageDeviceServices();
    const ImageReadbackAccess* access = GetImageReadbackAccess();
    TextureImageServices* services = GetTextureImageServices();
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(static_cast<const ImageDeviceServices*>(access),
              static_cast<const ImageDeviceServices*>(services));
    InstallImageReadbackAccess(nullptr);
    InstallTextureImageServices(nullptr);
}
