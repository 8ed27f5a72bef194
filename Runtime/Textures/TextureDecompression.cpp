#include "Runtime/Textures/TextureDecompression.h"

#include <algorithm>

namespace
{
uint32_t ReadLE32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint64_t ReadBE64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | bytes[i];
    return value;
}

uint8_t ClampByte(int value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

// --- PVRTC 1 -----------------------------------------------------------------

/// A block colour with 5-bit red, green and blue and 4-bit alpha, the widths
/// every stored colour is first expanded to.
struct PvrtcColour
{
    int r, g, b, a;
};

PvrtcColour UnpackColourA(uint32_t word)
{
    if (word & 0x8000u)  // opaque: RGB 5-5-4
    {
        const int blue = int(word >> 1 & 0xF);
        return {int(word >> 10 & 0x1F), int(word >> 5 & 0x1F), blue << 1 | blue >> 3, 0xF};
    }
    // translucent: ARGB 3-4-4-3
    const int red = int(word >> 8 & 0xF);
    const int green = int(word >> 4 & 0xF);
    const int blue = int(word >> 1 & 0x7);
    return {red << 1 | red >> 3, green << 1 | green >> 3, blue << 2 | blue >> 1, int(word >> 12 & 0x7) << 1};
}

PvrtcColour UnpackColourB(uint32_t word)
{
    if (word & 0x80000000u)  // opaque: RGB 5-5-5
        return {int(word >> 26 & 0x1F), int(word >> 21 & 0x1F), int(word >> 16 & 0x1F), 0xF};
    // translucent: ARGB 3-4-4-4
    const int red = int(word >> 24 & 0xF);
    const int green = int(word >> 20 & 0xF);
    const int blue = int(word >> 16 & 0xF);
    return {red << 1 | red >> 3, green << 1 | green >> 3, blue << 1 | blue >> 3, int(word >> 28 & 0x7) << 1};
}

/// Index of block (x, y) in the stored order: the low bits of x and y
/// interleaved (y even, x odd) as far as the shorter side reaches, the
/// longer side's remaining bits above them.
uint32_t TwiddledIndex(uint32_t gridWidth, uint32_t gridHeight, uint32_t x, uint32_t y)
{
    const uint32_t shorter = std::min(gridWidth, gridHeight);
    uint32_t index = 0;
    int shift = 0;
    for (uint32_t bit = 1; bit < shorter; bit <<= 1, ++shift)
    {
        if (y & bit)
            index |= 1u << (2 * shift);
        if (x & bit)
            index |= 1u << (2 * shift + 1);
    }
    const uint32_t rest = (gridWidth < gridHeight ? y : x) >> shift;
    return index | rest << (2 * shift);
}

struct PvrtcBlock
{
    PvrtcColour a, b;
    uint32_t modulation;
    bool modeBit;
};

/// The modulation of one 2 x 2 block neighbourhood: weight of colour B in
/// eighths for every pixel of the four blocks, and which pixels are
/// punched through.
struct PvrtcModulation
{
    int weight[8][16];
    bool punch[8][16];
};

constexpr int kModulationWeights[4] = {0, 3, 5, 8};
constexpr int kPunchThroughWeights[4] = {0, 4, 4, 8};

/// Fills the pixels of one block at (offsetX, offsetY) in the neighbourhood.
/// In the 2-bit checkerboard modes only the stored pixels are filled here
/// (with their table weight); the others are averaged afterwards, since
/// their neighbours may lie in the next block. mode receives 0 for direct,
/// 1 for both directions, 2 horizontal only, 3 vertical only.
void UnpackModulation(const PvrtcBlock& block, bool twoBit, int offsetX, int offsetY, PvrtcModulation& out,
                      int& outMode)
{
    uint32_t bits = block.modulation;
    if (!twoBit)
    {
        const int* table = block.modeBit ? kPunchThroughWeights : kModulationWeights;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x, bits >>= 2)
            {
                out.weight[offsetY + y][offsetX + x] = table[bits & 3];
                out.punch[offsetY + y][offsetX + x] = block.modeBit && (bits & 3) == 2;
            }
        outMode = 0;
        return;
    }
    if (!block.modeBit)
    {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x, bits >>= 1)
            {
                out.weight[offsetY + y][offsetX + x] = (bits & 1) ? 8 : 0;
                out.punch[offsetY + y][offsetX + x] = false;
            }
        outMode = 0;
        return;
    }
    // Checkerboard: 16 stored 2-bit values. The first value's low bit and,
    // in the one-direction modes, the centre value's low bit (bit 20) carry
    // the mode; each takes its value's high bit in their place.
    int mode = 1;
    if (bits & 1)
    {
        mode = (bits & (1u << 20)) ? 3 : 2;
        bits = (bits & ~(1u << 20)) | (bits >> 1 & (1u << 20));
    }
    bits = (bits & ~1u) | (bits >> 1 & 1u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
        {
            out.punch[offsetY + y][offsetX + x] = false;
            if (((x ^ y) & 1) == 0)
            {
                out.weight[offsetY + y][offsetX + x] = kModulationWeights[bits & 3];
                bits >>= 2;
            }
        }
    outMode = mode;
}

