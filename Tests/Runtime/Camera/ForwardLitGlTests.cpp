// Lit forward frames on Mesa, 64 x 64, read back against independent models:
// a sphere under the corpus forward shader's base and additive passes against
// numpy, the built-in "Diffuse" by vertex fallback against the CPU model of
// the fixed-function light, linear fog, and a six-pass sky.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Runtime/Camera/GlTargetSupport.h"
#include "Tests/Runtime/Camera/LampSupport.h"
#include "Tests/Runtime/Camera/LitFrameGlSupport.h"
#include "Tests/Runtime/Camera/NumpyOracle.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"
#include "Tests/Support/FixedFunctionLightModel.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The frame is square, so HitSphere can use one half-angle tangent for both axes, and kSize / 2 is
// the centre line across and up.
constexpr int kSize = kLitFrameSize;
// The sphere: centre on the view axis in front of the camera at the origin.
constexpr float kRadius = 1.2f;
// MakeSphere builds the mesh around its own origin and the renderer is placed here, so HitSphere
// and the drawn sphere agree as long as both use kRadius and kCenter. The point nearest the camera
// is at z = 4 - 1.2 = 2.8.
const Vector3f kCenter(0, 0, 4);

/// The camera's ray through pixel (x, y) (rows from the bottom) hits the
/// sphere with a margin of a tenth of the radius: P and N there.
bool HitSphere(int x, int y, float tanHalfFov, Vector3f& outPoint, Vector3f& outNormal)
{
    // The half pixel puts the ray through the pixel's centre, where the rasteriser samples. For x
    // = 32 this gives (32.5 / 64 * 2 - 1) = 0.015625, just right of the axis, before scaling by
    // the tangent.
    const Vector3f direction = Normalize(Vector3f(((x + 0.5f) / kSize * 2 - 1) * tanHalfFov,
                                                  ((y + 0.5f) / kSize * 2 - 1) * tanHalfFov, 1.0f));
    // The direction has unit length, so this dot product is the distance along the ray to the
    // point closest to the sphere's centre.
    const float along = Dot(kCenter, direction);
    const Vector3f closest = direction * along;
    const float missSq = SqrMagnitude(closest - kCenter);
    // Compares squares: 0.9 x 1.2 = 1.08, so a ray passing farther than 1.08 from the centre
    // counts as a miss. This leaves out the silhouette, where the mesh's flat facets differ most
    // from a true sphere. On a miss the out parameters are left unwritten.
    if (missSq > (0.9f * kRadius) * (0.9f * kRadius))
        return false;
    // Half the chord is sqrt(r^2 - miss^2); subtracting it from the closest distance picks the
    // near intersection, the one the camera sees. The earlier test keeps the root's argument at
    // 1.44 - 1.1664 or more, so it is never negative.
    outPoint = direction * (along - std::sqrt(kRadius * kRadius - missSq));
    outNormal = (outPoint - kCenter) * (1.0f / kRadius);
    return true;
}
}  // namespace

// Shared set-up for the tests below. They fill a CullResults by hand instead of running culling,
// pass it with a camera to Frame, and check the returned pixels against values worked out
// separately from the same inputs.
class ForwardLitGl : public LitFrameGlTest
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base set-up only returns from that function, so the check below
        // stops this one from going on to use m_Settings.
        LitFrameGlTest::SetUp();
        if (HasFatalFailure())
            return;
        // Black ambient means a test that wants ambient light has to set it, and no unlit term
        // gets into the others.
        m_Settings->SetAmbientLight(ColorRGBAf(0, 0, 0, 1));
    }
    /// A UV sphere with outward normals, front faces clockwise seen from
    /// outside.
    Mesh* MakeSphere(int slices, int stacks)
    {
        return MakeTestSphere(kRadius, slices, stacks);
    }
    // Fills the light entry that culling would otherwise supply: the mask admits all 32 layers and
    // the light counts as on screen. A test that needs a tighter screenRect overwrites it
    // afterwards, as the numpy test does for its lamp.
    static ActiveLight Active(Light* light, int renderMode = kLightRenderAuto)
    {
        ActiveLight active;
        active.light = light;
        active.lightType = light->GetType();
        active.renderMode = renderMode;
        active.cullingMask = 0xFFFFFFFFu;
        active.visibleOnScreen = 1;
        active.screenRect[2] = active.screenRect[3] = 1.0f;
        return active;
    }
    /// The camera at the origin looking along +z, its path forward.
    Camera* MakeEye()
    {
        Camera* camera = MakeCamera("eye");
        camera->ResetAspect();
        camera->SetRenderingPathField(kRenderPathForward);
        camera->SetClearFlags(kCameraClearSolidColor);
        // Opaque black, so pixels that nothing covers read as zero. The halo and flare tests rely
        // on this for their checks outside the shape.
        camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        GetRenderManager().SetCurrentCamera(camera);
        return camera;
    }
};

