// Shadowed frames on Mesa, 64 x 64 with maps of 256: a cube above a plane
// under a directional and under a spot light with hard shadows, the plane's
// shaded pixels against numpy's projection of the cube along the light; the
// directional light also as a device that collects shadows to the screen
// would draw it.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/ForwardShadows.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Tests/Runtime/Camera/GlTargetSupport.h"
#include "Tests/Runtime/Camera/LampSupport.h"
#include "Tests/Runtime/Camera/LitFrameGlSupport.h"
#include "Tests/Runtime/Camera/NumpyOracle.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The numpy script and the sampling shader below write 64 out by hand, so they have to change
// together with this.
constexpr int kSize = kLitFrameSize;
}  // namespace

// Draws a small scene with shadows and checks it against an independent answer: ShadowFrame builds
// and renders it, ExpectedShadows casts rays through the same scene in numpy, and CompareWithNumpy
// judges pixel by pixel. Eye, target and cube are shared constants, so a new value reaches both
// sides. The plane's size and the 60 degree view are written out separately in the script and have
// to be kept in step by hand.
class ShadowsGl : public LitFrameGlTest
{
protected:
    void SetUp() override
    {
        LitFrameGlTest::SetUp();
        // m_Settings is used next, and it may not be there if the base set-up gave up early.
        if (HasFatalFailure())
            return;
        // Without ambient light a shadowed pixel comes out black, which the limit of 5 in
        // CompareWithNumpy relies on.
        m_Settings->SetAmbientLight(ColorRGBAf(0, 0, 0, 1));
    }


    static ActiveLight Active(Light* light, int renderMode = kLightRenderAuto)
    {
        // Fills in by hand what light culling would find. The screen rectangle is the full view,
        // so the map is not made smaller for a light that covers little of the screen.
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
        camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        GetRenderManager().SetCurrentCamera(camera);
        return camera;
    }

