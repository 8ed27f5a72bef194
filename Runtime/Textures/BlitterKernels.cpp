// The blitter's row kernels. Every kernel processes one destination row of
// job.pixelCount pixels; scaled kernels read source pixel x >> 16, x running
// from job.xStart by job.xStep in 16.16 fixed point.
//
// Index:
//   --- Luminance table ---
//   --- Plain point-scaled copies ---
//   --- Specialised conversions (known layouts, constant shifts) ---
//   --- Generic conversions (shifts from the Blitter) ---
//   --- Bilinear kernels ---
//   --- SSE2 shapes of two generic kernels ---
#include <emmintrin.h>  // SSE2, part of every x86-64 target

#include <algorithm>
#include <array>
#include <utility>

#include "Runtime/Textures/BlitterKernels.h"

namespace BlitterDetail
{
namespace
{
// --- Luminance table ---

struct LuminanceTable
{
    // Indexed by an 8-bit channel value. Each product is truncated, so full white gives 76 + 149 +
    // 29 = 254, and a sum of three entries always fits in eight bits.
    LuminanceEntry entries[256];
    LuminanceTable()
    {
        // Single precision, truncated, as the table has always been built.
        for (int i = 0; i < 256; ++i)
        {
            entries[i].red = uint8_t(float(i) * 0.299f);
            entries[i].green = uint8_t(float(i) * 0.587f);
            entries[i].blue = uint8_t(float(i) * 0.114f);
        }
    }
};

// --- Plain point-scaled copies ---

template <int Bytes>
void PointScaledCopyRow(const Blitter&, const BlitRowJob& job)
{
    // The caller's start and step must keep x >> 16 inside the source row, because nothing is
    // clamped here.
    uint32_t x = job.xStart;
    uint8_t* out = job.destination;
    for (int i = 0; i < job.pixelCount; ++i, out += Bytes, x += job.xStep)
        std::memcpy(out, job.source + size_t(x >> 16) * Bytes, Bytes);
}

// --- Specialised conversions (known layouts, constant shifts) ---

template <int S, int D, bool Scaled>
void SpecialisedConversionRow(const Blitter&, const BlitRowJob& job)
{
    // Both layouts are template arguments, so the shifts and masks below are compile-time
    // constants and the Blitter argument goes unused.
    constexpr PixelFormat kSrc = kKnownLayouts[S];
    constexpr PixelFormat kDst = kKnownLayouts[D];
    constexpr int kSrcBytes = kSrc.GetBytesPerPixel();
    constexpr int kDstBytes = kDst.GetBytesPerPixel();
    constexpr BlitChannel kR = MaskToMask(kDst.rMask, kSrc.rMask);
    constexpr BlitChannel kG = MaskToMask(kDst.gMask, kSrc.gMask);
    constexpr BlitChannel kB = MaskToMask(kDst.bMask, kSrc.bMask);
    constexpr BlitChannel kA = MaskToMask(kDst.aMask, kSrc.aMask);
    constexpr uint32_t kFill = kSrc.aMask == 0 ? kDst.aMask : 0;
    // Widening a 1- or 4-bit alpha replicates it, so that opaque stays opaque.
    constexpr bool kReplicate1Bit = S == kKnownARGB1555 && (D == kKnownARGB4444 || D == kKnownARGB8888);
    // Multiplying a 4-bit value by 0x11 repeats it in both halves of a byte: 0xA becomes 0xAA and
    // 0xF becomes 0xFF. A plain shift would leave the other four bits without alpha data.
    constexpr bool kReplicate4Bit = S == kKnownARGB4444 && D == kKnownARGB8888;

    uint32_t x = job.xStart;
    const uint8_t* in = job.source;
    uint8_t* out = job.destination;
    for (int i = 0; i < job.pixelCount; ++i, out += kDstBytes)
    {
        // Scaled rows address each pixel from the row start through x, while unscaled rows walk
        // the in pointer; the step at the loop's end advances whichever of the two is in use.
        const uint8_t* pixel = Scaled ? job.source + size_t(x >> 16) * kSrcBytes : in;
        const uint32_t p = LoadPixel<kSrcBytes>(pixel);
        uint32_t word = Move(p, kR) | Move(p, kG) | Move(p, kB) | kFill;
        // Alpha is added apart from the colours because it has three forms: a set 1-bit alpha
        // turns on the whole destination alpha mask, a 4-bit alpha is repeated, and other pairs
        // use the ordinary move. With no source alpha, kFill has already supplied the opaque bits.
        if constexpr (kReplicate1Bit)
            word |= (p & 0x8000u) != 0 ? kDst.aMask : 0u;
        else if constexpr (kReplicate4Bit)
            word |= ((p >> 12) & 0xFu) * 0x11u << 24;
        else
            word |= Move(p, kA);
        StorePixel<kDstBytes>(out, word);
        if constexpr (Scaled)
            x += job.xStep;
        else
            in += kSrcBytes;
    }
}

// One slot per source, destination and scaled flag, including pairs that hold null.
constexpr int kSpecialisedCount = kKnownLayoutCount * kKnownLayoutCount * 2;

template <size_t I>
constexpr BlitRowKernel SpecialisedConversionAt()
{
    // Undoes the index (source x kKnownLayoutCount + destination) x 2 + scaled, which
    // GetSpecialisedConversionKernel computes. The two must change together, or a lookup returns
    // the kernel of another pair.
    constexpr int kS = int(I) / (kKnownLayoutCount * 2);
    constexpr int kD = (int(I) / 2) % kKnownLayoutCount;
    // A null entry sends SetupConversion on to the generic kernels. Equal layouts need no
    // conversion, and pairs with kKnownI8 are left to the generic path.
    if constexpr (kS == kD || kS == kKnownI8 || kD == kKnownI8)
        return nullptr;
    else
        return &SpecialisedConversionRow<kS, kD, (I % 2) == 1>;
}

template <size_t... I>
constexpr std::array<BlitRowKernel, sizeof...(I)> MakeSpecialisedConversions(std::index_sequence<I...>)
{
    // The pack expands in ascending order, so the position in the array equals I.
    return {SpecialisedConversionAt<I>()...};
}

constexpr auto kSpecialisedConversions = MakeSpecialisedConversions(std::make_index_sequence<kSpecialisedCount>());

// --- Generic conversions (shifts from the Blitter) ---

template <int SrcBytes, int DstBytes, bool Scaled>
void GenericConversionRow(const Blitter& blitter, const BlitRowJob& job)
{
    // Local copies let the compiler keep the channels in registers: a store through a uint8_t
    // pointer may alias the Blitter, which would otherwise force reloads inside the loop.
    const BlitChannel r = blitter.r;
    const BlitChannel g = blitter.g;
    const BlitChannel b = blitter.b;
    const BlitChannel a = blitter.a;
    const uint32_t fill = blitter.alphaFill;
    uint32_t x = job.xStart;
    const uint8_t* in = job.source;
    uint8_t* out = job.destination;
    for (int i = 0; i < job.pixelCount; ++i, out += DstBytes)
    {
        const uint8_t* pixel = Scaled ? job.source + size_t(x >> 16) * SrcBytes : in;
        const uint32_t p = LoadPixel<SrcBytes>(pixel);
        StorePixel<DstBytes>(out, Move(p, r) | Move(p, g) | Move(p, b) | Move(p, a) | fill);
        if constexpr (Scaled)
            x += job.xStep;
        else
            in += SrcBytes;
    }
}

template <int SrcBytes, int DstBytes, bool Scaled>
void GenericIntensityConversionRow(const Blitter& blitter, const BlitRowJob& job)
{
    // Fetched once per row, which keeps the check on the static table out of the pixel loop.
    const LuminanceEntry* table = GetLuminanceTable();
    const BlitChannel r = blitter.r;
    const BlitChannel g = blitter.g;
    const BlitChannel b = blitter.b;
    const BlitChannel a = blitter.a;
    const BlitChannel intensity = blitter.intensity;
    const uint32_t fill = blitter.alphaFill;
    uint32_t x = job.xStart;
    const uint8_t* in = job.source;
    uint8_t* out = job.destination;
    for (int i = 0; i < job.pixelCount; ++i, out += DstBytes)
    {
        const uint8_t* pixel = Scaled ? job.source + size_t(x >> 16) * SrcBytes : in;
        const uint32_t p = LoadPixel<SrcBytes>(pixel);
        // The three moves give table indexes, so SetupConversion must have built them to yield 0
        // to 255. For red 200, green 100 and blue 50 the sum is 59 + 58 + 5 = 122. Alpha skips the
        // table and moves straight from the source pixel.
        const uint32_t luminance =
            uint32_t(table[Move(p, r)].red) + table[Move(p, g)].green + table[Move(p, b)].blue;
        StorePixel<DstBytes>(out, Move(luminance, intensity) | Move(p, a) | fill);
        if constexpr (Scaled)
            x += job.xStep;
        else
            in += SrcBytes;
    }
}

// Index: ((source bytes - 1) x 4 + destination bytes - 1) x 4 + scaled x 2 + to intensity.
template <size_t I>
constexpr BlitRowKernel GenericConversionAt()
{
    // For example, I = 46 gives 46 / 16 + 1 = 3 source bytes, (46 / 4) % 4 + 1 = 4 destination
    // bytes and scaled 1, and being even it selects the colour kernel.
    constexpr int kSrcBytes = int(I) / 16 + 1;
    constexpr int kDstBytes = (int(I) / 4) % 4 + 1;
    constexpr bool kScaled = (I / 2) % 2 == 1;
    if constexpr (I % 2 == 1)
        return &GenericIntensityConversionRow<kSrcBytes, kDstBytes, kScaled>;
    else
        return &GenericConversionRow<kSrcBytes, kDstBytes, kScaled>;
}

template <size_t... I>
constexpr std::array<BlitRowKernel, sizeof...(I)> MakeGenericConversions(std::index_sequence<I...>)
{
    return {GenericConversionAt<I>()...};
}

// 64 is 4 source sizes x 4 destination sizes x 2 for scaling x 2 for intensity.
constexpr auto kGenericConversions = MakeGenericConversions(std::make_index_sequence<64>());

// --- Bilinear kernels ---

// The sample pair of output pixel x: the left index and its right
// neighbour, clamped to the last pixel so that a row without slack is never
// read past its end (the neighbour's weight is 0 there).
struct SamplePair
{
    size_t left;
    size_t right;
};
inline SamplePair Samples(uint32_t x, int lastSourceX)
{
    // With lastSourceX 3, x = 2.5 gives the pair 2 and 3, while x = 3.0 gives 3 and 3.
    const size_t left = x >> 16;
    return {left, std::min(left + 1, size_t(lastSourceX))};
}

template <int Bytes, bool Intensity>
void GenericBilinearRow(const Blitter& blitter, const BlitRowJob& job)
{
    constexpr int kChannels = Intensity ? 2 : 4;
    BlitChannel channels[4] = {blitter.r, blitter.g, blitter.b, blitter.a};
    if constexpr (Intensity)
    {
        // Packs the two channels in use to the front, so that the loop below can run over the
        // first kChannels entries for both kinds of layout.
        channels[0] = blitter.intensity;
        channels[1] = blitter.a;
    }
    const uint32_t fy = job.yFraction;
    uint32_t x = job.xStart;
    uint8_t* out = job.destination;
    for (int i = 0; i < job.pixelCount; ++i, out += Bytes, x += job.xStep)
    {
        const SamplePair at = Samples(x, job.lastSourceX);
        const uint32_t fx = x & 0xFFFF;
        const uint32_t p00 = LoadPixel<Bytes>(job.source + at.left * Bytes);
        const uint32_t p01 = LoadPixel<Bytes>(job.source + at.right * Bytes);
        const uint32_t p10 = LoadPixel<Bytes>(job.sourceNextRow + at.left * Bytes);
        const uint32_t p11 = LoadPixel<Bytes>(job.sourceNextRow + at.right * Bytes);
        uint32_t word = 0;
        for (int c = 0; c < kChannels; ++c)
        {
            // Masking with 31 keeps the shift counts defined, since shifting a 32-bit value by 32
            // or more is undefined in C++.
            const uint32_t right = channels[c].rightShift & 31;
            const uint32_t left = channels[c].leftShift & 31;
            auto eight = [&](uint32_t p) { return ((p >> right) << left) & 0xFFu; };
            // The two weights add up to 65536, so a product sum is at most 255 x 65536 and fits in
            // 32 bits. With samples 100 and 200 and fx 16384 the result is 125. The fraction is
            // dropped here and again in the vertical step.
            const uint32_t top = (eight(p00) * (65536 - fx) + eight(p01) * fx) >> 16;
            const uint32_t bottom = (eight(p10) * (65536 - fx) + eight(p11) * fx) >> 16;
            const uint32_t v = (top * (65536 - fy) + bottom * fy) >> 16;
            // Reverses the two shifts to bring the value back to its place, then masks off bits
            // that the channel does not own.
            word |= channels[c].mask & ((v >> left) << right);
        }
        StorePixel<Bytes>(out, word);
    }
}

// A specialised bilinear layout: channel fields of kBits[c] bits at
// kShift[c], weights of kLogLevels bits.
struct BilinearRGB565
{
    // Five weight bits give 32 blend steps, also for the 6-bit green field.
    static constexpr int kBytes = 2, kLogLevels = 5, kCount = 3;
    static constexpr uint32_t kShift[] = {11, 5, 0}, kField[] = {31, 63, 31};
    static constexpr uint32_t kCopiedAlpha = 0;
};
struct BilinearARGB1555
{
    static constexpr int kBytes = 2, kLogLevels = 5, kCount = 3;
    static constexpr uint32_t kShift[] = {10, 5, 0}, kField[] = {31, 31, 31};
    // The single alpha bit is not blended, hence kCount 3; it passes through unchanged.
    static constexpr uint32_t kCopiedAlpha = 0x8000;  // from the current row's left sample
};
struct BilinearARGB4444
{
    // Alpha is one of the four blended fields here, with 16 blend steps.
    static constexpr int kBytes = 2, kLogLevels = 4, kCount = 4;
    static constexpr uint32_t kShift[] = {12, 8, 4, 0}, kField[] = {15, 15, 15, 15};
    static constexpr uint32_t kCopiedAlpha = 0;
};
struct BilinearRGB888
{
    static constexpr int kBytes = 3, kLogLevels = 8, kCount = 3;
    static constexpr uint32_t kShift[] = {16, 8, 0}, kField[] = {255, 255, 255};
    static constexpr uint32_t kCopiedAlpha = 0;
};
struct BilinearARGB8888
{
    // Alpha is blended like the colours, and the weights keep the top 8 bits of the 16-bit
    // fraction.
    static constexpr int kBytes = 4, kLogLevels = 8, kCount = 4;
    static constexpr uint32_t kShift[] = {24, 16, 8, 0}, kField[] = {255, 255, 255, 255};
    static constexpr uint32_t kCopiedAlpha = 0;
};

template <class L>
void SpecialisedBilinearRow(const Blitter&, const BlitRowJob& job)
{
    // Weights are the top kLogLevels bits of the 16-bit fraction. In RGB565 a fraction of 49152
    // becomes 49152 >> 11 = 24 out of 32 levels.
    constexpr uint32_t kLevels = 1u << L::kLogLevels;
    constexpr int kWeightShift = 16 - L::kLogLevels;
    const uint32_t wy = job.yFraction >> kWeightShift;
    uint32_t x = job.xStart;
    uint8_t* out = job.destination;
    for (int i = 0; i < job.pixelCount; ++i, out += L::kBytes, x += job.xStep)
    {
        const SamplePair at = Samples(x, job.lastSourceX);
        const uint32_t wx = (x >> kWeightShift) & (kLevels - 1);
        const uint32_t p00 = LoadPixel<L::kBytes>(job.source + at.left * L::kBytes);
        const uint32_t p01 = LoadPixel<L::kBytes>(job.source + at.right * L::kBytes);
        const uint32_t p10 = LoadPixel<L::kBytes>(job.sourceNextRow + at.left * L::kBytes);
        const uint32_t p11 = LoadPixel<L::kBytes>(job.sourceNextRow + at.right * L::kBytes);
        // Starts from the bits that are copied rather than filtered, zero for layouts whose
        // kCopiedAlpha is 0; the blended fields are ORed in after.
        uint32_t word = p00 & L::kCopiedAlpha;
        for (int c = 0; c < L::kCount; ++c)
        {
            const uint32_t shift = L::kShift[c];
            const uint32_t field = L::kField[c];
            // With fields 10 and 20 and wx 24 of 32 this gives (80 + 480) >> 5 = 17. A weighted
            // mean cannot exceed its larger input, so the result stays within its field and cannot
            // spill into the next one.
            const uint32_t top =
                (((p00 >> shift) & field) * (kLevels - wx) + ((p01 >> shift) & field) * wx) >> L::kLogLevels;
            const uint32_t bottom =
                (((p10 >> shift) & field) * (kLevels - wx) + ((p11 >> shift) & field) * wx) >> L::kLogLevels;
            word |= ((top * (kLevels - wy) + bottom * wy) >> L::kLogLevels) << shift;
        }
        StorePixel<L::kBytes>(out, word);
    }
}

// --- SSE2 shapes of two generic kernels ---
// They compute exactly what their scalar twins compute (the golden model
// checks both): four pixels per step, the tail pixel by pixel.

inline __m128i MoveChannels(__m128i p, const Blitter& blitter, __m128i fill)
{
    __m128i out = fill;
    for (const BlitChannel* c : {&blitter.r, &blitter.g, &blitter.b, &blitter.a})
    {
        // The counts are known only at run time, so they go through a register; these instructions
        // apply one count to all four pixels.
        const __m128i moved = _mm_sll_epi32(_mm_srl_epi32(p, _mm_cvtsi32_si128(int(c->rightShift))),
                                            _mm_cvtsi32_si128(int(c->leftShift)));
        out = _mm_or_si128(out, _mm_and_si128(moved, _mm_set1_epi32(int(c->mask))));
    }
    return out;
}

// Unscaled conversion from 2- or 4-byte pixels into 4-byte pixels.
template <int SrcBytes>
void GenericConversionTo32Row(const Blitter& blitter, const BlitRowJob& job)
{
    const __m128i fill = _mm_set1_epi32(int(blitter.alphaFill));
    const int count = job.pixelCount;
    int i = 0;
    // Runs only while four whole pixels remain, so neither the loads nor the store pass the end of
    // the row.
    for (; i + 4 <= count; i += 4)
    {
        const uint8_t* in = job.source + size_t(i) * SrcBytes;
        __m128i p;
        // Two-byte pixels are loaded as 8 bytes and interleaved with zeros, which widens them to
        // four 32-bit words, the form MoveChannels works on.
        if constexpr (SrcBytes == 4)
            p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        else
            p = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(job.destination + size_t(i) * 4), MoveChannels(p, blitter, fill));
    }
    if (i < count)
    {
        // Works on a copy because the job is const. Both pointers move past the finished pixels:
        // for 10 pixels the loop does 8 and the scalar kernel the last 2.
        BlitRowJob tail = job;
        tail.source += size_t(i) * SrcBytes;
        tail.destination += size_t(i) * 4;
        tail.pixelCount = count - i;
        GenericConversionRow<SrcBytes, 4, false>(blitter, tail);
    }
}

// v + floor(d x f / 65536) in 16-bit lanes, d in -255..255 and f the
// unsigned 16-bit weight: pmulhw floors a signed product, and a weight of
// 32768 or more, read as signed, is f - 65536, whose product is d short.
inline __m128i AddWeighted(__m128i v, __m128i d, __m128i weight)
{
    // The arithmetic shift gives all ones where the weight is 32768 or more, so d is added back in
    // just those lanes. For d = -100 and weight 49152, read as -16384, the high product is 25, and
    // 25 - 100 = -75, three quarters of d.
    const __m128i high = _mm_and_si128(d, _mm_srai_epi16(weight, 15));
    return _mm_add_epi16(v, _mm_add_epi16(_mm_mulhi_epi16(d, weight), high));
}

inline __m128i TwoPixels(const uint8_t* row, size_t first, size_t second)
{
    // Loads exactly two pixels, wherever they lie, and widens their bytes to 16-bit lanes, with
    // the first pixel in the low four. The differences and weighted sums need that extra width.
    const __m128i a = _mm_cvtsi32_si128(int(LoadPixel<4>(row + first * 4)));
    const __m128i b = _mm_cvtsi32_si128(int(LoadPixel<4>(row + second * 4)));
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(a, b), _mm_setzero_si128());
}