TEST_F(ForwardLitGl, AProgramSphereUnderADirectionalAndTwoPointLightsMatchesNumpy)
{
    Shader* shader = NewShader(ReadFileText(std::string(VORNA_SHADER_FIXTURES) + "/ForwardLit.shader"));
    ASSERT_TRUE(shader->IsSupported()) << m_Log.ConsoleText();
    Material* material = NewMaterial(shader);
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.8f, 0.7f, 0.9f, 1.0f));
    m_Settings->SetAmbientLight(ColorRGBAf(0.1f, 0.12f, 0.15f, 1.0f));
    Quality().pixelLightCount = 0;  // the important light is still drawn per pixel

    // This is the way the sunlight travels. The numpy script uses the negated, normalised vector,
    // because its dot product with the normal needs the direction towards the light.
    const Vector3f sunForward(1, -1, 1);
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 0, 0), RotationFromZTo(sunForward),
                           ColorRGBAf(1.0f, 0.9f, 0.8f, 1.0f), 0.6f, 10.0f);
    Light* pixelLamp = MakeLight(kLightPoint, Vector3f(1.5f, 0.5f, 2.5f), Quaternionf(0, 0, 0, 1),
                                 ColorRGBAf(0.2f, 0.4f, 1.0f, 1.0f), 1.0f, 8.0f);
    Light* vertexLamp = MakeLight(kLightPoint, Vector3f(-1.5f, -1.0f, 2.0f), Quaternionf(0, 0, 0, 1),
                                  ColorRGBAf(1.0f, 0.3f, 0.2f, 1.0f), 0.8f, 6.0f);

    Camera* camera = MakeEye();
    ASSERT_NE(pixelLamp->GetLightTexture(), nullptr) << "the point light reads the attenuation texture";
    CullResults results;
    results.visibleNodes.reserve(1);
    Add(results, *MakeMeshRenderer(MakeSphere(64, 48), material, kCenter));
    // No culling pass has chosen a main light here, so the flag is set by hand and the sun is
    // pushed first.
    results.activeLights.hasMainLight = 1;
    results.activeLights.lights.push_back(Active(sun));
    // Being marked important gives this lamp its additive pass although pixelLightCount is 0. The
    // other lamp stays on auto and is modelled as a vertex light in the base pass. The rect is
    // computed from the camera's matrix, so the camera must be set up before this.
    ActiveLight pixel = Active(pixelLamp, kLightRenderImportant);
    ASSERT_TRUE(CalculateLightScreenRect(*pixelLamp, camera->GetWorldToClipMatrix(), pixel.screenRect));
    results.activeLights.lights.push_back(pixel);
    results.activeLights.lights.push_back(Active(vertexLamp));
    const std::vector<uint8_t> pixels = Frame(*camera, results);
    EXPECT_EQ(m_Device->CountCalls("SetScissorRect"), 2) << "the additive pass in the lamp's rect, then back";

    // numpy lights every pixel whose ray meets the sphere well inside its
    // silhouette, from the lights' own settings.
    const float tanHalfFov = std::tan(float(M_PI) / 6.0f);
    std::ostringstream input;
    // Nine significant digits are enough to carry a float through text and back unchanged, so
    // numpy works on the same points and normals.
    input.precision(9);
    // Keeps the pixels in the order their lines are written. The answers come back in that order,
    // three numbers a line, so hit i owns expected[i * 3] to expected[i * 3 + 2].
    std::vector<std::pair<int, int>> hits;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            Vector3f p, n;
            if (!HitSphere(x, y, tanHalfFov, p, n))
                continue;
            hits.emplace_back(x, y);
            input << p.x << " " << p.y << " " << p.z << " " << n.x << " " << n.y << " " << n.z << "\n";
        }
    // The script repeats the colours, positions, intensities and ranges set above, so a change to
    // one needs the same change in the other. Point lights fade as 1 / (1 + 25 d^2 / range^2): for
    // the range 8 lamp at distance 4 that is 1 / 7.25, about 0.14. The base and additive results
    // are clipped separately before they are summed, as an 8-bit target clamps after each pass.
    const std::string script = R"(