    /// A box between lo and hi, each face's triangles both ways round so
    /// that either culling draws it.
    Mesh* MakeBox(Vector3f lo, Vector3f hi)
    {
        std::vector<Vector3f> positions;
        // Corner numbers are three bits: bit 0 picks x, bit 1 y and bit 2 z. Corner 5, binary 101,
        // is hi.x, lo.y, hi.z.
        for (int i = 0; i < 8; ++i)
            positions.emplace_back(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
        // Each row goes round the edge of its face, so the diagonal from its first to its third
        // corner cuts it into two triangles that do not overlap.
        const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        std::vector<int32_t> triangles;
        // Two triangles forward and the same two reversed: 12 indices a face, 72 in all.
        for (const auto& f : faces)
            triangles.insert(triangles.end(), {f[0], f[1], f[2], f[0], f[2], f[3], f[0], f[2], f[1], f[0], f[3], f[2]});
        auto* mesh = New<Mesh>();
        MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
        mesh->SetIndicesFromInts(triangles.data(), triangles.size(), 0, kMeshTriangles);
        return mesh;
    }
    /// The camera, the cube above the plane and the light: one frame with
    /// shadows, the caster lists made from the two renderers.
    std::vector<uint8_t> ShadowFrame(Light* light, const ActiveLight& active, int queue = -1)
    {
        Shader* shader = NewShader(ReadFileText(std::string(VORNA_SHADER_FIXTURES) + "/ShadowReceiver.shader"));
        EXPECT_TRUE(shader->IsSupported()) << m_Log.ConsoleText();
        Material* material = NewMaterial(shader, queue);
        // The quality level has to be set before CalculateShadowCullData below, which takes the
        // shadow range from it; a later change would not reach this frame's range.
        Quality().shadows = 1;
        Quality().shadowDistance = 40.0f;
        Quality().shadowProjection = 0;
        Quality().shadowCascades = 1;
        light->GetShadows().m_Type = 1;
        light->GetShadows().m_Resolution = 3;  // shift 0: 256 for a 64-pixel view
        Camera* camera = MakeEye();
        camera->GetGameObject()->GetTransform()->SetPositionAndRotation(kEye, RotationFromZTo(kTarget - kEye));
        CullResults results;
        // Room for both nodes up front keeps the first in place when the second is added.
        results.visibleNodes.reserve(2);
        // The plane is a slab whose top lies at y = 0, the height at which the script meets its
        // rays. Plane and cube share one material, so a queue passed in applies to both.
        MeshRenderer* plane = MakeMeshRenderer(MakeBox(Vector3f(-4, -0.05f, -4), Vector3f(4, 0, 4)), material);
        MeshRenderer* cube = MakeMeshRenderer(MakeBox(kCubeMin, kCubeMax), material);
        Add(results, *plane);
        Add(results, *cube);
        // Only a directional light is flagged as the main light; a spot goes into the same list
        // with the flag at 0.
        results.activeLights.hasMainLight = active.lightType == kLightDirectional ? 1 : 0;
        results.activeLights.lights.push_back(active);

        // Emptied first, so that a second call in one test does not keep the renderers of the
        // first. Both vectors are then filled completely before data() is taken below, since
        // growing would move their elements.
        m_Nodes.clear();
        m_Bounds.clear();
        for (MeshRenderer* renderer : {plane, cube})
        {
            SceneNode node;
            node.renderer = renderer;
            m_Nodes.push_back(node);
            m_Bounds.push_back(renderer->GetWorldAABB());
        }
        SceneCullingParameters& params = results.sceneCullParameters;
        params.cullingMask = ~0u;
        // visibleNodes is what the camera draws, this list is what shadow casters are picked from.
        // A renderer missing here could still receive shadows but would cast none.
        params.rendererLists[kDynamicRenderers] = {m_Bounds.data(), m_Nodes.data(), int32_t(m_Nodes.size())};
        ShadowCullData data;
        CalculateShadowCullData(*camera, kEye, nullptr, 0, false, &params, data);
        // results holds the address of a local here. data is declared later and so is destroyed
        // first, which is why the pointer is cleared again before returning.
        results.shadowCullData = &data;
        // Without map support the frame would come out unshadowed; this names the cause before the
        // pixels do.
        EXPECT_TRUE(ShadowMapsSupported());
        std::vector<uint8_t> pixels = Frame(*camera, results);
        results.shadowCullData = nullptr;
        return pixels;
    }
    /// numpy's answer per plane pixel: 1 lit, 0 shadowed, -1 not the plane
    /// (or within a pixel of a lit-shadow edge, or of the plane's outline).
    std::vector<int> ExpectedShadows(const std::string& lightKind, Vector3f lightVector)
    {
        std::ostringstream input;
        // Nine significant digits are enough to carry a float through text unchanged.
        input.precision(9);
        // The script slices these 16 numbers by position: eye, target, the two cube corners, the
        // light vector and the spot flag. The light vector is a position for a spot and otherwise
        // the direction in which the light travels, which the script turns round. Any kind but
        // "spot" is treated as directional.
        input << kEye.x << " " << kEye.y << " " << kEye.z << " " << kTarget.x << " " << kTarget.y << " " << kTarget.z
              << " " << kCubeMin.x << " " << kCubeMin.y << " " << kCubeMin.z << " " << kCubeMax.x << " " << kCubeMax.y
              << " " << kCubeMax.z << " " << lightVector.x << " " << lightVector.y << " " << lightVector.z << " "
              << (lightKind == "spot" ? 1 : 0) << "\n";
        // For each pixel a ray goes from the eye to the plane y = 0 and is dropped where the cube
        // is in front. A second ray goes from the hit towards the light; meeting the cube means
        // shadow, for a spot only if the cube is nearer than the light. Row 0 is the bottom one.
        // cross(f, up) points to -x here, so the factor -1 makes x grow to the right. The cut at
        // 3.9 keeps hits off the plane's rim at 4.
        const std::string script = R"(
import numpy as np, sys
v = np.array([float(t) for t in sys.stdin.read().split()])
eye, target, lo, hi, L, spot = v[0:3], v[3:6], v[6:9], v[9:12], v[12:15], v[15] > 0.5
N = 64
f = (target - eye) / np.linalg.norm(target - eye)
r = np.cross(f, [0.0, 1.0, 0.0]); r /= np.linalg.norm(r)
u = np.cross(r, f)
t = np.tan(np.pi / 6)
def hits_box(o, d):
    with np.errstate(divide='ignore', invalid='ignore'):
        t1 = (lo - o) / d; t2 = (hi - o) / d
    tmin = np.nanmax(np.minimum(t1, t2)); tmax = np.nanmin(np.maximum(t1, t2))
    return tmax >= max(tmin, 0.0), tmin
out = np.full((N, N), -1)
for y in range(N):
    for x in range(N):
        # the camera looks down +z of its own frame: x to the right, y up
        d = f + r * ((x + 0.5) / N * 2 - 1) * t * -1 + u * ((y + 0.5) / N * 2 - 1) * t
        d /= np.linalg.norm(d)
        if d[1] >= 0: continue
        s = -eye[1] / d[1]; p = eye + d * s
        if abs(p[0]) > 3.9 or abs(p[2]) > 3.9: continue
        hit, tb = hits_box(eye, d)
        if hit and tb < s: continue
        to_light = (L - p) if spot else -L
        hit, tb = hits_box(p, to_light / np.linalg.norm(to_light))
        if spot: hit = hit and tb < np.linalg.norm(L - p)
        out[y, x] = 0 if hit else 1
# Within a pixel of the shadow's outline, and within two of the plane's
# own (where the rasteriser and the ray sampling part ways), pixels are
# not judged.
edge = out.copy()
for y in range(N):
    for x in range(N):
        if out[y, x] < 0: continue
        block = out[max(y - 1, 0):y + 2, max(x - 1, 0):x + 2]
        wide = out[max(y - 2, 0):y + 3, max(x - 2, 0):x + 3]
        if (block != out[y, x]).any() or (wide < 0).any(): edge[y, x] = -1
print(*edge.flatten())
)";
        const std::vector<double> values = RunNumpy("shadow_" + lightKind, script, input.str());
        std::vector<int> out;
        // The answers arrive as doubles, and rounding makes them the whole numbers -1, 0 and 1
        // again.
        for (double value : values)
            out.push_back(int(std::lround(value)));
        return out;
    }
    void CompareWithNumpy(const std::vector<uint8_t>& pixels, const std::vector<int>& expected)
    {
        // A missing answer gives a list of the wrong length; stopping here keeps the loop from
        // reading past its end.
        ASSERT_EQ(expected.size(), size_t(kSize) * kSize) << "numpy did not answer";
        int lit = 0, shadowed = 0, wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                // Row by row, the order in which the script flattens its array.
                const int want = expected[size_t(y * kSize + x)];
                if (want < 0)
                    continue;
                (want ? lit : shadowed) += 1;
                const int got = At(pixels, x, y)[0];
                // Hard shadows leave no middle ground: 250 and up is lit, 5 and below is shadowed,
                // and a value in between fails whichever was expected.
                if ((want == 1 && got < 250) || (want == 0 && got > 5))
                {
                    ++wrong;
                    ADD_FAILURE() << x << ", " << y << ": " << got << " where numpy says " << (want ? "lit" : "shadowed");
                }
            }
        // Were nearly all pixels marked -1, the loop would judge little and still pass, so both
        // kinds have to appear in number.
        EXPECT_GT(shadowed, 40) << "the shadow is on the plane";
        EXPECT_GT(lit, 200);
        RecordProperty("wrong", wrong);
    }

    const Vector3f kEye = Vector3f(0, 6, -7);
    const Vector3f kTarget = Vector3f(0, 0, 0.5f);
    const Vector3f kCubeMin = Vector3f(-0.6f, 1.0f, -0.6f);
    const Vector3f kCubeMax = Vector3f(0.6f, 2.2f, 0.6f);
    // The renderer lists keep bare pointers into these two, so they are members and have to stay
    // unchanged for as long as a frame or map is being made.
    std::vector<SceneNode> m_Nodes;
    std::vector<AABB> m_Bounds;
};


