// The halo manager: its records, and the strip it writes into a dynamic
// vertex buffer that keeps every chunk, over the recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Meshes/BaseRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Runtime/Camera/LightTestSupport.h"

namespace
{
// Runs the halo manager and the Halo component over a device that records calls, so vertices,
// colours and draw order can be checked exactly without a GPU. The manager writes its strip into
// storage lent by the buffer here, and on release the used part is copied into a chunk list that
// the tests read. The fixture puts the shader, the manager and a camera in place before each test.
// Renderers that note the length of the chunk list show where in a frame the strip was drawn.
class KeepingVBO final : public DynamicVBO
{
public:
    struct Chunk
    {
        // Stays -1 in the empty chunk RenderOnce returns when nothing was drawn.
        int primitive = -1;
        uint32_t channels = 0;
        uint32_t maxVertices = 0;
        std::vector<HaloVertex> vertices;
    };
    // Lends m_Storage, sized to the whole request, and opens a chunk whose vertices stay empty
    // until ReleaseChunk. The next GetChunk overwrites the storage, so a chunk must be released
    // before another is asked for.
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t, int primitiveType, void** outVertices,
                  void** outIndices) override
    {
        m_ChunkLent = true;
        m_ChannelMask = channelMask;
        m_Stride = uint32_t(GetVertexStrideForChannels(channelMask));
        m_Storage.assign(maxVertices, HaloVertex());
        *outVertices = m_Storage.data();
        if (outIndices)
            *outIndices = nullptr;
        chunks.push_back({primitiveType, channelMask, maxVertices, {}});
        return true;
    }
    // Keeps the first vertexCount vertices in the newest chunk. It needs a GetChunk before it and
    // a count within that request: with room for 84 and 21 written, 21 are kept.
    void ReleaseChunk(uint32_t vertexCount, uint32_t) override
    {
        m_ChunkLent = false;
        chunks.back().vertices.assign(m_Storage.begin(), m_Storage.begin() + vertexCount);
    }
    void DrawChunk(const ChannelBindings&) override {}
    std::vector<Chunk> chunks;

private:
    std::vector<HaloVertex> m_Storage;
};

// Answers GetDynamicVBO with its own member, so the manager's vertices land in the chunk list;
// other calls are still recorded by the base class.
class HaloDevice final : public RecordingGfxDevice
{
public:
    explicit HaloDevice(std::unique_ptr<GfxDevice> inner) : RecordingGfxDevice(std::move(inner)) {}
    DynamicVBO* GetDynamicVBO() override { return &vbo; }
    KeepingVBO vbo;
};

/// A renderer that is no component: each draw notes how many halo strips
/// the frame had drawn by then.
class StripCountRenderer final : public BaseRenderer
{
public:
    // The VBO and the journal are held by reference and must outlive the renderer.
    StripCountRenderer(const KeepingVBO& vbo, std::vector<size_t>& journal, Material* material)
        : BaseRenderer(kRendererUnknown), m_VBO(vbo), m_Journal(journal), m_Material(material)
    {
        m_TransformInfo.worldMatrix.SetTranslate(Vector3f(0, 0, 5));
        m_TransformInfo.worldAABB = AABB(Vector3f(0, 0, 5), Vector3f(0.5f, 0.5f, 0.5f));
    }
    // The chunk list grows by one per halo draw, so its length is 0 before the strip and 1 after
    // it.
    void Render(int, const ChannelBindings&) override { m_Journal.push_back(m_VBO.chunks.size()); }
    void UpdateTransformInfo() override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(m_Material); }

private:
    const KeepingVBO& m_VBO;
    std::vector<size_t>& m_Journal;
    Material* m_Material;
};

// A path that can't be opened gives an empty string and no error; the name check in SetUp is what
// catches it.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

