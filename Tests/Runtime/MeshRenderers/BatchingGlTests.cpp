// Mesh renderers drawn by the GL ES device into a 64 x 64 target read back
// from Mesa. One scene of 60 small meshes (a dynamic group, a static-batch
// group, meshes too big to batch) drawn batched, with dynamic batching
// switched off in the build settings, and each renderer alone: the frames
// must be identical, and the draw counts show the batches. It is drawn with
// vertex colours and lit by the built-in "VertexLit". A non-uniformly scaled
// cube, drawn through its hidden scaled copy, must read back as the image a
// numpy model of the transform and of in-order triangle coverage predicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

using Vorna::Material;

namespace
{
// Side of the square target in pixels. Under the identity view and projection the visible range -1
// to 1 spans it, so one world unit is 32 pixels.
constexpr int kSize = 64;

enum class FrameMode
{
    kAlone,    // each renderer's own Render under its own matrix
    kBatched,  // through a BatchRenderer
};

// Reads the whole file unchanged, in binary mode. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the real GL ES device with the mesh, renderer and shader classes registered, and offers
// helpers to build scenes and draw them. A test builds renderers, picks the dynamic batching
// setting if it matters, and calls DrawFrame, which answers the pixels and leaves the draw and
// batch counts in the fixture until the next frame.
class BatchingGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it must be asked
        // for here before any GL call is made.
        if (HasFatalFailure())
            return;
        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        // Set before the device is built from these caps, since the lit tests draw with a
        // fixed-function style pass.
        caps.hasFixedFunction = true;
        auto device = std::make_unique<GfxDeviceGLES20>(caps);
        // Ownership moves to the global device slot on the next line. This plain pointer is kept
        // only to reach the members of the GL ES class.
        m_Device = device.get();
        SetGfxDevice(std::move(device));
        std::vector<ClassBinding> more(GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
        more.insert(more.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
        more.push_back(GetBuildSettingsClassBinding());
        m_More = more;
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), m_More);
        // The order matters: old handlers go first, then the message identifiers are made, then
        // the renderer classes that have an initialiser run it, and only then is the dispatch
        // table built from the result.
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        for (const ClassBinding& binding : GetRendererClassBindings())
            if (binding.initialize)
                binding.initialize();
        BuildMessageDispatchTable();
        InstallMeshBatchingRoutines();

