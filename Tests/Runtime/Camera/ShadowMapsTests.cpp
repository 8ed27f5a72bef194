/*
 * Follows a shadow map from the light and the device to the drawn texture: which keywords are
 * switched, whether the device can make maps at all, how big one gets and how the memory budget
 * shrinks it, and in which order the casters go in. The fixture tests set the device's capability
 * flags and the quality level first and then call the function under test. The size and sort tests
 * pass everything in and need no device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Tests/Runtime/Camera/LampSupport.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"

// Puts on top of the render-loop fixture what shadow maps need besides the scene: the light class,
// render settings, quality settings and the shadow keywords.
class ShadowMapTest : public RenderLoopTest
{
protected:
    void InitializeMoreClasses() override
    {
        RenderLoopTest::InitializeMoreClasses();
        GetLightClassBinding().initialize();
    }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        // A fatal failure in the base SetUp ends that function alone, not this one, so without the
        // check the lines below would work on a half-made fixture.
        if (HasFatalFailure())
            return;
        SetManagerByIndex(kRenderSettingsSlot, New<RenderSettings>());
        m_Quality = New<QualitySettings>();
        SetManagerByIndex(kQualitySettingsSlot, m_Quality);
        RegisterShadowKeywords();
    }
    // Hands out the current level itself, looked up at each call, so a write through it changes
    // the settings the code under test reads.
    QualitySetting& Quality() { return m_Quality->GetLevels()[size_t(m_Quality->GetCurrentIndex())]; }
    // The tests play other devices by setting the capability flags by hand.
    static GraphicsCaps& Caps() { return const_cast<GraphicsCaps&>(GetGfxDevice()->GetCaps()); }
    Light* MakeLight(int type, Vector3f position)
    {
        return MakeTestLamp(type, position);
    }
    QualitySettings* m_Quality = nullptr;
};

TEST_F(ShadowMapTest, ShadowKeywordsFollowTheLightTheShadowTypeAndTheDevice)
{
    // One bit for each keyword, so that a case can name its whole expected set and a keyword left
    // on by mistake shows up too.
    enum : uint8_t
    {
        Off = 1,
        Depth = 2,
        Screen = 4,
        Cube = 8,
        Soft = 16,
        Split = 32,
        Native = 64,
    };
    struct Case
    {
        int type;
        int shadowType;
        bool screen;
        bool softAllowed;
        bool native;
        bool collection;
        bool noNativeSpot;
        int projection;
        uint8_t expected;
    };
    // Soft needs shadow type 2 and the permission; Split needs a directional light, a shadow type
    // other than 0 and projection 1. Screen replaces Depth and Cube alike, even for the point
    // light. Native is withheld from the point light, from a spot light when the device flag
    // forbids it there, and when the device collects shadows.
    const Case cases[] = {
        // This device: no native maps, stable fit.
        {kLightDirectional, 1, false, false, false, false, false, 1, Depth | Split},
        {kLightDirectional, 2, false, false, false, false, false, 1, Depth | Split},
        {kLightDirectional, 2, false, true, false, false, false, 1, Depth | Split | Soft},
        {kLightDirectional, 1, false, false, false, false, false, 0, Depth},
        {kLightDirectional, 0, false, false, false, false, false, 1, Depth},
        {kLightSpot, 1, false, false, false, false, false, 1, Depth},
        {kLightPoint, 2, false, true, true, false, false, 1, Cube | Soft},
        // Native shadow maps.
        {kLightSpot, 1, false, false, true, false, false, 1, Depth | Native},
        {kLightSpot, 1, false, false, true, false, true, 1, Depth},
        {kLightDirectional, 1, false, false, true, false, true, 0, Depth | Native},
        // Collected to the screen.
        {kLightDirectional, 1, true, false, true, false, false, 0, Screen | Native},
        {kLightDirectional, 2, true, true, true, true, false, 1, Screen | Soft | Split},
        {kLightPoint, 1, true, false, false, false, false, 0, Screen},
    };
    // Entry i has to be the keyword of bit i in the enum above, since mask() sets its bits by
    // index.
    const ShaderKeyword keywords[7] = {kKeywordShadowsOff,  kKeywordShadowsDepth,        kKeywordShadowsScreen,
                                       kKeywordShadowsCube, kKeywordShadowsSoft,         kKeywordShadowsSplitSpheres,
                                       kKeywordShadowsNative};
    auto mask = [&] {
        uint8_t out = 0;
        for (int i = 0; i < 7; ++i)
            if (GlobalShaderKeywords().IsEnabled(keywords[i]))
                out |= uint8_t(1u << i);
        return out;
    };
    for (size_t n = 0; n < std::size(cases); ++n)
    {
        const Case& c = cases[n];
        // All three flags are written for each case, so none is left over from the case before.
        Caps().hasNativeShadowMap = c.native;
        Caps().shadowCollectionCapable = c.collection;
        Caps().noNativeShadowsForSpotLights = c.noNativeSpot;
        Quality().shadowProjection = c.projection;
        // Start from everything on, so that every keyword is seen switched.
        for (ShaderKeyword k : keywords)
            GlobalShaderKeywords().Enable(k);
        SetShadowKeywords(c.type, c.shadowType, c.screen, c.softAllowed);
        EXPECT_EQ(int(mask()), int(c.expected)) << "case " << n;
    }
    // The last case leaves Screen on, so this also shows that the call clears what an earlier
    // light set.
    SetNoShadowsKeywords();
    EXPECT_EQ(int(mask()), int(Off));
}

TEST_F(ShadowMapTest, ShadowsAndSoftShadowsNeedTheDeviceAndTheQualityLevel)
{
    // One condition is broken at a time and mended before the next, so each refusal has a single
    // cause. Restricted non-power-of-two support is enough.
    GraphicsCaps& caps = Caps();
    caps.cubeShadowMapsCapable = true;
    caps.renderTextureFormatSupported[kRTFormatDepth] = true;
    caps.npotRenderTextureSupport = kNPOTRestricted;
    EXPECT_TRUE(ShadowMapsSupported());
    caps.npotRenderTextureSupport = kNPOTNone;
    EXPECT_FALSE(ShadowMapsSupported());
    caps.npotRenderTextureSupport = kNPOTRestricted;
    caps.cubeShadowMapsCapable = false;
    EXPECT_FALSE(ShadowMapsSupported());
    caps.cubeShadowMapsCapable = true;
    caps.renderTextureFormatSupported[kRTFormatDepth] = false;
    EXPECT_FALSE(ShadowMapsSupported());

    // Three things have to agree: the device flag, a shadow level of 2 and a distance above 0.
    // Each in turn forbids soft shadows while the other two allow them.
    Quality().shadows = 2;
    Quality().shadowDistance = 50.0f;
    caps.noSoftShadows = true;  // this device
    EXPECT_FALSE(SoftShadowsAllowed());
    caps.noSoftShadows = false;
    EXPECT_TRUE(SoftShadowsAllowed());
    Quality().shadows = 1;
    EXPECT_FALSE(SoftShadowsAllowed());
    Quality().shadows = 2;
    Quality().shadowDistance = 0.0f;
    EXPECT_FALSE(SoftShadowsAllowed());
}

TEST(ShadowMapSizeTest, TheSizeFollowsTheScreenTheResolutionAndTheMemory)
{
    GraphicsCaps caps;
    caps.maxRenderBufferSize = 4096;
    caps.maxCubeMapSize = 2048;
    struct Case
    {
        int type;
        int width, height;
        float rectW, rectH;
        int shift;
        float memoryMB;
        int maxRenderBuffer;
        int expected;
    };
    // The longer side of the light's share of the screen is scaled, rounded to a power of two and
    // halved once per shift: 4096 with shift 3 gives 512. Memory lowers the ceiling below 480 MB:
    // a point light gets 512 at 479 and 1024 at 480. The 4 x 4 view would come to 16 and then 2,
    // so the lower limit of 32 holds.
    const Case cases[] = {
        // 3.8 · 1024 = 3891: the next power of two is 4096.
        {kLightDirectional, 1024, 768, 1, 1, 0, 480, 4096, 4096},
        {kLightDirectional, 1024, 768, 1, 1, 0, 480, 2048, 2048},  // the render-buffer limit
        {kLightDirectional, 1024, 768, 1, 1, 0, 256, 4096, 2048},
        {kLightDirectional, 1024, 768, 1, 1, 3, 480, 4096, 512},
        {kLightDirectional, 4, 4, 1, 1, 3, 480, 4096, 32},  // the lower limit
        // A tenth of 640: 2 · 64 = 128.
        {kLightSpot, 640, 480, 0.1f, 0.1f, 0, 480, 4096, 128},
        {kLightSpot, 640, 480, 0.1f, 0.1f, 2, 480, 4096, 32},
        {kLightSpot, 640, 480, 0.1f, 0.1f, 3, 480, 4096, 16},
        {kLightSpot, 640, 480, 1, 1, 0, 256, 4096, 1024},
        {kLightPoint, 640, 480, 1, 1, 0, 256, 4096, 512},
        {kLightPoint, 2048, 2048, 1, 1, 0, 479, 4096, 512},
        {kLightPoint, 2048, 2048, 1, 1, 0, 480, 4096, 1024},
        {kLightPoint, 640, 480, 0.01f, 0.01f, 0, 480, 4096, 16},
    };
    for (const Case& c : cases)
    {
        caps.videoMemoryMB = c.memoryMB;
        caps.maxRenderBufferSize = c.maxRenderBuffer;
        EXPECT_EQ(CalculateShadowMapSize(c.type, c.width, c.height, c.rectW, c.rectH, c.shift, caps), c.expected)
            << "type " << c.type << " " << c.width << "x" << c.height << " shift " << c.shift << " " << c.memoryMB
            << " MB";
    }
    // caps still holds the last row's memory and render-buffer limit here.
    EXPECT_EQ(CalculateShadowMapSize(7, 640, 480, 1, 1, 0, caps), 128) << "any other light type";
}

TEST(ShadowMapSizeTest, TheBudgetHalvesTheMapUntilItFitsAndGivesUpBelowFiveTexels)
{
    GraphicsCaps caps;  // no native depth: a depth map keeps 4 colour bytes and 2 depth bytes per texel
    // Were this 0, the sizes below would cost nothing and the budget would have nothing to cut.
    const int64_t bytesPerTexel = GetShadowMapMemoryBytes(1, 1, kRTFormatDepth, false, caps);
    ASSERT_GT(bytesPerTexel, 0);
    struct Case
    {
        int size;
        float memoryMB;
        int64_t usedBytes;
        bool fits;
        int expected;
    };
    const Case cases[] = {
        {1024, 480.0f, 0, true, 1024},
        // 30 % of 16 MB is 4.8 MB: 1024² of 6 bytes is too much, 512² is not.
        {1024, 16.0f, 0, true, 512},
        // With 15 MB in use, 30 % of the last MB: 256² is 384 KB, 128² fits.
        {1024, 16.0f, 15 * 1024 * 1024, true, 128},
        // Nothing left: halving stops below 10 texels, and that is below 5.
        {1024, 16.0f, 16 * 1024 * 1024, false, 4},
    };
    for (const Case& c : cases)
    {
        // Width and height go in as the wish and come back as the result.
        int width = c.size;
        int height = c.size;
        EXPECT_EQ(FitShadowMapToMemoryBudget(width, height, kRTFormatDepth, false, c.memoryMB, c.usedBytes, caps), c.fits)
            << c.size << " at " << c.memoryMB << " MB, " << c.usedBytes << " used";
        // The size is written back on failure too: eight halvings take 1024 down to 4.
        EXPECT_EQ(width, c.expected);
        EXPECT_EQ(height, c.expected);
        if (c.fits)
        {
            // Budget and map are compared in whole kilobytes, strictly below: for 16 MB with 15 in
            // use, 30 % of 1024 is 307, and 128 x 128 at 6 bytes is 96.
            EXPECT_LT(GetShadowMapMemoryBytes(width, height, kRTFormatDepth, false, caps) / 1024,
                      int64_t(0.3f * float(int64_t(c.memoryMB * 1024) - c.usedBytes / 1024)));
        }
    }
    // A cube map counts its six faces of colour.
    EXPECT_EQ(GetShadowMapMemoryBytes(16, 16, kRTFormatARGB32, true, caps), 16 * 16 * (4 * 6 + 2));
}

TEST(ShadowCasterSortTest, KeysPackMeshTransformAndDepthAndItemsSortByHashThenKey)
{
    struct Case
    {
        uint32_t mesh;
        int transformType;
        float depth;
        uint32_t expected;
    };
    // The key holds the low 16 bits of the mesh number, 2 bits of transform type and 14 bits of
    // depth. 0x12345 loses its top digit, type 6 keeps 6 & 3 = 2, and 0.5 · 16383 is cut to 8191.
    // Depth is held to 0 to 1, as -3 or 1.5 would otherwise spill into the type bits.
    const Case cases[] = {
        {0x12345u, 1, 0.5f, (0x2345u << 16) | (1u << 14) | 8191u},
        {7u, 6, 0.0f, (7u << 16) | (2u << 14)},
        {7u, 0, -3.0f, 7u << 16},
        {7u, 0, 1.0f, (7u << 16) | 16383u},
        {7u, 0, 1.5f, (7u << 16) | 16383u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeShadowCasterSortKey(c.mesh, c.transformType, c.depth), c.expected) << c.depth;

    // The second number of each item is the hash and the first the key. The hash decides first, 1
    // before 2 before 3; the two items of hash 2 go by key, 3 before 5.
    std::vector<ShadowCasterSortItem> items = {{5, 2, 0, 0}, {3, 2, 1, 1}, {9, 1, 2, 2}, {1, 3, 3, 3}};
    std::sort(items.begin(), items.end());
    std::vector<int> order;
    for (const ShadowCasterSortItem& item : items)
        order.push_back(item.casterIndex);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0, 3}));
}

TEST_F(ShadowMapTest, CastersDrawFrontToBackWithinAHashAndCountInTheStatistics)
{
    // The caster pass reads the colour, so it is part of the caster hash.
    Shader* shader = NewShader(
        "Shader \"Caster\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } SubShader { Pass { Tags { "
        "\"LightMode\" = \"ShadowCaster\" } SetTexture [_MainTex] { constantColor [_Color] combine constant } } } }");
    Material* red = NewMaterial(shader);
    Material* blue = NewMaterial(shader);
    red->SetColor(FastPropertyName("_Color"), ColorRGBAf(1, 0, 0, 1));
    blue->SetColor(FastPropertyName("_Color"), ColorRGBAf(0, 0, 1, 1));
    red->GetProperties();
    blue->GetProperties();
    // Depth along -z through an orthographic view: 0 at z = 0, 1 at z = -10.
    ShadowCullData data;
    data.shadowWorldToClip.SetOrtho(-10, 10, -10, 10, 0, 10);
    // Elements 10 and 14 are the scale and offset of z, so z = -6 comes out as depth 0.6.
    data.shadowWorldToClip[10] = -0.1f;
    data.shadowWorldToClip[14] = 0.0f;
    struct Entry
    {
        const char* name;
        Material* material;
        float z;
    };
    // "e" lies at depth 2, past the far end, and sorts as 1, behind "d" at 0.8; it is drawn all
    // the same.
    const Entry entries[] = {{"a", red, -6}, {"b", blue, -2}, {"c", red, -1}, {"d", blue, -8}, {"e", red, -20}};
    // Both vectors get their full size first, since the casters keep pointers into them and
    // growing would move the elements.
    std::vector<SceneNode> nodes(std::size(entries));
    std::vector<AABB> bounds(std::size(entries));
    dynamic_array<ShadowCaster> casters(kMemTempAlloc);
    dynamic_array<ShadowCasterPart> parts(kMemTempAlloc);
    std::vector<std::tuple<uint32_t, float, std::string>> expected;
    for (size_t i = 0; i < std::size(entries); ++i)
    {
        JournalRenderer& renderer = Journaled(entries[i].name, {entries[i].material}, Vector3f(0, 0, entries[i].z));
        renderer.ClearDirtyFlags();
        nodes[i].renderer = &renderer;
        bounds[i] = renderer.GetCachedWorldAABB();
        ShadowCasterPart part;
        part.shader = shader;
        part.material = entries[i].material;
        parts.push_back(part);
        ShadowCaster caster;
        caster.node = &nodes[i];
        caster.bounds = &bounds[i];
        // endPart is one past the last part, so each caster owns a single part here.
        caster.firstPart = int(i);
        caster.endPart = int(i) + 1;
        // Bit n means cascade n: 3 is cascades 0 and 1. No caster has bit 2, which the empty
        // second run relies on.
        caster.cascadeMask = i == 1 ? 2u : 3u;  // "b" only in cascade 1
        casters.push_back(caster);
        if (i != 1)
            expected.emplace_back(entries[i].material->GetShadowCasterHash(), std::min(-entries[i].z / 10, 1.0f),
                                  entries[i].name);
    }
    // Fixed-function caster passes hash alike whatever their colours, so
    // here the depth decides; the hash order is the sort test's.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> order;
    for (auto& e : expected)
        order.push_back(std::get<2>(e));

    // The counter runs on, so the checks compare with its value from before the draws.
    const int before = GetGfxDevice()->GetFrameStats().shadowCasters;
    m_Journal.clear();
    EXPECT_EQ(RenderShadowCasters(0, casters, parts, data), 4);
    EXPECT_EQ(m_Journal, order);
    EXPECT_EQ(GetGfxDevice()->GetFrameStats().shadowCasters, before + 4);

    m_Journal.clear();
    EXPECT_EQ(RenderShadowCasters(2, casters, parts, data), 0) << "no caster in cascade 2";
    EXPECT_TRUE(m_Journal.empty());
    EXPECT_EQ(GetGfxDevice()->GetFrameStats().shadowCasters, before + 4);
}

TEST_F(ShadowMapTest, NoReceiversOrNoCastersGiveNoMapAndLeaveNoTextureTaken)
{
    Caps().renderTextureFormatSupported[kRTFormatDepth] = true;
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 10, 0));
    ActiveLight active;
    active.light = sun;
    active.lightType = kLightDirectional;
    ShadowCullData data;
    SceneCullingParameters params;
    params.cullingMask = ~0u;
    data.sceneCullParameters = &params;
    data.viewportWidth = 64;
    data.viewportHeight = 64;
    data.shadowRange = 20;
    data.projectionNear = 0.3f;
    data.projectionFar = 100;
    ShadowCascadeInfo info;
    Matrix4x4f matrices[4];
    const size_t taken = GetTempRenderTexturePool().GetTakenCount();
    const int created = GetTempRenderTexturePool().GetCreatedCount();
    // A default-made box is empty and so means no receivers. The second call has receivers, but
    // the renderer lists in params were left empty, so no caster is found.
    EXPECT_EQ(RenderShadowMap(data, info, active, MinMaxAABB(), matrices), nullptr) << "no receivers";
    const MinMaxAABB receivers(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    EXPECT_EQ(RenderShadowMap(data, info, active, receivers, matrices), nullptr) << "no casters";
    // A null result must leave nothing for the caller to release, so the taken count has to be
    // back where it started.
    EXPECT_EQ(GetTempRenderTexturePool().GetTakenCount(), taken);
    EXPECT_EQ(GetTempRenderTexturePool().GetCreatedCount(), created + 1) << "the map was made, then given back";
}

TEST_F(ShadowMapTest, TwoCascadesShareAHalfHeightMapSideBySideAndOneCascadeKeepsABorder)
{
    // The Null device is no GL ES device, so the quality level's cascades
    // count; a 64-pixel view with shift 0 asks for 256.
    Caps().renderTextureFormatSupported[kRTFormatDepth] = true;
    Caps().maxRenderBufferSize = 4096;
    Caps().videoMemoryMB = 512.0f;
    Quality().shadowProjection = 0;
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 10, 0));
    // A quarter turn about x takes the light's forward axis from +z to -y.
    sun->GetGameObject()->GetTransform()->SetRotation(Quaternionf(0.7071068f, 0, 0, 0.7071068f));  // straight down
    sun->GetShadows().m_Type = 1;
    // Resolution 3 means shift 0, so 3.8 · 64 = 243 goes up to 256.
    sun->GetShadows().m_Resolution = 3;
    Shader* shader = PassShader("Caster", {"ForwardBase", "ShadowCaster"});
    JournalRenderer& nearBox = Journaled("near", {NewMaterial(shader)}, Vector3f(0, 0.5f, -3));
    JournalRenderer& farBox = Journaled("far", {NewMaterial(shader)}, Vector3f(0, 0.5f, -30));
    std::vector<SceneNode> nodes(2);
    nodes[0].renderer = &nearBox;
    nodes[1].renderer = &farBox;
    // Nodes and bounds are paired by index, and the list below keeps bare pointers to both, so
    // neither may grow afterwards.
    std::vector<AABB> bounds = {nearBox.GetCachedWorldAABB(), farBox.GetCachedWorldAABB()};
    SceneCullingParameters params;
    params.cullingMask = ~0u;
    params.rendererLists[kDynamicRenderers] = {bounds.data(), nodes.data(), 2};

    // The camera at (0, 1, 0) looking down -z: near 0.3, far 100, range 40.
    ShadowCullData data;
    Matrix4x4f view, projection, shadowProjection;
    // The view moves the world the opposite way to the camera, hence -1 for a camera at height 1.
    view.SetTranslate(Vector3f(0, -1, 0));
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    shadowProjection.SetPerspective(60.0f, 1.0f, 0.3f, 40.0f);
    InvertMatrix4x4Full(projection * view, data.clipToWorld);
    ExtractClipPlanes(projection * view, data.cameraCullingPlanes);
    // The shadow planes end at 40 while the matrices reach to 100. The ratio 40 / 100 set below
    // ties the two together and has to be kept in step with them.
    ExtractClipPlanes(shadowProjection * view, data.shadowCullingPlanes);
    data.shadowWorldToClip = projection * view;
    data.cameraPosition = Vector3f(0, 1, 0);
    data.projectionNear = 0.3f;
    data.projectionFar = 100.0f;
    data.shadowRange = 40.0f;
    data.shadowRangeRatio = 0.4f;
    data.viewportWidth = data.viewportHeight = 64;
    data.sceneCullParameters = &params;
    // A thin slab of ground inside the range of 40, with both boxes above it, one for each slice.
    const MinMaxAABB receivers(Vector3f(-20, -0.1f, -39), Vector3f(20, 0.1f, -0.5f));
    ActiveLight active;
    active.light = sun;
    active.lightType = kLightDirectional;

    for (int cascades : {2, 1})
    {
        Quality().shadowCascades = cascades;
        ShadowCascadeInfo info;
        Matrix4x4f matrices[4];
        // Emptying the log makes the viewports found below belong to this round alone.
        m_Device->ClearLog();
        RenderTexture* map = RenderShadowMap(data, info, active, receivers, matrices);
        ASSERT_NE(map, nullptr) << cascades;
        EXPECT_EQ(info.cascadeCount, cascades);
        EXPECT_EQ(map->GetWidth(), 256);
        // Two cells of 128 sit next to each other, 256 x 128; a single cascade gets the full
        // square.
        EXPECT_EQ(map->GetHeight(), cascades == 2 ? 128 : 256);
        std::vector<std::string> viewports;
        for (const GfxCall& call : m_Device->GetLog())
            if (call.name == "SetViewport")
                viewports.push_back(call.ToString());
        if (cascades == 2)
        {
            // A point on the ground in the far slice lands in the right half.
            const Vector3f uv = matrices[1].MultiplyPoint3(Vector3f(0, 0, -30));
            EXPECT_GE(uv.x, 0.5f);
            EXPECT_LE(uv.x, 1.0f);
            // The matrices lead straight to texture coordinates of the whole map, so the near
            // cascade ends at 0.5.
            const Vector3f nearUV = matrices[0].MultiplyPoint3(Vector3f(0, 0, -3));
            EXPECT_LE(nearUV.x, 0.5f);
            // Setting the target sets the whole map first; then one cell each.
            ASSERT_EQ(viewports.size(), 3u);
            EXPECT_EQ(viewports[1], "SetViewport(0, 0, 128, 128)");
            EXPECT_EQ(viewports[2], "SetViewport(128, 0, 128, 128)");
        }
        else
        {
            ASSERT_EQ(viewports.size(), 2u);
            // 256 less one texel on either side leaves 254, starting at 1.
            EXPECT_EQ(viewports[1], "SetViewport(1, 1, 254, 254)") << "the border stays cleared";
        }
        // A returned map stays taken in the pool until it is given back, so each round returns its
        // own.
        GetTempRenderTexturePool().ReleaseTempBuffer(map);
    }
}
