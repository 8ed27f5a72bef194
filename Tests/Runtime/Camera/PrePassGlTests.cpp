// The light pre-pass on Mesa, 64 x 64: a sphere on a floor under a
// directional and two point lights, drawn once by the pre-pass and once by
// the forward loop with the same corpus shader, whose pre-pass and forward
// passes light alike. The forward frame is the oracle: away from the
// silhouette both frames agree within 4/255, with low dynamic range and
// with HDR light buffers. One point light holds the camera (its volume
// drawn by back faces, depth greater), the other is a plain volume; the
// light volumes come from a built-in resource file, as the data builder
// writes them.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Tests/Runtime/Camera/GlTargetSupport.h"
#include "Tests/Runtime/Camera/LampSupport.h"
#include "Tests/Runtime/Camera/LitFrameGlSupport.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
constexpr int kSize = kLitFrameSize;
constexpr float kRadius = 1.2f;
const Vector3f kCenter(0, 0, 4);
constexpr float kFloorY = -1.2f;
constexpr float kFloorHalfWidth = 6.0f;
constexpr float kFloorNear = 0.5f, kFloorFar = 14.0f;

/// Where pixel (x, y) (rows from the bottom) sees the scene, well away from
/// any silhouette: 1 the sphere, 2 the floor, 0 near an edge or nothing.
int Region(int x, int y, float tanHalfFov)
{
    const Vector3f direction = Normalize(Vector3f(((x + 0.5f) / kSize * 2 - 1) * tanHalfFov,
                                                  ((y + 0.5f) / kSize * 2 - 1) * tanHalfFov, 1.0f));
    const float along = Dot(kCenter, direction);
    const float missSq = SqrMagnitude(direction * along - kCenter);
    if (missSq < (0.9f * kRadius) * (0.9f * kRadius))
        return 1;
    if (missSq < (1.15f * kRadius) * (1.15f * kRadius) || direction.y > -1e-3f)
        return 0;
    const Vector3f hit = direction * (kFloorY / direction.y);
    const bool inside = std::fabs(hit.x) < kFloorHalfWidth - 0.5f && hit.z > kFloorNear + 0.5f &&
                        hit.z < kFloorFar - 1.0f;
    return inside ? 2 : 0;
}

/// A convex light volume: the triangles' vertices scaled so that every face
/// lies outside the unit sphere. Each face's cross(b - a, c - a) points
/// outward, the winding the content build gives its light volumes.
Mesh* MakeVolume(Mesh* mesh, std::vector<Vector3f> positions, std::vector<std::array<int, 3>> faces)
{
    float nearest = 1e9f;
    for (auto& face : faces)
    {
        const Vector3f a = positions[size_t(face[0])], b = positions[size_t(face[1])], c = positions[size_t(face[2])];
        Vector3f normal = Normalize(Cross(b - a, c - a));
        if (Dot(normal, a) < 0)
        {
            std::swap(face[1], face[2]);
            normal = -normal;
        }
        nearest = std::min(nearest, Dot(normal, a));
    }
    for (Vector3f& p : positions)
        p = p * (1.0f / nearest);
    std::vector<int32_t> triangles;
    for (const auto& face : faces)
        triangles.insert(triangles.end(), face.begin(), face.end());
    MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
    mesh->SetIndicesFromInts(triangles.data(), triangles.size(), 0, kMeshTriangles);
    return mesh;
}