import numpy as np, sys
albedo = np.array([0.8, 0.7, 0.9]); ambient = np.array([0.1, 0.12, 0.15])
sun_dir = -np.array([1.0, -1.0, 1.0]) / np.sqrt(3); sun = np.array([1.0, 0.9, 0.8]) * 0.6
add_pos = np.array([1.5, 0.5, 2.5]); add_col = np.array([0.2, 0.4, 1.0]) * 1.0; add_range = 8.0
v_pos = np.array([-1.5, -1.0, 2.0]); v_col = np.array([1.0, 0.3, 0.2]) * 0.8 * 2; v_range = 6.0
for line in sys.stdin:
    v = np.array([float(t) for t in line.split()]); p, n = v[:3], v[3:]
    light = sun * max(0.0, n @ sun_dir)
    t = v_pos - p; d2 = t @ t
    light = light + v_col * max(0.0, n @ t / np.sqrt(d2)) / (1 + d2 * 25 / v_range ** 2)
    base = np.clip(albedo * (light + ambient), 0, 1)
    t = add_pos - p; x = (t @ t) / add_range ** 2
    add = np.clip(albedo * add_col * max(0.0, n @ t / np.linalg.norm(t)) / (1 + 25 * x), 0, 1)
    print(*np.round(np.clip(base + add, 0, 1) * 255, 3))
)";
    const std::vector<double> expected = RunNumpy("lit_sphere", script, input.str());
    ASSERT_EQ(expected.size(), hits.size() * 3) << "numpy did not answer";
    // Guards against a check that passes because it looked at almost nothing. The 1.08 limit
    // projects to a disc about 15.5 pixels in radius, so roughly 750 hits are expected.
    ASSERT_GT(hits.size(), 500u);
    int worst = 0;
    for (size_t i = 0; i < hits.size(); ++i)
    {
        const auto [x, y] = hits[i];
        const uint8_t* got = At(pixels, x, y);
        for (int c = 0; c < 3; ++c)
        {
            // The difference is rounded before it is compared, so the limit of 3 lets through
            // anything below 3.5 levels.
            const int diff = int(std::lround(std::fabs(got[c] - expected[i * 3 + size_t(c)])));
            worst = std::max(worst, diff);
            EXPECT_LE(diff, 3) << x << ", " << y << " channel " << c << ": " << int(got[c]) << " against "
                               << expected[i * 3 + size_t(c)];
        }
    }
    // Stores the largest difference in the test report, which shows how much of the tolerance is
    // used even when the test passes.
    RecordProperty("worst", worst);
}

