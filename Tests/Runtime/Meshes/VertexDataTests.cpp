// Vertex data layouts, reshaping and channel conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Meshes/VertexData.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The offset counts bytes from the start of a vertex within its stream. A place of {1, 4} in a
// stream of stride 20 puts that channel of vertex 2 at byte 44 of stream 1.
struct ChannelPlace
{
    int stream;
    int offset;
};

// One row of the layout table: the arguments of LayOutStreams first, then what must come out. The
// expected mask is kept apart from the requested one because a layout may hold fewer channels than
// the caller asks for.
struct LayoutCase
{
    const char* name;
    uint32_t mask;
    uint32_t vertexCount;
    VertexStreamLayout layout;
    uint32_t expectedMask;
    ChannelPlace channels[kVertexChannelCount];  // stream -1: absent
    // Only streams 0 and 1 are compared by value, since no row fills a later one; the test checks
    // separately that streams 2 and 3 hold no channels.
    uint32_t streamOffsets[2];
    uint32_t strides[2];
    // The end of the last used stream, with no rounding after it: three deformable vertices give
    // 128 + 3 * 20 = 188.
    uint32_t dataSize;
};

// Copies the four bytes instead of casting the pointer, because a byte block may not be read
// through a float pointer unless a float really lives there and is aligned.
float FloatAt(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, 4);
    return value;
}

void PutFloat(uint8_t* at, float value)
{
    std::memcpy(at, &value, 4);
}

// Serves one label from an arena and resizes a block in place whenever it
// fits, so a test can see whether a block was reallocated or replaced.
class ArenaAllocator final : public BaseAllocator
{
public:
    // The arena has to be installed for a label before it serves anything. The counters and the
    // block list start empty, so a fresh arena per test gives counts that belong to that test
    // alone.
    ArenaAllocator() : BaseAllocator("test arena") {}
    void* Allocate(size_t size, int alignment) override
    {
        // Rounds the next free position up to a multiple of the alignment: with 100 bytes used and
        // an alignment of 32, (100 + 31) / 32 * 32 gives 128. This aligns the address too, for
        // alignments up to the 64 of the arena itself.
        const size_t start = (m_Used + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment);
        // A request that does not fit answers null before the counters and the used size change,
        // so a failed call leaves no trace in them.
        if (start + size > sizeof(m_Arena))
            return nullptr;
        m_Used = start + size;
        ++allocations;
        m_Sizes.push_back({m_Arena + start, size});
        return m_Arena + start;
    }
    // Counts the call first, whether or not the block moves. A move also goes through Allocate and
    // raises that counter, so an unchanged allocation count is what shows that a block stayed in
    // place.
    void* Reallocate(void* pointer, size_t size, int alignment) override
    {
        ++reallocations;
        // The size compared is the one the block was first given, and shrinking does not lower it.
        // A block of 160 bytes cut to 80 can therefore grow back to 160 without moving.
        for (auto& block : m_Sizes)
            if (block.first == pointer && size <= block.second)
                return pointer;
        void* moved = Allocate(size, alignment);
        if (moved != nullptr)
            std::memcpy(moved, pointer, size);
        return moved;
    }
    // Space is not handed out again after a free. A replacement block thus cannot land on the old
    // address by chance, which lets a test take an equal pointer as proof of the same block.
    void Deallocate(void*) override {}
    bool Contains(const void* pointer) override
    {
        return pointer >= m_Arena && pointer < m_Arena + sizeof(m_Arena);
    }

    int allocations = 0;
    int reallocations = 0;

private:
    // The alignment of the array is what makes the rounded positions in Allocate into aligned
    // addresses.
    alignas(64) uint8_t m_Arena[16384];
    size_t m_Used = 0;
    std::vector<std::pair<uint8_t*, size_t>> m_Sizes;
};

// Gives the bit pattern for comparisons that == on floats cannot make: it tells -0 from +0, and a
// NaN equals itself.
uint32_t BitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}
}  // namespace

