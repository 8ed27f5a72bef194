// The light pre-pass on the recording device: the layer stencil map and the
// base stage's stencil codes, leftovers for the forward loop, the clears,
// the light buffer without lights, the final stage's SH, batching, the
// pass-stencil flag per stage, and the lighting stage's shapes, states and
// values.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdlib>
#include <new>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/PrePassRenderLoop.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderRenderSettings.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"

namespace
{
/// A renderer of a chosen layer whose draws go into a journal, with the
/// pass-stencil flag at each draw.
class LayerRenderer final : public BaseRenderer
{
public:
    // Holds the journal by reference, so the journal must outlive the renderer. The fixture's
    // TearDown drops the renderers before the base fixture is torn down.
    LayerRenderer(std::vector<std::string>& journal, std::string name, int layer)
        : BaseRenderer(kRendererUnknown), m_Journal(journal), m_Name(std::move(name)), m_Layer(layer)
    {
        m_TransformInfo.worldMatrix.SetIdentity();
    }
    void Render(int, const ChannelBindings&) override
    {
        // The flag is read at the moment of the draw, not afterwards, so one journal tells the
        // stages apart: the same object appears as "far" in the base stage and as "far stencil" in
        // the final stage.
        m_Journal.push_back(m_Name + (Pennaform::IsStencilAllowed() ? " stencil" : ""));
    }
    // Left empty so that the matrix and box written by SetPosition stay as they are when the
    // engine asks for an update.
    void UpdateTransformInfo() override {}
    int GetLayer() const override { return m_Layer; }
    int GetMaterialCount() const override { return 1; }
    PPtr<Material> GetMaterial(int) const override { return material; }
    int GetStaticBatchIndex() const override { return staticBatchIndex; }
    void SetPosition(const Vector3f& position)
    {
        m_TransformInfo.worldMatrix.SetTranslate(position);
        m_TransformInfo.worldAABB = AABB(position, Vector3f(0.5f, 0.5f, 0.5f));
    }

    PPtr<Material> material;
    int staticBatchIndex = 0;

private:
    std::vector<std::string>& m_Journal;
    std::string m_Name;
    int m_Layer;
};

// One pass for each drawing stage of the pre-pass. A material whose shader has neither light mode,
// like m_Forward with its lone ForwardBase pass, ends up among the leftovers instead.
const char kPrePassShader[] =
    "Shader \"PrePass\" { SubShader { "
    "Pass { Tags { \"LightMode\" = \"PrePassBase\" } SetTexture [_MainTex] { combine texture } } "
    "Pass { Tags { \"LightMode\" = \"PrePassFinal\" } SetTexture [_MainTex] { combine texture } } } }";

// Reads a built-in vector back from the device's parameter values as x, y, z, w. An unknown name
// gives an empty vector, so a caller has to check the size before it indexes the result; a
// comparison with four zeros fails on an empty one by itself.
std::vector<float> BuiltinVector(const char* name)
{
    int index = -1;
    if (!FindBuiltinVector(name, index))
        return {};
    const Vector4f& v = GetGfxDevice()->GetBuiltinParamValues().GetVectorParam(index);
    return {v.x, v.y, v.z, v.w};
}
}  // namespace