// The forward path takes "VertexLit"'s vertex-lit sub-shader as its
// fallback, and the vertex-lit path (0) draws it as its own; "Diffuse"'s
// forward base pass lights the sphere per vertex by the same model.
TEST_F(ForwardLitGl, TheBuiltinLitSpheresAreLitPerVertexAsTheFixedFunctionModelSays)
{
    struct Case
    {
        const char* file;
        int path;
    };
    for (const Case& c : {Case{"Normal-VertexLit.shader", kRenderPathForward},
                          Case{"Normal-VertexLit.shader", kRenderPathVertex},
                          Case{"Normal-Diffuse.shader", kRenderPathForward}})
    {
        const int path = c.path;
        SCOPED_TRACE(std::string(c.file) + " on path " + std::to_string(path));
        using namespace FixedFunctionLightModel;
        Shader* diffuse = NewShader(ReadFileText(std::string(VORNA_BUILTIN_SHADERS) + "/" + c.file));
        ASSERT_TRUE(diffuse->IsSupported());
        Material* material = NewMaterial(diffuse);
        material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.5f, 0.4f, 0.3f, 1.0f));
        const ColorRGBAf ambient(0.2f, 0.3f, 0.4f, 1.0f);
        m_Settings->SetAmbientLight(ambient);

        const Vector3f sunForward(0.5f, -1, 1);
        Light* sun = MakeLight(kLightDirectional, Vector3f(0, 0, 0), RotationFromZTo(sunForward),
                               ColorRGBAf(1.0f, 0.95f, 0.9f, 1.0f), 0.7f, 10.0f);
        Light* lamp = MakeLight(kLightPoint, Vector3f(-1.5f, 1.0f, 2.0f), Quaternionf(0, 0, 0, 1),
                                ColorRGBAf(0.3f, 0.5f, 1.0f, 1.0f), 1.0f, 7.0f);
        Camera* camera = MakeEye();
        camera->SetRenderingPathField(path);
        // Confirms the camera really resolves to the requested path, since otherwise a case could
        // pass while drawing by another one.
        ASSERT_EQ(camera->GetRenderingPath(), path);
        CullResults results;
        results.visibleNodes.reserve(1);
        // A finer mesh than in the numpy test. Light is computed at the vertices and interpolated,
        // while the model is evaluated at the exact point, so larger triangles would widen the gap
        // beyond the tolerance of 2.
        Add(results, *MakeMeshRenderer(MakeSphere(96, 64), material, kCenter));
        results.activeLights.hasMainLight = 1;
        results.activeLights.lights.push_back(Active(sun));
        results.activeLights.lights.push_back(Active(lamp));
        const std::vector<uint8_t> pixels = Frame(*camera, results);

        LightModel model;
        model.diffuse = {0.5f, 0.4f, 0.3f, 1.0f};
        model.ambient = model.diffuse;
        model.specular = {0, 0, 0, 1};
        model.separateSpecular = false;
        // Ambient is halved because the result is doubled later. For red, 2 x 0.5 x (0.2 x 0.5) =
        // 0.1, which is the material colour times the scene ambient. The light colours below are
        // not halved, so the doubling does brighten them.
        model.sceneAmbient = {ambient.r * 0.5f, ambient.g * 0.5f, ambient.b * 0.5f, 1.0f};
        const Vector3f f = Normalize(sunForward);
        // The directional entry takes the direction the light shines in, and its colour is already
        // multiplied by the intensity: 0.7 x (1, 0.95, 0.9) = (0.7, 0.665, 0.63).
        model.lights.push_back({1, {f.x, f.y, f.z}, {0, 0, 0}, {0.7f, 0.665f, 0.63f, 1}, 0.0f, 0.0f});
        // The point entry takes a position, and its quadratic attenuation is 25 / range^2, here 25
        // / 49 for range 7. It must follow any change to the lamp's range above.
        model.lights.push_back({2, {-1.5f, 1.0f, 2.0f}, {0, 0, 0}, {0.3f, 0.5f, 1.0f, 1}, 25.0f / 49.0f, 0.0f});

        const float tanHalfFov = std::tan(float(M_PI) / 6.0f);
        int checked = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                Vector3f p, n;
                if (!HitSphere(x, y, tanHalfFov, p, n))
                    continue;
                const Color4 lit = model.At({p.x, p.y, p.z}, {n.x, n.y, n.z});
                // "texture * primary Double" over the white texture.
                const float want[3] = {Clamp01(2 * lit.r), Clamp01(2 * lit.g), Clamp01(2 * lit.b)};
                const uint8_t* got = At(pixels, x, y);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[c], want[c] * 255.0f, 2.0f) << x << ", " << y << " channel " << c;
                ++checked;
            }
        EXPECT_GT(checked, 500);
    }
}

