// Screen-space shadows on the recording device. The light pre-pass's
// lights: which get shadows, the keywords and textures their lighting passes
// see, the collection of a directional light's map (its far-plane rays
// against GLM) and the blur that only soft shadows under a quality level
// with soft shadows get. The forward loop on a device that collects: the
// main light's receivers drawn with their shadow-collector passes.
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/PrePassShadows.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCascades.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"

// Direct tests pass m_Setup to RenderPrePassLightShadows, while loop tests put a copy of m_Data
// into a CullResults. Both describe the same scene with one casting box and reach it through
// m_Params by pointer. SetUp wires these members together, and a test alters Caps(), Quality() or
// a copy of m_Setup to make its case.
class PrePassShadowsTest : public RenderLoopTest
{
protected:
    void InitializeMoreClasses() override
    {
        RenderLoopTest::InitializeMoreClasses();
        GetLightClassBinding().initialize();
    }
    // The device hands out its capabilities as const; the cast lets tests change them in place. A
    // change stays until it is overwritten, so tests that vary a capability between cases set it
    // in each one.
    static GraphicsCaps& Caps() { return const_cast<GraphicsCaps&>(GetGfxDevice()->GetCaps()); }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        if (HasFatalFailure())
            return;
        SetManagerByIndex(kRenderSettingsSlot, New<RenderSettings>());
        m_Quality = New<QualitySettings>();
        SetManagerByIndex(kQualitySettingsSlot, m_Quality);
        RegisterShadowKeywords();
        Caps().renderTextureFormatSupported[kRTFormatDepth] = true;
        Caps().cubeShadowMapsCapable = true;
        Caps().hasRenderToCubemap = true;
        Caps().maxRenderBufferSize = 4096;
        Caps().maxCubeMapSize = 1024;
        Caps().videoMemoryMB = 512.0f;
        // Soft shadows exist on the device played here; the quality level
        // decides.
        Caps().noSoftShadows = false;
        // 2 allows soft shadows, 1 turns them hard and 0 allows none.
        Quality().shadows = 2;
        Quality().shadowDistance = 40.0f;
        Quality().shadowProjection = 0;
        Quality().shadowCascades = 1;

        // The hidden shaders by name, as the built-in resources give them.
        auto* mapper = New<ScriptMapper>();
        // The code under test gets these shaders by name, and a test checks the name again through
        // the recorded material. One simple pass is enough, since nothing here looks at pixels.
        for (const char* name : {"Hidden/Internal-PrePassCollectShadows", "Hidden/Shadow-ScreenBlur"})
        {
            Shader* shader = NewShader(std::string("Shader \"") + name +
                                       "\" { Properties { _MainTex (\"\", 2D) = \"white\" {} } SubShader { Pass { "
                                       "SetTexture [_MainTex] { combine texture } } } }");
            mapper->AddShader(shader, shader->GetShaderName());
        }
        SetManagerByIndex(kScriptMapperSlot, mapper);

        m_Camera = MakeCamera("eye", 0.0f, Vector3f(0, 1, 0));
        m_Camera->ResetAspect();
        GetRenderManager().SetCurrentCamera(m_Camera);
        // Declares _ShadowMapTexture so that the texture handed to the lighting pass can be read
        // back with LightingShadowTexture().
        m_Lighting = NewMaterial(NewShader("Shader \"Lighting\" { Properties { _ShadowMapTexture (\"\", 2D) = "
                                           "\"white\" {} } SubShader { Pass { SetTexture [_ShadowMapTexture] { "
                                           "combine texture } } } }"));