TEST_F(ShadowsGl, ADirectionalLightsHardShadowOfACubeOnAPlaneMatchesNumpy)
{
    // The direction in which the light travels. The same vector turns the light's +z and goes to
    // the script, so the two agree on the angle.
    const Vector3f forward = Normalize(Vector3f(0.5f, -1.0f, -0.6f));
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 10, 0), RotationFromZTo(forward),
                           ColorRGBAf(1, 1, 1, 1), 1.0f, 10.0f);
    const std::vector<uint8_t> pixels = ShadowFrame(sun, Active(sun));
    CompareWithNumpy(pixels, ExpectedShadows("directional", forward));
}

TEST_F(ShadowsGl, ADirectionalLightsShadowCollectedToTheScreenMatchesNumpy)
{
    // Played as a device that collects shadows: the receivers' collector
    // passes write the term to a screen-space texture that the base passes
    // read at their pixel.
    const_cast<GraphicsCaps&>(GetGfxDevice()->GetCaps()).shadowCollectionCapable = true;
    const Vector3f forward = Normalize(Vector3f(0.5f, -1.0f, -0.6f));
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 10, 0), RotationFromZTo(forward),
                           ColorRGBAf(1, 1, 1, 1), 1.0f, 10.0f);
    // Scene and settings are those of the direct variant above, so both ways of shadowing are held
    // to one answer.
    const std::vector<uint8_t> pixels = ShadowFrame(sun, Active(sun));
    // Cleared once the frame is drawn; the comparison works on the copied pixels and needs no
    // device flag.
    const_cast<GraphicsCaps&>(GetGfxDevice()->GetCaps()).shadowCollectionCapable = false;
    CompareWithNumpy(pixels, ExpectedShadows("directional", forward));
}