        ASSERT_TRUE(m_Target.Create(kSize));
        m_Device->SetViewport(0, 0, kSize, kSize);
        ASSERT_TRUE(m_Program.Create()) << m_Log.ConsoleText();
    }
    // Undoes SetUp. GL objects are deleted while the device and context still exist, then the
    // object model and message state go, and the base class, which brought up the context, comes
    // last.
    void TearDown() override
    {
        m_Program.Destroy();
        // Only MakeLitDiffuse creates this texture, so in the other tests there is nothing to
        // delete.
        if (m_White.m_ID != 0 && m_Context != nullptr && m_Context->IsCurrent())
            m_Device->DeleteTexture(m_White);
        StopShaderAssetObjectModel();
        Renderer::CleanupClass();
        ReleaseMessageHandler();
        // An empty table takes out the routines that SetUp installed, so that they do not leak
        // into tests that run later in the same process.
        InstallBatchingRoutines(BatchingRoutines());
        if (m_Context != nullptr && m_Context->IsCurrent())
            m_Target.Destroy();
        // The offscreen target is gone by now, so its name is dropped and the base fixture's
        // framebuffer becomes the default again before the base TearDown runs.
        ClearDefaultFramebufferName();
        SetDefaultFramebufferName(m_Framebuffer);
        ContextFixture::TearDown();
    }

    template <class T>
    T* New()
    {
        // Takes an object through the steps of creation from code: create, reset to defaults,
        // finish loading. The cast relies on the class id of T producing a T.
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }

    /// Build settings in their slot with dynamic batching on or off.
    void SetDynamicBatching(bool enabled)
    {
        // The settings object is made and put in its slot once. Later calls only rewrite its
        // flags, so a test can switch batching between two frames of the same scene.
        if (m_Build == nullptr)
        {
            m_Build = New<BuildSettings>();
            SetManagerByIndex(kBuildSettingsSlot, m_Build);
        }
        // Only the fourth flag varies, the one for dynamic batching. The others stay the same so
        // that they cannot cause a difference between frames.
        const bool flags[6] = {true, true, true, enabled, false, false};
        m_Build->SetFlags(flags);
        ASSERT_EQ(GetBuildSettings(), m_Build);
    }

    /// A small triangle per sub-mesh (at offsets), in one colour, its normal
    /// tilted by tilt; extra vertices make the mesh too big for dynamic
    /// batching.
    Mesh* MakeMesh(ColorRGBA32 color, float tilt, int subMeshes = 1, int extraVertices = 0)
    {
        auto* mesh = New<Mesh>();
        std::vector<Vector3f> positions;
        for (int s = 0; s < subMeshes; ++s)
        {
            // Three corners for each sub-mesh, all at the same place: sub-mesh s owns the vertices
            // 3s to 3s + 2. MakeSixty later moves them apart for its combined mesh.
            positions.emplace_back(0.0f, 0.0f, 0.0f);
            positions.emplace_back(0.2f, 0.0f, 0.0f);
            positions.emplace_back(0.0f, 0.2f, 0.0f);
        }
        // The extra vertices all lie on the middle of the long edge, from (0.2, 0) to (0, 0.2).
        // The second triangle that reaches them lies inside the first, so the mesh grows without
        // covering any new pixels.
        for (int e = 0; e < extraVertices; ++e)
            positions.emplace_back(0.1f, 0.1f, 0.0f);
        MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
        std::vector<ColorRGBA32> colors(positions.size(), color);
        MeshScripting::SetColors32(*mesh, colors.data(), colors.size());
        SetNormalsAndUV(*mesh, tilt, positions.size());
        mesh->SetSubMeshCount(size_t(subMeshes));
        for (int s = 0; s < subMeshes; ++s)
        {
            // Clockwise on the target: front-facing for the lit pass, which
            // culls back faces.
            std::vector<int32_t> triangle = {3 * s, 3 * s + 2, 3 * s + 1};
            // These indices name the first sub-mesh's corners whatever s is, so extra vertices go
            // with a mesh of one sub-mesh.
            if (extraVertices > 0)  // reach the extra vertices so the sub-mesh spans them all
                triangle = {0, 2, 1, 0, int32_t(positions.size()) - 1, 2};
            mesh->SetIndicesFromInts(triangle.data(), triangle.size(), size_t(s), kMeshTriangles);
        }
        return mesh;
    }
    // Gives every vertex the same unit normal, (tilt, 0, -1) divided by its length, and the same
    // texture coordinate. A tilt of 0.3 gives about (0.29, 0, -0.96). Each mesh is therefore one
    // flat shade, and meshes of different tilt differ when lit.
    static void SetNormalsAndUV(Mesh& mesh, float tilt, size_t count)
    {
        const float length = std::sqrt(1.0f + tilt * tilt);
        std::vector<Vector3f> normals(count, Vector3f(tilt / length, 0.0f, -1.0f / length));
        MeshScripting::SetNormals(mesh, normals.data(), normals.size());
        std::vector<Vector2f> uv(count, Vector2f(0.5f, 0.5f));
        MeshScripting::SetUV(mesh, 0, uv.data(), uv.size());
    }

    // Builds a game object with a transform, mesh filter and mesh renderer and activates it. The
    // mesh is handed to the filter last, when all three components are attached and active.
    // Rotation and scale stay at their defaults until a test changes them.
    MeshRenderer* MakeRenderer(Mesh* mesh, Vector3f position)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("thing");
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* filter = New<MeshFilter>();
        gameObject->AttachComponent(*filter);
        auto* renderer = New<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->Activate();
        filter->SetSharedMesh(PPtr<Mesh>(mesh));
        return renderer;
    }

    /// The scene of 60: 40 that batch dynamically, 10 slots of one combined
    /// static-batch mesh drawn from the identity root, 10 too big to batch.
    std::vector<MeshRenderer*> MakeSixty()
    {
        std::vector<MeshRenderer*> renderers;
        // Five columns and eight rows on the left side. The last, i = 39, stands at (-0.07, 0.73)
        // and ends at x = 0.13, short of the right-hand groups that start at 0.15. Columns are
        // 0.22 apart and the triangles 0.2 wide, so none overlap. The colour bytes stay in range:
        // red ends at 216 and blue at 234.
        for (int i = 0; i < 40; ++i)
        {
            ColorRGBA32 color;
            color.r = uint8_t(60 + 4 * i);
            color.g = 200;
            color.b = uint8_t(i * 6);
            color.a = 255;
            renderers.push_back(MakeRenderer(MakeMesh(color, 0.05f * float(i % 8)),
                                             Vector3f(-0.95f + 0.22f * float(i % 5), -0.95f + 0.24f * float(i / 5), 0)));
        }
        ColorRGBA32 blue;
        blue.b = 255;
        blue.a = 255;
        // One mesh with ten sub-meshes shared by ten renderers. Each stays at the origin and draws
        // only the sub-mesh its subset index names, as objects combined into a static batch do.
        Mesh* combined = MakeMesh(blue, 0.3f, 10);
        for (int i = 0; i < 10; ++i)
        {
            MeshRenderer* renderer = MakeRenderer(combined, Vector3f(0, 0, 0));
            renderer->SetSubsetIndex(0, uint32_t(i));
            renderers.push_back(renderer);
        }
        {
            // Each sub-mesh placed over the right side by its own vertices.
            std::vector<Vector3f> positions(30);
            // Sub-mesh s goes to column s % 5 and row s / 5. For s = 7 that is x = 0.15 + 0.32 =
            // 0.47 and y = -0.6. The corners keep their order (origin, right, up), so the winding
            // set by MakeMesh still holds.
            for (int s = 0; s < 10; ++s)
            {
                const float x = 0.15f + 0.16f * float(s % 5), y = -0.9f + 0.3f * float(s / 5);
                positions[size_t(3 * s)] = Vector3f(x, y, 0);
                positions[size_t(3 * s + 1)] = Vector3f(x + 0.12f, y, 0);
                positions[size_t(3 * s + 2)] = Vector3f(x, y + 0.2f, 0);
            }
            // Replaces the 30 positions with 30 others, so the indices and colours already in the
            // mesh still fit.
            MeshScripting::SetVertices(*combined, positions.data(), positions.size());
        }
        // Each of these has 3 + 320 vertices, which keeps it out of the dynamic batch. They stand
        // 0.16 apart but are 0.2 wide, so neighbours overlap near their base, and there the
        // picture also depends on the order of the draws.
        for (int i = 0; i < 10; ++i)
        {
            ColorRGBA32 red;
            red.r = 255;
            red.g = uint8_t(20 * i);
            red.a = 255;
            renderers.push_back(MakeRenderer(MakeMesh(red, -0.1f * float(i), 1, 320),
                                             Vector3f(0.15f + 0.16f * float(i % 5), 0.3f + 0.3f * float(i / 5), 0)));
        }
        return renderers;
    }

    /// One frame of the renderers' every slot; setPass applies the pass and
    /// answers its bindings.
    std::vector<uint8_t> DrawFrame(const std::vector<MeshRenderer*>& renderers, FrameMode mode,
                                   const std::function<const ChannelBindings*()>& setPass)
    {
        // With identity view and projection, world positions are clip positions, which is why the
        // scenes are laid out directly between -1 and 1.
        Matrix4x4f identity;
        identity.SetIdentity();
        m_Device->SetViewMatrix(identity);
        m_Device->SetProjectionMatrix(identity);
        m_Device->Clear(kClearColor, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
        const ChannelBindings* channels = setPass();
        EXPECT_NE(channels, nullptr);
        if (channels == nullptr)
            return {};
        // Reset after the pass is applied, so the counts cover only the draws that follow.
        m_Device->ResetFrameStats();
        BatchRenderer batch;
        for (MeshRenderer* renderer : renderers)
        {
            // The box is not used. The call is made for its effect: the renderer brings its
            // transform state up to date before its matrix, type and mesh are read.
            renderer->GetWorldAABB();
            for (int slot = 0; slot < renderer->GetMaterialCount(); ++slot)
            {
                // Add takes the matrix and its type along, because the batch either moves the
                // vertices itself or sets the matrix later. Render takes no matrix, so in the
                // other branch it has to be on the device beforehand.
                if (mode == FrameMode::kBatched)
                    batch.Add(*renderer, renderer->GetSubsetIndex(slot), channels, renderer->GetWorldMatrix(),
                              renderer->GetTransformType());
                else
                {
                    SetWorldMatrixOnDevice(renderer->GetWorldMatrix(), renderer->GetTransformType());
                    renderer->Render(renderer->GetSubsetIndex(slot), *channels);
                }
            }
        }
        // Draws the last run, which would otherwise miss both the counts and the picture. When
        // each renderer is drawn alone the batch is empty and this adds nothing.
        batch.Flush();
        m_DrawCalls = m_Device->GetFrameStats().drawCalls;
        m_Batches = m_Device->GetFrameStats().batches;
        return m_Target.ReadPixels();
    }
    // Answers the address of the program's own bindings, which is the same on every call and stays
    // valid as long as the fixture does.
    const ChannelBindings* ApplyVertexColors()
    {
        m_Program.Apply(*m_Device);
        return &m_Program.Channels();
    }

    /// The three frames (batched, dynamic batching off, alone) must match,
    /// with 12, 51 and 60 draws; answers the batched frame.
    std::vector<uint8_t> ExpectTheSameFrameThreeWays(const std::function<const ChannelBindings*()>& setPass)
    {
        // The same renderers are used for all three frames, so only the way they are drawn can
        // change the picture.
        const std::vector<MeshRenderer*> renderers = MakeSixty();
        SetDynamicBatching(true);
        const std::vector<uint8_t> batched = DrawFrame(renderers, FrameMode::kBatched, setPass);
        EXPECT_EQ(m_DrawCalls, 12) << "one dynamic batch, one static batch, ten alone";
        EXPECT_EQ(m_Batches, 2);
        // With dynamic batching off the forty small meshes fall back to a draw each: 1 static
        // batch + 40 + 10 = 51. The static batch does not depend on this setting.
        SetDynamicBatching(false);
        const std::vector<uint8_t> noDynamic = DrawFrame(renderers, FrameMode::kBatched, setPass);
        EXPECT_EQ(m_DrawCalls, 51) << "the static batch, and fifty alone";
        EXPECT_EQ(m_Batches, 1);
        // The setting is still off here but plays no part, since no renderer passes through the
        // batch renderer.
        const std::vector<uint8_t> alone = DrawFrame(renderers, FrameMode::kAlone, setPass);
        EXPECT_EQ(m_DrawCalls, 60);
        EXPECT_EQ(m_Batches, 0);

        int lit = 0;
        int differing = 0;
        int noDynamicDiffering = 0;
        // Walks RGBA pixels and stops at the shortest frame. If a frame came back empty no pixel
        // would be compared and both difference counts would stay 0, but then lit stays 0 too and
        // the check on it fails.
        for (size_t p = 0; p + 4 <= alone.size() && p + 4 <= batched.size() && p + 4 <= noDynamic.size(); p += 4)
        {
            if (alone[p] != 0 || alone[p + 1] != 0 || alone[p + 2] != 0)
                ++lit;
            if (std::memcmp(&alone[p], &batched[p], 4) != 0)
                ++differing;
            if (std::memcmp(&alone[p], &noDynamic[p], 4) != 0)
                ++noDynamicDiffering;
        }
        EXPECT_GT(lit, 200);
        // The match is exact in all four bytes, with no tolerance: these renderers are only moved,
        // never rotated or scaled.
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(noDynamicDiffering, 0);
        return batched;
    }

    /// The built-in "VertexLit" (the pass "Diffuse" draws with on the
    /// vertex-lit path) in (0.4, 0.3, 0.2) over a white texture, lit by one
    /// white directional light along the view axis without ambient light,
    /// so that the shade follows each mesh's normal.
    Material* MakeLitDiffuse()
    {
        auto* diffuse = New<Shader>();
        diffuse->SetScript(ReadText(std::string(VORNA_BUILTIN_SHADERS) + "/Normal-VertexLit.shader"));
        EXPECT_TRUE(diffuse->IsSupported());
        // A fatal assertion cannot be used in a function that returns a value, so null is answered
        // and the callers assert on it.
        if (!diffuse->IsSupported())
            return nullptr;
        Material* material = Material::CreateMaterial(diffuse, 0);
        material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.4f, 0.3f, 0.2f, 1.0f));
        // Kept in the fixture, because TearDown deletes it.
        m_White = m_Device->CreateTextureID();
        // 4 x 4 texels of 4 bytes, all 255, so the texture multiplies the lit colour by one
        // wherever it is sampled.
        const std::vector<uint8_t> texels(4 * 4 * 4, 255);
        m_Device->UploadTexture2D(m_White, 2, texels.data(), texels.size(), 4, 4, 4, 1, 0, 0, 0);
        m_Device->SetTextureParams(m_White, 2, 0, 1, 1, false);
        material->GetProperties()->SetTextureID(FastPropertyName("_MainTex"), m_White, 0.25f, 0.25f, 4, 4, 1, 1);
        DeviceLight light;
        light.position[2] = 1.0f;
        light.color = ColorRGBAf(1, 1, 1, 1);
        light.type = 1;
        m_Device->SetLight(0, light);
        // Leaves light 0 as the only one, and with the ambient light at zero the brightness comes
        // from the angle of the normal alone.
        m_Device->DisableLights(1);
        m_Device->SetAmbient(ColorRGBAf(0, 0, 0, 0));
        return material;
    }

    // Not owned: the global device slot holds the device. It is set in SetUp and used by every
    // helper below it.
    GfxDeviceGLES20* m_Device = nullptr;
    TextureID m_White;
    // Counts of the latest frame. Each DrawFrame overwrites them, so they must be checked before
    // the next one is drawn.
    int m_DrawCalls = 0;
    int m_Batches = 0;
    GLESTest::ColorTarget m_Target;
    GLESTest::VertexColorProgram m_Program;
    BuildSettings* m_Build = nullptr;
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    std::vector<ClassBinding> m_More;
};
}  // namespace