        // One caster above the ground, seen by a camera at (0, 1, 0) looking
        // down -z (near 0.3, far 100, shadow range 40).
        Shader* caster = PassShader("Caster", {"ForwardBase", "ShadowCaster"});
        JournalRenderer& box = Journaled("box", {NewMaterial(caster)}, Vector3f(0, 0.5f, -3));
        m_Nodes.resize(1);
        m_Nodes[0].renderer = &box;
        m_Bounds = {box.GetCachedWorldAABB()};
        m_Params.cullingMask = ~0u;
        // The list takes raw pointers into m_Bounds and m_Nodes, whose entries run in parallel.
        // Growing either vector after this could leave m_Params pointing at freed memory.
        m_Params.rendererLists[kDynamicRenderers] = {m_Bounds.data(), m_Nodes.data(), 1};
        Matrix4x4f view, projection, shadowProjection;
        view.SetTranslate(Vector3f(0, -1, 0));
        projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
        // The same view cut off at the shadow range of 40 instead of the far plane at 100; 40 /
        // 100 is also the shadowRangeRatio below.
        shadowProjection.SetPerspective(60.0f, 1.0f, 0.3f, 40.0f);
        InvertMatrix4x4Full(projection * view, m_Data.clipToWorld);
        ExtractClipPlanes(projection * view, m_Data.cameraCullingPlanes);
        ExtractClipPlanes(shadowProjection * view, m_Data.shadowCullingPlanes);
        m_Data.shadowWorldToClip = projection * view;
        m_Data.cameraPosition = Vector3f(0, 1, 0);
        m_Data.projectionNear = 0.3f;
        m_Data.projectionFar = 100.0f;
        m_Data.shadowRange = 40.0f;
        m_Data.shadowRangeRatio = 0.4f;
        m_Data.viewportWidth = m_Data.viewportHeight = 64;
        // A pointer, not a copy: a test that changes m_Params, such as the caster count, changes
        // what m_Setup and copies of m_Data lead to.
        m_Data.sceneCullParameters = &m_Params;

        m_Setup.camera = m_Camera;
        m_Setup.cullData = &m_Data;
        m_Setup.cascades = &m_Cascades;
        // A thin slab of ground in front of the camera that ends at z = -39, just inside the
        // shadow range.
        m_Setup.receivers = MinMaxAABB(Vector3f(-20, -0.1f, -39), Vector3f(20, 0.1f, -0.5f));
        // Copied once, so a test that changes the quality level afterwards has to set this in its
        // set-up too.
        m_Setup.qualityShadows = Quality().shadows;
        m_Setup.worldToCamera = view;
    }
    void TearDown() override
    {
        GetTempRenderTexturePool().DestroyAll();
        RenderLoopTest::TearDown();
    }
    QualitySetting& Quality() { return m_Quality->GetLevels()[size_t(m_Quality->GetCurrentIndex())]; }
    // Builds an active light of the given type and shadow type (0 none, 1 hard, 2 soft) on a game
    // object of its own. The light is configured before FinishLoad, then attached, and the object
    // is activated last. Spot and point lights hang at (0, 4, -3), straight above the box at (0,
    // 0.5, -3) and within their range of 10.
    ActiveLight MakeActive(int type, int shadowType)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("lamp");
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(type == kLightDirectional ? Vector3f(0, 10, 0) : Vector3f(0, 4, -3));
        // A quarter turn about x, since 0.7071 is both the sine and the cosine of half of 90
        // degrees; it takes +z to -y.
        transform->SetRotation(Quaternionf(0.7071068f, 0, 0, 0.7071068f));  // straight down
        auto* light = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
        light->Reset();
        light->SetType(type);
        light->SetRange(10.0f);
        light->GetShadows().m_Type = shadowType;
        // Strength 0.75 leaves 1 - 0.75 = 0.25 of the light, the value expected in
        // _LightShadowData.x.
        light->GetShadows().m_Strength = 0.75f;
        light->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*light);
        gameObject->Activate();
        ActiveLight active;
        active.light = light;
        active.lightType = type;
        active.visibleOnScreen = 1;
        active.screenRect[2] = active.screenRect[3] = 0.5f;
        // Not null, so the light counts as having a shadowed-light entry; one case sets it to null
        // to take that away.
        active.shadowedEntry = &m_ShadowedEntry;
        return active;
    }
    static bool On(ShaderKeyword keyword) { return GlobalShaderKeywords().IsEnabled(keyword); }
    // Counts the clears in the device log whose printed arguments equal args exactly. The first
    // argument separates clears of the same colour: the forward loop's collection uses 3, while
    // the pre-pass collection and the blur use 1.
    int Clears(const char* args) const
    {
        int count = 0;
        for (const GfxCall& call : m_Device->GetLog())
            if (call.name == "Clear" && call.ToString() == std::string("Clear(") + args + ")")
                ++count;
        return count;
    }
    // Gives the bare address of the texture set on the lighting material. Callers cast their
    // RenderTexture to ShaderTexture before comparing, because a base class part can have a
    // different address from the whole object.
    const void* LightingShadowTexture() const { return m_Lighting->GetTexture(FastPropertyName("_ShadowMapTexture")); }

    QualitySettings* m_Quality = nullptr;
    Camera* m_Camera = nullptr;
    Material* m_Lighting = nullptr;
    std::vector<SceneNode> m_Nodes;
    std::vector<AABB> m_Bounds;
    SceneCullingParameters m_Params;
    ShadowCullData m_Data;
    ShadowCascadeInfo m_Cascades;
    PrePassShadowSetup m_Setup;
    int32_t m_ShadowedEntry = 0;
};

