// The Skybox component and the sky drawing on the recording device, with a
// dynamic vertex buffer that keeps every chunk it lends.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Camera/LightTestSupport.h"

namespace
{
/// Keeps each released chunk and, per draw, the device log's length then.
class KeepingDynamicVBO final : public DynamicVBO
{
public:
    // One lent chunk. The fields are filled in three steps: GetChunk sets the primitive and
    // channels, ReleaseChunk the vertices, DrawChunk the log position and matrices.
    struct Chunk
    {
        int primitive = -1;
        uint32_t channels = 0;
        std::vector<float> vertices;
        size_t drawnAtLog = 0;  // 0: not drawn
        Matrix4x4f projection, world;  // the device's at the draw
    };
    // Takes a reference to the pointer, not its value, because the device that owns this buffer is
    // still being constructed at this point. The pointer is read only in DrawChunk, so it must be
    // set before the first draw.
    explicit KeepingDynamicVBO(RecordingGfxDevice*& device) : m_Device(device) {}
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t, int primitiveType, void** outVertices,
                  void** outIndices) override
    {
        m_ChunkLent = true;
        m_ChannelMask = channelMask;
        m_Stride = uint32_t(GetVertexStrideForChannels(channelMask));
        // Sized in floats from a stride in bytes: position plus one uv is 20 bytes, so 4 vertices
        // give 20 * 4 / 4 = 20 floats, all zeroed before the caller writes.
        m_Storage.assign(size_t(m_Stride) * maxVertices / sizeof(float), 0.0f);
        *outVertices = m_Storage.data();
        if (outIndices)
            *outIndices = nullptr;
        // The chunk is recorded as soon as it is lent, so ReleaseChunk and DrawChunk can find it
        // as chunks.back(). Both therefore need an earlier GetChunk and act on the latest one.
        Chunk chunk;
        chunk.primitive = primitiveType;
        chunk.channels = channelMask;
        chunks.push_back(chunk);
        return true;
    }
    void ReleaseChunk(uint32_t vertexCount, uint32_t) override
    {
        m_ChunkLent = false;
        // Copies just the vertices really written, which may be fewer than were asked for. The
        // copy is needed because the next GetChunk overwrites m_Storage.
        chunks.back().vertices.assign(m_Storage.begin(), m_Storage.begin() + vertexCount * m_Stride / sizeof(float));
    }
    void DrawChunk(const ChannelBindings&) override
    {
        // The log's length is the index the next call will get, so everything recorded before this
        // draw lies below it. ColourBefore searches down from here.
        chunks.back().drawnAtLog = m_Device->GetLog().size();
        // The matrices are copied now because RenderSkybox puts the old ones back before it
        // returns, and a test could not read them afterwards.
        chunks.back().projection = m_Device->GetProjectionMatrix();
        chunks.back().world = m_Device->GetWorldMatrix();
    }

    std::vector<Chunk> chunks;

private:
    RecordingGfxDevice*& m_Device;
    std::vector<float> m_Storage;
};

// A recording device that hands out the keeping buffer, so that chunk draws, with their vertices
// and matrices, can be inspected next to the call log.
class SkyDevice final : public RecordingGfxDevice
{
public:
    SkyDevice(std::unique_ptr<GfxDevice> inner, RecordingGfxDevice*& self)
        : RecordingGfxDevice(std::move(inner)), vbo(self)
    {
    }
    DynamicVBO* GetDynamicVBO() override { return &vbo; }
    KeepingDynamicVBO vbo;
};

bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    // Compares bits, not values: 0 and -0 count as different, so a match means the very same
    // floats.
    return std::memcmp(a.m_Data, b.m_Data, sizeof a.m_Data) == 0;
}

/// A shader of count passes, pass i with the constant colour (i / 10, 0, 0).
std::string PassesShader(int count)
{
    // For count 2 the passes get the colours (0.000000, 0, 0, 1) and (0.100000, 0, 0, 1). The red
    // value thus tells which pass was active at a draw.
    std::string text = "Shader \"Sky" + std::to_string(count) + "\" { SubShader { ";
    for (int i = 0; i < count; ++i)
        text += "Pass { ZWrite Off Color (" + std::to_string(i / 10.0) + ", 0, 0, 1) } ";
    return text + "} }";
}
}  // namespace