class HaloTest : public LightTest
{
protected:
    // Keeps a plain pointer before ownership passes to the caller, so the tests can reach the vbo
    // while the fixture's device lives.
    std::unique_ptr<RecordingGfxDevice> MakeDevice() override
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        caps.shaderCapsLevel = 30;
        auto device = std::make_unique<HaloDevice>(std::make_unique<GfxDeviceNull>(caps));
        m_HaloDevice = device.get();
        return device;
    }
    void InitializeMoreClasses() override
    {
        LightTest::InitializeMoreClasses();
        GetHaloClassBinding().initialize();
    }
    // The order counts: the shader is registered under its own name and the mapper is in its slot
    // before the halo manager is made, so a lookup by name can succeed from then on.
    void SetUp() override
    {
        LightTest::SetUp();
        auto* shader = New<Shader>();
        shader->SetScript(ReadText(std::string(VORNA_BUILTIN_SHADERS) + "/Internal-Halo.shader"));
        ASSERT_EQ(shader->GetShaderName(), "Hidden/Internal-Halo");
        auto* mapper = New<ScriptMapper>();
        mapper->AddShader(shader, shader->GetShaderName());
        SetManagerByIndex(kScriptMapperSlot, mapper);
        m_Manager = New<HaloManager>();
        SetManagerByIndex(kHaloManagerSlot, m_Manager);
        m_Camera = MakeCamera("main");
    }
    // AddHalo makes a record with default values and UpdateHalo then fills it. The default mask 1
    // is layer 0.
    int32_t Add(const Vector3f& position, float size, ColorRGBA32 color = ColorRGBA32(200, 100, 50, 255),
                uint32_t layers = 1)
    {
        const int32_t handle = m_Manager->AddHalo();
        m_Manager->UpdateHalo(handle, position, color, size, layers);
        return handle;
    }
    // Draws into a cleared list and returns the newest chunk, or a static empty one when nothing
    // was drawn. The reference points into the chunk list and is stale after the next render.
    const KeepingVBO::Chunk& RenderOnce()
    {
        m_HaloDevice->vbo.chunks.clear();
        m_Manager->Render(*m_Camera, nullptr);
        static const KeepingVBO::Chunk none;
        return m_HaloDevice->vbo.chunks.empty() ? none : m_HaloDevice->vbo.chunks.back();
    }

    HaloDevice* m_HaloDevice = nullptr;
    HaloManager* m_Manager = nullptr;
    Camera* m_Camera = nullptr;
};

// The next handle is the last record's handle plus one, not the number of records: after 1, 2, 3
// and the removal of 2 there are two records, yet the next handle is 4.
TEST_F(HaloTest, HandlesCountOnFromTheLastRecordAndRemovalKeepsOrder)
{
    HaloManager& manager = *New<HaloManager>();
    EXPECT_EQ(manager.AddHalo(), 1);
    EXPECT_EQ(manager.AddHalo(), 2);
    EXPECT_EQ(manager.AddHalo(), 3);
    manager.RemoveHalo(2);
    ASSERT_EQ(manager.GetHalos().size(), 2u);
    EXPECT_EQ(manager.GetHalos()[0].handle, 1);
    EXPECT_EQ(manager.GetHalos()[1].handle, 3);
    EXPECT_EQ(manager.AddHalo(), 4);
    // 99 names no record. Both calls must leave the list alone, so the newest record still has its
    // defaults below.
    manager.RemoveHalo(99);
    manager.UpdateHalo(99, Vector3f(1, 1, 1), ColorRGBA32(1, 1, 1, 1), 3.0f, 4);
    EXPECT_EQ(manager.GetHalos().size(), 3u);
    const HaloManager::Halo& fresh = manager.GetHalos().back();
    EXPECT_EQ(fresh.color, ColorRGBA32(0, 0, 0, 255));
    EXPECT_EQ(fresh.size, 1.0f);
    EXPECT_EQ(fresh.layerMask, 1u);
    for (int32_t h : {1, 3, 4})
        manager.RemoveHalo(h);
    EXPECT_EQ(manager.AddHalo(), 1) << "with no records the handles start again";
}

