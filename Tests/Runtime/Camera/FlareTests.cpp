// Lens flares: the manager's entries and per-camera brightness, the fading
// against a scripted raycast, and the quads of one flare.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/FlareLayer.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Tests/Runtime/Camera/LightTestSupport.h"

namespace
{
/// Answers each raycast with the next scripted result (then no hit) and
/// records the rays.
class ScriptedRaycast final : public IRaycast
{
public:
    struct Ray
    {
        Vector3f origin, direction;
        float length;
        int layerMask;
    };
    int IntersectSegments(const RaycastSegment*, int, RaycastSegmentHit*, int, bool) override { return 0; }
    bool Raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, int layerMask,
                 RaycastModuleHit&) override
    {
        rays.push_back({origin, direction, maxDistance, layerMask});
        // The script is consumed one entry per call over the object's whole life: {false, true}
        // lets the first ray through and blocks the second.
        if (next < hits.size())
            return hits[next++];
        return false;
    }
    std::vector<bool> hits;
    size_t next = 0;
    std::vector<Ray> rays;
};
}  // namespace

class FlareTest : public LightTest
{
protected:
    // The far plane at 100 is what puts a flare at depth 150 out of view in the visibility cases.
    // m_Manager is the fixture's own, apart from the one GetFlareManager() returns, and knows this
    // camera from here on.
    void SetUp() override
    {
        LightTest::SetUp();
        m_Camera = MakeCamera("main");
        m_Camera->SetFar(100.0f);
        m_Manager.AddCamera(*m_Camera);
    }
    void TearDown() override
    {
        // A test may register a ScriptedRaycast that lives on its stack, and a failed ASSERT
        // leaves that test before it can unregister it. Clearing the module here keeps a dangling
        // pointer from reaching the next test.
        SetRaycastModule(nullptr);
        LightTest::TearDown();
    }
    // The handle returned doubles as the index into a camera's brightness array, which
    // Brightness() relies on. With the defaults the flare is on layer mask 1, outside the ignore
    // mask 6 (bits 1 and 2).
    int32_t AddAt(const Vector3f& position, float speed, uint32_t layerMask = 1, uint32_t ignore = 6,
                  bool directional = false)
    {
        const int32_t handle = m_Manager.AddFlare();
        m_Manager.UpdateFlare(handle, &m_Flare, position, directional, 1.0f, ColorRGBAf(1, 1, 1, 1), speed, layerMask,
                              ignore);
        return handle;
    }
    // The camera must be registered with m_Manager, because GetBrightness returns null for one
    // that is not and the result is dereferenced directly.
    float Brightness(int32_t handle) const { return (*m_Manager.GetBrightness(*m_Camera))[size_t(handle)]; }

    FlareManager m_Manager;
    Flare m_Flare;
    Camera* m_Camera = nullptr;
};

TEST_F(FlareTest, FadingStepsWithSpeedTimesDeltaAndFadesOutAtHalfSpeed)
{
    // One step in play mode is speed x delta = 2 x 0.1 = 0.2. No raycast module is set here, so a
    // flare on screen counts as visible.
    const int32_t h = AddAt(Vector3f(0, 0, 10), 2.0f);
    m_Manager.UpdateVisibility(*m_Camera, true, 0.1f);
    EXPECT_NEAR(Brightness(h), 0.2f, 1e-6f);
    // Ten more steps would add 2.0 to the 0.2; the clamp is what makes the exact comparison with 1
    // possible.
    for (int i = 0; i < 10; ++i)
        m_Manager.UpdateVisibility(*m_Camera, true, 0.1f);
    EXPECT_EQ(Brightness(h), 1.0f) << "held at 1";
    // Moving the flare to x = 30 at depth 10 takes it off screen, so the next step is half of 0.2
    // downwards: 1 - 0.1 = 0.9.
    m_Manager.UpdateFlare(h, &m_Flare, Vector3f(30, 0, 10), false, 1.0f, ColorRGBAf(1, 1, 1, 1), 2.0f, 1, 6);
    m_Manager.UpdateVisibility(*m_Camera, true, 0.1f);
    EXPECT_NEAR(Brightness(h), 0.9f, 1e-6f) << "fading out goes at half speed";

    // Outside play mode the step is the whole speed: 2 snaps both ways, 1 snaps in.
    m_Manager.UpdateVisibility(*m_Camera, false, 0.1f);
    EXPECT_EQ(Brightness(h), 0.0f);
    // At speed 1 the step in is a full 1, so a single update goes from 0 to 1. A step out at this
    // speed would be 0.5, the value the visibility cases look for.
    m_Manager.UpdateFlare(h, &m_Flare, Vector3f(0, 0, 10), false, 1.0f, ColorRGBAf(1, 1, 1, 1), 1.0f, 1, 6);
    m_Manager.UpdateVisibility(*m_Camera, false, 0.1f);
    EXPECT_EQ(Brightness(h), 1.0f);
}