class PrePassLoopTest : public RenderLoopTest
{
protected:
    void InitializeMoreClasses() override
    {
        // The base classes are registered first, then Light, because MakeLight creates its lights
        // through Light::kClassId and needs that class in place.
        RenderLoopTest::InitializeMoreClasses();
        GetLightClassBinding().initialize();
    }
    // Applies to all tests of this fixture. PrePassDepthStencilTest calls this version first and
    // then adds its own capabilities, so a further override should do the same.
    void ConfigureCaps(GraphicsCaps& caps) override { caps.renderTextureFormatSupported[2] = true; }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function. Without this check the
        // lines below would go on with a device or object model that was never set up.
        if (HasFatalFailure())
            return;
        // The pointer is kept because the ambient test changes the colour after SetUp; the loop
        // finds the same object through its manager slot.
        m_Settings = New<RenderSettings>();
        SetManagerByIndex(kRenderSettingsSlot, m_Settings);
        SetManagerByIndex(kQualitySettingsSlot, New<QualitySettings>());
        m_Camera = MakeCamera("eye");
        m_Camera->ResetAspect();
        GetRenderManager().SetCurrentCamera(m_Camera);
        m_PrePass = NewMaterial(NewShader(kPrePassShader));
        m_Forward = NewMaterial(PassShader("ForwardOnly", {"ForwardBase"}));
        m_ResultsStorage = std::make_unique<CullResults>();
        // The results own their shadow cull data (a plain record they free).
        void* memory = std::aligned_alloc(16, (sizeof(ShadowCullData) + 15) & ~size_t(15));
        m_ResultsStorage->shadowCullData = new (memory) ShadowCullData();
        // This range splits the test objects: those at depth 5 and 6 are inside it, the one at
        // depth 50 is beyond it and gets the out-of-range bit in its stencil code.
        m_ResultsStorage->shadowCullData->shadowRange = 10.0f;
        m_ResultsStorage->visibleNodes.reserve(8);
    }
    void TearDown() override
    {
        // The order matters. Renderers go first because they write to the journal of the base
        // fixture, then the results with the arrays they took from the engine's allocators, then
        // the pooled textures. The base TearDown comes last, since the steps before it still need
        // the device and the object model.
        m_Objects.clear();
        m_ResultsStorage.reset();
        GetTempRenderTexturePool().DestroyAll();
        RenderLoopTest::TearDown();
    }
    // Puts a renderer on the z axis at the given depth. The returned reference stays good while
    // more objects are added, because the vector holds pointers: when it grows, the pointers move
    // and the renderers don't.
    LayerRenderer& AddObject(const std::string& name, Material* material, float depth, int layer = 0)
    {
        m_Objects.push_back(std::make_unique<LayerRenderer>(m_Journal, name, layer));
        LayerRenderer& renderer = *m_Objects.back();
        renderer.material = PPtr<Material>(material);
        renderer.SetPosition(Vector3f(0, 0, depth));
        return renderer;
    }
    /// The queues of the results, the way the loop builds them.
    RenderLoop& Prepare()
    {
        // The nodes are refilled from m_Objects on every call, so a test may call Prepare once per
        // round of a loop without an object being listed twice.
        m_ResultsStorage->visibleNodes.clear();
        for (auto& object : m_Objects)
            Add(*m_ResultsStorage, *object);
        RenderLoop& loop = *m_Camera->GetRenderLoop();
        // The camera is set up before the loop prepares its frame, and the queues are built last
        // from what PrepareFrame left. Tests that change the camera, a light or a renderer do so
        // before calling Prepare, so that this sequence sees the new values.
        m_Camera->SetupRender(kRenderFlagSetRenderTarget);
        loop.PrepareFrame(*m_ResultsStorage);
        loop.BuildQueues(*m_ResultsStorage);
        return loop;
    }
    // The reference values of all SetStencilState calls since the log was last cleared, in call
    // order. The second argument is the reference: "SetStencilState(name, 128)" gives 128, which
    // is 0x80.
    std::vector<int> StencilRefs() const
    {
        std::vector<int> refs;
        for (const GfxCall& call : m_Device->GetLog())
            if (call.name == "SetStencilState")
                refs.push_back(std::stoi(call.args[1]));
        return refs;
    }
    // The full text of each logged call of that name, in call order. An index into the result
    // therefore means "the n-th such call since ClearLog".
    std::vector<std::string> Calls(const char* name) const
    {
        std::vector<std::string> out;
        for (const GfxCall& call : m_Device->GetLog())
            if (call.name == name)
                out.push_back(call.ToString());
        return out;
    }
    // Builds a game object with a transform and a light. The position is set before the light is
    // attached, and the type after Reset, so that what Reset writes can't replace it. The object
    // is activated last, when both components are there. Tests that want the light drawn also push
    // an ActiveLight for it into the results by hand.
    Light* MakeLight(int type, Vector3f position)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("lamp");
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* light = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
        light->Reset();
        light->SetType(type);
        light->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*light);
        gameObject->Activate();
        return light;
    }

    RenderSettings* m_Settings = nullptr;
    Camera* m_Camera = nullptr;
    Material* m_PrePass = nullptr;
    Material* m_Forward = nullptr;
    // Made and freed inside the object model's life: its arrays use the
    // engine's allocators.
    std::unique_ptr<CullResults> m_ResultsStorage;
    // Owns the renderers; the visible nodes of m_ResultsStorage are made from them in Prepare.
    std::vector<std::unique_ptr<LayerRenderer>> m_Objects;
};

