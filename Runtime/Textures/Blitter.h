#pragma once
// The pixel-format blitter: copies a rectangle of pixels from one surface to
// another, converting between pixel layouts and optionally scaling by 16.16
// fixed-point stepping (point sampled, or bilinear for a blit within one
// layout). A layout is a description (bits per pixel and a bit mask per
// channel), not a list of formats; ImageDescriptor::BlitImage maps texture
// formats onto layouts.
//
// Once per blit a conversion record (shifts and masks per channel) is built
// and one row kernel chosen; the blit is then one kernel call per destination
// row. Any thread may blit; the one-time tables are built under a guard.
#include <cstdint>

/// A pixel layout. Integer layouts are 1 to 4 bytes per pixel, read and
/// written as little-endian words; the float layout is only ever copied.
struct PixelFormat
{
    static constexpr uint32_t kBitsMask = 0xFFFF;
    static constexpr uint32_t kInteger = 1u << 31;
    static constexpr uint32_t kFloat = 1u << 29;
    static constexpr uint32_t kDirect = 1u << 28;     // R, G, B and A channels
    static constexpr uint32_t kIntensity = 1u << 27;  // one intensity channel (in the B mask) and A

    uint32_t flags = 0;  // bits per pixel | kind | kDirect or kIntensity
    uint32_t rMask = 0;  // 0 in an intensity layout
    uint32_t gMask = 0;  // 0 in an intensity layout
    uint32_t bMask = 0;  // blue; the intensity channel of an intensity layout
    uint32_t aMask = 0;  // 0 when the layout has no alpha

    constexpr PixelFormat() = default;
    /// A direct-colour layout; kind is kInteger or kFloat.
    constexpr PixelFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t kind)
        : flags(bits | kind | kDirect), rMask(r), gMask(g), bMask(b), aMask(a)
    {
    }
    /// An intensity layout; kind is kInteger or kFloat.
    constexpr PixelFormat(uint32_t bits, uint32_t intensity, uint32_t a, uint32_t kind)
        : flags(bits | kind | kIntensity), bMask(intensity), aMask(a)
    {
    }

    constexpr uint32_t GetBitsPerPixel() const { return flags & kBitsMask; }
    constexpr int GetBytesPerPixel() const { return int(GetBitsPerPixel() / 8); }
    constexpr bool IsInteger() const { return (flags & kInteger) != 0; }
    constexpr bool IsIntensity() const { return (flags & kIntensity) != 0; }

    friend constexpr bool operator==(const PixelFormat& x, const PixelFormat& y)
    {
        return x.flags == y.flags && x.rMask == y.rMask && x.gMask == y.gMask && x.bMask == y.bMask &&
               x.aMask == y.aMask;
    }
};

/// Rows of pixels in memory: row 0 at pixels, each next row pitch bytes on.
struct Surface
{
    int width = 0;
    int height = 0;
    int pitch = 0;
    PixelFormat layout;
    uint8_t* pixels = nullptr;

    Surface() = default;
    Surface(int inWidth, int inHeight, int inPitch, const PixelFormat& inLayout, uint8_t* inPixels)
        : width(inWidth), height(inHeight), pitch(inPitch), layout(inLayout), pixels(inPixels)
    {
    }
};

/// The blit modes: copy the overlap unscaled, scale by point sampling, or
/// scale with bilinear filtering (point sampling when the layouts differ).
enum BlitSurfaceMode : int
{
    kBlitSurfaceCopy = 0,
    kBlitSurfacePointScale = 1,
    kBlitSurfaceBilinearScale = 2,
};

/// Blits src into dst with the mode (any other value copies). Returns whether
/// anything was written: false for a zero size or a null pixel pointer on
/// either side, for a converting or scaling blit of the float layout (which
/// logs an error), and for a scaling blit with a side of 32768 or more, which
/// the 16.16 stepping cannot address.
bool BlitSurface(const Surface& dst, const Surface& src, int mode);

// --- The conversion record, for the blitter's own tests ---

/// One channel's move: the channel is mask AND ((pixel >> rightShift) <<
/// leftShift). A channel with mask 0 contributes nothing.
struct BlitChannel
{
    uint32_t leftShift = 0;
    uint32_t rightShift = 0;
    uint32_t mask = 0;
};

struct BlitRowJob;
struct Blitter;
using BlitRowKernel = void (*)(const Blitter& blitter, const BlitRowJob& job);

/// What one row kernel call processes.
struct BlitRowJob
{
    uint8_t* destination = nullptr;
    const uint8_t* source = nullptr;
    const uint8_t* sourceNextRow = nullptr;  // the row below, for filtering (the row itself at the last row)
    int pixelCount = 0;
    uint32_t xStart = 0;     // 16.16
    uint32_t xStep = 0;      // 16.16
    uint32_t yFraction = 0;  // 0 to 65535
    int lastSourceX = 0;     // the filter's right neighbour is clamped to it
};

struct Blitter
{
    enum Operation : uint32_t
    {
        kScale = 1,
        kConvert = 2,
        kFilter = 4,
    };

    BlitChannel r, g, b, a;
    BlitChannel intensity;  // placement of the computed intensity, or the filtered intensity channel
    uint32_t alphaFill = 0;  // ORed into every converted pixel
    uint32_t operation = 0;
    BlitRowKernel kernel = nullptr;
};

/// Fills the record for the operation and picks the row kernel; leaves the
/// kernel null when either layout has more than 32 bits per pixel.
void SetupBlitter(Blitter& blitter, const PixelFormat& dst, const PixelFormat& src, uint32_t operation);
