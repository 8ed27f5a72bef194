// The vertex-lit loop on the recording device: the lights each object is
// drawn with reach the device's four fixed-function lights at most, and an
// object lit by nothing switches every light off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Player/QualitySettings.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"

namespace
{
const char kVertexShader[] =
    "Shader \"V\" { SubShader { Pass { Tags { \"LightMode\" = \"Vertex\" } Lighting On "
    "SetTexture [_MainTex] { combine texture * primary } } } }";
}  // namespace

class VertexLitLoopTest : public RenderLoopTest
{
protected:
    void InitializeMoreClasses() override
    {
        RenderLoopTest::InitializeMoreClasses();
        GetLightClassBinding().initialize();
    }
    void ConfigureCaps(GraphicsCaps& caps) override { caps.maxLights = 4; }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        if (HasFatalFailure())
            return;
        SetManagerByIndex(kRenderSettingsSlot, New<RenderSettings>());
        SetManagerByIndex(kQualitySettingsSlot, New<QualitySettings>());
        m_Camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
        GetRenderManager().SetCurrentCamera(m_Camera);
    }
    Light* MakeLamp(Vector3f position)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("lamp");
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* light = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
        light->Reset();
        light->SetType(kLightPoint);
        light->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*light);
        gameObject->Activate();
        light->SetRange(20.0f);
        return light;
    }
    /// Every visible object lit by every active light.
    void LightEverything(CullResults& results)
    {
        results.lightIndexOffsets.clear();
        results.lightIndices.clear();
        for (size_t n = 0; n < results.visibleNodes.size(); ++n)
        {
            results.lightIndexOffsets.push_back(int32_t(results.lightIndices.size()));
            for (size_t i = 0; i < results.activeLights.lights.size(); ++i)
                results.lightIndices.push_back(int32_t(i));
        }
        results.lightIndexOffsets.push_back(int32_t(results.lightIndices.size()));
    }

    Camera* m_Camera = nullptr;
};

TEST_F(VertexLitLoopTest, AnObjectGetsAtMostFourDeviceLightsAndNoneSwitchesThemAllOff)
{
    Material* material = NewMaterial(NewShader(kVertexShader));
    struct Case
    {
        int lamps;
        int lit;
    };
    for (const Case c : {Case{6, 4}, Case{2, 2}, Case{0, 0}})
    {
        SCOPED_TRACE(c.lamps);
        CullResults results;
        results.visibleNodes.reserve(1);
        Add(results, Journaled("ball", {material}));
        for (int i = 0; i < c.lamps; ++i)
        {
            ActiveLight active;
            active.light = MakeLamp(Vector3f(float(i) - 2.5f, 1.0f, -1.0f));
            active.lightType = kLightPoint;
            active.cullingMask = 0xFFFFFFFFu;
            active.visibleOnScreen = 1;
            active.fade = 1.0f;
            active.screenRect[2] = active.screenRect[3] = 1.0f;
            results.activeLights.lights.push_back(active);
        }
        LightEverything(results);
        m_Journal.clear();
        m_Device->ClearLog();
        m_Camera->GetRenderLoop()->Run(kRenderPathVertex, results);
        EXPECT_EQ(m_Journal, (std::vector<std::string>{"ball"}));

        int setLights = 0;
        std::vector<std::string> disables;
        for (const GfxCall& call : m_Device->GetLog())
        {
            setLights += call.name == "SetLight";
            if (call.name == "DisableLights")
                disables.push_back(call.ToString());
        }
        EXPECT_EQ(setLights, c.lit);
        EXPECT_EQ(disables, (std::vector<std::string>{"DisableLights(" + std::to_string(c.lit) + ")"}));
    }
}