TEST_F(BatchingGl, SixtyMeshesDrawTheSameFrameBatchedWithoutDynamicBatchingAndAlone)
{
    // The unlit case: the colour comes straight from the vertices, so a difference here would
    // point to wrong positions, indices or colours and not to lighting.
    ExpectTheSameFrameThreeWays([this] { return ApplyVertexColors(); });
}

TEST_F(BatchingGl, SixtyMeshesLitByTheBuiltinVertexLitDrawTheSameFrameEachWay)
{
    Material* material = MakeLitDiffuse();
    ASSERT_NE(material, nullptr);
    const int subShader = material->GetShader()->GetActiveSubShaderIndex();
    // SetPass both applies the lit pass and answers its bindings, which is what DrawFrame expects.
    // It runs once for each of the three frames.
    const std::vector<uint8_t> frame =
        ExpectTheSameFrameThreeWays([&] { return material->SetPass(0, subShader); });
    // Lit, not flat: the tilted normals give several shades of the colour.
    std::set<int> shades;
    // Collects the distinct red values of the drawn pixels. The background has red 0 and is left
    // out.
    for (size_t p = 0; p + 4 <= frame.size(); p += 4)
        if (frame[p] != 0)
            shades.insert(frame[p]);
    EXPECT_GE(shades.size(), 4u);
    // Full light gives 0.4 x 2 x 255 = 204, and one more is allowed for rounding. A tilted normal
    // gives less: at a tilt of 0.9 its z is about 0.74, which makes roughly 152.
    EXPECT_LE(*shades.rbegin(), 205) << "0.4 doubled, lit at most fully";
}

