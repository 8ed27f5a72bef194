#include "Runtime/Textures/ImageFileFormats.h"

// jpeglib.h needs size_t and FILE declared before it, and jerror.h follows it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/Texture2D.h"

// --- The missing-image picture ------------------------------------------------------

namespace
{
// Memory row 0 first (the bottom of the picture): R red, . white.
constexpr const char kMissingImageRows[kMissingImageSide][kMissingImageSide + 1] = {
    "...RR...", "...RR...", "........", "...RR...", "....RR..", ".RR..RR.", ".RR..RR.", "..RRRR..",
};

constexpr std::array<uint8_t, kMissingImageBytes> MakeMissingImage()
{
    std::array<uint8_t, kMissingImageBytes> pixels{};
    for (int y = 0; y < kMissingImageSide; ++y)
        for (int x = 0; x < kMissingImageSide; ++x)
        {
            const bool red = kMissingImageRows[y][x] == 'R';
            const int at = (y * kMissingImageSide + x) * 3;
            pixels[size_t(at)] = 255;
            pixels[size_t(at + 1)] = red ? 0 : 255;
            pixels[size_t(at + 2)] = red ? 0 : 255;
        }
    return pixels;
}
constexpr std::array<uint8_t, kMissingImageBytes> kMissingImage = MakeMissingImage();

// The texture's level-0 image at exactly the picture's size and format,
// re-initializing the texture when it differs. A decoder writes its rows
// only through this image, so a texture InitTexture refused (too large, a
// size that overflows) keeps its old image and is never written past it.
bool PrepareLevel0(Texture2D& texture, int width, int height, TextureFormat format, ImageDescriptor& outImage)
{
    if (texture.GetDataWidth() != width || texture.GetDataHeight() != height || texture.GetTextureFormat() != format)
    {
        const uint32_t flags = texture.HasMipMap() ? uint32_t(kTextureCreateMipMaps) : 0u;
        if (!texture.InitTexture(width, height, format, flags, 1))
            return false;
    }
    if (!texture.GetPixels(outImage, 0, 0))
        return false;
    return outImage.GetWidth() == width && outImage.GetHeight() == height && outImage.GetFormat() == format;
}

// A decoded picture, top row first, before any texture is touched: a file
// that fails half-way costs no texture of its declared size.
struct DecodedPicture
{
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    std::vector<uint8_t> pixels;  // rows top first, no padding
};

// The picture into the texture's level 0, flipped to memory rows bottom-up.
bool StorePicture(Texture2D& texture, const DecodedPicture& picture, TextureFormat format)
{
    ImageDescriptor level0;
    if (!PrepareLevel0(texture, picture.width, picture.height, format, level0))
        return false;
    const size_t rowBytes = size_t(picture.width) * size_t(picture.bytesPerPixel);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(level0.GetRowPtr(picture.height - 1 - y), picture.pixels.data() + size_t(y) * rowBytes, rowBytes);
    return true;
}

// Sizes the decoders accept before they ask the library for any row memory:
// what InitTexture takes, so a hostile header costs nothing.
bool IsAcceptedPictureSize(uint64_t width, uint64_t height)
{
    return width >= 1 && height >= 1 && width <= uint64_t(kMaxTextureSide) && height <= uint64_t(kMaxTextureSide);
}
}  // namespace

const uint8_t* GetMissingImagePixels()
{
    return kMissingImage.data();
}

// --- JPEG -------------------------------------------------------------------------

