// The forward loop with lights, on the recording device: additive passes per
// pixel light with their scissor, and the light block's part of the
// batching key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Tests/Runtime/Camera/LampSupport.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"

class ForwardLitLoopTest : public RenderLoopTest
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
        if (HasFatalFailure())
            return;
        m_Settings = New<RenderSettings>();
        SetManagerByIndex(kRenderSettingsSlot, m_Settings);
        m_Quality = New<QualitySettings>();
        SetManagerByIndex(kQualitySettingsSlot, m_Quality);
    }
    QualitySetting& Quality() { return m_Quality->GetLevels()[size_t(m_Quality->GetCurrentIndex())]; }

    Light* MakeLight(int type, Vector3f position)
    {
        return MakeTestLamp(type, position);
    }
    static ActiveLight Active(Light* light, int renderMode = kLightRenderAuto)
    {
        ActiveLight active;
        active.light = light;
        active.lightType = light->GetType();
        active.renderMode = renderMode;
        active.cullingMask = 0xFFFFFFFFu;
        return active;
    }
    /// Every visible node lit by every active light.
    static void LightEveryNode(CullResults& results)
    {
        LightEveryNodeByEveryLight(results);
    }
    std::vector<std::string> Calls(const std::vector<std::string>& names) const
    {
        std::vector<std::string> out;
        for (const GfxCall& call : m_Device->GetLog())
            if (std::find(names.begin(), names.end(), call.name) != names.end())
                out.push_back(call.ToString());
        return out;
    }

    RenderSettings* m_Settings = nullptr;
    QualitySettings* m_Quality = nullptr;
};

TEST_F(ForwardLitLoopTest, AdditivePassesComeOnlyWithPixelLights)
{
    Mesh* mesh = MakeMesh();
    Material* material = NewMaterial(PassShader("Lit", {"ForwardBase", "ForwardAdd"}));
    CullResults results;
    results.visibleNodes.reserve(1);
    Add(results, *MakeMeshRenderer(mesh, material));
    results.activeLights.lights.push_back(Active(MakeLight(kLightPoint, Vector3f(0, 1, 0))));
    LightEveryNode(results);
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    RenderLoop& loop = *camera->GetRenderLoop();
    using namespace Pennaform;
    for (int budget : {0, 1})
    {
        SCOPED_TRACE(budget);
        Quality().pixelLightCount = budget;
        loop.PrepareFrame(results);
        loop.BuildQueues(results);
        ForwardPreparation prepared;
        PrepareForwardQueue(loop.GetOpaqueQueue(), prepared, &results);
        std::vector<int> modes;
        for (const RenderPassItem& item : prepared.items)
            modes.push_back(int((item.flags >> 8) & 0xFF));
        if (budget == 0)
            EXPECT_EQ(modes, (std::vector<int>{kLightModeForwardBase}));
        else
            EXPECT_EQ(modes, (std::vector<int>{kLightModeForwardBase, kLightModeForwardAdd}));
        // The unlit queue of the same objects: no cull results, no lights.
        PrepareForwardQueue(loop.GetOpaqueQueue(), prepared);
        EXPECT_EQ(prepared.items.size(), 1u);
    }
}