// The pixels at first and first + 1, and at second and second + 1, as the
// left pair and the right pair of two samples.
inline void SamplePairs(const uint8_t* row, size_t first, size_t second, __m128i& outLeft, __m128i& outRight)
{
    // Each load also takes the pixel after the named one, so both first + 1 and second + 1 must
    // exist in the row.
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first * 4));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + second * 4));
    // a0 b0 a1 b1: the two left pixels, then the two right ones.
    const __m128i lefts = _mm_unpacklo_epi32(a, b);
    const __m128i rights = _mm_srli_si128(lefts, 8);
    outLeft = _mm_unpacklo_epi8(lefts, _mm_setzero_si128());
    outRight = _mm_unpacklo_epi8(rights, _mm_setzero_si128());
}

// Bilinear filtering of a 4-byte layout whose four channels are the four
// bytes of the pixel: each byte is filtered on its own, two pixels per step.
void GenericBilinearByteLanesRow(const Blitter& blitter, const BlitRowJob& job)
{
    // The cast keeps the 16 bits as they are; weights from 32768 up look negative, which
    // AddWeighted corrects.
    const __m128i fy = _mm_set1_epi16(int16_t(uint16_t(job.yFraction)));
    uint32_t x = job.xStart;
    const int count = job.pixelCount;
    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        const uint32_t x1 = x + job.xStep;
        const SamplePair a = Samples(x, job.lastSourceX);
        const SamplePair b = Samples(x1, job.lastSourceX);
        // The low four lanes carry the weight of the first output pixel and the high four that of
        // the second, matching the lane order of the loaded samples.
        const __m128i fx = _mm_unpacklo_epi64(_mm_set1_epi16(int16_t(uint16_t(x & 0xFFFF))),
                                              _mm_set1_epi16(int16_t(uint16_t(x1 & 0xFFFF))));
        __m128i left, right, nextLeft, nextRight;
        // At the right edge the clamp makes right equal to left, and an 8-byte load there would
        // read beyond the row, so the other branch loads the pixels one by one.
        if (a.right == a.left + 1 && b.right == b.left + 1)
        {
            // Neither neighbour clamped: each sample pair is one 8-byte load.
            SamplePairs(job.source, a.left, b.left, left, right);
            SamplePairs(job.sourceNextRow, a.left, b.left, nextLeft, nextRight);
        }
        else
        {
            left = TwoPixels(job.source, a.left, b.left);
            right = TwoPixels(job.source, a.right, b.right);
            nextLeft = TwoPixels(job.sourceNextRow, a.left, b.left);
            nextRight = TwoPixels(job.sourceNextRow, a.right, b.right);
        }
        // Blends along x in both rows, then along y between the results. Each step floors just as
        // the scalar kernel does, so both give the same bytes.
        const __m128i top = AddWeighted(left, _mm_sub_epi16(right, left), fx);
        const __m128i bottom = AddWeighted(nextLeft, _mm_sub_epi16(nextRight, nextLeft), fx);
        const __m128i v = AddWeighted(top, _mm_sub_epi16(bottom, top), fy);
        // The values are already within 0 to 255, so packing loses nothing; the low 8 bytes hold
        // the two finished pixels.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(job.destination + size_t(i) * 4), _mm_packus_epi16(v, v));
        x = x1 + job.xStep;
    }
    if (i < count)
    {
        // At most one pixel is left. The source pointers stay at the row start, because x is an
        // absolute position and carries the progress through xStart.
        BlitRowJob tail = job;
        tail.destination += size_t(i) * 4;
        tail.pixelCount = count - i;
        tail.xStart = x;
        GenericBilinearRow<4, false>(blitter, tail);
    }
}