void DecompressPVRTC(bool twoBit, int width, int height, const uint8_t* source, int destWidth, int destHeight,
                     uint8_t* destination)
{
    const int blockWidth = twoBit ? 8 : 4;
    const int blockHeight = 4;
    const int gridWidth = std::max(width / blockWidth, 2);
    const int gridHeight = std::max(height / blockHeight, 2);
    const int imageWidth = gridWidth * blockWidth;
    const int imageHeight = gridHeight * blockHeight;
    // Per-pixel bilinear sums carry blockWidth x blockHeight times the 5-bit
    // (4-bit for alpha) channel; these shifts expand them to 8 bits.
    const int colourShiftHigh = twoBit ? 7 : 6;
    const int colourShiftLow = twoBit ? 2 : 1;
    const int alphaShiftHigh = twoBit ? 5 : 4;
    const int alphaShiftLow = twoBit ? 1 : 0;

    auto blockAt = [&](int x, int y) {
        const uint8_t* bytes = source + size_t(TwiddledIndex(uint32_t(gridWidth), uint32_t(gridHeight), uint32_t(x),
                                                             uint32_t(y))) * 8;
        const uint32_t colours = ReadLE32(bytes + 4);
        return PvrtcBlock{UnpackColourA(colours & 0xFFFF), UnpackColourB(colours), ReadLE32(bytes),
                          (colours & 1) != 0};
    };

    PvrtcModulation modulation;
    // Each neighbourhood of blocks P (x, y), Q (x + 1, y), R (x, y + 1) and
    // S (x + 1, y + 1), wrapping at the edges, yields the pixels between the
    // four block centres.
    for (int quadY = 0; quadY < gridHeight; ++quadY)
    {
        const int originY = quadY * blockHeight + blockHeight / 2;
        for (int quadX = 0; quadX < gridWidth; ++quadX)
        {
            const PvrtcBlock blocks[4] = {blockAt(quadX, quadY), blockAt((quadX + 1) % gridWidth, quadY),
                                          blockAt(quadX, (quadY + 1) % gridHeight),
                                          blockAt((quadX + 1) % gridWidth, (quadY + 1) % gridHeight)};
            int modes[4];
            for (int i = 0; i < 4; ++i)
                UnpackModulation(blocks[i], twoBit, (i & 1) * blockWidth, (i >> 1) * blockHeight, modulation,
                                 modes[i]);

            const int originX = quadX * blockWidth + blockWidth / 2;
            for (int localY = 0; localY < blockHeight; ++localY)
            {
                const int y = (originY + localY) % imageHeight;
                if (y >= destHeight)
                    continue;
                for (int localX = 0; localX < blockWidth; ++localX)
                {
                    const int x = (originX + localX) % imageWidth;
                    if (x >= destWidth)
                        continue;
                    const int wP = (blockWidth - localX) * (blockHeight - localY);
                    const int wQ = localX * (blockHeight - localY);
                    const int wR = (blockWidth - localX) * localY;
                    const int wS = localX * localY;
                    auto blend = [&](PvrtcColour PvrtcBlock::*colour, int* out) {
                        const PvrtcColour& p = blocks[0].*colour;
                        const PvrtcColour& q = blocks[1].*colour;
                        const PvrtcColour& r = blocks[2].*colour;
                        const PvrtcColour& s = blocks[3].*colour;
                        const int red = p.r * wP + q.r * wQ + r.r * wR + s.r * wS;
                        const int green = p.g * wP + q.g * wQ + r.g * wR + s.g * wS;
                        const int blue = p.b * wP + q.b * wQ + r.b * wR + s.b * wS;
                        const int alpha = p.a * wP + q.a * wQ + r.a * wR + s.a * wS;
                        out[0] = (red >> colourShiftHigh) + (red >> colourShiftLow);
                        out[1] = (green >> colourShiftHigh) + (green >> colourShiftLow);
                        out[2] = (blue >> colourShiftHigh) + (blue >> colourShiftLow);
                        out[3] = (alpha >> alphaShiftHigh) + (alpha >> alphaShiftLow);
                    };
                    int colourA[4], colourB[4];
                    blend(&PvrtcBlock::a, colourA);
                    blend(&PvrtcBlock::b, colourB);

                    // The pixel's own place in the neighbourhood, and its block.
                    const int mx = localX + blockWidth / 2;
                    const int my = localY + blockHeight / 2;
                    const int mode = modes[(my / blockHeight) * 2 + mx / blockWidth];
                    int weight;
                    if (mode == 0 || ((mx ^ my) & 1) == 0)
                        weight = modulation.weight[my][mx];
                    else if (mode == 1)
                        weight = (modulation.weight[my - 1][mx] + modulation.weight[my + 1][mx] +
                                  modulation.weight[my][mx - 1] + modulation.weight[my][mx + 1] + 2) / 4;
                    else if (mode == 2)
                        weight = (modulation.weight[my][mx - 1] + modulation.weight[my][mx + 1] + 1) / 2;
                    else
                        weight = (modulation.weight[my - 1][mx] + modulation.weight[my + 1][mx] + 1) / 2;

                    uint8_t* pixel = destination + (size_t(y) * size_t(destWidth) + size_t(x)) * 4;
                    for (int c = 0; c < 4; ++c)
                        pixel[c] = uint8_t((colourA[c] * 8 + (colourB[c] - colourA[c]) * weight) >> 3);
                    if (modulation.punch[my][mx])
                        pixel[3] = 0;
                }
            }
        }
    }
}