namespace
{
struct JPEGErrorManager
{
    jpeg_error_mgr library;
    std::jmp_buf jump;
};

// The library's messages go to the engine's console rather than straight
// to stderr.
void JPEGOutputMessage(j_common_ptr decompressor)
{
    char message[JMSG_LENGTH_MAX];
    (*decompressor->err->format_message)(decompressor, message);
    PrintConsole("%s\n", message);
}

// The library's fatal errors print their message and come back to the
// decoder, which then fails instead of ending the process.
[[noreturn]] void JPEGErrorExit(j_common_ptr decompressor)
{
    (*decompressor->err->output_message)(decompressor);
    std::longjmp(reinterpret_cast<JPEGErrorManager*>(decompressor->err)->jump, 1);
}

struct JPEGMemorySource
{
    jpeg_source_mgr library;
    JOCTET endOfImage[2];
    bool ranOut;  // the data ended before the image did
};

bool JPEGSourceRanOut(j_decompress_ptr decompressor)
{
    return reinterpret_cast<JPEGMemorySource*>(decompressor->src)->ranOut;
}

// A whole file codes every block of every component in its DC scans, a bit
// at least each, so a progressive file's coefficient image (128 bytes a
// block) stays within 1024 times the file's size. The library refuses to
// allocate past that, rather than buy a declared picture's coefficients
// with a few bytes.
constexpr long kJPEGMemoryPerFileByte = 1024;
constexpr long kJPEGMemoryAllowance = 8L << 20;

void InitSource(j_decompress_ptr)
{
}

void TermSource(j_decompress_ptr)
{
}

// Called only when every byte is consumed: a truncated file then ends with a
// substitute end-of-image marker, so it decodes as far as its data go.
boolean FillInputBuffer(j_decompress_ptr decompressor)
{
    auto* source = reinterpret_cast<JPEGMemorySource*>(decompressor->src);
    source->ranOut = true;
    WARNMS(decompressor, JWRN_JPEG_EOF);
    source->endOfImage[0] = 0xFF;
    source->endOfImage[1] = JPEG_EOI;
    source->library.next_input_byte = source->endOfImage;
    source->library.bytes_in_buffer = 2;
    return TRUE;
}

void SkipInputData(j_decompress_ptr decompressor, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = decompressor->src;
    while (size_t(count) > source->bytes_in_buffer)
    {
        count -= long(source->bytes_in_buffer);
        FillInputBuffer(decompressor);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

// Rows from the top of the picture down, as RGB. Stops, false, where the
// data end before the picture does.
bool ReadJPEGRows(jpeg_decompress_struct& decompressor, DecodedPicture& picture, JSAMPROW scanline)
{
    const int width = picture.width;
    const int components = decompressor.output_components;
    const size_t rowBytes = size_t(width) * 3;
    while (decompressor.output_scanline < decompressor.output_height)
    {
        if (jpeg_read_scanlines(&decompressor, &scanline, 1) != 1 || JPEGSourceRanOut(&decompressor))
            return false;
        const size_t at = picture.pixels.size();
        picture.pixels.resize(at + rowBytes);
        uint8_t* target = picture.pixels.data() + at;
        if (components == 3)
        {
            // libjpeg-turbo delivers red, green, blue: the texture's order.
            std::memcpy(target, scanline, rowBytes);
        }
        else
        {
            for (int x = 0; x < width; ++x)
            {
                target[x * 3] = target[x * 3 + 1] = target[x * 3 + 2] = scanline[x];
            }
        }
    }
    return true;
}

// Everything that can jump back from the library happens in this function;
// nothing it keeps in locals changes after setjmp. The picture lives in the
// caller, so a jump leaves it to be released there.
bool DecodeJPEG(DecodedPicture& picture, const uint8_t* bytes, size_t count)
{
    jpeg_decompress_struct decompressor;
    JPEGErrorManager errors;
    decompressor.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = JPEGErrorExit;
    errors.library.output_message = JPEGOutputMessage;
    if (setjmp(errors.jump))
    {
        jpeg_destroy_decompress(&decompressor);
        return false;
    }
    jpeg_create_decompress(&decompressor);
    const uint64_t budget = uint64_t(count) * uint64_t(kJPEGMemoryPerFileByte) + uint64_t(kJPEGMemoryAllowance);
    decompressor.mem->max_memory_to_use = long(std::min<uint64_t>(budget, uint64_t(LONG_MAX)));
    SetJPEGMemorySource(decompressor, bytes, count);
    jpeg_read_header(&decompressor, TRUE);
    // Checked before decompression starts: a progressive file would otherwise
    // have the library allocate its whole coefficient image first.
    if (!IsAcceptedPictureSize(decompressor.image_width, decompressor.image_height))
    {
        jpeg_destroy_decompress(&decompressor);
        return false;
    }
    // A progressive file is read whole here.
    jpeg_start_decompress(&decompressor);

    const uint64_t rowStride = uint64_t(decompressor.output_width) * uint64_t(decompressor.output_components);
    const int components = decompressor.output_components;
    // CMYK and YCCK files have four components; the texture holds RGB.
    if (JPEGSourceRanOut(&decompressor) || rowStride > uint64_t(UINT32_MAX) || (components != 1 && components != 3))
    {
        jpeg_destroy_decompress(&decompressor);
        return false;
    }
    picture.width = int(decompressor.output_width);
    picture.height = int(decompressor.output_height);
    picture.bytesPerPixel = 3;
    JSAMPARRAY scanline =
        (*decompressor.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decompressor), JPOOL_IMAGE,
                                          JDIMENSION(rowStride), 1);
    if (!ReadJPEGRows(decompressor, picture, scanline[0]))
    {
        jpeg_destroy_decompress(&decompressor);
        return false;
    }
    jpeg_finish_decompress(&decompressor);
    const bool whole = !JPEGSourceRanOut(&decompressor);
    jpeg_destroy_decompress(&decompressor);
    return whole;
}
}  // namespace

void SetJPEGMemorySource(jpeg_decompress_struct& decompressor, const uint8_t* bytes, size_t count)
{
    if (decompressor.src == nullptr)
    {
        decompressor.src = static_cast<jpeg_source_mgr*>((*decompressor.mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(&decompressor), JPOOL_PERMANENT, sizeof(JPEGMemorySource)));
    }
    jpeg_source_mgr* source = decompressor.src;
    source->init_source = InitSource;
    source->fill_input_buffer = FillInputBuffer;
    source->skip_input_data = SkipInputData;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = TermSource;
    source->next_input_byte = bytes;
    source->bytes_in_buffer = bytes != nullptr ? count : 0;
    reinterpret_cast<JPEGMemorySource*>(source)->ranOut = false;
}

bool DecodeJPEGIntoTexture(Texture2D& texture, const uint8_t* bytes, size_t count)
{
    // The start-of-image marker first: anything else (a PNG, say) never
    // reaches the library, which would print its complaint.
    if (bytes == nullptr || count < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return false;
    DecodedPicture picture;
    return DecodeJPEG(picture, bytes, count) && StorePicture(texture, picture, kTexFormatRGB24);
}

// --- PNG decoding -------------------------------------------------------------------

namespace
{
constexpr size_t kPNGSignatureBytes = 8;
// Deflate's best case: 258 bytes from a copy of two bits or so.
constexpr uint64_t kDeflateMaxRatio = 1032;
// The screen gamma the file's own gamma is corrected to.
constexpr double kPNGScreenGamma = 2.0;

struct PNGMemoryReader
{
    const uint8_t* next;
    size_t left;
};

// A request past the end copies what remains; the library then fails on the
// damaged data.
void ReadFromMemory(png_structp png, png_bytep data, png_size_t length)
{
    auto* reader = static_cast<PNGMemoryReader*>(png_get_io_ptr(png));
    const size_t copied = length < reader->left ? length : reader->left;
    std::memcpy(data, reader->next, copied);
    reader->next += copied;
    reader->left -= copied;
    if (copied < length)
        png_error(png, "Read Error: the PNG data end early");
}

void IgnoreWarning(png_structp, png_const_charp)
{
}

// What the PNG reader holds across the library's jump back: it lives in the
// caller's frame, so it is valid whatever the jump did to registers.
struct PNGReadState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
};

void RequestARGB(png_structp png, png_infop info)
{
    const int bitDepth = png_get_bit_depth(png, info);
    const int colorType = png_get_color_type(png, info);
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool isGrey = colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (bitDepth < 8)
        png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE || (isGrey && bitDepth < 8) || hasTransparency)
        png_set_expand(png);
    if (isGrey)
        png_set_gray_to_rgb(png);
    png_set_swap_alpha(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency)
        png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    double fileGamma = 0.0;
    if (png_get_gAMA(png, info, &fileGamma) != 0)
        png_set_gamma(png, kPNGScreenGamma, fileGamma);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

bool DecodePNG(DecodedPicture& picture, PNGReadState& state, PNGMemoryReader& reader, size_t count)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_read_fn(state.png, &reader, ReadFromMemory);
    png_read_info(state.png, state.info);
    const png_uint_32 width = png_get_image_width(state.png, state.info);
    const png_uint_32 height = png_get_image_height(state.png, state.info);
    // A height of 2^30 or more would overflow the row-pointer table.
    if (!IsAcceptedPictureSize(width, height) || height >= (1u << 30))
        return false;
    // Deflate packs at most kDeflateMaxRatio bytes into one: a file too short
    // to hold its rows (each with its filter byte) ends before its picture,
    // and is refused before any row memory is asked for.
    const uint64_t storedRowBytes = png_get_rowbytes(state.png, state.info);
    if (uint64_t(height) * (storedRowBytes + 1) > uint64_t(count) * kDeflateMaxRatio)
        return false;
    RequestARGB(state.png, state.info);
    const uint64_t rowBytes = png_get_rowbytes(state.png, state.info);
    if (rowBytes > uint64_t(UINT32_MAX) || rowBytes != uint64_t(width) * 4)
        return false;

    picture.width = int(width);
    picture.height = int(height);
    picture.bytesPerPixel = 4;
    picture.pixels.resize(size_t(rowBytes) * height);
    state.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (state.rows == nullptr)
        return false;
    for (png_uint_32 i = 0; i < height; ++i)
        state.rows[i] = picture.pixels.data() + size_t(i) * size_t(rowBytes);
    // png_read_image runs every interlace pass over the same rows.
    png_read_image(state.png, state.rows);
    png_read_end(state.png, nullptr);
    return true;
}
}  // namespace