TEST_F(ShadowsGl, ASpotLightsHardShadowOfACubeOnAPlaneMatchesNumpy)
{
    const Vector3f position(0.8f, 6.0f, 0.6f);
    Light* spot = MakeLight(kLightSpot, position, RotationFromZTo(Vector3f(0, 0, 0.4f) - position),
                            ColorRGBAf(1, 1, 1, 1), 1.0f, 20.0f);
    // The script tests neither cone nor range, so the cone has to cover the whole plane. From a
    // height of 6, a half angle of 50 degrees reaches 6 · tan 50° = 7.1, and the plane's farthest
    // corner lies about 6.6 from the point below the light. A narrower cone would leave dark
    // pixels that the script calls lit.
    spot->SetSpotAngle(100.0f);
    spot->Precalc();
    Quality().pixelLightCount = 1;
    ActiveLight active = Active(spot);
    const std::vector<uint8_t> pixels = ShadowFrame(spot, active);
    // For a spot the script wants the position, as the direction to the light differs from one
    // ground point to the next.
    CompareWithNumpy(pixels, ExpectedShadows("spot", position));
}

TEST_F(ShadowsGl, TransparentQueuesRenderNoShadowMaps)
{
    const Vector3f forward = Normalize(Vector3f(0.5f, -1.0f, -0.6f));
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 10, 0), RotationFromZTo(forward),
                           ColorRGBAf(1, 1, 1, 1), 1.0f, 10.0f);
    // The pool's count of textures made shows whether a map was asked for; the pixels alone could
    // not tell an unused map from none.
    const int created = GetTempRenderTexturePool().GetCreatedCount();
    // Queue 3000, the transparent one, goes to the material that plane and cube share.
    const std::vector<uint8_t> pixels = ShadowFrame(sun, Active(sun), 3000);
    EXPECT_EQ(GetTempRenderTexturePool().GetCreatedCount(), created) << "no map was made";
    // The script serves here to pick out the plane's pixels: whether it calls them lit or
    // shadowed, each has to be bright.
    const std::vector<int> expected = ExpectedShadows("transparent", forward);
    ASSERT_EQ(expected.size(), size_t(kSize) * kSize);
    int judged = 0;
    // -1 marks pixels off the plane or too near an edge, which are skipped. A pixel takes four
    // bytes, so its red is at 4 · i.
    for (int i = 0; i < kSize * kSize; ++i)
        if (expected[size_t(i)] >= 0)
        {
            ++judged;
            EXPECT_GT(pixels[size_t(i) * 4], 250) << "pixel " << i << " is unshadowed";
        }
    EXPECT_GT(judged, 200);
}