TEST_F(BatchingGl, BatchedStripsKeepTheWindingOfEveryTriangleUnderBackFaceCulling)
{
    // Strips of two zigzags joined by degenerate triangles, every real
    // triangle clockwise on the target (front-facing) as GL reads the strip;
    // with back faces culled, a triangle the batch's strip-to-list
    // conversion winds the other way vanishes from the batched frame.
    // Five degenerate triangles between the zigzags: the second one's
    // triangles keep the parity of their place in the strip, not of their
    // place among the triangles drawn.
    const Vector3f corners[9] = {{0.0f, 0.0f, 0},   {0.0f, 0.12f, 0},  {0.06f, 0.0f, 0},
                                 {0.06f, 0.12f, 0}, {0.12f, 0.0f, 0},  {0.18f, 0.0f, 0},
                                 {0.18f, 0.12f, 0}, {0.24f, 0.0f, 0},  {0.24f, 0.12f, 0}};
    // Twelve indices make ten triangles. Places 0 to 2 are the first zigzag, 3 to 7 are
    // degenerate, and 8 and 9 are the second. Triangle (5, 6, 7) is at the even place 8 but is the
    // fourth one drawn, so a converter that counted only drawn triangles would flip it.
    const std::vector<int32_t> strip = {0, 1, 2, 3, 4, 4, 4, 5, 5, 6, 7, 8};
    std::vector<MeshRenderer*> renderers;
    // Six columns 0.32 apart, wider than the strip's 0.24, and four rows, so no two strips
    // overlap. Each has its own colour, so a strip drawn in another's place would show as a
    // difference.
    for (int i = 0; i < 24; ++i)
    {
        auto* mesh = New<Mesh>();
        MeshScripting::SetVertices(*mesh, corners, 9);
        ColorRGBA32 color;
        color.r = uint8_t(40 + 8 * i);
        color.g = uint8_t(250 - 6 * i);
        color.b = 120;
        color.a = 255;
        std::vector<ColorRGBA32> colors(9, color);
        MeshScripting::SetColors32(*mesh, colors.data(), colors.size());
        SetNormalsAndUV(*mesh, 0.0f, 9);
        mesh->SetIndicesFromInts(strip.data(), strip.size(), 0, kMeshTriangleStrip);
        renderers.push_back(
            MakeRenderer(mesh, Vector3f(-0.95f + 0.32f * float(i % 6), -0.9f + 0.45f * float(i / 6), 0)));
    }
    GfxRasterState cullBack;
    cullBack.cullMode = kCullBack;
    const DeviceRasterState* raster = m_Device->CreateRasterState(cullBack);
    // The raster state is set after the program, on every frame. The lambda captures the pointer
    // by reference, so assigning a new state to it further down changes the culling of the next
    // frame without a second lambda.
    const auto setPass = [&] {
        const ChannelBindings* channels = ApplyVertexColors();
        m_Device->SetRasterState(raster);
        return channels;
    };
    SetDynamicBatching(true);
    const std::vector<uint8_t> batched = DrawFrame(renderers, FrameMode::kBatched, setPass);
    EXPECT_GE(m_Batches, 1);
    // Comparing the frames proves nothing unless batching really took place, so the draws must be
    // fewer than the renderers.
    EXPECT_LT(m_DrawCalls, 24) << "the strips are batched";
    const std::vector<uint8_t> alone = DrawFrame(renderers, FrameMode::kAlone, setPass);
    EXPECT_EQ(m_DrawCalls, 24);
    ASSERT_EQ(batched.size(), alone.size());
    int lit = 0, differing = 0;
    for (size_t p = 0; p + 4 <= alone.size(); p += 4)
    {
        lit += alone[p] != 0 || alone[p + 1] != 0 || alone[p + 2] != 0;
        differing += std::memcmp(&alone[p], &batched[p], 4) != 0;
    }
    // Asks for more than four pixels a strip on average, so two frames that lost the same
    // triangles to culling are less likely to pass as equal.
    EXPECT_GT(lit, 24 * 4) << "the strips face the camera, both halves";
    EXPECT_EQ(differing, 0);
    // Culling the front faces instead leaves nothing: every triangle faced
    // the camera.
    GfxRasterState cullFront;
    cullFront.cullMode = kCullFront;
    raster = m_Device->CreateRasterState(cullFront);
    const std::vector<uint8_t> behind = DrawFrame(renderers, FrameMode::kAlone, setPass);
    // The cleared background holds only the bytes 0 and 255. Every strip has a blue of 120, so
    // even a single pixel drawn would be counted.
    EXPECT_EQ(std::count_if(behind.begin(), behind.end(), [](uint8_t v) { return v != 0 && v != 255; }), 0);
}

