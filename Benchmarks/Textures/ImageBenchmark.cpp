// The blitter and mip-chain generation against pixman on the same pixels:
// an unscaled RGB565 to RGBA32 conversion (pixman widens by bit replication,
// so only the speed compares) and a full RGBA32 mip chain (pixman scaling
// each level 2:1 with its bilinear filter).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageOperations.h"

namespace
{
// Times an engine pixel routine and its pixman counterpart over identical pseudo-random input.
// Each benchmark sets up its buffers before the timed loop, so an iteration holds only the
// conversion or the scaling. Every loop ends with DoNotOptimize and ClobberMemory, because nothing
// reads the output and the compiler could otherwise drop the writes. The two mip benchmarks share
// MipChain, which holds all levels back to back in one buffer.
constexpr int kSide = 1024;

// The seed is fixed, so calls with the same count return the same bytes; this is what gives both
// halves of a pair equal input.
std::vector<uint8_t> RandomBytes(size_t count)
{
    std::mt19937 random(1024);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// --- Blit.RGB565ToRGBA32_1024 ---

void BlitVorna(benchmark::State& state)
{
    std::vector<uint8_t> source = RandomBytes(size_t(kSide) * kSide * 2);
    std::vector<uint8_t> destination(size_t(kSide) * kSide * 4);
    const ImageDescriptor from(kSide, kSide, kSide * 2, kTexFormatRGB565, source.data());
    const ImageDescriptor into(kSide, kSide, kSide * 4, kTexFormatRGBA32, destination.data());
    for (auto _ : state)
    {
        into.BlitImage(from, kImageBlitCopy);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    // Counts source bytes, 1024 x 1024 x 2 = 2 MiB an iteration, not the 4 MiB written. BlitPixman
    // must count the same way for the rates to compare.
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 2);
}

void BlitPixman(benchmark::State& state)
{
    std::vector<uint8_t> source = RandomBytes(size_t(kSide) * kSide * 2);
    std::vector<uint8_t> destination(size_t(kSide) * kSide * 4);
    // Pixman takes the stride in bytes and needs a multiple of 4; 2048 and 4096 both qualify. It
    // borrows the pixels, so the vectors must outlive the images.
    pixman_image_t* from = pixman_image_create_bits(PIXMAN_r5g6b5, kSide, kSide,
                                                    reinterpret_cast<uint32_t*>(source.data()), kSide * 2);
    // Pixman names channels from the high bits of a native word down, so on a little-endian
    // machine this format lies in memory as R, G, B, A.
    pixman_image_t* into = pixman_image_create_bits(PIXMAN_a8b8g8r8, kSide, kSide,
                                                    reinterpret_cast<uint32_t*>(destination.data()), kSide * 4);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, into, 0, 0, 0, 0, 0, 0, kSide, kSide);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(from);
    pixman_image_unref(into);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 2);
}

// --- Image.CreateMipMap1024 ---

struct MipChain
{
    // Tightly packed, the levels from 1024 down to 1 hold 1,398,101 pixels, or 5,592,404 bytes;
    // MipMapPixman walks the buffer on that assumption.
    MipChain() : bytes(size_t(CalculateImageMipMapSize(kSide, kSide, kTexFormatRGBA32)))
    {
        const std::vector<uint8_t> level0 = RandomBytes(size_t(kSide) * kSide * 4);
        std::copy(level0.begin(), level0.end(), bytes.begin());
    }
    std::vector<uint8_t> bytes;
};

void MipMapVorna(benchmark::State& state)
{
    MipChain chain;
    for (auto _ : state)
    {
        CreateMipMap(chain.bytes.data(), kSide, kSide, 1, kTexFormatRGBA32);
        benchmark::DoNotOptimize(chain.bytes.data());
        benchmark::ClobberMemory();
    }
}

void MipMapPixman(benchmark::State& state)
{
    MipChain chain;
    // One image per level over the same chain; each level is the previous
    // one scaled 2:1, so every output pixel filters a 2 x 2 block.
    std::vector<pixman_image_t*> levels;
    uint8_t* level = chain.bytes.data();
    // Integer halving takes side from 1 to 0 and ends the loop, after 11 images.
    for (int side = kSide; side >= 1; side /= 2)
    {
        levels.push_back(pixman_image_create_bits(PIXMAN_a8b8g8r8, side, side, reinterpret_cast<uint32_t*>(level),
                                                  side * 4));
        level += size_t(side) * size_t(side) * 4;
    }
    // The transform maps destination to source, so a scale of 2 halves the picture. Destination
    // centre 0.5 lands on 1.0, midway between source pixels 0 and 1, which gives the two equal
    // weight.
    pixman_transform_t halving;
    pixman_transform_init_scale(&halving, pixman_double_to_fixed(2.0), pixman_double_to_fixed(2.0));
    for (size_t i = 0; i + 1 < levels.size(); ++i)
    {
        pixman_image_set_transform(levels[i], &halving);
        pixman_image_set_filter(levels[i], PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_repeat(levels[i], PIXMAN_REPEAT_PAD);
    }
    for (auto _ : state)
    {
        // side is the size of the level being written: 512 for levels[1], down to 1 for
        // levels[10]. The order matters, since each pass reads what the one before it wrote.
        int side = kSide / 2;
        for (size_t i = 0; i + 1 < levels.size(); ++i, side = side > 1 ? side / 2 : 1)
            pixman_image_composite32(PIXMAN_OP_SRC, levels[i], nullptr, levels[i + 1], 0, 0, 0, 0, 0, 0, side, side);
        benchmark::DoNotOptimize(chain.bytes.data());
        benchmark::ClobberMemory();
    }
    for (pixman_image_t* image : levels)
        pixman_image_unref(image);
}
}  // namespace

BENCHMARK(BlitVorna)->Name("Blit.RGB565ToRGBA32_1024/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(BlitPixman)->Name("Blit.RGB565ToRGBA32_1024/pixman")->Unit(benchmark::kMicrosecond);
BENCHMARK(MipMapVorna)->Name("Image.CreateMipMap1024/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(MipMapPixman)->Name("Image.CreateMipMap1024/pixman")->Unit(benchmark::kMicrosecond);
