// A mesh's device buffer on the GL ES device with real GL buffers: what is
// uploaded and when, the descriptions it hands, dynamic marks, lost buffers,
// and one sub-mesh drawn into a 16 x 16 target and read back.
//
// The device's buffers are wrapped so that each upload is recorded before
// it reaches GL: "vertices <channel mask>" and "indices <count>".
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/GLES2VBO.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/Math/Color.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/Meshes/MeshTestSupport.h"

using namespace MeshTesting;

namespace
{
// Width and height of the target in pixels. An even size puts clip x = 0 on a pixel border: (0 +
// 1) / 2 * 16 = 8, so a right-half quad covers columns 8 to 15 whole.
constexpr int kSize = 16;

// Bit n of a channel mask stands for channel n. The channel must lie in 0 to 31, since a wider
// shift of a 32-bit value is undefined.
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

/// Forwards to the device's own buffer and records the uploads.
class RecordedVBO final : public VBO
{
public:
    // The qualified call skips the virtual CreateVBO. RecordingGLESDevice overrides it to build a
    // RecordedVBO, so an unqualified call from here would recurse without end. The cast relies on
    // the base device making GLES2VBO objects.
    RecordedVBO(GfxDeviceGLES20& device, std::vector<std::string>& log)
        : m_Device(device), m_Inner(static_cast<GLES2VBO*>(device.GfxDeviceGLES20::CreateVBO())), m_Log(log)
    {
    }
    // The inner buffer came from the base device and goes back to it, again by a qualified call
    // past the override. The device must therefore outlive each wrapper.
    ~RecordedVBO() override { m_Device.GfxDeviceGLES20::DeleteVBO(m_Inner); }

    void UpdateVertexData(const VertexBufferData& data) override
    {
        // The logged mask is the union over the streams, so the split into streams does not show:
        // streams with masks 1 and 6 give "vertices 7".
        uint32_t mask = 0;
        for (const StreamInfo& stream : data.streams)
            mask |= stream.channelMask;
        m_Log.push_back("vertices " + std::to_string(mask));
        // Kept after the call so that a test can look at the stream and channel descriptions the
        // mesh handed over.
        lastVertexData = data;
        // Callers set the mode on the wrapper, the only buffer they know. It has to reach the
        // inner buffer before the upload, or that upload would run with the inner buffer's old
        // mode. Stream 0 alone is forwarded.
        m_Inner->SetVertexStreamMode(0, GetVertexStreamMode(0));
        m_Inner->UpdateVertexData(data);
    }
    void UpdateIndexData(const IndexBufferData& data) override
    {
        m_Log.push_back("indices " + std::to_string(data.count));
        // Passed on before the upload for the same reason as the vertex stream mode.
        m_Inner->SetIndicesDynamic(AreIndicesDynamic());
        m_Inner->UpdateIndexData(data);
    }
    void DrawVBO(const ChannelBindings& channels, uint32_t firstIndexByte, uint32_t indexCount, int primitiveType,
                 uint32_t firstVertex, uint32_t vertexCount) override
    {
        // Draws are forwarded without a log entry, so a test that compares the whole log sees
        // uploads only.
        m_Inner->DrawVBO(channels, firstIndexByte, indexCount, primitiveType, firstVertex, vertexCount);
    }
    void DrawCustomIndexed(const ChannelBindings& channels, const uint16_t* indices, uint32_t indexCount,
                           int primitiveType, uint32_t firstVertex, uint32_t vertexCount) override
    {
        m_Inner->DrawCustomIndexed(channels, indices, indexCount, primitiveType, firstVertex, vertexCount);
    }
    bool MapVertexStream(VertexStreamMapping& outMapping, int stream) override
    {
        // Data written through a mapping bypasses UpdateVertexData and leaves no entry in the log.
        return m_Inner->MapVertexStream(outMapping, stream);
    }
    void UnmapVertexStream(int stream) override { m_Inner->UnmapVertexStream(stream); }
    // The wrapper holds no loss state of its own. When a test makes the inner buffer forget its GL
    // names, the mesh sees the loss through these two queries.
    bool IsVertexBufferLost() const override { return m_Inner->IsVertexBufferLost(); }
    bool IsIndexBufferLost() const override { return m_Inner->IsIndexBufferLost(); }
    size_t GetRetainedDataSize() const override { return m_Inner->GetRetainedDataSize(); }