TEST_F(FlareTest, VisibilityTargets)
{
    struct Case
    {
        const char* what;
        Vector3f position;
        bool directional;
        // One result for each of the two updates a case runs. The first must be false, or the
        // flare never reaches brightness 1 and the ASSERT below stops the test; the second decides
        // the case.
        std::vector<bool> hits;
        bool withModule;
        float expected;  // from 1 at speed 1 outside play mode: 0.5 when fading out
    } cases[] = {
        {"on screen, no module", {0, 0, 10}, false, {}, false, 1.0f},
        {"on screen, no hit", {1, 1, 10}, false, {false, false}, true, 1.0f},
        {"behind a hit", {0, 0, 10}, false, {false, true}, true, 0.5f},
        {"behind the far plane", {0, 0, 150}, false, {}, false, 0.5f},
        {"off screen", {30, 0, 10}, false, {}, false, 0.5f},
        {"directional ahead, far beyond the far plane", {0, 0, 1}, true, {false, false}, true, 1.0f},
        {"directional behind a hit", {0, 0, 1}, true, {false, true}, true, 0.5f},
    };
    for (const Case& c : cases)
    {
        ScriptedRaycast raycast;
        raycast.hits = c.hits;
        SetRaycastModule(c.withModule ? &raycast : nullptr);
        FlareManager manager;
        manager.AddCamera(*m_Camera);
        const int32_t h = manager.AddFlare();
        // First in plain view (brightness 1), then where the case puts it.
        manager.UpdateFlare(h, &m_Flare, c.directional ? Vector3f(0, 0, 1) : Vector3f(0, 0, 10), c.directional, 1.0f,
                            ColorRGBAf(1, 1, 1, 1), 1.0f, 1, 6);
        manager.UpdateVisibility(*m_Camera, false, 0.0f);
        ASSERT_EQ((*manager.GetBrightness(*m_Camera))[0], 1.0f) << c.what;
        manager.UpdateFlare(h, &m_Flare, c.position, c.directional, 1.0f, ColorRGBAf(1, 1, 1, 1), 1.0f, 1, 6);
        manager.UpdateVisibility(*m_Camera, false, 0.0f);
        EXPECT_EQ((*manager.GetBrightness(*m_Camera))[0], c.expected) << c.what;
        if (c.withModule && !raycast.rays.empty())
        {
            // The last ray belongs to the second update. Its mask is the complement of the ignore
            // mask, and its length is the distance to the flare, sqrt(102) or about 10.1 for (1,
            // 1, 10), or a fixed 10000 for a directional one.
            const ScriptedRaycast::Ray& ray = raycast.rays.back();
            EXPECT_EQ(ray.layerMask, int(~6u)) << c.what;
            EXPECT_FLOAT_EQ(ray.length, c.directional ? 10000.0f : Magnitude(c.position)) << c.what;
            EXPECT_FLOAT_EQ(ray.direction.z, c.directional ? -1.0f : c.position.z / Magnitude(c.position)) << c.what;
        }
    }
    SetRaycastModule(nullptr);
}

TEST_F(FlareTest, ALightOnLayerOneOrTwoNeverUpdatesItsFlare)
{
    for (uint32_t layer : {1u, 2u})
    {
        FlareManager manager;
        manager.AddCamera(*m_Camera);
        const int32_t h = manager.AddFlare();
        // The mask is 2 or 4, both within the ignore mask 6. Speed 5 snaps a visible flare to 1 in
        // one update outside play mode, as the entry reuse test shows, so a 0 here means that the
        // brightness was not raised.
        manager.UpdateFlare(h, &m_Flare, Vector3f(0, 0, 10), false, 1.0f, ColorRGBAf(1, 1, 1, 1), 5.0f, 1u << layer, 6);
        manager.UpdateVisibility(*m_Camera, false, 0.0f);
        EXPECT_EQ((*manager.GetBrightness(*m_Camera))[0], 0.0f) << layer;
    }
}