// --- ETC2 and EAC ---------------------------------------------------------------

constexpr int kEtcModifiers[8][2] = {{2, 8},   {5, 17},  {9, 29},  {13, 42},
                                     {18, 60}, {24, 80}, {33, 106}, {47, 183}};
constexpr int kEtcDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};
constexpr int kEacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},  {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},  {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
};

int Bits(uint64_t word, int high, int low)
{
    return int(word >> low & ((uint64_t(1) << (high - low + 1)) - 1));
}

int Extend4(int value)
{
    return value << 4 | value;
}
int Extend5(int value)
{
    return value << 3 | value >> 2;
}
int Extend6(int value)
{
    return value << 2 | value >> 4;
}
int Extend7(int value)
{
    return value << 1 | value >> 6;
}

/// 16 RGBA pixels of a block, indexed y * 4 + x.
using BlockPixels = uint8_t[16][4];

/// The 2-bit index of pixel (x, y): pixels run column by column, the high
/// bits in the upper half of the index word.
int PixelIndex(uint64_t word, int x, int y)
{
    const int bit = x * 4 + y;
    return int(word >> (16 + bit) & 1) << 1 | int(word >> bit & 1);
}

void SetPixel(BlockPixels& out, int x, int y, int r, int g, int b, int a)
{
    uint8_t* pixel = out[y * 4 + x];
    pixel[0] = ClampByte(r);
    pixel[1] = ClampByte(g);
    pixel[2] = ClampByte(b);
    pixel[3] = ClampByte(a);
}

/// The T and H modes: each pixel takes one of four paint colours by its
/// index; with transparentIndex, index 2 is transparent black instead.
void PaintBlock(uint64_t word, const int (&paint)[4][3], bool transparentIndex, BlockPixels& out)
{
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
        {
            const int index = PixelIndex(word, x, y);
            if (transparentIndex && index == 2)
                SetPixel(out, x, y, 0, 0, 0, 0);
            else
                SetPixel(out, x, y, paint[index][0], paint[index][1], paint[index][2], 255);
        }
}