TEST_F(ForwardLitLoopTest, AdditivePassesDrawAtOnceWithTheLightsScissorAndRestoreIt)
{
    Quality().pixelLightCount = 2;
    m_Settings->SetAmbientLight(ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
    Mesh* mesh = MakeMesh();
    Material* material = NewMaterial(PassShader("Lit", {"ForwardBase", "ForwardAdd"}));
    CullResults results;
    results.visibleNodes.reserve(2);
    for (int i = 0; i < 2; ++i)
    {
        MeshRenderer* renderer = MakeMeshRenderer(mesh, material, Vector3f(float(i), 0, 0));
        renderer->SetSubsetIndex(0, 0);  // statically batched: a second pass does not break the batch
        Add(results, *renderer);
    }
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 0, 0));
    Light* second = MakeLight(kLightDirectional, Vector3f(0, 0, 0));
    Light* lamp = MakeLight(kLightPoint, Vector3f(0.5f, 0.5f, 0));
    results.activeLights.hasMainLight = 1;
    results.activeLights.lights.push_back(Active(sun));
    results.activeLights.lights.push_back(Active(second, kLightRenderImportant));
    ActiveLight point = Active(lamp);
    const float rect[4] = {0.25f, 0.5f, 0.5f, 0.25f};
    std::memcpy(point.screenRect, rect, sizeof rect);
    results.activeLights.lights.push_back(point);
    LightEveryNode(results);

    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    RenderLoop& loop = *camera->GetRenderLoop();
    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    m_Device->SetScissorRect(1, 2, 3, 4);  // the caller's scissor, given back after each local light
    m_Device->ClearLog();
    RenderForward(loop, loop.GetOpaqueQueue(), true, false, false, false);

    // Both base passes share one batch; each additive pass draws alone at
    // once, the point light's inside its screen rect (64 x 64 target), and
    // the caller's scissor comes back after each.
    const std::string lightScissor = "SetScissorRect(16, 32, 32, 16)";
    const std::string restore = "SetScissorRect(1, 2, 3, 4)";
    std::vector<std::string> calls;
    for (const GfxCall& call : m_Device->GetLog())
        if (call.name == "SetWorldMatrixAndType")
            calls.push_back(call.name);
        else if (call.name == "SetScissorRect" || call.name == "DisableScissor")
            calls.push_back(call.ToString());
    const std::string draw = "SetWorldMatrixAndType";
    EXPECT_EQ(calls, (std::vector<std::string>{draw, lightScissor, draw, restore,   // first object: sun, lamp
                                               draw, lightScissor, draw, restore,   // second object
                                               restore}));                          // the loop's own restore
    EXPECT_EQ(m_Device->CountCalls("BeginDynamicBatching") + m_Device->CountCalls("BeginStaticBatching"), 1);
    EXPECT_EQ(m_Device->CountCalls("DynamicBatchMesh"), 2);
    // The ambient goes to the device at half strength for every pass item.
    EXPECT_GE(int(Calls({"SetAmbient"}).size()), 4);
}

