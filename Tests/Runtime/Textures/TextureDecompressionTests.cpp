// The block decoder on hand-made blocks that pin its tables and modes, its
// size conventions and its bounds; and Texture2D's extraction of compressed
// levels through it. Random blocks are checked against Mesa (ETC2) and a
// separate reference decoder (PVRTC) elsewhere.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Runtime/GfxDevice/TextureImageServices.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageDeviceServices.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/TextureDecompression.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"

namespace
{
using Bytes = std::vector<uint8_t>;
using Rgba = std::array<int, 4>;

constexpr uint8_t kUntouched = 0xCD;

/// An H-mode block whose two base colours are equal (red 15 - 1 fits, green
/// 31 + 1 overflows; C1 = C2 = (15, 15, 11) of 4 bits; distance bits 0 and
/// 1; pixel (3, 0) index 1). The GL tests decode it on Mesa too.
constexpr uint64_t kEtc2HEqualColours = 15ull << 59 | 7ull << 56 | 7ull << 53 | 1ull << 52 | 1ull << 51 |
                                        3ull << 47 | 15ull << 43 | 15ull << 39 | 11ull << 35 | 1ull << 33 |
                                        1ull << 32 | 1ull << 12;

/// Decodes into a destination of exactly destWidth x destHeight pixels
/// (an allocation of its own, so that AddressSanitizer sees any overrun).
Bytes Decode(TextureFormat format, int width, int height, const Bytes& source, int destWidth, int destHeight,
             bool* outDecoded = nullptr)
{
    Bytes destination(size_t(destWidth) * size_t(destHeight) * 4, kUntouched);
    const bool decoded = DecompressNativeTextureFormat(format, width, height, source.data(), source.size(),
                                                       destWidth, destHeight, destination.data());
    if (outDecoded != nullptr)
        *outDecoded = decoded;
    else
        EXPECT_TRUE(decoded);
    return destination;
}

Rgba PixelOf(const Bytes& image, int width, int x, int y)
{
    const uint8_t* p = image.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

Bytes RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

void PutLE32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

/// A PVRTC level whose blocks are all the same modulation and colour words.
Bytes UniformPVRTC(int blocks, uint32_t modulation, uint32_t colours)
{
    Bytes bytes(size_t(blocks) * 8);
    for (int i = 0; i < blocks; ++i)
    {
        PutLE32(bytes, size_t(i) * 8, modulation);
        PutLE32(bytes, size_t(i) * 8 + 4, colours);
    }
    return bytes;
}

void PutBE64(Bytes& bytes, size_t at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (56 - 8 * i));
}

// Colour A opaque black, colour B opaque white.
constexpr uint32_t kBlackToWhite = 0xFFFF8000u;
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
}  // namespace

TEST(TextureDecompression, FormatsItDoesNotDecodeAnswerFalseAndLeaveTheDestinationAlone)
{
    const Bytes source = RandomBytes(256, 1);
    for (TextureFormat format : {kTexFormatDXT1, kTexFormatDXT3, kTexFormatDXT5, kTexFormatETC_RGB4,
                                 kTexFormatATC_RGB4, kTexFormatATC_RGBA8, kTexFormatEAC_R, kTexFormatEAC_RG_SIGNED,
                                 kTexFormatASTC_RGBA_4x4, kTexFormatRGBA32, kTexFormatReserved38, TextureFormat(0),
                                 TextureFormat(60), TextureFormat(-1)})
    {
        SCOPED_TRACE(int(format));
        bool decoded = true;
        const Bytes destination = Decode(format, 8, 8, source, 8, 8, &decoded);
        EXPECT_FALSE(decoded);
        EXPECT_EQ(destination, Bytes(destination.size(), kUntouched));
    }
}