bool DecodePNGIntoTexture(Texture2D& texture, const uint8_t* bytes, size_t count)
{
    if (bytes == nullptr || count < kPNGSignatureBytes || png_sig_cmp(bytes, 0, kPNGSignatureBytes) != 0)
        return false;
    PNGReadState state;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    if (state.png == nullptr)
        return false;
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr)
    {
        png_destroy_read_struct(&state.png, nullptr, nullptr);
        return false;
    }
    PNGMemoryReader reader{bytes, count};
    DecodedPicture picture;
    const bool decoded = DecodePNG(picture, state, reader, count);
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    std::free(state.rows);
    return decoded && StorePicture(texture, picture, kTexFormatARGB32);
}

// --- Reading into a texture ---------------------------------------------------------

bool DecodeImageOrMissingImage(Texture2D& texture, const uint8_t* bytes, size_t count)
{
    if (DecodeJPEGIntoTexture(texture, bytes, count) || DecodePNGIntoTexture(texture, bytes, count))
        return true;
    if (texture.InitTexture(kMissingImageSide, kMissingImageSide, kTexFormatRGB24, 0, 1))
        std::memcpy(texture.GetImageDataForWrite(), kMissingImage.data(), kMissingImageBytes);
    return false;
}

bool Texture2D::ReadImageFile(const uint8_t* bytes, size_t count, bool compress, bool makeNoLongerReadable)
{
    // Compression on load needs a device that allows it; none here does.
    (void)compress;
    DecodeImageOrMissingImage(*this, bytes, count);
    if (makeNoLongerReadable)
    {
        m_IsReadable = false;
        m_IsUnreloadable = true;
    }
    RebuildMipmapsAndUpload();
    return true;
}