TEST_F(ForwardLitLoopTest, ThePreparationGivesEveryObjectTheBlockOfItsOwnSelection)
{
    // Objects at different places under a sun and point lights, some with
    // an additive pass and some without, the lights copied as light culling
    // does: each object's block is what selecting its own lights alone
    // writes, with the shader's additive pass deciding noAddPass.
    Quality().pixelLightCount = 1;
    m_Settings->SetAmbientLight(ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
    Mesh* mesh = MakeMesh();
    Material* withAdd = NewMaterial(PassShader("Lit", {"ForwardBase", "ForwardAdd"}));
    Material* baseOnly = NewMaterial(PassShader("Base only", {"ForwardBase"}));
    CullResults results;
    constexpr int kObjects = 7;
    results.visibleNodes.reserve(kObjects);
    std::vector<bool> additive;
    for (int i = 0; i < kObjects; ++i)
    {
        additive.push_back(i % 3 != 1);
        Add(results, *MakeMeshRenderer(mesh, additive.back() ? withAdd : baseOnly,
                                       Vector3f(float(i) - 3.0f, 0.5f * float(i % 2), 0)));
    }
    results.activeLights.hasMainLight = 1;
    results.activeLights.lights.push_back(Active(MakeLight(kLightDirectional, Vector3f(0, 0, 0))));
    const Vector3f lamps[] = {{-3, 1, 0}, {0, -1, 1}, {2, 0.5f, -1}, {3.5f, 2, 0}, {-1, 0, -2}};
    for (const Vector3f& at : lamps)
        results.activeLights.lights.push_back(Active(MakeLight(kLightPoint, at)));
    for (ActiveLight& light : results.activeLights.lights)
        light.UpdateSelectionInputs();
    LightEveryNode(results);

    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    RenderLoop& loop = *camera->GetRenderLoop();
    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    const std::vector<RenderQueueEntry>& queue = loop.GetOpaqueQueue();
    ASSERT_EQ(queue.size(), size_t(kObjects));
    ForwardPreparation prepared;
    PrepareForwardQueue(queue, prepared, &results);
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t k = 0; k < queue.size(); ++k)
    {
        SCOPED_TRACE(k);
        const VisibleNode& node = *queue[k].node;
        const size_t n = size_t(&node - results.visibleNodes.data());
        const bool hasAdd = additive[n];
        LightsBlockBuffer alone;
        const int32_t begin = results.lightIndexOffsets[n];
        SelectForwardLights(alone, results.lightIndices.data() + begin, results.lightIndexOffsets[n + 1] - begin,
                            results.activeLights, node, false, false, false, 1, !hasAdd,
                            ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
        const int32_t at = prepared.objects[k].lightBlock;
        ASSERT_GE(at, 0);
        ASSERT_LE(size_t(at) + alone.size(), prepared.blocks.size());
        EXPECT_EQ(std::memcmp(prepared.blocks.data() + at, alone.data(), alone.size()), 0);
        blocks.emplace_back(alone.begin(), alone.end());
        EXPECT_EQ(ForwardLightsBlockAt(alone, 0).pixelLightCount, hasAdd ? 1 : 0);
    }
    // The objects' choices differ: the comparison sees their own blocks.
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(std::unique(blocks.begin(), blocks.end()), blocks.end());
}

namespace
{
/// Probes that give every position the same non-zero SH.
class FlatProbes : public LightProbeSampler
{
public:
    int GetTetrahedronCount() const override { return 1; }
    void Interpolate(const Vector3f& position, int& tetrahedron, float outSH[27]) const override
    {
        tetrahedron = 0;
        for (int k = 0; k < 27; ++k)
            outSH[k] = 0.01f * float(k + 1) + position.x;
    }
};
}  // namespace

TEST_F(ForwardLitLoopTest, ObjectsWithoutListedLightsGetTheBlocksOfTheirOwnSelection)
{
    // Objects with empty light lists among lit ones, on a layer the main
    // light lights and on one it does not, drawn forward (with and without
    // an additive pass, lightmapped or not) or by the vertex-lit fallback,
    // with probes installed or not: each object's block is, byte for byte,
    // what selecting its own lights alone writes, and its passes are those
    // of a queue of it alone. Neighbours share shaders but not always modes.
    Quality().pixelLightCount = 1;
    m_Settings->SetAmbientLight(ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
    Mesh* mesh = MakeMesh();
    Material* withAdd = NewMaterial(PassShader("Lit", {"ForwardBase", "ForwardAdd"}));
    Material* baseOnly = NewMaterial(PassShader("Base only", {"ForwardBase"}));
    Material* vertexOnly = NewMaterial(PassShader("Vertex only", {"Vertex", "VertexLM"}));
    Material* const materials[] = {withAdd, baseOnly, vertexOnly};
    CullResults results;
    constexpr int kObjects = 24;
    constexpr int kDarkLayer = 5;  // not lit by the main light in the masked worlds
    results.visibleNodes.reserve(kObjects);
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < kObjects; ++i)
    {
        MeshRenderer* renderer = MakeMeshRenderer(mesh, materials[(i / 2) % 3], Vector3f(float(i % 7) - 3.0f, 0.5f, 0));
        if (i % 4 >= 2)
            renderer->GetGameObject()->SetLayer(kDarkLayer);
        if (i % 5 == 0)
            renderer->SetLightmapIndex(2);
        renderer->SetUseLightProbes(i % 2 == 0);
        renderers.push_back(renderer);
        Add(results, *renderer);
    }
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 0, 0));
    Light* lamp = MakeLight(kLightPoint, Vector3f(1, 1, 0));
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    RenderLoop& loop = *camera->GetRenderLoop();
    const FlatProbes probes;

    struct World
    {
        const char* name;
        bool mainLight;
        uint32_t sunMask;
        bool probes;
    };
    const World worlds[] = {
        {"no lights at all", false, ~0u, false},
        {"a main light on every layer", true, ~0u, false},
        {"a main light off one layer", true, ~(1u << kDarkLayer), false},
        {"a main light off one layer, probes", true, ~(1u << kDarkLayer), true},
        {"no main light, probes", false, ~0u, true},
    };
    for (const World& world : worlds)
    {
        SCOPED_TRACE(world.name);
        results.activeLights.lights.clear();
        results.activeLights.hasMainLight = world.mainLight ? 1 : 0;
        if (world.mainLight)
        {
            results.activeLights.lights.push_back(Active(sun));
            results.activeLights.lights.back().cullingMask = world.sunMask;
        }
        results.activeLights.lights.push_back(Active(lamp));
        for (ActiveLight& light : results.activeLights.lights)
            light.UpdateSelectionInputs();
        // Every third object is lit by every light; the others list none.
        results.lightIndexOffsets.clear();
        results.lightIndices.clear();
        for (int n = 0; n < kObjects; ++n)
        {
            results.lightIndexOffsets.push_back(int32_t(results.lightIndices.size()));
            if (n % 3 == 1)
                for (size_t l = 0; l < results.activeLights.lights.size(); ++l)
                    results.lightIndices.push_back(int32_t(l));
        }
        results.lightIndexOffsets.push_back(int32_t(results.lightIndices.size()));
        InstallLightProbeSampler(world.probes ? &probes : nullptr);

        loop.PrepareFrame(results);
        loop.BuildQueues(results);
        const std::vector<RenderQueueEntry>& queue = loop.GetOpaqueQueue();
        ASSERT_EQ(queue.size(), size_t(kObjects));
        ForwardPreparation prepared;
        PrepareForwardQueue(queue, prepared, &results);
        std::vector<std::vector<uint8_t>> unlistedBlocks;
        for (size_t k = 0; k < queue.size(); ++k)
        {
            const VisibleNode& node = *queue[k].node;
            const size_t n = size_t(&node - results.visibleNodes.data());
            SCOPED_TRACE(n);
            Material* material = materials[(n / 2) % 3];
            const bool vertexLit = material == vertexOnly;
            LightsBlockBuffer alone;
            const int32_t begin = results.lightIndexOffsets[n];
            SelectForwardLights(alone, results.lightIndices.data() + begin, results.lightIndexOffsets[n + 1] - begin,
                                results.activeLights, node, renderers[n]->IsLightmapped(), false, vertexLit, 1,
                                material == baseOnly, m_Settings->GetAmbientInActiveSpace());
            const int32_t at = prepared.objects[k].lightBlock;
            ASSERT_GE(at, 0);
            ASSERT_LE(size_t(at) + alone.size(), prepared.blocks.size());
            EXPECT_EQ(std::memcmp(prepared.blocks.data() + at, alone.data(), alone.size()), 0);
            if (n % 3 != 1)
                unlistedBlocks.emplace_back(alone.begin(), alone.end());
            const std::vector<RenderQueueEntry> single(1, queue[k]);
            ForwardPreparation singlePrepared;
            PrepareForwardQueue(single, singlePrepared, &results);
            std::vector<uint32_t> passes, singlePasses;
            for (const RenderPassItem& item : prepared.items)
                if (item.objectIndex == int32_t(k))
                    passes.push_back(item.flags);
            for (const RenderPassItem& item : singlePrepared.items)
                singlePasses.push_back(item.flags);
            EXPECT_EQ(passes, singlePasses);
            EXPECT_FALSE(passes.empty());
        }
        // The unlisted objects' own selections differ where the world
        // makes them (main light or not, vertex-lit, probes).
        std::sort(unlistedBlocks.begin(), unlistedBlocks.end());
        const size_t kinds = size_t(std::unique(unlistedBlocks.begin(), unlistedBlocks.end()) - unlistedBlocks.begin());
        EXPECT_GE(kinds, world.sunMask != ~0u || world.probes ? 3u : 2u);
    }
    InstallLightProbeSampler(nullptr);
}