TEST(PrePassLayerStencil, TheFirstFourExcludedLayersGetBitsThreeToZero)
{
    LayerStencilMap map;
    // Layers are taken from the lowest up and bits handed out from 3 down: layer 2 gets bit 3
    // (value 8), layer 5 bit 2 (value 4), layer 9 bit 1, layer 20 bit 0. The stencil code has just
    // these four low bits for layers, so layer 31 goes without.
    BuildLayerStencilMap(map, (1u << 2) | (1u << 5) | (1u << 9) | (1u << 20) | (1u << 31));
    EXPECT_EQ(map.count, 4);
    EXPECT_EQ(map.bitOfLayer[2], 3);
    EXPECT_EQ(map.bitOfLayer[5], 2);
    EXPECT_EQ(map.bitOfLayer[9], 1);
    EXPECT_EQ(map.bitOfLayer[20], 0);
    EXPECT_EQ(map.bitOfLayer[31], -1) << "a fifth layer gets no bit";
    EXPECT_EQ(map.bitOfLayer[0], -1);

    struct Case
    {
        bool inRange, lit;
        int layer, ref;
    };
    // The code is a sum: 0x80 for every object, 0x40 when the second flag is false, 0x20 when the
    // object is out of range, plus the value of its layer bit. Out of range, unlit and on layer 5
    // makes 0x80 + 0x40 + 0x20 + 4 = 0xE4. Layers 0 and 31 have no bit in this map and add
    // nothing.
    for (const Case& c : {Case{true, true, 5, 0x80 | 4}, Case{false, false, 5, 0xE0 | 4}, Case{true, false, 0, 0xC0},
                          Case{false, true, 31, 0xA0}})
        EXPECT_EQ(PrePassBaseStencilRef(c.inRange, c.lit, c.layer, map), c.ref) << c.layer;
}

TEST_F(PrePassLoopTest, TheBaseStageWritesEachObjectsStencilCodeAndLeavesForwardObjectsOver)
{
    // Light manager lights exclude layer 3 (the only excluded layer: bit 3).
    Light* light = MakeLight(kLightPoint, Vector3f(0, 0, 0));
    // A mask with bit 3 cleared makes layer 3 the first excluded layer, which gets stencil bit 3.
    // That is the 8 in both codes expected below.
    light->SetCullingMask(~(1u << 3));
    LayerRenderer& lightmapped = AddObject("lightmapped", m_PrePass, 5.0f, 3);
    // With a lightmap index the object counts as lit for the stencil code, which keeps the 0x40
    // bit out. The "far" object has no index and carries it.
    lightmapped.SetLightmapIndex(0);
    AddObject("far", m_PrePass, 50.0f, 3);
    AddObject("forward", m_Forward, 6.0f);
    RenderLoop& loop = Prepare();
    // Log and journal are emptied after Prepare, so that the checks see the calls of the pre-pass
    // alone and refs[0] belongs to the first base draw.
    m_Device->ClearLog();
    m_Journal.clear();
    PrePassOutputs out;
    RenderLightPrePass(loop, loop.GetOpaqueQueue(), out, m_ResultsStorage->activeLights, false);

    // Base passes: in range and lightmapped, beyond the range and realtime;
    // the final stage sets no stencil of its own, the lighting stage's
    // disabled state comes last.
    const std::vector<int> refs = StencilRefs();
    // Stops the test before the two index reads below if fewer states were set. More than two are
    // expected, since the lighting stage sets one as well.
    ASSERT_GE(refs.size(), 2u);
    EXPECT_EQ(refs[0], 0x80 | 8);
    EXPECT_EQ(refs[1], 0xE0 | 8);
    ASSERT_EQ(out.leftovers.size(), 1u);
    EXPECT_EQ(out.leftovers[0].material, m_Forward);
    ASSERT_NE(out.normalsBuffer, nullptr);
    // The base stage draws without pass stencils, the final stage with them.
    EXPECT_EQ(m_Journal, (std::vector<std::string>{"lightmapped", "far", "lightmapped stencil", "far stencil"}));
    EXPECT_FALSE(Pennaform::IsStencilAllowed()) << "off again for the forward loop";
}

TEST_F(PrePassLoopTest, TheRenderLoopDrawsTheLeftoversWithTheForwardCodeAfterThePrePass)
{
    AddObject("prepass", m_PrePass, 5.0f);
    AddObject("forward", m_Forward, 6.0f);
    Prepare();
    m_Journal.clear();
    m_Camera->GetRenderLoop()->Run(2, *m_ResultsStorage);
    // The pre-pass object is drawn twice, in the base stage without the flag and in the final
    // stage with it; the leftover is drawn once, after both. Its "stencil" mark shows that Run has
    // the flag on during the forward draws, although it is off when RenderLightPrePass returns.
    EXPECT_EQ(m_Journal, (std::vector<std::string>{"prepass", "prepass stencil", "forward stencil"}));
}

// The device samples its packed depth-stencil buffers, set by hand.
class PrePassDepthStencilTest : public PrePassLoopTest
{
protected:
    void ConfigureCaps(GraphicsCaps& caps) override
    {
        // Keeps the capabilities of the parent fixture and adds the two that this test depends on.
        // Without the call the format switched on there would be lost.
        PrePassLoopTest::ConfigureCaps(caps);
        caps.hasNativeDepthTexture = caps.hasDepthStencilTexture = true;
    }
};

