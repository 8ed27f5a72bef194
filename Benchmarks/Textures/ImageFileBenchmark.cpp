// A 1024 x 1024 picture decoded into a texture, against the library read
// directly into one buffer with the same transforms: PNG (RGBA, made by the
// engine's encoder) and JPEG (colour, made by libjpeg here).
#include <benchmark/benchmark.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageFileFormats.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Times decoding of in-memory PNG and JPEG pictures, through the engine and through the bare
// libraries. The encoded pictures are built once, on first use, and kept in function-level
// statics, so both sides read the same bytes and encoding stays out of the timed loops.
// DecodeVorna serves both formats on the engine side, decoding into one texture over a null
// graphics device. The direct versions reuse one pixel buffer but set up and tear down the
// library's decoder in every iteration, and store the file's top row last.
constexpr int kSide = 1024;

// Gradients with some noise: compresses like a photograph or a UI sheet,
// neither flat nor random.
std::vector<uint8_t> MakePixels(int channels)
{
    std::mt19937 random(76);
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * size_t(channels));
    // The sum can pass 255 and wraps in the cast: at x = 768, y = 0, c = 0 the ramp gives 256,
    // which is stored as 0 plus noise of 0 to 15. The gradients are therefore sawtooths with sharp
    // edges.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(size_t(y) * kSide + size_t(x)) * size_t(channels) + size_t(c)] =
                    uint8_t((x / 3 + y / 5 + c * 60) + int(random() % 16));
    return pixels;
}

const std::vector<uint8_t>& PNGBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        Image image(kSide, kSide, kTexFormatRGBA32);
        const std::vector<uint8_t> pixels = MakePixels(4);
        // One copy for the whole picture relies on the image's rows being contiguous, 4096 bytes
        // each with no padding.
        std::memcpy(image.GetImageData(), pixels.data(), pixels.size());
        dynamic_array<uint8_t> encoded(kMemDynamicArray);
        EncodeImageToPNG(image, encoded);
        return std::vector<uint8_t>(encoded.begin(), encoded.end());
    }();
    return bytes;
}

const std::vector<uint8_t>& JPEGBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        const std::vector<uint8_t> pixels = MakePixels(3);
        jpeg_compress_struct compressor;
        jpeg_error_mgr errors;
        // The standard handler prints a message and exits the process on a fatal error, so no
        // libjpeg call here needs its failure checked. It must be installed before the compressor
        // is created, as creation can already report errors.
        compressor.err = jpeg_std_error(&errors);
        jpeg_create_compress(&compressor);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // Given a null buffer and zero size, libjpeg allocates the output itself and enlarges it
        // as needed. The caller then owns it, hence the free below.
        jpeg_mem_dest(&compressor, &buffer, &size);
        compressor.image_width = kSide;
        compressor.image_height = kSide;
        compressor.input_components = 3;
        compressor.in_color_space = JCS_RGB;
        // The defaults are derived from in_color_space, so that must be set first. They also set a
        // quality, so the call that picks 90 has to follow.
        jpeg_set_defaults(&compressor);
        jpeg_set_quality(&compressor, 90, TRUE);
        jpeg_start_compress(&compressor, TRUE);
        while (compressor.next_scanline < compressor.image_height)
        {
            JSAMPROW row = const_cast<JSAMPROW>(&pixels[size_t(compressor.next_scanline) * kSide * 3]);
            jpeg_write_scanlines(&compressor, &row, 1);
        }
        jpeg_finish_compress(&compressor);
        // buffer and size hold their final values only after jpeg_finish_compress.
        std::vector<uint8_t> out(buffer, buffer + size);
        jpeg_destroy_compress(&compressor);
        std::free(buffer);
        return out;
    }();
    return bytes;
}