    GLES2VBO& Inner() { return *m_Inner; }
    // Overwritten by each vertex upload, so a reference into it shows the newest description and
    // not the one current when it was taken.
    VertexBufferData lastVertexData;

private:
    GfxDeviceGLES20& m_Device;
    GLES2VBO* m_Inner;
    // Refers to the device's own list. All wrappers of one device append to it, in the order of
    // the calls.
    std::vector<std::string>& m_Log;
};

// Stands in for the GL ES device so that a mesh asking for a buffer gets a RecordedVBO without
// knowing it. The GL work stays in the base class; only creation and deletion of buffers are
// replaced.
class RecordingGLESDevice final : public GfxDeviceGLES20
{
public:
    explicit RecordingGLESDevice(const GraphicsCaps& caps) : GfxDeviceGLES20(caps) {}
    VBO* CreateVBO() override { return new RecordedVBO(*this, uploads); }
    // A plain delete is enough: the virtual destructor runs ~RecordedVBO, which hands the inner
    // buffer to the base device.
    void DeleteVBO(VBO* vbo) override { delete vbo; }
    std::vector<std::string> uploads;
};

// Builds in layers: the GL context first, then the device on top of it, then the mesh environment.
// TearDown takes them down from the top, so GL objects go while the context still exists.
class MeshBuffersGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only. Without this check
        // the device would be built with no usable context.
        if (HasFatalFailure())
            return;
        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        // Overrides what detection reported, and must come before the device is built because the
        // constructor takes the caps.
        caps.hasFixedFunction = true;
        auto device = std::make_unique<RecordingGLESDevice>(caps);
        // Taken before the move, which leaves the unique_ptr empty. From then on m_Device is a
        // plain observer and does not own the device.
        m_Device = device.get();
        SetGfxDevice(std::move(device));
        m_Model.Start();
    }
    void TearDown() override
    {
        m_Program.Destroy();
        m_Model.Stop();
        // TearDown also runs after a failed SetUp, when there may be no context. The target's GL
        // objects can be deleted only while a context is current.
        if (m_Context != nullptr && m_Context->IsCurrent())
            m_Target.Destroy();
        ContextFixture::TearDown();
    }

    /// A quad over the right half of clip space: two triangles, four vertices.
    Mesh* RightHalfQuad(uint32_t mask)
    {
        Mesh* mesh = MeshModelEnvironment::NewMesh();
        mesh->ResizeVertices(4, mask, DefaultStreamLayout, FloatChannelFormats);
        // Listed around the outline, so triangles 0 1 2 and 0 2 3 share the diagonal from corner 0
        // to corner 2.
        const float corners[4][3] = {{0, -1, 0}, {1, -1, 0}, {1, 1, 0}, {0, 1, 0}};
        const ChannelCursor positions = mesh->GetChannelCursor(kShaderChannelVertex);
        for (int i = 0; i < 4; ++i)
            std::memcpy(positions.pointer + i * positions.stride, corners[i], 12);
        // Positions are taken out of the mask because they were just written; the other requested
        // channels get their default fill.
        mesh->FillNewVertexChannels(0, 4, mask & ~Bit(kShaderChannelVertex));
        SetTriangles(*mesh, {0, 1, 2, 0, 2, 3});
        return mesh;
    }

    // The cast holds because SetUp installs a device that makes nothing but RecordedVBO. The
    // result is null until the mesh has a buffer of its own.
    RecordedVBO* Buffer(Mesh& mesh) { return static_cast<RecordedVBO*>(mesh.GetVBO()); }

    RecordingGLESDevice* m_Device = nullptr;
    MeshModelEnvironment m_Model;
    GLESTest::ColorTarget m_Target;
    GLESTest::VertexColorProgram m_Program;
};
}  // namespace

