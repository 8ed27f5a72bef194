// The serialized form of vertex data: the file order, recomputed layouts,
// round trips, and refusals of damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Meshes/VertexData.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Runs the same Transfer method that reading uses, which is why the data is not const. Writing
// must be completed before the bytes are copied out for the caller.
Bytes Write(VertexData& data)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    data.Transfer(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return Bytes(bytes.begin(), bytes.end());
}

/// Reads data, then one 32-bit word after it (the next field of the object),
/// which it answers: a walk that lost its place reads something else.
uint32_t Read(VertexData& data, const Bytes& input)
{
    // The memory reader works on a dynamic_array, so the input is copied into one that lives until
    // reading ends.
    dynamic_array<uint8_t> bytes;
    for (uint8_t b : input)
        bytes.push_back(b);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    data.Transfer(transfer);
    uint32_t next = 0;
    // This read starts wherever the vertex data stopped, so its result also checks that padding
    // and refused bytes were passed over.
    transfer.Transfer(next, "next");
    transfer.GetCachedReader().End();
    return next;
}

// Builds serialized input by hand, including forms the writer would not make. Each method returns
// the builder, so calls chain in the order of the bytes.
struct Builder
{
    Bytes bytes;
    // Writes the low byte first whatever the host's order: 0x20000000 becomes 00 00 00 20.
    Builder& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Builder& U8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Builder& U16(uint16_t v)
    {
        return U8(uint8_t(v)).U8(uint8_t(v >> 8));
    }
    Builder& Channel(uint8_t stream, uint8_t offset, uint8_t format, uint8_t dimension)
    {
        return U8(stream).U8(offset).U8(format).U8(dimension);
    }
    // Twelve bytes in the file's order: mask, offset, stride, then a zero divider and a zero
    // 16-bit frequency.
    Builder& Stream(uint32_t mask, uint32_t offset, uint8_t stride)
    {
        return U32(mask).U32(offset).U8(stride).U8(0).U16(0);
    }
    // Writes the byte count, then bytes that count up from the fill and wrap after 255, so that a
    // shifted read shows.
    Builder& Data(uint32_t count, uint8_t fill = 0x5A)
    {
        U32(count);
        for (uint32_t i = 0; i < count; ++i)
            U8(uint8_t(fill + i));
        // Pads to a multiple of four measured over the whole buffer. A count of 47 gets one zero
        // byte, which the count itself does not include.
        while (bytes.size() % 4 != 0)
            U8(0);
        return *this;
    }
};

// Low byte first, this is stored as 42 EE FF C0.
constexpr uint32_t kSentinel = 0xC0FFEE42;

/// Position-only vertex data of count vertices: six channels (only the
/// position present), four streams, the data bytes, then the sentinel.
Builder PositionsOnly(uint32_t count, uint8_t dimension = 3, uint8_t format = kChannelFormatFloat)
{
    Builder b;
    // The result ends after the stream records; callers add the data and the sentinel themselves,
    // which lets them choose a byte count that disagrees with the layout.
    b.U32(0x01).U32(count).U32(6).Channel(0, 0, format, dimension);
    for (int c = 1; c < 6; ++c)
        b.Channel(0, 0, 0, 0);
    // The stride stays 12 for any dimension and format passed in, as stored strides are not what
    // the reader goes by.
    b.U32(4).Stream(0x01, 0, 12).Stream(0, 0, 0).Stream(0, 0, 0).Stream(0, 0, 0);
    return b;
}

// Checks the records as well as the totals, so a refusal that leaves a channel or a stream mask
// behind is noticed.
void ExpectEmpty(const VertexData& data)
{
    EXPECT_EQ(data.GetChannelMask(), 0u);
    EXPECT_EQ(data.GetVertexCount(), 0u);
    EXPECT_EQ(data.GetDataSize(), 0u);
    EXPECT_EQ(data.GetDataPtr(), nullptr);
    for (int c = 0; c < kVertexChannelCount; ++c)
        EXPECT_EQ(data.GetChannel(c).dimension, 0);
    for (int s = 0; s < kMaxVertexStreams; ++s)
        EXPECT_EQ(data.GetStream(s).channelMask, 0u);
}
}  // namespace

TEST(VertexDataTransfer, RecordsAreFourAndTwelveBytesAndStreamsAreWrittenInFileOrder)
{
    // The byte positions used throughout these tests rest on these two sizes.
    static_assert(sizeof(ChannelInfo) == 4);
    static_assert(sizeof(StreamInfo) == 12);
    VertexData data;
    ASSERT_TRUE(data.Reshape(3, 0x3F, DeformableStreamLayout, FloatChannelFormats));
    const Bytes bytes = Write(data);
    // mask, count, 6 channels, 4 streams, data size, 188 bytes.
    ASSERT_EQ(bytes.size(), 4 + 4 + 4 + 24 + 4 + 48 + 4 + 188u);
    // This comes to 52: 12 bytes of mask, vertex count and channel count, 24 of channels, 4 of
    // stream count and 12 for stream 0.
    const size_t stream1 = 4 + 4 + 4 + 24 + 4 + 12;
    const Bytes expected = {0x1C, 0, 0, 0, 128, 0, 0, 0, 20, 0, 0, 0};  // mask, offset, stride, divider, frequency
    EXPECT_EQ(Bytes(bytes.begin() + stream1, bytes.begin() + stream1 + 12), expected);
    // The second UV channel is number 4, so its record starts at 12 + 16 = 28. It lies at offset
    // 12 of stream 1, after 4 bytes of colour and 8 of the first UV pair.
    const size_t uv1 = 4 + 4 + 4 + 4 * 4;
    EXPECT_EQ(Bytes(bytes.begin() + uv1, bytes.begin() + uv1 + 4), (Bytes{1, 12, kChannelFormatFloat, 2}));

    // An empty vertex data writes 92 bytes.
    VertexData empty;
    // All six channel and four stream records are written even when nothing is present, so only
    // the data bytes drop out.
    EXPECT_EQ(Write(empty).size(), 92u);
}

