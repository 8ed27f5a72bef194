/*
 * Reads PNG data through libpng into a StoredPNG without any conversion. A file is first loaded
 * into memory, then its signature is checked, and ReadRows copies header and rows out; every
 * failure ends as false.
 */
#include "Tests/Runtime/Textures/PNGTestSupport.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
struct MemoryReader
{
    const uint8_t* next;
    size_t left;
};

void ReadFromMemory(png_structp png, png_bytep data, png_size_t length)
{
    auto& reader = *static_cast<MemoryReader*>(png_get_io_ptr(png));
    // png_error does not return: it jumps back to the setjmp in ReadRows, so the copy below never
    // runs past the buffer.
    if (length > reader.left)
        png_error(png, "read past the end");
    std::memcpy(data, reader.next, length);
    reader.next += length;
    reader.left -= length;
}

void IgnoreWarning(png_structp, png_const_charp)
{
}

// Only trivially destructible locals between setjmp and the jump.
bool ReadRows(MemoryReader& reader, StoredPNG& out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    // Without an info structure setjmp is not reached. Otherwise any libpng error lands here a
    // second time, and both structures are freed.
    if (info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    out.bitDepth = png_get_bit_depth(png, info);
    out.colorType = png_get_color_type(png, info);
    out.channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // The row pointers belong to the PNG structures, so the rows are copied before these are
    // destroyed.
    png_bytepp rows = png_get_rows(png, info);
    out.rows.resize(size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        out.rows[size_t(y)].assign(rows[y], rows[y] + rowBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
}  // namespace

// Assumes one byte per channel: with 3 channels, pixel 2 is bytes 6 to 8. A row outside the
// picture throws.
std::vector<uint8_t> StoredPNG::Pixel(int x, int y) const
{
    const auto& row = rows.at(size_t(y));
    const auto first = row.begin() + ptrdiff_t(x) * channels;
    return std::vector<uint8_t>(first, first + channels);
}

bool ReadStoredPNG(const uint8_t* bytes, size_t count, StoredPNG& out)
{
    // Clears results of an earlier call, so a rejected file leaves the defaults.
    out = StoredPNG();
    if (count < 8 || png_sig_cmp(bytes, 0, 8) != 0)
        return false;
    MemoryReader reader{bytes, count};
    return ReadRows(reader, out);
}

bool ReadStoredPNGFile(const std::string& path, StoredPNG& out)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives no bytes and fails the length check.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ReadStoredPNG(bytes.data(), bytes.size(), out);
}

bool PassesPngcheck(const std::string& path)
{
    const std::string command = "pngcheck -q '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