/// The icosahedron's 12 unit vertices and 20 faces.
void Icosahedron(std::vector<Vector3f>& positions, std::vector<std::array<int, 3>>& faces)
{
    const float phi = (1.0f + std::sqrt(5.0f)) / 2.0f;
    for (float s : {-1.0f, 1.0f})
        for (float t : {-phi, phi})
        {
            positions.push_back(Normalize(Vector3f(0, s, t)));
            positions.push_back(Normalize(Vector3f(s, t, 0)));
            positions.push_back(Normalize(Vector3f(t, 0, s)));
        }
    // Neighbours are the pairs at the shortest distance.
    float shortest = 1e9f;
    for (int a = 0; a < 12; ++a)
        for (int b = a + 1; b < 12; ++b)
            shortest = std::min(shortest, SqrMagnitude(positions[size_t(a)] - positions[size_t(b)]));
    auto isEdge = [&](int a, int b) {
        return std::fabs(SqrMagnitude(positions[size_t(a)] - positions[size_t(b)]) - shortest) < 1e-3f;
    };
    for (int a = 0; a < 12; ++a)
        for (int b = a + 1; b < 12; ++b)
            for (int c = b + 1; c < 12; ++c)
                if (isEdge(a, b) && isEdge(b, c) && isEdge(a, c))
                    faces.push_back({a, b, c});
}
}  // namespace

class PrePassGl : public LitFrameGlTest, public testing::WithParamInterface<bool>
{
protected:
    // The depth techniques and the pre-pass are decided once the device is
    // made, as the graphics start-up does.
    void DeviceMade() override { m_Device->FinishCaps(); }
    void SetUp() override
    {
        LitFrameGlTest::SetUp();
        if (HasFatalFailure())
            return;

        // The hidden shaders the two paths find by name.
        auto* mapper = New<ScriptMapper>();
        for (const std::string& path : {std::string(VORNA_CAMERA_BUILTINS) + "/Internal-PrePassLighting.shader",
                                        std::string(VORNA_BUILTIN_SHADERS) + "/Internal-BlitCopy.shader"})
        {
            Shader* shader = NewShader(ReadFileText(path));
            ASSERT_TRUE(shader->IsSupported()) << path << m_Log.ConsoleText();
            mapper->AddShader(shader, shader->GetShaderName());
        }
        SetManagerByIndex(kScriptMapperSlot, mapper);

        // The point lights' volumes in a built-in resource file.
        std::vector<Vector3f> positions;
        std::vector<std::array<int, 3>> faces;
        Icosahedron(positions, faces);
        ASSERT_EQ(faces.size(), 20u);
        Mesh* icosahedron = MakeVolume(New<Mesh>(), positions, faces);
        std::vector<std::array<int, 3>> split;
        std::vector<std::pair<std::pair<int, int>, int>> middles;
        auto middle = [&](int a, int b) {
            const std::pair<int, int> key(std::min(a, b), std::max(a, b));
            for (const auto& [edge, index] : middles)
                if (edge == key)
                    return index;
            positions.push_back(Normalize(positions[size_t(a)] + positions[size_t(b)]));
            middles.emplace_back(key, int(positions.size()) - 1);
            return int(positions.size()) - 1;
        };
        for (const auto& f : faces)
        {
            const int ab = middle(f[0], f[1]), bc = middle(f[1], f[2]), ca = middle(f[2], f[0]);
            split.push_back({f[0], ab, ca});
            split.push_back({f[1], bc, ab});
            split.push_back({f[2], ca, bc});
            split.push_back({ab, bc, ca});
        }
        ASSERT_EQ(positions.size(), 42u);
        Mesh* icosphere = MakeVolume(New<Mesh>(), positions, split);
        WriteFile("lightvolumes", {icosphere, icosahedron});
        if (HasFatalFailure())
            return;
        CreateBuiltinResourceTable();
        GetBuiltinResourceTable()->SetResourceFilePath("lightvolumes");
        GetBuiltinResourceTable()->AddEntry(1, "icosphere.fbx", "Mesh");
        GetBuiltinResourceTable()->AddEntry(2, "icosahedron.fbx", "Mesh");
        ASSERT_NE(FindBuiltinResource<Mesh>("icosphere.fbx"), nullptr);
    }
    void TearDown() override
    {
        GetTempRenderTexturePool().DestroyAll();
        DestroyBuiltinResourceTable();
        LitFrameGlTest::TearDown();
    }

