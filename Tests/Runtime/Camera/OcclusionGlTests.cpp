// Occlusion culling in a real frame on Mesa: two rooms joined by a portal,
// culled through the scene's occlusion data and drawn by the forward loop,
// read back with glReadPixels.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include "Kits/Occlusion/OcclusionKit.h"
#include "Runtime/Camera/CullingScene.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneSettings.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Camera/GlTargetSupport.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
constexpr int kSize = 64;

Occlusion::Box BoxAround(Vector3f center, Vector3f half)
{
    return {{center.x - half.x, center.y - half.y, center.z - half.z},
            {center.x + half.x, center.y + half.y, center.z + half.z}};
}
}  // namespace

class OcclusionGl : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        m_Target.Create(kSize);
        if (HasFatalFailure())
            return;
        RenderLoopTest::SetUp();
        if (HasFatalFailure())
            return;
        GetRenderManager().SetWindowRect(Rectf(0, 0, kSize, kSize));
        InitializeCullingScene();
        RegisterOcclusionPortalClass();
        auto* renderSettings = New<RenderSettings>();
        renderSettings->SetAmbientLight(ColorRGBAf(0, 0, 0, 1));
        SetManagerByIndex(kRenderSettingsSlot, renderSettings);
        SetManagerByIndex(kQualitySettingsSlot, New<QualitySettings>());
        m_Settings = New<SceneSettings>();
        SetManagerByIndex(kSceneSettingsSlot, m_Settings);
    }
    void TearDown() override
    {
        // The portal class sits outside the registry's derivation table:
        // its game object would not take it along.
        if (m_Portal)
            DestroyObjectHighLevel(m_Portal);
        SetManagerByIndex(kSceneSettingsSlot, nullptr);
        SetManagerByIndex(kQualitySettingsSlot, nullptr);
        SetManagerByIndex(kRenderSettingsSlot, nullptr);
        CleanupCullingScene();
        RenderLoopTest::TearDown();
        m_Target.Destroy();
    }
    std::unique_ptr<RecordingGfxDevice> MakeDevice() override
    {
        std::unique_ptr<GfxDevice> inner = CreateGfxDeviceGLES20();
        return inner ? std::make_unique<RecordingGfxDevice>(std::move(inner)) : nullptr;
    }

    /// A two-sided square of the half size in the z = 0 plane.
    Mesh* Square(float half)
    {
        auto* mesh = New<Mesh>();
        const Vector3f corners[4] = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
        MeshScripting::SetVertices(*mesh, corners, 4);
        const int32_t triangles[] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        mesh->SetIndicesFromInts(triangles, std::size(triangles), 0, kMeshTriangles);
        return mesh;
    }
    MeshRenderer* Coloured(Mesh* mesh, const char* colour, Vector3f position)
    {
        Material* material = NewMaterial(
            NewShader(std::string("Shader \"Test/Flat\" { SubShader { Pass { Color (") + colour + ") } } }"));
        MeshRenderer* renderer = MakeMeshRenderer(mesh, material, position);
        Renderer::UpdatePendingSceneRegistrations();
        return renderer;
    }

    /// One frame of the camera as the player runs it: culled through the
    /// scene, then rendered into the target.
    std::vector<uint8_t> Frame(Camera& camera)
    {
        CullingScene& scene = *GetCullingScene();
        scene.NotifyInvisible();
        scene.BeginCameraRender();
        CullResults results;
        camera.Cull(results);
        camera.Render(results, kRenderFlagSetRenderTarget);
        scene.EndCameraRender();
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static std::vector<uint8_t> At(const std::vector<uint8_t>& pixels, int x, int y)
    {
        const uint8_t* p = &pixels[size_t(y * kSize + x) * 4];
        return {p[0], p[1], p[2]};
    }

    LogCapture m_Log;  // the device prints its capabilities
    GlTestTarget m_Target;
    SceneSettings* m_Settings = nullptr;
    OcclusionPortal* m_Portal = nullptr;
};

TEST_F(OcclusionGl, AClosedPortalHidesTheFarRoomAndOpeningItShowsIt)
{
    // Camera at z 1 looking down +z (60 degrees, square). The near room
    // (z -1 to 10) holds a green square below the view axis; the far room
    // (z 10 to 30) a red static square left of it and a blue dynamic one
    // right of it, both at z 20.
    MeshRenderer* green = Coloured(Square(0.5f), "0, 1, 0, 1", Vector3f(0, -1, 5));
    MeshRenderer* red = Coloured(Square(1.5f), "1, 0, 0, 1", Vector3f(-2, 0, 20));
    Coloured(Square(1.5f), "0, 0, 1, 1", Vector3f(2, 0, 20));

    Vorna::GameObject* doorway = Vorna::CreateGameObjectFromCode("doorway");
    m_Portal = static_cast<OcclusionPortal*>(
        CreateObjectFromCode(OcclusionPortal::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    m_Portal->SetOpenFlag(false);
    doorway->AttachComponent(*m_Portal);
    doorway->Activate();

    Occlusion::TomeDescription rooms;
    rooms.objects = {{0, BoxAround(Vector3f(0, -1, 5), Vector3f(0.5f, 0.5f, 0))},
                     {1, BoxAround(Vector3f(-2, 0, 20), Vector3f(1.5f, 1.5f, 0))}};
    rooms.cells = {{Occlusion::Box{{-50, -50, -1}, {50, 50, 10}}, {0}},
                   {Occlusion::Box{{-50, -50, 10}, {50, 50, 30}}, {1}}};
    rooms.gates = {{2, 0, 1}};  // user index 2: the first portal after the two renderers
    const std::vector<uint8_t> tome = Occlusion::WriteTome(rooms);
    m_Settings->LoadOcclusionData(tome.data(), tome.size());
    ASSERT_NE(m_Settings->GetOcclusionTome(), nullptr);
    m_Settings->GetPVSObjects().PushBack(PPtr<Renderer>(green));
    m_Settings->GetPVSObjects().PushBack(PPtr<Renderer>(red));
    m_Settings->GetPVSPortals().PushBack(PPtr<OcclusionPortal>::FromInstanceId(m_Portal->GetInstanceId()));
    m_Settings->FinishLoad(kFinishLoadLoaded);

    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, 1));
    camera->ResetAspect();
    camera->SetRenderingPathField(kRenderPathForward);
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
    GetRenderManager().SetCurrentCamera(camera);

    // Square centres in pixels: 32 + 32 * offset / (depth * tan 30).
    const int redX = 26, blueX = 38, greenY = 18, middleY = 32;
    const std::vector<uint8_t> black = {0, 0, 0}, redPixel = {255, 0, 0}, bluePixel = {0, 0, 255},
                               greenPixel = {0, 255, 0};

    const std::vector<uint8_t> closed = Frame(*camera);
    EXPECT_EQ(GetCullingScene()->GetOcclusionObjectCount(), 2) << "the tome's objects lead the scene";
    EXPECT_EQ(At(closed, 32, greenY), greenPixel);
    EXPECT_EQ(At(closed, redX, middleY), black) << "the static square behind the closed portal";
    EXPECT_EQ(At(closed, blueX, middleY), black) << "the dynamic square behind the closed portal";

    m_Portal->SetOpenFlag(true);
    const std::vector<uint8_t> open = Frame(*camera);
    EXPECT_EQ(At(open, 32, greenY), greenPixel);
    EXPECT_EQ(At(open, redX, middleY), redPixel);
    EXPECT_EQ(At(open, blueX, middleY), bluePixel);
    EXPECT_EQ(At(open, 32, middleY), black) << "between the two squares";
}