TEST_F(ShadowsGl, LocalLightsShadowOnlyThroughShadowVariantsAndWithinTheShadowDistance)
{
    Shader* shader = NewShader(ReadFileText(std::string(VORNA_SHADER_FIXTURES) + "/ShadowReceiver.shader"));
    // The two shaders have to differ in this respect, or the third object below would be no
    // counterexample.
    ASSERT_TRUE(shader->GetParsedForm()->GetSubShader(0).ForwardAddVariesByShadows());
    Shader* plain = NewShader(ReadFileText(std::string(VORNA_SHADER_FIXTURES) + "/ForwardLit.shader"));
    ASSERT_FALSE(plain->GetParsedForm()->GetSubShader(0).ForwardAddVariesByShadows());
    Quality().shadowDistance = 30.0f;
    // Identity world-to-camera: the camera looks down -z from the origin. A
    // spot 40 ahead with range 5 is 35 away at its nearest, beyond 30; one
    // 32 ahead reaches 27.
    Light* farSpot = MakeLight(kLightSpot, Vector3f(0, 0, -40), Quaternionf(0, 0, 0, 1), ColorRGBAf(1, 1, 1, 1), 1, 5);
    Light* nearSpot = MakeLight(kLightSpot, Vector3f(0, 0, -32), Quaternionf(0, 0, 0, 1), ColorRGBAf(1, 1, 1, 1), 1, 5);
    Light* lamp = MakeLight(kLightPoint, Vector3f(0, 0, -2), Quaternionf(0, 0, 0, 1), ColorRGBAf(1, 1, 1, 1), 1, 5);
    farSpot->GetShadows().m_Type = 1;
    nearSpot->GetShadows().m_Type = 2;
    // The light blocks hold pointers to these three, and the result is compared by address, so
    // they have to stay where they are until the end of the test.
    ActiveLight far = Active(farSpot), near = Active(nearSpot), unshadowed = Active(lamp);

    struct Object
    {
        Shader* shader;
        Vector3f position;
        std::vector<const ActiveLight*> lights;
    };
    // The first object has all three lights, the second just the near spot. The third is lit by
    // that spot too, but through a shader without shadow variants; at z = -90 it would stretch the
    // bounds visibly if it were counted.
    const Object objects[] = {{shader, Vector3f(0, 0, -10), {&far, &near, &unshadowed}},
                              {shader, Vector3f(0, 0, -20), {&near}},
                              {plain, Vector3f(0, 0, -90), {&near}}};
    // Held by pointer so that the nodes stay put while the vector grows, as the queue entries keep
    // their addresses.
    std::vector<std::unique_ptr<VisibleNode>> nodes;
    std::vector<RenderQueueEntry> queue;
    ForwardPreparation prepared;
    for (const Object& o : objects)
    {
        JournalRenderer& renderer = Journaled("r", {NewMaterial(o.shader)}, o.position);
        nodes.push_back(std::make_unique<VisibleNode>(NodeOf(renderer)));
        RenderQueueEntry entry;
        entry.node = nodes.back().get();
        entry.shader = o.shader;
        entry.material = renderer.GetMaterial(0).Dereference();
        queue.push_back(entry);
        ForwardObjectData object;
        object.subShaderIndex = 0;
        // The block is found by its byte offset, noted before the block is added. An offset
        // outlives the resize below, which may move the buffer.
        object.lightBlock = int32_t(prepared.blocks.size());
        prepared.objects.push_back(object);
        ForwardLightsBlock block;
        block.pixelLightCount = int32_t(o.lights.size());
        // A block is a header with its light pointers right behind it, in a buffer of raw bytes,
        // so its size varies with the number of lights. memcpy puts no demand on the alignment of
        // the place written to.
        const size_t at = prepared.blocks.size();
        prepared.blocks.resize(at + sizeof(block) + o.lights.size() * sizeof(const ActiveLight*));
        std::memcpy(prepared.blocks.data() + at, &block, sizeof(block));
        std::memcpy(prepared.blocks.data() + at + sizeof(block), o.lights.data(),
                    o.lights.size() * sizeof(const ActiveLight*));
    }
    ShadowCullData data;  // close fit, every receiver in range
    // With a zero normal and distance 1 each plane gives 1 for every point, so nothing lies
    // outside.
    for (Plane& plane : data.shadowCullingPlanes)
        plane = Plane(0, 0, 0, 1);
    Matrix4x4f worldToCamera;
    worldToCamera.SetIdentity();

    ForwardShadows shadows;
    CollectForwardShadowReceivers(queue, prepared, data, worldToCamera, true, shadows);
    // No directional light is in the blocks, so the main slot stays empty.
    EXPECT_EQ(shadows.main.light, nullptr);
    ASSERT_EQ(shadows.locals.size(), 1u) << "the far spot and the unshadowed lamp get none";
    EXPECT_EQ(shadows.locals[0].light, &near);
    // The box joins the two receivers lit by the near spot: unit boxes at z = -10 and z = -20, so
    // from -20.5 to -9.5.
    EXPECT_EQ(shadows.locals[0].receiverBounds.m_Min, Vector3f(-0.5f, -0.5f, -20.5f));
    EXPECT_EQ(shadows.locals[0].receiverBounds.m_Max, Vector3f(0.5f, 0.5f, -9.5f)) << "the object without shadow variants adds nothing";

    ForwardShadows off;
    // The same input with the flag off gives no local light an entry, although the near spot
    // qualified a moment ago.
    CollectForwardShadowReceivers(queue, prepared, data, worldToCamera, false, off);
    EXPECT_TRUE(off.locals.empty());
}