    Mesh* MakeSphere(int slices, int stacks)
    {
        return MakeTestSphere(kRadius, slices, stacks);
    }
    /// The floor: a grid facing up, fine enough that the forward loop's
    /// per-pixel lights and the pre-pass see the same interpolated normal.
    Mesh* MakeFloor(int cells)
    {
        std::vector<Vector3f> positions, normals;
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i)
            {
                positions.emplace_back(-kFloorHalfWidth + 2 * kFloorHalfWidth * float(i) / float(cells), kFloorY,
                                       kFloorNear + (kFloorFar - kFloorNear) * float(j) / float(cells));
                normals.emplace_back(0, 1, 0);
            }
        std::vector<int32_t> triangles;
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i)
            {
                const int a = j * (cells + 1) + i, b = a + 1, c = a + cells + 1, d = c + 1;
                triangles.insert(triangles.end(), {a, c, b, b, c, d});
            }
        auto* mesh = New<Mesh>();
        MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
        MeshScripting::SetNormals(*mesh, normals.data(), normals.size());
        mesh->SetIndicesFromInts(triangles.data(), triangles.size(), 0, kMeshTriangles);
        return mesh;
    }
    /// The light as culling hands it on: its screen rectangle, and whether
    /// its volume reaches the near or far plane (depth: its distance along
    /// the view axis, +z).
    ActiveLight Active(Light* light, Camera& camera, float depth = 0.0f)
    {
        ActiveLight active;
        active.light = light;
        active.lightType = light->GetType();
        active.renderMode = light->GetType() == kLightDirectional ? kLightRenderAuto : kLightRenderImportant;
        active.cullingMask = 0xFFFFFFFFu;
        active.visibleOnScreen = 1;
        active.insideShadowRange = 1;
        active.screenRect[2] = active.screenRect[3] = 1.0f;
        if (light->GetType() != kLightDirectional)
        {
            EXPECT_TRUE(CalculateLightScreenRect(*light, camera.GetWorldToClipMatrix(), active.screenRect));
            active.intersectsNear = depth - 1.27f * light->GetRange() <= camera.GetProjectionNear() * 1.001f ? 1 : 0;
            active.intersectsFar = depth + 1.27f * light->GetRange() >= camera.GetProjectionFar() * 0.999f ? 1 : 0;
        }
        return active;
    }
};