/// Decodes an ETC2 colour block. With punchThrough the differential bit is
/// the opaque bit: a non-opaque block makes index 2 transparent black (and,
/// in the differential mode, drops the small modifiers).
void DecodeEtc2Colour(uint64_t word, bool punchThrough, BlockPixels& out)
{
    const bool differential = punchThrough || Bits(word, 33, 33) != 0;
    const bool transparentIndex = punchThrough && Bits(word, 33, 33) == 0;
    const bool flip = Bits(word, 32, 32) != 0;
    int base[2][3];
    if (!differential)
    {
        for (int c = 0; c < 3; ++c)
        {
            base[0][c] = Extend4(Bits(word, 63 - c * 8, 60 - c * 8));
            base[1][c] = Extend4(Bits(word, 59 - c * 8, 56 - c * 8));
        }
    }
    else
    {
        int first[3], second[3];
        for (int c = 0; c < 3; ++c)
        {
            first[c] = Bits(word, 63 - c * 8, 59 - c * 8);
            const int delta = Bits(word, 58 - c * 8, 56 - c * 8);
            second[c] = first[c] + (delta >= 4 ? delta - 8 : delta);
        }
        if (second[0] < 0 || second[0] > 31)
        {
            // T mode: one colour, and a second spread by a distance.
            const int c1[3] = {Extend4(Bits(word, 60, 59) << 2 | Bits(word, 57, 56)), Extend4(Bits(word, 55, 52)),
                               Extend4(Bits(word, 51, 48))};
            const int c2[3] = {Extend4(Bits(word, 47, 44)), Extend4(Bits(word, 43, 40)), Extend4(Bits(word, 39, 36))};
            const int d = kEtcDistances[Bits(word, 35, 34) << 1 | Bits(word, 32, 32)];
            const int paint[4][3] = {{c1[0], c1[1], c1[2]},
                                     {c2[0] + d, c2[1] + d, c2[2] + d},
                                     {c2[0], c2[1], c2[2]},
                                     {c2[0] - d, c2[1] - d, c2[2] - d}};
            PaintBlock(word, paint, transparentIndex, out);
            return;
        }
        if (second[1] < 0 || second[1] > 31)
        {
            // H mode: two colours, each spread by a distance whose low bit is
            // the order of the two colours.
            const int r1 = Bits(word, 62, 59), g1 = Bits(word, 58, 56) << 1 | Bits(word, 52, 52);
            const int b1 = Bits(word, 51, 51) << 3 | Bits(word, 49, 47);
            const int r2 = Bits(word, 46, 43), g2 = Bits(word, 42, 39), b2 = Bits(word, 38, 35);
            const int order = (r1 << 8 | g1 << 4 | b1) >= (r2 << 8 | g2 << 4 | b2) ? 1 : 0;
            const int d = kEtcDistances[Bits(word, 34, 34) << 2 | Bits(word, 32, 32) << 1 | order];
            const int c1[3] = {Extend4(r1), Extend4(g1), Extend4(b1)};
            const int c2[3] = {Extend4(r2), Extend4(g2), Extend4(b2)};
            const int paint[4][3] = {{c1[0] + d, c1[1] + d, c1[2] + d},
                                     {c1[0] - d, c1[1] - d, c1[2] - d},
                                     {c2[0] + d, c2[1] + d, c2[2] + d},
                                     {c2[0] - d, c2[1] - d, c2[2] - d}};
            PaintBlock(word, paint, transparentIndex, out);
            return;
        }
        if (second[2] < 0 || second[2] > 31)
        {
            // Planar mode: a colour at the origin and gradients towards the
            // right and bottom edges; always opaque.
            const int o[3] = {Extend6(Bits(word, 62, 57)), Extend7(Bits(word, 56, 56) << 6 | Bits(word, 54, 49)),
                              Extend6(Bits(word, 48, 48) << 5 | Bits(word, 44, 43) << 3 | Bits(word, 41, 39))};
            const int h[3] = {Extend6(Bits(word, 38, 34) << 1 | Bits(word, 32, 32)), Extend7(Bits(word, 31, 25)),
                              Extend6(Bits(word, 24, 19))};
            const int v[3] = {Extend6(Bits(word, 18, 13)), Extend7(Bits(word, 12, 6)), Extend6(Bits(word, 5, 0))};
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y)
                {
                    int rgb[3];
                    for (int c = 0; c < 3; ++c)
                        rgb[c] = (x * (h[c] - o[c]) + y * (v[c] - o[c]) + 4 * o[c] + 2) >> 2;
                    SetPixel(out, x, y, rgb[0], rgb[1], rgb[2], 255);
                }
            return;
        }
        for (int c = 0; c < 3; ++c)
        {
            base[0][c] = Extend5(first[c]);
            base[1][c] = Extend5(second[c]);
        }
    }

    const int tables[2] = {Bits(word, 39, 37), Bits(word, 36, 34)};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
        {
            const int half = flip ? (y >= 2) : (x >= 2);
            const int index = PixelIndex(word, x, y);
            if (transparentIndex && index == 2)
            {
                SetPixel(out, x, y, 0, 0, 0, 0);
                continue;
            }
            int modifier = kEtcModifiers[tables[half]][index & 1];
            if (transparentIndex && (index & 1) == 0)
                modifier = 0;
            if (index & 2)
                modifier = -modifier;
            SetPixel(out, x, y, base[half][0] + modifier, base[half][1] + modifier, base[half][2] + modifier, 255);
        }
}