namespace
{
/// Faces of a unit cube, four corners each, wound alike seen from outside.
const float kCubeFaces[6][4][3] = {
    {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
    {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
    {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
};
// One colour for each face, in the order of the faces above. They are all different and use only 0
// and 255, so a pixel read back names its face exactly.
const uint8_t kFaceColors[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
}  // namespace

// Draws one cube with a different scale on each axis and compares it, pixel by pixel, with the
// picture an outside script computes from the same numbers. Both pictures become rows of
// characters: a digit for the face, a dot for the background. Afterwards the scale is made uniform
// to check that the hidden copy is dropped.
TEST_F(BatchingGl, ANonUniformlyScaledCubeReadsBackAsTheExpectedImage)
{
    std::vector<Vector3f> positions;
    std::vector<ColorRGBA32> colors;
    std::vector<int32_t> triangles;
    std::ostringstream oracleInput;
    for (int face = 0; face < 6; ++face)
    {
        // Corners are not shared between faces, since each face needs its own colour: 6 x 4 = 24
        // vertices.
        const int first = int(positions.size());
        for (const auto& corner : kCubeFaces[face])
        {
            positions.emplace_back(corner[0] * 0.5f, corner[1] * 0.5f, corner[2] * 0.5f);
            ColorRGBA32 color;
            color.r = kFaceColors[face][0];
            color.g = kFaceColors[face][1];
            color.b = kFaceColors[face][2];
            color.a = 255;
            colors.push_back(color);
        }
        // Splits the quad into two triangles along the diagonal from corner 0 to corner 2, which
        // keeps the winding of the face.
        for (int k : {0, 1, 2, 0, 2, 3})
            triangles.push_back(first + k);
    }
    auto* mesh = New<Mesh>();
    MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
    MeshScripting::SetColors32(*mesh, colors.data(), colors.size());
    mesh->SetIndicesFromInts(triangles.data(), triangles.size(), 0, kMeshTriangles);

    const Vector3f position(0.1f, -0.05f, 0.0f);
    const Quaternionf rotation = Normalize(Quaternionf(0.3f, 0.4f, 0.1f, 0.86f));
    const Vector3f scale(1.3f, 0.5f, 0.8f);
    MeshRenderer* renderer = MakeRenderer(mesh, position);
    Transform* transform = renderer->GetGameObject()->GetTransform();
    transform->SetRotation(rotation);
    transform->SetLocalScale(scale);
    // Called for its effect: the new scale reaches the renderer here, and the scaled copy exists
    // only afterwards. The three checks below rely on it.
    renderer->GetWorldAABB();
    ASSERT_NE(renderer->GetMeshForRendering(), mesh) << "drawn through its hidden scaled copy";
    ASSERT_NE(renderer->GetScaledMesh(), nullptr);
    EXPECT_NE(renderer->GetTransformType() & kTransformNonUniformScale, 0);

    const std::vector<uint8_t> pixels =
        DrawFrame({renderer}, FrameMode::kAlone, [this] { return ApplyVertexColors(); });
    ASSERT_EQ(pixels.size(), size_t(kSize * kSize * 4));

    // The oracle gets the transform's parts and the untransformed cube.
    oracleInput.precision(9);
    oracleInput << kSize << "\n"
                << position.x << " " << position.y << " " << position.z << " " << rotation.x << " " << rotation.y
                << " " << rotation.z << " " << rotation.w << " " << scale.x << " " << scale.y << " " << scale.z
                << "\n"
                << positions.size() << "\n";
    for (const Vector3f& v : positions)
        oracleInput << v.x << " " << v.y << " " << v.z << "\n";
    oracleInput << triangles.size() / 3 << "\n";
    // Each face has six indices, so t / 6 is its number: t = 30 starts the first triangle of face
    // 5. The script receives it as the triangle's label.
    for (size_t t = 0; t < triangles.size(); t += 3)
        oracleInput << triangles[t] << " " << triangles[t + 1] << " " << triangles[t + 2] << " " << t / 6 << "\n";
    m_Folder.WriteFile("cube.txt", oracleInput.str());
    const std::string command = std::string(VORNA_DEBIAN_PYTHON3) + " " + VORNA_CUBE_IMAGE_ORACLE + " < " +
                                m_Folder.Join("cube.txt");
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string expectedText;
    char buffer[256];
    // Reads until the script closes its output. A line longer than the buffer arrives in pieces,
    // which are simply joined again.
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        expectedText += buffer;
    // The exit status is checked before the text is used, and whatever the script printed is shown
    // if it failed.
    ASSERT_EQ(pclose(pipe), 0) << expectedText;
    std::vector<std::string> expected;
    std::istringstream rows(expectedText);
    for (std::string row; std::getline(rows, row);)
        expected.push_back(row);
    ASSERT_EQ(expected.size(), size_t(kSize));

    int compared = 0;
    int covered = 0;
    std::vector<std::string> actual;
    // GL reads the bottom row first while the script prints the top row first. Going down from y =
    // 63 matches that row with expected row 0 and also builds the actual rows in the script's
    // order.
    for (int y = kSize - 1; y >= 0; --y)
    {
        std::string row;
        for (int x = 0; x < kSize; ++x)
        {
            const uint8_t* p = &pixels[size_t(y * kSize + x) * 4];
            char label = '?';
            if (p[0] == 0 && p[1] == 0 && p[2] == 0)
                label = '.';
            for (int face = 0; face < 6; ++face)
                if (p[0] == kFaceColors[face][0] && p[1] == kFaceColors[face][1] && p[2] == kFaceColors[face][2])
                    label = char('0' + face);
            const char want = expected[size_t(kSize - 1 - y)][size_t(x)];
            // The script puts a question mark where it does not decide the pixel. Such a pixel is
            // made to match and is not counted. A question mark of our own, for an unknown colour,
            // still fails wherever the script did decide.
            if (want == '?')
                label = '?';
            else
            {
                ++compared;
                covered += want != '.';
            }
            row += label;
        }
        actual.push_back(row);
    }
    // Whole rows are compared, so a failure prints both pictures as text.
    EXPECT_EQ(actual, expected);
    EXPECT_GT(covered, 600) << "the cube covers a good part of the target";
    // Keeps the comparison meaningful: fewer than 400 of the 4096 pixels may be left undecided.
    EXPECT_GT(compared, kSize * kSize - 400);

    // Scaled back to a uniform scale, the copy goes and the mesh is drawn.
    transform->SetLocalScale(Vector3f(0.7f, 0.7f, 0.7f));
    // Again the call that makes the renderer take up the new scale. Without a non-uniform scale
    // the shared mesh itself is drawn and the copy is released.
    renderer->GetWorldAABB();
    EXPECT_EQ(renderer->GetMeshForRendering(), mesh);
    EXPECT_EQ(renderer->GetScaledMesh(), nullptr);
}

TEST_F(BatchingGl, SpritesEnterTheChunkTransformedInTheirColours)
{
    // A quad sprite of 20-byte vertices (position, texture coordinate) over
    // [-0.25, 0.25]^2: moved left by its matrix in red, and, placed right by
    // its own vertices without a matrix, in green. Every edge lies on a
    // pixel boundary of the 64 x 64 target.
    struct SpriteVertex
    {
        float position[3];
        float uv[2];
    };
    const SpriteVertex centred[4] = {
        {{-0.25f, -0.25f, 0}, {0, 0}}, {{0.25f, -0.25f, 0}, {1, 0}}, {{0.25f, 0.25f, 0}, {1, 1}}, {{-0.25f, 0.25f, 0}, {0, 1}}};
    SpriteVertex right[4];
    for (int i = 0; i < 4; ++i)
    {
        right[i] = centred[i];
        right[i].position[0] += 0.5f;
    }
    // The routine steps through the source by this fixed size, so the struct must be 12 + 8 = 20
    // bytes with no padding.
    static_assert(sizeof(SpriteVertex) == kSpriteSourceVertexBytes);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    Matrix4x4f left;
    left.SetTranslate(Vector3f(-0.5f, 0.0f, 0.0f));
    ColorRGBA32 red;
    red.r = 255;
    red.a = 255;
    ColorRGBA32 green;
    green.g = 255;
    green.a = 255;

    Matrix4x4f identity;
    identity.SetIdentity();
    m_Device->SetViewMatrix(identity);
    m_Device->SetProjectionMatrix(identity);
    m_Device->Clear(kClearColor, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    m_Program.Apply(*m_Device);
    m_Device->ResetFrameStats();
    // Room for exactly two sprites: 2 x 4 vertices and 2 x 6 indices. That is what makes the third
    // one below overflow.
    ASSERT_TRUE(m_Device->BeginStaticBatching(m_Program.Channels(), kSpriteBatchChannelMask, 8, 12, kPrimitiveTriangles));
    // The call answers how many sprites the batch holds so far. The matrix is applied while the
    // vertices are copied, so two sprites with different placements can share one draw.
    EXPECT_EQ(m_Device->DynamicBatchSprite(&left, centred, 4, indices, 6, red), 1);
    EXPECT_EQ(m_Device->DynamicBatchSprite(nullptr, right, 4, indices, 6, green), 2);
    // A third does not fit in what was asked for: logged and left out.
    EXPECT_FALSE(m_Log.Contains("Mesh does not fit in its static batch"));
    // The message is absent just before this call and present after it, so this sprite caused it.
    // The count stays at 2 and the two sprites already in the batch are still drawn.
    EXPECT_EQ(m_Device->DynamicBatchSprite(nullptr, right, 4, indices, 6, green), 2);
    EXPECT_TRUE(m_Log.Contains("Mesh does not fit in its static batch")) << m_Log.ConsoleText();
    m_Device->EndStaticBatching(0);
    EXPECT_EQ(m_Device->GetFrameStats().drawCalls, 1);

    const std::vector<uint8_t> pixels = m_Target.ReadPixels();
    int wrong = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            // A coordinate c falls on pixel (c + 1) x 32. The rows -0.25 to 0.25 give 24 to 40,
            // the left sprite's -0.75 to -0.25 gives 8 to 24, and the right one's 0.25 to 0.75
            // gives 40 to 56.
            const bool row = y >= 24 && y < 40;
            const char want = row && x >= 8 && x < 24 ? 'R' : row && x >= 40 && x < 56 ? 'G' : '.';
            const uint8_t* p = &pixels[size_t(y * kSize + x) * 4];
            const char got = p[0] == 255 && p[1] == 0 && p[2] == 0   ? 'R'
                             : p[0] == 0 && p[1] == 255 && p[2] == 0 ? 'G'
                             : p[0] == 0 && p[1] == 0 && p[2] == 0   ? '.'
                                                                     : '?';
            wrong += got != want;
        }
    EXPECT_EQ(wrong, 0);
}

namespace
{
/// Which channels a test cube carries besides its positions: never UVs, as
/// the demo's cube.
struct CubeChannels
{
    bool normals;
    bool colors;
};

/// Reads every channel a mesh may lack: the vertex colour, shaded by the
/// world normal's z and offset by the first UV set.
constexpr char kEveryChannelShader[] = R"(Shader "Test/EveryChannel" {
    SubShader {
        Pass {
            Program "vp" {
                SubProgram "gles " {
"!!GLES
varying lowp vec4 v_Color;
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesColor;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Object2World;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  highp vec3 n = (_Object2World * vec4 (_glesNormal, 0.0)).xyz;
  v_Color = _glesColor * (0.5 + 0.5 * abs (n.z)) + vec4 (_glesMultiTexCoord0.xy, 0.0, 0.0) * 0.25;
}
#endif
#ifdef FRAGMENT
void main ()
{
  gl_FragColor = v_Color;
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
})";
}  // namespace

// Meshes that lack normals or colours must look the same batched and alone, so the batch has to
// supply the same default for a missing channel as a plain draw does. Each combination of channels
// runs with 2, 3 and 50 cubes.
TEST_F(BatchingGl, CubesLackingAChannelDrawTheSameFrameBatchedAndAlone)
{
    // The unit cube of the demo's data: 24 corners, a normal per face, no
    // UVs; a shader that reads a channel the mesh lacks gets the device's
    // default for it, batched or not.
    auto makeCube = [&](CubeChannels channels, int index) {
        std::vector<Vector3f> positions;
        std::vector<Vector3f> normals;
        std::vector<ColorRGBA32> colors;
        std::vector<int32_t> triangles;
        for (int face = 0; face < 6; ++face)
        {
            const int first = int(positions.size());
            Vector3f normal(0, 0, 0);
            for (const auto& corner : kCubeFaces[face])
            {
                positions.emplace_back(corner[0] * 0.5f, corner[1] * 0.5f, corner[2] * 0.5f);
                // The four corners of a face add up to four times its normal: for the first face
                // the sum is (0, 0, -4), and a quarter of it is (0, 0, -1).
                normal = normal + Vector3f(corner[0], corner[1], corner[2]);
            }
            for (int k = 0; k < 4; ++k)
            {
                normals.push_back(normal * 0.25f);
                ColorRGBA32 color;
                // Shifts the red by the cube's index, wrapping at 256, so that neighbours differ
                // and swapped colours would show. Green is 40 or 167, never 0, so no face can pass
                // for the black background.
                color.r = uint8_t((kFaceColors[face][0] + 37 * index) % 256);
                color.g = uint8_t(kFaceColors[face][1] / 2 + 40);
                color.b = kFaceColors[face][2];
                color.a = 255;
                colors.push_back(color);
            }
            for (int k : {0, 1, 2, 0, 2, 3})
                triangles.push_back(first + k);
        }
        auto* mesh = New<Mesh>();
        MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
        // A channel the case leaves out is never set, so the mesh really lacks it, which is
        // different from holding zeros.
        if (channels.normals)
            MeshScripting::SetNormals(*mesh, normals.data(), normals.size());
        if (channels.colors)
            MeshScripting::SetColors32(*mesh, colors.data(), colors.size());
        mesh->SetIndicesFromInts(triangles.data(), triangles.size(), 0, kMeshTriangles);
        return mesh;
    };

    Material* diffuse = MakeLitDiffuse();
    ASSERT_NE(diffuse, nullptr);
    // Some ambient light, so that a cube without normals shows too.
    m_Device->SetAmbient(ColorRGBAf(0.3f, 0.3f, 0.3f, 1.0f));
    auto* every = New<Shader>();
    every->SetScript(kEveryChannelShader);
    ASSERT_TRUE(every->IsSupported()) << m_Log.ConsoleText();
    Material* everyChannel = Material::CreateMaterial(every, 0);

    struct Case
    {
        const char* name;
        CubeChannels channels;
        Material* material;
    };
    const Case cases[] = {
        {"normals, lit by VertexLit", {true, false}, diffuse},
        {"positions only, lit by VertexLit", {false, false}, diffuse},
        {"normals and colours, lit by VertexLit", {true, true}, diffuse},
        {"normals, every channel read (colours made white)", {true, false}, everyChannel},
        {"normals and colours, every channel read", {true, true}, everyChannel},
        {"colours only, every channel read", {false, true}, everyChannel},
    };
    SetDynamicBatching(true);
    for (const Case& c : cases)
        for (int count : {2, 3, 50})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " cubes");
            // A grid of cubes that fills the target. A cube without normals
            // is only moved: the default normal, drawn alone, would turn
            // with its matrix, which a batch's pre-transformed vertices do
            // not have.
            const int columns = count <= 3 ? count : 8;
            const float cell = 2.0f / float(columns);
            std::vector<MeshRenderer*> renderers;
            for (int i = 0; i < count; ++i)
            {
                const float x = -1.0f + cell * (float(i % columns) + 0.5f);
                const float y = 1.0f - cell * (float(i / columns) + 0.5f);
                MeshRenderer* renderer = MakeRenderer(makeCube(c.channels, i), Vector3f(x, y, 0));
                Transform* transform = renderer->GetGameObject()->GetTransform();
                // The scale is the same on all axes, so no hidden scaled copy is involved. At 0.55
                // of a cell the cube's longest diagonal is 0.55 x 1.73 = 0.95 of the cell, so
                // however it is turned it stays clear of its neighbours.
                transform->SetLocalScale(Vector3f(cell * 0.55f, cell * 0.55f, cell * 0.55f));
                if (c.channels.normals)
                    transform->SetRotation(
                        EulerToQuaternion(Vector3f(0.5f + 0.1f * float(i % 4), 0.52f + 0.07f * float(i), 0.2f)));
                renderers.push_back(renderer);
            }
            const int subShader = c.material->GetShader()->GetActiveSubShaderIndex();
            auto setPass = [&] { return c.material->SetPass(0, subShader); };
            const std::vector<uint8_t> batched = DrawFrame(renderers, FrameMode::kBatched, setPass);
            // Checked before the second DrawFrame, which overwrites the counts. Without it, a
            // batch renderer that drew every cube alone would pass the comparison.
            EXPECT_EQ(m_Batches, 1) << "the cubes are one dynamic batch";
            EXPECT_EQ(m_DrawCalls, 1);
            const std::vector<uint8_t> alone = DrawFrame(renderers, FrameMode::kAlone, setPass);
            EXPECT_EQ(m_DrawCalls, count);
            ASSERT_EQ(batched.size(), alone.size());
            int covered = 0;
            int differing = 0;
            int worst = 0;
            for (size_t p = 0; p + 4 <= alone.size(); p += 4)
            {
                covered += alone[p] != 0 || alone[p + 1] != 0 || alone[p + 2] != 0;
                int largest = 0;
                // Takes the largest difference over red, green and blue. One step is allowed,
                // because a batch's vertices are transformed before they reach the shader and the
                // rounding can differ from a matrix applied there.
                for (size_t k = 0; k < 3; ++k)
                    largest = std::max(largest, std::abs(int(alone[p + k]) - int(batched[p + k])));
                differing += largest > 1;
                worst = std::max(worst, largest);
            }
            EXPECT_GT(covered, 400) << "the cubes cover a good part of the target";
            EXPECT_EQ(differing, 0) << "worst difference " << worst;
        }
}