TEST(TextureDecompression, PVRTCHandBlocksGiveTheirColours)
{
    struct Case
    {
        const char* name;
        TextureFormat format;
        uint32_t modulation;
        uint32_t colours;
        Rgba expected;
    };
    // A flat block: A opaque (20, 10, 6 of 5-5-4 bits) and B opaque (20, 10,
    // 12 of 5-5-5) are the same colour, whatever the modulation.
    constexpr uint32_t kFlat = 0x80000000u | 20u << 26 | 10u << 21 | 12u << 16 | 0x8000u | 20u << 10 | 10u << 5 |
                               6u << 1;
    const Case kCases[] = {
        {"flat", kTexFormatPVRTC_RGB4, 0x1B1B1B1Bu, kFlat, {165, 82, 99, 255}},
        {"flat, 2 bits", kTexFormatPVRTC_RGB2, 0x5A5A5A5Au, kFlat, {165, 82, 99, 255}},
        {"modulation 0 is A", kTexFormatPVRTC_RGBA4, 0x00000000u, kBlackToWhite, kBlack},
        {"modulation 3 is B", kTexFormatPVRTC_RGBA4, 0xFFFFFFFFu, kBlackToWhite, kWhite},
        {"modulation 1 is 3/8 B", kTexFormatPVRTC_RGB4, 0x55555555u, kBlackToWhite, {95, 95, 95, 255}},
        {"modulation 2 is 5/8 B", kTexFormatPVRTC_RGB4, 0xAAAAAAAAu, kBlackToWhite, {159, 159, 159, 255}},
        {"punch-through 1 is half", kTexFormatPVRTC_RGBA4, 0x55555555u, kBlackToWhite | 1u, {127, 127, 127, 255}},
        {"punch-through 2 clears alpha", kTexFormatPVRTC_RGBA4, 0xAAAAAAAAu, kBlackToWhite | 1u, {127, 127, 127, 0}},
        {"punch-through 3 is B", kTexFormatPVRTC_RGBA4, 0xFFFFFFFFu, kBlackToWhite | 1u, kWhite},
        // Translucent A: alpha 3 of 3 bits (6 of 4), red 15 of 4, green 0,
        // blue 7 of 3; B (transparent black) has no weight at modulation 0.
        {"translucent", kTexFormatPVRTC_RGBA4, 0u, 0x3F0Eu, {255, 0, 255, 102}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const bool twoBit = c.format == kTexFormatPVRTC_RGB2;
        const int width = twoBit ? 16 : 8;
        const Bytes image = Decode(c.format, width, 8, UniformPVRTC(4, c.modulation, c.colours), width, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(PixelOf(image, width, x, y), c.expected) << x << ", " << y;
    }
}

TEST(TextureDecompression, PVRTCTwoBitModesFillTheirPixels)
{
    // Black-to-white blocks on a 2 x 2 grid of 8 x 4 blocks. Direct mode:
    // one bit per pixel, rows 0 and 1 set. Checkerboard: the stored pixels
    // (x + y even) are white on even rows and black on odd ones, and the
    // others take their horizontal, vertical or all four neighbours.
    struct Case
    {
        const char* name;
        uint32_t modulation;
        uint32_t modeBit;
        Rgba evenRowStored, oddRowStored, evenRowOther, oddRowOther;
    };
    constexpr Rgba kGrey{127, 127, 127, 255};
    const Case kCases[] = {
        {"direct", 0x0000FFFFu, 0, kWhite, kBlack, kWhite, kBlack},
        {"both directions", 0x00FF00FEu, 1, kWhite, kBlack, kGrey, kGrey},
        {"horizontal only", 0x00EF00FFu, 1, kWhite, kBlack, kWhite, kBlack},
        {"vertical only", 0x00FF00FFu, 1, kWhite, kBlack, kBlack, kWhite},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const Bytes image =
            Decode(kTexFormatPVRTC_RGB2, 16, 8, UniformPVRTC(4, c.modulation, kBlackToWhite | c.modeBit), 16, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const bool stored = (x + y) % 2 == 0;
                // Direct mode has its bit per pixel: rows 0 and 1 of each block.
                const bool evenRow = c.modeBit == 0 ? (y % 4) < 2 : y % 2 == 0;
                const Rgba expected = stored ? (evenRow ? c.evenRowStored : c.oddRowStored)
                                             : (evenRow ? c.evenRowOther : c.oddRowOther);
                ASSERT_EQ(PixelOf(image, 16, x, y), expected) << x << ", " << y;
            }
    }
}

TEST(TextureDecompression, SmallPVRTCLevelsUseTheTwoByTwoGrid)
{
    // A 4 x 4 PVRTC_RGB4 level is stored as 8 x 8 and decodes as one.
    const Bytes grid = RandomBytes(32, 4);
    EXPECT_EQ(Decode(kTexFormatPVRTC_RGB4, 4, 4, grid, 8, 8), Decode(kTexFormatPVRTC_RGB4, 8, 8, grid, 8, 8));
    // 16 x 8 PVRTC_RGBA2 is 2 x 2 blocks: exactly 32 bytes, no more read.
    EXPECT_EQ(Decode(kTexFormatPVRTC_RGBA2, 16, 8, grid, 16, 8), Decode(kTexFormatPVRTC_RGBA2, 8, 4, grid, 16, 8));

    // A destination smaller than the grid (the device's 4 x 4) gets the
    // top-left part and nothing past it.
    const Bytes whole = Decode(kTexFormatPVRTC_RGB4, 4, 4, grid, 8, 8);
    const Bytes corner = Decode(kTexFormatPVRTC_RGB4, 4, 4, grid, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(PixelOf(corner, 4, x, y), PixelOf(whole, 8, x, y));

    // Too few bytes for the grid, or a grid the stored order does not
    // cover: refused, nothing written.
    for (const auto& [format, width, height, bytes] :
         {std::tuple{kTexFormatPVRTC_RGB4, 8, 8, 31}, std::tuple{kTexFormatPVRTC_RGB2, 32, 8, 63},
          std::tuple{kTexFormatPVRTC_RGBA4, 12, 12, 72}})
    {
        SCOPED_TRACE(testing::Message() << int(format) << " " << width << " x " << height);
        bool decoded = true;
        const Bytes out = Decode(format, width, height, RandomBytes(size_t(bytes), 5), width, height, &decoded);
        EXPECT_FALSE(decoded);
        EXPECT_EQ(out, Bytes(out.size(), kUntouched));
    }
}

TEST(TextureDecompression, ETC2HandBlocksPinEachMode)
{
    struct Case
    {
        const char* name;
        TextureFormat format;
        uint64_t alpha;  // the EAC block of ETC2_RGBA8
        uint64_t colour;
        Rgba pixel00, pixel30;  // pixels (0, 0) and (3, 0)
    };
    const Case kCases[] = {
        // Individual: 4-bit bases 8 and 4 (red), side by side; table 7 (47,
        // 183) left, table 0 (2, 8) right; pixel (0, 0) index 0 (+47),
        // pixel (3, 0) index 3 (-8).
        {"individual", kTexFormatETC2_RGB, 0, 0x8400000000000000ull | 7ull << 37 | 0ull << 34 | 1ull << 28 | 1ull << 12,
         {136 + 47, 47, 47, 255}, {68 - 8, 0, 0, 255}},
        // Differential: red 16 of 5 bits, delta -1; flipped, so row 0 is
        // the first half for both pixels; table 1 (5, 17), index 1 at (3, 0).
        {"differential", kTexFormatETC2_RGB, 0, 0x8700000000000000ull | 1ull << 37 | 1ull << 33 | 1ull << 32 | 1ull << 12,
         {132 + 5, 5, 5, 255}, {132 + 17, 17, 17, 255}},
        // T: red 31 + delta 2 overflows. C1 = (0b1110, 3, 5), C2 = (6, 7, 8)
        // of 4 bits, distance index 5 (32); index 0 is C1, index 1 at (3, 0)
        // is C2 + d.
        {"T", kTexFormatETC2_RGB, 0,
         31ull << 59 | 2ull << 56 | 3ull << 52 | 5ull << 48 | 6ull << 44 | 7ull << 40 | 8ull << 36 | 2ull << 34 |
             1ull << 33 | 1ull << 32 | 1ull << 12,
         {238, 51, 85, 255}, {102 + 32, 119 + 32, 136 + 32, 255}},
        // H: red 15 - 1 fits, green 31 + delta 1 overflows. C1 = (15, 15,
        // 11) and C2 = (1, 2, 3) of 4 bits; C1 > C2 sets the distance's low
        // bit: index 0b010 | 1 = 3 (16); index 0 is C1 + d, index 1 at
        // (3, 0) C1 - d.
        {"H", kTexFormatETC2_RGB, 0,
         15ull << 59 | 7ull << 56 | 7ull << 53 | 1ull << 52 | 1ull << 51 | 3ull << 47 | 1ull << 43 | 2ull << 39 |
             3ull << 35 | 1ull << 33 | 1ull << 32 | 1ull << 12,
         {255, 255, 187 + 16, 255}, {255 - 16, 255 - 16, 187 - 16, 255}},
        // H with C2 = C1 = (15, 15, 11): equal colours also set the low bit,
        // so the distance is still index 3 (16), not 2 (11).
        {"H, equal colours", kTexFormatETC2_RGB, 0, kEtc2HEqualColours,
         {255, 255, 187 + 16, 255}, {255 - 16, 255 - 16, 187 - 16, 255}},
        // Planar: blue 31 + delta 1 overflows, red and green fit. Blue O =
        // 0b011010 of 6 bits (105), H and V 0: blue falls from 105 towards
        // the right, (x x (0 - 105) + 4 x 105 + 2) >> 2.
        {"planar", kTexFormatETC2_RGB, 0, 31ull << 43 | 1ull << 40 | 1ull << 33, {0, 0, 105, 255},
         {0, 0, 26, 255}},
        // Punch-through, not opaque: index 2 is transparent black and index
        // 0 loses its modifier (red 16 of 5 bits, delta 0).
        {"punch-through", kTexFormatETC2_RGBA1, 0, 0x8000000000000000ull | 7ull << 37 | 1ull << 28,
         {132, 0, 0, 255}, {0, 0, 0, 0}},
        // EAC alpha: base 100, multiplier 3, table 13; pixel (0, 0) index 7
        // (+9), pixel (3, 0) index 3 (-10).
        {"EAC alpha", kTexFormatETC2_RGBA8, 100ull << 56 | 3ull << 52 | 13ull << 48 | 7ull << 45 | 3ull << 9,
         0, {2, 2, 2, 127}, {2, 2, 2, 70}},
        // EAC clamps: base 250, multiplier 15, table 0 index 7 (+14).
        {"EAC clamps", kTexFormatETC2_RGBA8, 250ull << 56 | 15ull << 52 | 7ull << 45, 0, {2, 2, 2, 255},
         {2, 2, 2, 250 - 3 * 15}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Bytes block(c.format == kTexFormatETC2_RGBA8 ? 16 : 8);
        if (c.format == kTexFormatETC2_RGBA8)
        {
            PutBE64(block, 0, c.alpha);
            PutBE64(block, 8, c.colour);
        }
        else
            PutBE64(block, 0, c.colour);
        const Bytes image = Decode(c.format, 4, 4, block, 4, 4);
        EXPECT_EQ(PixelOf(image, 4, 0, 0), c.pixel00);
        EXPECT_EQ(PixelOf(image, 4, 3, 0), c.pixel30);
    }
}

TEST(TextureDecompression, ASixBySixETC2LevelReadsFourBlocksAndWritesOnlyItsPixels)
{
    const Bytes blocks = RandomBytes(4 * 16, 47);
    const Bytes padded = Decode(kTexFormatETC2_RGBA8, 8, 8, blocks, 8, 8);

    // As 6 x 6: the same four blocks, 36 pixels, and guard bytes after them.
    Bytes exact(6 * 6 * 4 + 16, kUntouched);
    ASSERT_TRUE(
        DecompressNativeTextureFormat(kTexFormatETC2_RGBA8, 6, 6, blocks.data(), blocks.size(), 6, 6, exact.data()));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(PixelOf(exact, 6, x, y), PixelOf(padded, 8, x, y)) << x << ", " << y;
    EXPECT_EQ(Bytes(exact.end() - 16, exact.end()), Bytes(16, kUntouched));

    // One byte short of the four blocks: refused, nothing written.
    bool decoded = true;
    const Bytes shortSource(blocks.begin(), blocks.end() - 1);
    const Bytes refused = Decode(kTexFormatETC2_RGBA8, 6, 6, shortSource, 6, 6, &decoded);
    EXPECT_FALSE(decoded);
    EXPECT_EQ(refused, Bytes(refused.size(), kUntouched));
}

namespace
{
/// The library's decoder, with the destination sizes it was given.
class SizeRecordingServices : public ImageDeviceServices
{
public:
    bool DecompressNativeTextureFormat(int format, int width, int height, const uint8_t* source, size_t sourceSize,
                                       int destWidth, int destHeight, uint8_t* destination) override
    {
        destSizes.push_back({destWidth, destHeight});
        return ImageDeviceServices::DecompressNativeTextureFormat(format, width, height, source, sourceSize,
                                                                  destWidth, destHeight, destination);
    }
    std::vector<std::array<int, 2>> destSizes;
};

class TextureDecompressionTexture : public TextureTest
{
protected:
    void SetUp() override { InstallTextureImageServices(&m_Services); }
    SizeRecordingServices m_Services;
    void TearDown() override
    {
        InstallTextureImageServices(nullptr);
        InstallImageReadbackAccess(nullptr);
        TextureTest::TearDown();
    }
};
}  // namespace

TEST_F(TextureDecompressionTexture, ExtractionDecodesSmallPVRTCLevelsWholeAndCrops)
{
    // A 4 x 4 PVRTC_RGBA4 texture holds a 2 x 2 grid (32 bytes) that
    // decodes 8 x 8: extraction rounds to the decoder's 8, not to 4.
    Start();
    Texture2D* texture = NewFilledTexture(4, 4, kTexFormatPVRTC_RGBA4, false, 9);
    ASSERT_EQ(texture->GetCompleteImageSize(), 32);
    const Bytes stored(texture->GetImageData(), texture->GetImageData() + 32);
    const Bytes reference = Decode(kTexFormatPVRTC_RGBA4, 8, 8, stored, 8, 8);

    Image extracted(4, 4, kTexFormatRGBA32);
    ASSERT_TRUE(texture->ExtractImage(ImageDescriptor(extracted), 0));
    EXPECT_EQ(m_Services.destSizes, (std::vector<std::array<int, 2>>{{8, 8}}));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const uint8_t* p = extracted.GetImageData() + (y * 4 + x) * 4;
            ASSERT_EQ((Rgba{p[0], p[1], p[2], p[3]}), PixelOf(reference, 8, x, y)) << x << ", " << y;
        }

    // The mip-level read takes the same decode, raised to 8 x 8.
    Bytes level(8 * 8 * 4, kUntouched);
    ASSERT_TRUE(texture->ExtractMipLevelRGBA32(0, level.data()));
    EXPECT_EQ(level, reference);
    EXPECT_EQ(m_Services.destSizes.back(), (std::array<int, 2>{8, 8}));
}

TEST_F(TextureDecompressionTexture, ExtractionOfAFormatTheDecoderLacksFails)
{
    Start();
    Texture2D* texture = NewFilledTexture(8, 8, kTexFormatDXT5, false, 3);
    Image extracted(8, 8, kTexFormatRGBA32);
    EXPECT_FALSE(texture->ExtractImage(ImageDescriptor(extracted), 0));
}