TEST_F(PrePassDepthStencilTest, AShadowedMainLightHasTheLeftoversDepthDrawnBeforeTheLights)
{
    auto* mapper = New<ScriptMapper>();
    Shader* depth = NewShader(
        "Shader \"Hidden/Camera-DepthTexture\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } "
        "Pass { SetTexture [_MainTex] { combine texture } } } }");
    // The loop looks its built-in shaders up by name through the script mapper, so the test shader
    // is entered under its own name and the mapper put in its manager slot before the loop runs.
    mapper->AddShader(depth, depth->GetShaderName());
    SetManagerByIndex(kScriptMapperSlot, mapper);
    // Carries the same RenderType tag as the SubShader of the depth shader above, so the depth
    // drawing has a matching SubShader for this object.
    Material* opaque = NewMaterial(PassShader("OpaqueForward", {"ForwardBase"}, "\"RenderType\" = \"Opaque\""));
    Light* sun = MakeLight(kLightDirectional, Vector3f(0, 0, 0));
    // The entry that culling would make, filled in by hand. The sun is the sole entry of the list,
    // and hasMainLight marks the list as starting with a main light.
    ActiveLight active;
    active.light = sun;
    active.lightType = kLightDirectional;
    active.visibleOnScreen = 1;
    active.cullingMask = 0xFFFFFFFFu;
    // Elements 2 and 3 are the width and height of the light's screen rectangle; 1 and 1 make it
    // cover the whole screen.
    active.screenRect[2] = active.screenRect[3] = 1.0f;
    m_ResultsStorage->activeLights.hasMainLight = 1;
    m_ResultsStorage->activeLights.lights.push_back(active);
    AddObject("prepass", m_PrePass, 5.0f);
    LayerRenderer& forward = AddObject("forward", opaque, 6.0f);
    struct Case
    {
        int shadows;
        bool receives;
        std::vector<std::string> journal;
    };
    const std::vector<std::string> plain{"prepass", "prepass stencil", "forward stencil"};
    // The extra "forward" entry is the depth draw of the leftover. It comes after the base stage,
    // before the final stage, and without the stencil flag.
    const std::vector<std::string> depthFirst{"prepass", "forward", "prepass stencil", "forward stencil"};
    // Depth is drawn first just when the sun casts shadows and the leftover receives them. The
    // other two cases switch off one condition at a time and must give the plain order.
    for (const Case& c : {Case{1, true, depthFirst}, Case{0, true, plain}, Case{1, false, plain}})
    {
        SCOPED_TRACE(testing::Message() << c.shadows << " " << c.receives);
        // Both values are set before Prepare, because the queues are rebuilt there from the
        // renderers' current state.
        sun->GetShadows().m_Type = c.shadows;
        forward.SetReceiveShadows(c.receives);
        Prepare();
        m_Journal.clear();
        m_Camera->GetRenderLoop()->Run(2, *m_ResultsStorage);
        EXPECT_EQ(m_Journal, c.journal);
    }
}

TEST_F(PrePassLoopTest, ClearFlagsFourClearTheNormalsBufferInColourOnly)
{
    AddObject("prepass", m_PrePass, 5.0f);
    for (const uint32_t flags : {uint32_t(kCameraClearNothing), uint32_t(kCameraClearSolidColor)})
    {
        SCOPED_TRACE(flags);
        m_Camera->SetClearFlags(flags);
        RenderLoop& loop = Prepare();
        m_Device->ClearLog();
        PrePassOutputs out;
        RenderLightPrePass(loop, loop.GetOpaqueQueue(), out, m_ResultsStorage->activeLights, false);
        const std::vector<std::string> clears = Calls("Clear");
        ASSERT_FALSE(clears.empty());
        // The first clear of the pre-pass is that of the normals buffer. Its first argument is the
        // mask: 1 is colour alone, 7 has two further bits set. The values are the same in both
        // cases, so the mask is the whole difference between the two camera settings.
        EXPECT_EQ(clears[0], flags == kCameraClearNothing ? "Clear(1, (0, 0, 0, 0), 1, 0)" : "Clear(7, (0, 0, 0, 0), 1, 0)");
        // Gives this round's buffers back, so the next round starts without them.
        loop.ReleaseTemporaryTextures();
    }
}