constexpr BlitRowKernel kPointScaledCopies[4] = {&PointScaledCopyRow<1>, &PointScaledCopyRow<2>,
                                                 &PointScaledCopyRow<3>, &PointScaledCopyRow<4>};
constexpr BlitRowKernel kGenericBilinear[2][4] = {
    {&GenericBilinearRow<1, false>, &GenericBilinearRow<2, false>, &GenericBilinearRow<3, false>,
     &GenericBilinearRow<4, false>},
    {&GenericBilinearRow<1, true>, &GenericBilinearRow<2, true>, &GenericBilinearRow<3, true>,
     &GenericBilinearRow<4, true>},
};

// Guards the tables indexed by bytes - 1; a layout of fewer than 8 bits per pixel has 0 bytes and
// would index -1.
bool ValidBytes(int bytes)
{
    return bytes >= 1 && bytes <= 4;
}
}  // namespace

const LuminanceEntry* GetLuminanceTable()
{
    // C++ initialises a function-local static once even when several threads arrive together, and
    // the table is const afterwards, so blits may share it without a lock.
    static const LuminanceTable s_Table;
    return s_Table.entries;
}

BlitRowKernel GetPointScaledCopyKernel(int bytes)
{
    return ValidBytes(bytes) ? kPointScaledCopies[bytes - 1] : nullptr;
}