TEST_F(ShadowsGl, ASingleCascadeMapKeepsAOneTexelBorderAtDepthOne)
{
    Shader* shader = NewShader(ReadFileText(std::string(VORNA_SHADER_FIXTURES) + "/ShadowReceiver.shader"));
    Material* material = NewMaterial(shader);
    Quality().shadows = 1;
    Quality().shadowDistance = 40.0f;
    Quality().shadowProjection = 0;
    const Vector3f forward = Normalize(Vector3f(0.5f, -1.0f, -0.6f));
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 10, 0), RotationFromZTo(forward), ColorRGBAf(1, 1, 1, 1),
                           1.0f, 10.0f);
    sun->GetShadows().m_Type = 1;
    sun->GetShadows().m_Resolution = 3;
    Camera* camera = MakeEye();
    camera->GetGameObject()->GetTransform()->SetPositionAndRotation(kEye, RotationFromZTo(kTarget - kEye));
    // A caster plane far wider than the receivers the map is fitted to, so
    // the drawn area is covered from edge to edge.
    MeshRenderer* plane = MakeMeshRenderer(MakeBox(Vector3f(-40, -0.05f, -40), Vector3f(40, 0, 40)), material);
    // Both lists are filled with their one entry before their addresses go into params.
    m_Nodes.assign(1, SceneNode());
    m_Nodes[0].renderer = plane;
    m_Bounds.assign(1, plane->GetWorldAABB());
    SceneCullingParameters params;
    params.cullingMask = ~0u;
    params.rendererLists[kDynamicRenderers] = {m_Bounds.data(), m_Nodes.data(), 1};
    ShadowCullData data;
    CalculateShadowCullData(*camera, kEye, nullptr, 0, false, &params, data);
    ShadowCascadeInfo info;
    Matrix4x4f matrices[4];
    const MinMaxAABB receivers(Vector3f(-4, -0.05f, -4), Vector3f(4, 0, 4));
    RenderTexture* map = RenderShadowMap(data, info, Active(sun), receivers, matrices);
    ASSERT_NE(map, nullptr);
    // The shader below divides by 256, so another width would make it read the wrong texels.
    ASSERT_EQ(map->GetWidth(), 256);
    // The engine's texture ID is not the GL name, so the name is looked up for the raw GL calls; 0
    // would be no texture at all.
    const GLuint name = GetTextureIdMap().Find(map->GetTextureID());
    ASSERT_NE(name, 0u);

    // Sample the map back: output column x reads map column x (0 to 63:
    // the border, then the drawn area), every row at the map's centre row,
    // and output row y reads map row y at column 128.
    const char* vs = "attribute vec2 p; varying highp vec2 uv; void main () { uv = p * 0.5 + 0.5; "
                     "gl_Position = vec4 (p, 0.0, 1.0); }";
    // px.x is the output column, 0 to 63. In the lower half of the output it picks a map column at
    // row 128, in the upper half a map row at column 128. The added half lands on the texel's
    // centre, where filtering mixes in no neighbour, so a border of one texel can be told from the
    // drawn area beside it.
    const char* fs = "uniform sampler2D map; varying highp vec2 uv; void main () { highp vec2 px = floor (uv * 64.0); "
                     "highp vec2 t = uv.y < 0.5 ? vec2 (px.x + 0.5, 128.5) : vec2 (128.5, px.x + 0.5); "
                     "gl_FragColor = vec4 (texture2D (map, t / 256.0).r); }";
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this function
    // has to return the shader name.
    auto compile = [](GLenum kind, const char* text) {
        const GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        EXPECT_EQ(ok, GL_TRUE);
        return s;
    };
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fs));
    // Takes effect at the next link, so it has to come before glLinkProgram; the quad is then fed
    // through attribute 0.
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    glBindFramebuffer(GL_FRAMEBUFFER, m_Target.framebuffer);
    glViewport(0, 0, kSize, kSize);
    // The map was drawn just before, with state of its own. Depth test, culling, blending, scissor
    // or a closed colour mask left over from it could hide or alter the quad.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    glUniform1i(glGetUniformLocation(program, "map"), 0);
    // With no buffer bound the pointer below is read as an address in client memory; with one
    // bound it would be taken as an offset into that buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // A strip of four corners covers the whole target, so each pixel gets written.
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    glDeleteProgram(program);
    // The raw GL calls went past the device, so whatever state it remembers may no longer hold. It
    // has to forget it before it is used again.
    m_Device->InvalidateState();

    // Lower half: along the centre row, column 0 is the border; columns 1
    // on are the plane's depth, below 1.
    EXPECT_EQ(At(pixels, 0, 0)[0], 255) << "left border";
    for (int x = 1; x < kSize; ++x)
        EXPECT_LT(At(pixels, x, 0)[0], 255) << "drawn column " << x;
    // Upper half: along the centre column, row 0 is the border.
    EXPECT_EQ(At(pixels, 0, kSize - 1)[0], 255) << "bottom border";
    for (int x = 1; x < kSize; ++x)
        EXPECT_LT(At(pixels, x, kSize - 1)[0], 255) << "drawn row " << x;
    GetTempRenderTexturePool().ReleaseTempBuffer(map);
}

/// The same world on a machine of 64 MB: 16 MB of estimated video memory.
class ShadowsGlSmallMemory : public ShadowsGl
{
protected:
    // The override has to be in place while the device is made, as that is when the capabilities
    // are worked out. It is taken off right after, so that it reaches no other device, and it is a
    // member because the install call takes its address.
    std::unique_ptr<RecordingGfxDevice> MakeDevice() override
    {
        m_Override.physicalMemoryMB = 64;
        InstallGfxCapsOverride(&m_Override);
        auto device = ShadowsGl::MakeDevice();
        InstallGfxCapsOverride(nullptr);
        return device;
    }
    GfxCapsOverride m_Override;
};

