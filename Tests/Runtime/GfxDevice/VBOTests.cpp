/*
 * Checks how vertex buffers of the Null device lay out, keep and lend their data. The upload tests
 * create a buffer from the fixture's device, feed it a small two-stream mesh, inspect the retained
 * copy or the log, and delete the buffer through the same device. Stream modes are set before the
 * upload, and mapping is tried after it. The other tests cover the device's linked list of
 * buffers, the default channel layout and the chunk lent by the dynamic buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Null/NullVBO.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The channel must lie in 0 .. 31, since shifting a 32-bit value further is undefined. Channel 3
// gives 8.
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

/// Two streams over three vertices: position + first texture coordinates
/// (20 bytes) and normal (12 bytes), packed back to back in the source.
struct TwoStreamMesh
{
    std::vector<uint8_t> bytes;
    // Points into bytes, so a copied TwoStreamMesh would still refer to the vector of the
    // original. The mesh has to outlive the upload call.
    VertexBufferData data;

    TwoStreamMesh()
    {
        bytes.resize(3 * 20 + 3 * 12);
        // Fills the 96 bytes with 1 .. 96: all distinct and none zero, so a misplaced byte or one
        // that was never copied shows up in a comparison.
        std::iota(bytes.begin(), bytes.end(), uint8_t(1));
        data.channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
        // Texture coordinates start after the three position floats, at byte 12, and their two
        // floats end at 20, the stride of stream 0.
        data.channels[kShaderChannelTexCoord0] = {0, 12, kChannelFormatFloat, 2};
        data.channels[kShaderChannelNormal] = {1, 0, kChannelFormatFloat, 3};
        data.streams[0] = {Bit(kShaderChannelVertex) | Bit(kShaderChannelTexCoord0), 0, 0, 20, 0};
        // Stream 1 starts where stream 0 ends, at 3 x 20 = 60. That is no multiple of 16, so the
        // buffer has to move this stream when it lays out its copy.
        data.streams[1] = {Bit(kShaderChannelNormal), 60, 0, 12, 0};
        data.buffer = bytes.data();
        data.bufferSize = bytes.size();
        data.vertexCount = 3;
    }
};

class VBOInterfaceTest : public testing::Test
{
protected:
    // Declared before m_Device because members are constructed in declaration order and the
    // device's constructor takes the caps.
    GraphicsCaps m_Caps;
    GfxDeviceNull m_Device{m_Caps};
};

TEST_F(VBOInterfaceTest, StreamsAreLaidOutOnSixteenByteBoundariesWithSixteenBytesSpare)
{
    NullVBO* vbo = static_cast<NullVBO*>(m_Device.CreateVBO());
    ASSERT_NE(vbo, nullptr);
    vbo->SetVertexStreamMode(1, kStreamModeDynamic);
    TwoStreamMesh mesh;
    vbo->UpdateVertexData(mesh.data);

    EXPECT_EQ(vbo->GetBufferedStream(0).offset, 0u);
    EXPECT_EQ(vbo->GetBufferedStream(1).offset, 64u);  // 60 rounded up
    EXPECT_EQ(vbo->GetDataSize(), 112u);               // 64 + 36 rounded up
    // The data size plus the sixteen spare bytes: 112 + 16.
    EXPECT_EQ(vbo->GetRetainedDataSize(), 128u);
    // The bytes of each stream moved to its new place.
    EXPECT_EQ(std::memcmp(vbo->GetCopy(), mesh.bytes.data(), 60), 0);
    EXPECT_EQ(std::memcmp(vbo->GetCopy() + 64, mesh.bytes.data() + 60, 36), 0);
    m_Device.DeleteVBO(vbo);
}

TEST_F(VBOInterfaceTest, OnlyStreamsThatAreNotStaticCanBeMapped)
{
    VBO* vbo = m_Device.CreateVBO();
    // Only stream 1 gets a mode; stream 0 keeps its default, which is what makes the first mapping
    // below fail.
    vbo->SetVertexStreamMode(1, kStreamModeStreaming);
    TwoStreamMesh mesh;
    vbo->UpdateVertexData(mesh.data);

    VertexStreamMapping mapping;
    EXPECT_FALSE(vbo->MapVertexStream(mapping, 0));  // mode 0
    EXPECT_FALSE(vbo->IsVertexStreamMapped(0));
    ASSERT_TRUE(vbo->MapVertexStream(mapping, 1));
    EXPECT_TRUE(vbo->IsVertexStreamMapped(1));
    EXPECT_EQ(mapping.channelMask, Bit(kShaderChannelNormal));
    EXPECT_EQ(mapping.stride, 12u);
    EXPECT_EQ(mapping.vertexCount, 3u);
    // The mapping starts at the stream's own first byte, which has the value 61 in the source, not
    // at the start of the whole copy.
    EXPECT_EQ(mapping.buffer[0], mesh.bytes[60]);
    vbo->UnmapVertexStream(1);
    EXPECT_FALSE(vbo->IsVertexStreamMapped(1));

    // Without the copy nothing can be mapped.
    vbo->UnbufferVertexData();
    EXPECT_EQ(vbo->GetRetainedDataSize(), 0u);
    // Stream 1 still has its streaming mode, so this refusal comes from the dropped copy alone.
    EXPECT_FALSE(vbo->MapVertexStream(mapping, 1));
    // Out-of-range streams are refused, not read.
    EXPECT_FALSE(vbo->MapVertexStream(mapping, 4));
    EXPECT_FALSE(vbo->MapVertexStream(mapping, -1));
    m_Device.DeleteVBO(vbo);
}

TEST_F(VBOInterfaceTest, SourceShorterThanItsStreamsIsLoggedAndLeavesZeros)
{
    LogCapture log;
    NullVBO* vbo = static_cast<NullVBO*>(m_Device.CreateVBO());
    TwoStreamMesh mesh;
    // Only the declared size shrinks; the vector still holds all 96 bytes. Were stream 1 copied
    // anyway, its nonzero bytes would fail the comparison with zeros below.
    mesh.data.bufferSize = 70;  // stream 1 (60 .. 96) does not fit
    vbo->UpdateVertexData(mesh.data);
    EXPECT_EQ(log.Count(kGfxVertexDataTooShort), 1);
    EXPECT_EQ(std::memcmp(vbo->GetCopy(), mesh.bytes.data(), 60), 0);
    const std::vector<uint8_t> zeros(36, 0);
    EXPECT_EQ(std::memcmp(vbo->GetCopy() + 64, zeros.data(), 36), 0);
    m_Device.DeleteVBO(vbo);
}

TEST_F(VBOInterfaceTest, HugeVertexCountsAreRefusedInsteadOfWrapping)
{
    LogCapture log;
    NullVBO* vbo = static_cast<NullVBO*>(m_Device.CreateVBO());
    TwoStreamMesh mesh;
    // 20 x 2^30 bytes: a 32-bit product would wrap to a small buffer.
    mesh.data.vertexCount = 1u << 30;
    vbo->UpdateVertexData(mesh.data);
    EXPECT_TRUE(log.Contains(kGfxVertexDataTooLarge));
    EXPECT_EQ(vbo->GetDataSize(), 0u);
    EXPECT_EQ(vbo->GetRetainedDataSize(), 0u);
    VertexStreamMapping mapping;
    EXPECT_FALSE(vbo->MapVertexStream(mapping, 1));
    m_Device.DeleteVBO(vbo);
}

TEST_F(VBOInterfaceTest, BuffersJoinTheDeviceListAndLeaveItWhenDeleted)
{
    VBO* first = m_Device.CreateVBO();
    VBO* second = m_Device.CreateVBO();
    // The head is a reference into a circular list, so the checks below see each later change. New
    // buffers go to the tail, and the last one points back to the head.
    const VBOListNode& head = m_Device.GetVBOList();
    EXPECT_EQ(head.next, first);
    EXPECT_EQ(head.next->next, second);
    m_Device.DeleteVBO(first);
    EXPECT_EQ(head.next, second);
    EXPECT_EQ(second->next, &head);
    m_Device.DeleteVBO(second);
    EXPECT_FALSE(head.IsLinked());
}

TEST(VertexChannelLayout, DefaultLayoutSizesAndStrides)
{
    // In channel order. Twelve bytes are three floats, eight are two and sixteen are four; the
    // color takes 4 bytes but counts as one element. Both arrays need an entry for each channel,
    // because the loop runs to kVertexChannelCount.
    const int sizes[] = {12, 12, 4, 8, 8, 16};
    const int dimensions[] = {3, 3, 1, 2, 2, 4};
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        SCOPED_TRACE(channel);
        EXPECT_EQ(GetVertexChannelFormatSize(channel), sizes[channel]);
        EXPECT_EQ(GetVertexChannelDefaultDimension(channel), dimensions[channel]);
        EXPECT_EQ(GetVertexChannelDefaultFormat(channel),
                  channel == kShaderChannelColor ? kChannelFormatColor : kChannelFormatFloat);
    }
    EXPECT_EQ(GetVertexChannelFormatSize(6), 0);
    // 12 for the position, 4 for the color and 8 for the texture coordinates.
    EXPECT_EQ(GetVertexStrideForChannels(Bit(kShaderChannelVertex) | Bit(kShaderChannelColor) |
                                         Bit(kShaderChannelTexCoord0)),
              24);
}

TEST_F(VBOInterfaceTest, NullDynamicChunkHasTheDefaultStrideAndRoomForIt)
{
    DynamicVBO* dynamic = m_Device.GetDynamicVBO();
    ASSERT_NE(dynamic, nullptr);
    // Asking again gives the same object. The device keeps it, so the test does not delete it.
    EXPECT_EQ(dynamic, m_Device.GetDynamicVBO());
    void* vertices = nullptr;
    void* indices = nullptr;
    const uint32_t mask = Bit(kShaderChannelVertex) | Bit(kShaderChannelColor) | Bit(kShaderChannelTexCoord0);
    ASSERT_TRUE(dynamic->GetChunk(mask, 100, 30, kDynamicTriangles, &vertices, &indices));
    EXPECT_TRUE(dynamic->IsChunkLent());
    EXPECT_EQ(dynamic->GetChunkStride(), 24u);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    // Writes the full request, 100 x 24 = 2400 bytes here and 30 two-byte indices below, so a
    // chunk that is too small is overrun.
    std::memset(vertices, 0xAB, 100 * 24);  // the sanitizer checks the room
    std::memset(indices, 0xCD, 30 * 2);
    // The chunk is given back before it is drawn, with the counts actually used, here everything
    // that was asked for.
    dynamic->ReleaseChunk(100, 30);
    EXPECT_FALSE(dynamic->IsChunkLent());
    dynamic->DrawChunk(ChannelBindings());
}
}  // namespace