// The strip has 12 centres and 9 rim points, the ninth repeating the first to close the ring. Each
// rim, centre, rim triple is a real triangle, 8 in all; the centre, rim, centre triples between
// them have no area. The doubled centre at both ends has the same effect between halos, so several
// can follow each other in one strip without a visible join.
TEST_F(HaloTest, OneHaloIsTwentyOneStripVerticesAroundItsRaisedCentre)
{
    Add(Vector3f(1, 2, 10), 2.0f);
    const KeepingVBO::Chunk& chunk = RenderOnce();
    EXPECT_EQ(chunk.primitive, kDynamicTriangleStrip);
    EXPECT_EQ(chunk.channels, 13u);
    ASSERT_EQ(chunk.vertices.size(), 21u);
    const Vector3f p = m_Camera->GetWorldToCameraMatrix().MultiplyPoint3(Vector3f(1, 2, 10));
    EXPECT_NEAR(p.z, -10.0f, 1e-4f) << "the camera looks down -z";
    const float s = 2.0f;
    // The centre is lifted towards the camera by about a third of the radius: at depth -10 with
    // radius 2 it lies at -9.334, which makes the halo a shallow pyramid and not a flat square.
    const Vector3f c(p.x, p.y, p.z + s * 0.333f);
    // (dx, dy) of the rim in radii; 9 marks the centre.
    const float table[21][4] = {
        {9, 9, 0.5f, 0.5f}, {9, 9, 0.5f, 0.5f}, {-1, 0, 0, 0.5f}, {9, 9, 0.5f, 0.5f}, {-1, -1, 0, 0},
        {9, 9, 0.5f, 0.5f}, {0, -1, 0.5f, 0},   {9, 9, 0.5f, 0.5f}, {1, -1, 1, 0},     {9, 9, 0.5f, 0.5f},
        {1, 0, 1, 0.5f},    {9, 9, 0.5f, 0.5f}, {1, 1, 1, 1},       {9, 9, 0.5f, 0.5f}, {0, 1, 0.5f, 1},
        {9, 9, 0.5f, 0.5f}, {-1, 1, 0, 1},      {9, 9, 0.5f, 0.5f}, {-1, 0, 0, 0.5f},   {9, 9, 0.5f, 0.5f},
        {9, 9, 0.5f, 0.5f},
    };
    for (int i = 0; i < 21; ++i)
    {
        const HaloVertex& v = chunk.vertices[size_t(i)];
        const bool centre = table[i][0] == 9;
        const Vector3f expected = centre ? c : Vector3f(p.x + table[i][0] * s, p.y + table[i][1] * s, p.z);
        EXPECT_NEAR(v.position.x, expected.x, 1e-4f) << i;
        EXPECT_NEAR(v.position.y, expected.y, 1e-4f) << i;
        EXPECT_NEAR(v.position.z, expected.z, 1e-4f) << i;
        // Texture coordinates are (offset + 1) / 2, so -1, 0 and 1 give 0, 0.5 and 1. Floats hold
        // these exactly, while the positions went through a matrix and need a tolerance.
        EXPECT_EQ(v.u, table[i][2]) << i;
        EXPECT_EQ(v.v, table[i][3]) << i;
        EXPECT_EQ(v.color, ColorRGBA32(200, 100, 50, 255)) << "beyond two radii: the full colour";
    }
}