class SkyboxTest : public LightTest
{
protected:
    std::unique_ptr<RecordingGfxDevice> MakeDevice() override
    {
        GraphicsCaps caps;
        // The test shaders contain fixed-function state and no programs, so the device reports
        // fixed-function support.
        caps.hasFixedFunction = true;
        caps.shaderCapsLevel = 30;
        auto device = std::make_unique<SkyDevice>(std::make_unique<GfxDeviceNull>(caps), m_Self);
        m_Sky = device.get();
        // Fills the pointer that the buffer inside the device already refers to. Both raw pointers
        // are taken before ownership leaves with the return value.
        m_Self = device.get();
        return device;
    }
    void AddClassBindings(std::vector<ClassBinding>&) override {}

    Vorna::Material* SkyMaterial(int passes)
    {
        auto* shader = New<Shader>();
        shader->SetScript(PassesShader(passes));
        auto* material = New<Vorna::Material>();
        material->SetShader(shader);
        return material;
    }
    // Builds the component by hand: created, reset and finished loading before it gets its
    // material and is attached to the camera's game object. The material may be null.
    Skybox* AddSkybox(Camera& camera, Vorna::Material* material)
    {
        auto* skybox = static_cast<Skybox*>(CreateObjectFromCode(Skybox::kClassId, 0, kMemBaseObject, 0));
        skybox->Reset();
        skybox->FinishLoad(kFinishLoadCreatedFromCode);
        skybox->SetMaterial(material);
        camera.GetGameObject()->AttachComponent(*skybox);
        return skybox;
    }
    /// The colour the last "SetColor" before log position at set.
    std::string ColourBefore(size_t at) const
    {
        const std::vector<GfxCall>& log = m_Device->GetLog();
        // The test runs before the decrement, so the scan covers at - 1 down to 0, and a position
        // of 0 reads nothing. Without a match the result is empty, which equals no expected
        // colour.
        for (size_t i = at; i-- > 0;)
            if (log[i].name == "SetColor")
                return log[i].ToString();
        return "";
    }

    SkyDevice* m_Sky = nullptr;
    RecordingGfxDevice* m_Self = nullptr;
};

TEST_F(SkyboxTest, TheStoredFormAndTheClass)
{
    Camera* camera = MakeCamera("eye");
    Skybox* skybox = AddSkybox(*camera, nullptr);
    EXPECT_TRUE(skybox->GetEnabled()) << "enabled from its factory";
    TypeTree tree;
    GenerateTypeTree(*skybox, tree, 0);
    EXPECT_EQ(std::string(tree.m_Type.c_str()), "Skybox");
    // The behaviour's fields, then the material.
    ASSERT_EQ(tree.m_Children.size(), 3u);
    auto child = tree.m_Children.begin();
    EXPECT_EQ(std::string(child->m_Name.c_str()), "m_GameObject");
    ++child;
    EXPECT_EQ(std::string(child->m_Name.c_str()), "m_Enabled");
    ++child;
    EXPECT_EQ(std::string(child->m_Name.c_str()), "m_CustomSkybox");
    EXPECT_EQ(std::string(child->m_Type.c_str()), "PPtr<Material>");
    EXPECT_EQ(child->m_MetaFlag & 0x800u, 0x800u);
}