void DecodeEacAlpha(uint64_t word, BlockPixels& out)
{
    const int base = Bits(word, 63, 56);
    const int multiplier = Bits(word, 55, 52);
    const int* modifiers = kEacModifiers[Bits(word, 51, 48)];
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
        {
            const int index = Bits(word, 47 - (x * 4 + y) * 3, 45 - (x * 4 + y) * 3);
            out[y * 4 + x][3] = ClampByte(base + modifiers[index] * multiplier);
        }
}

void DecompressETC2(TextureFormat format, const uint8_t* source, int destWidth, int destHeight,
                    uint8_t* destination)
{
    const int blocksWide = (destWidth + 3) / 4;
    const int blocksHigh = (destHeight + 3) / 4;
    const size_t blockBytes = format == kTexFormatETC2_RGBA8 ? 16 : 8;
    BlockPixels pixels;
    for (int by = 0; by < blocksHigh; ++by)
        for (int bx = 0; bx < blocksWide; ++bx)
        {
            const uint8_t* block = source + (size_t(by) * size_t(blocksWide) + size_t(bx)) * blockBytes;
            if (format == kTexFormatETC2_RGBA8)
            {
                DecodeEtc2Colour(ReadBE64(block + 8), false, pixels);
                DecodeEacAlpha(ReadBE64(block), pixels);
            }
            else
            {
                DecodeEtc2Colour(ReadBE64(block), format == kTexFormatETC2_RGBA1, pixels);
            }
            const int rows = std::min(4, destHeight - by * 4);
            const int columns = std::min(4, destWidth - bx * 4);
            for (int y = 0; y < rows; ++y)
                std::copy_n(&pixels[y * 4][0], size_t(columns) * 4,
                            destination + ((size_t(by) * 4 + size_t(y)) * size_t(destWidth) + size_t(bx) * 4) * 4);
        }
}

bool IsPVRTC(TextureFormat format)
{
    return format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatPVRTC_RGBA4;
}

bool IsPowerOfTwo(uint64_t value)
{
    return (value & (value - 1)) == 0;
}

bool IsETC2(TextureFormat format)
{
    return format >= kTexFormatETC2_RGB && format <= kTexFormatETC2_RGBA8;
}
}  // namespace

bool DecompressNativeTextureFormat(TextureFormat format, int width, int height, const uint8_t* source,
                                   size_t sourceSize, int destWidth, int destHeight, uint8_t* destination)
{
    if (!IsPVRTC(format) && !IsETC2(format))
        return false;
    if (source == nullptr || destination == nullptr || width <= 0 || height <= 0 || destWidth <= 0 ||
        destHeight <= 0)
        return false;
    if (IsPVRTC(format))
    {
        const bool twoBit = format == kTexFormatPVRTC_RGB2 || format == kTexFormatPVRTC_RGBA2;
        const uint64_t gridWidth = uint64_t(std::max(width / (twoBit ? 8 : 4), 2));
        const uint64_t gridHeight = uint64_t(std::max(height / 4, 2));
        // The stored order is defined for power-of-two grids only: for other
        // sides the twiddled index would run past the level's blocks.
        if (!IsPowerOfTwo(gridWidth) || !IsPowerOfTwo(gridHeight) || gridWidth * gridHeight * 8 > sourceSize)
            return false;
        DecompressPVRTC(twoBit, width, height, source, destWidth, destHeight, destination);
        return true;
    }
    const uint64_t blocks = uint64_t((destWidth + 3) / 4) * uint64_t((destHeight + 3) / 4);
    if (blocks * (format == kTexFormatETC2_RGBA8 ? 16 : 8) > sourceSize)
        return false;
    DecompressETC2(format, source, destWidth, destHeight, destination);
    return true;
}