TEST_F(MeshBuffersGl, AMeshWithoutIndicesHasNoBuffer)
{
    Mesh* mesh = MeshModelEnvironment::NewMesh();
    FillSimpleVertices(*mesh, 3, Bit(kShaderChannelVertex));
    EXPECT_EQ(mesh->GetSharedVBO(Bit(kShaderChannelVertex)), nullptr);
    EXPECT_TRUE(m_Device->uploads.empty());

    // A buffer that loses its indices goes with them.
    Mesh* drawn = RightHalfQuad(Bit(kShaderChannelVertex));
    // An empty channel request still creates the buffer; the mesh has indices, and that is what
    // counts here.
    ASSERT_NE(drawn->GetSharedVBO(0), nullptr);
    drawn->GetIndexBuffer().Clear();
    // The sub-mesh must not go on claiming indices that the cleared index buffer no longer has.
    drawn->GetSubMeshes()[0].indexCount = 0;
    // The mask 0 says that no vertex channel changed, and true that the indices did.
    drawn->SetChannelsDirty(0, true);
    EXPECT_EQ(drawn->GetSharedVBO(0), nullptr);
}

TEST_F(MeshBuffersGl, RequestedChannelsAccumulateAndOnlyChangesUploadAgain)
{
    Mesh* mesh = RightHalfQuad(Bit(kShaderChannelVertex) | Bit(kShaderChannelNormal) | Bit(kShaderChannelTexCoord0));
    const uint32_t vertexNormal = Bit(kShaderChannelVertex) | Bit(kShaderChannelNormal);
    const uint32_t vertexUV0 = Bit(kShaderChannelVertex) | Bit(kShaderChannelTexCoord0);
    ASSERT_NE(mesh->GetSharedVBO(vertexNormal), nullptr);
    EXPECT_EQ(mesh->GetChannelsInVBO(), vertexNormal);
    ASSERT_NE(mesh->GetSharedVBO(vertexUV0), nullptr);
    // The second request did not name normals, yet they stay: the set is a union of all requests
    // so far.
    EXPECT_EQ(mesh->GetChannelsInVBO(), vertexNormal | vertexUV0);
    // Taken before the third request, whose channels are already in the buffer, and compared with
    // the count after it.
    const size_t afterTwo = m_Device->uploads.size();
    ASSERT_NE(mesh->GetSharedVBO(Bit(kShaderChannelVertex)), nullptr);
    // Every channel is described, whatever was asked for; UV1 stands in for
    // itself through UV0, so the stream lists it too.
    const std::string all = std::to_string(mesh->GetAvailableChannels() | Bit(kShaderChannelTexCoord1));
    // The first request uploads both parts. The second adds a channel and repeats the vertices
    // only, as the indices did not change. The third adds nothing.
    EXPECT_EQ(m_Device->uploads, (std::vector<std::string>{"vertices " + all, "indices 6", "vertices " + all}));
    EXPECT_EQ(std::to_string(mesh->GetUploadedChannels()), all);
    EXPECT_EQ(m_Device->uploads.size(), afterTwo) << "positions alone upload nothing";

    // New indices upload the indices only.
    m_Device->uploads.clear();
    // Changes a value but not the number of indices, so the expected entry is still "indices 6".
    // The edit goes straight into the array, hence the explicit dirty mark after it.
    mesh->GetIndexBuffer()[0] = 1;
    mesh->SetChannelsDirty(0, true);
    mesh->GetSharedVBO(Bit(kShaderChannelVertex));
    EXPECT_EQ(m_Device->uploads, std::vector<std::string>{"indices 6"});
}