TEST_F(FlareTest, AddFlareReusesADeletedEntryAndLateCamerasStartAtZero)
{
    const int32_t a = AddAt(Vector3f(0, 0, 10), 5.0f);
    const int32_t b = AddAt(Vector3f(0, 0, 10), 5.0f);
    const int32_t c = AddAt(Vector3f(0, 0, 10), 5.0f);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    // Both cameras need a non-zero brightness in entry 1 before the deletion; otherwise the zeros
    // checked after the entry is reused would prove nothing.
    m_Manager.UpdateVisibility(*m_Camera, false, 0.0f);
    Camera* second = MakeCamera("second");
    m_Manager.AddCamera(*second);
    m_Manager.UpdateVisibility(*second, false, 0.0f);
    EXPECT_EQ(Brightness(1), 1.0f);
    m_Manager.DeleteFlare(b);
    EXPECT_FALSE(m_Manager.GetEntries()[1].used);
    // Reuse must also clear the entry's brightness in both cameras, or a new flare would appear at
    // the old one's level. Entry 0 keeps its 1.
    EXPECT_EQ(m_Manager.AddFlare(), 1) << "the deleted entry is taken again";
    EXPECT_TRUE(m_Manager.GetEntries()[1].used);
    EXPECT_EQ(Brightness(1), 0.0f);
    EXPECT_EQ((*m_Manager.GetBrightness(*second))[1], 0.0f) << "in every camera";
    EXPECT_EQ(Brightness(0), 1.0f);
    // With no unused entry left the list grows, and the brightness array of a registered camera
    // grows with it to four.
    EXPECT_EQ(m_Manager.AddFlare(), 3);
    EXPECT_EQ(m_Manager.GetBrightness(*second)->size(), 4u);

    Camera* late = MakeCamera("late");
    m_Manager.AddCamera(*late);
    EXPECT_EQ(*m_Manager.GetBrightness(*late), std::vector<float>(4, 0.0f));
    m_Manager.RemoveCamera(*late);
    EXPECT_EQ(m_Manager.GetBrightness(*late), nullptr);
}

TEST(FlareImages, TextureLayoutRectangles)
{
    // Half a texel, taken off the edges of an image's rectangle so that filtering does not pull in
    // its neighbour. Image 6 of the 4 x 4 grid is column 2, row 1: u from 0.5 to 0.75 becomes 0.51
    // to 0.74, and v from 0.25 to 0.5 becomes 0.27 to 0.48.
    const Vector2f h(0.01f, 0.02f);
    struct Case
    {
        int layout, image;
        float uMin, uMax, vMin, vMax;
    } cases[] = {
        {0, 0, 0.01f, 0.99f, 0.02f, 0.48f},
        {0, 1, 0.01f, 0.49f, 0.52f, 0.73f},
        {0, 2, 0.51f, 0.99f, 0.52f, 0.73f},
        {0, 3, 0.01f, 0.49f, 0.77f, 0.98f},
        {1, 0, 0.0f, 0.99f, 0.0f, 0.48f},
        {1, 1, 0.0f, 0.49f, 0.5f, 0.73f},
        {1, 2, 0.0f, 0.49f, 0.75f, 0.98f},
        {1, 3, 0.51f, 0.74f, 0.52f, 0.605f},
        {1, 6, 0.76f, 0.99f, 0.645f, 0.73f},
        {2, 0, 0.01f, 0.99f, 0.02f, 0.98f},  // the whole texture
        {2, 3, 0.01f, 0.99f, 3.02f, 3.98f},  // one column: rows go on past it
        {5, 0, 0.01f, 0.24f, 0.02f, 0.23f},  // a 4 x 4 grid
        {5, 6, 0.51f, 0.74f, 0.27f, 0.48f},
        {5, 15, 0.76f, 0.99f, 0.77f, 0.98f},
    };
    for (const Case& c : cases)
    {
        float r[4];
        GetFlareImageRect(c.layout, c.image, h, r);
        EXPECT_NEAR(r[0], c.uMin, 1e-6f) << c.layout << "/" << c.image;
        EXPECT_NEAR(r[1], c.uMax, 1e-6f) << c.layout << "/" << c.image;
        EXPECT_NEAR(r[2], c.vMin, 1e-6f) << c.layout << "/" << c.image;
        EXPECT_NEAR(r[3], c.vMax, 1e-6f) << c.layout << "/" << c.image;
    }
}