TEST_P(PrePassGl, ASphereOnAFloorUnderThreeLightsMatchesTheForwardFrameAwayFromEdges)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    ASSERT_TRUE(caps.hasPrePassRenderLoop) << "llvmpipe reports the light pre-pass";
    ASSERT_TRUE(caps.hasDepthStencilTexture) << "llvmpipe samples depth-stencil textures";

    Shader* shader = NewShader(ReadFileText(std::string(VORNA_SHADER_FIXTURES) + "/PrePassLit.shader"));
    ASSERT_TRUE(shader->IsSupported()) << m_Log.ConsoleText();
    Material* sphereMaterial = NewMaterial(shader);
    sphereMaterial->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.8f, 0.7f, 0.9f, 1.0f));
    Material* floorMaterial = NewMaterial(shader);
    floorMaterial->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.6f, 0.8f, 0.6f, 1.0f));
    m_Settings->SetAmbientLight(ColorRGBAf(0.1f, 0.12f, 0.15f, 1.0f));
    m_Quality->GetLevels()[size_t(m_Quality->GetCurrentIndex())].pixelLightCount = 4;

    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 0, 0), RotationFromZTo(Vector3f(1, -1.5f, 1)),
                           ColorRGBAf(1.0f, 0.9f, 0.8f, 1.0f), 0.3f, 10.0f);
    // Holds the camera: drawn by its back faces where they lie behind the scene.
    Light* nearLamp = MakeLight(kLightPoint, Vector3f(1.4f, 0.6f, 2.4f), Quaternionf(0, 0, 0, 1),
                                ColorRGBAf(0.2f, 0.4f, 1.0f, 1.0f), 0.4f, 4.0f);
    // A volume in front of the camera, behind and left of the sphere.
    Light* farLamp = MakeLight(kLightPoint, Vector3f(-1.6f, -0.2f, 6.0f), Quaternionf(0, 0, 0, 1),
                               ColorRGBAf(1.0f, 0.5f, 0.2f, 1.0f), 0.4f, 3.5f);

    Camera* camera = MakeCamera("eye");
    camera->ResetAspect();
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
    GetRenderManager().SetCurrentCamera(camera);

    CullResults results;
    results.visibleNodes.reserve(2);
    Add(results, *MakeMeshRenderer(MakeSphere(64, 48), sphereMaterial, kCenter));
    Add(results, *MakeMeshRenderer(MakeFloor(24), floorMaterial));
    results.activeLights.hasMainLight = 1;
    results.activeLights.lights.push_back(Active(sun, *camera));
    const ActiveLight nearActive = Active(nearLamp, *camera, 2.4f);
    const ActiveLight farActive = Active(farLamp, *camera, 6.0f);
    ASSERT_TRUE(nearActive.intersectsNear && !nearActive.intersectsFar);
    ASSERT_FALSE(farActive.intersectsNear || farActive.intersectsFar);
    results.activeLights.lights.push_back(nearActive);
    results.activeLights.lights.push_back(farActive);

    camera->SetRenderingPathField(kRenderPathForward);
    const std::vector<uint8_t> forward = Frame(*camera, results);
    camera->SetRenderingPathField(kRenderPathPrePass);
    ASSERT_EQ(camera->GetRenderingPath(), kRenderPathPrePass);
    camera->SetHDRField(GetParam());
    ASSERT_EQ(camera->IsHDRUsed(), GetParam()) << "llvmpipe renders half-float targets";
    const std::vector<uint8_t> prePass = Frame(*camera, results);

    const float tanHalfFov = std::tan(float(M_PI) / 6.0f);
    int counted[3] = {0, 0, 0};
    int worst = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const int region = Region(x, y, tanHalfFov);
            if (region == 0)
                continue;
            ++counted[region];
            const uint8_t* f = &forward[size_t(y * kSize + x) * 4];
            const uint8_t* p = &prePass[size_t(y * kSize + x) * 4];
            for (int c = 0; c < 3; ++c)
            {
                const int diff = std::abs(int(f[c]) - int(p[c]));
                worst = std::max(worst, diff);
                EXPECT_LE(diff, 4) << (region == 1 ? "sphere " : "floor ") << x << ", " << y << " channel " << c
                                   << ": pre-pass " << int(p[c]) << ", forward " << int(f[c]);
            }
        }
    RecordProperty("worst", worst);
    ASSERT_GT(counted[1], 500);
    ASSERT_GT(counted[2], 300);
    // The lamps' volumes drew: without the lamps the pre-pass frame is
    // darker on both the sphere and the floor.
    nearLamp->SetIntensity(0.0f);
    farLamp->SetIntensity(0.0f);
    const std::vector<uint8_t> sunOnly = Frame(*camera, results);
    int brighter[3] = {0, 0, 0};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const int region = Region(x, y, tanHalfFov);
            const size_t at = size_t(y * kSize + x) * 4;
            for (int c = 0; c < 3; ++c)
                if (prePass[at + size_t(c)] >= sunOnly[at + size_t(c)] + 8)
                {
                    ++brighter[region];
                    break;
                }
        }
    EXPECT_GT(brighter[1], 50) << "sphere pixels the lamps light";
    EXPECT_GT(brighter[2], 50) << "floor pixels the lamps light";
}

// Low dynamic range (lights multiplied into a white buffer) and HDR (added
// into a black one).
INSTANTIATE_TEST_SUITE_P(LightBuffers, PrePassGl, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Hdr" : "Ldr"; });