TEST_F(PrePassLoopTest, WithoutLightsTheLightBufferIsWhiteInLDRAndBlackInHDR)
{
    AddObject("prepass", m_PrePass, 5.0f);
    for (const bool hdr : {false, true})
    {
        SCOPED_TRACE(hdr);
        // The HDR switch and the rendering path go in before Prepare sets up the camera. The
        // assertion after it confirms that the camera really took the mode, since the expected
        // colour below would otherwise belong to the other case.
        m_Camera->SetHDRField(hdr);
        m_Camera->SetRenderingPathField(kRenderPathPrePass);
        RenderLoop& loop = Prepare();
        ASSERT_EQ(m_Camera->IsUsingHDR(), hdr);
        m_Device->ClearLog();
        PrePassOutputs out;
        RenderLightPrePass(loop, loop.GetOpaqueQueue(), out, m_ResultsStorage->activeLights, false);
        const std::vector<std::string> clears = Calls("Clear");
        ASSERT_GE(clears.size(), 2u);
        // The second clear is the light buffer's; the first is that of the normals buffer. White
        // and black both mean "no light": the low range buffer stores 2 to the power of minus the
        // light, so zero light is 1, while the HDR buffer stores the sum itself, so zero light is
        // 0.
        EXPECT_EQ(clears[1], hdr ? "Clear(1, (0, 0, 0, 0), 1, 0)" : "Clear(1, (1, 1, 1, 1), 1, 0)");
        ASSERT_NE(GetGlobalPropertySheet()->GetTexEnv(FastPropertyName("_LightBuffer")), nullptr);
        // The 16 x 16 stand-in is what the final passes read.
        const Vector4f* texel = GetGlobalPropertySheet()->FindVector(FastPropertyName("_LightBuffer_TexelSize"));
        ASSERT_NE(texel, nullptr);
        // The z component of a texel size vector is the texture's width in pixels.
        EXPECT_FLOAT_EQ(texel->z, 16.0f);
        loop.ReleaseTemporaryTextures();
    }
}

TEST_F(PrePassLoopTest, TheFinalStageAddsTheAmbientToTheFirstSHCoefficients)
{
    // Three different values, so that swapped channels would show up in the checks below.
    m_Settings->SetAmbientLight(ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f));
    AddObject("prepass", m_PrePass, 5.0f);
    RenderLoop& loop = Prepare();
    PrePassOutputs out;
    RenderLightPrePass(loop, loop.GetOpaqueQueue(), out, m_ResultsStorage->activeLights, false);
    std::map<std::string, std::vector<float>> got;
    const char* names[] = {"vorna_SHAr", "vorna_SHAg", "vorna_SHAb", "vorna_SHBr", "vorna_SHBg", "vorna_SHBb", "vorna_SHC"};
    for (const char* name : names)
        got[name] = BuiltinVector(name);
    // Ambient x 2 sqrt(pi) in coefficient 0 of each channel, nothing else:
    // the SH evaluates to the ambient colour in every direction, its
    // constant term one channel per vector.
    const float ambient[3] = {0.2f, 0.4f, 0.6f};
    const char* constant[3] = {"vorna_SHAr", "vorna_SHAg", "vorna_SHAb"};
    for (int c = 0; c < 3; ++c)
    {
        // The size is checked first, because BuiltinVector returns an empty vector for a name the
        // device doesn't know. The constant term sits in the fourth component. For red, 0.2 x 2
        // sqrt(pi) is about 0.709, and the constant basis function 0.2821 brings it back to 0.2.
        ASSERT_EQ(got[constant[c]].size(), 4u);
        EXPECT_NEAR(got[constant[c]][3], ambient[c], 1e-6f) << constant[c];
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(got[constant[c]][size_t(i)], 0.0f) << constant[c] << " " << i;
    }
    // These hold the second-order terms, which a uniform ambient doesn't have. Comparing whole
    // vectors also catches a missing name, as an empty vector differs from four zeros.
    for (const char* name : {"vorna_SHBr", "vorna_SHBg", "vorna_SHBb"})
        EXPECT_EQ(got[name], std::vector<float>(4, 0.0f)) << name;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(got["vorna_SHC"][size_t(i)], 0.0f);
}