TEST_F(FlareTest, QuadsAlongTheLineThroughTheViewCentre)
{
    Flare flare;
    flare.useFog = false;
    flare.halfTexel = Vector2f(0.0f, 0.0f);
    flare.textureLayout = 2;
    FlareElement element;
    element.size = 10.0f;
    element.useLightColor = false;
    element.color = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);
    flare.elements = {element, element, element};
    // The centre is (3, 4) x (1 - position), so 1 lands on the view centre and 2 on the mirrored
    // point (-3, -4).
    flare.elements[1].position = 1.0f;
    flare.elements[2].position = 2.0f;
    FlareManager::Entry entry;
    const Vector3f p(3.0f, 4.0f, 20.0f);  // h = 10 x 20 x 0.01 = 2
    FlareVertex v[12];
    ASSERT_EQ(FlareManager::WriteFlareVertices(flare, p, 0.5f, entry, v), 12);
    // Without rotate a = e = h; the centre moves along the line to the centre and past it.
    const float centres[3][2] = {{3, 4}, {0, 0}, {-3, -4}};
    for (int k = 0; k < 3; ++k)
    {
        const float cx = centres[k][0], cy = centres[k][1];
        const FlareVertex* q = v + 4 * k;
        EXPECT_EQ(q[0].position, Vector3f(cx - 2, cy - 2, 20)) << k;
        EXPECT_EQ(q[1].position, Vector3f(cx + 2, cy - 2, 20)) << k;
        EXPECT_EQ(q[2].position, Vector3f(cx + 2, cy + 2, 20)) << k;
        EXPECT_EQ(q[3].position, Vector3f(cx - 2, cy + 2, 20)) << k;
        EXPECT_EQ(q[0].u, 1.0f);
        EXPECT_EQ(q[0].v, 1.0f);
        EXPECT_EQ(q[1].u, 0.0f);
        EXPECT_EQ(q[2].v, 0.0f);
        EXPECT_EQ(q[3].u, 1.0f);
        // colour x brightness, as bytes (+ 0.5, truncated)
        EXPECT_EQ(q[0].color, ColorRGBA32(128, 64, 32, 128)) << k;
    }

    // Rotated: a = s h 1.4, e = c h 1.4 with (c, s) = (0.6, 0.8).
    flare.elements = {element};
    // The direction is (3, 4) / 5, which gives a = 2.24 and e = 1.68; the first corner is then at
    // (1.32, 1.76).
    flare.elements[0].rotate = true;
    FlareManager::WriteFlareVertices(flare, p, 0.5f, entry, v);
    const float a = 0.8f * 2.0f * 1.4f, e = 0.6f * 2.0f * 1.4f;
    EXPECT_NEAR(v[0].position.x, 3 - e, 1e-5f);
    EXPECT_NEAR(v[0].position.y, 4 - a, 1e-5f);
    EXPECT_NEAR(v[1].position.x, 3 + a, 1e-5f);
    EXPECT_NEAR(v[1].position.y, 4 - e, 1e-5f);
    // At the view centre the direction is (1, 0): a = 0, e = h x 1.4.
    FlareManager::WriteFlareVertices(flare, Vector3f(0.001f, 0.001f, 20.0f), 0.5f, entry, v);
    EXPECT_NEAR(v[0].position.x, 0.001f - 2.8f, 1e-5f);
    EXPECT_NEAR(v[0].position.y, 0.001f, 1e-5f);

    // Light colour, fade and fog: element x light x brightness x (1 - fog factor).
    flare.elements[0].rotate = false;
    flare.elements[0].useLightColor = true;
    flare.elements[0].fade = true;
    flare.elements[0].color = ColorRGBAf(1, 1, 1, 1);
    entry.color = ColorRGBAf(1.0f, 0.5f, 2.0f, 1.0f);
    flare.useFog = true;
    m_Settings->SetFog(true);
    m_Settings->SetFogDensity(0.05f);
    // Squared exponential fog on the view depth 20, not on the distance to p: (20 x 0.05)^2 = 1,
    // so exp(-1) = 0.368 of the light is left and k is 0.184.
    const float fog = 1.0f - std::exp(-(20.0f * 20.0f * 0.05f * 0.05f));
    FlareManager::WriteFlareVertices(flare, p, 0.5f, entry, v);
    const float k = 0.5f * (1.0f - fog);
    EXPECT_EQ(v[0].color, ColorRGBA32(uint8_t(k * 255 + 0.5f), uint8_t(0.5f * k * 255 + 0.5f),
                                      uint8_t(std::min(1.0f, 2.0f * k) * 255 + 0.5f), uint8_t(k * 255 + 0.5f)));
}

TEST_F(FlareTest, AFlareLayerRegistersItsCameraWhileEnabled)
{
    auto* layer = New<FlareLayer>();
    EXPECT_TRUE(layer->GetEnabled());
    m_Camera->GetGameObject()->AttachComponent(*layer);
    // The layer registers with the shared manager, not with the fixture's m_Manager, so the test
    // has to go through GetFlareManager(). The pointer is not read after the layer is disabled,
    // when the camera has no array any more.
    const std::vector<float>* values = GetFlareManager().GetBrightness(*m_Camera);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->size(), GetFlareManager().GetEntries().size());
    layer->SetEnabled(false);
    EXPECT_EQ(GetFlareManager().GetBrightness(*m_Camera), nullptr);
}