TEST(PrePassShadowTypeTest, HardOnlyQualityTurnsSoftShadowsHard)
{
    struct Case
    {
        int light, quality, drawn;
    };
    // In these six cases the drawn type is the smaller of the two: soft (2) under hard-only
    // quality (1) gives 1, and a light with 0 stays at 0.
    for (const Case& c : {Case{2, 1, 1}, Case{1, 1, 1}, Case{0, 1, 0}, Case{2, 2, 2}, Case{1, 2, 1}, Case{0, 2, 0}})
        EXPECT_EQ(PrePassShadowType(c.light, c.quality), c.drawn) << c.light << " " << c.quality;
}

TEST_F(PrePassShadowsTest, LightsWithoutShadowsThisFrameDrawWithShadowsOffAndTakeNoTexture)
{
    struct Case
    {
        const char* name;
        bool emptyReceivers, noEntry;
        int quality;
        bool noCasters;
    };
    // Each case takes away one thing a shadow needs and leaves the rest in place, so a null result
    // is down to that one.
    const Case cases[] = {
        {"empty receivers", true, false, 2, false},
        {"no shadowed-light entry", false, true, 2, false},
        {"quality shadows 0", false, false, 0, false},
        {"nothing casts", false, false, 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PrePassShadowSetup setup = m_Setup;
        if (c.emptyReceivers)
            setup.receivers = MinMaxAABB();
        setup.qualityShadows = c.quality;
        // m_Params is shared by the cases, so the count has to go back to 1 for those that have
        // casters.
        m_Params.rendererLists[kDynamicRenderers].count = c.noCasters ? 0 : 1;
        ActiveLight active = MakeActive(kLightDirectional, 1);
        if (c.noEntry)
            active.shadowedEntry = nullptr;
        // Plays the state left by an earlier shadowed light: the call has to switch this keyword
        // off itself, even though it draws no map.
        GlobalShaderKeywords().Enable(kKeywordShadowsDepth);
        EXPECT_EQ(RenderPrePassLightShadows(setup, active, m_Lighting), nullptr);
        EXPECT_TRUE(On(kKeywordShadowsOff));
        EXPECT_FALSE(On(kKeywordShadowsDepth));
        EXPECT_FALSE(On(kKeywordShadowsScreen));
        EXPECT_EQ(GetTempRenderTexturePool().GetTakenCount(), 0u);
    }
}

TEST_F(PrePassShadowsTest, ADirectionalLightsMapIsCollectedAlongTheFarPlaneRaysAndBlurredOnlyWhenSoft)
{
    struct Case
    {
        const char* name;
        int lightShadows, quality;
        bool noSoftShadows;
        bool blurred;
    };
    // A blur needs a soft light, a quality level of 2 and a device with soft shadows. The last two
    // cases keep the light soft and take away the quality level and the device support in turn.
    const Case cases[] = {
        {"hard", 1, 2, false, false},
        {"soft", 2, 2, false, true},
        {"soft under hard-only quality", 2, 1, false, false},
        {"soft on a device without soft shadows", 2, 2, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Caps().noSoftShadows = c.noSoftShadows;
        Quality().shadows = c.quality;
        PrePassShadowSetup setup = m_Setup;
        setup.qualityShadows = c.quality;
        ActiveLight active = MakeActive(kLightDirectional, c.lightShadows);
        // The counter is not reset between cases, so the test compares the difference.
        const int before = GetLastPrePassCollect().collections;
        m_Device->ClearLog();
        RenderTexture* shadows = RenderPrePassLightShadows(setup, active, m_Lighting);
        ASSERT_NE(shadows, nullptr);
        EXPECT_EQ(GetLastPrePassCollect().collections, before + 1);
        // The collected texture is the camera's size; the blur draws into a
        // second one of that size, both cleared to "lit" first.
        EXPECT_EQ(shadows->GetWidth(), 64);
        EXPECT_EQ(shadows->GetHeight(), 64);
        EXPECT_EQ(Clears("1, (1, 0, 1, 0), 1, 0"), c.blurred ? 2 : 1);
        // The one still taken is the returned texture, which the caller holds until it releases it
        // at the end of the case.
        EXPECT_EQ(GetTempRenderTexturePool().GetTakenCount(), 1u) << "the map and an unblurred input went back";
        // The lighting passes read a screen-space texture.
        EXPECT_TRUE(On(kKeywordShadowsScreen));
        EXPECT_FALSE(On(kKeywordShadowsDepth));
        EXPECT_FALSE(On(kKeywordShadowsOff));
        // Soft stays on for a soft light whether or not it was blurred.
        EXPECT_EQ(On(kKeywordShadowsSoft), PrePassShadowType(c.lightShadows, c.quality) == 2);
        EXPECT_EQ(LightingShadowTexture(), static_cast<ShaderTexture*>(shadows));
        int index = -1;
        ASSERT_TRUE(FindBuiltinVector("_ShadowOffsets3", index));
        EXPECT_EQ(GetGfxDevice()->GetBuiltinParamValues().GetVectorParam(index),
                  Vector4f(0.5f / 64, 0.5f / 64, 0, 0));
        ASSERT_TRUE(FindBuiltinVector("_LightShadowData", index));
        EXPECT_FLOAT_EQ(GetGfxDevice()->GetBuiltinParamValues().GetVectorParam(index).x, 0.25f);
        GetTempRenderTexturePool().ReleaseTempBuffer(shadows);
    }

    // The quad's normals are the camera-local rays to the far plane at the
    // viewport's corners (0, 0), (1, 0), (1, 1), (0, 1), z forward.
    const PrePassCollectRecord& record = GetLastPrePassCollect();
    // The record describes the latest collection, here that of the last case.
    ASSERT_NE(record.material, nullptr);
    EXPECT_EQ(record.material->GetShader()->GetShaderName(), "Hidden/Internal-PrePassCollectShadows");
    const float farPlane = m_Camera->GetProjectionFar();
    const float halfHeight = farPlane * std::tan(glm::radians(m_Camera->GetFieldOfView() * 0.5f));
    const float halfWidth = halfHeight * m_Camera->GetAspect();
    const glm::vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k)
    {
        // Turns the corner's 0 to 1 into -1 to 1 and scales the half extents by it: corner (1, 0)
        // gives (halfWidth, -halfHeight, farPlane).
        const glm::vec3 expected((corners[k].x * 2 - 1) * halfWidth, (corners[k].y * 2 - 1) * halfHeight, farPlane);
        EXPECT_NEAR(record.rays[k].x, expected.x, 1e-2f) << k;
        EXPECT_NEAR(record.rays[k].y, expected.y, 1e-2f) << k;
        EXPECT_NEAR(record.rays[k].z, expected.z, 1e-2f) << k;
    }
}

TEST_F(PrePassShadowsTest, SpotAndPointLightsSampleTheirMapsThemselves)
{
    for (const int type : {kLightSpot, kLightPoint})
    {
        SCOPED_TRACE(type);
        ActiveLight active = MakeActive(type, 2);
        const int before = GetLastPrePassCollect().collections;
        RenderTexture* map = RenderPrePassLightShadows(m_Setup, active, m_Lighting);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(GetLastPrePassCollect().collections, before) << "only directional lights collect";
        EXPECT_EQ(map->IsCubemap(), type == kLightPoint);
        EXPECT_EQ(LightingShadowTexture(), static_cast<ShaderTexture*>(map));
        EXPECT_EQ(On(kKeywordShadowsCube), type == kLightPoint);
        EXPECT_EQ(On(kKeywordShadowsDepth), type == kLightSpot);
        EXPECT_TRUE(On(kKeywordShadowsSoft)) << "soft shadows allowed";
        int index = -1;
        ASSERT_TRUE(FindBuiltinVector("_ShadowOffsets0", index));
        // The first sample offset is minus half a texel in x and y. It is worked out from the map
        // that came back, since MakeActive sets no resolution.
        EXPECT_EQ(GetGfxDevice()->GetBuiltinParamValues().GetVectorParam(index),
                  Vector4f(-0.5f / float(map->GetWidth()), -0.5f / float(map->GetHeight()), 0, 0));
        GetTempRenderTexturePool().ReleaseTempBuffer(map);
    }
}

TEST_F(PrePassShadowsTest, TheForwardLoopCollectsTheMainLightsShadowsOnlyOnDevicesThatCan)
{
    Caps().renderTextureCapable = true;
    Caps().shaderCapsLevel = 30;
    Caps().npotRenderTextureSupport = kNPOTRestricted;
    ASSERT_TRUE(ShadowMapsSupported());
    Shader* shader = PassShader("Receiver", {"ForwardBase", "ShadowCaster", "ShadowCollector"});
    // The ground is the visible receiver. The box is not added to the results, so its entry in the
    // journal comes from the shadow map's caster list.
    JournalRenderer& ground = Journaled("ground", {NewMaterial(shader)}, Vector3f(0, -0.5f, -6));

    struct Case
    {
        const char* name;
        bool capable;
        int shadowType;
        bool collected, blurred;
    };
    const Case cases[] = {
        {"a device that samples maps", false, 1, false, false},
        {"hard, collected", true, 1, true, false},
        {"soft, collected and blurred", true, 2, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Caps().shadowCollectionCapable = c.capable;
        CullResults results;
        results.visibleNodes.reserve(1);
        Add(results, ground);
        // The results free their shadow cull data (a plain aligned record).
        void* memory = std::aligned_alloc(16, (sizeof(ShadowCullData) + 15) & ~size_t(15));
        // The copy still points at m_Params, so the box is found as a caster. The size above is
        // rounded up to a multiple of 16, as aligned_alloc asks for: 100 bytes would become 112.
        results.shadowCullData = new (memory) ShadowCullData(m_Data);
        results.activeLights.hasMainLight = 1;
        ActiveLight sun = MakeActive(kLightDirectional, c.shadowType);
        sun.cullingMask = 0xFFFFFFFFu;
        sun.light->GetShadows().m_Resolution = 3;  // a 256 map for the 64-pixel view
        results.activeLights.lights.push_back(sun);
        // Node n takes its lights from lightIndices, from lightIndexOffsets[n] up to but not
        // including lightIndexOffsets[n + 1]. Node 0 has the range 0 to 1, whose one entry is
        // light 0, the sun.
        results.lightIndexOffsets.push_back(0);
        results.lightIndexOffsets.push_back(1);
        results.lightIndices.push_back(0);
        RenderLoop& loop = *m_Camera->GetRenderLoop();
        m_Camera->SetupRender(kRenderFlagSetRenderTarget);
        loop.PrepareFrame(results);
        loop.BuildQueues(results);
        // Emptied after the queues are built, so that the journal and the log hold just what
        // RenderForward does.
        m_Journal.clear();
        m_Device->ClearLog();
        RenderForward(loop, loop.GetOpaqueQueue(), true, false, false, false);

        // The box casts into the map; the ground is drawn once more for the
        // collection when there is one, before its base pass.
        EXPECT_EQ(m_Journal, c.collected ? (std::vector<std::string>{"box", "ground", "ground"})
                                         : (std::vector<std::string>{"box", "ground"}));
        EXPECT_EQ(Clears("3, (1, 0, 1, 0), 1, 0"), c.collected ? 1 : 0);
        EXPECT_EQ(Clears("1, (1, 0, 1, 0), 1, 0"), c.blurred ? 1 : 0);
        // The receivers sampled the screen-sized texture, or the map.
        int index = -1;
        ASSERT_TRUE(FindBuiltinVector("_ShadowOffsets3", index));
        // The offset is half a texel and so tells which texture was used: 0.5 / 64 = 0.0078 for
        // the collected one, 0.5 / 256 = 0.00195 for the map.
        const Vector4f offsets = GetGfxDevice()->GetBuiltinParamValues().GetVectorParam(index);
        if (c.collected)
            EXPECT_EQ(offsets, Vector4f(0.5f / 64, 0.5f / 64, 0, 0));
        else
            EXPECT_EQ(offsets, Vector4f(0.5f / 256, 0.5f / 256, 0, 0));
        EXPECT_EQ(GetTempRenderTexturePool().GetTakenCount(), 0u) << "everything went back";
    }
}

TEST_F(PrePassShadowsTest, ThePrePassHandsTheMainLightsScreenSpaceShadowsToTheForwardLeftovers)
{
    Caps().renderTextureCapable = true;
    Caps().shaderCapsLevel = 30;
    Caps().npotRenderTextureSupport = kNPOTRestricted;
    // The ground's shader has the two pre-pass passes. The leftover's has a ForwardBase pass and
    // neither of those, so it is left to the forward drawing that follows, lit by the same sun.
    Shader* prePass = NewShader(
        "Shader \"PrePass\" { SubShader { "
        "Pass { Tags { \"LightMode\" = \"PrePassBase\" } SetTexture [_MainTex] { combine texture } } "
        "Pass { Tags { \"LightMode\" = \"PrePassFinal\" } SetTexture [_MainTex] { combine texture } } } }");
    JournalRenderer& ground = Journaled("ground", {NewMaterial(prePass)}, Vector3f(0, -0.5f, -6));
    JournalRenderer& leftover = Journaled("leftover", {NewMaterial(PassShader("Forward", {"ForwardBase"}))},
                                          Vector3f(1, -0.5f, -6));
    CullResults results;
    results.visibleNodes.reserve(2);
    Add(results, ground);
    Add(results, leftover);
    void* memory = std::aligned_alloc(16, (sizeof(ShadowCullData) + 15) & ~size_t(15));
    results.shadowCullData = new (memory) ShadowCullData(m_Data);
    results.activeLights.hasMainLight = 1;
    ActiveLight sun = MakeActive(kLightDirectional, 1);
    sun.cullingMask = 0xFFFFFFFFu;
    sun.light->GetShadows().m_Resolution = 3;
    results.activeLights.lights.push_back(sun);
    // Both nodes share the one sun: offsets 0, 1 and 2 give node 0 the range 0 to 1 and node 1 the
    // range 1 to 2, and both ranges hold light index 0.
    for (int n = 0; n < 2; ++n)
    {
        results.lightIndexOffsets.push_back(n);
        results.lightIndices.push_back(0);
    }
    results.lightIndexOffsets.push_back(2);

    const int before = GetLastPrePassCollect().collections;
    m_Camera->SetupRender(kRenderFlagSetRenderTarget);
    // Takes the place of the separate PrepareFrame, BuildQueues and RenderForward calls of the
    // forward test, so the hand-over from the pre-pass to the leftovers is the loop's own work.
    m_Camera->GetRenderLoop()->Run(2, results);
    // One collection has to serve both objects; a second would mean that the leftover did not
    // reuse the texture of the pre-pass.
    EXPECT_EQ(GetLastPrePassCollect().collections, before + 1);
    // The leftover's base pass sampled the 64 x 64 collected texture, not a
    // 256 map of its own.
    int index = -1;
    ASSERT_TRUE(FindBuiltinVector("_ShadowOffsets3", index));
    EXPECT_EQ(GetGfxDevice()->GetBuiltinParamValues().GetVectorParam(index), Vector4f(0.5f / 64, 0.5f / 64, 0, 0));
    EXPECT_EQ(std::count(m_Journal.begin(), m_Journal.end(), "leftover"), 1);
    // The collected texture is the frame's: it goes back with the loop's
    // other temporaries, after the leftovers used it.
    m_Camera->GetRenderLoop()->ReleaseTemporaryTextures();
    EXPECT_EQ(GetTempRenderTexturePool().GetTakenCount(), 0u);
}
