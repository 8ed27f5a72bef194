#include "Runtime/Textures/ImageFileFormats.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Textures/Image.h"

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