TEST_F(ForwardLitLoopTest, AQueuesPassListAndObjectDataAreThoseOfItsEntriesPreparedOneByOne)
{
    // Neighbouring entries of one shader, lightmapped or not (the vertex-lit
    // fallback then takes another sub-shader), some with listed lights and
    // some without, some naming their sub-shader, in worlds with and without
    // lights: the whole queue's pass list is, entry by entry in queue order,
    // that of each entry in a queue of its own, and so is each entry's
    // object data.
    Quality().pixelLightCount = 1;
    Mesh* mesh = MakeMesh();
    Material* withAdd = NewMaterial(PassShader("Lit", {"ForwardBase", "ForwardAdd"}));
    // Vertex-lit only, with a sub-shader for lightmapped objects and another
    // for the rest.
    Material* split = NewMaterial(NewShader(
        "Shader \"Split\" { SubShader { Pass { Tags { \"LightMode\" = \"VertexLM\" } SetTexture [_MainTex] { "
        "combine texture } } } SubShader { Pass { Tags { \"LightMode\" = \"Vertex\" } SetTexture [_MainTex] { "
        "combine texture } } } }"));
    Material* const materials[] = {split, withAdd};
    CullResults results;
    constexpr int kObjects = 20;
    results.visibleNodes.reserve(kObjects);
    for (int i = 0; i < kObjects; ++i)
    {
        MeshRenderer* renderer = MakeMeshRenderer(mesh, materials[(i / 4) % 2], Vector3f(float(i % 7) - 3.0f, 0.5f, 0));
        if (i % 4 < 2)
            renderer->SetLightmapIndex(2);
        Add(results, *renderer);
    }
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 0, 0));
    Light* lamp = MakeLight(kLightPoint, Vector3f(1, 1, 0));
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    RenderLoop& loop = *camera->GetRenderLoop();
    for (bool lights : {false, true})
    {
        SCOPED_TRACE(lights ? "lights" : "no lights");
        results.activeLights.lights.clear();
        results.activeLights.hasMainLight = lights ? 1 : 0;
        results.lightIndexOffsets.clear();
        results.lightIndices.clear();
        if (lights)
        {
            results.activeLights.lights.push_back(Active(sun));
            results.activeLights.lights.push_back(Active(lamp));
            for (ActiveLight& light : results.activeLights.lights)
                light.UpdateSelectionInputs();
            // From the fourth object on, every third lists both lights.
            for (int n = 0; n < kObjects; ++n)
            {
                results.lightIndexOffsets.push_back(int32_t(results.lightIndices.size()));
                if (n >= 3 && n % 3 == 0)
                    for (int32_t l = 0; l < 2; ++l)
                        results.lightIndices.push_back(l);
            }
            results.lightIndexOffsets.push_back(int32_t(results.lightIndices.size()));
        }
        loop.PrepareFrame(results);
        loop.BuildQueues(results);
        // Some entries of the split shader name their sub-shader, as a
        // replacement's do.
        std::vector<RenderQueueEntry> queue = loop.GetOpaqueQueue();
        ASSERT_EQ(queue.size(), size_t(kObjects));
        for (size_t k = 0; k < queue.size(); ++k)
            if (queue[k].material == split && k % 4 == 0)
                queue[k].subShaderIndex = 1;
        ForwardPreparation prepared;
        PrepareForwardQueue(queue, prepared, &results);
        std::vector<RenderPassItem> oneByOne;
        std::set<int32_t> subShaders;
        for (size_t k = 0; k < queue.size(); ++k)
        {
            SCOPED_TRACE(k);
            const std::vector<RenderQueueEntry> single(1, queue[k]);
            ForwardPreparation alone;
            PrepareForwardQueue(single, alone, &results);
            for (const RenderPassItem& item : alone.items)
                oneByOne.push_back({int32_t(k), item.flags});
            ASSERT_EQ(alone.objects.size(), 1u);
            EXPECT_EQ(prepared.objects[k].subShaderIndex, alone.objects[0].subShaderIndex);
            EXPECT_EQ(prepared.objects[k].invScale, alone.objects[0].invScale);
            EXPECT_EQ(prepared.objects[k].lodFade, alone.objects[0].lodFade);
            EXPECT_GE(prepared.objects[k].lightBlock, 0);
            subShaders.insert(prepared.objects[k].subShaderIndex);
        }
        EXPECT_EQ(subShaders.size(), 2u);
        ASSERT_EQ(prepared.items.size(), oneByOne.size());
        for (size_t i = 0; i < oneByOne.size(); ++i)
        {
            EXPECT_EQ(prepared.items[i].objectIndex, oneByOne[i].objectIndex) << "at " << i;
            EXPECT_EQ(prepared.items[i].flags, oneByOne[i].flags) << "at " << i;
        }
    }
}

