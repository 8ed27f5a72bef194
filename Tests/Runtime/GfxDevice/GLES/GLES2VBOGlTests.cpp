/*
 * Uploads small meshes into vertex buffers, draws them, and checks the GL calls, frame statistics,
 * log messages and registered bytes that result. A test makes its device first, then its buffers,
 * and calls Record just before the step it looks at, so that earlier uploads don't show up among
 * the recorded calls. CallsOf then picks the calls of one GL entry out of that recording and
 * compares them as texts. Tests that need drawing from client memory make the device with the
 * fixture's tiled override. The fixture deletes the buffers still in its list before the device
 * goes away.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/GLES2VBO.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Tests/Runtime/GfxDevice/GLES/GfxDeviceGLES20Support.h"

namespace
{
using GLCallFormat::Call;
using GLESTest::Calls;

constexpr uint32_t Bit(int value)
{
    return 1u << value;
}

/// Positions (float 3) in stream 0, padded to stride bytes per vertex.
struct PositionMesh
{
    std::vector<uint8_t> bytes;
    // Points into bytes rather than owning them, so the mesh must live through the upload. A
    // copied mesh would still point at the original's bytes.
    VertexBufferData data;

    PositionMesh(uint32_t vertexCount, uint8_t stride = 12)
    {
        // The stride must be at least 12, because a whole float 3 is copied in at the start of
        // each vertex; the padding after it stays zero.
        bytes.resize(size_t(vertexCount) * stride);
        for (uint32_t vertex = 0; vertex < vertexCount; ++vertex)
        {
            // The positions run through the corners of a unit square and start over every four
            // vertices: 0 to 3 give (0,0), (1,0), (0,1) and (1,1), and 4 is (0,0) again.
            const float position[3] = {float(vertex % 2), float(vertex / 2 % 2), 0.5f};
            std::memcpy(&bytes[size_t(vertex) * stride], position, sizeof(position));
        }
        // Stream 0, offset 0, format, dimension. Tests that add a channel fill in the same four
        // values and must also set its bit in the stream's channelMask.
        data.channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
        data.streams[0] = {Bit(kShaderChannelVertex), 0, 0, stride, 0};
        data.buffer = bytes.data();
        data.bufferSize = bytes.size();
        data.vertexCount = vertexCount;
    }
};

ChannelBindings PositionBindings()
{
    ChannelBindings bindings;
    bindings.Bind(kShaderChannelVertex, kVertexCompVertex);
    return bindings;
}

class GLES2VBOGl : public GLESTest::DeviceFixture
{
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be looked for here before going on.
        if (HasFatalFailure())
            return;
        m_TiledOverride.rendererString = "PowerVR SGX 543";
    }
    void TearDown() override
    {
        // Deleting a buffer takes a live device, so this comes before the base TearDown. With an
        // empty list the device isn't touched.
        for (VBO* vbo : m_Buffers)
            m_Device->DeleteVBO(vbo);
        m_Buffers.clear();
        DeviceFixture::TearDown();
    }

    // The fixture keeps the buffer for TearDown to delete. A test that deletes its buffer itself
    // must also clear m_Buffers, or it would be deleted twice.
    GLES2VBO& NewVBO()
    {
        VBO* vbo = Device().CreateVBO();
        m_Buffers.push_back(vbo);
        return static_cast<GLES2VBO&>(*vbo);
    }

    /// The recorded calls of one entry, as texts.
    std::vector<std::string> CallsOf(const char* name)
    {
        std::vector<std::string> texts;
        for (const GLRecordedCall& call : m_Recorder->Calls())
            if (std::strcmp(call.name, name) == 0)
                texts.push_back(call.text);
        return texts;
    }

    // Handed to MakeDevice by the tests that want a device whose caps say drawsFromClientMemory.
    GfxCapsOverride m_TiledOverride;
    std::vector<VBO*> m_Buffers;
};

TEST_F(GLES2VBOGl, QuadIndicesAreDrawnAsTrianglesOfTheConvertedIndices)
{
    MakeDevice();
    GLES2VBO& vbo = NewVBO();
    PositionMesh mesh(8);
    vbo.UpdateVertexData(mesh.data);
    const uint16_t quads[] = {0, 1, 2, 3, 4, 5, 6, 7};
    vbo.UpdateIndexData({quads, 8});
    // Start the statistics from zero so that they count the one draw below.
    Device().ResetFrameStats();

    GLCallRecorder& recorder = Record();
    vbo.DrawVBO(PositionBindings(), 0, 8, kPrimitiveQuads, 0, 8);

    // Two quads of four indices become four triangles, so 12 indices are drawn. The null pointer
    // is an offset of 0 into the bound index buffer.
    EXPECT_EQ(CallsOf("glDrawElements"), Calls{Call("glDrawElements", GL_TRIANGLES, 12, GL_UNSIGNED_SHORT, static_cast<const void*>(nullptr))});
    // The indices that reached GL: the one upload of the transient buffer.
    const uint16_t* uploaded = nullptr;
    for (const GLRecordedCall& call : recorder.Calls())
        if (std::strcmp(call.name, "glBufferSubData") == 0 && call.arguments[0] == GL_ELEMENT_ARRAY_BUFFER)
        {
            // 12 converted indices of 2 bytes each.
            EXPECT_EQ(call.arguments[2], 24u);
            // The recorder holds arguments as plain numbers, so the pointer is recovered by
            // copying its bytes back out.
            std::memcpy(&uploaded, &call.arguments[3], sizeof(uploaded));
        }
    ASSERT_NE(uploaded, nullptr);
    // A quad a b c d is split along a-c into a b c and a c d, so 4 5 6 7 gives 4 5 6 and 4 6 7.
    const std::vector<uint16_t> expected = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_EQ(std::vector<uint16_t>(uploaded, uploaded + 12), expected);

    const GfxDeviceStats& stats = Device().GetFrameStats();
    EXPECT_EQ(stats.drawCalls, 1);
    EXPECT_EQ(stats.triangles, 4);
    EXPECT_EQ(stats.trianglesSent, 4);
    EXPECT_EQ(stats.vertices, 8);
}

TEST_F(GLES2VBOGl, QuadIndicesDrawnFromClientMemoryAreConvertedToo)
{
    MakeDevice(&m_TiledOverride);
    GLES2VBO& vbo = NewVBO();
    PositionMesh mesh(8);
    vbo.UpdateVertexData(mesh.data);
    const uint16_t quads[] = {0, 1, 2, 3, 4, 5, 6, 7};
    vbo.UpdateIndexData({quads, 8});

    GLCallRecorder& recorder = Record();
    // The start is given in bytes: 8 bytes are four 16-bit indices, which skips the first quad.
    // The remaining four indices turn into the 6 expected below.
    vbo.DrawVBO(PositionBindings(), 8, 4, kPrimitiveQuads, 0, 8);  // the second quad only
    const GLRecordedCall* draw = nullptr;
    for (const GLRecordedCall& call : recorder.Calls())
        if (std::strcmp(call.name, "glDrawElements") == 0)
            draw = &call;
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->arguments[1], 6u);
    EXPECT_NE(draw->arguments[3], 0u);  // a pointer into client memory
    EXPECT_EQ(Device().GetFrameStats().triangles, 2);
}

TEST_F(GLES2VBOGl, StreamingMapsRotateOverThreeBuffers)
{
    MakeDevice();
    GLES2VBO& vbo = NewVBO();
    // The mode is set before the upload, so the storage is made for streaming from the start:
    // three GL buffers instead of one to overwrite.
    vbo.SetVertexStreamMode(0, kStreamModeStreaming);
    PositionMesh mesh(4);
    vbo.UpdateVertexData(mesh.data);
    ASSERT_TRUE(Device().GetCaps().hasMapBuffer || Device().GetCaps().hasMapBufferRange);
    for (int index = 0; index < 3; ++index)
        ASSERT_NE(vbo.GetArrayBufferName(index), 0u);

    Record();
    // Each map moves on to the next buffer before writing, and the third wraps round to buffer 0.
    const int expected[] = {1, 2, 0};
    for (int turn = 0; turn < 3; ++turn)
    {
        SCOPED_TRACE(turn);
        VertexStreamMapping mapping;
        ASSERT_TRUE(vbo.MapVertexStream(mapping, 0));
        EXPECT_EQ(vbo.GetCurrentArrayBuffer(), expected[turn]);
        EXPECT_EQ(mapping.stride, 12u);
        std::memset(mapping.buffer, 0, 4 * 12);
        vbo.UnmapVertexStream(0);
        const std::vector<std::string> binds = CallsOf("glBindBuffer");
        ASSERT_FALSE(binds.empty());
        // The first bind of the turn must already be the new buffer; binding the previous one
        // first would mean the map had not moved on yet.
        EXPECT_EQ(binds.front(), Call("glBindBuffer", GL_ARRAY_BUFFER, vbo.GetArrayBufferName(expected[turn])));
        // Without this the next turn's front() would still see this turn's bind.
        m_Recorder->Clear();
    }
}

TEST_F(GLES2VBOGl, ForgottenBuffersAreLost)
{
    MakeDevice();
    GLES2VBO& vbo = NewVBO();
    PositionMesh mesh(4);
    vbo.UpdateVertexData(mesh.data);
    const uint16_t indices[] = {0, 1, 2};
    vbo.UpdateIndexData({indices, 3});
    EXPECT_FALSE(vbo.IsVertexBufferLost());
    EXPECT_FALSE(vbo.IsIndexBufferLost());
    // With the default stream mode no copy is kept in client memory once GL has the data, which is
    // why the mesh has to supply it again after a loss.
    EXPECT_EQ(vbo.GetRetainedDataSize(), 0u);

    Device().RecreateGpuResources();  // every buffer forgets its names
    EXPECT_TRUE(vbo.IsVertexBufferLost());
    EXPECT_TRUE(vbo.IsIndexBufferLost());
    EXPECT_TRUE(vbo.LacksVertexBuffer());
    vbo.UpdateVertexData(mesh.data);
    vbo.UpdateIndexData({indices, 3});
    EXPECT_FALSE(vbo.IsVertexBufferLost());
    EXPECT_FALSE(vbo.IsIndexBufferLost());
}

TEST_F(GLES2VBOGl, ClientMemoryKeepsSmallStreamingAndDynamicDataOutOfGL)
{
    MakeDevice(&m_TiledOverride);
    ASSERT_TRUE(Device().GetCaps().drawsFromClientMemory);
    struct Case
    {
        uint32_t vertices;  // 16 bytes each
        bool usesGL;
    };
    // The limit lies at 1024 bytes: 64 vertices of 16 bytes just fit and stay in client memory,
    // while 65 make 1040 and go to GL.
    for (const Case& c : {Case{64, false}, Case{65, true}})
    {
        SCOPED_TRACE(c.vertices);
        GLES2VBO& vbo = NewVBO();
        vbo.SetVertexStreamMode(0, kStreamModeStreaming);
        PositionMesh mesh(c.vertices, 16);
        vbo.UpdateVertexData(mesh.data);
        EXPECT_EQ(vbo.GetDataSize(), c.vertices * 16u);
        EXPECT_EQ(vbo.UsesGLVertexBuffers(), c.usesGL);
        for (int index = 0; index < 3; ++index)
            EXPECT_EQ(vbo.GetArrayBufferName(index) != 0, c.usesGL);
        EXPECT_EQ(vbo.GetCopy() != nullptr, true);  // streaming keeps its copy
        // Drawn from the copy's address, or from offsets into the GL buffer.
        const std::vector<uint16_t> indices = {0, 1, 2};
        vbo.UpdateIndexData({indices.data(), 3});
        Record();
        vbo.DrawVBO(PositionBindings(), 0, 3, kPrimitiveTriangles, 0, c.vertices);
        // The stride is 16 in both cases; only the address differs, since with a GL buffer bound
        // the pointer argument is an offset.
        EXPECT_EQ(CallsOf("glVertexAttribPointer"),
                  Calls{Call("glVertexAttribPointer", 0, 3, GL_FLOAT, GL_FALSE, 16,
                             c.usesGL ? static_cast<const void*>(nullptr) : static_cast<const void*>(vbo.GetCopy()))});
        m_Recorder.reset();

        // Forgetting drops a client-memory copy, and the mesh must hand it again.
        vbo.ForgetBuffers();
        EXPECT_TRUE(vbo.IsVertexBufferLost());
        // The copy survives only where GL buffers held the data. In the other case the copy was
        // itself the vertex buffer, so it is what gets forgotten.
        EXPECT_EQ(vbo.GetCopy() != nullptr, c.usesGL);
    }

    // The same 1024-byte limit for dynamic indices of 2 bytes: 512 fill it exactly, and 513 make
    // 1026.
    for (const auto& [count, usesGL] : {std::pair<uint32_t, bool>{512, false}, {513, true}})
    {
        SCOPED_TRACE(count);
        GLES2VBO& vbo = NewVBO();
        vbo.SetIndicesDynamic(true);
        const std::vector<uint16_t> indices(count, 0);
        vbo.UpdateIndexData({indices.data(), count});
        EXPECT_EQ(vbo.UsesGLIndexBuffer(), usesGL);
        EXPECT_EQ(vbo.GetIndexBufferName() != 0, usesGL);
    }
}

TEST_F(GLES2VBOGl, GLBuffersAreInTheRegistryUnderTheirTaggedNames)
{
    MakeDevice();
    // The registry may already hold other allocations, so the checks compare against this starting
    // figure.
    const size_t before = GetRegisteredAllocationBytes();
    GLES2VBO& vbo = NewVBO();
    PositionMesh mesh(10);  // 120 bytes, laid out as 128
    vbo.UpdateVertexData(mesh.data);
    const std::vector<uint16_t> indices(9, 0);
    vbo.UpdateIndexData({indices.data(), 9});
    // 128 bytes of vertices and nine indices of 2 bytes.
    EXPECT_EQ(GetRegisteredAllocationBytes() - before, 128u + 18u);

    // Removing the record under (name | 0xC0000000) takes exactly its size.
    const size_t withBoth = GetRegisteredAllocationBytes();
    UnregisterAllocation(reinterpret_cast<const void*>(uintptr_t(vbo.GetArrayBufferName(0) | 0xC0000000u)));
    EXPECT_EQ(withBoth - GetRegisteredAllocationBytes(), 128u);
    UnregisterAllocation(reinterpret_cast<const void*>(uintptr_t(vbo.GetIndexBufferName() | 0xC0000000u)));
    EXPECT_EQ(GetRegisteredAllocationBytes(), before);

    // A buffer that gets new storage replaces its record.
    vbo.UpdateVertexData(PositionMesh(20).data);
    // 20 vertices of 12 bytes are 240, with no rounding up this time. The index record was taken
    // out by hand above and not uploaded again, so it adds nothing.
    EXPECT_EQ(GetRegisteredAllocationBytes() - before, 240u);
    Device().DeleteVBO(&vbo);
    // The buffer is already gone, so TearDown must not find it in the list.
    m_Buffers.clear();
    EXPECT_EQ(GetRegisteredAllocationBytes(), before);
}

TEST_F(GLES2VBOGl, BadChannelFormatIsReportedAndTheDrawStillHappens)
{
    MakeDevice();
    GLES2VBO& vbo = NewVBO();
    PositionMesh mesh(4, 24);
    // A normal at offset 12 with format 7, which the draw is expected to reject; the position
    // before it remains valid.
    mesh.data.channels[kShaderChannelNormal] = {0, 12, 7, 3};
    mesh.data.streams[0].channelMask |= Bit(kShaderChannelNormal);
    vbo.UpdateVertexData(mesh.data);
    const uint16_t indices[] = {0, 1, 2};
    vbo.UpdateIndexData({indices, 3});
    ChannelBindings bindings = PositionBindings();
    bindings.Bind(kShaderChannelNormal, kVertexCompNormal);

    // Cleared after the upload, so the one message counted below comes from the draw.
    m_Log.Clear();
    Record();
    vbo.DrawVBO(bindings, 0, 3, kPrimitiveTriangles, 0, 4);
    EXPECT_EQ(m_Log.Count(kGfxInvalidChannelTypeGLES), 1);
    EXPECT_EQ(m_Recorder->Count("glDrawElements"), 1);
    // The normal is left out rather than read with a made-up layout.
    EXPECT_EQ(CallsOf("glVertexAttribPointer").size(), 1u);
}

TEST_F(GLES2VBOGl, ASecondDrawWithTheSameBindingsEnablesNothing)
{
    MakeDevice();
    GLES2VBO& vbo = NewVBO();
    PositionMesh mesh(4, 24);
    // The 24 bytes of a vertex are 12 of position, 4 of colour at offset 12 and 8 of texture
    // coordinates at offset 16.
    mesh.data.channels[kShaderChannelColor] = {0, 12, kChannelFormatColor, 1};
    mesh.data.channels[kShaderChannelTexCoord0] = {0, 16, kChannelFormatFloat, 2};
    mesh.data.streams[0].channelMask |= Bit(kShaderChannelColor) | Bit(kShaderChannelTexCoord0);
    vbo.UpdateVertexData(mesh.data);
    const uint16_t indices[] = {0, 1, 2};
    vbo.UpdateIndexData({indices, 3});
    ChannelBindings bindings = PositionBindings();
    bindings.Bind(kShaderChannelColor, kVertexCompColor);
    bindings.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);

    Record();
    vbo.DrawVBO(bindings, 0, 3, kPrimitiveTriangles, 0, 4);
    // Position, colour and texture coordinates take attribute slots 0, 1 and 3. Slot 2 has no
    // binding and stays off.
    EXPECT_EQ(CallsOf("glEnableVertexAttribArray"),
              (Calls{Call("glEnableVertexAttribArray", 0), Call("glEnableVertexAttribArray", 1),
                     Call("glEnableVertexAttribArray", 3)}));
    // Colour: four normalized bytes whatever the dimension.
    EXPECT_EQ(CallsOf("glVertexAttribPointer")[1],
              Call("glVertexAttribPointer", 1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(12)));
    m_Recorder->Clear();

    // The device remembers the state the first draw left, so an identical draw has nothing to
    // change.
    vbo.DrawVBO(bindings, 0, 3, kPrimitiveTriangles, 0, 4);
    EXPECT_EQ(m_Recorder->Count("glEnableVertexAttribArray"), 0);
    EXPECT_EQ(m_Recorder->Count("glDisableVertexAttribArray"), 0);
    // Nor is anything bound or pointed again.
    EXPECT_EQ(m_Recorder->Count("glBindBuffer"), 0);
    EXPECT_EQ(m_Recorder->Count("glVertexAttribPointer"), 0);
    m_Recorder->Clear();

    // Dropping a slot disables only that one.
    vbo.DrawVBO(PositionBindings(), 0, 3, kPrimitiveTriangles, 0, 4);
    EXPECT_EQ(CallsOf("glDisableVertexAttribArray"),
              (Calls{Call("glDisableVertexAttribArray", 1), Call("glDisableVertexAttribArray", 3)}));
    EXPECT_EQ(m_Recorder->Count("glEnableVertexAttribArray"), 0);
}

TEST_F(GLES2VBOGl, DrawsPastTheIndicesAreRefused)
{
    MakeDevice();
    GLES2VBO& vbo = NewVBO();
    PositionMesh mesh(4);
    vbo.UpdateVertexData(mesh.data);
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    vbo.UpdateIndexData({indices, 6});
    struct Case
    {
        uint32_t firstByte;
        uint32_t count;
        int type;
        bool drawn;
    };
    // The first value is in bytes, the second in indices, and six indices are 12 bytes. Starting
    // at byte 6 leaves three, so a count of 3 is drawn and 6 is refused. For the wrapping case,
    // 0xFFFFFFFE plus 4 bytes would come to 2 in 32 bits and look as if it fitted.
    const Case cases[] = {
        {0, 6, kPrimitiveTriangles, true},
        {6, 3, kPrimitiveTriangles, true},
        {6, 6, kPrimitiveTriangles, false},
        {0, 7, kPrimitiveTriangles, false},
        {0xFFFFFFFEu, 2, kPrimitiveTriangles, false},  // would wrap in 32 bits
        {4, 4, kPrimitiveQuads, true},
        {8, 4, kPrimitiveQuads, false},
        {0, 3, 9, false},  // no such primitive
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.firstByte << " " << c.count << " " << c.type);
        m_Log.Clear();
        Record();
        vbo.DrawVBO(PositionBindings(), c.firstByte, c.count, c.type, 0, 4);
        EXPECT_EQ(m_Recorder->Count("glDrawElements"), c.drawn ? 1 : 0);
        // A refused draw logs exactly one message, and an unknown primitive type is reported with
        // the same one as a range past the end.
        EXPECT_EQ(m_Log.Count(kGfxDrawPastIndices), c.drawn ? 0 : 1);
    }
}
// A new buffer can get the GL name, or the address, of one just deleted. If the remembered
// bindings outlived the deletion, the second draw would match them and skip the binds and the
// attribute pointer it needs.
TEST_F(GLES2VBOGl, ABufferMadeWhereADeletedOneWasIsBoundAndPointedAfresh)
{
    MakeDevice();
    const uint16_t indices[] = {0, 1, 2};
    PositionMesh mesh(4);
    GLES2VBO& first = NewVBO();
    first.UpdateVertexData(mesh.data);
    first.UpdateIndexData({indices, 3});
    // This draw is what leaves bindings behind for the second buffer to be mistaken for.
    first.DrawVBO(PositionBindings(), 0, 3, kPrimitiveTriangles, 0, 4);
    const uint32_t oldName = first.GetArrayBufferName(0);
    Device().DeleteVBO(&first);
    m_Buffers.clear();

    GLES2VBO& second = NewVBO();
    second.UpdateVertexData(mesh.data);
    second.UpdateIndexData({indices, 3});
    Record();
    second.DrawVBO(PositionBindings(), 0, 3, kPrimitiveTriangles, 0, 4);
    // Whether the name really is reused is up to GL, so a failure shows both names.
    SCOPED_TRACE(testing::Message() << "names " << oldName << " then " << second.GetArrayBufferName(0));
    EXPECT_EQ(CallsOf("glBindBuffer"), (Calls{Call("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, second.GetIndexBufferName()),
                                             Call("glBindBuffer", GL_ARRAY_BUFFER, second.GetArrayBufferName(0))}));
    EXPECT_EQ(m_Recorder->Count("glVertexAttribPointer"), 1);
}
}  // namespace
