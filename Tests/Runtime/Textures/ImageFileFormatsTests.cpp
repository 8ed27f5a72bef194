// PNG and JPEG bytes into textures, checked against Pillow's decodes of
// fixtures made at build time, and the missing-image picture.
#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageFileFormats.h"
#include "Tests/Runtime/Textures/PNGTestSupport.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Decodes PNG and JPEG files into textures and compares the pixels with reference decodes, then
// encodes images to PNG and has Pillow, pngcheck and the decoder itself read them back.
// ReadFixture supplies the raw files, ReadExpected the reference pixels, and Level0 a tightly
// packed copy of a texture's first mip to compare with them. Memory row 0 is the bottom of the
// picture, so rows that libpng or Pillow deliver top first are matched in reverse. A file that
// cannot be decoded still gives a texture, the 8 x 8 missing image, which ExpectMissingImage
// recognizes.
Bytes ReadFixture(const std::string& name)
{
    std::ifstream file(std::string(VORNA_IMAGE_FIXTURES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Little-endian, with no bounds check: the caller must make sure that at + 3 is inside bytes.
uint32_t ReadU32(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// Pillow's decode, flipped and reordered by the fixture script.
struct Expected
{
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes pixels;  // memory row 0 first
};

// The file is three 32-bit numbers (width, height, channels), 12 bytes in all, followed by the
// pixels. A shorter file gives a width of 0, which the caller has to reject before it compares
// pixels.
Expected ReadExpected(const std::string& name)
{
    const Bytes bytes = ReadFixture(name + ".expect");
    Expected out;
    if (bytes.size() < 12)
        return out;
    out.width = int(ReadU32(bytes, 0));
    out.height = int(ReadU32(bytes, 4));
    out.channels = int(ReadU32(bytes, 8));
    out.pixels.assign(bytes.begin() + 12, bytes.end());
    return out;
}

// Copies row by row through GetRowPtr, so padding between rows would not reach the result. A
// texture without readable pixels gives an empty vector.
Bytes Level0(const Texture2D& texture)
{
    ImageDescriptor image;
    if (!texture.GetPixels(image, 0, 0))
        return {};
    Bytes all;
    const int rowBytes = image.GetWidth() * GetBytesPerPixel(image.GetFormat());
    for (int y = 0; y < image.GetHeight(); ++y)
        all.insert(all.end(), image.GetRowPtr(y), image.GetRowPtr(y) + rowBytes);
    return all;
}

// The picture as drawn: R red, . white, the top row first.
const char* const kMissingPictureTopFirst[8] = {
    "..RRRR..", ".RR..RR.", ".RR..RR.", "....RR..", "...RR...", "........", "...RR...", "...RR...",
};

// The ASSERT lines leave this helper alone, not the test that called it; they keep the loop from
// indexing a picture of another size. 192 is 8 x 8 pixels of 3 bytes.
void ExpectMissingImage(const Texture2D& texture)
{
    ASSERT_EQ(texture.GetDataWidth(), 8);
    ASSERT_EQ(texture.GetDataHeight(), 8);
    ASSERT_EQ(texture.GetTextureFormat(), kTexFormatRGB24);
    const Bytes pixels = Level0(texture);
    ASSERT_EQ(pixels.size(), 192u);
    for (int row = 0; row < 8; ++row)
    {
        std::string drawn;
        for (int x = 0; x < 8; ++x)
        {
            const uint8_t* p = &pixels[size_t((row * 8 + x) * 3)];
            // The AND of the three bytes is 255 only when each of them is 255, so '.' means pure
            // white and '?' any colour the picture should not have.
            drawn += (p[0] == 255 && p[1] == 0 && p[2] == 0) ? 'R' : (p[0] & p[1] & p[2]) == 255 ? '.' : '?';
        }
        // The drawing starts at the top and memory at the bottom, so memory row 0 is compared with
        // string 7.
        EXPECT_EQ(drawn, kMissingPictureTopFirst[7 - row]) << "memory row " << row;
    }
}

class ImageFileTest : public TextureTest
{
protected:
    void SetUp() override { Start(); }
    // Expects true for undecodable bytes too, because ReadImageFile then fills in the missing
    // image. Callers must therefore look at the texture itself to tell whether the decode worked.
    Texture2D* Decode(const Bytes& bytes, bool makeNoLongerReadable = false)
    {
        Texture2D* texture = NewTexture();
        EXPECT_TRUE(texture->ReadImageFile(bytes.empty() ? nullptr : bytes.data(), bytes.size(), false,
                                           makeNoLongerReadable));
        return texture;
    }
};

TEST_F(ImageFileTest, EachFixtureDecodesAsPillowDoesFlippedAndReordered)
{
    struct Case
    {
        const char* file;
        TextureFormat format;
    };
    // The format follows the file type and not the picture: JPEGs become RGB24 and PNGs ARGB32,
    // even when they are grey or have no alpha.
    const Case kCases[] = {
        {"grey1x1.jpg", kTexFormatRGB24},      {"color2x2.jpg", kTexFormatRGB24},
        {"progressive.jpg", kTexFormatRGB24},  {"baseline.jpg", kTexFormatRGB24},
        {"palette_trns.png", kTexFormatARGB32}, {"grey16_alpha.png", kTexFormatARGB32},
        {"rgb.png", kTexFormatARGB32},         {"grey1bit.png", kTexFormatARGB32},
        {"grey_key.png", kTexFormatARGB32},    {"interlaced.png", kTexFormatARGB32},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.file);
        const Expected expected = ReadExpected(c.file);
        // Stops here if the reference file was too short to read, when every field is still 0.
        ASSERT_GT(expected.width, 0);
        Texture2D* texture = Decode(ReadFixture(c.file));
        EXPECT_EQ(texture->GetDataWidth(), expected.width);
        EXPECT_EQ(texture->GetDataHeight(), expected.height);
        EXPECT_EQ(texture->GetTextureFormat(), c.format);
        EXPECT_EQ(Level0(*texture), expected.pixels);
    }
}

TEST_F(ImageFileTest, JPEGPixelsKeepTheirPlaceAndColour)
{
    Texture2D* grey = Decode(ReadFixture("grey1x1.jpg"));
    EXPECT_EQ(Level0(*grey), (Bytes{200, 200, 200}));

    // Red over blue: the top row lands in memory row 1, and red stays red.
    Texture2D* colour = Decode(ReadFixture("color2x2.jpg"));
    const Bytes pixels = Level0(*colour);
    ASSERT_EQ(pixels.size(), 12u);
    for (int x = 0; x < 2; ++x)
    {
        // A row is 2 pixels of 3 bytes, so memory row 1, the top of the picture, starts at byte 6.
        const uint8_t* top = &pixels[size_t(6 + x * 3)];
        const uint8_t* bottom = &pixels[size_t(x * 3)];
        // JPEG is lossy, so the channels are held to a margin of about 15 and not to exactly 255
        // and 0.
        EXPECT_GT(top[0], 240);
        EXPECT_LT(top[2], 15);
        EXPECT_LT(bottom[0], 15);
        EXPECT_GT(bottom[2], 240);
    }
}

// A JPEG whose data end before its picture does is a failed decode: the
// rows the library would invent past the end are not a picture.
TEST_F(ImageFileTest, TruncatedJPEGIsTheMissingImage)
{
    Texture2D* texture = NewFilledTexture(4, 4, kTexFormatRGB24);
    const Bytes bytes = ReadFixture("truncated.jpg");
    // Calls the decoder directly to see its failure; ReadImageFile would hide it behind the
    // missing image.
    EXPECT_FALSE(DecodeJPEGIntoTexture(*texture, bytes.data(), bytes.size()));
    EXPECT_EQ(texture->GetDataWidth(), 4) << "a failed decode leaves the texture as it was";
    ExpectMissingImage(*Decode(bytes));
}

TEST_F(ImageFileTest, UndecodableBytesGiveTheMissingImage)
{
    const char* const kFiles[] = {"cmyk.jpg", "garbage.bin", "damaged.png", "toowide.jpg", "toowide.png"};
    for (const char* file : kFiles)
    {
        SCOPED_TRACE(file);
        ExpectMissingImage(*Decode(ReadFixture(file)));
    }
    // A download that has not finished: no bytes at all.
    Texture2D* none = NewTexture();
    EXPECT_TRUE(none->ReadImageFile(nullptr, 0, false, false));
    ExpectMissingImage(*none);
    Texture2D* zero = NewTexture();
    const uint8_t byte = 0;
    // A valid pointer with a count of 0 must take the same path as a null pointer.
    EXPECT_TRUE(zero->ReadImageFile(&byte, 0, false, false));
    ExpectMissingImage(*zero);
    // The PNG signature alone.
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ExpectMissingImage(*Decode(signature));
}

TEST_F(ImageFileTest, PictureTheTextureCannotHoldNeverReachesTheOldImage)
{
    // A texture holding a smaller image of the decoder's format: a refused
    // re-initialization must not leave the rows to be written over it.
    const char* const kFiles[] = {"toowide.png", "toowide.jpg"};
    for (const char* file : kFiles)
    {
        SCOPED_TRACE(file);
        // The decoder's own format is used so that a format difference cannot be what protects the
        // old 16 x 1 image.
        Texture2D* texture = NewFilledTexture(16, 1, std::string(file).ends_with(".png") ? kTexFormatARGB32
                                                                                          : kTexFormatRGB24);
        const Bytes bytes = ReadFixture(file);
        // Both decoders have to refuse the file: the JPEG decoder runs when the PNG decoder has
        // returned false, and a true from either fails the test.
        EXPECT_FALSE(DecodePNGIntoTexture(*texture, bytes.data(), bytes.size()) ||
                     DecodeJPEGIntoTexture(*texture, bytes.data(), bytes.size()));
        EXPECT_TRUE(texture->ReadImageFile(bytes.data(), bytes.size(), false, false));
        ExpectMissingImage(*texture);
    }
}

TEST_F(ImageFileTest, DecodeKeepsTheMipMapsAndReplacesADifferentImage)
{
    // The old texture differs in format but has mipmaps; the decode must replace the first and
    // keep the second.
    Texture2D* texture = NewFilledTexture(4, 4, kTexFormatRGB24, true);
    const Bytes bytes = ReadFixture("rgb.png");
    ASSERT_TRUE(texture->ReadImageFile(bytes.data(), bytes.size(), false, false));
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatARGB32);
    EXPECT_TRUE(texture->HasMipMap());
    EXPECT_EQ(Level0(*texture), ReadExpected("rgb.png").pixels);
    ASSERT_FALSE(Device().uploads.empty());
    // The mipmaps must reach the device as well, not just be flagged on the texture.
    EXPECT_GT(Device().uploads.back().mipCount, 1);
}

TEST_F(ImageFileTest, MakeNoLongerReadableDropsThePixelsForGood)
{
    Texture2D* texture = Decode(ReadFixture("rgb.png"), true);
    EXPECT_FALSE(texture->IsReadable());
    EXPECT_TRUE(texture->IsUnreloadable());
    EXPECT_EQ(texture->GetImageData(), nullptr) << "released after the upload";
    const size_t uploads = Device().uploads.size();
    // The decode uploads once, before the pixels are released; that upload is the only copy left.
    EXPECT_EQ(uploads, 1u);
    // A device reset cannot bring the device copy back.
    texture->UnloadFromGfxDevice(true);
    // With its pixels gone the texture has nothing to send, so the upload count must stay at 1.
    texture->UploadToGfxDevice();
    EXPECT_EQ(Device().uploads.size(), uploads);

    // The same file without the flag shows that the flag, and not the decode, drops the pixels.
    Texture2D* readable = Decode(ReadFixture("rgb.png"), false);
    EXPECT_TRUE(readable->IsReadable());
    EXPECT_NE(readable->GetImageData(), nullptr);
}

// --- gamma: libpng's own read with the same transforms ---

struct DirectReader
{
    // Points into the caller's bytes without owning them, so they must outlive the read.
    const uint8_t* next;
    size_t left;
};

void DirectRead(png_structp png, png_bytep data, png_size_t length)
{
    auto& reader = *static_cast<DirectReader*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in ReadARGBWithGamma, so the copy below
    // never runs past the end.
    if (length > reader.left)
        png_error(png, "past the end");
    std::memcpy(data, reader.next, length);
    reader.next += length;
    reader.left -= length;
}

// Serves as the reference for the gamma test: it asks libpng directly for ARGB rows, top row
// first, and returns false on any libpng error.
bool ReadARGBWithGamma(const Bytes& bytes, Bytes& outTopFirst, int& outWidth)
{
    DirectReader reader{bytes.data(), bytes.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Every png_error after this point lands here with a nonzero value, and the structs are freed
    // in this one place. The variables used here are set before setjmp and not changed afterwards,
    // so their values are still defined.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, DirectRead);
    png_read_info(png, info);
    double gamma = 0;
    // Raising a libpng error reuses the cleanup above. An RGB file is needed because the filler
    // below supplies the alpha byte.
    if (png_get_gAMA(png, info, &gamma) == 0 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB)
        png_error(png, "the fixture is an RGB file with gAMA");
    // Puts 255 in front of each RGB triple, which gives the byte order of ARGB32.
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    png_set_gamma(png, 2.0, gamma);
    // Has to follow the transforms and precede the rows, since it is what makes libpng apply them;
    // from here a row takes 4 bytes a pixel.
    png_read_update_info(png, info);
    outWidth = int(png_get_image_width(png, info));
    const int height = int(png_get_image_height(png, info));
    outTopFirst.resize(size_t(outWidth * height * 4));
    for (int y = 0; y < height; ++y)
        png_read_row(png, &outTopFirst[size_t(y * outWidth * 4)], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

TEST_F(ImageFileTest, GammaCorrectedPNGEqualsLibpngsOwnRead)
{
    const Bytes bytes = ReadFixture("gamma.png");
    Bytes direct;
    int width = 0;
    ASSERT_TRUE(ReadARGBWithGamma(bytes, direct, width));
    Texture2D* texture = Decode(bytes);
    ASSERT_EQ(texture->GetDataWidth(), width);
    const int height = texture->GetDataHeight();
    const Bytes pixels = Level0(*texture);
    ASSERT_EQ(pixels.size(), direct.size());
    const size_t stride = size_t(width) * 4;
    // Picture row y is compared with memory row height - 1 - y, so the top row is matched with the
    // last one in memory.
    for (int y = 0; y < height; ++y)
        EXPECT_TRUE(std::equal(direct.begin() + ptrdiff_t(size_t(y) * stride),
                               direct.begin() + ptrdiff_t(size_t(y + 1) * stride),
                               pixels.begin() + ptrdiff_t(size_t(height - 1 - y) * stride)))
            << "picture row " << y;
    // The correction changed the stored values: the fixture is not neutral.
    StoredPNG stored;
    ASSERT_TRUE(ReadStoredPNG(bytes.data(), bytes.size(), stored));
    int changed = 0;
    // Looks at the top picture row, which is memory row height - 1; the + 1 steps over alpha to
    // red. Without a changed value the comparison above would also pass for a decoder that ignores
    // gamma.
    for (int x = 0; x < width; ++x)
        changed += stored.Pixel(x, 0)[0] != pixels[size_t((height - 1) * int(stride) + x * 4 + 1)];
    EXPECT_GT(changed, 0);
}
}  // namespace

// --- Encoding, read back by Pillow and checked by pngcheck ---

namespace
{
struct PillowRead
{
    std::string mode;
    int width = 0;
    int height = 0;
    Bytes pixels;  // top row first
};

// One Pillow run over every file.
std::vector<PillowRead> ReadWithPillow(const std::vector<std::string>& paths)
{
    // The paths are wrapped in single quotes for the shell, so a path must not contain one itself.
    std::string command = std::string("/usr/bin/python3 ") + VORNA_IMAGE_TOOLS_DIR + "/pillow_pixels.py";
    for (const std::string& path : paths)
        command += " '" + path + "'";
    std::vector<PillowRead> reads;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return reads;
    char mode[16];
    int width = 0;
    int height = 0;
    // Each record is a line with mode, width and height, then the pixels in hex. The blank at the
    // end of the format skips the space before the first digit, and %15s leaves room in mode for
    // the terminator.
    while (std::fscanf(pipe, "%15s %d %d ", mode, &width, &height) == 3)
    {
        PillowRead read{mode, width, height, {}};
        unsigned byte = 0;
        // Takes two digits at a time until the line ends, so "0a" becomes 10.
        for (int c; (c = std::fgetc(pipe)) != EOF && c != '\n';)
        {
            const int second = std::fgetc(pipe);
            const char hex[3] = {char(c), char(second), 0};
            std::sscanf(hex, "%x", &byte);
            read.pixels.push_back(uint8_t(byte));
        }
        reads.push_back(std::move(read));
    }
    pclose(pipe);
    return reads;
}

// The zlib header of the first IDAT chunk.
int IDATCompressionLevelField(const Bytes& png)
{
    // Skips the 8-byte PNG signature.
    size_t at = 8;
    // 12 bytes are the length, type and CRC that even an empty chunk has, so the header reads
    // below stay inside the file.
    while (at + 12 <= png.size())
    {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 |
                                uint32_t(png[at + 3]);
        // Chunk data start at at + 8 and the second zlib header byte is at at + 9, whose top two
        // bits are the level field: 0x01 gives 0 and 0x9C gives 2. The length check makes sure
        // that the chunk holds both header bytes.
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0 && length >= 2)
            return png[at + 9] >> 6;
        // A header chunk with 13 data bytes moves at from 8 to 33.
        at += 12 + size_t(length);
    }
    // No usable IDAT chunk: -1 cannot be mistaken for a level, which is 0 to 3.
    return -1;
}

// One flat copy: the image's rows must have no padding, and bytes must not be longer than its
// pixels.
void Fill(const ImageDescriptor& image, const Bytes& bytes)
{
    std::memcpy(image.GetImageData(), bytes.data(), bytes.size());
}
}  // namespace

TEST(ImagePNGPillow, EncodedFilesReadBackInPillowAndPassPngcheck)
{
    ScratchFolder folder;
    struct Case
    {
        const char* name;
        int width;
        int height;
        TextureFormat format;
        Bytes memory;  // row 0 first
        const char* mode;
        Bytes topFirst;
    };
    // In the first case the bytes 0x00, 0xF8 are the little-endian word 0xF800, red 31 of 31, and
    // 31 << 3 is 248. Alpha8 has no colour of its own and comes back as black with the alpha kept.
    const Case kCases[] = {
        // Full red and full blue; the blitter widens 5 bits by shifting.
        {"rgb565.png", 2, 1, kTexFormatRGB565, {0x00, 0xF8, 0x1F, 0x00}, "RGB", {248, 0, 0, 0, 0, 248}},
        {"alpha8.png", 2, 1, kTexFormatAlpha8, {7, 200}, "RGBA", {0, 0, 0, 7, 0, 0, 0, 200}},
        // Row 0 red and row 1 blue: blue is stored first.
        {"rows.png", 1, 2, kTexFormatRGB24, {255, 0, 0, 0, 0, 255}, "RGB", {0, 0, 255, 255, 0, 0}},
        {"argb.png", 1, 1, kTexFormatARGB32, {9, 1, 2, 3}, "RGBA", {1, 2, 3, 9}},
    };
    std::vector<std::string> paths;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Image image(c.width, c.height, c.format);
        Fill(image, c.memory);
        paths.push_back(folder.Join(c.name));
        // All files are written before Pillow starts, so that one run can read them together.
        ASSERT_TRUE(WriteImageToPNGFile(image, paths.back()));
        EXPECT_TRUE(PassesPngcheck(paths.back()));
    }
    const std::vector<PillowRead> reads = ReadWithPillow(paths);
    // The loop below pairs reads with cases by index, so a file Pillow did not report must stop
    // the test here.
    ASSERT_EQ(reads.size(), std::size(kCases));
    for (size_t i = 0; i < reads.size(); ++i)
    {
        SCOPED_TRACE(kCases[i].name);
        EXPECT_EQ(reads[i].mode, kCases[i].mode);
        EXPECT_EQ(reads[i].width, kCases[i].width);
        EXPECT_EQ(reads[i].height, kCases[i].height);
        EXPECT_EQ(reads[i].pixels, kCases[i].topFirst);
    }
}

TEST(ImagePNGPillow, IDATStreamIsCompressedAtTheFastestLevel)
{
    Image image(64, 64, kTexFormatRGBA32);
    // A varied pattern; the largest product, 16383 * 13, fits an int, and the cast keeps the low 8
    // bits.
    for (int i = 0; i < 64 * 64 * 4; ++i)
        image.GetImageData()[i] = uint8_t(i * 13 / 7);
    dynamic_array<uint8_t> bytes(kMemDynamicArray);
    ASSERT_TRUE(EncodeImageToPNG(image, bytes));
    // FLEVEL 0 is what zlib writes for level 1; the default level gives 2.
    EXPECT_EQ(IDATCompressionLevelField(Bytes(bytes.begin(), bytes.end())), 0);
}

TEST_F(ImageFileTest, EncodedBytesDecodeBackIntoATexture)
{
    // Encoder and decoder agree on the row order: memory row 0 stays row 0.
    Image image(3, 2, kTexFormatRGBA32);
    // The values 1 to 24 are all different, so a swapped row, pixel or channel would show.
    Fill(image, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24});
    dynamic_array<uint8_t> bytes(kMemDynamicArray);
    ASSERT_TRUE(EncodeImageToPNG(image, bytes));
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(DecodePNGIntoTexture(*texture, bytes.data(), bytes.size()));
    // Only the channel order changes, RGBA to ARGB: 1, 2, 3, 4 becomes 4, 1, 2, 3.
    EXPECT_EQ(Level0(*texture),
              (Bytes{4, 1, 2, 3, 8, 5, 6, 7, 12, 9, 10, 11, 16, 13, 14, 15, 20, 17, 18, 19, 24, 21, 22, 23}));
}
