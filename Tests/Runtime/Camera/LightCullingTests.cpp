/*
 * Exercises camera light culling end to end: lights and renderers are built on game objects,
 * Camera::Cull fills a CullResults, and the tests read back its active lights, per-object light
 * lists and shadowed lights. The fixture installs the render and quality settings that culling
 * reads, so its SetUp must run before any cull, and it remembers a name for each light so that
 * orders can be compared as strings. Some tests skip the full cull and call the screen rectangle,
 * object light, scene culling or scissor functions directly. Tables of cases share one camera, and
 * most that make lights disable them again before the next case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Textures/LightmapSettings.h"
#include "Tests/Runtime/Camera/CullingTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Builds the quaternion from half the angle, which is why the divisor is 360 and not 180. 180
// degrees about y gives a half angle of pi/2, so the result is about (0, 1, 0, 0). The axis may
// have any length but zero, since it is normalized first.
Quaternionf AxisAngle(Vector3f axis, float degrees)
{
    const float half = degrees * 3.14159265f / 360.0f;
    const Vector3f a = Normalize(axis) * std::sin(half);
    return Quaternionf(a.x, a.y, a.z, std::cos(half));
}
}  // namespace

class LightCullingTest : public CullingTest
{
protected:
    // The base fixture is set up first, then both settings objects go into their manager slots.
    // Quality() reads m_Quality, so the three writes to it must follow its creation. The shadow
    // distance of 50 is a number the tests rely on: lights at z 100, 200 and 500 are meant to lie
    // beyond it, those at z 10 within it. A fatal failure of the last check keeps GoogleTest from
    // running the test body.
    void SetUp() override
    {
        CullingTest::SetUp();
        GetLightClassBinding().initialize();
        m_Settings = New<RenderSettings>();
        SetManagerByIndex(kRenderSettingsSlot, m_Settings);
        m_Quality = New<QualitySettings>();
        SetManagerByIndex(kQualitySettingsSlot, m_Quality);
        Quality().shadowDistance = 50.0f;
        Quality().shadowProjection = 0;
        Quality().shadows = 2;
        ASSERT_NE(GetLightManagerPtr(), nullptr);
    }
    // Returns a reference into the level list, so a test changes the current level in place and
    // the next cull sees it. The index is looked up on each call, so don't hold the reference
    // across a change of level.
    QualitySetting& Quality() { return m_Quality->GetLevels()[size_t(m_Quality->GetCurrentIndex())]; }

    // Type and range are set after Reset, which would otherwise be free to overwrite them, and
    // before FinishLoad. The transform is attached and posed before the light joins the object,
    // and activation comes last, when the object is complete. Intensity, colour, shadows and masks
    // are left at their reset values; callers change them on the returned light before they cull.
    Light* MakeLight(const std::string& name, int type, Vector3f position = Vector3f(0, 0, 0),
                     Quaternionf rotation = Quaternionf(0, 0, 0, 1), float range = 10.0f)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name.c_str());
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPositionAndRotation(position, rotation);
        auto* light = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
        light->Reset();
        light->SetType(type);
        light->SetRange(range);
        light->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*light);
        gameObject->Activate();
        m_LightNames[light] = name;
        return light;
    }
    // Turns the active lights into names in array order, so one comparison checks both the
    // selection and the sorting. The map's operator[] gives an empty name to a light that
    // MakeLight didn't make, which then shows up as a mismatch; it also inserts, which is why this
    // method is not const.
    std::vector<std::string> Names(const ActiveLights& lights)
    {
        std::vector<std::string> names;
        for (const ActiveLight& light : lights.lights)
            names.push_back(m_LightNames[light.light]);
        return names;
    }
    /// The camera's right plane, as culling gets it.
    static Plane RightPlane(Camera& camera)
    {
        Plane planes[6];
        FrustumPlanesFromMatrix(camera.GetWorldToClipMatrix(), planes);
        return planes[kPlaneFrustumRight];
    }

    RenderSettings* m_Settings = nullptr;
    QualitySettings* m_Quality = nullptr;
    // Filled by MakeLight and keyed by address, so two lights may share a name without disturbing
    // each other.
    std::map<const Light*, std::string> m_LightNames;
};

// Gathers the six counters so that one EXPECT_EQ compares them together and a failure prints them
// all. The fields are all int and are filled by position: their order must match CountsOf and the
// printing operator, as a swap would still compile.
struct Counts
{
    int hasMain, directional, visibleSpot, visiblePoint, offscreenSpot, offscreenPoint;
    friend bool operator==(const Counts&, const Counts&) = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c)
{
    return out << "{" << c.hasMain << ", " << c.directional << ", " << c.visibleSpot << ", " << c.visiblePoint << ", "
               << c.offscreenSpot << ", " << c.offscreenPoint << "}";
}

Counts CountsOf(const ActiveLights& lights)
{
    return {lights.hasMainLight, lights.directionalCount, lights.visibleSpotCount, lights.visiblePointCount,
            lights.offscreenSpotCount, lights.offscreenPointCount};
}

// With no lights the cull must still succeed and leave shadow cull data behind, with an empty
// array and zero counters.
TEST_F(LightCullingTest, NoLightsGiveAnEmptyArray)
{
    Camera* camera = MakeCamera("eye");
    CullResults results;
    camera->Cull(results);
    ASSERT_NE(results.shadowCullData, nullptr);
    EXPECT_TRUE(results.activeLights.lights.empty());
    EXPECT_EQ(CountsOf(results.activeLights), (Counts{0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(results.shadowedLights.empty());
}

// Checks how directional lights are ranked. Shadows outweigh brightness: 0.5 with shadows counts
// as 0.5 * 16 = 8 and beats a plain 4. A light with render mode 2 can't be the main one even at
// intensity 8 beside a light of 0.1, yet it stays in the list behind it. A black or unimportant
// light on its own is listed too, but hasMainLight stays 0.
TEST_F(LightCullingTest, TheMainLightIsTheMostImportantDirectionalLightTheEarliestOnTies)
{
    struct Light0
    {
        const char* name;
        ColorRGBAf color;
        float intensity;
        int renderMode;
        int shadows;
    };
    struct Case
    {
        const char* name;
        std::vector<Light0> lights;
        std::vector<std::string> order;
        bool hasMain;
    };
    const ColorRGBAf white(1, 1, 1, 1);
    const Case cases[] = {
        {"a tie: the first", {{"a", white, 1, 0, 0}, {"b", white, 1, 0, 0}}, {"a", "b"}, true},
        {"the brighter", {{"a", white, 0.5f, 0, 0}, {"b", white, 1, 0, 0}}, {"b", "a"}, true},
        {"shadows count sixteen-fold", {{"a", white, 4, 0, 0}, {"b", white, 0.5f, 0, 1}}, {"b", "a"}, true},
        {"green weighs most", {{"red", ColorRGBAf(1, 0, 0, 1), 1, 0, 0}, {"green", ColorRGBAf(0, 1, 0, 1), 1, 0, 0}},
         {"green", "red"}, true},
        {"black is never main", {{"black", ColorRGBAf(0, 0, 0, 1), 1, 0, 0}}, {"black"}, false},
        {"not important is never main", {{"dim", white, 1, 2, 0}}, {"dim"}, false},
        {"not important beside a weak one", {{"dim", white, 8, 2, 0}, {"weak", white, 0.1f, 0, 0}}, {"weak", "dim"}, true},
    };
    Camera* camera = MakeCamera("eye");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Light*> made;
        // Creation order matters here, because the tie case expects the light made first to come
        // first.
        for (const Light0& l : c.lights)
        {
            Light* light = MakeLight(l.name, kLightDirectional);
            light->SetColor(l.color);
            light->SetIntensity(l.intensity);
            light->SetRenderMode(l.renderMode);
            light->GetShadows().m_Type = l.shadows;
            made.push_back(light);
        }
        CullResults results;
        camera->Cull(results);
        EXPECT_EQ(Names(results.activeLights), c.order);
        EXPECT_EQ(results.activeLights.hasMainLight, c.hasMain ? 1 : 0);
        EXPECT_EQ(results.activeLights.directionalCount, int(c.lights.size()));
        // A directional light has no place in space, so each entry is expected to be on screen at
        // full width, inside the shadow range, unfaded, and with infinite bounds.
        for (const ActiveLight& entry : results.activeLights.lights)
        {
            EXPECT_EQ(entry.screenRect[2], 1.0f);
            EXPECT_EQ(entry.visibleOnScreen, 1);
            EXPECT_EQ(entry.insideShadowRange, 1);
            EXPECT_EQ(entry.fade, 1.0f);
            EXPECT_TRUE(std::isinf(entry.bounds.m_Extent.x));
        }
        // The lights outlive the case, so they are disabled to keep them out of the next case's
        // list and counts.
        for (Light* light : made)
            light->SetEnabled(false);
    }
}

// Lights are created in a deliberately mixed order, so the expected array can only come from
// sorting: directional lights with the main one first, then visible spots, visible points,
// offscreen spots and offscreen points. The checks below index into that array: 2 is the spot, 3
// and 4 the visible points, 5 the offscreen spot, 6 the offscreen point. Adding a light here
// shifts these indices.
TEST_F(LightCullingTest, TheArrayOrderGroupsLightsByKindAndPlace)
{
    Camera* camera = MakeCamera("eye");
    const Plane right = RightPlane(*camera);
    // A sphere of radius 1 whose centre is 1.5 outside the right plane only.
    const Vector3f front(0, 0, 10);
    // The plane's normal points into the frustum, so moving against it by the point's own distance
    // lands on the plane and a further 1.5 lands outside. The signed distance there is d - (d +
    // 1.5) = -1.5. With the side plane running through the camera at the origin, tripling the
    // point gives -4.5 for the light "gone", past twice its radius of 1.
    const Vector3f outside = front - right.m_Normal * (right.GetDistanceToPoint(front) + 1.5f);
    const Quaternionf awayFromCamera = AxisAngle(Vector3f(0, 1, 0), 180.0f);
    MakeLight("point", kLightPoint, Vector3f(0, 0, 10), Quaternionf(0, 0, 0, 1), 2.0f);
    MakeLight("offPoint", kLightPoint, outside, Quaternionf(0, 0, 0, 1), 1.0f);
    MakeLight("dim", kLightDirectional)->SetIntensity(0.2f);
    MakeLight("behindSpot", kLightSpot, Vector3f(0, 0, -1), awayFromCamera, 2.0f);
    MakeLight("spot", kLightSpot, Vector3f(0, 0, 5), Quaternionf(0, 0, 0, 1), 3.0f);
    MakeLight("sun", kLightDirectional);
    MakeLight("farPoint", kLightPoint, Vector3f(0, 0, 500), Quaternionf(0, 0, 0, 1), 1.0f);
    MakeLight("gone", kLightPoint, outside * 3.0f, Quaternionf(0, 0, 0, 1), 1.0f);  // beyond 2r: dropped
    CullResults results;
    camera->Cull(results);
    const ActiveLights& lights = results.activeLights;
    EXPECT_EQ(Names(lights), (std::vector<std::string>{"sun", "dim", "spot", "point", "farPoint", "behindSpot", "offPoint"}));
    EXPECT_EQ(CountsOf(lights), (Counts{1, 2, 1, 2, 1, 1}));

    const ActiveLight& off = lights.lights[6];
    EXPECT_EQ(off.offScreen, 1);
    EXPECT_EQ(off.visibleOnScreen, 0);
    // An offscreen light fades out between one and two radii from the frustum. At distance 1.5
    // with radius 1 that is 1 - 0.5 / 1 = 0.5; at 2 it would reach 0, where the light is dropped.
    EXPECT_NEAR(off.fade, 1.0f - (1.5f - 1.0f) / 1.0f, 1e-4f);
    for (float v : off.screenRect)
        EXPECT_EQ(v, 0.0f);
    // The spot behind the camera: its sphere reaches the frustum, its
    // pyramid lies behind the near plane.
    const ActiveLight& behind = lights.lights[5];
    // The sphere of radius 2 around z -1 reaches z 1, so the light is kept and unfaded. Its
    // pyramid points away from the view, so it still counts as offscreen.
    EXPECT_EQ(behind.offScreen, 1);
    EXPECT_EQ(behind.fade, 1.0f);
    EXPECT_EQ(behind.visibleOnScreen, 0);
    // A visible point light: its box, inside the shadow range.
    const ActiveLight& point = lights.lights[3];
    EXPECT_EQ(point.visibleOnScreen, 1);
    EXPECT_EQ(point.offScreen, 0);
    EXPECT_EQ(point.bounds.m_Center, Vector3f(0, 0, 10));
    EXPECT_EQ(point.bounds.m_Extent, Vector3f(2, 2, 2));
    EXPECT_EQ(point.insideShadowRange, 1);
    EXPECT_GT(point.screenRect[2], 0.0f);
    EXPECT_EQ(point.intersectsNear, 0);
    // Beyond the shadow distance of 50.
    EXPECT_EQ(lights.lights[4].insideShadowRange, 0);
    EXPECT_EQ(lights.lights[4].visibleOnScreen, 1);
    // The spot's box holds its apex and its far square.
    const ActiveLight& spot = lights.lights[2];
    EXPECT_NEAR(spot.bounds.GetMin().z, 5.0f, 1e-5f);
    EXPECT_NEAR(spot.bounds.GetMax().z, 8.0f, 1e-5f);
    // The far square's half width is range * tan(half the spot angle). 3.7320508 is 1 / tan(15
    // degrees), so a light left at its reset angle has a full angle of 30 degrees and the half
    // width is about 0.804.
    EXPECT_NEAR(spot.bounds.GetMax().x, 3.0f / 3.7320508f, 1e-4f);
}

// Three groups of checks: a table of single lights that are dropped, listed or listed but hidden,
// then lights that take no part at all, then an unknown type. In the table, intensity 0.01 is the
// lowest value tried that is still kept. Mode 2 drops a lightmapped light entirely, while mode 1
// keeps it in the list and hides it beyond the shadow distance: at z 100 against 50. Without a
// lightmap neither mode has an effect.
TEST_F(LightCullingTest, WhatIsLeftOutAndWhatIsKeptHidden)
{
    Camera* camera = MakeCamera("eye");
    struct Case
    {
        const char* name;
        float intensity;
        bool lightmapped;
        int lightmapping;
        Vector3f position;
        bool listed;
        bool visibleOnScreen;
    };
    const Case cases[] = {
        {"intensity 0.009", 0.009f, false, 1, Vector3f(0, 0, 10), false, false},
        {"intensity 0.01", 0.01f, false, 1, Vector3f(0, 0, 10), true, true},
        {"baked only, lightmapped", 1, true, 2, Vector3f(0, 0, 10), false, false},
        {"baked only, not lightmapped", 1, false, 2, Vector3f(0, 0, 10), true, true},
        {"auto, lightmapped, in range", 1, true, 1, Vector3f(0, 0, 10), true, true},
        {"auto, lightmapped, beyond the shadow range", 1, true, 1, Vector3f(0, 0, 100), true, false},
        {"auto, not lightmapped, beyond the shadow range", 1, false, 1, Vector3f(0, 0, 100), true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Light* light = MakeLight(c.name, kLightPoint, c.position, Quaternionf(0, 0, 0, 1), 1.0f);
        light->SetIntensity(c.intensity);
        light->SetActuallyLightmapped(c.lightmapped);
        light->SetLightmapping(c.lightmapping);
        CullResults results;
        camera->Cull(results);
        // Fatal on purpose, since the entry at index 0 is read next and must exist.
        ASSERT_EQ(results.activeLights.lights.size(), c.listed ? 1u : 0u);
        if (c.listed)
        {
            const ActiveLight& entry = results.activeLights.lights[0];
            EXPECT_EQ(entry.visibleOnScreen, c.visibleOnScreen ? 1 : 0);
            // The entry reports the light's lightmapping mode only when the light really is
            // lightmapped, and 0 otherwise.
            EXPECT_EQ(entry.lightmapMode, c.lightmapped ? c.lightmapping : 0);
            if (!c.visibleOnScreen)
            {
                EXPECT_EQ(entry.screenRect[2], 0.0f);
            }
        }
        light->SetEnabled(false);
    }
    // A culling mask without the camera's layers, a point light of range 0
    // and an area light take no part.
    camera->SetCullingMask(1u << 2);
    MakeLight("other layers", kLightPoint, Vector3f(0, 0, 10))->SetCullingMask(1u << 3);
    MakeLight("range 0", kLightPoint, Vector3f(0, 0, 10), Quaternionf(0, 0, 0, 1), 0.0f);
    MakeLight("area", kLightArea, Vector3f(0, 0, 10));
    CullResults results;
    camera->Cull(results);
    EXPECT_TRUE(results.activeLights.lights.empty());
    // A type no light has is reported and left out.
    camera->SetCullingMask(~0u);
    std::vector<Light*> listed;
    // The lights are collected first and disabled afterwards, so that disabling can't disturb the
    // walk over the manager's lights.
    GetLightManager().ForEach([&](Light& light) { listed.push_back(&light); });
    for (Light* light : listed)
        light->SetEnabled(false);
    // The light is made as a point light and given the unknown type only afterwards. The log
    // capture starts after that, so the single expected message must come from the cull.
    Light* odd = MakeLight("odd", kLightPoint, Vector3f(0, 0, 10));
    odd->SetType(7);
    LogCapture log;
    CullResults withOdd;
    camera->Cull(withOdd);
    EXPECT_TRUE(withOdd.activeLights.lights.empty());
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Unsupported light type");
}

// The camera sits at the light's centre, so the light crosses the near plane and projecting its
// box corners alone would give no usable rectangle. The rectangle is x, y, width and height in
// viewport units from 0 to 1, here the whole viewport.
TEST_F(LightCullingTest, APointLightAroundTheCameraCoversTheViewport)
{
    Camera* camera = MakeCamera("eye");
    MakeLight("around", kLightPoint, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 5.0f);
    CullResults results;
    camera->Cull(results);
    ASSERT_EQ(results.activeLights.lights.size(), 1u);
    const ActiveLight& entry = results.activeLights.lights[0];
    EXPECT_EQ(entry.visibleOnScreen, 1);
    EXPECT_FLOAT_EQ(entry.screenRect[0], 0.0f);
    EXPECT_FLOAT_EQ(entry.screenRect[1], 0.0f);
    EXPECT_FLOAT_EQ(entry.screenRect[2], 1.0f);
    EXPECT_FLOAT_EQ(entry.screenRect[3], 1.0f);
    EXPECT_EQ(entry.intersectsNear, 1);
}

TEST_F(LightCullingTest, TheScreenRectOfAPointLightAgainstNumpy)
{
    Camera* camera = MakeCamera("eye", Vector3f(0.5f, -0.25f, 0));
    camera->GetGameObject()->GetTransform()->SetRotation(AxisAngle(Vector3f(0.2f, 1, 0), 20.0f));
    const Matrix4x4f m = camera->GetWorldToClipMatrix();
    struct Case
    {
        Vector3f center;
        float range;
    };
    // The third case is the one that needs the clipping: its box runs from z -0.5 to 3.5 and holds
    // the camera at (0.5, -0.25, 0). Corners behind the camera have a negative w, and dividing by
    // it would mirror them across the screen.
    const Case cases[] = {{{1, 0.5f, 6}, 1.5f}, {{-2, 1, 3}, 1.0f}, {{0.5f, 0, 1.5f}, 2.0f}, {{4, -3, 12}, 2.5f}};
    // numpy clips each face against the near plane in clip space (w + z >= 0).
    std::string script =
        "import numpy as np\n"
        "m = np.array([float(v) for v in input().split()], dtype=np.float64).reshape(4, 4, order='F')\n"
        "for _ in range(" + std::to_string(std::size(cases)) + "):\n"
        "    cx, cy, cz, r = [float(v) for v in input().split()]\n"
        "    c = np.array([cx, cy, cz]); pts = []\n"
        "    corners = [c + r * np.array([sx, sy, sz]) for sz in (-1, 1) for sy in (-1, 1) for sx in (-1, 1)]\n"
        "    faces = [(0,2,3,1),(4,5,7,6),(0,1,5,4),(2,6,7,3),(0,4,6,2),(1,3,7,5)]\n"
        "    for f in faces:\n"
        "        poly = [m @ np.append(corners[i], 1.0) for i in f]\n"
        "        for i in range(4):\n"
        "            a, b = poly[i], poly[(i + 1) % 4]\n"
        "            da, db = a[3] + a[2], b[3] + b[2]\n"
        "            if da >= 0: pts.append(a)\n"
        "            if (da >= 0) != (db >= 0): pts.append(a + (b - a) * (da / (da - db)))\n"
        "    xs = [p[0] / p[3] for p in pts]; ys = [p[1] / p[3] for p in pts]\n"
        "    x0, x1 = max(min(xs), -1), min(max(xs), 1); y0, y1 = max(min(ys), -1), min(max(ys), 1)\n"
        "    print((x0 + 1) / 2, (y0 + 1) / 2, (x1 - x0) / 2, (y1 - y0) / 2)\n";
    const std::string scriptPath = ::testing::TempDir() + "light_rect.py";
    const std::string inputPath = ::testing::TempDir() + "light_rect.in";
    std::ofstream(scriptPath) << script;
    {
        // The inner scope closes the stream, and so flushes it, before the script reads the file.
        std::ofstream input(inputPath);
        // The 16 values are written in the matrix's storage order, which the script reads back
        // column by column with order='F'. They go through text at the stream's default six
        // significant digits, one reason why the comparison below needs a tolerance.
        for (int i = 0; i < 16; ++i)
            input << m[i] << (i < 15 ? " " : "\n");
        for (const Case& c : cases)
            input << c.center.x << " " << c.center.y << " " << c.center.z << " " << c.range << "\n";
    }
    FILE* pipe = popen((std::string(VORNA_DEBIAN_PYTHON3) + " " + scriptPath + " < " + inputPath).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.center.x);
        double expected[4] = {};
        // The script prints one line per case in table order, so reads and cases stay in step.
        ASSERT_EQ(std::fscanf(pipe, "%lf %lf %lf %lf", &expected[0], &expected[1], &expected[2], &expected[3]), 4)
            << "numpy did not answer";
        Light* light = MakeLight("lamp", kLightPoint, c.center, Quaternionf(0, 0, 0, 1), c.range);
        float rect[4];
        ASSERT_TRUE(CalculateLightScreenRect(*light, m, rect));
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(rect[i], expected[i], 2e-4) << i;
        light->SetEnabled(false);
    }
    pclose(pipe);
}

// Checks the per-object lists twice: by calling CollectObjectLights on one hand-made box, then
// through a full cull with three renderers. The lists hold indices into the active light array, so
// the names are asserted first to fix what 0 to 4 stand for.
TEST_F(LightCullingTest, ObjectLightListsInOrderWithTheLightmapTest)
{
    Camera* camera = MakeCamera("eye");
    Light* sun = MakeLight("sun", kLightDirectional);
    Light* baked = MakeLight("baked", kLightDirectional);
    baked->SetIntensity(0.5f);
    baked->SetActuallyLightmapped(true);  // auto: lightmap mode 1
    MakeLight("spot", kLightSpot, Vector3f(0, 0, 2), Quaternionf(0, 0, 0, 1), 10.0f);
    MakeLight("point", kLightPoint, Vector3f(0, 1, 5), Quaternionf(0, 0, 0, 1), 3.0f);
    Light* layered = MakeLight("layered", kLightPoint, Vector3f(0, -1, 5), Quaternionf(0, 0, 0, 1), 3.0f);
    layered->SetCullingMask(1u << 5);
    CullResults results;
    camera->Cull(results);
    const ActiveLights& lights = results.activeLights;
    ASSERT_EQ(Names(lights), (std::vector<std::string>{"sun", "baked", "spot", "point", "layered"}));
    (void)sun;

    const AABB local(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    Matrix4x4f world;
    world.SetTranslate(Vector3f(0, 0, 5));
    const AABB worldBox(Vector3f(0, 0, 5), Vector3f(0.5f, 0.5f, 0.5f));
    struct Case
    {
        const char* name;
        uint32_t layerMask;
        bool lightmapped;
        bool dual;
        std::vector<int> expected;
    };
    // Index 1 is the lightmapped light: a lightmapped object skips it with single lightmaps, but
    // keeps it with dual ones. Index 4 accepts layer 5 only. The call adds bit 0 to each mask, so
    // the last case passes bits 0 and 5 and gets all five lights.
    const Case cases[] = {
        {"unlightmapped", 1u, false, false, {0, 1, 2, 3}},
        {"lightmapped, single", 1u, true, false, {0, 2, 3}},
        {"lightmapped, dual", 1u, true, true, {0, 1, 2, 3}},
        {"layer 5", 1u << 5, false, false, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        dynamic_array<int32_t> out(kMemTempAlloc);
        CollectObjectLights(lights, c.layerMask | 1u, c.lightmapped, c.dual, worldBox, local, world, 1.0f, out);
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.expected) << c.name;
    }

    // The per-object lists of culling: offsets from 0, one per node and the
    // total, non-decreasing.
    MakeRenderer("a", Vector3f(0, 0, 5));
    MakeRenderer("b", Vector3f(15, 0, 40));
    MakeRenderer("c", Vector3f(0, 1, 6));
    // A fresh cull is needed, as the first one ran before the renderers existed. Node i owns the
    // indices from offsets[i] up to offsets[i + 1], which is why there is one more offset than
    // there are nodes.
    CullResults withRenderers;
    camera->Cull(withRenderers);
    const size_t nodes = withRenderers.visibleNodes.size();
    ASSERT_EQ(nodes, 3u);
    ASSERT_EQ(withRenderers.lightIndexOffsets.size(), nodes + 1);
    EXPECT_EQ(withRenderers.lightIndexOffsets[0], 0);
    for (size_t i = 0; i < nodes; ++i)
        EXPECT_LE(withRenderers.lightIndexOffsets[i], withRenderers.lightIndexOffsets[i + 1]);
    EXPECT_EQ(size_t(withRenderers.lightIndexOffsets[nodes]), withRenderers.lightIndices.size());
    // The far renderer gets the directional lights only.
    const std::vector<std::string> visible = VisibleNames(withRenderers);
    for (size_t i = 0; i < nodes; ++i)
        if (visible[i] == "b")
        {
            // Renderer b at (15, 0, 40) is out of reach of the spot, whose range ends at z 12, and
            // of both point lights around z 5. That leaves the two directional lights.
            EXPECT_EQ(withRenderers.lightIndexOffsets[i + 1] - withRenderers.lightIndexOffsets[i], 2);
        }
}

// One cull supplies the active lights, and each case then tests its own box against them, with 0
// for the spot and 1 for the point light.
TEST_F(LightCullingTest, SpotAndPointTestsOnHandMadeBoxes)
{
    Camera* camera = MakeCamera("eye");
    // A spot at the origin looking down +z, 60 degrees, range 10; a point
    // light at (0, 0, 20) of range 2.
    MakeLight("spot", kLightSpot, Vector3f(0, 0, 0.5f), Quaternionf(0, 0, 0, 1), 10.0f)->SetSpotAngle(60.0f);
    MakeLight("point", kLightPoint, Vector3f(0, 0, 20), Quaternionf(0, 0, 0, 1), 2.0f);
    GetLightManager().ForEach([](Light& light) { light.Precalc(); });
    CullResults results;
    camera->Cull(results);
    ASSERT_EQ(Names(results.activeLights), (std::vector<std::string>{"spot", "point"}));
    struct Case
    {
        const char* name;
        Vector3f position;
        float scale;
        Quaternionf rotation;
        std::vector<int> expected;
    };
    // Scaling to 4 makes the box start at x 2.5 and end at z 7, where the cone is 6.5 * tan(30
    // degrees), about 3.75, wide, so they touch. For the point light of range 2, a box centred at
    // y 2.8 comes within 2.3 unscaled and within 1.8 at scale 2.
    const Case cases[] = {
        {"on the spot's axis", {0, 0, 5}, 1, {0, 0, 0, 1}, {0}},
        // Inside the spot's box, outside its cone: 30 degrees off the axis at
        // distance 5 is 2.9 aside; the box reaches 5.8.
        {"beside the cone", {4.5f, 0, 5}, 1, {0, 0, 0, 1}, {}},
        {"beside the cone, scaled up to touch it", {4.5f, 0, 5}, 4, {0, 0, 0, 1}, {0}},
        {"near the point light", {0, 2.2f, 20}, 1, {0, 0, 0, 1}, {1}},
        // Diagonally beside the light: the corner reaches 1.98 from it, a
        // face of the box turned by 45 degrees only 2.19.
        {"corner toward the light", {1.9f, 1.9f, 20}, 1, {0, 0, 0, 1}, {1}},
        {"turned, a face toward the light", {1.9f, 1.9f, 20}, 1, AxisAngle(Vector3f(0, 0, 1), 45.0f), {}},
        {"scaled up to reach the light", {0, 2.8f, 20}, 2, {0, 0, 0, 1}, {1}},
        {"unscaled, out of reach", {0, 2.8f, 20}, 1, {0, 0, 0, 1}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix4x4f world;
        world.SetTRS(c.position, c.rotation, Vector3f(c.scale, c.scale, c.scale));
        const AABB local(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
        // The world box around the transformed local one.
        MinMaxAABB box;
        Vector3f corners[8];
        local.GetVertices(corners);
        for (const Vector3f& corner : corners)
            box.Encapsulate(world.MultiplyPoint3(corner));
        dynamic_array<int32_t> out(kMemTempAlloc);
        // Both boxes are passed because the world box alone is too generous. For the turned case
        // it grows to a half size of 0.707, so its nearest corner lies at 1.193 on both axes, 1.69
        // from the light and within its range of 2; only the test against the local box can reject
        // it. The last factor is the inverse of the uniform scale, for work done in local space.
        CollectObjectLights(results.activeLights, 1u, false, false, AABB(box), local, world, 1.0f / c.scale, out);
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.expected);
    }
}

// Runs the culling steps by hand for two render paths on the same scene. Both must find the light
// and the node, but only the forward path builds per-object light lists.
TEST_F(LightCullingTest, ThePrePassPathWithPrePassShadersBuildsNoPerObjectLists)
{
    Camera* camera = MakeCamera("eye");
    MakeLight("point", kLightPoint, Vector3f(0, 0, 5), Quaternionf(0, 0, 0, 1), 3.0f);
    MakeRenderer("a", Vector3f(0, 0, 5));  // no materials: nothing asks for forward lights
    for (int path : {kRenderPathPrePass, kRenderPathForward})
    {
        SCOPED_TRACE(path);
        // Camera::DoCull's steps with the path given, whatever the device
        // would let the camera take.
        CameraCullingParameters cameraParams;
        cameraParams.camera = camera;
        cameraParams.cullFlags = kCullFlagNeedsLighting;
        CullResults results;
        PrepareCullResults(cameraParams, *camera, path, results);
        // std::aligned_alloc wants a size that is a multiple of the alignment, so the size is
        // rounded up to the next 16: 100 would become 112. The object is then constructed in
        // place, and must be there before the shadow calculation and CullScene use it.
        void* storage = std::aligned_alloc(16, (sizeof(ShadowCullData) + 15) & ~size_t(15));
        ASSERT_NE(storage, nullptr);
        results.shadowCullData = new (storage) ShadowCullData();
        CalculateShadowCullData(*camera, camera->GetPosition(), nullptr, 0, false, &results.sceneCullParameters,
                                *results.shadowCullData);
        CullScene(results.sceneCullParameters, results);
        EXPECT_EQ(results.activeLights.lights.size(), 1u);
        ASSERT_EQ(results.visibleNodes.size(), 1u);
        if (path == kRenderPathPrePass)
        {
            EXPECT_EQ(results.sceneCullParameters.needsPerObjectLights, 0);
            EXPECT_TRUE(results.lightIndexOffsets.empty());
            EXPECT_TRUE(results.lightIndices.empty());
        }
        else
        {
            // One node gives two offsets, its start and the total, and the one light in reach
            // gives a single index.
            EXPECT_EQ(results.lightIndexOffsets.size(), 2u);
            EXPECT_EQ(results.lightIndices.size(), 1u);
        }
    }
}

// Only a light that casts shadows and lies inside the shadow range gets into the shadowed list.
// "plain" casts none, and "far" at z 200 is past the distance of 50 although it is still an active
// light. That leaves indices 0 and 2.
TEST_F(LightCullingTest, ShadowedLightsAreVisibleInRangeAndCastShadows)
{
    Camera* camera = MakeCamera("eye");
    MakeLight("sun", kLightDirectional)->GetShadows().m_Type = 1;
    MakeLight("plain", kLightPoint, Vector3f(0, 0, 10), Quaternionf(0, 0, 0, 1), 1.0f);
    MakeLight("shadowed", kLightPoint, Vector3f(0, 1, 10), Quaternionf(0, 0, 0, 1), 1.0f)->GetShadows().m_Type = 2;
    MakeLight("far", kLightPoint, Vector3f(0, 0, 200), Quaternionf(0, 0, 0, 1), 1.0f)->GetShadows().m_Type = 2;
    CullResults results;
    camera->Cull(results);
    ASSERT_EQ(Names(results.activeLights), (std::vector<std::string>{"sun", "plain", "shadowed", "far"}));
    EXPECT_EQ(std::vector<int>(results.shadowedLights.begin(), results.shadowedLights.end()), (std::vector<int>{0, 2}));
    // The link runs both ways: the list holds light indices, and each listed light points at its
    // own element of that list. These pointers hold only as long as the array's storage doesn't
    // move.
    EXPECT_EQ(results.activeLights.lights[0].shadowedEntry, &results.shadowedLights[0]);
    EXPECT_EQ(results.activeLights.lights[1].shadowedEntry, nullptr);
    EXPECT_EQ(results.activeLights.lights[2].shadowedEntry, &results.shadowedLights[1]);
    EXPECT_EQ(results.activeLights.lights[3].shadowedEntry, nullptr);
    // With shadows off in the quality level, none.
    Quality().shadows = 0;
    CullResults off;
    camera->Cull(off);
    EXPECT_TRUE(off.shadowedLights.empty());
}

// Checks the conversion from a 0..1 light rectangle to device pixels, with and without the
// viewport's origin. The odd width of 101 is what produces fractions to round.
TEST_F(LightCullingTest, TheScissorRectRoundsAndOffsets)
{
    const float rect[4] = {0.25f, 0.5f, 0.5f, 0.25f};
    const float viewport[4] = {10.0f, 20.0f, 101.0f, 50.0f};
    struct Case
    {
        bool relative;
        int expected[4];
    };
    // x 25.25 (+10), y 25 (+20), width 50.5, height 12.5; origin and far
    // edge rounded apart.
    const Case cases[] = {{false, {}}, {true, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.relative);
        Rectf pixels(rect[0] * viewport[2], rect[1] * viewport[3], rect[2] * viewport[2], rect[3] * viewport[3]);
        if (!c.relative)
        {
            pixels.x += viewport[0];
            pixels.y += viewport[1];
        }
        // The expected rectangle goes through the same rounding and device flip helpers, in that
        // order: the flip works on whole pixels.
        PixelRect expected = RoundRectToInt(pixels);
        FlipRectForDevice(*m_Device, expected);
        m_Device->ClearLog();
        SetLightScissorRect(rect, viewport, c.relative, *m_Device);
        int got[4];
        m_Device->GetScissorRect(got);
        EXPECT_TRUE(m_Device->IsScissorEnabled());
        EXPECT_EQ(got[0], expected.x);
        EXPECT_EQ(got[1], expected.y);
        EXPECT_EQ(got[2], expected.width);
        EXPECT_EQ(got[3], expected.height);
        // A check on x that doesn't depend on the helpers: 0.25 * 101 = 25.25 rounds to 25, and
        // adding the viewport's 10 gives 35.25 and so 35.
        EXPECT_EQ(got[0], c.relative ? 25 : 35);
    }
    // A nonzero flag applies the given rectangle, whose width of 3 is read back. Zero turns the
    // scissor off, whatever rectangle is passed.
    const int fixed[4] = {1, 2, 3, 4};
    SetScissorRectOrDisable(1, fixed, *m_Device);
    int got[4];
    m_Device->GetScissorRect(got);
    EXPECT_EQ(got[2], 3);
    SetScissorRectOrDisable(0, fixed, *m_Device);
    EXPECT_FALSE(m_Device->IsScissorEnabled());
}