// Four records go in and one comes out. The depth limit is one radius, inclusive: 0.999 is dropped
// and 1 is kept, though its weight is 0 there and 255 x 1 >> 8 leaves it black and transparent.
TEST_F(HaloTest, NearBehindAndMaskedHalosAreNotDrawnAndNearOnesFade)
{
    const float s = 1.0f;
    Add(Vector3f(0, 0, -5), s);                                       // behind
    Add(Vector3f(0, 0, 0.999f), s);                                   // within one radius
    Add(Vector3f(0, 0, 5), s, ColorRGBA32(255, 255, 255, 255), 1u << 4);  // off the culling mask
    Add(Vector3f(0, 0, 1), s, ColorRGBA32(255, 128, 64, 255));        // exactly one radius: c / 256
    m_Camera->SetCullingMask(~(1u << 4));
    const KeepingVBO::Chunk& chunk = RenderOnce();
    ASSERT_EQ(chunk.vertices.size(), 21u);
    EXPECT_EQ(chunk.vertices[0].color, ColorRGBA32(0, 0, 0, 0));
    EXPECT_EQ(chunk.maxVertices, 4u * 21u) << "the chunk has room for every record";

    // Between one and two radii: (c x (w + 1)) >> 8 with w from the depth.
    struct Case
    {
        // Depth in radii; the call below scales it by a radius of 4, so -1.5 is passed as -6.
        float z;
        ColorRGBA32 expected;
    } cases[] = {
        {-1.0f, ColorRGBA32(0, 0, 0, 0)},          // w = 0: c / 256
        {-2.0f, ColorRGBA32(255, 128, 64, 255)},   // w = 255: the colour
        {-1.5f, ColorRGBA32(128, 64, 32, 128)},    // t = 128: c x 129 >> 8
        {-1.25f, ColorRGBA32(64, 32, 16, 64)},     // t = 64.25: w = 64
        {-3.0f, ColorRGBA32(255, 128, 64, 255)},
    };
    // For -1.5 the weight is 128: 255 x 129 >> 8 = 128 and 64 x 129 >> 8 = 32. Multiplying by w +
    // 1 keeps the full weight exact, as 255 x 256 >> 8 is 255 again, and beyond two radii the
    // weight stays there.
    for (const Case& c : cases)
        EXPECT_EQ(FadeHaloColor(ColorRGBA32(255, 128, 64, 255), c.z * 4.0f, 4.0f), c.expected) << c.z;
}

// 3120 x 21 is 65520 vertices; one more halo would make 65541, more than a 16-bit index can
// address. The ten records past the limit are left out of both the request and the strip.
TEST_F(HaloTest, AtMost3120HalosAreDrawn)
{
    for (int i = 0; i < 3130; ++i)
        Add(Vector3f(float(i % 50), float(i / 50), 100.0f), 0.5f);
    const KeepingVBO::Chunk& chunk = RenderOnce();
    EXPECT_EQ(chunk.maxVertices, 3120u * 21u);
    EXPECT_EQ(chunk.vertices.size(), 3120u * 21u);
}

TEST_F(HaloTest, ReplacementShaderOrNoHalosDrawNothingAndLeaveTheMatrices)
{
    // Cleared so that matrices set while the fixture was built are not counted.
    m_Device->ClearLog();
    m_Manager->Render(*m_Camera, nullptr);
    EXPECT_TRUE(m_HaloDevice->vbo.chunks.empty());
    EXPECT_EQ(m_Device->CountCalls("SetViewMatrix"), 0);
    EXPECT_EQ(m_Device->CountCalls("SetWorldMatrix"), 0);

    Add(Vector3f(0, 0, 10), 1.0f);
    CullResults results;
    results.replacementShader = New<Shader>();
    m_Manager->RenderRenderableCulled(*m_Camera, results);
    EXPECT_TRUE(m_HaloDevice->vbo.chunks.empty());

    // Drawn: the view matrix is identity for the draw and given back after.
    Matrix4x4f view;
    view.SetIdentity();
    // One element away from identity, so a view matrix left as identity after the draw would be
    // noticed.
    view.m_Data[12] = 3.0f;
    m_Device->SetViewMatrix(view);
    results.replacementShader = nullptr;
    m_Manager->RenderRenderableCulled(*m_Camera, results);
    ASSERT_EQ(m_HaloDevice->vbo.chunks.size(), 1u);
    EXPECT_EQ(std::memcmp(m_Device->GetViewMatrix().m_Data, view.m_Data, sizeof view.m_Data), 0);
}