TEST_F(ForwardLitLoopTest, SeededQueuesPreparedWithRunsEqualThemPreparedEntryByEntry)
{
    // Per seed: renderers in runs of one material (one pass, two passes, lit
    // with an additive pass, vertex-lit only with a lightmapped sub-shader),
    // lightmapped in runs of their own; some entries name their sub-shader,
    // some have no shader, some a lightmap copy that is not current; in
    // worlds without light lists, with lists (empty up to the second half,
    // then some with lights; or empty lists of the first half only) and no
    // main light, without pixel lights, and with a main light that some
    // layers do not take (an empty list's block then depends on the node).
    // The queue prepared with its runs of like entries listed in the tight
    // loop equals the queue prepared entry by entry: object data, light
    // blocks and pass list.
    Mesh* mesh = MakeMesh();
    Material* const materials[] = {
        NewMaterial(PassShader("One", {""})),
        NewMaterial(PassShader("Two", {"", ""})),
        NewMaterial(PassShader("Lit", {"ForwardBase", "ForwardAdd"})),
        NewMaterial(NewShader(
            "Shader \"Split\" { SubShader { Pass { Tags { \"LightMode\" = \"VertexLM\" } SetTexture [_MainTex] { "
            "combine texture } } } SubShader { Pass { Tags { \"LightMode\" = \"Vertex\" } SetTexture [_MainTex] { "
            "combine texture } } } }")),
    };
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 0, 0));
    Light* lamp = MakeLight(kLightPoint, Vector3f(1, 1, 0));
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    RenderLoop& loop = *camera->GetRenderLoop();
    const auto sameBlocks = [](const ForwardLightsBlock& a, const ForwardLightsBlock& b) {
        const int lights = a.pixelLightCount + a.vertexLightCount;
        return std::memcmp(a.sh, b.sh, sizeof a.sh) == 0 && a.mainLight == b.mainLight &&
               a.pixelLightCount == b.pixelLightCount && a.vertexLightCount == b.vertexLightCount &&
               std::memcmp(&a.pixelFade, &b.pixelFade, sizeof(float)) == 0 &&
               std::memcmp(&a.vertexFade, &b.vertexFade, sizeof(float)) == 0 &&
               std::equal(a.GetLights(), a.GetLights() + lights, b.GetLights());
    };
    constexpr int kUnlitLayer = 5;
    for (uint32_t seed : {31u, 32u, 33u})
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        constexpr int kObjects = 160;
        CullResults results;
        results.visibleNodes.reserve(kObjects);
        Material* material = materials[0];
        bool lightmapped = false;
        for (int i = 0; i < kObjects; ++i)
        {
            if (random() % 4 == 0)
                material = materials[random() % std::size(materials)];
            if (random() % 6 == 0)
                lightmapped = !lightmapped;
            MeshRenderer* renderer =
                MakeMeshRenderer(mesh, material, Vector3f(float(int(random() % 9)) - 4.0f, 0.5f, float(i % 5)));
            if (lightmapped)
                renderer->SetLightmapIndex(int(random() % 3));
            if (random() % 5 == 0)
                renderer->GetGameObject()->SetLayer(kUnlitLayer);
            Add(results, *renderer);
        }
        loop.PrepareFrame(results);
        loop.BuildQueues(results);
        std::vector<RenderQueueEntry> queue = loop.GetOpaqueQueue();
        ASSERT_EQ(queue.size(), size_t(kObjects));
        for (RenderQueueEntry& entry : queue)
        {
            const uint32_t roll = random() % 30;
            if (roll == 0)
                entry.shader = nullptr;
            else if (roll == 1)
                entry.subShaderIndex = int16_t(random() % 2);
            else if (roll == 2)
                entry.lightmapStamp = 0;  // the renderer is read
        }
        struct World
        {
            const char* what;
            bool lists;
            bool mainLight;
            int pixelLights;
            int listedNodes;
            int firstLit;  // lights are listed for some nodes from this one on
        };
        for (const World& world :
             {World{"no lists", false, false, 1, 0, 0}, World{"lists", true, false, 1, kObjects, kObjects / 2},
              World{"empty lists of the first nodes", true, false, 1, kObjects / 2, kObjects},
              World{"no pixel lights", true, false, 0, kObjects, kObjects / 2},
              World{"main light", true, true, 1, kObjects, kObjects / 2}})
        {
            SCOPED_TRACE(world.what);
            Quality().pixelLightCount = world.pixelLights;
            results.activeLights.lights.clear();
            results.activeLights.hasMainLight = world.mainLight ? 1 : 0;
            results.lightIndexOffsets.clear();
            results.lightIndices.clear();
            if (world.lists)
            {
                results.activeLights.lights.push_back(Active(sun));
                results.activeLights.lights.push_back(Active(lamp));
                results.activeLights.lights[0].cullingMask = ~(1u << kUnlitLayer);
                for (ActiveLight& light : results.activeLights.lights)
                    light.UpdateSelectionInputs();
                for (int n = 0; n < world.listedNodes; ++n)
                {
                    results.lightIndexOffsets.push_back(int32_t(results.lightIndices.size()));
                    if (n >= world.firstLit && random() % 5 == 0)
                        for (int32_t l = int32_t(random() % 2); l < 2; ++l)
                            results.lightIndices.push_back(l);
                }
                results.lightIndexOffsets.push_back(int32_t(results.lightIndices.size()));
            }
            // Short lists in storage of their own size: a read past them is
            // a read past the storage.
            std::vector<int32_t> shortOffsets;
            if (world.lists && world.listedNodes < kObjects)
            {
                shortOffsets.assign(results.lightIndexOffsets.begin(), results.lightIndexOffsets.end());
                results.lightIndexOffsets =
                    dynamic_array<int32_t>(shortOffsets.data(), shortOffsets.size(), kMemTempAlloc);
            }
            ForwardPreparation withRuns;
            ForwardPreparation oneByOne;
            PrepareForwardQueue(queue, withRuns, &results);
            SetForwardQueueRunsEnabled(false);
            PrepareForwardQueue(queue, oneByOne, &results);
            SetForwardQueueRunsEnabled(true);
            if (!shortOffsets.empty())
                results.lightIndexOffsets = dynamic_array<int32_t>(kMemTempAlloc);

            ASSERT_EQ(withRuns.objects.size(), oneByOne.objects.size());
            ASSERT_EQ(withRuns.blocks.size(), oneByOne.blocks.size());
            for (size_t k = 0; k < queue.size(); ++k)
            {
                SCOPED_TRACE(k);
                const ForwardObjectData& a = withRuns.objects[k];
                const ForwardObjectData& b = oneByOne.objects[k];
                EXPECT_EQ(a.subShaderIndex, b.subShaderIndex);
                EXPECT_EQ(std::memcmp(&a.invScale, &b.invScale, sizeof(float)), 0);
                EXPECT_EQ(std::memcmp(&a.lodFade, &b.lodFade, sizeof(float)), 0);
                ASSERT_EQ(a.lightBlock, b.lightBlock);
                if (a.lightBlock >= 0)
                {
                    EXPECT_TRUE(sameBlocks(ForwardLightsBlockAt(withRuns.blocks, size_t(a.lightBlock)),
                                           ForwardLightsBlockAt(oneByOne.blocks, size_t(b.lightBlock))));
                }
            }
            ASSERT_EQ(withRuns.items.size(), oneByOne.items.size());
            for (size_t i = 0; i < oneByOne.items.size(); ++i)
            {
                EXPECT_EQ(withRuns.items[i].objectIndex, oneByOne.items[i].objectIndex) << "at " << i;
                EXPECT_EQ(withRuns.items[i].flags, oneByOne.items[i].flags) << "at " << i;
            }
        }
    }
}