TEST_F(ForwardLitGl, AWhiteQuadAtDepthFourInLinearFogFromTwoToSixIsHalfRed)
{
    // Linear fog keeps (end - z) / (end - start) of the surface colour: (6 - 4) / (6 - 2) = 0.5.
    // Half white plus half red is (1, 0.5, 0.5), which gives the 255, 128, 128 expected below.
    m_Settings->SetFog(true);
    m_Settings->SetFogMode(1);
    m_Settings->SetLinearFogStart(2.0f);
    m_Settings->SetLinearFogEnd(6.0f);
    m_Settings->SetFogColor(ColorRGBAf(1, 0, 0, 1));
    // Called after the setters, so the complete set of fog values is applied before the frame is
    // drawn.
    m_Settings->ApplyFog();
    Material* white = NewMaterial(NewShader("Shader \"Test/White\" { SubShader { Pass { Color (1, 1, 1, 1) } } }"));
    auto* quad = New<Mesh>();
    const Vector3f corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    MeshScripting::SetVertices(*quad, corners, 4);
    const int32_t triangles[] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};  // both sides
    quad->SetIndicesFromInts(triangles, std::size(triangles), 0, kMeshTriangles);
    // The fog coordinate is the clip-space z, which a near plane of 0.01
    // puts within 0.02 of the depth (near 0.3 would read it as 3.4).
    Camera* camera = MakeEye();
    camera->SetNear(0.01f);
    CullResults results;
    results.visibleNodes.reserve(1);
    Add(results, *MakeMeshRenderer(quad, white, Vector3f(0, 0, 4)));
    const std::vector<uint8_t> pixels = Frame(*camera, results);
    // The quad's half width of 1 at depth 4 projects to about 14 pixels, so the four centre pixels
    // lie well inside it and no edge affects them.
    for (int y : {kSize / 2 - 1, kSize / 2})
        for (int x : {kSize / 2 - 1, kSize / 2})
        {
            const uint8_t* got = At(pixels, x, y);
            EXPECT_NEAR(got[0], 255, 2) << x << ", " << y;
            EXPECT_NEAR(got[1], 128, 2) << x << ", " << y;
            EXPECT_NEAR(got[2], 128, 2) << x << ", " << y;
        }
}