TEST(VertexDataLayout, ChannelsAndStreamsFollowTheLayoutRules)
{
    // Bit n of a mask stands for channel n, and the float formats take 12, 12, 4, 8, 8 and 16
    // bytes in that order, 60 in all. A stream starts at a multiple of 16: 120 bytes of stream 0
    // push stream 1 to 128, while 48 and 400 already fit.
    const LayoutCase kCases[] = {
        {"all channels interleaved", 0x3F, 10, DefaultStreamLayout, 0x3F,
         {{0, 0}, {0, 12}, {0, 24}, {0, 28}, {0, 36}, {0, 44}}, {0, 0}, {60, 0}, 600},
        {"deformable, 10 vertices", 0x3F, 10, DeformableStreamLayout, 0x3F,
         {{0, 0}, {0, 12}, {1, 0}, {1, 4}, {1, 12}, {0, 24}}, {0, 400}, {40, 20}, 600},
        {"deformable, 3 vertices: stream 1 at 120 rounded up", 0x3F, 3, DeformableStreamLayout, 0x3F,
         {{0, 0}, {0, 12}, {1, 0}, {1, 4}, {1, 12}, {0, 24}}, {0, 128}, {40, 20}, 188},
        {"a bit no stream holds is dropped", 0x3F, 4, {{0x01, 0x08, 0, 0}}, 0x09,
         {{0, 0}, {-1, 0}, {-1, 0}, {1, 0}, {-1, 0}, {-1, 0}}, {0, 48}, {12, 8}, 80},
        {"bits above the channels are dropped", 0xFFFFFF01u, 2, DefaultStreamLayout, 0x01,
         {{0, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}, {0, 0}, {12, 0}, 24},
        {"a channel in two streams goes to the first", 0x03, 2, {{0x03, 0x02, 0, 0}}, 0x03,
         {{0, 0}, {0, 12}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}, {0, 0}, {24, 0}, 48},
    };
    for (const LayoutCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        VertexData data;
        // Stops the test on failure, since the checks below would only compare a layout that was
        // not made.
        ASSERT_TRUE(data.LayOutStreams(c.mask, c.vertexCount, c.layout, FloatChannelFormats));
        EXPECT_EQ(data.GetChannelMask(), c.expectedMask);
        EXPECT_EQ(data.GetVertexCount(), c.vertexCount);
        EXPECT_EQ(data.GetDataSize(), c.dataSize);
        for (int ch = 0; ch < kVertexChannelCount; ++ch)
        {
            SCOPED_TRACE(ch);
            const ChannelInfo& info = data.GetChannel(ch);
            if (c.channels[ch].stream < 0)
            {
                // The format list has an entry for an absent channel too, so the comparisons below
                // would not hold for it; the loop moves on once the record is seen to be zero.
                EXPECT_EQ(info.stream + info.offset + info.format + info.dimension, 0) << "absent: all zeros";
                continue;
            }
            EXPECT_EQ(info.stream, c.channels[ch].stream);
            EXPECT_EQ(info.offset, c.channels[ch].offset);
            EXPECT_EQ(info.format, FloatChannelFormats.channels[ch].format);
            EXPECT_EQ(info.dimension, FloatChannelFormats.channels[ch].dimension);
        }
        for (int s = 0; s < 2; ++s)
        {
            EXPECT_EQ(data.GetStream(s).offset, c.streamOffsets[s]);
            EXPECT_EQ(data.GetStream(s).stride, c.strides[s]);
            EXPECT_EQ(data.GetStream(s).frequency, 0);
            EXPECT_EQ(data.GetStream(s).divider, 0);
        }
        // Combining both masks with OR gives zero only if neither stream holds a channel.
        EXPECT_EQ(data.GetStream(2).channelMask | data.GetStream(3).channelMask, 0u);
        EXPECT_EQ(data.GetDataPtr(), nullptr) << "laying out allocates nothing";
    }
}

TEST(VertexDataLayout, ASizePastFourGiBIsRefused)
{
    VertexData data;
    // 0x7FFFFFFF vertices of 60 bytes need 128,849,018,820 bytes, about 120 GiB, which a 32-bit
    // size cannot hold. A product cut to 32 bits would look like a valid, far smaller size.
    EXPECT_FALSE(data.LayOutStreams(0x3F, 0x7FFFFFFF, DefaultStreamLayout, FloatChannelFormats));
    EXPECT_EQ(data.GetChannelMask(), 0u);
    EXPECT_EQ(data.GetDataSize(), 0u);
    // Reshape has to pass the refusal on before it allocates, so no block exists afterwards.
    EXPECT_FALSE(data.Reshape(0x7FFFFFFF, 0x3F, DefaultStreamLayout, FloatChannelFormats));
    EXPECT_EQ(data.GetDataPtr(), nullptr);
}

TEST(VertexDataLayout, QueriesOfStreamsAndFormats)
{
    VertexData data;
    // The deformable layout splits the six channels over two streams, which is why the same data
    // does not fit the default layout with everything in stream 0.
    ASSERT_TRUE(data.LayOutStreams(0x3F, 4, DeformableStreamLayout, HalfChannelFormats));
    EXPECT_TRUE(data.StreamsFitLayout(DeformableStreamLayout));
    EXPECT_FALSE(data.StreamsFitLayout(DefaultStreamLayout));
    EXPECT_TRUE(data.FormatsMatch(HalfChannelFormats));
    EXPECT_FALSE(data.FormatsMatch(FloatChannelFormats));
    // 0x1C is bits 2, 3 and 4, the channels the deformable layout puts in stream 1.
    EXPECT_EQ(data.GetStreamLayout().channelMasks[1], 0x1Cu);
    EXPECT_EQ(data.GetFormatList().channels[kShaderChannelNormal].dimension, 4);
    // Absent channels are not compared.
    ASSERT_TRUE(data.LayOutStreams(0x01, 4, DefaultStreamLayout, FloatChannelFormats));
    // Only the position is present here, and the byte list gives it the same format as the float
    // list. The lists differ for other channels, but those are absent and do not count.
    EXPECT_TRUE(data.FormatsMatch(ByteChannelFormats));
}

// --- Reshaping ---

TEST(VertexDataReshape, ShrinkingOneStreamKeepsTheLeadingVerticesInTheSameBlock)
{
    ArenaAllocator arena;
    // The call answers the allocator it replaces, which must be kept so the label can be given
    // back.
    BaseAllocator* previous = GetMemoryManager().SetAllocatorForLabel(kMemVertexData, &arena);
    // A destructor puts the old allocator back even when an ASSERT leaves the test early. It is
    // declared after the arena and before the vertex data, so on the way out the data frees its
    // block first, then the label is restored, and the arena goes last.
    struct Restore
    {
        BaseAllocator* previous;
        ~Restore() { GetMemoryManager().SetAllocatorForLabel(kMemVertexData, previous); }
    } restore{previous};

    VertexData data;
    // Mask 0x09 is the position and the first UV pair, 12 + 8 = 20 bytes, so eight vertices take
    // 160 bytes.
    ASSERT_TRUE(data.Reshape(8, 0x09, DefaultStreamLayout, FloatChannelFormats));
    const uint32_t stride = data.GetStream(0).stride;
    ASSERT_EQ(stride, 20u);
    // Each word gets v * 10 + k. As k stays below 10, no two words are equal, and a value in the
    // wrong place is noticed.
    for (uint32_t v = 0; v < 8; ++v)
        for (uint32_t k = 0; k < 5; ++k)
            PutFloat(data.GetDataPtr() + v * stride + k * 4, float(v * 10 + k));
    const uint8_t* before = data.GetDataPtr();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(before) % 32, 0u);

    // Half the vertices need 80 bytes, which fit in the 160 the arena first gave, so the arena can
    // answer the same pointer.
    ASSERT_TRUE(data.Reshape(4, 0x09, DefaultStreamLayout, FloatChannelFormats));
    EXPECT_EQ(data.GetDataPtr(), before) << "an unchanged layout reallocates in place";
    EXPECT_EQ(arena.allocations, 1);
    EXPECT_EQ(arena.reallocations, 1);
    EXPECT_EQ(data.GetDataSize(), 80u);
    for (uint32_t v = 0; v < 4; ++v)
        for (uint32_t k = 0; k < 5; ++k)
            EXPECT_EQ(FloatAt(data.GetDataPtr() + v * stride + k * 4), float(v * 10 + k));
    // The temporary takes the block in the swap and is destroyed at the end of the statement.
    VertexData().Swap(data);  // the block goes while the arena serves the label
}