// Renderables are keyed by queue and a key can hold several, hence the count. The manager is cast
// to each base before comparing, because a class with several bases can hold them at different
// addresses.
TEST_F(HaloTest, TheManagerIsTheRenderableAtQueue3000AndTheLightsHaloService)
{
    const auto& renderables = GetRenderManager().GetRenderables();
    auto it = renderables.find(3000);
    ASSERT_NE(it, renderables.end());
    EXPECT_EQ(it->second, static_cast<Renderable*>(m_Manager));
    EXPECT_EQ(renderables.count(3000), 1u);
    EXPECT_EQ(GetHaloManager(), m_Manager);
    EXPECT_EQ(GetLightHaloService(), static_cast<LightHaloService*>(m_Manager));

    // A light with a halo: colour x strength x intensity x alpha, size strength x range.
    m_Settings->SetHaloStrength(0.5f);
    Light* light = MakeLight("lamp", kLightPoint, Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 1), false);
    light->SetDrawHalo(true);
    light->SetRange(4.0f);
    light->SetIntensity(1.0f);
    light->SetColor(ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f));
    light->GetGameObject()->Activate();
    ASSERT_EQ(m_Manager->GetHalos().size(), 1u);
    const HaloManager::Halo& halo = m_Manager->GetHalos()[0];
    EXPECT_EQ(halo.handle, light->GetHaloHandle());
    EXPECT_EQ(halo.position, Vector3f(1, 2, 3));
    // Strength 0.5 halves the channels: 1.0 becomes 127.5 and rounds to 128, 0.5 becomes 63.75 and
    // rounds to 64. Alpha is scaled with them.
    EXPECT_EQ(halo.color, ColorRGBA32(128, 64, 0, 128));
    EXPECT_EQ(halo.size, 2.0f);
    light->SetEnabled(false);
    EXPECT_TRUE(m_Manager->GetHalos().empty());
}

// Halos are drawn ahead of the objects in queue 3000, so an object at 3000 already counts one
// strip. When no object reaches that queue the loop still draws them, after its last object, and
// it does so even with nothing visible. The forward and vertex paths must agree on this.
TEST_F(HaloTest, TheRenderLoopsDrawTheHalosOnceWhenTheyReachQueue3000)
{
    Add(Vector3f(0, 0, 10), 1.0f);
    GetCameraPipelineHooks().runRenderLoop = nullptr;  // the camera's own loop
    auto* flat = New<Shader>();
    flat->SetScript("Shader \"Test/Flat\" { SubShader { Pass { Color (1, 1, 1, 1) } } }");
    struct Case
    {
        const char* name;
        std::vector<int> queues;
        // Per object in queue order, the halo strips drawn before it.
        std::vector<size_t> stripsBefore;
    };
    const Case cases[] = {
        {"opaque, 3000 and 3001", {2000, 3000, 3001}, {0, 1, 1}},
        {"opaque only: after the last queue", {2000}, {0}},
        {"overlay only: before it", {4000}, {1}},
        {"nothing visible", {}, {}},
    };
    for (int path : {int(kRenderPathForward), int(kRenderPathVertex)})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "path " << path << ": " << c.name);
            m_Camera->SetRenderingPathField(path);
            std::vector<size_t> journal;
            // The nodes below keep plain pointers to these renderers, and unique_ptr keeps each
            // address fixed while the vector grows. The journal is declared earlier and so
            // outlives them.
            std::vector<std::unique_ptr<StripCountRenderer>> renderers;
            CullResults results;
            results.visibleNodes.reserve(c.queues.size());
            for (int queue : c.queues)
            {
                auto* material = New<Material>();
                material->SetShader(flat);
                material->SetCustomRenderQueue(queue);
                renderers.push_back(std::make_unique<StripCountRenderer>(m_HaloDevice->vbo, journal, material));
                VisibleNode node;
                static_cast<TransformInfo&>(node) = renderers.back()->GetTransformInfo();
                node.renderer = renderers.back().get();
                results.visibleNodes.push_back(node);
            }
            // One offset more than there are nodes, all 0, so the light range between neighbouring
            // offsets is empty for each node.
            for (size_t i = 0; i <= c.queues.size(); ++i)
                results.lightIndexOffsets.push_back(0);
            // Each case has to start from 0 strips, or those of the case before would enter its
            // journal.
            m_HaloDevice->vbo.chunks.clear();
            m_Camera->Render(results, kRenderFlagSetRenderTarget);
            EXPECT_EQ(journal, c.stripsBefore);
            EXPECT_EQ(m_HaloDevice->vbo.chunks.size(), 1u) << "once per camera";
        }
    }
}