// Render settings read from a file, fog on, with each fog mode: 1 and 3 draw
// the frame those modes draw when set from code; a mode outside 1 to 3 (0
// among them) reads as no fog with one warning, so its frame is the frame
// without fog, the same on every run.
TEST_F(ForwardLitGl, StoredFogModesOutsideOneToThreeDrawNoFog)
{
    Material* white = NewMaterial(NewShader("Shader \"Test/White\" { SubShader { Pass { Color (1, 1, 1, 1) } } }"));
    auto* quad = New<Mesh>();
    const Vector3f corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    MeshScripting::SetVertices(*quad, corners, 4);
    const int32_t triangles[] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};  // both sides
    quad->SetIndicesFromInts(triangles, std::size(triangles), 0, kMeshTriangles);
    Camera* camera = MakeEye();
    camera->SetNear(0.01f);
    MeshRenderer* renderer = MakeMeshRenderer(quad, white, Vector3f(0, 0, 4));
    // Each call makes fresh cull results around the same camera and renderer, so two frames can
    // differ only through the fog state in force at the time.
    auto frame = [&] {
        CullResults results;
        results.visibleNodes.reserve(1);
        Add(results, *renderer);
        return Frame(*camera, results);
    };
    // Sets the linear range and the density whatever the mode, so the stored files differ in the
    // mode alone. It does not call ApplyFog: the code-made frames do that themselves, and the
    // loaded settings do it on waking.
    auto useSettings = [&](RenderSettings& settings, bool fog, int mode) {
        settings.SetFog(fog);
        settings.SetFogMode(mode);
        settings.SetLinearFogStart(2.0f);
        settings.SetLinearFogEnd(6.0f);
        settings.SetFogDensity(0.2f);
        settings.SetFogColor(ColorRGBAf(1, 0, 0, 1));
    };
    // The frames of settings made from code.
    useSettings(*m_Settings, false, 1);
    m_Settings->ApplyFog();
    const std::vector<uint8_t> noFog = frame();
    useSettings(*m_Settings, true, 1);
    m_Settings->ApplyFog();
    const std::vector<uint8_t> linear = frame();
    useSettings(*m_Settings, true, 3);
    m_Settings->ApplyFog();
    const std::vector<uint8_t> squared = frame();
    // The three reference frames must differ from each other, or the comparisons in the loop could
    // not tell one mode from another. Linear and squared are close: at depth 4 linear keeps 0.5,
    // and exp(-(0.2 x 4)^2) is about 0.53.
    ASSERT_NE(linear, noFog);
    ASSERT_NE(squared, noFog);
    ASSERT_NE(squared, linear);

    struct Case
    {
        int mode;
        const std::vector<uint8_t>* expected;
    };
    // The order matters. Mode 4 comes straight after 3, so a bad mode that left the previous fog
    // in force would draw the squared frame instead of the one without fog. The second 4 checks
    // that a repeat gives the same frame and its own warning.
    const Case cases[] = {{0, &noFog}, {1, &linear}, {3, &squared}, {4, &noFog}, {4, &noFog}, {99, &noFog}, {-1, &noFog}};
    int file = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        auto* written = New<RenderSettings>();
        useSettings(*written, true, c.mode);
        // The counter gives each case its own file, including the two that share mode 4.
        const std::string name = "fog" + std::to_string(file++) + ".assets";
        WriteFile(name, {written});
        // Clears what earlier cases logged, so the count below covers this load alone.
        m_Log.Clear();
        auto* loaded = dynamic_cast<RenderSettings*>(Load(name, 1));  // applies its fog as it wakes
        ASSERT_NE(loaded, nullptr);
        const bool drawn = c.mode >= 1 && c.mode <= 3;
        EXPECT_EQ(m_Log.Count("fog mode"), drawn ? 0 : 1);
        if (!drawn)
            EXPECT_TRUE(m_Log.Contains(FormatLogText(kRenderSettingsBadFogMode, c.mode)));
        // The file has fog switched on, so a bad mode must turn the flag off in the loaded object
        // as well as clear the global mode.
        EXPECT_EQ(loaded->GetFog(), drawn);
        EXPECT_EQ(Pennaform::GetGlobalFogMode(), drawn ? c.mode : 0);
        EXPECT_TRUE(frame() == *c.expected);
    }
}

TEST_F(ForwardLitGl, ASixPassSkyShowsTheFaceAheadAndTheNextOneAfterAQuarterTurn)
{
    // Six distinct colours, one for each pass, so the colour read back tells which pass drew the
    // face in view.
    const char* const colours[6] = {"1, 0, 0", "0, 1, 0", "0, 0, 1", "1, 1, 0", "0, 1, 1", "1, 0, 1"};
    std::string text = "Shader \"Test/Sky6\" { SubShader { ";
    for (const char* colour : colours)
        text += std::string("Pass { ZWrite Off Cull Off Color (") + colour + ", 1) } ";
    Shader* sky = NewShader(text + "} }");
    ASSERT_TRUE(sky->IsSupported());
    m_Settings->SetSkyboxMaterialId(NewMaterial(sky)->GetInstanceId());
    Camera* camera = MakeEye();
    camera->SetClearFlags(kCameraClearSkybox);
    // Grey matches none of the face colours in any channel, so a sky that was not drawn fails the
    // check instead of blending in.
    camera->SetBackgroundColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1));
    struct View
    {
        float yawDegrees;
        uint8_t expected[3];
    };
    // Facing +z shows the first pass, red. A yaw of 90 degrees turns the view to +x and shows the
    // third pass, blue.
    const View views[] = {{0.0f, {255, 0, 0}}, {90.0f, {0, 0, 255}}};
    for (const View& view : views)
    {
        SCOPED_TRACE(view.yawDegrees);
        // A quaternion takes half the angle, hence 360 rather than 180. For 90 degrees the half
        // angle is pi / 4, giving (0, 0.707, 0, 0.707).
        const float half = view.yawDegrees * float(M_PI) / 360.0f;
        camera->GetGameObject()->GetTransform()->SetRotation(Quaternionf(0, std::sin(half), 0, std::cos(half)));
        CullResults results;
        const std::vector<uint8_t> pixels = Frame(*camera, results);
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ(At(pixels, kSize / 2, kSize / 2)[c], view.expected[c]) << c;
            // Seen from the centre of a cube, a face spans 45 degrees to each side. This pixel's
            // ray has slopes of about 0.53, below 1, so it meets the same face as the centre.
            EXPECT_EQ(At(pixels, 2, kSize - 3)[c], view.expected[c]) << "a corner is the same face";
        }
    }
}