TEST(VertexDataReshape, GrowingTwoStreamsMovesStreamOneAndKeepsBothStreamsVertices)
{
    VertexData data;
    ASSERT_TRUE(data.Reshape(3, 0x3F, DeformableStreamLayout, FloatChannelFormats));
    ASSERT_EQ(data.GetStream(1).offset, 128u);
    // Reads the offsets and strides at the time of the call, so it follows whatever layout the
    // data then has. Stream 0 has ten words per vertex, just few enough for v * 10 + k to stay
    // unique, and the 1000 separates the streams.
    auto fill = [&](uint32_t vertices) {
        for (int s = 0; s < 2; ++s)
        {
            const StreamInfo& stream = data.GetStream(s);
            for (uint32_t v = 0; v < vertices; ++v)
                for (uint32_t k = 0; k < stream.stride / 4u; ++k)
                    PutFloat(data.GetDataPtr() + stream.offset + v * stream.stride + k * 4,
                             float(s * 1000 + v * 10 + k));
        }
    };
    fill(3);
    // The old stream 1 lies at bytes 128 to 187, inside the 0 to 399 that stream 0 covers after
    // growing. Each stream must therefore be copied from its old offset to its new one; keeping
    // the bytes where they were would lose stream 1.
    ASSERT_TRUE(data.Reshape(10, 0x3F, DeformableStreamLayout, FloatChannelFormats));
    EXPECT_EQ(data.GetStream(1).offset, 400u);
    EXPECT_EQ(data.GetDataSize(), 600u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data.GetDataPtr()) % 32, 0u);
    for (int s = 0; s < 2; ++s)
    {
        const StreamInfo& stream = data.GetStream(s);
        // Only the first three vertices are compared, because the test wrote no values to the
        // seven added ones.
        for (uint32_t v = 0; v < 3; ++v)
            for (uint32_t k = 0; k < stream.stride / 4u; ++k)
                EXPECT_EQ(FloatAt(data.GetDataPtr() + stream.offset + v * stream.stride + k * 4),
                          float(s * 1000 + v * 10 + k))
                    << "stream " << s << " vertex " << v << " word " << k;
    }

    // Dropping a channel keeps the others where the new layout puts them.
    ASSERT_TRUE(data.Reshape(10, 0x3D, DeformableStreamLayout, FloatChannelFormats));
    // Mask 0x3D lacks bit 1, the normal, so stream 0 shrinks from 40 to 28 bytes and the tangent
    // moves from offset 24 to 12. Its x was word 6 of the vertex, hence 26 for vertex 2.
    EXPECT_EQ(data.GetStream(0).stride, 28u);
    EXPECT_EQ(FloatAt(data.GetDataPtr() + 2 * 28 + 12), float(0 * 1000 + 2 * 10 + 6)) << "the tangent's x moved up";
}