TEST_F(PrePassLoopTest, OnlyStaticallyBatchedObjectsBatch)
{
    Mesh* mesh = MakeMesh();
    for (const bool staticBatch : {false, true})
    {
        SCOPED_TRACE(staticBatch);
        // The results are filled here rather than through Prepare, which would empty them and add
        // just the LayerRenderers of m_Objects. The sequence from SetupRender to BuildQueues below
        // is the same as there.
        m_ResultsStorage->visibleNodes.clear();
        for (int i = 0; i < 2; ++i)
        {
            MeshRenderer* renderer = MakeMeshRenderer(mesh, m_PrePass, Vector3f(float(i), 0, 5));
            // Gives the renderer a place in a static batch. Both renderers share mesh and material
            // in either round, so this call is the one thing that lets them batch.
            if (staticBatch)
                renderer->SetSubsetIndex(0, 0);
            Add(*m_ResultsStorage, *renderer);
        }
        RenderLoop& loop = *m_Camera->GetRenderLoop();
        m_Camera->SetupRender(kRenderFlagSetRenderTarget);
        loop.PrepareFrame(*m_ResultsStorage);
        loop.BuildQueues(*m_ResultsStorage);
        m_Device->ClearLog();
        PrePassOutputs out;
        RenderLightPrePass(loop, loop.GetOpaqueQueue(), out, m_ResultsStorage->activeLights, false);
        // Both kinds of batch are counted, so the test doesn't depend on which one the device
        // uses. Two objects in one batch, drawn once in the base stage and once in the final
        // stage, make 2.
        const int batches = m_Device->CountCalls("BeginDynamicBatching") + m_Device->CountCalls("BeginStaticBatching");
        EXPECT_EQ(batches, staticBatch ? 2 : 0) << "one batch per stage";
        loop.ReleaseTemporaryTextures();
    }
}

// --- Lighting stage ---

TEST(PrePassLightShapes, PointLightsBySizeSpotsAsPyramidsAndClipCrossersAsQuads)
{
    struct Case
    {
        const char* name;
        int type;
        float height;
        bool nearPlane, farPlane;
        PrePassLightShape shape;
    };
    // The limit between the two spheres lies somewhere from 20 to 30 % of the screen height.
    // Crossing the near plane alone keeps the volume, since its far side can still be drawn; when
    // the far plane is crossed too, that side may be cut off as well, and a full-screen quad takes
    // over.
    const Case cases[] = {
        {"point 30 %", kLightPoint, 0.3f, false, false, PrePassLightShape::Icosphere},
        {"point 20 %", kLightPoint, 0.2f, false, false, PrePassLightShape::Icosahedron},
        {"point crossing near", kLightPoint, 0.3f, true, false, PrePassLightShape::Icosphere},
        {"point crossing both", kLightPoint, 0.3f, true, true, PrePassLightShape::Quad},
        {"spot", kLightSpot, 0.3f, false, false, PrePassLightShape::Pyramid},
        {"directional", kLightDirectional, 1.0f, false, false, PrePassLightShape::Quad},
    };
    for (const Case& c : cases)
    {
        ActiveLight light;
        light.lightType = c.type;
        light.screenRect[3] = c.height;
        light.intersectsNear = c.nearPlane;
        light.intersectsFar = c.farPlane;
        EXPECT_EQ(ChoosePrePassLightShape(light), c.shape) << c.name;
    }
}