TEST_F(MeshBuffersGl, UV1IsDescribedByUV0AndAColourRequestAddsWhite)
{
    Mesh* mesh = RightHalfQuad(Bit(kShaderChannelVertex) | Bit(kShaderChannelTexCoord0));
    ASSERT_NE(mesh->GetSharedVBO(Bit(kShaderChannelTexCoord1)), nullptr);
    const VertexBufferData& data = Buffer(*mesh)->lastVertexData;
    const ChannelInfo& uv0 = data.channels[kShaderChannelTexCoord0];
    const ChannelInfo& uv1 = data.channels[kShaderChannelTexCoord1];
    EXPECT_EQ(uv1.stream, uv0.stream);
    EXPECT_EQ(uv1.offset, uv0.offset);
    EXPECT_EQ(uv1.format, uv0.format);
    EXPECT_EQ(uv1.dimension, uv0.dimension);
    EXPECT_NE(data.streams[uv0.stream].channelMask & Bit(kShaderChannelTexCoord1), 0u);
    EXPECT_FALSE(mesh->GetVertexData().HasChannel(kShaderChannelTexCoord1)) << "the mesh itself gains nothing";

    // Unlike UV1, a missing colour has no other channel to borrow from, so the mesh itself gains
    // the channel and keeps it.
    ASSERT_NE(mesh->GetSharedVBO(Bit(kShaderChannelColor)), nullptr);
    ASSERT_TRUE(mesh->GetVertexData().HasChannel(kShaderChannelColor)) << "the channel stays";
    std::vector<ColorRGBA32> colors(4);
    mesh->ExtractColorArray32(colors.data());
    for (const ColorRGBA32& color : colors)
        EXPECT_EQ(color, ColorRGBA32(255, 255, 255, 255));
    // A dimension of 0 would mean that the channel is not described to the buffer.
    EXPECT_NE(Buffer(*mesh)->lastVertexData.channels[kShaderChannelColor].dimension, 0);
}

TEST_F(MeshBuffersGl, MarkDynamicTakesEffectAtTheNextUploadAndALostBufferIsRefilled)
{
    Mesh* mesh = RightHalfQuad(Bit(kShaderChannelVertex));
    ASSERT_NE(mesh->GetSharedVBO(0), nullptr);
    EXPECT_EQ(Buffer(*mesh)->GetVertexStreamMode(0), kStreamModeStatic);
    mesh->MarkDynamic();
    EXPECT_EQ(Buffer(*mesh)->GetVertexStreamMode(0), kStreamModeStatic) << "not before the next upload";
    // Marking positions and indices dirty makes the next request upload both, and with them the
    // new modes take effect.
    mesh->SetChannelsDirty(Bit(kShaderChannelVertex), true);
    mesh->GetSharedVBO(0);
    EXPECT_EQ(Buffer(*mesh)->GetVertexStreamMode(0), kStreamModeStreaming);
    EXPECT_TRUE(Buffer(*mesh)->AreIndicesDynamic());

    // The device drops its GL buffers (a lost context): the next request
    // fills them again although nothing was edited.
    m_Device->uploads.clear();
    // Acts on the inner buffer alone. The mesh's dirty marks stay clear, so only the loss queries
    // can cause the refill.
    Buffer(*mesh)->Inner().ForgetBuffers();
    ASSERT_TRUE(Buffer(*mesh)->IsVertexBufferLost());
    mesh->GetSharedVBO(0);
    EXPECT_EQ(m_Device->uploads.front(), "vertices " + std::to_string(Bit(kShaderChannelVertex)));
    EXPECT_FALSE(Buffer(*mesh)->IsVertexBufferLost());
    EXPECT_FALSE(Buffer(*mesh)->IsIndexBufferLost());
}

TEST_F(MeshBuffersGl, CopyToVBOFillsAnotherBufferAndLeavesTheMeshsOwn)
{
    Mesh* mesh = RightHalfQuad(Bit(kShaderChannelVertex));
    // Comes from the recording device, so deleting it directly does the same as DeleteVBO. It is
    // destroyed at the end of the test body, before TearDown removes the device.
    std::unique_ptr<VBO> other(m_Device->CreateVBO());
    ASSERT_TRUE(mesh->CopyToVBO(Bit(kShaderChannelVertex), *other));
    EXPECT_EQ(mesh->GetVBO(), nullptr);
    // Filling a foreign buffer must not clear the mark, or the mesh's own buffer would later miss
    // its upload.
    EXPECT_TRUE(mesh->AreVerticesDirty());
    Mesh* empty = MeshModelEnvironment::NewMesh();
    EXPECT_FALSE(empty->CopyToVBO(Bit(kShaderChannelVertex), *other));
}