TEST(VertexDataReshape, SwapExchangesEverything)
{
    VertexData a, b;
    ASSERT_TRUE(a.Reshape(3, 0x01, DefaultStreamLayout, FloatChannelFormats));
    // Finding this same address in the other object shows that the swap hands over the block
    // rather than copying its bytes.
    const uint8_t* block = a.GetDataPtr();
    a.Swap(b);
    EXPECT_EQ(a.GetDataPtr(), nullptr);
    EXPECT_EQ(a.GetVertexCount(), 0u);
    EXPECT_EQ(b.GetDataPtr(), block);
    EXPECT_EQ(b.GetVertexCount(), 3u);
    EXPECT_EQ(b.GetChannelMask(), 0x01u);
}

// --- Conversion ---

TEST(VertexDataConversion, EveryHalfBecomesTheFloatNumpyGives)
{
    // Binary mode matters on platforms where text mode would translate some byte values and change
    // the count read.
    std::FILE* file = std::fopen(VORNA_HALF_TABLE, "rb");
    ASSERT_NE(file, nullptr) << VORNA_HALF_TABLE;
    std::vector<uint8_t> table(65536 * 4);
    const size_t read = std::fread(table.data(), 1, table.size(), file);
    std::fclose(file);
    ASSERT_EQ(read, table.size());
    int mismatches = 0;
    for (uint32_t h = 0; h < 65536; ++h)
    {
        // The table stores each float low byte first. Putting it together by shifts gives the same
        // number on a host of either byte order.
        const uint32_t expected = uint32_t(table[h * 4]) | uint32_t(table[h * 4 + 1]) << 8 |
                                  uint32_t(table[h * 4 + 2]) << 16 | uint32_t(table[h * 4 + 3]) << 24;
        const uint32_t actual = BitsOf(ConvertHalfToFloat(uint16_t(h)));
        // The second operand runs only for a mismatch, so all of them are counted while just the
        // first five are printed.
        if (actual != expected && ++mismatches <= 5)
            ADD_FAILURE() << std::hex << "half 0x" << h << ": 0x" << actual << ", numpy 0x" << expected;
    }
    EXPECT_EQ(mismatches, 0);

    EXPECT_EQ(ConvertHalfToFloat(0x3C00), 1.0f);
    // Compared as bits because -0.0f == 0.0f is true and would hide a lost sign.
    EXPECT_EQ(BitsOf(ConvertHalfToFloat(0x8000)), 0x80000000u);
    // The smallest subnormal half, 2 to the power of -24, is an ordinary normalised float, so its
    // exponent has to be worked out anew.
    EXPECT_EQ(ConvertHalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(ConvertHalfToFloat(0x7C00), INFINITY);
}

TEST(VertexDataConversion, SignedBytesFollowTheDevicesNormalisedRule)
{
    // Values are divided by 127 and held at -1: -128 / 127 would be about -1.008, so -128 and -127
    // give the same result.
    const struct
    {
        int8_t value;
        float expected;
    } kCases[] = {{-128, -1.0f}, {-127, -1.0f}, {-1, -1.0f / 127.0f}, {0, 0.0f}, {1, 1.0f / 127.0f}, {127, 1.0f}};
    for (const auto& c : kCases)
        EXPECT_EQ(ConvertSignedByteToFloat(c.value), c.expected) << int(c.value);
}

TEST(VertexDataConversion, HalfAndByteChannelsBecomeFloatsWithMissingComponentsZero)
{
    // Half normals (4 components) into float normals (3), byte tangents (4)
    // into float tangents (4), through Reshape.
    VertexData data;
    // Mask 0x23 is the position, normal and tangent. Here normals and tangents are both four
    // signed bytes, while the position remains a float.
    ASSERT_TRUE(data.Reshape(2, 0x23, DefaultStreamLayout, ByteChannelFormats));
    const uint8_t* base = data.GetDataPtr();
    // A cursor points into the current block and carries the current stride, so it is good only
    // until the next Reshape; all three are fetched again after it.
    ChannelCursor normal = data.GetChannelCursor(kShaderChannelNormal);
    ChannelCursor tangent = data.GetChannelCursor(kShaderChannelTangent);
    ChannelCursor position = data.GetChannelCursor(kShaderChannelVertex);
    ASSERT_TRUE(normal.IsValid() && tangent.IsValid());
    for (int v = 0; v < 2; ++v)
    {
        PutFloat(position.pointer + v * position.stride, 1.5f + float(v));
        // These become 1, -1, v / 127 and -1. The last one tests the limit at -1 in the tangent,
        // and is dropped from the normal, which has three float components.
        const int8_t bytes[4] = {127, -127, int8_t(v), -128};
        std::memcpy(normal.pointer + v * normal.stride, bytes, 4);
        std::memcpy(tangent.pointer + v * tangent.stride, bytes, 4);
    }
    (void)base;
    ASSERT_TRUE(data.Reshape(2, 0x23, DefaultStreamLayout, FloatChannelFormats));
    normal = data.GetChannelCursor(kShaderChannelNormal);
    tangent = data.GetChannelCursor(kShaderChannelTangent);
    position = data.GetChannelCursor(kShaderChannelVertex);
    for (int v = 0; v < 2; ++v)
    {
        SCOPED_TRACE(v);
        EXPECT_EQ(FloatAt(position.pointer + v * position.stride), 1.5f + float(v));
        EXPECT_EQ(FloatAt(normal.pointer + v * normal.stride + 0), 1.0f);
        EXPECT_EQ(FloatAt(normal.pointer + v * normal.stride + 4), -1.0f);
        EXPECT_EQ(FloatAt(normal.pointer + v * normal.stride + 8), float(v) / 127.0f);
        EXPECT_EQ(FloatAt(tangent.pointer + v * tangent.stride + 12), -1.0f);
    }

    // Half normals, dimension 4, into float normals, dimension 3.
    VertexData half;
    ASSERT_TRUE(half.Reshape(1, 0x03, DefaultStreamLayout, HalfChannelFormats));
    // The values are 1, -1, 0.5 and infinity. The infinity sits in the fourth component, which the
    // float normal has no room for.
    const uint16_t halves[4] = {0x3C00, 0xBC00, 0x3800, 0x7C00};
    std::memcpy(half.GetChannelCursor(kShaderChannelNormal).pointer, halves, sizeof(halves));
    ASSERT_TRUE(half.Reshape(1, 0x03, DefaultStreamLayout, FloatChannelFormats));
    const uint8_t* n = half.GetChannelCursor(kShaderChannelNormal).pointer;
    EXPECT_EQ(FloatAt(n), 1.0f);
    EXPECT_EQ(FloatAt(n + 4), -1.0f);
    EXPECT_EQ(FloatAt(n + 8), 0.5f);
    EXPECT_EQ(half.GetStream(0).stride, 24) << "three components, no fourth";

    // A half pair into a float dimension 4: two values and two zeros.
    StreamInfo streams[kMaxVertexStreams];
    // A pair of halves takes 4 bytes and four floats take 16, which are the strides given here and
    // to the target stream below.
    streams[0] = {0x08, 0, 0, 4, 0};
    ChannelInfo from[kVertexChannelCount] = {};
    from[kShaderChannelTexCoord0] = {0, 0, kChannelFormatFloat16, 2};
    StreamInfo toStreams[kMaxVertexStreams];
    toStreams[0] = {0x08, 0, 0, 16, 0};
    ChannelInfo to[kVertexChannelCount] = {};
    to[kShaderChannelTexCoord0] = {0, 0, kChannelFormatFloat, 4};
    const uint16_t pair[2] = {0x4000, 0xC400};
    // Starting from 9 shows that the conversion writes the two zeros itself instead of leaving
    // what was there.
    float out[4] = {9, 9, 9, 9};
    VertexData::ConvertChannels(1, 0x08, streams, from, reinterpret_cast<const uint8_t*>(pair), toStreams, to,
                                reinterpret_cast<uint8_t*>(out));
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], -4.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 0.0f);
}