BlitRowKernel GetSpecialisedConversionKernel(KnownLayout src, KnownLayout dst, bool scaled)
{
    if (src < 0 || dst < 0 || src >= kKnownLayoutCount || dst >= kKnownLayoutCount)
        return nullptr;
    return kSpecialisedConversions[size_t((src * kKnownLayoutCount + dst) * 2 + (scaled ? 1 : 0))];
}

BlitRowKernel GetGenericConversionKernel(int srcBytes, int dstBytes, bool scaled, bool toIntensity)
{
    if (!ValidBytes(srcBytes) || !ValidBytes(dstBytes))
        return nullptr;
    // The SSE2 form exists for unscaled colour conversion from 2 or 4 bytes to 4. Other
    // combinations, including 1- and 3-byte sources, use the scalar table.
    if (dstBytes == 4 && !scaled && !toIntensity && (srcBytes == 2 || srcBytes == 4))
        return srcBytes == 2 ? &GenericConversionTo32Row<2> : &GenericConversionTo32Row<4>;
    return kGenericConversions[size_t((((srcBytes - 1) * 4 + dstBytes - 1) * 2 + (scaled ? 1 : 0)) * 2 +
                                      (toIntensity ? 1 : 0))];
}

BlitRowKernel GetSpecialisedBilinearKernel(KnownLayout layout)
{
    switch (layout)
    {
        case kKnownRGB565: return &SpecialisedBilinearRow<BilinearRGB565>;
        case kKnownARGB1555: return &SpecialisedBilinearRow<BilinearARGB1555>;
        case kKnownARGB4444: return &SpecialisedBilinearRow<BilinearARGB4444>;
        case kKnownRGB888: return &SpecialisedBilinearRow<BilinearRGB888>;
        case kKnownARGB8888: return &SpecialisedBilinearRow<BilinearARGB8888>;
        // The caller passes the result of its layout search unchecked, so an unrecognised layout
        // also lands here; null makes SetupFilter build the generic record.
        default: return nullptr;
    }
}

BlitRowKernel GetGenericBilinearKernel(int bytes, bool intensity)
{
    return ValidBytes(bytes) ? kGenericBilinear[intensity ? 1 : 0][bytes - 1] : nullptr;
}

BlitRowKernel GetByteLanesBilinearKernel()
{
    // Valid only for 4-byte pixels whose channels are whole bytes; SetupFilter checks this before
    // asking for the kernel.
    return &GenericBilinearByteLanesRow;
}
}  // namespace BlitterDetail