TEST_F(MeshBuffersGl, UploadMeshDataFillsTheBufferForAnUnskinnedMeshOnly)
{
    Mesh* mesh = RightHalfQuad(Bit(kShaderChannelVertex));
    mesh->FinishLoad(kFinishLoadLoaded);
    EXPECT_NE(mesh->GetVBO(), nullptr);
    EXPECT_FALSE(mesh->AreVerticesDirty());

    Mesh* skinned = RightHalfQuad(Bit(kShaderChannelVertex));
    // One influence for each of the four vertices; a filled skin array is what makes the mesh
    // count as skinned.
    for (int i = 0; i < 4; ++i)
        skinned->GetSkin().PushBack(BoneInfluence());
    skinned->UploadMeshData(true);
    EXPECT_EQ(skinned->GetVBO(), nullptr) << "its renderer uploads it";
    EXPECT_FALSE(skinned->IsReadable());
    // Compares addresses: the mesh must refer to the shared layout object itself, not to an equal
    // copy.
    EXPECT_EQ(&skinned->GetStreamLayout(), &DeformableStreamLayout);
}

TEST_F(MeshBuffersGl, OneSubMeshIsDrawnIntoASixteenBySixteenTarget)
{
    ASSERT_TRUE(m_Target.Create(kSize));
    m_Device->SetViewport(0, 0, kSize, kSize);
    ASSERT_TRUE(m_Program.Create()) << m_Log.ConsoleText();

    // Two sub-meshes: a red quad over the right half (sub-mesh 1) and, in
    // sub-mesh 0, a quad over the left half that is not drawn.
    Mesh* mesh = MeshModelEnvironment::NewMesh();
    const uint32_t mask = Bit(kShaderChannelVertex) | Bit(kShaderChannelColor);
    mesh->ResizeVertices(8, mask, DefaultStreamLayout, FloatChannelFormats);
    // Corners 0 to 3 form the left quad and 4 to 7 the right one. Both are painted red, so drawing
    // the wrong sub-mesh would show as R in the left columns.
    const float corners[8][3] = {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0},
                                 {0, -1, 0},  {1, -1, 0}, {1, 1, 0}, {0, 1, 0}};
    const ChannelCursor positions = mesh->GetChannelCursor(kShaderChannelVertex);
    const ChannelCursor colors = mesh->GetChannelCursor(kShaderChannelColor);
    for (int i = 0; i < 8; ++i)
    {
        std::memcpy(positions.pointer + i * positions.stride, corners[i], 12);
        const uint8_t red[4] = {255, 0, 0, 255};
        std::memcpy(colors.pointer + i * colors.stride, red, 4);
    }
    SetTriangles(*mesh, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
    // A copy of the sub-mesh that SetTriangles left, so the fields not set below carry over to
    // both halves.
    SubMesh first = mesh->GetSubMesh(0);
    first.indexCount = 6;
    first.vertexCount = 4;
    SubMesh second = first;
    // Six indices of two bytes each precede the second quad, so it starts at byte 12. Its indices
    // 4 to 7 count from the start of the mesh, and firstVertex 4 gives the beginning of that
    // range.
    second.firstByte = 12;
    second.firstVertex = 4;
    mesh->GetSubMeshes()[0] = first;
    mesh->GetSubMeshes().PushBack(second);
    // Comes after the sub-mesh table is final, so that loading finishes with both ranges in place.
    mesh->FinishLoad(kFinishLoadLoaded);

    m_Program.Apply(*m_Device);
    m_Device->Clear(kClearColor, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    mesh->DrawSubMesh(m_Program.Channels(), 1);

    const std::vector<uint8_t> pixels = m_Target.ReadPixels();
    for (int y = 0; y < kSize; ++y)
    {
        std::string row;
        for (int x = 0; x < kSize; ++x)
        {
            // Four bytes per pixel, row after row: x = 8, y = 1 starts at byte (16 + 8) * 4 = 96.
            const uint8_t* p = &pixels[size_t(y * kSize + x) * 4];
            // Alpha is ignored. Anything but pure red or black becomes '?', so a blended edge or a
            // wrong colour stays visible in the failure text.
            row += p[0] == 255 && p[1] == 0 && p[2] == 0 ? 'R' : p[0] == 0 && p[1] == 0 && p[2] == 0 ? '.' : '?';
        }
        EXPECT_EQ(row, "........RRRRRRRR") << y;
    }
    ClearDefaultFramebufferName();
    SetDefaultFramebufferName(m_Framebuffer);
}