TEST_F(SkyboxTest, TheCamerasSkyComesFromAnEnabledSkyboxElseTheRenderSettings)
{
    Camera* camera = MakeCamera("eye");
    Vorna::Material* own = SkyMaterial(1);
    Vorna::Material* scene = SkyMaterial(1);
    EXPECT_EQ(camera->GetSkyboxMaterial(), nullptr) << "neither";
    // The settings hold an instance ID, not a pointer, yet the camera must return the material
    // object itself.
    m_Settings->SetSkyboxMaterialId(scene->GetInstanceId());
    EXPECT_EQ(camera->GetSkyboxMaterial(), scene);
    Skybox* skybox = AddSkybox(*camera, own);
    EXPECT_EQ(camera->GetSkyboxMaterial(), own);
    skybox->SetEnabled(false);
    EXPECT_EQ(camera->GetSkyboxMaterial(), scene) << "a disabled skybox is ignored";
    // Enabled again first, so that the missing material is the sole reason for falling back to the
    // scene's sky.
    skybox->SetEnabled(true);
    skybox->SetMaterial(nullptr);
    EXPECT_EQ(camera->GetSkyboxMaterial(), scene) << "a skybox without a material is ignored";
}

TEST_F(SkyboxTest, WithoutAMaterialNothingIsDrawn)
{
    Camera* camera = MakeCamera("eye");
    // Drops whatever the setup recorded, so the empty-log check below covers just the two render
    // calls.
    m_Device->ClearLog();
    camera->RenderSkybox();
    Skybox::RenderSkybox(nullptr, *camera);
    EXPECT_TRUE(m_Device->GetLog().empty());
    EXPECT_TRUE(m_Sky->vbo.chunks.empty());

    // Other clear flags draw no sky even with a material.
    m_Settings->SetSkyboxMaterialId(SkyMaterial(6)->GetInstanceId());
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->RenderSkybox();
    EXPECT_TRUE(m_Sky->vbo.chunks.empty());
    // The counterpart to the check above: with the same material, changing only the flags back
    // yields six chunks, so it was the flags that suppressed the sky.
    camera->SetClearFlags(kCameraClearSkybox);
    camera->RenderSkybox();
    EXPECT_EQ(m_Sky->vbo.chunks.size(), 6u);
}

TEST_F(SkyboxTest, SixPassesDrawOneFacePerPassInFaceOrder)
{
    Camera* camera = MakeCamera("eye");
    m_Device->ClearLog();
    Skybox::RenderSkybox(SkyMaterial(6), *camera);
    const auto& chunks = m_Sky->vbo.chunks;
    ASSERT_EQ(chunks.size(), 6u);
    for (int face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        const auto& chunk = chunks[size_t(face)];
        EXPECT_EQ(chunk.primitive, kDynamicQuads);
        EXPECT_EQ(chunk.channels, (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0));
        // Four corners of a quad, each with three position floats and two uv floats: 4 * 5 = 20.
        ASSERT_EQ(chunk.vertices.size(), 20u);
        EXPECT_EQ(std::memcmp(chunk.vertices.data(), kSkyboxFaces[face], sizeof(kSkyboxFaces[face])), 0);
        ASSERT_NE(chunk.drawnAtLog, 0u);
        char colour[64];
        // Face 3 gives "SetColor((0.3, 0, 0, 1))": %g rounds to six significant digits, which
        // hides the float error in 0.3f.
        std::snprintf(colour, sizeof colour, "SetColor((%g, 0, 0, 1))", face / 10.0f);
        EXPECT_EQ(ColourBefore(chunk.drawnAtLog), colour) << "drawn with pass " << face;
    }
    EXPECT_EQ(m_Device->CountCalls("ImmediateBegin"), 0);
    // +z face, first vertex: (-1, 1, 1) at uv (0, 1); -y face's last (-1, -1, -1) at (0, 0).
    EXPECT_EQ(std::vector<float>(chunks[0].vertices.begin(), chunks[0].vertices.begin() + 5),
              (std::vector<float>{-1, 1, 1, 0, 1}));
    EXPECT_EQ(std::vector<float>(chunks[5].vertices.end() - 5, chunks[5].vertices.end()),
              (std::vector<float>{-1, -1, -1, 0, 0}));
}