TEST_F(ShadowsGlSmallMemory, TheMemoryBudgetHalvesTheMap)
{
    // The sizes below rest on this estimate: 30 % of 16 MB is 4.8 MB.
    ASSERT_EQ(GetGfxDevice()->GetCaps().videoMemoryMB, 16.0f);
    Shader* shader = NewShader(ReadFileText(std::string(VORNA_SHADER_FIXTURES) + "/ShadowReceiver.shader"));
    Material* material = NewMaterial(shader);
    Quality().shadowProjection = 0;
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 10, 0), RotationFromZTo(Vector3f(0.5f, -1.0f, -0.6f)),
                           ColorRGBAf(1, 1, 1, 1), 1.0f, 10.0f);
    sun->GetShadows().m_Type = 1;
    sun->GetShadows().m_Resolution = 3;
    Camera* camera = MakeEye();
    camera->GetGameObject()->GetTransform()->SetPositionAndRotation(kEye, RotationFromZTo(kTarget - kEye));
    MeshRenderer* plane = MakeMeshRenderer(MakeBox(Vector3f(-4, -0.05f, -4), Vector3f(4, 0, 4)), material);
    m_Nodes.assign(1, SceneNode());
    m_Nodes[0].renderer = plane;
    m_Bounds.assign(1, plane->GetWorldAABB());
    SceneCullingParameters params;
    params.cullingMask = ~0u;
    params.rendererLists[kDynamicRenderers] = {m_Bounds.data(), m_Nodes.data(), 1};
    ShadowCullData data;
    CalculateShadowCullData(*camera, kEye, nullptr, 0, false, &params, data);
    // A 1024 x 768 view asks for 4096, held to 2048 under 480 MB; 2048² of
    // 16-bit depth is 8 MB, over 30 % of the 16 MB, so the map halves once.
    data.viewportWidth = 1024;
    data.viewportHeight = 768;
    const GraphicsCaps& caps = GetGfxDevice()->GetCaps();
    // A smaller render-buffer limit would cut the map by itself and hide the effect of the budget.
    ASSERT_GE(caps.maxRenderBufferSize, 2048);
    // Checks the size before the budget steps in, so that the 1024 below can be put down to the
    // halving.
    EXPECT_EQ(CalculateShadowMapSize(kLightDirectional, 1024, 768, 1, 1, 0, caps), 2048);
    ShadowCascadeInfo info;
    Matrix4x4f matrices[4];
    RenderTexture* map =
        RenderShadowMap(data, info, Active(sun), MinMaxAABB(m_Bounds[0].GetMin(), m_Bounds[0].GetMax()), matrices);
    ASSERT_NE(map, nullptr);
    // 1024 x 1024 at 2 bytes is 2 MB, inside the 4.8 MB, so no second halving follows.
    EXPECT_EQ(map->GetWidth(), 1024);
    EXPECT_EQ(map->GetHeight(), 1024);
    GetTempRenderTexturePool().ReleaseTempBuffer(map);
}

namespace
{
/// The GL objects alive in the context, as GL itself answers for every name
/// up to a bound well past any the driver gave out here.
struct GlObjectCounts
{
    int buffers = 0;
    int textures = 0;
    int programs = 0;
    // Compares all three counts, member by member.
    bool operator==(const GlObjectCounts&) const = default;
};

GlObjectCounts CountGlObjects()
{
    GlObjectCounts counts;
    // Name 0 is no object. Each name is asked about in all three ways, as GL numbers buffers and
    // textures separately and one number can be both.
    for (GLuint name = 1; name < 8192; ++name)
    {
        counts.buffers += glIsBuffer(name) ? 1 : 0;
        counts.textures += glIsTexture(name) ? 1 : 0;
        counts.programs += glIsProgram(name) ? 1 : 0;
    }
    return counts;
}

// gtest prints the values of a failed comparison through this, so a failure shows which kind of
// object changed in number.
std::ostream& operator<<(std::ostream& out, const GlObjectCounts& counts)
{
    return out << counts.buffers << " buffers, " << counts.textures << " textures, " << counts.programs
               << " programs";
}
}  // namespace