TEST_F(ForwardLitGl, AHaloFacingTheCameraShowsTheRadialFalloffAtItsCentre)
{
    Shader* haloShader = NewShader(ReadFileText(std::string(VORNA_BUILTIN_SHADERS) + "/Internal-Halo.shader"));
    ASSERT_TRUE(haloShader->IsSupported());
    // The shader is registered under its name and the mapper put in its slot before FinishLoad and
    // the halo manager run, so that the shader can already be looked up when they need it.
    auto* mapper = New<ScriptMapper>();
    mapper->AddShader(haloShader, haloShader->GetShaderName());
    SetManagerByIndex(kScriptMapperSlot, mapper);
    m_Settings->FinishLoad(kFinishLoadCreatedFromCode);  // the falloff texture, now that it exists
    auto* halos = New<HaloManager>();
    SetManagerByIndex(kHaloManagerSlot, halos);
    const float size = 2.0f, depth = 10.0f;
    const int32_t handle = halos->AddHalo();
    halos->UpdateHalo(handle, Vector3f(0, 0, depth), ColorRGBA32(200, 100, 50, 255), size, 1);
    Camera* camera = MakeEye();
    // The results stay empty: the halo comes from the manager in its slot, not from the list of
    // visible nodes.
    CullResults results;
    const std::vector<uint8_t> pixels = Frame(*camera, results);

    // The four centre pixels: the disc's texture coordinate there, from the
    // rim's projected radius, through 255 x (1 - min(1, x^2 + y^2)).
    const float tanHalfFov = std::tan(camera->GetFieldOfView() * 0.5f * float(M_PI) / 180.0f);
    // Projects the halo's size to pixels. With a 60 degree field of view it is 2 / (10 x 0.577) x
    // 32, about 11.1. A centre pixel is half a pixel off on both axes, so its falloff is about
    // 0.996 and red should read about 199.
    const float radiusPixels = size / (depth * tanHalfFov) * (kSize / 2.0f);
    for (int y : {kSize / 2 - 1, kSize / 2})
        for (int x : {kSize / 2 - 1, kSize / 2})
        {
            const float dx = (x + 0.5f - kSize / 2.0f) / radiusPixels, dy = (y + 0.5f - kSize / 2.0f) / radiusPixels;
            const float falloff = 1.0f - std::min(1.0f, dx * dx + dy * dy);
            const uint8_t* got = At(pixels, x, y);
            EXPECT_NEAR(got[0], 200.0f * falloff, 3.0f) << x << ", " << y;
            EXPECT_NEAR(got[1], 100.0f * falloff, 3.0f) << x << ", " << y;
            EXPECT_NEAR(got[2], 50.0f * falloff, 3.0f) << x << ", " << y;
        }
    // Well outside the disc the background stays.
    EXPECT_EQ(At(pixels, 2, 2)[0], 0);
}