TEST(VertexDataTransfer, NoStreamsReadsTheMaskAsFloatsInterleavedInStreamZero)
{
    Builder b;
    // The two zeros are the channel and stream counts. Mask 0x1B selects position, normal and both
    // UV pairs, 12 + 12 + 8 + 8 = 40 bytes, so two vertices need 80.
    b.U32(0x1B).U32(2).U32(0).U32(0).Data(80).U32(kSentinel);
    VertexData data;
    LogCapture log;
    EXPECT_EQ(Read(data, b.bytes), kSentinel);
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(data.GetChannelMask(), 0x1Bu);
    EXPECT_EQ(data.GetStream(0).channelMask, 0x1Bu);
    EXPECT_EQ(data.GetStream(0).stride, 40);
    EXPECT_TRUE(data.FormatsMatch(FloatChannelFormats));
    EXPECT_EQ(data.GetChannel(kShaderChannelTexCoord1).offset, 32);
    ASSERT_NE(data.GetDataPtr(), nullptr);
    // The last byte is checked so that a copy that stops short is caught.
    EXPECT_EQ(data.GetDataPtr()[79], uint8_t(0x5A + 79));
}

TEST(VertexDataTransfer, StoredOffsetsAndStridesAreRecomputedAndWriterBytesRoundTrip)
{
    VertexData source;
    ASSERT_TRUE(source.Reshape(5, 0x3F, DeformableStreamLayout, HalfChannelFormats));
    // Multiplying by 7 walks through all 256 byte values before repeating, so neighbouring bytes
    // differ.
    for (uint32_t i = 0; i < source.GetDataSize(); ++i)
        source.GetDataPtr()[i] = uint8_t(i * 7);
    const Bytes written = Write(source);

    // Damage every stored offset and stride: reading lays the data out anew.
    Bytes damaged = written;
    // Channel records start at byte 12 and hold the offset in their second byte. The stream
    // numbers and masks are left intact, since the layout is rebuilt from them.
    for (int c = 0; c < 6; ++c)
        damaged[12 + c * 4 + 1] = 77;  // channel offsets
    for (int s = 0; s < 4; ++s)
    {
        // Stream records start at byte 40; this is the low byte of the offset, with stride and
        // divider 4 and 5 bytes further on.
        damaged[40 + s * 12 + 4] = 99;  // stream offsets
        damaged[40 + s * 12 + 8] = 3;   // strides
        damaged[40 + s * 12 + 9] = 5;   // divider
    }
    // The sentinel's bytes, added to the damaged copy only, so that the clean one can still be
    // compared with a second write.
    damaged.insert(damaged.end(), {0x42, 0xEE, 0xFF, 0xC0});
    VertexData back;
    EXPECT_EQ(Read(back, damaged), kSentinel);
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        EXPECT_EQ(back.GetChannel(c).offset, source.GetChannel(c).offset);
        EXPECT_EQ(back.GetChannel(c).stream, source.GetChannel(c).stream);
    }
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        EXPECT_EQ(back.GetStream(s).offset, source.GetStream(s).offset);
        EXPECT_EQ(back.GetStream(s).stride, source.GetStream(s).stride);
        EXPECT_EQ(back.GetStream(s).divider, 0);
    }
    EXPECT_EQ(Write(back), written) << "what the writer made comes back byte for byte";
    EXPECT_EQ(std::memcmp(back.GetDataPtr(), source.GetDataPtr(), source.GetDataSize()), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(back.GetDataPtr()) % 32, 0u);
}

