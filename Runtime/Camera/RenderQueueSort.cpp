#include "Runtime/Camera/RenderQueueSort.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderLoopUtils.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Each order is a list of keys; the first key on which two elements differ
// decides. KEY_ASC / KEY_DESC return from the comparison when it does.
#define KEY_ASC(x, y)      \
    do                     \
    {                      \
        const auto kx = x; \
        const auto ky = y; \
        if (kx != ky)      \
            return kx < ky; \
    } while (0)
#define KEY_DESC(x, y)     \
    do                     \
    {                      \
        const auto kx = x; \
        const auto ky = y; \
        if (kx != ky)      \
            return kx > ky; \
    } while (0)

int32_t InstanceId(const Object* object)
{
    return object ? object->GetInstanceId() : 0;
}

/// Shader and material keys compare instance ids, and only when the two
/// pointers differ.
template <class T>
int CompareObjects(const T* a, const T* b)
{
    if (a == b)
        return 0;
    const int32_t ia = InstanceId(a);
    const int32_t ib = InstanceId(b);
    return ia < ib ? -1 : ia > ib ? 1 : 0;
}
#define KEY_OBJECT(x, y)                   \
    do                                     \
    {                                      \
        const int c = CompareObjects(x, y); \
        if (c != 0)                        \
            return c < 0;                  \
    } while (0)

/// The layer, order and queue that start every order.
#define KEY_LAYER_ORDER_QUEUE(ea, eb)               \
    KEY_ASC(ea.sortingLayer, eb.sortingLayer);      \
    KEY_ASC(ea.sortingOrder, eb.sortingOrder);      \
    KEY_ASC(ea.queue, eb.queue)

/// The material index counts only between two entries that are not
/// statically batched.
#define KEY_MATERIAL_INDEX(ea, eb)                               \
    if (ea.staticBatchIndex == 0 && eb.staticBatchIndex == 0)  \
    KEY_ASC(ea.materialIndex, eb.materialIndex)

bool ForwardOpaqueLess(const RenderPassItem& a, const RenderPassItem& b, const std::vector<RenderQueueEntry>& q)
{
    const RenderQueueEntry& ea = q[size_t(a.objectIndex)];
    const RenderQueueEntry& eb = q[size_t(b.objectIndex)];
    KEY_LAYER_ORDER_QUEUE(ea, eb);
    KEY_DESC((a.flags & kForwardFirstPassBit) != 0, (b.flags & kForwardFirstPassBit) != 0);
    KEY_ASC(ea.lightmapIndex, eb.lightmapIndex);
    KEY_DESC(ea.staticBatchIndex, eb.staticBatchIndex);
    KEY_MATERIAL_INDEX(ea, eb);
    KEY_OBJECT(ea.shader, eb.shader);
    KEY_OBJECT(ea.material, eb.material);
    KEY_ASC(a.flags & 0xFFu, b.flags & 0xFFu);
    KEY_DESC(ea.distance, eb.distance);
    return a.objectIndex < b.objectIndex;
}

bool ForwardTransparentLess(const RenderPassItem& a, const RenderPassItem& b, const std::vector<RenderQueueEntry>& q)
{
    const RenderQueueEntry& ea = q[size_t(a.objectIndex)];
    const RenderQueueEntry& eb = q[size_t(b.objectIndex)];
    KEY_LAYER_ORDER_QUEUE(ea, eb);
    KEY_ASC(ea.distance, eb.distance);
    KEY_DESC((a.flags & kForwardFirstPassBit) != 0, (b.flags & kForwardFirstPassBit) != 0);
    KEY_ASC(ea.lightmapIndex, eb.lightmapIndex);
    KEY_DESC(ea.staticBatchIndex, eb.staticBatchIndex);
    KEY_MATERIAL_INDEX(ea, eb);
    KEY_OBJECT(ea.shader, eb.shader);
    KEY_OBJECT(ea.material, eb.material);
    KEY_ASC(a.flags & 0xFFu, b.flags & 0xFFu);
    return a.objectIndex < b.objectIndex;
}

bool VertexLitOpaqueLess(const RenderPassItem& a, const RenderPassItem& b, const std::vector<RenderQueueEntry>& q)
{
    const RenderQueueEntry& ea = q[size_t(a.objectIndex)];
    const RenderQueueEntry& eb = q[size_t(b.objectIndex)];
    KEY_LAYER_ORDER_QUEUE(ea, eb);
    KEY_DESC((a.flags & kVertexLitFirstPassBit) != 0, (b.flags & kVertexLitFirstPassBit) != 0);
    KEY_ASC(ea.lightmapIndex, eb.lightmapIndex);
    KEY_ASC(ea.staticBatchIndex, eb.staticBatchIndex);
    KEY_MATERIAL_INDEX(ea, eb);
    KEY_OBJECT(ea.material, eb.material);
    KEY_ASC(a.flags & 0xFFu, b.flags & 0xFFu);
    KEY_DESC(ea.distance, eb.distance);
    return a.objectIndex < b.objectIndex;
}

bool VertexLitTransparentLess(const RenderPassItem& a, const RenderPassItem& b,
                              const std::vector<RenderQueueEntry>& q)
{
    const RenderQueueEntry& ea = q[size_t(a.objectIndex)];
    const RenderQueueEntry& eb = q[size_t(b.objectIndex)];
    KEY_LAYER_ORDER_QUEUE(ea, eb);
    KEY_ASC(ea.distance, eb.distance);
    KEY_DESC((a.flags & kVertexLitFirstPassBit) != 0, (b.flags & kVertexLitFirstPassBit) != 0);
    KEY_ASC(ea.lightmapIndex, eb.lightmapIndex);
    KEY_ASC(ea.staticBatchIndex, eb.staticBatchIndex);
    KEY_MATERIAL_INDEX(ea, eb);
    KEY_OBJECT(ea.material, eb.material);
    KEY_ASC(a.flags & 0xFFu, b.flags & 0xFFu);
    return a.objectIndex < b.objectIndex;
}

bool PrePassLess(const RenderQueueEntry& ea, const RenderQueueEntry& eb)
{
    KEY_LAYER_ORDER_QUEUE(ea, eb);
    KEY_ASC(ea.lightmapIndex, eb.lightmapIndex);
    KEY_DESC(ea.staticBatchIndex, eb.staticBatchIndex);
    KEY_OBJECT(ea.material, eb.material);
    KEY_DESC(ea.distance, eb.distance);
    return false;
}

/// The camera-space z of a world point under M (negative in front).
float ViewZ(const Matrix4x4f& m, const Vector3f& p)
{
    return m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3);
}

