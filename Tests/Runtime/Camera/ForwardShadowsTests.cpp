#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/ForwardShadows.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Shaders/ParsedShader.h"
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
        for (Plane& plane : m_Data.shadowCullingPlanes)
            plane = Plane(0, 0, 0, 1);
        m_Worldtocamera.SetIdentity();
    }
    QualitySetting& Quality() { return m_Quality->GetLevels()[size_t(m_Quality->GetCurrentIndex())]; }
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
        object.lightBlock = int32_t(m_Prepared.blocks.size());
        m_Prepared.objects.push_back(object);
        ForwardLightsBlock block;
        block.mainLight = main;
        block.pixelLightCount = int32_t(pixel.size());
        const size_t at = m_Prepared.blocks.size();
        m_Prepared.blocks.resize(at + sizeof(block) + pixel.size() * sizeof(const ActiveLight*));
        std::memcpy(m_Prepared.blocks.data() + at, &block, sizeof(block));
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
    std::vector<std::unique_ptr<ActiveLight>> m_Active;
    std::vector<std::unique_ptr<VisibleNode>> m_Nodes;
    std::vector<RenderQueueEntry> m_Queue;
    ForwardPreparation m_Prepared;
};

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
    m_Nodes.back()->renderer->SetReceiveShadows(false);

    ForwardShadows shadows;
    CollectForwardShadowReceivers(m_Queue, m_Prepared, m_Data, m_Worldtocamera, true, shadows);
    EXPECT_EQ(shadows.main.light, &sun);
    EXPECT_EQ(shadows.main.receiverBounds.m_Min, Vector3f(-3.5f, -0.5f, -0.5f));
    EXPECT_EQ(shadows.main.receiverBounds.m_Max, Vector3f(2.5f, 0.5f, 0.5f));
    EXPECT_TRUE(shadows.locals.empty());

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
    EXPECT_EQ(params.GetMatrixParam(index)[5], 3.0f);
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
