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
#include "Tests/Runtime/Camera/LampSupport.h"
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
        Light* light = MakeTestLamp(kLightPoint, position);
        light->SetRange(20.0f);
        return light;
    }
    /// Every visible object lit by every active light.
    void LightEverything(CullResults& results)
    {
        LightEveryNodeByEveryLight(results);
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

// The vertex-lit path draws the passes lit per vertex (and unlit ones); a
// shader whose only pass is a forward pass has nothing for it, so its object
// is not drawn at all, while the same object with the vertex shader is.
TEST_F(VertexLitLoopTest, AForwardOnlyShaderDrawsNothingOnTheVertexLitPath)
{
    const char kForwardOnly[] =
        "Shader \"F\" { SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1, 1, 1, 1) } } }";
    struct Case
    {
        const char* name;
        const char* shader;
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {"forward only", kForwardOnly, {}},
        {"lit per vertex", kVertexShader, {"ball"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Material* material = NewMaterial(NewShader(c.shader));
        CullResults results;
        results.visibleNodes.reserve(1);
        Add(results, Journaled("ball", {material}));
        LightEverything(results);
        m_Journal.clear();
        m_Device->ClearLog();
        m_Camera->GetRenderLoop()->Run(kRenderPathVertex, results);
        EXPECT_EQ(m_Journal, c.drawn);
    }
}

// Three objects of one material on the vertex-lit path: with a single pass
// they draw as one batch; with two passes each draw stands alone, unless the
// objects are statically batched, which gives one run per pass.
TEST_F(VertexLitLoopTest, TwoPassObjectsBatchOnlyWhenStaticallyBatched)
{
    Mesh* mesh = MakeMesh();
    Material* single = NewMaterial(PassShader("One", {"Vertex"}));
    Material* twoPass = NewMaterial(PassShader("Two", {"Vertex", "Always"}));
    struct Row
    {
        const char* name;
        Material* material;
        bool staticBatch;
        int runs;         // batches of more than one draw
        int lonelyDraws;  // draws of a flushed batch of one
    };
    const Row rows[] = {
        {"one pass", single, false, 1, 0},
        {"two passes", twoPass, false, 0, 6},
        {"two passes, statically batched", twoPass, true, 2, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CullResults results;
        results.visibleNodes.reserve(3);
        for (int i = 0; i < 3; ++i)
        {
            MeshRenderer* renderer = MakeMeshRenderer(mesh, row.material, Vector3f(float(i), 0, 0));
            if (row.staticBatch)
                renderer->SetSubsetIndex(0, 0);
            renderer->GetWorldAABB();
            Add(results, *renderer);
        }
        LightEverything(results);
        m_Device->ClearLog();
        m_Camera->GetRenderLoop()->Run(kRenderPathVertex, results);
        EXPECT_EQ(m_Device->CountCalls("BeginDynamicBatching") + m_Device->CountCalls("BeginStaticBatching"), row.runs);
        EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), row.lonelyDraws);
    }
}