Matrix4x4f CurrentCameraWorldToCamera()
{
    Matrix4x4f matrix;
    matrix.SetIdentity();
    if (const RenderManager* manager = GetRenderManagerPtr())
        if (Camera* camera = manager->GetCurrentCamera())
            matrix = camera->GetWorldToCameraMatrix();
    return matrix;
}
}  // namespace

bool ReplacementItemLess(const ReplacementItem& a, const ReplacementItem& b)
{
    KEY_ASC(a.sortingLayer, b.sortingLayer);
    KEY_ASC(a.sortingOrder, b.sortingOrder);
    KEY_ASC(a.subShaderIndex, b.subShaderIndex);
    KEY_DESC(a.distance, b.distance);
    return false;
}

namespace
{
/// A forward pass item's whole key in the order's key order, packed into a
/// bit string of five words: four of keys, then the object index above the
/// item's place in the unsorted list. The place decides between items equal
/// on every key, so that the order does not depend on how the sort treats
/// ties, and makes every key distinct.
struct PackedPassKey
{
    uint64_t words[5];
};

bool operator<(const PackedPassKey& a, const PackedPassKey& b)
{
    for (int i = 0; i < 5; ++i)
        if (a.words[i] != b.words[i])
            return a.words[i] < b.words[i];
    return false;
}

/// Below this many items a comparison sort is quicker than the passes.
constexpr size_t kRadixSortMinimum = 48;

/// An item's place in the list and a few of its key bytes, the least
/// significant first.
struct CompactKey
{
    uint32_t place;
    uint8_t digits[12];
};
static_assert(sizeof(CompactKey) == 16, "one 16-byte move per key");
/// The most key bytes a CompactKey holds.
constexpr int kCompactDigits = 12;

/// One byte of the packed keys that a radix pass sorts on.
struct Digit
{
    int word;
    int shift;
};

/// Per pass, where each of its byte values starts in the output.
using DigitStarts = uint32_t[256];

/// Counts to starts, pass by pass.
void CountsToStarts(DigitStarts* starts, int digitCount)
{
    for (int d = 0; d < digitCount; ++d)
    {
        uint32_t sum = 0;
        for (uint32_t& start : starts[d])
        {
            const uint32_t n = start;
            start = sum;
            sum += n;
        }
    }
}

/// Sorts keys into their order: a stable counting pass per given byte,
/// least significant first. Answers the vector that holds the result.
std::vector<PackedPassKey>* RadixSortKeys(std::vector<PackedPassKey>& keys, std::vector<PackedPassKey>& scratch,
                                          const Digit* digits, int digitCount)
{
    // Every pass's counts from one reading of the keys.
    static DigitStarts starts[40];
    std::memset(starts, 0, sizeof(starts[0]) * size_t(digitCount));
    for (const PackedPassKey& key : keys)
        for (int d = 0; d < digitCount; ++d)
            ++starts[d][(key.words[digits[d].word] >> digits[d].shift) & 0xFFu];
    CountsToStarts(starts, digitCount);
    scratch.resize(keys.size());
    std::vector<PackedPassKey>* from = &keys;
    std::vector<PackedPassKey>* to = &scratch;
    for (int d = 0; d < digitCount; ++d)
    {
        const int word = digits[d].word;
        const int shift = digits[d].shift;
        uint32_t* digitStarts = starts[d];
        PackedPassKey* out = to->data();
        for (const PackedPassKey& key : *from)
            out[digitStarts[(key.words[word] >> shift) & 0xFFu]++] = key;
        std::swap(from, to);
    }
    return from;
}

/// Signed values as unsigned ones of the same order.
uint64_t Ascending16(int16_t value)
{
    return uint64_t(uint16_t(value) ^ 0x8000u);
}
uint64_t Ascending32(int32_t value)
{
    return uint64_t(uint32_t(value) ^ 0x80000000u);
}

/// A float as an unsigned word of the same order; the two zeros compare
/// equal, so they get one word.
uint64_t AscendingFloat(float value)
{
    if (value == 0.0f)
        value = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return uint64_t((bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u);
}

/// A PackedPassKey's words, kept in registers while they are made: a key
/// made in memory aside and copied whole is read wider than it was written.
struct PassKeyWords
{
    uint64_t w0, w1, w2, w3, w4;
};

/// The packed key of the item at place in the unsorted list.
template <bool opaque>
[[gnu::always_inline]] inline PassKeyWords PassKeyOf(const RenderPassItem& item, size_t place,
                                                      const RenderQueueEntry& entry)
{
    const uint64_t layerOrderQueue =
        Ascending16(entry.sortingLayer) << 32 | Ascending16(entry.sortingOrder) << 16 | Ascending16(entry.queue);
    const uint64_t notFirst = (item.flags & kForwardFirstPassBit) != 0 ? 0u : 1u;
    const uint64_t lightmap = entry.lightmapIndex;
    const uint64_t batchDescending = ~Ascending32(entry.staticBatchIndex) & 0xFFFFFFFFu;
    // The material index counts only between entries that are not
    // statically batched; entries compared on it have equal batches.
    const uint64_t materialIndex = entry.staticBatchIndex == 0 ? entry.materialIndex : 0u;
    const uint64_t shader = Ascending32(InstanceId(entry.shader));
    const uint64_t material = Ascending32(InstanceId(entry.material));
    const uint64_t pass = item.flags & 0xFFu;
    const uint64_t distance = AscendingFloat(entry.distance);
    // The five words written out: bit i of the 128-bit halves below is bit
    // i % 64 of word 1 - i / 64 (high) or 3 - i / 64 (low).
    PassKeyWords words;
    if constexpr (opaque)
    {
        // Layer, order, queue, first pass, lightmap, batch (descending),
        // material index | shader, material, pass, distance (descending).
        // high = layerOrderQueue << 80 | notFirst << 79 | lightmap << 63 |
        //        batchDescending << 31 | materialIndex << 15
        // low  = shader << 96 | material << 64 | pass << 56 | ~distance << 24
        words.w0 = layerOrderQueue << 16 | notFirst << 15 | lightmap >> 1;
        words.w1 = (lightmap & 1u) << 63 | batchDescending << 31 | materialIndex << 15;
        words.w2 = shader << 32 | material;
        words.w3 = pass << 56 | (~distance & 0xFFFFFFFFu) << 24;
    }
    else
    {
        // Layer, order, queue, distance, first pass, lightmap | batch
        // (descending), material index, shader, material, pass.
        // high = layerOrderQueue << 80 | distance << 48 | notFirst << 47 |
        //        lightmap << 31
        // low  = batchDescending << 96 | materialIndex << 80 | shader << 48 |
        //        material << 16 | pass << 8
        words.w0 = layerOrderQueue << 16 | distance >> 16;
        words.w1 = (distance & 0xFFFFu) << 48 | notFirst << 47 | lightmap << 31;
        words.w2 = batchDescending << 32 | materialIndex << 16 | shader >> 16;
        words.w3 = (shader & 0xFFFFu) << 48 | material << 16 | pass << 8;
    }
    words.w4 = Ascending32(item.objectIndex) << 32 | uint64_t(place);
    return words;
}

/// The keys of count items; differ gathers the bits in which some key
/// differs from the first. Answers whether the items are in object order.
template <bool opaque>
bool MakePassKeys(PackedPassKey* keys, const RenderPassItem* items, size_t count,
                  const std::vector<RenderQueueEntry>& queue, uint64_t differ[5])
{
    const PassKeyWords first = PassKeyOf<opaque>(items[0], 0, queue[size_t(items[0].objectIndex)]);
    uint64_t d0 = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    bool objectsInOrder = true;  // as the drawing code lists them
    for (size_t i = 0; i < count; ++i)
    {
        const RenderPassItem& item = items[i];
        const PassKeyWords key = PassKeyOf<opaque>(item, i, queue[size_t(item.objectIndex)]);
        uint64_t* out = keys[i].words;
        out[0] = key.w0, out[1] = key.w1, out[2] = key.w2, out[3] = key.w3, out[4] = key.w4;
        d0 |= key.w0 ^ first.w0, d1 |= key.w1 ^ first.w1, d2 |= key.w2 ^ first.w2;
        d3 |= key.w3 ^ first.w3, d4 |= key.w4 ^ first.w4;
        objectsInOrder = objectsInOrder && (i == 0 || items[i - 1].objectIndex <= item.objectIndex);
    }
    differ[0] = d0, differ[1] = d1, differ[2] = d2, differ[3] = d3, differ[4] = d4;
    return objectsInOrder;
}

/// Stable counting passes over digitCount bytes of count words, least
/// significant first, between the two arrays; answers the one that holds
/// the result. Each pass works the list as four streams, its quarters,
/// interleaved: a count or an output position bumped for one word is not
/// waited for by the next, which often has the same byte. Each stream's
/// words of one byte value go after those of the streams before it, so each
/// pass stays stable.
template <class Word, class DigitOf>
Word* RadixPasses(Word* from, Word* to, size_t count, int digitCount, DigitOf digitOf)
{
    constexpr int kStreams = 4;
    const size_t quarter = count / kStreams;  // the last stream takes the rest
    for (int d = 0; d < digitCount; ++d)
    {
        uint32_t starts[kStreams][256] = {};
        const Word* f0 = from;
        const Word* f1 = from + quarter;
        const Word* f2 = from + 2 * quarter;
        const Word* f3 = from + 3 * quarter;
        for (size_t j = 0; j < quarter; ++j)
        {
            ++starts[0][digitOf(f0[j], d)];
            ++starts[1][digitOf(f1[j], d)];
            ++starts[2][digitOf(f2[j], d)];
            ++starts[3][digitOf(f3[j], d)];
        }
        for (size_t i = kStreams * quarter; i < count; ++i)
            ++starts[3][digitOf(from[i], d)];
        uint32_t sum = 0;
        for (int b = 0; b < 256; ++b)
            for (int t = 0; t < kStreams; ++t)
            {
                const uint32_t n = starts[t][b];
                starts[t][b] = sum;
                sum += n;
            }
        for (size_t j = 0; j < quarter; ++j)
        {
            const Word v0 = f0[j];
            const Word v1 = f1[j];
            const Word v2 = f2[j];
            const Word v3 = f3[j];
            to[starts[0][digitOf(v0, d)]++] = v0;
            to[starts[1][digitOf(v1, d)]++] = v1;
            to[starts[2][digitOf(v2, d)]++] = v2;
            to[starts[3][digitOf(v3, d)]++] = v3;
        }
        for (size_t i = kStreams * quarter; i < count; ++i)
            to[starts[3][digitOf(from[i], d)]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

/// Adjacent bits of one packed key word that are kept in a sort word.
struct BitRun
{
    int word;
    int shift;
    int width;
    uint64_t mask;  // width ones
};

/// The set bits of the five words as runs, the most significant first.
/// Answers the number of runs, or -1 when there are more than maxRuns.
int BitRunsOf(const uint64_t bits[5], BitRun* runs, int maxRuns)
{
    int count = 0;
    for (int w = 0; w < 5; ++w)
    {
        uint64_t rest = bits[w];
        while (rest != 0)
        {
            const int top = 63 - std::countl_zero(rest);
            // The highest clear bit below top ends the run.
            const uint64_t clearBelow = ~rest & (top == 63 ? ~uint64_t(0) : (uint64_t(1) << (top + 1)) - 1);
            const int bottom = clearBelow == 0 ? 0 : 64 - std::countl_zero(clearBelow);
            if (count == maxRuns)
                return -1;
            const int width = top - bottom + 1;
            runs[count++] = BitRun{w, bottom, width, width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1};
            rest &= bottom == 0 ? 0 : (uint64_t(1) << bottom) - 1;
        }
    }
    return count;
}

/// The most runs of differing bits the one-word path packs.
constexpr int kMaxBitRuns = 12;

/// Which bits of the packed keys a sort word keeps, and how it is sorted.
struct WordLayout
{
    uint64_t bits[5] = {};
    BitRun runs[kMaxBitRuns] = {};
    int runCount = 0;
    int keyBits = 0;
    int passes = 0;  // of one byte each
};

/// The layout of the given bits; false when they make more than
/// kMaxBitRuns runs.
bool MakeWordLayout(const uint64_t bits[5], WordLayout& layout)
{
    const int runCount = BitRunsOf(bits, layout.runs, kMaxBitRuns);
    if (runCount < 0)
        return false;
    std::memcpy(layout.bits, bits, sizeof(layout.bits));
    layout.runCount = runCount;
    layout.keyBits = 0;
    for (int r = 0; r < runCount; ++r)
        layout.keyBits += layout.runs[r].width;
    layout.passes = (layout.keyBits + 7) / 8;
    return true;
}

/// The sort word of one item: the layout's bits of its key, then its place.
[[gnu::always_inline]] inline uint64_t SortWordOf(const PassKeyWords& key, const WordLayout& layout, int placeBits,
                                                  size_t place)
{
    const uint64_t keyWords[5] = {key.w0, key.w1, key.w2, key.w3, key.w4};
    uint64_t value = 0;
    for (int r = 0; r < layout.runCount; ++r)
    {
        const BitRun& run = layout.runs[r];
        value = value << run.width | ((keyWords[run.word] >> run.shift) & run.mask);
    }
    return value << placeBits | place;
}

/// Sorts count items (at least kRadixSortMinimum) when the bits in which
/// their keys differ and the item's place fit in one word: only those bits,
/// in order of significance, go into the word, and a stable counting pass
/// per byte of them sorts it. Answers false, having changed nothing, when
/// they do not fit.
///
/// Queue after queue the keys mostly differ in the same bits: the words are
/// made in the reading that finds the differing bits, with the bits that
/// differed last time, and made again only when some other bit differs.
/// Bits kept that no longer differ are equal in every word and change no
/// order.
template <bool opaque>
bool SortPassItemsByDifferingBits(std::vector<RenderPassItem>& items, const std::vector<RenderQueueEntry>& queue)
{
    static WordLayout lastLayout;
    static bool haveLastLayout = false;
    // The items come back in key order from a copy of the unsorted list.
    static std::vector<RenderPassItem> unsorted;
    static std::vector<uint64_t> words;
    static std::vector<uint64_t> wordsScratch;

    const size_t count = items.size();
    const int placeBits = std::bit_width(uint32_t(count - 1));
    const bool guess = haveLastLayout && lastLayout.keyBits + placeBits <= 64;
    const WordLayout& guessed = lastLayout;
    unsorted.resize(count);
    words.resize(count);
    wordsScratch.resize(count);
    RenderPassItem* copy = unsorted.data();
    uint64_t* out = words.data();

    const PassKeyWords first = PassKeyOf<opaque>(items[0], 0, queue[size_t(items[0].objectIndex)]);
    uint64_t d0 = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    bool objectsInOrder = true;
    for (size_t i = 0; i < count; ++i)
    {
        const RenderPassItem item = items[i];
        copy[i] = item;
        const PassKeyWords key = PassKeyOf<opaque>(item, i, queue[size_t(item.objectIndex)]);
        d0 |= key.w0 ^ first.w0, d1 |= key.w1 ^ first.w1, d2 |= key.w2 ^ first.w2;
        d3 |= key.w3 ^ first.w3, d4 |= key.w4 ^ first.w4;
        objectsInOrder = objectsInOrder && (i == 0 || copy[i - 1].objectIndex <= item.objectIndex);
        if (guess)
            out[i] = SortWordOf(key, guessed, placeBits, i);
    }
    // The places are in order already: stable passes keep them so. Object
    // indices that never fall along the list are in order with them.
    d4 &= objectsInOrder ? 0u : ~uint64_t(0xFFFFFFFFu);
    const uint64_t differ[5] = {d0, d1, d2, d3, d4};
    bool guessHolds = guess;
    for (int w = 0; w < 5; ++w)
        guessHolds = guessHolds && (differ[w] & ~guessed.bits[w]) == 0;

    WordLayout exact;
    const bool fits = MakeWordLayout(differ, exact) && exact.keyBits + placeBits <= 64;
    const WordLayout layout = guessHolds ? guessed : exact;
    if (fits)
        lastLayout = exact;
    haveLastLayout = fits;
    if (!guessHolds)
    {
        if (!fits)
            return false;
        for (size_t i = 0; i < count; ++i)
        {
            const RenderPassItem& item = copy[i];
            out[i] = SortWordOf(PassKeyOf<opaque>(item, i, queue[size_t(item.objectIndex)]), layout, placeBits, i);
        }
    }
    // Every key equal: the list's order stands.
    if (layout.passes == 0)
        return true;

    const uint64_t* sorted = RadixPasses(words.data(), wordsScratch.data(), count, layout.passes,
                                         [placeBits](uint64_t value, int d) {
                                             return uint32_t(value >> (placeBits + 8 * d)) & 0xFFu;
                                         });
    const uint64_t placeMask = (uint64_t(1) << placeBits) - 1;
    for (size_t i = 0; i < count; ++i)
        items[i] = copy[size_t(sorted[i] & placeMask)];
    return true;
}

/// The most passes over a sort word: its key bits (at most 64 less the
/// place's 6 or more) in digits of 8 bits or more.
constexpr int kMaxPasses = 8;
/// The widest digit; its 2048 counts stay in the first-level cache beside
/// the words.
constexpr int kMaxDigitBits = 11;

/// How the key bits of the sort words are cut into the digits of the
/// passes, the least significant first.
struct DigitPlan
{
    int passes = 0;
    int shifts[kMaxPasses] = {};  // in the sort word
    uint32_t masks[kMaxPasses] = {};
};

/// Digits of equal width, as few as the widest digit allows. A list takes
/// digits of about a quarter of its length in values (never fewer than 256,
/// never more than 2048), so that clearing and summing the counts stays
/// small beside moving the words.
DigitPlan PlanDigits(int keyBits, int placeBits, size_t count)
{
    DigitPlan plan;
    const int widest = std::clamp(int(std::bit_width(count)) - 2, 8, kMaxDigitBits);
    plan.passes = (keyBits + widest - 1) / widest;
    if (plan.passes == 0)
        return plan;
    const int width = (keyBits + plan.passes - 1) / plan.passes;
    for (int p = 0; p < plan.passes; ++p)
    {
        const int bits = std::min(width, keyBits - p * width);
        plan.shifts[p] = placeBits + p * width;
        plan.masks[p] = (uint32_t(1) << bits) - 1;
    }
    return plan;
}

/// Per pass, the number of words of each digit value, then where each
/// value starts in the pass's output (main thread only).
uint32_t g_digitCounts[kMaxPasses][1u << kMaxDigitBits];

/// Every pass's counts from one reading of the words.
template <int passes>
void CountDigitsOf(const uint64_t* words, size_t count, const DigitPlan& plan)
{
    int shifts[passes];
    uint32_t masks[passes];
    for (int p = 0; p < passes; ++p)
    {
        shifts[p] = plan.shifts[p], masks[p] = plan.masks[p];
        std::memset(g_digitCounts[p], 0, sizeof(uint32_t) * (size_t(masks[p]) + 1));
    }
    for (size_t i = 0; i < count; ++i)
    {
        const uint64_t word = words[i];
#pragma GCC unroll 8
        for (int p = 0; p < passes; ++p)
            ++g_digitCounts[p][uint32_t(word >> shifts[p]) & masks[p]];
    }
}

void CountDigits(const uint64_t* words, size_t count, const DigitPlan& plan)
{
    static_assert(kMaxPasses == 8, "a reading per number of passes");
    switch (plan.passes)
    {
    case 1: return CountDigitsOf<1>(words, count, plan);
    case 2: return CountDigitsOf<2>(words, count, plan);
    case 3: return CountDigitsOf<3>(words, count, plan);
    case 4: return CountDigitsOf<4>(words, count, plan);
    case 5: return CountDigitsOf<5>(words, count, plan);
    case 6: return CountDigitsOf<6>(words, count, plan);
    case 7: return CountDigitsOf<7>(words, count, plan);
    case 8: return CountDigitsOf<8>(words, count, plan);
    default: return;
    }
}

/// Sorts the counted words with a stable scatter per digit, the least
/// significant first, skipping digits that every word shares; the last
/// scatter puts the items of the words' places straight into items.
void ScatterWordsToItems(uint64_t* words, uint64_t* scratch, size_t count, const DigitPlan& plan, int placeBits,
                         const RenderPassItem* unsorted, RenderPassItem* items)
{
    int active[kMaxPasses];
    int activeCount = 0;
    for (int p = 0; p < plan.passes; ++p)
    {
        uint32_t* starts = g_digitCounts[p];
        if (starts[uint32_t(words[0] >> plan.shifts[p]) & plan.masks[p]] == count)
            continue;
        uint32_t sum = 0;
        for (uint32_t v = 0; v <= plan.masks[p]; ++v)
        {
            const uint32_t n = starts[v];
            starts[v] = sum;
            sum += n;
        }
        active[activeCount++] = p;
    }
    // Every key equal: the list's order stands.
    if (activeCount == 0)
        return;
    uint64_t* from = words;
    uint64_t* to = scratch;
    for (int a = 0; a + 1 < activeCount; ++a)
    {
        const int shift = plan.shifts[active[a]];
        const uint32_t mask = plan.masks[active[a]];
        uint32_t* starts = g_digitCounts[active[a]];
        for (size_t i = 0; i < count; ++i)
        {
            const uint64_t word = from[i];
            to[starts[uint32_t(word >> shift) & mask]++] = word;
        }
        std::swap(from, to);
    }
    const int shift = plan.shifts[active[activeCount - 1]];
    const uint32_t mask = plan.masks[active[activeCount - 1]];
    uint32_t* starts = g_digitCounts[active[activeCount - 1]];
    const uint64_t placeMask = (uint64_t(1) << placeBits) - 1;
    for (size_t i = 0; i < count; ++i)
    {
        const uint64_t word = from[i];
        items[starts[uint32_t(word >> shift) & mask]++] = unsorted[size_t(word & placeMask)];
    }
}

/// A pass item's keys as words read straight from the item and its entry,
/// in which each key field sits at a fixed spot (KeyField). Only the
/// distance is made ascending here, since its order is not a fixed flip of
/// its bits; the other fields are flipped where the sort word is made.
enum KeyLane
{
    kQueueLane,     // queue, sub-mesh, sub-shader, material index (16 bits each)
    kBatchLane,     // lightmap index (16 bits), static batch index (bits 32-63)
    kDistanceLane,  // ascending distance (32 bits), sorting layer, sorting order (16 bits each)
    kObjectLane,    // material instance id, shader instance id (32 bits each)
    kItemLane,      // object index, flags (32 bits each)
    kReadLaneCount,
    // The queue lane where the static batch index is 0, else 0: the
    // material index counts only between entries that are not batched.
    kUnbatchedLane = kReadLaneCount,
    kLaneCount
};

struct PassKeyLanes
{
    uint64_t lanes[kLaneCount];
};

/// A float's bits as an unsigned word of the same order (AscendingFloat).
inline uint32_t AscendingFloatBits(uint32_t bits)
{
    bits = (bits & 0x7FFFFFFFu) == 0 ? 0u : bits;
    return bits ^ (uint32_t(int32_t(bits) >> 31) | 0x80000000u);
}

[[gnu::always_inline]] inline PassKeyLanes PassKeyLanesOf(uint64_t item, const RenderQueueEntry& entry)
{
    PassKeyLanes keys;
    keys.lanes[kQueueLane] = uint64_t(uint16_t(entry.queue)) | uint64_t(entry.subsetIndex) << 16 |
                             uint64_t(uint16_t(entry.subShaderIndex)) << 32 | uint64_t(entry.materialIndex) << 48;
    keys.lanes[kBatchLane] = uint64_t(entry.lightmapIndex) | uint64_t(uint32_t(entry.staticBatchIndex)) << 32;
    uint32_t distanceBits;
    std::memcpy(&distanceBits, &entry.distance, sizeof distanceBits);
    keys.lanes[kDistanceLane] = AscendingFloatBits(distanceBits) | uint64_t(uint16_t(entry.sortingLayer)) << 32 |
                                uint64_t(uint16_t(entry.sortingOrder)) << 48;
    keys.lanes[kObjectLane] =
        uint64_t(uint32_t(InstanceId(entry.material))) | uint64_t(uint32_t(InstanceId(entry.shader))) << 32;
    keys.lanes[kItemLane] = item;
    keys.lanes[kUnbatchedLane] = entry.staticBatchIndex == 0 ? keys.lanes[kQueueLane] : 0u;
    return keys;
}

/// A pass item as one word: object index, then flags.
inline uint64_t ItemWord(const RenderPassItem& item)
{
    static_assert(sizeof(RenderPassItem) == 8 && offsetof(RenderPassItem, flags) == 4, "object index, flags");
    uint64_t word;
    std::memcpy(&word, &item, sizeof word);
    return word;
}

/// One key of a pass item order: where its bits sit in the lanes, and the
/// bits whose flip makes them ascend in the order.
struct KeyField
{
    int lane;
    int shift;
    int width;
    uint64_t flip;
};

enum KeyFieldName
{
    kLayerField,
    kOrderField,
    kQueueField,
    kNotFirstField,
    kLightmapField,
    kBatchField,
    kMaterialIndexField,  // counts only where the static batch index is 0
    kShaderField,
    kMaterialField,
    kPassField,
    kDistanceField,
    kObjectField,
    kKeyFieldCount
};

constexpr KeyField kKeyFields[kKeyFieldCount] = {
    {kDistanceLane, 32, 16, 0x8000u},   {kDistanceLane, 48, 16, 0x8000u}, {kQueueLane, 0, 16, 0x8000u},
    {kItemLane, 56, 1, 1u},             {kBatchLane, 0, 16, 0u},          {kBatchLane, 32, 32, 0x7FFFFFFFu},
    {kUnbatchedLane, 48, 16, 0u},       {kObjectLane, 32, 32, 0x80000000u}, {kObjectLane, 0, 32, 0x80000000u},
    {kItemLane, 32, 8, 0u},             {kDistanceLane, 0, 32, 0u},       {kItemLane, 0, 32, 0x80000000u},
};

/// The keys in the order's order, the first deciding. The opaque order
/// takes the distance descending.
constexpr KeyFieldName kOpaqueFieldOrder[kKeyFieldCount] = {
    kLayerField,  kOrderField,  kQueueField,  kNotFirstField, kLightmapField,  kBatchField,
    kMaterialIndexField, kShaderField, kMaterialField, kPassField, kDistanceField, kObjectField};
constexpr KeyFieldName kTransparentFieldOrder[kKeyFieldCount] = {
    kLayerField,  kOrderField,   kQueueField,    kDistanceField, kNotFirstField, kLightmapField,
    kBatchField,  kMaterialIndexField, kShaderField, kMaterialField, kPassField,  kObjectField};

/// Which bits of each key field the sort words keep: from the lowest bit in
/// which some key differs to the highest, the bits between them included
/// (those that differ in no key change no order); as masks in the lanes.
struct KeySpans
{
    uint64_t masks[kKeyFieldCount] = {};
};

/// The spans of the bits that differ between the keys (differ: per read
/// lane). The material index is 0 in batched entries, which it sorts only
/// among themselves: its bits that differ between the entries it sorts
/// differ in the lane.
KeySpans SpansOf(const uint64_t differ[kReadLaneCount])
{
    KeySpans spans;
    for (int f = 0; f < kKeyFieldCount; ++f)
    {
        const KeyField& field = kKeyFields[f];
        const uint64_t fieldMask = (uint64_t(1) << field.width) - 1;
        const uint64_t bits =
            differ[field.lane == kUnbatchedLane ? kQueueLane : field.lane] >> field.shift & fieldMask;
        if (bits == 0)
            continue;
        const int low = std::countr_zero(bits);
        const int high = 63 - std::countl_zero(bits);
        const uint64_t span = (high - low == 63 ? ~uint64_t(0) : (uint64_t(2) << (high - low)) - 1) << low;
        spans.masks[f] = span << field.shift;
    }
    return spans;
}

/// The spans' bits of each key moved into the sort word, a step per key
/// field that has some: the span masked in its lane and rotated to its
/// spot (its bits never wrap); then the flips, above the item's place.
struct FieldWordRecipe
{
    int steps = 0;
    int lanes[kKeyFieldCount] = {};
    uint64_t masks[kKeyFieldCount] = {};
    int rotations[kKeyFieldCount] = {};
    uint64_t flips = 0;
    int keyBits = 0;
};

template <bool opaque>
FieldWordRecipe FieldRecipeOf(const KeySpans& spans, int placeBits)
{
    FieldWordRecipe recipe;
    for (uint64_t mask : spans.masks)
        recipe.keyBits += std::popcount(mask);
    int below = placeBits + recipe.keyBits;  // the bits below the current field's top
    for (KeyFieldName f : opaque ? kOpaqueFieldOrder : kTransparentFieldOrder)
    {
        const uint64_t mask = spans.masks[f];
        if (mask == 0)
            continue;
        const KeyField& field = kKeyFields[f];
        below -= std::popcount(mask);
        const int rotation = (below - std::countr_zero(mask)) & 63;
        // The opaque order takes the distance descending: all its bits flip.
        const uint64_t flip = f == kDistanceField && opaque ? 0xFFFFFFFFu : field.flip;
        recipe.lanes[recipe.steps] = field.lane;
        recipe.masks[recipe.steps] = mask;
        recipe.rotations[recipe.steps] = rotation;
        ++recipe.steps;
        recipe.flips |= std::rotl((flip << field.shift) & mask, rotation);
    }
    return recipe;
}

/// Recipes of at most this many steps (as most queues take: a material and
/// the distance) make their words in an unrolled run, whose steps past the
/// recipe's keep no bits.
constexpr int kShortRecipeSteps = 2;

/// The sort word of one item: the recipe's bits of its keys, then its place;
/// with shortRecipe, the recipe has at most kShortRecipeSteps steps.
template <bool shortRecipe>
[[gnu::always_inline]] inline uint64_t FieldSortWordOf(const PassKeyLanes& keys, const FieldWordRecipe& recipe,
                                                       size_t place)
{
    uint64_t value = place;
    const int steps = shortRecipe ? kShortRecipeSteps : recipe.steps;
    for (int s = 0; s < steps; ++s)
        value |= std::rotl(keys.lanes[recipe.lanes[s]] & recipe.masks[s], recipe.rotations[s]);
    return value ^ recipe.flips;
}

/// What a reading of the keys finds: per read lane the bits in which some
/// key differs from the first, and whether the items are in object order.
struct LaneReading
{
    uint64_t differ[kReadLaneCount];
    bool objectsInOrder;
};

/// Two lanes side by side: the differing bits are gathered two lanes at a
/// time, in vector registers, which leaves the general ones to the reading.
typedef uint64_t LanePair __attribute__((vector_size(16)));

/// Copies the items aside and reads their keys; with makeWords, also makes
/// their sort words by the recipe (shortRecipe: FieldSortWordOf).
template <bool makeWords, bool shortRecipe = false>
[[gnu::always_inline]] inline LaneReading ReadKeyLanes(const RenderPassItem* __restrict items,
                                                       RenderPassItem* __restrict copy, size_t count,
                                                       const RenderQueueEntry* __restrict queue,
                                                       const FieldWordRecipe& recipe, uint64_t* __restrict out)
{
    const PassKeyLanes first = PassKeyLanesOf(ItemWord(items[0]), queue[size_t(items[0].objectIndex)]);
    const LanePair first01 = {first.lanes[0], first.lanes[1]};
    const LanePair first23 = {first.lanes[2], first.lanes[3]};
    const LanePair first4 = {first.lanes[4], 0};
    LanePair d01 = {}, d23 = {}, d4 = {};
    bool objectsInOrder = true;
    int32_t lastObject = items[0].objectIndex;
    for (size_t i = 0; i < count; ++i)
    {
        const uint64_t itemWord = ItemWord(items[i]);
        std::memcpy(static_cast<void*>(&copy[i]), &itemWord, sizeof itemWord);
        const int32_t object = int32_t(uint32_t(itemWord));
        const PassKeyLanes keys = PassKeyLanesOf(itemWord, queue[size_t(object)]);
        d01 |= LanePair{keys.lanes[0], keys.lanes[1]} ^ first01;
        d23 |= LanePair{keys.lanes[2], keys.lanes[3]} ^ first23;
        d4 |= LanePair{keys.lanes[4], 0} ^ first4;
        objectsInOrder &= lastObject <= object;
        lastObject = object;
        if constexpr (makeWords)
            out[i] = FieldSortWordOf<shortRecipe>(keys, recipe, i);
    }
    return LaneReading{{d01[0], d01[1], d23[0], d23[1], d4[0]}, objectsInOrder};
}

/// Sorts count items (at least kRadixSortMinimum) when the spans of the key
/// bits that differ between them and the item's place fit in one word: only
/// those bits, in order of significance, go into the word, and a stable
/// counting pass per digit of them sorts it. Answers false, having changed
/// nothing, when they do not fit.
///
/// Queue after queue the keys mostly differ in the same spans: the words
/// are made in the reading that finds the differing bits, with the spans of
/// last time, and made again only when some bit outside them differs. Bits
/// kept that no longer differ are equal in every word and change no order.
template <bool opaque>
bool SortPassItemsByKeySpans(std::vector<RenderPassItem>& items, const std::vector<RenderQueueEntry>& queue)
{
    static KeySpans lastSpans;
    static bool haveLastSpans = false;
    // The items come back in key order from a copy of the unsorted list.
    static std::vector<RenderPassItem> unsorted;
    static std::vector<uint64_t> words;
    static std::vector<uint64_t> wordsScratch;

    const size_t count = items.size();
    const int placeBits = std::bit_width(uint32_t(count - 1));
    FieldWordRecipe recipe;
    bool guess = false;
    if (haveLastSpans)
    {
        recipe = FieldRecipeOf<opaque>(lastSpans, placeBits);
        guess = recipe.keyBits + placeBits <= 64;
    }
    unsorted.resize(count);
    words.resize(count);
    wordsScratch.resize(count);
    RenderPassItem* copy = unsorted.data();
    uint64_t* out = words.data();

    const FieldWordRecipe guessed = recipe;
    const RenderPassItem* listed = items.data();
    LaneReading reading;
    if (!guess)
        reading = ReadKeyLanes<false>(listed, copy, count, queue.data(), guessed, out);
    else if (guessed.steps <= kShortRecipeSteps)
        reading = ReadKeyLanes<true, true>(listed, copy, count, queue.data(), guessed, out);
    else
        reading = ReadKeyLanes<true>(listed, copy, count, queue.data(), guessed, out);
    // The places are in order already: stable passes keep them so. Object
    // indices that never fall along the list are in order with them.
    if (reading.objectsInOrder)
        reading.differ[kItemLane] &= ~uint64_t(0xFFFFFFFFu);
    const KeySpans spans = SpansOf(reading.differ);
    bool guessHolds = guess;
    int spanBits = 0;
    for (int f = 0; f < kKeyFieldCount; ++f)
    {
        guessHolds = guessHolds && (spans.masks[f] & ~lastSpans.masks[f]) == 0;
        spanBits += std::popcount(spans.masks[f]);
    }
    const bool fits = spanBits + placeBits <= 64;
    lastSpans = spans;
    haveLastSpans = fits;
    if (!guessHolds)
    {
        // The exact differing bits may still fit where their spans do not.
        if (!fits)
            return false;
        recipe = FieldRecipeOf<opaque>(spans, placeBits);
        for (size_t i = 0; i < count; ++i)
        {
            const RenderPassItem& item = copy[i];
            out[i] = FieldSortWordOf<false>(PassKeyLanesOf(ItemWord(item), queue[size_t(item.objectIndex)]), recipe, i);
        }
    }
    const DigitPlan plan = PlanDigits(recipe.keyBits, placeBits, count);
    if (plan.passes == 0)
        return true;
    CountDigits(out, count, plan);
    ScatterWordsToItems(out, wordsScratch.data(), count, plan, placeBits, copy, items.data());
    return true;
}

void SortForwardPassItemsByKeys(std::vector<RenderPassItem>& items, const std::vector<RenderQueueEntry>& queue,
                                bool opaque)
{
    // The scratch keeps its storage from queue to queue (main thread only).
    static std::vector<PackedPassKey> keys;
    static std::vector<PackedPassKey> scratch;
    static std::vector<RenderPassItem> unsorted;
    const size_t count = items.size();
    if (count == 0)
        return;
    // Words of the differing spans are the cheapest to make; where they do
    // not fit, those of the differing bits alone may.
    if (count >= kRadixSortMinimum && (opaque ? SortPassItemsByKeySpans<true>(items, queue)
                                              : SortPassItemsByKeySpans<false>(items, queue)))
        return;
    if (count >= kRadixSortMinimum && (opaque ? SortPassItemsByDifferingBits<true>(items, queue)
                                              : SortPassItemsByDifferingBits<false>(items, queue)))
        return;
    // The items come back in key order from a copy of the unsorted list.
    unsorted.assign(items.begin(), items.end());
    keys.resize(count);
    uint64_t differ[5] = {};
    const bool objectsInOrder = opaque ? MakePassKeys<true>(keys.data(), unsorted.data(), count, queue, differ)
                                       : MakePassKeys<false>(keys.data(), unsorted.data(), count, queue, differ);
    if (count < kRadixSortMinimum)
    {
        std::sort(keys.begin(), keys.end());
        for (size_t i = 0; i < count; ++i)
            items[i] = unsorted[size_t(uint32_t(keys[i].words[4]))];
        return;
    }
    // The places are in order already: stable passes keep them so. Object
    // indices that never fall along the list are in order with them.
    differ[4] &= objectsInOrder ? 0u : ~uint64_t(0xFFFFFFFFu);
    Digit digits[40];
    int digitCount = 0;
    for (int w = 4; w >= 0; --w)
        for (int shift = 0; shift < 64; shift += 8)
            if (((differ[w] >> shift) & 0xFFu) != 0)
                digits[digitCount++] = Digit{w, shift};

    if (digitCount > kCompactDigits)
    {
        const std::vector<PackedPassKey>& sorted = *RadixSortKeys(keys, scratch, digits, digitCount);
        for (size_t i = 0; i < count; ++i)
            items[i] = unsorted[size_t(uint32_t(sorted[i].words[4]))];
        return;
    }

    // Few bytes differ: those bytes and the place, in one word per item,
    // are far less to move through the passes than the whole keys; the
    // bytes are taken in order of significance, so the words sort alike.
    const int placeBits = std::bit_width(uint32_t(count - 1));
    if (digitCount * 8 + placeBits <= 64)
    {
        static std::vector<uint64_t> packed;
        static std::vector<uint64_t> packedScratch;
        packed.resize(count);
        packedScratch.resize(count);
        for (size_t i = 0; i < count; ++i)
        {
            const PackedPassKey& key = keys[i];
            uint64_t value = 0;
            for (int d = digitCount - 1; d >= 0; --d)
                value = value << 8 | ((key.words[digits[d].word] >> digits[d].shift) & 0xFFu);
            packed[i] = value << placeBits | i;
        }
        const uint64_t* sorted = RadixPasses(packed.data(), packedScratch.data(), count, digitCount,
                                             [placeBits](uint64_t value, int d) {
                                                 return uint32_t(value >> (placeBits + 8 * d)) & 0xFFu;
                                             });
        const uint64_t placeMask = (uint64_t(1) << placeBits) - 1;
        for (size_t i = 0; i < count; ++i)
            items[i] = unsorted[size_t(sorted[i] & placeMask)];
        return;
    }
    static std::vector<CompactKey> compact;
    static std::vector<CompactKey> compactScratch;
    compact.resize(count);
    compactScratch.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        const PackedPassKey& key = keys[i];
        CompactKey& value = compact[i];
        value.place = uint32_t(i);
        for (int d = 0; d < digitCount; ++d)
            value.digits[d] = uint8_t(key.words[digits[d].word] >> digits[d].shift);
    }
    const CompactKey* sorted = RadixPasses(compact.data(), compactScratch.data(), count, digitCount,
                                           [](const CompactKey& value, int d) { return uint32_t(value.digits[d]); });
    for (size_t i = 0; i < count; ++i)
        items[i] = unsorted[sorted[i].place];
}
}  // namespace

void SortForwardPassItems(std::vector<RenderPassItem>& items, const std::vector<RenderQueueEntry>& queue, bool opaque)
{
    SortForwardPassItemsByKeys(items, queue, opaque);
}

void SortForwardPassItemsByComparison(std::vector<RenderPassItem>& items, const std::vector<RenderQueueEntry>& queue,
                                      bool opaque)
{
    if (opaque)
        std::sort(items.begin(), items.end(),
                  [&](const RenderPassItem& a, const RenderPassItem& b) { return ForwardOpaqueLess(a, b, queue); });
    else
        std::sort(items.begin(), items.end(), [&](const RenderPassItem& a, const RenderPassItem& b) {
            return ForwardTransparentLess(a, b, queue);
        });
}

void SortVertexLitPassItems(std::vector<RenderPassItem>& items, const std::vector<RenderQueueEntry>& queue,
                            bool opaque)
{
    if (opaque)
        std::sort(items.begin(), items.end(),
                  [&](const RenderPassItem& a, const RenderPassItem& b) { return VertexLitOpaqueLess(a, b, queue); });
    else
        std::sort(items.begin(), items.end(), [&](const RenderPassItem& a, const RenderPassItem& b) {
            return VertexLitTransparentLess(a, b, queue);
        });
}

void SortPrePassEntries(std::vector<RenderQueueEntry>& entries)
{
    std::sort(entries.begin(), entries.end(), PrePassLess);
}

void AddReplacementItem(std::vector<ReplacementItem>& list, Vorna::Material* material, Shader& replacement,
                        bool noTag, int tagID, VisibleNode& node, int materialIndex, uint32_t layeringWord,
                        float distance)
{
    if (material == nullptr)
        material = Vorna::Material::GetDefault();
    if (material == nullptr)
        return;
    int subShader = 0;
    if (!noTag)
    {
        Shader* own = material->GetShader();
        Pennaform::ParsedShader* parsed = own ? own->GetParsedForm() : nullptr;
        const int value = parsed ? parsed->GetTag(tagID, false) : -1;
        if (value < 0)
            return;
        subShader = replacement.GetSubShaderWithTagValue(tagID, value);
        if (subShader < 0)
            return;
    }
    ReplacementItem item;
    item.distance = distance;
    item.subShaderIndex = subShader;
    item.material = material;
    item.node = &node;
    item.shader = &replacement;
    item.materialIndex = materialIndex;
    item.sortingLayer = int16_t(layeringWord & 0xFFFFu);
    item.sortingOrder = int16_t(layeringWord >> 16);
    list.push_back(item);
}

void DrawReplacementItems(const Matrix4x4f& worldToCamera, std::vector<ReplacementItem>& list)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    std::sort(list.begin(), list.end(), ReplacementItemLess);
    device->SetViewMatrix(worldToCamera);
    for (const ReplacementItem& item : list)
    {
        BaseRenderer* renderer = item.node->renderer;
        device->SetInverseScale(1.0f);
        ApplyRendererCustomProperties(*renderer, *item.material, *item.shader, item.subShaderIndex);
        const int passCount = item.shader->GetPassCount(item.subShaderIndex);
        for (int pass = 0; pass < passCount; ++pass)
        {
            const ChannelBindings* channels =
                item.material->SetPassWithShader(item.shader, pass, item.subShaderIndex);
            if (channels == nullptr)
                continue;
            SetWorldMatrixOnDevice(item.node->worldMatrix, item.node->transformType);
            renderer->Render(renderer->GetSubsetIndex(item.materialIndex), *channels);
        }
    }
}

void RenderSceneWithReplacement(VisibleNode* nodes, size_t count, Shader& replacement, const std::string& tag)
{
    const bool noTag = tag.empty();
    const int tagID = noTag ? -1 : GetShaderTagID(tag.c_str());
    const Matrix4x4f worldToCamera = CurrentCameraWorldToCamera();
    std::vector<ReplacementItem> list;
    list.reserve(count / 4);
    for (size_t i = 0; i < count; ++i)
    {
        VisibleNode& node = nodes[i];
        BaseRenderer* renderer = node.renderer;
        if (renderer == nullptr)
            continue;
        const float z = ViewZ(worldToCamera, node.worldAABB.m_Center);
        const int materials = renderer->GetMaterialCount();
        for (int m = 0; m < materials; ++m)
            AddReplacementItem(list, renderer->GetMaterial(m).Dereference(), replacement, noTag, tagID, node, m,
                               renderer->GetSortingKey(), z);
    }
    DrawReplacementItems(worldToCamera, list);
}

void RenderQueueWithReplacement(const std::vector<RenderQueueEntry>& queue, Shader& replacement,
                                const std::string& tag)
{
    const bool noTag = tag.empty();
    const int tagID = noTag ? -1 : GetShaderTagID(tag.c_str());
    const Matrix4x4f worldToCamera = CurrentCameraWorldToCamera();
    std::vector<ReplacementItem> list;
    list.reserve(queue.size() / 4);
    for (const RenderQueueEntry& entry : queue)
    {
        BaseRenderer* renderer = entry.node->renderer;
        AddReplacementItem(list, renderer->GetMaterial(entry.materialIndex).Dereference(), replacement, noTag, tagID,
                           *entry.node, entry.materialIndex, renderer->GetSortingKey(), entry.distance);
    }
    DrawReplacementItems(worldToCamera, list);
}