// --- PNG encoding -------------------------------------------------------------------

namespace
{
constexpr size_t kPNGOutputReserve = 4096;
// Screenshots are encoded while the game runs; the fastest level keeps the
// writer short, and the file size matters less.
constexpr int kPNGCompressionLevel = 1;

// libpng's write routine: appends each block, growing the array only to what
// it needs.
void AppendToArray(png_structp png, png_bytep data, png_size_t length)
{
    auto& output = *static_cast<dynamic_array<uint8_t>*>(png_get_io_ptr(png));
    const size_t oldSize = output.size();
    if (!output.Reserve(oldSize + length))
        png_error(png, "out of memory for the PNG output");
    output.ResizeUninitialized(oldSize + length);
    std::memcpy(output.data() + oldSize, data, length);
}

void FlushNothing(png_structp)
{
}

// Everything that can jump back from the library lives in this function,
// whose locals are all trivially destructible and none of them changed
// after setjmp.
bool WritePNG(const ImageDescriptor& image, int colorType, png_bytep* rows, dynamic_array<uint8_t>& output)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &output, AppendToArray, FlushNothing);
    png_set_compression_level(png, kPNGCompressionLevel);
    png_set_IHDR(png, info, png_uint_32(image.GetWidth()), png_uint_32(image.GetHeight()), 8, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_rows(png, rows, png_uint_32(image.GetHeight()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
}  // namespace

bool EncodeImageToPNG(const ImageDescriptor& source, dynamic_array<uint8_t>& output)
{
    const bool opaque = source.GetFormat() == kTexFormatRGB24 || source.GetFormat() == kTexFormatRGB565;
    Image temporary(source.GetWidth(), source.GetHeight(), opaque ? kTexFormatRGB24 : kTexFormatRGBA32);
    if (!temporary.BlitImage(source))
        return false;

    // Memory rows run from the bottom of the picture up; PNG rows from the top.
    std::vector<png_bytep> rows(size_t(temporary.GetHeight()));
    for (int i = 0; i < temporary.GetHeight(); ++i)
        rows[size_t(i)] = temporary.GetRowPtr(temporary.GetHeight() - 1 - i);

    output.Reserve(output.size() + kPNGOutputReserve);
    if (!WritePNG(temporary, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, rows.data(), output))
        return false;
    return !output.empty();
}

bool WriteImageToPNGFile(const ImageDescriptor& source, const std::string& path)
{
    dynamic_array<uint8_t> bytes(kMemDynamicArray);
    if (!EncodeImageToPNG(source, bytes))
        return false;
    return WriteWholeFile(path, bytes.data(), bytes.size());
}