namespace
{
// Lets the render hook reach the test's local manager, because the hook's lambda captures nothing.
// It does not own the manager and is set only around the one frame.
FlareManager* s_Flares = nullptr;
}

TEST_F(ForwardLitGl, AFlareElementCoversThePredictedSquareInItsColourTimesBrightness)
{
    Shader* flareShader = NewShader(ReadFileText(std::string(VORNA_BUILTIN_SHADERS) + "/Internal-Flare.shader"));
    ASSERT_TRUE(flareShader->IsSupported());
    auto* mapper = New<ScriptMapper>();
    mapper->AddShader(flareShader, flareShader->GetShaderName());
    SetManagerByIndex(kScriptMapperSlot, mapper);

    Flare flare;
    // A white texture leaves the element's colour unchanged, so the expected pixels depend on
    // colour and brightness alone.
    flare.texture = GetBuiltinWhiteTexture();
    ASSERT_NE(flare.texture, nullptr);
    flare.useFog = false;
    flare.textureLayout = 2;
    FlareElement element;
    element.size = 10.0f;  // half size 10 x depth 10 x 0.01 = 1 world unit
    element.useLightColor = false;
    element.color = ColorRGBAf(0.8f, 0.4f, 0.2f, 1.0f);
    flare.elements = {element};

    Camera* camera = MakeEye();
    FlareManager manager;
    manager.AddCamera(*camera);
    const int32_t handle = manager.AddFlare();
    const float depth = 10.0f, strength = 0.5f;
    // The manager is given the address of the local flare, which is declared before the manager
    // and so is destroyed after it. The strength of 0.5 halves the element's colour in the
    // expected values.
    manager.UpdateFlare(handle, &flare, Vector3f(0, 0, depth), false, strength, ColorRGBAf(1, 1, 1, 1), 10.0f, 1, 6);
    s_Flares = &manager;
    GetCameraPipelineHooks().renderFlares = [](Camera&) { s_Flares->RenderFlares(); };
    CullResults results;
    const std::vector<uint8_t> pixels = Frame(*camera, results);
    // The hooks outlive this test while the manager does not, so both pointers are cleared
    // straight after the frame, before an ASSERT can return early.
    GetCameraPipelineHooks().renderFlares = nullptr;
    s_Flares = nullptr;
    // The expected colours below assume a fully faded-in flare; at a lower brightness all three
    // channels would be darker.
    ASSERT_EQ((*manager.GetBrightness(*camera))[0], 1.0f) << "faded in by the frame";

    const float tanHalfFov = std::tan(camera->GetFieldOfView() * 0.5f * float(M_PI) / 180.0f);
    // One world unit at depth 10 is about 5.5 pixels for a 60 degree field of view.
    const float halfPixels = 1.0f / (depth * tanHalfFov) * (kSize / 2.0f);
    int inside = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const float dx = std::fabs(x + 0.5f - kSize / 2.0f), dy = std::fabs(y + 0.5f - kSize / 2.0f);
            const uint8_t* got = At(pixels, x, y);
            // Pixels within one of the predicted edge are not checked, since rounding decides
            // whether they are covered. With a half width of about 5.5, offsets up to 4.5 count as
            // inside, giving 10 x 10 = 100 pixels, and offsets from 7.5 count as outside.
            if (dx < halfPixels - 1 && dy < halfPixels - 1)
            {
                ++inside;
                // The expected red is 0.8 x 0.5 x 255 = 102, with green at 51 and blue at 25.5.
                EXPECT_NEAR(got[0], 0.8f * strength * 255, 2.0f) << x << ", " << y;
                EXPECT_NEAR(got[1], 0.4f * strength * 255, 2.0f) << x << ", " << y;
                EXPECT_NEAR(got[2], 0.2f * strength * 255, 2.0f) << x << ", " << y;
            }
            else if (dx > halfPixels + 1 || dy > halfPixels + 1)
            {
                // Red is the element's strongest channel, so a spill past the square would show
                // here most clearly.
                EXPECT_EQ(got[0], 0) << x << ", " << y;
            }
        }
    EXPECT_GT(inside, 50);
}
