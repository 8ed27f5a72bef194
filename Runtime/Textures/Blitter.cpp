/*
 * Runs a blit from one surface to another: it checks both, decides whether to convert, scale or
 * filter, then copies the rows or calls one row kernel per destination row. BlitSurface turns
 * layouts, sizes and mode into operation bits, and SetupBlitter turns those bits into a kernel and
 * the channel record it may read. For a scaling blit, Stepping gives the 16.16 start and step of
 * both axes; BlitSurface walks the rows itself and passes the column stepping on in a BlitRowJob.
 * SetupBlitter reports an unsupported layout as a null kernel, so the kernel must be tested before
 * the row loops.
 */
#include "Runtime/Textures/Blitter.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Textures/BlitterKernels.h"
#include "Runtime/Textures/TexturesMessages.h"

using namespace BlitterDetail;

namespace
{
// The 16.16 stepping holds side << 16 in a signed 32-bit word.
constexpr int kMaxScaledSide = 32767;

void SetupConversion(Blitter& blitter, const PixelFormat& dst, const PixelFormat& src, bool scaled)
{
    const int srcBytes = src.GetBytesPerPixel();
    const int dstBytes = dst.GetBytesPerPixel();
    const KnownLayout knownSrc = FindKnownLayout(src);
    const KnownLayout knownDst = FindKnownLayout(dst);
    if (knownSrc != kNotKnown && knownDst != kNotKnown)
    {
        if (BlitRowKernel kernel = GetSpecialisedConversionKernel(knownSrc, knownDst, scaled))
        {
            // Specialised kernels have their shifts compiled in and ignore the record, so the
            // channels may stay empty.
            blitter.kernel = kernel;
            return;
        }
    }

    // An intensity source feeds its one channel to R, G and B.
    const uint32_t srcR = src.IsIntensity() ? src.bMask : src.rMask;
    const uint32_t srcG = src.IsIntensity() ? src.bMask : src.gMask;
    const uint32_t srcB = src.bMask;
    // A source without alpha always gives opaque pixels.
    blitter.alphaFill = src.aMask == 0 ? dst.aMask : 0;
    blitter.a = MaskToMask(dst.aMask, src.aMask);
    if (dst.IsIntensity())
    {
        // For an intensity destination, r, g and b extract 8-bit indexes into the luminance table
        // instead of destination bits; intensity then places the weighted sum.
        blitter.r = ToEightBits(srcR);
        blitter.g = ToEightBits(srcG);
        blitter.b = ToEightBits(srcB);
        blitter.intensity = FromEightBits(dst.bMask);
        blitter.kernel = GetGenericConversionKernel(srcBytes, dstBytes, scaled, true);
    }
    else
    {
        blitter.r = MaskToMask(dst.rMask, srcR);
        blitter.g = MaskToMask(dst.gMask, srcG);
        blitter.b = MaskToMask(dst.bMask, srcB);
        blitter.kernel = GetGenericConversionKernel(srcBytes, dstBytes, scaled, false);
    }
}

// Whether R, G, B and A are the four bytes of the pixel, in any order.
bool ChannelsAreTheFourBytes(const Blitter& blitter)
{
    uint32_t bytesSeen = 0;
    for (const BlitChannel* c : {&blitter.r, &blitter.g, &blitter.b, &blitter.a})
    {
        if (c->leftShift != 0 || c->rightShift % 8 != 0 || c->rightShift > 24 || c->mask != 0xFFu << c->rightShift)
            return false;
        bytesSeen |= 1u << (c->rightShift / 8);
    }
    // A byte used twice leaves another bit clear and fails: right shifts 16, 8, 0 and 24 set 4 | 2
    // | 1 | 8 = 0xF.
    return bytesSeen == 0xF;
}

void SetupFilter(Blitter& blitter, const PixelFormat& layout)
{
    if (BlitRowKernel kernel = GetSpecialisedBilinearKernel(FindKnownLayout(layout)))
    {
        blitter.kernel = kernel;
        return;
    }
    blitter.a = FilterChannel(layout.aMask);
    if (layout.IsIntensity())
    {
        blitter.intensity = FilterChannel(layout.bMask);
        blitter.r = blitter.g = blitter.b = FilterChannel(0);
    }
    else
    {
        blitter.r = FilterChannel(layout.rMask);
        blitter.g = FilterChannel(layout.gMask);
        blitter.b = FilterChannel(layout.bMask);
        blitter.intensity = FilterChannel(0);
    }
    // The channels above must be filled even if the byte-lanes kernel replaces this one, because
    // that kernel hands an odd last pixel to the scalar kernel, which reads them.
    blitter.kernel = GetGenericBilinearKernel(layout.GetBytesPerPixel(), layout.IsIntensity());
    if (layout.GetBytesPerPixel() == 4 && !layout.IsIntensity() && ChannelsAreTheFourBytes(blitter))
        blitter.kernel = GetByteLanesBilinearKernel();
}

// The 16.16 start and step of one axis.
struct AxisStepping
{
    uint32_t start;
    uint32_t step;
};

AxisStepping Stepping(int srcSide, int dstSide, bool filter)
{
    const int32_t scaledSide = int32_t(srcSide) << 16;
    if (!filter)
    {
        // Starting half a step in samples the middle of each output pixel: 4 to 8 gives step 32768
        // and start 16384, so source pixels 0, 0, 1, 1, 2, 2, 3, 3. Rounding the step down keeps
        // the last index below srcSide.
        const int32_t step = scaledSide / dstSide;
        return {uint32_t(step) >> 1, uint32_t(step)};
    }
    if (dstSide < srcSide)
    {
        // Minifying: output pixel i samples (i + 0.5) x step - 0.5.
        const int32_t step = scaledSide / dstSide;
        // The step is at least 65536 here, so the subtraction cannot wrap. For 4 to 2 the step is
        // 131072 and the start 32768, which samples at 0.5 and 2.5.
        return {(uint32_t(step) >> 1) - 32768u, uint32_t(step)};
    }
    // Magnifying: the first and last outputs land on the first and last source pixels.
    const int32_t step = (scaledSide - 65536) / std::max(dstSide - 1, 1);
    // Rounding down keeps the last sample from passing the last source pixel: 3 to 4 gives step
    // 43690, and three steps reach 131070, just under 2 x 65536.
    return {0, uint32_t(step)};
}

// Copies the overlap of two surfaces of equal layout, which is why the source's pixel size serves
// for both. This is the one path open to the float layout.
void CopyRows(const Surface& dst, const Surface& src)
{
    const int rows = std::min(src.height, dst.height);
    const size_t rowBytes = size_t(std::min(src.width, dst.width)) * size_t(src.layout.GetBytesPerPixel());
    for (int y = 0; y < rows; ++y)
        std::memmove(dst.pixels + intptr_t(y) * dst.pitch, src.pixels + intptr_t(y) * src.pitch, rowBytes);
}
}  // namespace