// --- The Halo component ---

TEST_F(HaloTest, TheHaloTypeTreeAndDefaults)
{
    auto* halo = New<Halo>();
    EXPECT_EQ(halo->GetColor(), ColorRGBA32(128, 128, 128, 255));
    EXPECT_EQ(halo->GetSize(), 5.0f);
    TypeTree tree;
    GenerateTypeTree(*halo, tree, 0);
    EXPECT_EQ(std::string(tree.m_Type.c_str()), "Halo");
    // The children are walked in their stored order, so swapping two fields fails here even when
    // the names are right.
    ASSERT_EQ(tree.m_Children.size(), 4u);
    auto child = tree.m_Children.begin();
    EXPECT_EQ(std::string(child->m_Name.c_str()), "m_GameObject");
    ++child;
    EXPECT_EQ(std::string(child->m_Name.c_str()), "m_Enabled");
    ++child;
    EXPECT_EQ(std::string(child->m_Name.c_str()), "m_Color");
    EXPECT_EQ(std::string(child->m_Type.c_str()), "ColorRGBA");
    EXPECT_EQ(child->m_Version, 2);
    EXPECT_EQ(child->m_MetaFlag & 0x800u, 0x800u);
    ASSERT_EQ(child->m_Children.size(), 1u);
    EXPECT_EQ(std::string(child->m_Children.front().m_Name.c_str()), "rgba");
    EXPECT_EQ(std::string(child->m_Children.front().m_Type.c_str()), "unsigned int");
    ++child;
    EXPECT_EQ(std::string(child->m_Name.c_str()), "m_Size");
    EXPECT_EQ(std::string(child->m_Type.c_str()), "float");
    EXPECT_EQ(child->m_MetaFlag & 0x800u, 0x800u);
}

// The record takes values set before activation: layer 2 becomes the mask 1 << 2 = 4, and the
// position comes from the transform. Disabling removes the record and sets the handle to 0, which
// can't be mistaken for a live one because handles start at 1.
TEST_F(HaloTest, AHaloComponentOwnsARecordWhileRegisteredAndFollowsItsTransform)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("glow");
    auto* transform = New<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetPosition(Vector3f(4, 5, 6));
    gameObject->SetLayer(2);
    auto* halo = New<Halo>();
    halo->SetColor(ColorRGBA32(10, 20, 30, 40));
    halo->SetSize(3.0f);
    gameObject->AttachComponent(*halo);
    gameObject->Activate();
    ASSERT_EQ(m_Manager->GetHalos().size(), 1u);
    EXPECT_NE(halo->GetHandle(), 0);
    const HaloManager::Halo& record = m_Manager->GetHalos()[0];
    EXPECT_EQ(record.handle, halo->GetHandle());
    EXPECT_EQ(record.position, Vector3f(4, 5, 6));
    EXPECT_EQ(record.color, ColorRGBA32(10, 20, 30, 40));
    EXPECT_EQ(record.size, 3.0f);
    EXPECT_EQ(record.layerMask, 1u << 2);

    // No render happens between the move and the check, so the record has to be updated by the
    // transform change itself.
    transform->SetPosition(Vector3f(7, 8, 9));
    EXPECT_EQ(m_Manager->GetHalos()[0].position, Vector3f(7, 8, 9)) << "moved with its transform";

    halo->SetEnabled(false);
    EXPECT_TRUE(m_Manager->GetHalos().empty());
    EXPECT_EQ(halo->GetHandle(), 0);
}
