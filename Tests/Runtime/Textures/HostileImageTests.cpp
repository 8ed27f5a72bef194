// Image files whose header promises far more than their data hold: a
// 118-byte PNG declaring 10,000 x 10,000 RGBA, and a baseline and a
// progressive JPEG declaring 10,000 x 10,000, cut after 1,024 and 2,048
// bytes. Each is a failed decode (the missing image), and none costs a
// block of its declared size: the largest block the sanitizer's allocator
// hands out during the decode is what is checked.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook interface (GCC ships the library, not the
// header): it calls the hooks for every block of its allocator, whatever
// asked for it (new, malloc, the image libraries).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc)(const volatile void*, size_t),
                                                         void (*free)(const volatile void*));
#endif

#include "Runtime/Textures/ImageFileFormats.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// --- The largest block asked for ---

std::atomic<bool> s_Watching{false};
std::atomic<size_t> s_LargestBlock{0};

[[maybe_unused]] void NoteMalloc(const volatile void*, size_t size)
{
    if (!s_Watching.load(std::memory_order_relaxed))
        return;
    size_t seen = s_LargestBlock.load(std::memory_order_relaxed);
    while (size > seen && !s_LargestBlock.compare_exchange_weak(seen, size))
    {
    }
}

[[maybe_unused]] void NoteFree(const volatile void*) {}

bool WatchAllocations()
{
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(NoteMalloc, NoteFree) != 0;
    return installed;
#else
    return false;
#endif
}

// --- The files ---

void PutU32BE(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

uint32_t Crc32(const uint8_t* data, size_t count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i)
    {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutChunk(Bytes& out, const char* type, const Bytes& data)
{
    PutU32BE(out, uint32_t(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32BE(out, Crc32(out.data() + typeAt, out.size() - typeAt));
}

/// A well-formed PNG of 10,000 x 10,000 RGBA whose image data hold 50 zero
/// bytes (one stored deflate block): 118 bytes in all.
Bytes HugePNGWithoutItsRows()
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutU32BE(header, 10000);
    PutU32BE(header, 10000);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, no interlace
    PutChunk(png, "IHDR", header);
    constexpr uint16_t kStored = 50;
    Bytes deflate = {0x78, 0x01, 0x01, uint8_t(kStored), 0, uint8_t(~kStored), 0xFF};
    deflate.insert(deflate.end(), kStored, 0);
    PutU32BE(deflate, (uint32_t(kStored) << 16) | 1u);  // Adler-32 of zeros
    PutChunk(png, "IDAT", deflate);
    PutChunk(png, "IEND", {});
    return png;
}

/// A 128 x 128 noisy grey JPEG from libjpeg, its frame header then made to
/// declare 10,000 x 10,000, cut after count bytes.
Bytes HugeJPEGCut(bool progressive, size_t count)
{
    jpeg_compress_struct compressor;
    jpeg_error_mgr errors;
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compressor, &buffer, &size);
    compressor.image_width = 128;
    compressor.image_height = 128;
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&compressor);
    jpeg_start_compress(&compressor, TRUE);
    std::vector<uint8_t> row(128 * 3);
    uint32_t state = 12345;
    while (compressor.next_scanline < compressor.image_height)
    {
        for (uint8_t& b : row)
            b = uint8_t((state = state * 1103515245u + 12345u) >> 24);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&compressor, rows, 1);
    }
    jpeg_finish_compress(&compressor);
    Bytes jpeg(buffer, buffer + size);
    jpeg_destroy_compress(&compressor);
    std::free(buffer);
    // The frame header: FF C0 (baseline) or FF C2 (progressive), length,
    // precision, then height and width.
    const uint8_t frame = progressive ? 0xC2 : 0xC0;
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == frame)
        {
            jpeg[i + 5] = jpeg[i + 7] = uint8_t(10000 >> 8);
            jpeg[i + 6] = jpeg[i + 8] = uint8_t(10000 & 0xFF);
            break;
        }
    EXPECT_GT(jpeg.size(), count);
    jpeg.resize(std::min(count, jpeg.size()));
    return jpeg;
}

Bytes ReadFixture(const std::string& name)
{
    std::ifstream file(std::string(VORNA_IMAGE_FIXTURES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class HostileImageTest : public TextureTest
{
protected:
    void SetUp() override { Start(); }
};
}  // namespace

TEST_F(HostileImageTest, ShortFilesFailWithoutBuyingTheirDeclaredSize)
{
    if (!WatchAllocations())
        GTEST_SKIP() << "the allocator hooks come with the address sanitizer";
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"PNG of 118 bytes", HugePNGWithoutItsRows()},
        {"baseline JPEG cut at 1,024 bytes", HugeJPEGCut(false, 1024)},
        {"progressive JPEG cut at 2,048 bytes", HugeJPEGCut(true, 2048)},
    };
    EXPECT_EQ(cases[0].bytes.size(), 118u);
    // Far below the 300 MB and 400 MB of the declared pictures, well above
    // anything a few kilobytes of data need.
    constexpr size_t kLargestBlockAllowed = 16u << 20;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture2D* texture = NewFilledTexture(4, 4, kTexFormatRGB24);
        LogCapture log;  // libjpeg's complaints go to the console
        s_LargestBlock = 0;
        s_Watching = true;
        const bool decoded = DecodeImageOrMissingImage(*texture, c.bytes.data(), c.bytes.size());
        s_Watching = false;
        EXPECT_FALSE(decoded);
        EXPECT_EQ(texture->GetDataWidth(), kMissingImageSide);
        EXPECT_EQ(texture->GetDataHeight(), kMissingImageSide);
        EXPECT_LT(s_LargestBlock.load(), kLargestBlockAllowed);
    }
}

// The JPEG decoder sees only files that start as JPEGs do: a PNG read as an
// image prints nothing (libjpeg would have said "Not a JPEG file").
TEST_F(HostileImageTest, AWholePNGPrintsNothing)
{
    const Bytes png = ReadFixture("rgb.png");
    Texture2D* texture = NewTexture();
    LogCapture log;
    EXPECT_TRUE(texture->ReadImageFile(png.data(), png.size(), false, false));
    EXPECT_NE(texture->GetDataWidth(), kMissingImageSide);
    EXPECT_EQ(log.ConsoleText(), "");
    EXPECT_TRUE(log.Entries().empty());
}
