/*
 * Checks how forward rendering picks shadow receivers, publishes the shader values for sampling a
 * shadow map, and treats a shadow texture handed in by the caller. The fixture fills a render
 * queue and the matching light blocks by hand, so the collector can be called directly, without a
 * cull or a camera loop before it. The last test goes through a camera's own loop instead, in the
 * order PrepareFrame, BuildQueues, RenderForward. Queue entries and light blocks hold raw
 * pointers, so the fixture keeps the nodes and lights they point to until the test ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/ForwardShadows.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"

class ForwardShadowsTest : public RenderLoopTest
{
protected:
    void InitializeMoreClasses() override
    {
        RenderLoopTest::InitializeMoreClasses();
        GetLightClassBinding().initialize();
    }
    void ConfigureCaps(GraphicsCaps& caps) override
    {
        caps.cubeShadowMapsCapable = true;
        caps.renderTextureFormatSupported[kRTFormatDepth] = true;
        caps.npotRenderTextureSupport = kNPOTRestricted;
    }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // tested here before the managers are touched.
        if (HasFatalFailure())
            return;
        SetManagerByIndex(kRenderSettingsSlot, New<RenderSettings>());
        m_Quality = New<QualitySettings>();
        SetManagerByIndex(kQualitySettingsSlot, m_Quality);
        Quality().shadows = 1;
        Quality().shadowDistance = 30.0f;
        // Receivers anywhere: close fit with the range far away.
        Quality().shadowProjection = 0;
        m_Data.shadowRange = 1e6f;
        m_Data.useShadowSphere = 0;
        // With a zero normal and distance 1 a plane evaluates to 1 at any point, so no receiver
        // position is cut off by these planes.
        for (Plane& plane : m_Data.shadowCullingPlanes)
            plane = Plane(0, 0, 0, 1);
        m_Worldtocamera.SetIdentity();
    }
    QualitySetting& Quality() { return m_Quality->GetLevels()[size_t(m_Quality->GetCurrentIndex())]; }
    // The type and shadow type go in after Reset, which would overwrite them, and before
    // FinishLoad and Activate, so both already see the final values.
    Light* MakeLight(int type, Vector3f position, int shadowType)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("lamp");
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* light = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
        light->Reset();
        light->SetType(type);
        light->GetShadows().m_Type = shadowType;
        light->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*light);
        gameObject->Activate();
        return light;
    }
    // The returned reference survives later calls: growing the vector moves the unique_ptrs, while
    // the ActiveLight itself stays where it is on the heap.
    ActiveLight& Active(Light* light)
    {
        m_Active.push_back(std::make_unique<ActiveLight>());
        ActiveLight& active = *m_Active.back();
        active.light = light;
        active.lightType = light->GetType();
        return active;
    }
    /// One queue entry at position with a block of that main light and
    /// those per-pixel lights.
    void AddObject(Shader* shader, Vector3f position, const ActiveLight* main, std::vector<const ActiveLight*> pixel)
    {
        JournalRenderer& renderer = Journaled("r" + std::to_string(m_Nodes.size()), {NewMaterial(shader)}, position);
        m_Nodes.push_back(std::make_unique<VisibleNode>(NodeOf(renderer)));
        RenderQueueEntry entry;
        entry.node = m_Nodes.back().get();
        entry.shader = shader;
        entry.material = renderer.GetMaterial(0).Dereference();
        m_Queue.push_back(entry);
        ForwardObjectData object;
        object.subShaderIndex = 0;
        // lightBlock is a byte offset into blocks, read before this object's block is appended.
        // The first object gets 0 and, if it has no per-pixel lights, the second gets
        // sizeof(ForwardLightsBlock).
        object.lightBlock = int32_t(m_Prepared.blocks.size());
        // Objects and queue entries are appended in step, so index i names the same renderer in
        // both. Skipping one of the two pushes would pair later entries with the wrong lights.
        m_Prepared.objects.push_back(object);
        ForwardLightsBlock block;
        block.mainLight = main;
        block.pixelLightCount = int32_t(pixel.size());
        const size_t at = m_Prepared.blocks.size();
        // A block has variable length: the header, then pixelLightCount light pointers directly
        // behind it. Two per-pixel lights therefore add sizeof(block) plus two pointers.
        m_Prepared.blocks.resize(at + sizeof(block) + pixel.size() * sizeof(const ActiveLight*));
        std::memcpy(m_Prepared.blocks.data() + at, &block, sizeof(block));
        // An empty vector may return null from data(), and memcpy must not be given null even for
        // zero bytes.
        if (!pixel.empty())
            std::memcpy(m_Prepared.blocks.data() + at + sizeof(block), pixel.data(),
                        pixel.size() * sizeof(const ActiveLight*));
    }
    /// A shader whose additive pass has shadow variants.
    Shader* ShadowedAddShader()
    {
        return NewShader(
            "Shader \"Lit\" { SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" } SetTexture [_MainTex] { "
            "combine texture } } Pass { Tags { \"LightMode\" = \"ForwardAdd\" } Program \"vp\" { SubProgram \"gles \" "
            "{ Keywords { \"SHADOWS_DEPTH\" } \"!!GLES\" } SubProgram \"gles \" { Keywords { \"SHADOWS_OFF\" } "
            "\"!!GLES\" } } } } }");
    }

    QualitySettings* m_Quality = nullptr;
    ShadowCullData m_Data;
    Matrix4x4f m_Worldtocamera;
    // Held by pointer because light blocks and the tests keep the addresses of these objects while
    // more are added.
    std::vector<std::unique_ptr<ActiveLight>> m_Active;
    std::vector<std::unique_ptr<VisibleNode>> m_Nodes;
    std::vector<RenderQueueEntry> m_Queue;
    ForwardPreparation m_Prepared;
};

// The queue order decides: the first entry's light casts no shadows and is passed over, the second
// entry's sun is taken, and the other shadowed light comes too late.
TEST_F(ForwardShadowsTest, TheFirstShadowedMainLightOfTheQueueTakesOnlyItsOwnReceivers)
{
    Shader* shader = PassShader("Base", {"ForwardBase"});
    const ActiveLight& unshadowed = Active(MakeLight(kLightDirectional, Vector3f(0, 0, 0), 0));
    const ActiveLight& sun = Active(MakeLight(kLightDirectional, Vector3f(0, 0, 0), 1));
    const ActiveLight& other = Active(MakeLight(kLightDirectional, Vector3f(0, 0, 0), 2));
    AddObject(shader, Vector3f(0, 0, 0), &unshadowed, {});
    AddObject(shader, Vector3f(2, 0, 0), &sun, {});
    AddObject(shader, Vector3f(0, 5, 0), &other, {});
    AddObject(shader, Vector3f(-3, 0, 0), &sun, {});
    AddObject(shader, Vector3f(9, 9, 9), &sun, {});
    // This last object is lit by the sun too, but does not receive shadows. Counting it would
    // stretch the bounds to 9.5 on all axes.
    m_Nodes.back()->renderer->SetReceiveShadows(false);

    ForwardShadows shadows;
    CollectForwardShadowReceivers(m_Queue, m_Prepared, m_Data, m_Worldtocamera, true, shadows);
    EXPECT_EQ(shadows.main.light, &sun);
    // The sun's receivers sit at x = 2 and x = -3 and reach half a unit each way, giving -3.5 to
    // 2.5. The object at y = 5 belongs to another light, so y stays within half a unit.
    EXPECT_EQ(shadows.main.receiverBounds.m_Min, Vector3f(-3.5f, -0.5f, -0.5f));
    EXPECT_EQ(shadows.main.receiverBounds.m_Max, Vector3f(2.5f, 0.5f, 0.5f));
    EXPECT_TRUE(shadows.locals.empty());

    // The padding is a fixed 0.01 per side, not a share of the size: x spans 6 units and y spans
    // 1, yet both grow by the same amount.
    PadShadowReceiverBounds(shadows.main.receiverBounds);
    EXPECT_EQ(shadows.main.receiverBounds.m_Min, Vector3f(-3.51f, -0.51f, -0.51f));
    EXPECT_EQ(shadows.main.receiverBounds.m_Max, Vector3f(2.51f, 0.51f, 0.51f));
}

TEST_F(ForwardShadowsTest, ReceivingSetsTheMatrixTheMapAndHalfTexelOffsets)
{
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 0, 0), 1);
    Camera* camera = MakeCamera("eye");
    RenderTexture* map = GetTempRenderTexturePool().GetTempBuffer(256, 128, 1, kRTFormatARGB32);
    ASSERT_NE(map, nullptr);
    Matrix4x4f matrix;
    matrix.SetScale(Vector3f(2, 3, 4));
    SetupShadowReceiving(*camera, *sun, map, matrix);
    BuiltinShaderParamValues& params = GetGfxDevice()->GetBuiltinParamValues();
    int index = 0;
    ASSERT_TRUE(FindBuiltinMatrix("_World2Shadow", index));
    // Element 5 is the second diagonal entry whether the matrix is stored by rows or by columns,
    // so it must hold the y scale of 3.
    EXPECT_EQ(params.GetMatrixParam(index)[5], 3.0f);
    // Half a texel in each direction for a 256 x 128 map. Bit 0 of the index picks the sign of x
    // and bit 1 the sign of y. The divisors are powers of two, so the values are exact and can be
    // compared with EXPECT_EQ.
    const Vector4f expected[4] = {{-0.5f / 256, -0.5f / 128, 0, 0},
                                  {0.5f / 256, -0.5f / 128, 0, 0},
                                  {-0.5f / 256, 0.5f / 128, 0, 0},
                                  {0.5f / 256, 0.5f / 128, 0, 0}};
    for (int i = 0; i < 4; ++i)
    {
        const std::string name = "_ShadowOffsets" + std::to_string(i);
        ASSERT_TRUE(FindBuiltinVector(name.c_str(), index));
        EXPECT_EQ(params.GetVectorParam(index), expected[i]) << name;
    }
    GetTempRenderTexturePool().ReleaseTempBuffer(map);
}

TEST_F(ForwardShadowsTest, AGivenMainShadowTextureIsSampledAsItIsAndStaysTheCallers)
{
    // The light pre-pass's leftovers: the main light's shadows were
    // collected to the screen already, so the loop renders no map of its
    // own and leaves the texture taken for the pre-pass to give back.
    GraphicsCaps& caps = const_cast<GraphicsCaps&>(GetGfxDevice()->GetCaps());
    caps.renderTextureCapable = true;
    caps.shaderCapsLevel = 30;
    // Without shadow support the loop could leave out the map for that reason alone, and the
    // checks below would prove nothing.
    ASSERT_TRUE(ShadowMapsSupported());
    Mesh* mesh = MakeMesh();
    Shader* caster = PassShader("Lit", {"ForwardBase", "ShadowCaster"});
    CullResults results;
    results.visibleNodes.reserve(1);
    Add(results, *MakeMeshRenderer(mesh, NewMaterial(caster), Vector3f(0, 0, 0)));
    // The results free their shadow cull data (a plain aligned record).
    void* memory = std::aligned_alloc(16, (sizeof(ShadowCullData) + 15) & ~size_t(15));
    // The block's size was rounded up to a multiple of 16, as aligned_alloc expects: 40 bytes
    // would become 48, while 48 stays 48.
    results.shadowCullData = new (memory) ShadowCullData(m_Data);
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 10, 0), 1);
    ActiveLight active;
    active.light = sun;
    active.lightType = kLightDirectional;
    active.cullingMask = 0xFFFFFFFFu;
    results.activeLights.hasMainLight = 1;
    results.activeLights.lights.push_back(active);
    // Neighbouring offsets bracket a node's slice of lightIndices. Node 0 owns the range from 0 up
    // to 1, which holds the index 0 and so leads to the light just added.
    results.lightIndexOffsets.push_back(0);
    results.lightIndexOffsets.push_back(1);
    results.lightIndices.push_back(0);

    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    RenderLoop& loop = *camera->GetRenderLoop();
    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    RenderTexture* collected = pool.GetTempBuffer(64, 32, 0, kRTFormatARGB32);
    ASSERT_NE(collected, nullptr);
    // Read after the test's own buffer was taken, so a later rise can come from the render alone.
    const int created = pool.GetCreatedCount();
    // Drops the calls logged during preparation, so that the count of clears covers RenderForward
    // alone.
    m_Device->ClearLog();
    RenderForward(loop, loop.GetOpaqueQueue(), true, true, false, false, collected);

    EXPECT_EQ(pool.GetCreatedCount(), created) << "no map was taken";
    EXPECT_EQ(m_Device->CountCalls("Clear"), 0) << "no map was cleared";
    // The one buffer still out is the caller's: the loop has neither returned it nor kept another.
    EXPECT_EQ(pool.GetTakenCount(), 1u);
    Pennaform::TexEnv* bound = GetGlobalPropertySheet()->GetTexEnv(FastPropertyName("_ShadowMapTexture"));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->GetTexture(), static_cast<ShaderTexture*>(collected));
    int index = 0;
    ASSERT_TRUE(FindBuiltinVector("_ShadowOffsets3", index));
    // The offsets follow the size of the supplied 64 x 32 texture. Index 3 is the corner where
    // both signs are positive.
    EXPECT_EQ(GetGfxDevice()->GetBuiltinParamValues().GetVectorParam(index), Vector4f(0.5f / 64, 0.5f / 32, 0, 0));
    pool.ReleaseTempBuffer(collected);
}