TEST(VertexDataTransfer, DamagedDataIsRefusedWithOneErrorAndNothingOfIt)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::string error;
    };
    // Four positions need 48 bytes, so 47 is one short, the closest case to the limit.
    Builder tooShort = PositionsOnly(4);
    tooShort.Data(47).U32(kSentinel);
    // Twenty bytes are exactly five floats, so the byte count agrees and the dimension alone is
    // the reason to refuse.
    Builder badDimension = PositionsOnly(1, 5);
    badDimension.Data(20).U32(kSentinel);
    Builder badFormat = PositionsOnly(1, 3, 4);
    badFormat.Data(12).U32(kSentinel);
    // 0x20000000 vertices of a 60-byte vertex: 30 GiB.
    Builder overflow;
    // With no stream records the mask is laid out as floats, which gives the 60-byte vertex.
    overflow.U32(0x3F).U32(0x20000000).U32(0).U32(0).Data(16).U32(kSentinel);
    const Case kCases[] = {
        {"byte count below the layout's end", tooShort.bytes, FormatLogText(kMeshVertexDataTooShort, 47u, 4u, 48u)},
        {"dimension 5", badDimension.bytes, FormatLogText(kMeshVertexDataBadChannelFormat, 0, 0u, 5u)},
        {"format 4", badFormat.bytes, FormatLogText(kMeshVertexDataBadChannelFormat, 0, 4u, 3u)},
        {"a size past 4 GiB", overflow.bytes, FormatLogText(kMeshVertexDataTooLarge, 0x20000000u)},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        VertexData data;
        // Starting with real content makes the empty check prove that a refusal also drops what
        // was held before.
        ASSERT_TRUE(data.Reshape(2, 0x01, DefaultStreamLayout, FloatChannelFormats));  // replaced by the read
        LogCapture log;
        EXPECT_EQ(Read(data, c.bytes), kSentinel) << "the stored bytes are passed over";
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, c.error);
        ExpectEmpty(data);
    }
}

TEST(VertexDataTransfer, EveryTruncationReadsEmptyOrWholeWithoutReadingPastTheData)
{
    VertexData source;
    // Stream 0 takes 3 * 24 = 72 bytes, stream 1 starts at 80 and adds 36, so the data is 116
    // bytes and the whole output 208.
    ASSERT_TRUE(source.Reshape(3, 0x0F, DeformableStreamLayout, FloatChannelFormats));
    std::memset(source.GetDataPtr(), 0x11, source.GetDataSize());
    const Bytes full = Write(source);
    // Runs from no bytes at all to one byte short, so each cut falls before the end and must leave
    // the data empty.
    for (size_t cut = 0; cut < full.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        Bytes truncated(full.begin(), full.begin() + cut);
        VertexData data;
        LogCapture log;
        // The answer is ignored because the input has no sentinel; the checks look at the log and
        // the data instead.
        Read(data, truncated);
        EXPECT_FALSE(log.Entries().empty()) << "a cut is reported";
        ExpectEmpty(data);
    }
}

TEST(VertexDataTransfer, OtherElementCountsKeepTheChannelsAndClearTheStreams)
{
    // Five channels keep the ones held (half normals); three streams clear
    // them all, so the mask is laid out as floats in stream 0.
    VertexData data;
    ASSERT_TRUE(data.Reshape(1, 0x03, DefaultStreamLayout, HalfChannelFormats));
    Builder b;
    // The channel count is five instead of six. The stored records are still passed over, as the
    // sentinel shows, but they do not replace the held ones.
    b.U32(0x03).U32(2).U32(5);
    for (int c = 0; c < 5; ++c)
        b.Channel(0, 0, kChannelFormatByte, 4);
    b.U32(3).Stream(0x03, 0, 24).Stream(0, 0, 0).Stream(0, 0, 0).Data(48).U32(kSentinel);
    LogCapture log;
    EXPECT_EQ(Read(data, b.bytes), kSentinel);
    EXPECT_TRUE(log.Entries().empty());
    // A float position and normal give 12 + 12 = 24. The held half normal would give 20, and the
    // stored byte records 8, so the value tells the three apart.
    EXPECT_EQ(data.GetStream(0).stride, 24) << "no streams: floats";
    EXPECT_EQ(data.GetVertexCount(), 2u);
}

TEST(VertexDataTransfer, TheTypeTreeNamesTheFieldsInOrder)
{
    VertexData data;
    TypeTree tree;
    GenerateTypeTree(data, "VertexData", tree, 0);
    std::vector<std::string> names, types;
    for (const TypeTree& child : tree.m_Children)
    {
        names.emplace_back(child.m_Name.c_str());
        types.emplace_back(child.m_Type.c_str());
        // Masking first lets a field carry other flags too.
        EXPECT_EQ(child.m_MetaFlag & kMetaHideInEditor, kMetaHideInEditor) << child.m_Name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"m_CurrentChannels", "m_VertexCount", "m_Channels", "m_Streams",
                                               "m_DataSize"}));
    EXPECT_EQ(types, (std::vector<std::string>{"unsigned int", "unsigned int", "vector", "vector", "TypelessData"}));
    // The stream element's fields in the file's order.
    const TypeTree& streams = *std::next(tree.m_Children.begin(), 3);
    // The vector's child is its array node, whose second child describes one element.
    const TypeTree& element = *std::next(streams.m_Children.front().m_Children.begin(), 1);
    EXPECT_STREQ(element.m_Type.c_str(), "StreamInfo");
    std::vector<std::string> fields;
    for (const TypeTree& field : element.m_Children)
        fields.emplace_back(field.m_Name.c_str());
    // The divider comes before the frequency, matching the byte order that the writing test
    // compares.
    EXPECT_EQ(fields, (std::vector<std::string>{"channelMask", "offset", "stride", "dividerOp", "frequency"}));
}