void SetupBlitter(Blitter& blitter, const PixelFormat& dst, const PixelFormat& src, uint32_t operation)
{
    // Clears masks and kernel left from an earlier setup, so that an early return leaves the
    // kernel null.
    blitter = Blitter();
    blitter.operation = operation;
    if (dst.GetBitsPerPixel() > 32 || src.GetBitsPerPixel() > 32)
        return;
    const bool scale = (operation & Blitter::kScale) != 0;
    if ((operation & Blitter::kConvert) != 0)
        SetupConversion(blitter, dst, src, scale);
    else if ((operation & Blitter::kFilter) != 0)
        SetupFilter(blitter, src);
    else if (scale)
        blitter.kernel = GetPointScaledCopyKernel(src.GetBytesPerPixel());
}

bool BlitSurface(const Surface& dst, const Surface& src, int mode)
{
    GetLuminanceTable();
    if (dst.width <= 0 || dst.height <= 0 || dst.pixels == nullptr || src.width <= 0 || src.height <= 0 ||
        src.pixels == nullptr)
        return false;

    const bool convert = !(dst.layout == src.layout);
    const bool sizeDiffers = dst.width != src.width || dst.height != src.height;
    uint32_t operation = convert ? uint32_t(Blitter::kConvert) : 0u;
    if (sizeDiffers && mode == kBlitSurfacePointScale)
        operation |= Blitter::kScale;
    else if (sizeDiffers && mode == kBlitSurfaceBilinearScale)
        operation |= Blitter::kScale | Blitter::kFilter;

    // A size difference in copy mode, or in an unknown mode, sets no bit, so it also ends here.
    if (operation == 0)
    {
        CopyRows(dst, src);
        return true;
    }
    if (!dst.layout.IsInteger() || !src.layout.IsInteger())
    {
        LogError(kFloatBlittingNotSupported);
        return false;
    }
    const bool scale = (operation & Blitter::kScale) != 0;
    if (scale && std::max({dst.width, dst.height, src.width, src.height}) > kMaxScaledSide)
        return false;
    // A converting blit is never filtered, only point-sampled.
    if (convert)
        operation &= ~uint32_t(Blitter::kFilter);

    Blitter blitter;
    SetupBlitter(blitter, dst.layout, src.layout, operation);
    if (blitter.kernel == nullptr)
        return false;

    BlitRowJob job;
    if (!scale)
    {
        job.pixelCount = std::min(src.width, dst.width);
        job.lastSourceX = src.width - 1;
        const int rows = std::min(src.height, dst.height);
        for (int y = 0; y < rows; ++y)
        {
            job.destination = dst.pixels + intptr_t(y) * dst.pitch;
            job.source = src.pixels + intptr_t(y) * src.pitch;
            job.sourceNextRow = job.source;
            blitter.kernel(blitter, job);
        }
        return true;
    }

    // Read after the filter bit was cleared for converting blits, so that the stepping matches the
    // point-sampling kernel they get.
    const bool filter = (operation & Blitter::kFilter) != 0;
    const AxisStepping xAxis = Stepping(src.width, dst.width, filter);
    const AxisStepping yAxis = Stepping(src.height, dst.height, filter);
    job.pixelCount = dst.width;
    job.xStart = xAxis.start;
    job.xStep = xAxis.step;
    job.lastSourceX = src.width - 1;
    uint32_t y = yAxis.start;
    for (int row = 0; row < dst.height; ++row, y += yAxis.step)
    {
        const int sourceRow = int(y >> 16);
        job.destination = dst.pixels + intptr_t(row) * dst.pitch;
        job.source = src.pixels + intptr_t(sourceRow) * src.pitch;
        // The last row is its own neighbour, which keeps a filtering kernel inside the source.
        job.sourceNextRow = sourceRow + 1 < src.height ? job.source + src.pitch : job.source;
        job.yFraction = y & 0xFFFF;
        blitter.kernel(blitter, job);
    }
    return true;
}