TEST(PrePassLightStencil, MarkingAndPassStatesByLightmapMode)
{
    // Stands for one excluded layer's stencil bit, here bit 2, as PrePassLightExcludedBits returns
    // it.
    const uint32_t P = 0x04;
    // Marks the pixels whose surface lies inside the light's volume. Both faces invert bit 0x10
    // where their depth test fails. A surface inside fails against the back face alone and ends up
    // marked; one in front of the volume fails against both, so the bit flips twice and is clear
    // again; one behind it fails against neither. The write mask keeps the object's own code
    // untouched.
    const GfxStencilState mark = PrePassLightMarkStencil(P);
    EXPECT_EQ(mark.writeMask, 0x10);
    EXPECT_EQ(mark.stencilFuncFront, kFuncNotEqual);
    EXPECT_EQ(mark.stencilZFailOpFront, kStencilOpInvert);
    EXPECT_EQ(mark.stencilZFailOpBack, kStencilOpInvert);
    EXPECT_EQ(mark.stencilPassOpFront, kStencilOpKeep);
    // Without excluded layers there is nothing to compare. A not-equal test under a zero mask
    // would compare 0 with 0 and reject every pixel, so the function has to change to always.
    EXPECT_EQ(PrePassLightMarkStencil(0).stencilFuncFront, kFuncAlways);

    struct Case
    {
        const char* name;
        int mode;
        bool dual;
        std::vector<int> reads, refs;
    };
    // The masks pick objects by their base stage code. Take 0x88, lightmapped and in range: 0x88 &
    // 0xC0 is 0x80, not 0xC0, so the first baked pass skips it, while 0x88 & 0xE0 is 0x80 and the
    // second pass lights it. Take 0xE8, realtime and far: the first pass hits with 0xC0 and the
    // second misses with 0xE0. The realtime case reads 0x80 alone and reaches both.
    const Case cases[] = {
        {"realtime", 0, false, {0x80}, {0x80}},
        {"baked, single lightmaps", 1, false, {0xC0}, {0xC0}},
        {"baked, dual lightmaps", 1, true, {0xC0, 0xE0}, {0xC0, 0x80}},
        {"area", 2, false, {0xC0, 0xE0}, {0xC0, 0x80}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // PrePassLightPasses fills one value per pass here, and each goes back in to
        // PrePassLightPassStencil for the same pass index.
        int extra[2] = {-1, -1};
        const int passes = PrePassLightPasses(c.mode, c.dual, extra);
        ASSERT_EQ(passes, int(c.reads.size()));
        for (int i = 0; i < passes; ++i)
        {
            int ref = 0;
            const GfxStencilState state = PrePassLightPassStencil(c.mode, i, extra[i], P, false, ref);
            // The excluded layer bit is in the read mask but not in the reference, so an object
            // carrying it fails the equal test: 0x84 & 0x84 is 0x84, not 0x80.
            EXPECT_EQ(state.readMask, c.reads[size_t(i)] | int(P)) << i;
            EXPECT_EQ(ref, c.refs[size_t(i)]) << i;
            EXPECT_EQ(state.stencilFuncFront, kFuncEqual);
            EXPECT_EQ(state.writeMask, 0xFF);
        }
    }
    // A volume's pass also tests and clears the mark.
    int ref = 0;
    // The reference is 0x80 | 0x10, so a pixel must hold an object and the mark. Zero under write
    // mask 0x10 wipes the mark alone and leaves the object's code for the next light; it happens
    // on a failed depth test too, so no mark stays behind there.
    const GfxStencilState volume = PrePassLightPassStencil(0, 0, 0, P, true, ref);
    EXPECT_EQ(volume.readMask, 0x80 | 0x10 | int(P));
    EXPECT_EQ(ref, 0x90);
    EXPECT_EQ(volume.writeMask, 0x10);
    EXPECT_EQ(volume.stencilPassOpFront, kStencilOpZero);
    EXPECT_EQ(volume.stencilZFailOpBack, kStencilOpZero);
}

TEST_F(PrePassLoopTest, ALightsColourCookieMatrixAndLayerBits)
{
    Light* spot = MakeLight(kLightSpot, Vector3f(1, 2, 3));
    spot->SetColor(ColorRGBAf(0.5f, 0.25f, 1.0f, 0.5f));
    spot->SetIntensity(0.75f);
    spot->SetSpotAngle(60.0f);
    spot->SetRange(8.0f);
    // Each channel is colour x intensity x 2: 0.5 x 0.75 x 2 = 0.75 for red, and the same for
    // alpha.
    EXPECT_EQ(PrePassLightColor(*spot, false), Vector4f(0.75f, 0.375f, 1.5f, 0.75f));
    const Vector4f linear = PrePassLightColor(*spot, true);
    // The colour is converted from gamma to linear before the factor 1.5 is applied: 0.5 becomes
    // 0.2140411, and the result is about 0.321. Converting after the multiplication would give
    // another number.
    EXPECT_NEAR(linear.x, 1.5f * 0.2140411f, 1e-4f);
    EXPECT_FLOAT_EQ(linear.w, 0.75f) << "alpha is not converted";

    // Translate (0.5, 0.5, 0) x perspective (cot 30 degrees, 0 .. range) x
    // scale (-0.5, -0.5, 1) x world-to-light, against GLM.
    const Matrix4x4f& worldToLight = spot->GetWorldToLightMatrix();
    // Both types are read column by column: element i is column i / 4, row i % 4. Element 12, for
    // instance, is the x translation.
    glm::mat4 w;
    for (int i = 0; i < 16; ++i)
        w[i / 4][i % 4] = worldToLight[i];
    // After the divide by w this gives 0.5 + 0.5 x cot(30 degrees) x / z. The light's axis lands
    // on 0.5, and a point on the cone's edge, x = z tan(30 degrees), lands on 1, the border of the
    // cookie. The negative scale makes up for GLM looking along -z, where w is -z.
    const glm::mat4 expected = glm::translate(glm::mat4(1), glm::vec3(0.5f, 0.5f, 0)) *
                               glm::perspective(glm::radians(60.0f), 1.0f, 0.0f, 8.0f) *
                               glm::scale(glm::mat4(1), glm::vec3(-0.5f, -0.5f, 1)) * w;
    const Matrix4x4f cookie = PrePassLightCookieMatrix(*spot);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(cookie[i], expected[i / 4][i % 4], 1e-5f) << i;

    LayerStencilMap map;
    // Layer 4 gets bit 3 and layer 7 bit 2. A light that sees all layers excludes nothing; one
    // that leaves out layer 7 returns 1 << 2, the value the stencil masks above take.
    BuildLayerStencilMap(map, (1u << 4) | (1u << 7));
    EXPECT_EQ(PrePassLightExcludedBits(0xFFFFFFFFu, map), 0u);
    EXPECT_EQ(PrePassLightExcludedBits(~(1u << 7), map), 1u << 2);
}

TEST_F(PrePassLoopTest, APointLightCrossingTheNearPlaneDrawsFrontFacesWithDepthGreater)
{
    auto* mapper = New<ScriptMapper>();
    // Two passes, as in the built-in lighting shader. The texture property gives the lighting
    // material a binding for _LightTexture0, which the bias check at the end reads.
    Shader* lighting = NewShader(
        "Shader \"Hidden/Internal-PrePassLighting\" { Properties { _LightTexture0 (\"Cookie\", 2D) = \"white\" {} } "
        "SubShader { Pass { SetTexture [_LightTexture0] { combine texture } } "
        "Pass { SetTexture [_LightTexture0] { combine texture } } } }");
    mapper->AddShader(lighting, lighting->GetShaderName());
    SetManagerByIndex(kScriptMapperSlot, mapper);
    // At z = 1 with range 3 the light reaches from z = -2 to 4 and so surrounds the near plane.
    // The flag that selects the drawing states is still set by hand below.
    Light* lamp = MakeLight(kLightPoint, Vector3f(0, 0, 1));
    lamp->SetRange(3.0f);
    ActiveLight active;
    active.light = lamp;
    active.lightType = kLightPoint;
    active.visibleOnScreen = 1;
    active.cullingMask = 0xFFFFFFFFu;
    active.screenRect[2] = active.screenRect[3] = 1.0f;
    active.intersectsNear = 1;
    m_ResultsStorage->activeLights.lights.push_back(active);
    AddObject("prepass", m_PrePass, 5.0f);
    RenderLoop& loop = Prepare();
    m_Device->ClearLog();
    PrePassOutputs out;
    RenderLightPrePass(loop, loop.GetOpaqueQueue(), out, m_ResultsStorage->activeLights, false);

    // With the near side of the volume cut away by the near plane, the front faces are culled and
    // the back faces drawn with a "greater" depth test. They then cover the pixels whose surface
    // lies in front of the volume's far side. Depth isn't written, as the final stage still needs
    // the scene's own.
    GfxRasterState front;
    front.cullMode = kCullFront;
    GfxDepthState greater;
    greater.depthWrite = 0;
    greater.depthFunc = kFuncGreater;
    // The names can be compared because the device hands back the same state object for an equal
    // description; the test asks for it again and looks that name up in the log.
    const std::string frontName = m_Device->NameOf(m_Device->CreateRasterState(front));
    const std::string greaterName = m_Device->NameOf(m_Device->CreateDepthState(greater));
    // (The final stage's passes set their own states afterwards.)
    const std::vector<std::string> rasters = Calls("SetRasterState");
    const std::vector<std::string> depths = Calls("SetDepthState");
    // Searched for instead of taken at an index, since other stages set states before and after
    // the light.
    EXPECT_NE(std::find(rasters.begin(), rasters.end(), "SetRasterState(" + frontName + ")"), rasters.end());
    EXPECT_NE(std::find(depths.begin(), depths.end(), "SetDepthState(" + greaterName + ")"), depths.end());
    // Realtime light, no volume marking (it crosses the near plane): one pass.
    int ref = 0;
    // The call fills ref as well, but the log check spells the value out: 128 is 0x80, the
    // realtime code without the mark.
    const DeviceStencilState* pass =
        m_Device->CreateStencilState(PrePassLightPassStencil(0, 0, 0, 0, false, ref));
    const std::vector<std::string> stencils = Calls("SetStencilState");
    EXPECT_NE(std::find(stencils.begin(), stencils.end(),
                        "SetStencilState(" + m_Device->NameOf(pass) + ", 128)"),
              stencils.end());
    // The lighting material's cookie binding got the bias -8.
    Material* material = nullptr;
    dynamic_array<::Object*> materials(kMemTempAlloc);
    FindObjectsOfType(Material::kClassId, &materials, true);
    for (::Object* object : materials)
        if (static_cast<Material*>(object)->GetShader() == lighting)
            material = static_cast<Material*>(object);
    ASSERT_NE(material, nullptr);
    Pennaform::TexEnv* cookie = material->GetProperties()->GetTexEnv(FastPropertyName("_LightTexture0"));
    ASSERT_NE(cookie, nullptr);
    EXPECT_FLOAT_EQ(cookie->GetBias(), -8.0f);
    // The light's colour went to the global sheet.
    const Vector4f* color = GetGlobalPropertySheet()->FindVector(FastPropertyName("_LightColor"));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(*color, PrePassLightColor(*lamp, false));
}