TEST(VertexDataConversion, FloatToHalfIsReportedOnceAndLeavesOnlyThatChannelAlone)
{
    VertexData floats;
    ASSERT_TRUE(floats.Reshape(3, 0x0B, DefaultStreamLayout, FloatChannelFormats));
    // Every word holds its own index, so a copied value tells which source word it came from.
    for (uint32_t i = 0; i < floats.GetDataSize() / 4; ++i)
        PutFloat(floats.GetDataPtr() + i * 4, float(i));
    VertexData halves;
    ASSERT_TRUE(halves.Reshape(3, 0x0B, DefaultStreamLayout, HalfChannelFormats));
    // A fill that the copy would not produce makes untouched channels recognisable afterwards.
    std::memset(halves.GetDataPtr(), 0xAB, halves.GetDataSize());

    LogCapture log;
    halves.CopyChannelsFrom(3, 0x0B, floats);
    // Three vertices are copied, so a report for each vertex would give six entries instead of
    // two.
    EXPECT_EQ(log.Count(kMeshUnsupportedVertexConversion), 2) << "once for each of the normal and UV0 channels";
    const ChannelCursor uv = halves.GetChannelCursor(kShaderChannelTexCoord0);
    const ChannelCursor normal = halves.GetChannelCursor(kShaderChannelNormal);
    const ChannelCursor position = halves.GetChannelCursor(kShaderChannelVertex);
    for (int v = 0; v < 3; ++v)
    {
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(uv.pointer[v * uv.stride + b], 0xAB);
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(normal.pointer[v * normal.stride + b], 0xAB);
        // The position, float on both sides, is copied.
        const uint32_t sourceWord = uint32_t(v) * floats.GetStream(0).stride / 4;
        // The source stride is 12 + 12 + 8 = 32 bytes, or 8 words, so the x of vertex 2 must be
        // 16.
        EXPECT_EQ(FloatAt(position.pointer + v * position.stride), float(sourceWord));
    }
}
