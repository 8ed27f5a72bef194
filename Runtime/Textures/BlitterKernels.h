#pragma once
// The blitter's internals: the known layouts that have hand-specialised
// kernels, the luminance table and the kernel tables SetupBlitter chooses
// from. Only Blitter.cpp and BlitterKernels.cpp include this.
#include <bit>
#include <cstdint>
#include <cstring>

#include "Runtime/Textures/Blitter.h"

static_assert(std::endian::native == std::endian::little, "pixel words are read as little-endian integers");

namespace BlitterDetail
{
enum KnownLayout : int
{
    kKnownI8,
    kKnownRGB332,
    kKnownRGB565,
    kKnownRGB888,
    kKnownARGB1555,
    kKnownARGB4444,
    kKnownARGB8888,
    kKnownLayoutCount,
    kNotKnown = -1,
};

// Constants, so the list is never built at run time and no thread can see
// it half made.
inline constexpr PixelFormat kKnownLayouts[kKnownLayoutCount] = {
    PixelFormat(8, 0xFF, 0, PixelFormat::kInteger),
    PixelFormat(8, 0xE0, 0x1C, 0x03, 0, PixelFormat::kInteger),
    PixelFormat(16, 0xF800, 0x07E0, 0x001F, 0, PixelFormat::kInteger),
    PixelFormat(24, 0xFF0000, 0x00FF00, 0x0000FF, 0, PixelFormat::kInteger),
    PixelFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000, PixelFormat::kInteger),
    PixelFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000, PixelFormat::kInteger),
    PixelFormat(32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000, PixelFormat::kInteger),
};

constexpr KnownLayout FindKnownLayout(const PixelFormat& layout)
{
    for (int i = 0; i < kKnownLayoutCount; ++i)
    {
        if (kKnownLayouts[i] == layout)
            return KnownLayout(i);
    }
    return kNotKnown;
}

/// The three weighted columns of one luminance entry.
struct LuminanceEntry
{
    uint8_t red;    // i x 0.299
    uint8_t green;  // i x 0.587
    uint8_t blue;   // i x 0.114
};
/// 256 entries, built on first use under the language's one-time guard:
/// screenshots blit on a worker thread while the main thread may blit too.
const LuminanceEntry* GetLuminanceTable();

// --- Pixel words ---

template <int Bytes>
inline uint32_t LoadPixel(const uint8_t* p)
{
    if constexpr (Bytes == 1)
        return p[0];
    else if constexpr (Bytes == 2)
    {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    else if constexpr (Bytes == 3)
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    else
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <int Bytes>
inline void StorePixel(uint8_t* p, uint32_t v)
{
    if constexpr (Bytes == 1)
        p[0] = uint8_t(v);
    else if constexpr (Bytes == 2)
    {
        const uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
    }
    else if constexpr (Bytes == 3)
    {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
    else
        std::memcpy(p, &v, 4);
}

// --- Channel alignments (a shift d becomes left d or right -d) ---

constexpr int HighestBit(uint32_t mask)
{
    return int(std::bit_width(mask)) - 1;
}

constexpr BlitChannel FromShift(int d, uint32_t mask)
{
    BlitChannel c;
    c.leftShift = d >= 1 ? uint32_t(d) : 0;
    c.rightShift = d >= 1 ? 0 : uint32_t(-d);
    c.mask = mask;
    return c;
}

/// Between direct channels: the source's top bits land on the destination's.
constexpr BlitChannel MaskToMask(uint32_t dstMask, uint32_t srcMask)
{
    if (dstMask == 0 || srcMask == 0)
        return {};
    BlitChannel c = FromShift(HighestBit(dstMask) - HighestBit(srcMask), 0);
    c.mask = dstMask & ((srcMask >> c.rightShift) << c.leftShift);
    return c;
}

/// A channel brought to 8 bits, its top bit on bit 7.
constexpr BlitChannel ToEightBits(uint32_t srcMask)
{
    if (srcMask == 0)
        return {};
    BlitChannel c = FromShift(7 - HighestBit(srcMask), 0);
    c.mask = ((srcMask >> c.rightShift) << c.leftShift) & 255u;
    return c;
}

/// An 8-bit value placed in a destination channel.
constexpr BlitChannel FromEightBits(uint32_t dstMask)
{
    if (dstMask == 0)
        return {};
    BlitChannel c = FromShift(HighestBit(dstMask) - 7, 0);
    c.mask = dstMask & ((255u >> c.rightShift) << c.leftShift);
    return c;
}

/// A filtered channel: its 8 bits ending at the channel's top bit; absent
/// channels get right shift 32 and mask 0 (kernels shift by the amount
/// modulo 32, which the zero mask makes harmless).
constexpr BlitChannel FilterChannel(uint32_t mask)
{
    if (mask == 0)
        return {0, 32, 0};
    BlitChannel c = FromShift(7 - HighestBit(mask), 0);
    c.mask = mask & ((255u >> c.leftShift) << c.rightShift);
    return c;
}

inline uint32_t Move(uint32_t p, const BlitChannel& c)
{
    return c.mask & ((p >> c.rightShift) << c.leftShift);
}

// --- Kernel tables (BlitterKernels.cpp) ---

/// By bytes per pixel 1 to 4 (index bytes - 1).
BlitRowKernel GetPointScaledCopyKernel(int bytes);
/// Between two different known layouts other than I8; null for any other pair.
BlitRowKernel GetSpecialisedConversionKernel(KnownLayout src, KnownLayout dst, bool scaled);
/// By (source bytes, destination bytes), 1 to 4 each.
BlitRowKernel GetGenericConversionKernel(int srcBytes, int dstBytes, bool scaled, bool toIntensity);
/// RGB565, RGB888, ARGB1555, ARGB4444 and ARGB8888; null for the others.
BlitRowKernel GetSpecialisedBilinearKernel(KnownLayout layout);
/// By bytes per pixel 1 to 4.
BlitRowKernel GetGenericBilinearKernel(int bytes, bool intensity);
/// The generic bilinear kernel's shape for a 4-byte direct layout whose four
/// channels are its four bytes (RGBA32, ARGB32).
BlitRowKernel GetByteLanesBilinearKernel();
}  // namespace BlitterDetail