// A thousand small cubes in the built-in "Diffuse" over a plane, under a sun
// that casts their shadows: after the first frame made what the frames need
// (programs, the shadow map), every frame leaves the buffers, textures and
// programs of the context as it found them.
TEST_F(ShadowsGl, FramesOfAThousandShadowedCubesLeaveTheContextsObjectsAsTheyFoundThem)
{
    auto* mapper = New<ScriptMapper>();
    SetManagerByIndex(kScriptMapperSlot, mapper);
    // Registered with the mapper before Diffuse is made, so that Diffuse can find its fallback by
    // name.
    Shader* vertexLit = NewShader(ReadFileText(std::string(VORNA_BUILTIN_SHADERS) + "/Normal-VertexLit.shader"));
    mapper->AddShader(vertexLit, vertexLit->GetShaderName());
    Shader* diffuse = NewShader(ReadFileText(std::string(VORNA_BUILTIN_SHADERS) + "/Normal-Diffuse.shader"));
    ASSERT_TRUE(diffuse->IsSupported()) << m_Log.ConsoleText();
    // Being supported does not rule out a missing fallback, so the log is searched for that as
    // well.
    ASSERT_EQ(m_Log.ConsoleText().find("fallback shader"), std::string::npos) << m_Log.ConsoleText();
    Material* material = NewMaterial(diffuse);
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.2f, 0.6f, 0.4f, 1.0f));
    Quality().shadows = 1;
    Quality().shadowDistance = 40.0f;
    Quality().shadowProjection = 0;
    Quality().shadowCascades = 1;
    const Vector3f forward = Normalize(Vector3f(0.5f, -1.0f, -0.6f));
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 10, 0), RotationFromZTo(forward), ColorRGBAf(1, 1, 1, 1),
                           1.0f, 10.0f);
    sun->GetShadows().m_Type = 1;
    Camera* camera = MakeEye();
    camera->GetGameObject()->GetTransform()->SetPositionAndRotation(kEye, RotationFromZTo(kTarget - kEye));

    std::vector<MeshRenderer*> renderers = {
        MakeMeshRenderer(MakeBox(Vector3f(-4, -0.05f, -4), Vector3f(4, 0, 4)), material)};
    // One mesh serves all the cubes. Its base is at y = 0, so a renderer's position is the middle
    // of the cube's underside.
    Mesh* cube = MakeBox(Vector3f(-0.08f, 0.0f, -0.08f), Vector3f(0.08f, 0.16f, 0.08f));
    // A block of 10 x 10 x 10: the last digit of i steps along x, the tens along z, the hundreds
    // upwards. i = 234 lands at x = -0.6, y = 1.1, z = -1.2. x and z run from -3 to 2.4, inside
    // the plane's edges at 4.
    for (int i = 0; i < 1000; ++i)
        renderers.push_back(MakeMeshRenderer(
            cube, material, Vector3f(-3.0f + 0.6f * float(i % 10), 0.5f + 0.3f * float(i / 100), -3.0f + 0.6f * float(i / 10 % 10))));
    CullResults results;
    // Room for the plane and all the cubes up front, so that no node moves as others are added.
    results.visibleNodes.reserve(renderers.size());
    m_Nodes.clear();
    m_Bounds.clear();
    for (MeshRenderer* renderer : renderers)
    {
        Add(results, *renderer);
        SceneNode node;
        node.renderer = renderer;
        m_Nodes.push_back(node);
        m_Bounds.push_back(renderer->GetWorldAABB());
    }
    results.activeLights.hasMainLight = 1;
    results.activeLights.lights.push_back(Active(sun));
    SceneCullingParameters& params = results.sceneCullParameters;
    params.cullingMask = ~0u;
    // The addresses are taken after the loop, when the vectors have stopped growing.
    params.rendererLists[kDynamicRenderers] = {m_Bounds.data(), m_Nodes.data(), int32_t(m_Nodes.size())};
    ShadowCullData data;
    CalculateShadowCullData(*camera, kEye, nullptr, 0, false, &params, data);
    results.shadowCullData = &data;
    ASSERT_TRUE(ShadowMapsSupported());

    std::vector<GlObjectCounts> counts;
    std::vector<uint8_t> first;
    // The same results are drawn six times with nothing changed in between, so each frame has to
    // match the first byte for byte.
    for (int frame = 0; frame < 6; ++frame)
    {
        const std::vector<uint8_t> pixels = Frame(*camera, results);
        if (frame == 0)
            first = pixels;
        else
            EXPECT_EQ(pixels, first) << "frame " << frame << " draws as the first did";
        glFlush();
        counts.push_back(CountGlObjects());
    }
    results.shadowCullData = nullptr;
    // Counts of 0 would also stay equal from frame to frame and prove nothing.
    EXPECT_GT(counts[0].programs, 0);
    EXPECT_GT(counts[0].buffers, 0);
    EXPECT_GT(counts[0].textures, 0) << "the shadow map at least";
    // The state after frame 1 is the measure, so whatever the first two frames make is allowed.
    // From frame 2 on, a single object more or fewer fails.
    for (size_t frame = 2; frame < counts.size(); ++frame)
        EXPECT_EQ(counts[frame], counts[1]) << "after frame " << frame;
    // The cubes' shadows darken the plane: some plane pixels are darker
    // than the plane's lit colour.
    int dark = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            dark += At(first, x, y)[1] < 20 ? 1 : 0;
    EXPECT_GT(dark, 0);
}