TEST(ForwardDrawStateLights, SHBitsAndFadesInTheBatchingKey)
{
    ActiveLight lights[2];
    const auto make = [&](const ForwardLightsBlock& head, const ActiveLight* light) {
        LightsBlockBuffer buffer(sizeof(head) + sizeof(light));
        std::memcpy(buffer.data(), &head, sizeof(head));
        std::memcpy(buffer.data() + sizeof(head), &light, sizeof(light));
        return buffer;
    };
    ForwardLightsBlock head;
    head.pixelLightCount = 1;
    for (int k = 0; k < 27; ++k)
        head.sh[k] = 0.1f * float(k + 1);
    head.pixelFade = 0.5f;
    head.vertexFade = 0.25f;

    struct Case
    {
        const char* name;
        void (*change)(ForwardLightsBlock&);
        bool otherLight;
        bool equal;
    };
    const Case cases[] = {
        {"identical", [](ForwardLightsBlock&) {}, false, true},
        {"an SH coefficient's last bit",
         [](ForwardLightsBlock& b) { b.sh[13] = std::nextafter(b.sh[13], 10.0f); }, false, false},
        {"pixel fade within 1e-6", [](ForwardLightsBlock& b) { b.pixelFade += 5e-7f; }, false, true},
        {"vertex fade within 1e-6", [](ForwardLightsBlock& b) { b.vertexFade -= 5e-7f; }, false, true},
        {"pixel fade beyond 1e-6", [](ForwardLightsBlock& b) { b.pixelFade += 3e-6f; }, false, false},
        {"vertex fade beyond 1e-6", [](ForwardLightsBlock& b) { b.vertexFade += 3e-6f; }, false, false},
        {"another main light", [](ForwardLightsBlock& b) { b.mainLight = reinterpret_cast<const ActiveLight*>(&b); },
         false, false},
        {"another pixel light", [](ForwardLightsBlock&) {}, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ForwardLightsBlock changed = head;
        c.change(changed);
        const LightsBlockBuffer a = make(head, &lights[0]);
        const LightsBlockBuffer b = make(changed, c.otherLight ? &lights[1] : &lights[0]);
        ForwardDrawState first, second;
        first.rendererType = second.rendererType = 1;
        first.lightBlock = &ForwardLightsBlockAt(a, 0);
        second.lightBlock = &ForwardLightsBlockAt(b, 0);
        EXPECT_EQ(first == second, c.equal);
    }
    // A state without a block never matches, not even itself.
    ForwardDrawState none;
    EXPECT_FALSE(none == none);
}