TEST_F(SkyboxTest, OtherPassCountsDrawTheWholeCubePerPassWithCubeMapCoordinates)
{
    Camera* camera = MakeCamera("eye");
    // Any count but six takes the immediate path; one and two show that the cube is repeated for
    // each pass. The chunk list is never cleared, so it must stay empty through both rounds.
    for (int passes : {1, 2})
    {
        SCOPED_TRACE(passes);
        m_Device->ClearLog();
        Skybox::RenderSkybox(SkyMaterial(passes), *camera);
        EXPECT_TRUE(m_Sky->vbo.chunks.empty());
        EXPECT_EQ(m_Device->CountCalls("ImmediateBegin"), passes);
        EXPECT_EQ(m_Device->CountCalls("ImmediateEnd"), passes);
        // Six faces of four corners make 24 vertices for each pass.
        EXPECT_EQ(m_Device->CountCalls("ImmediateVertex"), 24 * passes);
        // Each vertex's texture coordinate is its position.
        std::vector<std::string> coords, positions;
        // Cutting off the call name leaves only the argument text, so the two kinds of call can be
        // compared as lists, in order and in number.
        for (const GfxCall& call : m_Device->GetLog())
            if (call.name == "ImmediateTexCoordAll")
                coords.push_back(call.ToString().substr(call.name.size()));
            else if (call.name == "ImmediateVertex")
                positions.push_back(call.ToString().substr(call.name.size()));
        EXPECT_EQ(coords, positions);
        ASSERT_GE(positions.size(), 24u);
        EXPECT_EQ(positions[0], "(-1, 1, 1)");
        EXPECT_EQ(positions[23], "(-1, -1, -1)");
    }
}

TEST_F(SkyboxTest, TheProjectionPutsTheFarPlaneAtInfinityAndTheCubeAroundTheCamera)
{
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(3, -2, 5));
    camera->SetNear(0.3f);
    camera->SetFar(200.0f);
    // A translation the sky would not set itself, so the last two checks can tell a real restore
    // from matrices left behind by the draw.
    Matrix4x4f before;
    before.SetTranslate(Vector3f(9, 9, 9));
    m_Device->SetProjectionMatrix(before);
    m_Device->SetWorldMatrix(before);
    Skybox::RenderSkybox(SkyMaterial(6), *camera);
    ASSERT_EQ(m_Sky->vbo.chunks.size(), 6u);
    const Matrix4x4f& seen = m_Sky->vbo.chunks[0].projection;

    const Matrix4x4f expected = camera->GetImplicitProjectionMatrix(0.003f);
    uint32_t bits10 = 0;
    std::memcpy(&bits10, &seen.m_Data[10], 4);
    // These are the bits of -0.999999f. With elements 11 and 14 below, a point at distance d gets
    // depth (0.999999 * d - 0.003 * 1.999999) / d: -1 at d = 0.003, and approaching 0.999999 as d
    // grows. The sky thus stays just inside the far limit of 1 at any distance.
    EXPECT_EQ(bits10, 0xBF7FFFEFu);
    EXPECT_EQ(seen.m_Data[11], -1.0f);
    EXPECT_EQ(seen.m_Data[14], 0.003f * -1.999999f);
    // The other thirteen elements must equal the camera's own projection for that near distance;
    // 10, 11 and 14 were checked above.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 15})
        EXPECT_EQ(seen.m_Data[i], expected.m_Data[i]) << i;
    // A cube of ten far planes around the camera.
    Matrix4x4f world;
    world.SetScale(Vector3f(2000, 2000, 2000));
    // Elements 12 to 14 hold the translation, here the camera's position. The cube corner (-1, 1,
    // 1) lands at (-1997, 1998, 2005).
    world.m_Data[12] = 3;
    world.m_Data[13] = -2;
    world.m_Data[14] = 5;
    // Looks at the last face, which shows that the world matrix is still in force at the sixth
    // draw.
    EXPECT_TRUE(SameMatrix(m_Sky->vbo.chunks[5].world, world));
    // Restored afterwards.
    EXPECT_TRUE(SameMatrix(m_Device->GetProjectionMatrix(), before));
    EXPECT_TRUE(SameMatrix(m_Device->GetWorldMatrix(), before));
}