void DecodeVorna(benchmark::State& state, bool png)
{
    SetGfxDevice(std::make_unique<GfxDeviceNull>(GraphicsCaps()));
    const std::vector<uint8_t>& bytes = png ? PNGBytes() : JPEGBytes();
    {
        // The inner scope destroys the texture while the graphics device is still installed.
        Texture2D texture(kMemTexture);
        for (auto _ : state)
        {
            const bool decoded = png ? DecodePNGIntoTexture(texture, bytes.data(), bytes.size())
                                     : DecodeJPEGIntoTexture(texture, bytes.data(), bytes.size());
            if (!decoded)
            {
                // SkipWithError does not leave the loop by itself, so the break is needed.
                state.SkipWithError("the picture did not decode");
                break;
            }
            benchmark::DoNotOptimize(texture.GetImageData());
        }
    }
    SetGfxDevice(nullptr);
}

// A read cursor over the encoded bytes: next advances as left shrinks, so next + left stays at the
// end of the buffer.
struct Reader
{
    const uint8_t* next;
    size_t left;
};

void ReadMemory(png_structp png, png_bytep data, png_size_t length)
{
    auto& reader = *static_cast<Reader*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in ReadPNGDirect, so the copy below never
    // runs past the buffer.
    if (length > reader.left)
        png_error(png, "past the end");
    std::memcpy(data, reader.next, length);
    reader.next += length;
    reader.left -= length;
}

// The same transforms the engine asks for on an RGBA file, bottom-up rows.
bool ReadPNGDirect(const std::vector<uint8_t>& bytes, uint8_t* pixels, png_bytep* rows)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Reached a second time, with a nonzero value, when libpng reports an error. png and info are
    // not changed between setjmp and the jump, so they are still valid to destroy here.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    Reader reader{bytes.data(), bytes.size()};
    png_set_read_fn(png, &reader, ReadMemory);
    png_read_info(png, info);
    // Turns RGBA into ARGB byte order. Transforms have to be requested before
    // png_read_update_info, which applies them to the row layout.
    png_set_swap_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Row 0 of the file goes to offset 1023 x 4096 = 4,190,208 and row 1023 to offset 0, so the
    // picture is flipped without a second pass.
    for (int i = 0; i < kSide; ++i)
        rows[i] = pixels + size_t(kSide - 1 - i) * kSide * 4;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void PNGDirect(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = PNGBytes();
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    std::vector<png_bytep> rows(kSide);
    for (auto _ : state)
    {
        if (!ReadPNGDirect(bytes, pixels.data(), rows.data()))
        {
            state.SkipWithError("the picture did not decode");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}

void JPEGDirect(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = JPEGBytes();
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 3);
    for (auto _ : state)
    {
        jpeg_decompress_struct decompressor;
        jpeg_error_mgr errors;
        decompressor.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&decompressor);
        jpeg_mem_src(&decompressor, bytes.data(), bytes.size());
        jpeg_read_header(&decompressor, TRUE);
        jpeg_start_decompress(&decompressor);
        while (decompressor.output_scanline < decompressor.output_height)
        {
            // output_scanline is the next row to come and advances with each read: row 0 goes to
            // offset 1023 x 3072 = 3,142,656. Three bytes a pixel holds because libjpeg's default
            // output for a colour file is RGB.
            JSAMPROW row = &pixels[size_t(kSide - 1 - int(decompressor.output_scanline)) * kSide * 3];
            jpeg_read_scanlines(&decompressor, &row, 1);
        }
        jpeg_finish_decompress(&decompressor);
        jpeg_destroy_decompress(&decompressor);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void PNGVorna(benchmark::State& state)
{
    DecodeVorna(state, true);
}

void JPEGVorna(benchmark::State& state)
{
    DecodeVorna(state, false);
}
}  // namespace

BENCHMARK(PNGVorna)->Name("Png.Decode1024/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(PNGDirect)->Name("Png.Decode1024/libpng")->Unit(benchmark::kMillisecond);
BENCHMARK(JPEGVorna)->Name("Jpeg.Decode1024/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(JPEGDirect)->Name("Jpeg.Decode1024/libjpeg")->Unit(benchmark::kMillisecond);
