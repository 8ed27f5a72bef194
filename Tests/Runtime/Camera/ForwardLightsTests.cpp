// Per-object light selection and the forward light set-up on the recording
// device, with numpy as the oracle of the spherical-harmonics numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Camera/LightTestSupport.h"
#include "Tests/Runtime/Camera/NumpyOracle.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"

namespace
{
// The sum of the luminance weights. A grey of importance / kLuminance therefore has a luminance
// equal to the importance, up to rounding.
constexpr float kLuminance = 0.3f + 0.59f + 0.11f;

Quaternionf AxisAngle(Vector3f axis, float degrees)
{
    // A quaternion holds half the angle: 60 degrees gives 60 x pi / 360 = pi / 6. The axis is
    // normalised here, so callers may pass one of any length but zero.
    const float half = degrees * 3.14159265f / 360.0f;
    const Vector3f a = Normalize(axis) * std::sin(half);
    return Quaternionf(a.x, a.y, a.z, std::cos(half));
}

Vector4f BuiltinVector(GfxDevice& device, const char* name)
{
    int index = -1;
    EXPECT_TRUE(FindBuiltinVector(name, index)) << name;
    // A name that is not found has already failed the check above; returning a default vector then
    // avoids indexing with -1 and lets the test go on.
    return index < 0 ? Vector4f() : device.GetBuiltinParamValues().GetVectorParam(index);
}

void SetBuiltinVector(GfxDevice& device, const char* name, const Vector4f& value)
{
    int index = -1;
    ASSERT_TRUE(FindBuiltinVector(name, index)) << name;
    device.GetBuiltinParamValues().SetVectorParam(index, value);
}

// Where a light stands between its neighbours in importance, as PlainFade computes it but without
// the clamp and the range limit: Fade(8, 6, 10) = 2 / 4.001 = 0.4999. The 0.001 keeps the divisor
// above zero when the three are equal.
double Fade(double at, double next, double before)
{
    return (at - next) / (before - next + 0.001);
}
}  // namespace

class ForwardLightsTest : public LightTest
{
protected:
    // This limit of four shows up again in the vertex-lit tests, in the deviceLights argument of
    // PlainSelect and in the SetupVertexLights cases; changing it means changing those numbers.
    void ConfigureCaps(GraphicsCaps& caps) override { caps.maxLights = 4; }  // as OpenGL ES 2.0
    void SetUp() override
    {
        LightTest::SetUp();
        m_Renderer = std::make_unique<JournalRenderer>(m_Journal, "object");
        m_Renderer->SetPosition(Vector3f(0, 0, 0));
    }
    void TearDown() override
    {
        m_Renderer.reset();
        LightTest::TearDown();
    }

    // The renderer is borrowed from the fixture and must outlive the node. Tests that need another
    // size or place change the boxes afterwards: importance uses the world box's centre, the SH
    // also the local box's extent divided by invScale.
    VisibleNode Node() const
    {
        VisibleNode node;
        node.worldAABB = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
        node.localAABB = node.worldAABB;
        node.invScale = 1.0f;
        node.renderer = m_Renderer.get();
        return node;
    }

    struct Lamp
    {
        float importance;  // before the render mode's bias
        int renderMode = kLightRenderAuto;
        int type = kLightPoint;
        int lightmapMode = 1;
        bool offScreen = false;
    };
    /// Lights at the object's centre (no attenuation) whose grey colour has
    /// the lamp's importance as its luminance.
    void Build(const std::vector<Lamp>& lamps, ActiveLights& out)
    {
        // Selected blocks hold pointers into out.lights, so a block must be built after the list
        // is complete and not be used once the list is rebuilt.
        out.lights.clear();
        for (const Lamp& lamp : lamps)
        {
            Light* light = MakeLight("lamp", lamp.type);
            const float grey = lamp.importance / kLuminance;
            light->SetColor(ColorRGBAf(grey, grey, grey, 1.0f));
            ActiveLight active;
            active.light = light;
            active.lightType = lamp.type;
            active.renderMode = lamp.renderMode;
            active.lightmapMode = lamp.lightmapMode;
            active.cullingMask = 0xFFFFFFFFu;
            active.offScreen = lamp.offScreen ? 1 : 0;
            out.lights.push_back(active);
        }
    }
    // The identity list. Its order matters, because selection breaks ties by list position and a
    // forward list ends at the first off-screen entry.
    std::vector<int32_t> AllOf(const ActiveLights& lights) const
    {
        std::vector<int32_t> indices;
        for (size_t i = 0; i < lights.lights.size(); ++i)
            indices.push_back(int32_t(i));
        return indices;
    }
    /// The lights as the importances the lamps were built with.
    std::vector<float> Importances(const ActiveLight* const* lights, int count, const ActiveLights& all) const
    {
        std::vector<float> out;
        for (int i = 0; i < count; ++i)
        {
            const ColorRGBAf& c = lights[i]->light->GetColor();
            // Reading the red channel is enough for the grey lamps Build makes, and rounding to
            // three decimals undoes the error of the division by kLuminance, so the results can be
            // compared with whole numbers by equality.
            out.push_back(std::round(c.r * kLuminance * 1000.0f) / 1000.0f);
            EXPECT_GE(lights[i], all.lights.data());
        }
        return out;
    }

    std::vector<std::string> m_Journal;
    std::unique_ptr<JournalRenderer> m_Renderer;
};

// --- Selection ---

TEST_F(ForwardLightsTest, TheWorkedSelectionCases)
{
    const ColorRGBAf ambient(0.2f, 0.4f, 0.6f, 1.0f);
    // With a budget of two and importances 10, 8, 6, the light of 8 is the last automatic pixel
    // light. It keeps (8 - 6) / (10 - 6 + 0.001) = 0.4999 of its weight per pixel and gives the
    // rest to the vertex lights.
    const float fade864 = float(Fade(8, 6, 10));
    // In the six-light case 10 and 8 are pixel lights and 6, 4, 2, 1 fill the four vertex slots.
    // The shared 8 goes in front and pushes 1 out, so 2 is now last and fades by (2 - 1) / (4 - 1
    // + 0.001) = 0.3332.
    struct Case
    {
        const char* name;
        std::vector<Lamp> lamps;
        int budget;
        bool lightmapped;
        bool vertexLitOnly;
        bool hasMainLight;
        float mainLight;  // its importance, -1 for none
        std::vector<float> pixel, vertex;
        float pixelFade, vertexFade;
        // True when no light goes into the SH, so that the expected coefficients are the ambient
        // colour alone. The vertex-lit case has no ambient light either and is told apart by
        // vertexLitOnly.
        bool shAmbientOnly;
    };
    // The -1000 of the render mode sorts it last, and the mode bars it from being a main or pixel
    // light. As a directional light it gets no vertex slot either, so the SH is the one place left
    // for it.
    const Lamp notImportantSun{6, kLightRenderNotImportant, kLightDirectional};
    const Case cases[] = {
        {"five automatic point lights", {{10}, {8}, {6}, {4}, {2}}, 2, false, false, false, -1,
         {10, 8}, {8, 6, 4, 2}, fade864, 1.0f, true},
        {"a sixth light joins, then drops out for the shared one", {{10}, {8}, {6}, {4}, {2}, {1}}, 2, false, false,
         false, -1, {10, 8}, {8, 6, 4, 2}, fade864, float(Fade(2, 1, 4)), true},
        {"an important light is a pixel light with no budget", {{3, kLightRenderImportant}, {5}}, 0, false, false,
         false, -1, {3}, {5}, 1.0f, 1.0f, true},
        {"an important light is never faded", {{3, kLightRenderImportant}, {5}, {4}}, 1, false, false, false, -1,
         {3}, {5, 4}, 1.0f, 1.0f, true},
        {"a not-important directional light goes to the SH", {notImportantSun}, 2, false, false, false, -1, {}, {},
         1.0f, 1.0f, false},
        {"... and is dropped when lightmapped", {notImportantSun}, 2, true, false, false, -1, {}, {}, 1.0f, 1.0f,
         true},
        {"a lightmapped object keeps its main and pixel lights only",
         {{1, kLightRenderAuto, kLightDirectional}, {10}, {8}, {6}, {4}, notImportantSun}, 2, true, false, false, 1,
         {10, 8}, {}, fade864, 1.0f, true},
        {"the frame's main light is skipped in the list", {{2, kLightRenderAuto, kLightDirectional}, {10}}, 1, false,
         false, true, 2, {10}, {}, 1.0f, 1.0f, true},
        {"off-screen entries are cut", {{10}, {8, 0, kLightPoint, 1, true}, {6, 0, kLightPoint, 1, true}}, 1, false,
         false, false, -1, {10}, {}, 1.0f, 1.0f, true},
        {"vertex-lit only: four lights, no main light, SH zero",
         {{2, kLightRenderAuto, kLightDirectional}, {10}, {8}, {6}, {4}, {1}}, 2, false, true, true, -1,
         {}, {10, 8, 6, 4}, 1.0f, 1.0f, false},
    };
    const VisibleNode node = Node();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ActiveLights lights;
        Build(c.lamps, lights);
        lights.hasMainLight = c.hasMainLight ? 1 : 0;
        const std::vector<int32_t> indices = AllOf(lights);
        LightsBlockBuffer buffer(24, 0xCD);  // the block starts past other data
        SelectForwardLights(buffer, indices.data(), int(indices.size()), lights, node, c.lightmapped, false,
                            c.vertexLitOnly, c.budget, false, ambient);
        const ForwardLightsBlock& block = ForwardLightsBlockAt(buffer, 24);
        // The block is a header followed directly by its light pointers, pixel lights first, with
        // nothing after them; a next block would start here.
        EXPECT_EQ(buffer.size(), 24 + sizeof(ForwardLightsBlock) +
                                     sizeof(void*) * size_t(block.pixelLightCount + block.vertexLightCount));
        if (c.mainLight < 0)
            EXPECT_EQ(block.mainLight, nullptr);
        else
        {
            ASSERT_NE(block.mainLight, nullptr);
            EXPECT_EQ(Importances(&block.mainLight, 1, lights), std::vector<float>{c.mainLight});
        }
        EXPECT_EQ(Importances(block.GetLights(), block.pixelLightCount, lights), c.pixel);
        EXPECT_EQ(Importances(block.GetLights() + block.pixelLightCount, block.vertexLightCount, lights), c.vertex);
        EXPECT_NEAR(block.pixelFade, c.pixelFade, 1e-5f);
        EXPECT_NEAR(block.vertexFade, c.vertexFade, 1e-5f);

        float expectedSH[27] = {};
        if (!c.vertexLitOnly)
        {
            // 3.5449077 is 2 x sqrt(pi), the inverse of the constant basis function 0.2820948, so
            // evaluating the SH gives the ambient colour back.
            expectedSH[0] = ambient.r * 3.5449077f;
            expectedSH[1] = ambient.g * 3.5449077f;
            expectedSH[2] = ambient.b * 3.5449077f;
        }
        // AddLightToSH is taken as given here; the numpy tests further down check it. In the one
        // case that gets here the sun is light 0, added at full weight.
        if (!c.shAmbientOnly && !c.vertexLitOnly)
            AddLightToSH(node, lights.lights[0], expectedSH, 1.0f);
        for (int k = 0; k < 27; ++k)
            EXPECT_FLOAT_EQ(block.sh[k], expectedSH[k]) << k;
        if (!c.shAmbientOnly && !c.vertexLitOnly)
        {
            EXPECT_NE(block.sh[6], 0.0f) << "the light is in the SH's z term";
        }
    }
}

TEST_F(ForwardLightsTest, WithEqualImportancesTheLastPixelLightFadesOutAndIsTheFirstVertexLight)
{
    ActiveLights lights;
    // With equal importances the list order decides: lights 0 and 1 are pixel lights and 2 is a
    // vertex light. The fade is (5 - 5) / 0.001 = 0, so light 1 gives all its weight to the vertex
    // group, and the pointers are those of lights 0, 1, 1, 2.
    Build({{5}, {5}, {5}}, lights);
    const std::vector<int32_t> indices = AllOf(lights);
    LightsBlockBuffer buffer;
    SelectForwardLights(buffer, indices.data(), 3, lights, Node(), false, false, false, 2, false, ColorRGBAf());
    const ForwardLightsBlock& block = ForwardLightsBlockAt(buffer, 0);
    ASSERT_EQ(block.pixelLightCount, 2);
    ASSERT_EQ(block.vertexLightCount, 2);
    EXPECT_EQ(block.pixelFade, 0.0f);
    EXPECT_EQ(block.vertexFade, 1.0f);
    const ActiveLight* const* chosen = block.GetLights();
    EXPECT_EQ(chosen[2], chosen[1]) << "the shared light leads the vertex lights";
    EXPECT_NE(chosen[3], chosen[0]);
    EXPECT_NE(chosen[3], chosen[1]);

    // At full weight per vertex: 1 - pixelFade.
    SetupForwardBaseLights(block, *m_Device);
    // The first vertex light gets 1 - pixelFade = 1 of its colour x 2 x intensity, which is 10 for
    // a grey of 5.
    const float full = 2.0f * chosen[1]->light->GetColor().r;
    EXPECT_NEAR(BuiltinVector(*m_Device, "vorna_LightColor0").x, full, 1e-5f);
}

TEST_F(ForwardLightsTest, ANoAdditivePassShaderSendsAutomaticAndImportantLightsPerVertex)
{
    ActiveLights lights;
    Build({{3, kLightRenderImportant}, {10}, {8}}, lights);
    const std::vector<int32_t> indices = AllOf(lights);
    LightsBlockBuffer buffer;
    // With noAddPass set the budget of two has no effect, as pixel lights other than the main one
    // need an additive pass. The important light leads through its bias of 1000: 1003, 10, 8.
    SelectForwardLights(buffer, indices.data(), 3, lights, Node(), false, false, false, 2, true, ColorRGBAf());
    const ForwardLightsBlock& block = ForwardLightsBlockAt(buffer, 0);
    EXPECT_EQ(block.pixelLightCount, 0);
    EXPECT_EQ(Importances(block.GetLights(), block.vertexLightCount, lights), (std::vector<float>{3, 10, 8}));
}

TEST_F(ForwardLightsTest, TiedImportancesKeepTheListOrderAtEveryListLength)
{
    // Every light a pixel light, so the pixel list is the whole sorted
    // order; importances from three values make ties at every length. The
    // oracle is std::stable_sort of the list positions.
    std::mt19937 random(85);
    // The fixed seed repeats the same cases with one standard library. The standard does not fix
    // how the distribution uses the generator, so another library may draw other lists.
    std::uniform_int_distribution<int> pick(1, 3);
    for (int count = 1; count <= 12; ++count)
        for (int round = 0; round < 20; ++round)
        {
            SCOPED_TRACE(testing::Message() << count << " lights, round " << round);
            std::vector<Lamp> lamps;
            for (int i = 0; i < count; ++i)
                lamps.push_back({float(pick(random))});
            ActiveLights lights;
            Build(lamps, lights);
            std::vector<int> expected(static_cast<size_t>(count));
            std::iota(expected.begin(), expected.end(), 0);
            std::stable_sort(expected.begin(), expected.end(),
                             [&](int a, int b) { return lamps[size_t(a)].importance > lamps[size_t(b)].importance; });
            const std::vector<int32_t> indices = AllOf(lights);
            LightsBlockBuffer buffer;
            // A budget equal to the count lets each automatic light be a pixel light. No lamp is
            // directional, so none is taken out of the list as the main light.
            SelectForwardLights(buffer, indices.data(), count, lights, Node(), false, false, false, count, false,
                                ColorRGBAf());
            const ForwardLightsBlock& block = ForwardLightsBlockAt(buffer, 0);
            ASSERT_EQ(block.pixelLightCount, count);
            std::vector<int> chosen;
            // A pointer into the list minus its start is the light's index, which tells lights
            // apart where their equal importances could not.
            for (int i = 0; i < count; ++i)
                chosen.push_back(int(block.GetLights()[i] - lights.lights.data()));
            EXPECT_EQ(chosen, expected);
        }
}

TEST_F(ForwardLightsTest, InputsCopiedAtLightCullingChooseAsTheLightsThemselves)
{
    // Lights at distances, of kinds and render modes that change the order;
    // the same lists selected from entries built by hand (read from the
    // Light) and from entries with the culling's copied inputs give the
    // same bytes.
    const struct
    {
        int type;
        Vector3f position;
        float range;
        int shadows;
        int renderMode;
        ColorRGBAf color;
    } specs[] = {
        {kLightDirectional, {0, 0, 0}, 10, 1, kLightRenderAuto, {0.1f, 0.1f, 0.1f, 1}},
        {kLightPoint, {1, 2, 0}, 6, 0, kLightRenderAuto, {0.9f, 0.4f, 0.2f, 1}},
        {kLightSpot, {-3, 0, 1}, 12, 0, kLightRenderAuto, {0.5f, 1.0f, 0.5f, 1}},
        {kLightPoint, {0, -1, 4}, 9, 0, kLightRenderImportant, {0.2f, 0.2f, 0.9f, 1}},
        {kLightPoint, {2, 2, 2}, 4, 0, kLightRenderAuto, {1.0f, 1.0f, 1.0f, 1}},
        {kLightDirectional, {0, 0, 0}, 10, 0, kLightRenderNotImportant, {0.7f, 0.7f, 0.7f, 1}},
        {kLightPoint, {-1, 1, -1}, 8, 0, kLightRenderAuto, {0.6f, 0.3f, 0.8f, 1}},
        {kLightSpot, {4, 0, 0}, 20, 0, kLightRenderAuto, {0.3f, 0.9f, 0.1f, 1}},
        {kLightPoint, {0, 3, 0}, 7, 0, kLightRenderAuto, {0.8f, 0.8f, 0.2f, 1}},
        {kLightPoint, {-2, -2, 0}, 10, 0, kLightRenderAuto, {0.4f, 0.6f, 0.6f, 1}},
    };
    ActiveLights byHand, culled;
    for (const auto& spec : specs)
    {
        Light* light = MakeLight("lamp", spec.type, spec.position);
        light->SetRange(spec.range);
        light->SetColor(spec.color);
        light->GetShadows().m_Type = spec.shadows;
        // The transform cache and the other settings have to be in place before
        // UpdateSelectionInputs copies from the light; a later change would not reach the copy.
        light->UpdateTransformCache();
        ActiveLight active;
        active.light = light;
        active.lightType = spec.type;
        active.renderMode = spec.renderMode;
        active.cullingMask = 0xFFFFFFFFu;
        // Pushed before the inputs are copied, so this entry stays without them and selection
        // reads the Light.
        byHand.lights.push_back(active);
        active.UpdateSelectionInputs();
        culled.lights.push_back(active);
    }
    const std::vector<int32_t> indices = AllOf(byHand);
    const Vector3f centers[] = {{0, 0, 0}, {1.5f, 1, 0.5f}, {-3, 0.5f, 1}, {3, 3, 3}};
    for (int count : {3, 4, 8, 10})
        for (const Vector3f& center : centers)
        {
            SCOPED_TRACE(testing::Message() << count << " lights at " << center.x << " " << center.y << " "
                                            << center.z);
            VisibleNode node = Node();
            // Importance is measured from the centre of the world box, so moving it reorders the
            // same lights.
            node.worldAABB.m_Center = center;
            LightsBlockBuffer fromLights, fromCopies;
            SelectForwardLights(fromLights, indices.data(), count, byHand, node, false, false, false, 2, false,
                                ColorRGBAf(0.1f, 0.2f, 0.3f, 1));
            SelectForwardLights(fromCopies, indices.data(), count, culled, node, false, false, false, 2, false,
                                ColorRGBAf(0.1f, 0.2f, 0.3f, 1));
            ASSERT_EQ(fromLights.size(), fromCopies.size());
            const ForwardLightsBlock& a = ForwardLightsBlockAt(fromLights, 0);
            const ForwardLightsBlock& b = ForwardLightsBlockAt(fromCopies, 0);
            EXPECT_EQ(std::memcmp(a.sh, b.sh, sizeof(a.sh)), 0);
            // The two blocks point into different lists, so offsets are compared. Spec 0, an
            // automatic directional light, is in each prefix of the list and becomes the main
            // light, so neither pointer is null in the subtraction.
            EXPECT_EQ(a.mainLight - byHand.lights.data(), b.mainLight - culled.lights.data());
            EXPECT_EQ(a.pixelLightCount, b.pixelLightCount);
            EXPECT_EQ(a.vertexLightCount, b.vertexLightCount);
            EXPECT_EQ(a.pixelFade, b.pixelFade);
            EXPECT_EQ(a.vertexFade, b.vertexFade);
            for (int i = 0; i < a.pixelLightCount + a.vertexLightCount; ++i)
                EXPECT_EQ(a.GetLights()[i] - byHand.lights.data(), b.GetLights()[i] - culled.lights.data()) << i;
        }
}

namespace
{
/// The selection written out step by step in plain scalar arithmetic, with
/// a stable sort, so that a faster selection can be held to the same bits.
struct PlainBlock
{
    float sh[27] = {};
    const ActiveLight* mainLight = nullptr;
    std::vector<const ActiveLight*> pixel, vertex;
    float pixelFade = 1.0f, vertexFade = 1.0f;
};

float PlainImportance(const ActiveLight& active, const Vector3f& p)
{
    const Light& light = *active.light;
    const ColorRGBAf& c = light.GetColor();
    // For the bits to match, the order of the operations is part of the expected result:
    // regrouping these products or sums can change the last bit.
    float importance = light.GetIntensity() * (0.3f * c.r + 0.59f * c.g + 0.11f * c.b);
    if (active.lightType == kLightSpot || active.lightType == kLightPoint)
    {
        const Vector3f& q = light.GetWorldPosition();
        const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        // The falloff is 1 / (1 + 25 x d2 / range2): at half the range 1 / 7.25 = 0.138, at the
        // full range 1 / 26 = 0.038. It does not reach zero there, so a light out of range still
        // has a place in the order.
        importance *= 1.0f / (1.0f + d2 * 25.0f / (light.GetRange() * light.GetRange()));
    }
    else if (active.lightType == kLightDirectional && light.GetShadowType() != 0)
        importance *= 16.0f;
    // A shift of 1000 either way groups the lights by render mode before brightness counts, as
    // long as the plain importances stay well under 1000. PlainFade uses the same figure to keep
    // from fading between groups.
    if (active.renderMode == kLightRenderImportant)
        importance += 1000.0f;
    else if (active.renderMode == kLightRenderNotImportant)
        importance -= 1000.0f;
    return importance;
}

void PlainSH(const VisibleNode& node, const ActiveLight& active, float sh[27], float weight, bool linear)
{
    const Light& light = *active.light;
    const ColorRGBAf color = linear ? SRGBToLinear(light.GetColor()) : light.GetColor();
    // The direction stays zero for a light within 0.00001 of the centre. The linear and product
    // terms then vanish, while basis function 6 keeps its constant part, 0.9461747 x -1/3 =
    // -0.315.
    float x = 0, y = 0, z = 0;
    float intensity = light.GetIntensity();
    if (active.lightType == kLightDirectional)
    {
        // The light's own direction points away from it; the SH needs the direction towards it.
        const Vector3f d = light.GetWorldDirection();
        x = -d.x, y = -d.y, z = -d.z;
    }
    else
    {
        const Vector3f& q = light.GetWorldPosition();
        const Vector3f& p = node.worldAABB.m_Center;
        const float vx = q.x - p.x, vy = q.y - p.y, vz = q.z - p.z;
        const float v2 = vx * vx + vy * vy + vz * vz;
        const float length = std::sqrt(v2);
        if (length > 0.00001f)
        {
            const float inverse = 1.0f / length;
            x = vx * inverse, y = vy * inverse, z = vz * inverse;
        }
        const Vector3f& e = node.localAABB.m_Extent;
        // Dividing by invScale brings the local extent to world size, so an invScale of 0.5
        // doubles it. e2 is the squared half diagonal: extents (2, 1, 1) become (4, 2, 2) and e2 =
        // 24.
        const float ex = e.x / node.invScale, ey = e.y / node.invScale, ez = e.z / node.invScale;
        const float e2 = ex * ex + ey * ey + ez * ez;
        const float r2 = light.GetRange() * light.GetRange();
        // For an object whose radius exceeds the range the intensity drops by r2 / e2, with range
        // 3 and e2 = 24 to 9 / 24 = 0.375.
        if (e2 > r2)
            intensity *= r2 / e2;
        // A light inside the object's radius is attenuated as if it were at that radius, which
        // stops the SH from flaring up as the light nears the centre.
        const float d2 = std::max(v2, e2);
        intensity *= 1.0f / (1.0f + d2 * 25.0f / (light.GetRange() * light.GetRange()));
    }
    const float basis[9] = {0.2820948f,           -0.4886025f * y,      0.4886025f * z,
                            -0.4886025f * x,      1.0925485f * x * y,   -1.0925485f * y * z,
                            0.9461747f * (z * z - 1.0f / 3.0f), -1.0925485f * x * z, 0.5462742f * (x * x - y * y)};
    // 2.956793 is 16 pi / 17, and the factor 2 is the same that the vertex light colours carry.
    // Intensity and weight are folded into one scale before colour and basis come in, which fixes
    // the rounding.
    const float scale = intensity * 2.0f * weight * 2.956793f;
    const float rgb[3] = {color.r * scale, color.g * scale, color.b * scale};
    // The three channels lie side by side for each basis function. Adding instead of assigning
    // lets the ambient light and several lights build up in one array, so the order of the calls
    // also affects the last bits.
    for (int k = 0; k < 9; ++k)
        for (int c = 0; c < 3; ++c)
            sh[k * 3 + c] += rgb[c] * basis[k];
}

float PlainFade(const std::vector<float>& imp, int at, float keep)
{
    // A fade needs a more important neighbour and a less important one. Without both, the caller's
    // keep comes back: -1 as the sign for no fade, or 1 for full weight.
    if (at < 1 || at >= int(imp.size()) - 1)
        return keep;
    const float range = imp[size_t(at - 1)] - imp[size_t(at + 1)];
    // A gap of 1000 or more means that the neighbours are in different render mode groups. The
    // negated test also returns keep when the range is NaN.
    if (!(range < 1000.0f))
        return keep;
    const float fade = (imp[size_t(at)] - imp[size_t(at + 1)]) / (range + 0.001f);
    return std::min(1.0f, std::max(0.0f, fade));
}

PlainBlock PlainSelect(const std::vector<int32_t>& list, const ActiveLights& lights, const VisibleNode& node,
                       bool lightmapped, bool vertexLitOnly, int budget, bool noAddPass, const ColorRGBAf& ambient,
                       int deviceLights)
{
    PlainBlock block;
    const bool linear = IsLinearColorSpaceActive();
    std::vector<const ActiveLight*> sorted;
    for (int32_t index : list)
    {
        const ActiveLight& entry = lights.lights[size_t(index)];
        // Off-screen entries stand at the end of the list, so the first one ends it. Vertex-lit
        // objects keep them.
        if (entry.offScreen && !vertexLitOnly)
            break;
        sorted.push_back(&entry);
    }
    std::vector<float> importance;
    for (const ActiveLight* entry : sorted)
        importance.push_back(PlainImportance(*entry, node.worldAABB.m_Center));
    std::vector<size_t> order(sorted.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return importance[a] > importance[b]; });
    std::vector<const ActiveLight*> byImportance;
    std::vector<float> imp;
    for (size_t k : order)
        byImportance.push_back(sorted[k]), imp.push_back(importance[k]);
    const int n = int(byImportance.size());
    if (vertexLitOnly)
    {
        // Up to eight lights, or fewer if the device has a lower limit. The block then has no main
        // light and an SH of zeros, without even the ambient colour, and both fades stay 1.
        for (int i = 0; i < std::min({n, 8, deviceLights}); ++i)
            block.vertex.push_back(byImportance[size_t(i)]);
        return block;
    }
    // hasMainLight promises that the frame's main light is entry 0, whether or not it is in this
    // object's list. It is passed over if it does not light the object's layer or has a cookie,
    // which leaves the loop below to pick another.
    const ActiveLight* first = &lights.lights[0];
    if (lights.hasMainLight && (first->cullingMask & (1u << node.renderer->GetLayer())) != 0 && !first->hasCookie)
        block.mainLight = first;
    for (int c = 0; c < 3; ++c)
        block.sh[c] = (&ambient.r)[c] * 3.5449077f;
    // An index into the sorted list, not into the pixel lights: entries skipped on the way make
    // the two differ, and PlainFade needs the neighbours in importance.
    int lastAuto = -1;
    for (int i = 0; i < n; ++i)
    {
        const ActiveLight* e = byImportance[size_t(i)];
        const bool lmSkip = lightmapped && e->lightmapMode == 0;
        // The given main light is already part of the base set-up and must not be counted again as
        // a pixel or vertex light. With lmSkip set it goes on through the rules below like another
        // light.
        if (e == first && block.mainLight != nullptr && !lmSkip)
            continue;
        // Going through the list by importance makes this the most important directional light
        // that qualifies; later ones are treated like the other lights.
        if (block.mainLight == nullptr && e->lightType == kLightDirectional &&
            e->renderMode != kLightRenderNotImportant && !e->hasCookie && !lmSkip)
        {
            block.mainLight = e;
            continue;
        }
        // Important lights ignore the budget but take up room in it: with a budget of 1, one
        // important light leaves none for automatic lights. Their bias sorts them first, so they
        // are counted before those.
        if ((e->renderMode == kLightRenderImportant ||
             (e->renderMode == kLightRenderAuto && int(block.pixel.size()) < budget)) &&
            !noAddPass)
        {
            block.pixel.push_back(e);
            // Just the automatic light that exactly fills the budget is marked, as it is the one
            // whose place the next light could take. Where important lights fill the budget, no
            // pixel light fades.
            if (int(block.pixel.size()) == budget && e->renderMode != kLightRenderImportant)
                lastAuto = i;
            continue;
        }
        // A lightmapped object gets no vertex lights and no lights in the SH, so what is neither
        // main nor pixel light is dropped.
        if (lightmapped)
            continue;
        // Four vertex lights fit. Directional lights have no position to put in a vertex slot, and
        // like the fifth and later local lights they are added to the SH at full weight.
        if (e->lightType == kLightDirectional || block.vertex.size() > 3)
            PlainSH(node, *e, block.sh, 1.0f, linear);
        else
            block.vertex.push_back(e);
    }
    // The sorted position of the last vertex light, taken from the counts of pixel and vertex
    // lights; the main light and lights in the SH are not counted. Two pixel and four vertex
    // lights give 5.
    int last = int(block.pixel.size() + block.vertex.size()) - 1;
    const float f = PlainFade(imp, lastAuto, -1.0f);
    if (f >= 0.0f)
    {
        // The light keeps f of its weight per pixel. The remaining 1 - f has to turn up per vertex
        // or in the SH, or the object would get darker as the light loses its pixel slot.
        block.pixelFade = f;
        if (!lightmapped)
        {
            const ActiveLight* shared = byImportance[size_t(lastAuto)];
            if (shared->lightType == kLightDirectional)
                PlainSH(node, *shared, block.sh, 1.0f - f, linear);
            else
            {
                // The shared light has to lead the vertex lights, where SetupForwardBaseLights
                // applies 1 - pixelFade to it. It is already counted in last as a pixel light. If
                // it makes five, the least important one is dropped, not moved to the SH, and last
                // steps back with it.
                block.vertex.insert(block.vertex.begin(), shared);
                if (block.vertex.size() == 5)
                    block.vertex.pop_back(), --last;
            }
        }
    }
    // Without vertex lights last would stand for a pixel light, so the fade stays 1.
    if (!block.vertex.empty())
        block.vertexFade = PlainFade(imp, last, 1.0f);
    return block;
}

template <class T>
bool SameBits(const T& a, const T& b)
{
    // Comparing bytes makes 0.0 and -0.0 differ and two NaNs of the same bits equal. It suits
    // types without padding, such as the floats it is used with.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
}  // namespace

TEST_F(ForwardLightsTest, SelectionOfRandomScenesMatchesThePlainArithmeticBitForBit)
{
    // Lights from a few positions, colours, intensities and ranges, so
    // importances often tie exactly; every render mode, kind, cookie and
    // lightmap mode, shadowed suns, off-screen tails, entries with and
    // without culling's copied inputs, large and small objects, both colour
    // spaces and list lengths on both sides of the usual handful.
    std::mt19937 random(20261218);
    // Uniform in 0 to n - 1, so n must be at least 1. Several picks among one call's arguments
    // have no fixed order, so a scene number means the same scene within one build, not between
    // compilers.
    const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    const Vector3f spots[] = {{0, 0, 0}, {1, 2, -1}, {-3, 0.5f, 2}, {4, -1, 0.25f}};
    const ColorRGBAf palette[] = {{1, 1, 1, 1}, {0.9f, 0.4f, 0.2f, 1}, {0.1f, 0.7f, 0.3f, 1}};
    const float intensities[] = {1.0f, 2.0f};
    const float ranges[] = {7.0f, 4.5f};
    const Quaternionf turns[] = {Quaternionf(0, 0, 0, 1), AxisAngle(Vector3f(1, 2, 0.5f), 40.0f),
                                 AxisAngle(Vector3f(-1, 0.3f, 2), 125.0f)};
    int shared = 0, withSH = 0, tied = 0;  // scenes that reach each path
    for (int scene = 0; scene < 1000; ++scene)
    {
        const int total = 1 + pick(12);
        ActiveLights lights;
        lights.hasMainLight = pick(3) != 0 ? 1 : 0;
        for (int i = 0; i < total; ++i)
        {
            // When the scene has a main light, entry 0 must be directional, as selection takes
            // that entry for it without looking at its type.
            const int type = (i == 0 && lights.hasMainLight) || pick(4) == 0 ? kLightDirectional
                             : pick(3) == 0                                   ? kLightSpot
                                                                              : kLightPoint;
            Light* light = MakeLight("lamp", type, spots[pick(4)], turns[pick(3)]);
            light->SetColor(palette[pick(3)]);
            light->SetIntensity(intensities[pick(2)]);
            light->SetRange(ranges[pick(2)]);
            light->GetShadows().m_Type = pick(3) == 0 ? 1 : 0;
            light->UpdateTransformCache();
            ActiveLight active;
            active.light = light;
            active.lightType = type;
            active.renderMode = pick(5) == 0 ? kLightRenderImportant : pick(5) == 0 ? kLightRenderNotImportant
                                                                                     : kLightRenderAuto;
            active.lightmapMode = pick(3);
            active.hasCookie = pick(8) == 0 ? 1 : 0;
            // Clears the bit of layer 0 in about one light of six, so an object on that layer must
            // not take entry 0 as its given main light.
            active.cullingMask = pick(6) == 0 ? 0xFFFFFFFEu : 0xFFFFFFFFu;
            if (pick(4) != 0)
                active.UpdateSelectionInputs();
            lights.lights.push_back(active);
        }
        // The object's list: a shuffled subset, its off-screen entries last.
        std::vector<int32_t> list(static_cast<size_t>(total), 0);
        std::iota(list.begin(), list.end(), 0);
        std::shuffle(list.begin(), list.end(), random);
        // At least one index remains. An entry left out of the list can still be the main light,
        // because that is read from entry 0 directly.
        list.resize(size_t(pick(2) == 0 ? total : 1 + pick(total)));
        const int offScreenFrom = pick(3) == 0 ? pick(int(list.size()) + 1) : int(list.size());
        for (size_t k = 0; k < list.size(); ++k)
            lights.lights[size_t(list[k])].offScreen = int(k) >= offScreenFrom ? 1 : 0;

        VisibleNode node = Node();
        node.worldAABB.m_Center = spots[pick(4)] + Vector3f(0.5f * float(pick(3)), 0, 0);
        node.localAABB = AABB(Vector3f(0, 0, 0), pick(3) == 0 ? Vector3f(5, 3, 4) : Vector3f(0.5f, 0.5f, 0.5f));
        node.invScale = pick(2) == 0 ? 1.0f : 0.5f;
        const bool lightmapped = pick(4) == 0;
        const bool vertexLitOnly = pick(10) == 0;
        const int budget = pick(5);
        const bool noAddPass = pick(10) == 0;
        const ColorRGBAf ambient(0.1f * float(pick(5)), 0.2f, 0.05f * float(pick(7)), 1.0f);
        // Set before the expected and the actual selection, since both depend on the active colour
        // space.
        OverrideActiveColorSpace(pick(3) == 0 ? 1 : 0);

        SCOPED_TRACE(testing::Message() << "scene " << scene << ": " << list.size() << " of " << total
                                        << " lights, budget " << budget);
        const PlainBlock expected = PlainSelect(list, lights, node, lightmapped, vertexLitOnly, budget, noAddPass,
                                                ambient, 4);
        LightsBlockBuffer buffer(8, 0xCD);
        SelectForwardLights(buffer, list.data(), int(list.size()), lights, node, lightmapped, false, vertexLitOnly,
                            budget, noAddPass, ambient);
        // Put back before the checks, so that an ASSERT leaving the test does not leave the
        // override on for the tests after it.
        OverrideActiveColorSpace(kNoColorSpaceOverride);
        const ForwardLightsBlock& block = ForwardLightsBlockAt(buffer, 8);
        ASSERT_EQ(buffer.size(), 8 + sizeof(ForwardLightsBlock) +
                                     sizeof(void*) * size_t(block.pixelLightCount + block.vertexLightCount));
        EXPECT_EQ(block.mainLight, expected.mainLight);
        const std::vector<const ActiveLight*> pixel(block.GetLights(), block.GetLights() + block.pixelLightCount);
        const std::vector<const ActiveLight*> vertex(block.GetLights() + block.pixelLightCount,
                                                     block.GetLights() + block.pixelLightCount +
                                                         block.vertexLightCount);
        EXPECT_EQ(pixel, expected.pixel);
        EXPECT_EQ(vertex, expected.vertex);
        EXPECT_TRUE(SameBits(block.pixelFade, expected.pixelFade)) << block.pixelFade << " " << expected.pixelFade;
        EXPECT_TRUE(SameBits(block.vertexFade, expected.vertexFade)) << block.vertexFade << " "
                                                                     << expected.vertexFade;
        for (int k = 0; k < 27; ++k)
            EXPECT_TRUE(SameBits(block.sh[k], expected.sh[k])) << k << ": " << block.sh[k] << " " << expected.sh[k];

        shared += expected.pixelFade != 1.0f ? 1 : 0;
        // Index 3 is the y term in red. Ambient light writes 0 to 2, so a value here shows that a
        // light was added; one without a y component goes uncounted.
        withSH += expected.sh[3] != 0.0f ? 1 : 0;
        std::vector<float> seen;
        for (int32_t index : list)
            seen.push_back(PlainImportance(lights.lights[size_t(index)], node.worldAABB.m_Center));
        std::sort(seen.begin(), seen.end());
        tied += std::adjacent_find(seen.begin(), seen.end()) != seen.end() ? 1 : 0;
    }
    // The scenes reach the paths they are for.
    EXPECT_GT(shared, 50);
    EXPECT_GT(withSH, 50);
    EXPECT_GT(tied, 100);
}

TEST_F(ForwardLightsTest, SelectionOverASpanOfObjectsWritesTheBlocksOfOneCallPerObject)
{
    // Random scenes as above, each with a queue of objects: lists shared
    // with the object before (the same storage or a copy), short and long,
    // with off-screen tails; lightmapped, vertex-lit and no-additive-pass
    // objects between the usual ones; pixel light counts 0 to 4 and both
    // colour spaces. The batched call's buffer and offsets must be the
    // per-object calls' byte for byte.
    std::mt19937 random(20261220);
    const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    const Vector3f spots[] = {{0, 0, 0}, {1, 2, -1}, {-3, 0.5f, 2}, {4, -1, 0.25f}, {0.5f, -2, 3}};
    const ColorRGBAf palette[] = {{1, 1, 1, 1}, {0.9f, 0.4f, 0.2f, 1}, {0.1f, 0.7f, 0.3f, 1}};
    const float intensities[] = {1.0f, 2.0f};
    const float ranges[] = {7.0f, 4.5f, 12.0f};
    const Quaternionf turns[] = {Quaternionf(0, 0, 0, 1), AxisAngle(Vector3f(1, 2, 0.5f), 40.0f),
                                 AxisAngle(Vector3f(-1, 0.3f, 2), 125.0f)};
    // On a layer the main light's culling mask leaves out in some scenes.
    class LayerThree final : public BaseRenderer
    {
    public:
        LayerThree() : BaseRenderer(kRendererUnknown) {}
        void Render(int, const ChannelBindings&) override {}
        void UpdateTransformInfo() override {}
        // Bit 3 is the one cleared in the mask 0xFFFFFFF7 below, so an object with this renderer
        // loses the given main light where entry 0 has that mask, while neighbours on other layers
        // keep it.
        int GetLayer() const override { return 3; }
        int GetMaterialCount() const override { return 0; }
        PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
    } otherLayer;
    int fastObjects = 0;  // objects of up to eight on-screen lights, the batched path's own
    for (int scene = 0; scene < 300; ++scene)
    {
        const int total = 1 + pick(12);
        ActiveLights lights;
        lights.hasMainLight = pick(4) != 0 ? 1 : 0;
        // Most scenes plain: a main light and automatic local lights.
        const bool plain = pick(2) == 0;
        for (int i = 0; i < total; ++i)
        {
            const bool main = i == 0 && lights.hasMainLight;
            const int type = main || (!plain && pick(4) == 0) ? kLightDirectional
                             : pick(3) == 0                   ? kLightSpot
                                                              : kLightPoint;
            Light* light = MakeLight("lamp", type, spots[pick(5)], turns[pick(3)]);
            light->SetColor(palette[pick(3)]);
            light->SetIntensity(intensities[pick(2)]);
            light->SetRange(ranges[pick(3)]);
            light->GetShadows().m_Type = pick(3) == 0 ? 1 : 0;
            light->UpdateTransformCache();
            ActiveLight active;
            active.light = light;
            active.lightType = type;
            active.renderMode = plain && !main ? kLightRenderAuto
                                : pick(5) == 0 ? kLightRenderImportant
                                : pick(5) == 0 ? kLightRenderNotImportant
                                               : kLightRenderAuto;
            active.lightmapMode = pick(3);
            active.hasCookie = !plain && pick(8) == 0 ? 1 : 0;
            active.cullingMask = pick(5) == 0 ? 0xFFFFFFF7u : 0xFFFFFFFFu;
            if (pick(6) != 0)
                active.UpdateSelectionInputs();
            active.offScreen = i > 0 && pick(6) == 0 ? 1 : 0;
            lights.lights.push_back(active);
        }
        const int objects = 1 + pick(40);
        // Lists kept in place for the whole queue; an off-screen entry and
        // all after it are cut from a forward list.
        std::vector<std::vector<int32_t>> lists(static_cast<size_t>(objects));
        // Sized once and not resized, as the requests keep pointers to the nodes and to the lists'
        // storage until both selections have run.
        std::vector<VisibleNode> nodes(static_cast<size_t>(objects));
        std::vector<ForwardLightsRequest> requests(static_cast<size_t>(objects));
        for (int k = 0; k < objects; ++k)
        {
            std::vector<int32_t>& list = lists[size_t(k)];
            // 0: the storage of the object before, 1: a copy of its list,
            // 2: a list of its own, 3: a shorter start of the storage before,
            // 4: a copy with its last two entries swapped.
            const int reuse = k > 0 ? pick(5) : 2;
            if (reuse == 2)
            {
                list.resize(size_t(total));
                std::iota(list.begin(), list.end(), 0);
                std::shuffle(list.begin(), list.end(), random);
                // About one new list in six has a length from 0 to total, so it may be empty; an
                // empty list must still give a block.
                list.resize(size_t(pick(6) == 0 ? pick(total + 1) : pick(2) == 0 ? total : 1 + pick(total)));
                // Keeps the order within both parts and puts the off-screen lights last, where
                // cutting at the first of them loses no on-screen light.
                std::stable_partition(list.begin(), list.end(),
                                      [&](int32_t i) { return lights.lights[size_t(i)].offScreen == 0; });
            }
            else
            {
                // Copied even where the request will point at the older storage: this list gives
                // the count, and the object after this one copies from it.
                list = lists[size_t(k - 1)];
                if (reuse == 3 && !list.empty())
                    list.pop_back();
                // The swap gives a list of equal length and members but another order, which must
                // not pass for the list before. It can also put an off-screen light ahead of an
                // on-screen one; both calls then have to stop at the same entry.
                if (reuse == 4 && list.size() >= 2)
                    std::swap(list[list.size() - 1], list[list.size() - 2]);
            }
            VisibleNode& node = nodes[size_t(k)];
            node = Node();
            if (pick(6) == 0)
                node.renderer = &otherLayer;
            node.worldAABB.m_Center = spots[pick(5)] + Vector3f(0.5f * float(pick(3)), 0.25f * float(pick(3)), 0);
            node.localAABB =
                AABB(Vector3f(0, 0, 0), pick(3) == 0 ? Vector3f(5, 3, 4) : Vector3f(0.5f, 0.5f, 0.5f));
            node.invScale = pick(2) == 0 ? 1.0f : 0.5f;
            ForwardLightsRequest& request = requests[size_t(k)];
            // The same storage as the object before, as the benchmark's queue.
            request.lightIndices = reuse == 0 || reuse == 3 ? requests[size_t(k - 1)].lightIndices : list.data();
            // For a shortened list the count is one less than for the object before, so the same
            // pointer does not by itself mean the same list.
            request.count = int32_t(list.size());
            request.node = &node;
            request.lightmapped = pick(5) == 0;
            request.vertexLitOnly = pick(10) == 0;
            request.noAddPass = pick(10) == 0;
            int onScreen = 0;
            while (onScreen < request.count && lights.lights[size_t(request.lightIndices[onScreen])].offScreen == 0)
                ++onScreen;
            fastObjects += !request.vertexLitOnly && onScreen >= 1 && onScreen <= 8 ? 1 : 0;
        }
        const int budget = pick(5);
        const bool dualLightmaps = pick(2) == 0;
        const ColorRGBAf ambient(0.1f * float(pick(5)), 0.2f, 0.05f * float(pick(7)), 1.0f);
        OverrideActiveColorSpace(pick(3) == 0 ? 1 : 0);
        SCOPED_TRACE(testing::Message() << "scene " << scene << ": " << objects << " objects, " << total
                                        << " lights, budget " << budget);

        LightsBlockBuffer one(8, 0xCD), span(8, 0xCD);
        // Filled with -1, which no offset can be, so an object skipped by the batched call shows
        // up in the comparison.
        std::vector<int32_t> oneOffsets, spanOffsets(size_t(objects), -1);
        for (const ForwardLightsRequest& request : requests)
        {
            // Taken before the call: a selection appends its block, so the size beforehand is
            // where the block starts.
            oneOffsets.push_back(int32_t(one.size()));
            SelectForwardLights(one, request.lightIndices, request.count, lights, *request.node,
                                request.lightmapped, dualLightmaps, request.vertexLitOnly, budget,
                                request.noAddPass, ambient);
        }
        SelectForwardLights(span, spanOffsets.data(), requests.data(), requests.size(), lights, dualLightmaps,
                            budget, ambient);
        OverrideActiveColorSpace(kNoColorSpaceOverride);
        // Offsets and sizes are fatal checks, because the byte comparison below cuts both buffers
        // with one set of offsets.
        ASSERT_EQ(spanOffsets, oneOffsets);
        ASSERT_EQ(span.size(), one.size());
        for (int k = 0; k < objects; ++k)
        {
            const size_t from = size_t(oneOffsets[size_t(k)]);
            // A block ends where the next begins, and the last one at the end of the buffer.
            // Comparing bytes covers the header, the fades, the SH and the pointers together, any
            // padding included.
            const size_t to = k + 1 < objects ? size_t(oneOffsets[size_t(k) + 1]) : one.size();
            EXPECT_EQ(std::memcmp(one.data() + from, span.data() + from, to - from), 0)
                << "object " << k << ": " << requests[size_t(k)].count << " lights";
        }
    }
    // Most objects take the batched path, not the one-object fallback.
    EXPECT_GT(fastObjects, 2000);
}

TEST_F(ForwardLightsTest, VertexLitSelectionTakesOffScreenLightsAndStopsAtTheDeviceLimit)
{
    ActiveLights lights;
    // Sorted, the importances are 10, 8, 6, 4, 2, 1. The two off-screen lamps lead, which shows
    // that they are not cut here; the device limit of four drops 2 and 1.
    Build({{1}, {10, 0, kLightPoint, 1, true}, {6}, {8, 0, kLightPoint, 1, true}, {4}, {2}}, lights);
    const std::vector<int32_t> indices = AllOf(lights);
    LightsBlockBuffer buffer;
    SelectVertexLights(buffer, indices.data(), 6, lights, Node());
    const VertexLitLightsBlock& block = VertexLitLightsBlockAt(buffer, 0);
    EXPECT_EQ(Importances(block.GetLights(), block.lightCount, lights), (std::vector<float>{10, 8, 6, 4}));
    EXPECT_EQ(buffer.size(), sizeof(VertexLitLightsBlock) + 4 * sizeof(void*));

    // An empty list still appends a header with a count of zero, so there is a block to read at
    // the object's offset.
    buffer.clear();
    SelectVertexLights(buffer, indices.data(), 0, lights, Node());
    EXPECT_EQ(VertexLitLightsBlockAt(buffer, 0).lightCount, 0);
}

TEST_F(ForwardLightsTest, ImportanceByKindDistanceShadowsAndRenderMode)
{
    struct Case
    {
        const char* name;
        int type;
        Vector3f position;
        float range;
        int shadows;
        int renderMode;
        float expected;
    };
    // Colour (0.5, 1, 0.25) x intensity 2: base 2 (0.15 + 0.59 + 0.0275).
    const float base = 2.0f * (0.3f * 0.5f + 0.59f * 1.0f + 0.11f * 0.25f);
    // base is 1.535. At distance 4 and range 10 it is divided by 1 + 4 = 5 to 0.307, and for the
    // spot light by 1 + 6.25 = 7.25 to 0.212. With shadows the directional light gets 16 x 1.535 =
    // 24.56.
    const Case cases[] = {
        {"point at the centre", kLightPoint, {0, 0, 0}, 10, 0, kLightRenderAuto, base},
        {"point at distance 4, range 10", kLightPoint, {0, 4, 0}, 10, 0, kLightRenderAuto,
         base / (1.0f + 16.0f * 25.0f / 100.0f)},
        {"spot at distance 3, range 6", kLightSpot, {3, 0, 0}, 6, 0, kLightRenderAuto,
         base / (1.0f + 9.0f * 25.0f / 36.0f)},
        {"directional, far away", kLightDirectional, {0, 100, 0}, 10, 0, kLightRenderAuto, base},
        {"directional with shadows", kLightDirectional, {0, 0, 0}, 10, 1, kLightRenderAuto, base * 16.0f},
        {"point with shadows is not boosted", kLightPoint, {0, 0, 0}, 10, 2, kLightRenderAuto, base},
        {"important", kLightPoint, {0, 0, 0}, 10, 0, kLightRenderImportant, base + 1000.0f},
        {"not important", kLightDirectional, {0, 0, 0}, 10, 0, kLightRenderNotImportant, base - 1000.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Light* light = MakeLight("lamp", c.type, c.position);
        light->SetColor(ColorRGBAf(0.5f, 1.0f, 0.25f, 1.0f));
        light->SetIntensity(2.0f);
        light->SetRange(c.range);
        light->GetShadows().m_Type = c.shadows;
        ActiveLight active;
        active.light = light;
        active.lightType = c.type;
        active.renderMode = c.renderMode;
        // The tolerance leaves room for the biased cases: near 1001.5 neighbouring floats are
        // about 0.00006 apart.
        EXPECT_NEAR(ComputeLightImportance(active, Vector3f(0, 0, 0)), c.expected, 1e-4f);
    }
}

// --- Spherical harmonics against numpy ---

namespace
{
/// numpy's closed forms of the nine real SH basis functions (bands 0 to 2,
/// the sign convention with the Condon-Shortley phase).
const char kNumpyBasis[] = R"(
import numpy as np
def basis(d):
    x, y, z = d
    return np.array([
        0.5 * np.sqrt(1 / np.pi),
        -np.sqrt(3 / (4 * np.pi)) * y,
        np.sqrt(3 / (4 * np.pi)) * z,
        -np.sqrt(3 / (4 * np.pi)) * x,
        0.5 * np.sqrt(15 / np.pi) * x * y,
        -0.5 * np.sqrt(15 / np.pi) * y * z,
        0.25 * np.sqrt(5 / np.pi) * (3 * z * z - 1),
        -0.5 * np.sqrt(15 / np.pi) * x * z,
        0.25 * np.sqrt(15 / np.pi) * (x * x - y * y)])
def rotate(q, v):
    x, y, z, w = q
    u = np.array([x, y, z])
    return 2 * np.dot(u, v) * u + (w * w - np.dot(u, u)) * v + 2 * w * np.cross(u, v)
)";
}  // namespace

TEST_F(ForwardLightsTest, ADirectionalLightsSHIsTheBasisTimesItsColour)
{
    // Weight 1 / (2 x 16pi/17) and a white light of intensity 1 leave the bare
    // basis at the light's direction; a red one of intensity 0.8 puts 0.8
    // times the full scale in the red channel only.
    const Quaternionf rotations[] = {AxisAngle(Vector3f(1, 2, 0.5f), 40.0f), AxisAngle(Vector3f(-1, 0.3f, 2), 125.0f),
                                     Quaternionf(0, 0, 0, 1)};
    std::ostringstream input;
    input.precision(9);
    for (const Quaternionf& q : rotations)
        input << q.x << " " << q.y << " " << q.z << " " << q.w << "\n";
    // Two lines of nine numbers per rotation: the bare basis, then the red light's expected
    // values. The basis is taken along the rotated (0, 0, -1), the way back to a light that shines
    // along +z.
    const std::vector<double> expected = RunNumpy(
        "sh_basis", std::string(kNumpyBasis) +
                        "for _ in range(3):\n"
                        "    q = np.array([float(v) for v in input().split()])\n"
                        "    d = rotate(q, np.array([0.0, 0.0, -1.0]))\n"
                        "    print(*basis(d))\n"
                        "    print(*(basis(d) * 0.8 * 2 * 16 * np.pi / 17))\n",
        input.str());
    ASSERT_EQ(expected.size(), 3u * 18u) << "numpy did not answer";
    const VisibleNode node = Node();
    for (size_t r = 0; r < std::size(rotations); ++r)
    {
        SCOPED_TRACE(r);
        Light* white = MakeLight("white", kLightDirectional, Vector3f(0, 0, 0), rotations[r]);
        ActiveLight active;
        active.light = white;
        active.lightType = kLightDirectional;
        float sh[27] = {};
        // The weight cancels the factor 2 x 16 pi / 17 inside AddLightToSH, which leaves colour x
        // intensity = 1 times the basis.
        AddLightToSH(node, active, sh, 1.0f / (2.0f * 2.956793f));
        for (int k = 0; k < 9; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(sh[k * 3 + c], expected[r * 18 + size_t(k)], 2e-6) << "basis " << k;

        Light* red = MakeLight("red", kLightDirectional, Vector3f(0, 0, 0), rotations[r]);
        red->SetColor(ColorRGBAf(1, 0, 0, 1));
        red->SetIntensity(0.8f);
        active.light = red;
        float redSH[27] = {};
        AddLightToSH(node, active, redSH, 1.0f);
        for (int k = 0; k < 9; ++k)
        {
            // The factor is now 0.8 x 2 x 2.956793 = 4.73, so the tolerance is wider than for the
            // bare basis.
            EXPECT_NEAR(redSH[k * 3], expected[r * 18 + 9 + size_t(k)], 1e-5) << "red " << k;
            EXPECT_EQ(redSH[k * 3 + 1], 0.0f);
            EXPECT_EQ(redSH[k * 3 + 2], 0.0f);
        }
    }
}

TEST_F(ForwardLightsTest, APointLightsSHFollowsTheObjectSizeRule)
{
    struct Case
    {
        // In the first case the light is sqrt(2.75) from the centre but the object's squared
        // radius is 24, so 24 counts for the falloff, 1 / (1 + 24 x 25 / 9) = 0.0148, on top of
        // the cut to 9 / 24. In the second the squared distance wins, 32.25 against 0.75.
        Vector3f lightPosition;
        float range;
        Vector3f center, extents;
        float invScale;
        float weight;
    };
    const Case cases[] = {
        // Object larger than the range and the light inside it.
        {{1, 2, -0.5f}, 3.0f, {0.5f, 0.5f, 0}, {2, 1, 1}, 0.5f, 1.0f},
        // A small object far from the light.
        {{4, -1, 3}, 12.0f, {-1, 0, 0.5f}, {0.5f, 0.5f, 0.5f}, 1.0f, 0.25f},
        // The light at the centre: no direction, only band 0.
        {{2, 2, 2}, 5.0f, {2, 2, 2}, {0.25f, 0.25f, 0.25f}, 2.0f, 1.0f},
    };
    std::ostringstream input;
    input.precision(9);
    for (const Case& c : cases)
        input << c.lightPosition.x << " " << c.lightPosition.y << " " << c.lightPosition.z << " " << c.range << " "
              << c.center.x << " " << c.center.y << " " << c.center.z << " " << c.extents.x << " " << c.extents.y
              << " " << c.extents.z << " " << c.invScale << " " << c.weight << "\n";
    const std::vector<double> expected = RunNumpy(
        "sh_point", std::string(kNumpyBasis) +
                        "colour = np.array([0.9, 0.5, 0.2]); intensity = 1.5\n"
                        "for _ in range(3):\n"
                        "    v = [float(t) for t in input().split()]\n"
                        "    L, R, p, e, w, weight = np.array(v[0:3]), v[3], np.array(v[4:7]), np.array(v[7:10]), v[10], v[11]\n"
                        "    t = L - p; n = np.linalg.norm(t)\n"
                        "    d = t / n if n > 1e-5 else np.zeros(3)\n"
                        "    E2 = np.sum((e / w) ** 2); R2 = R * R; i = intensity\n"
                        "    if E2 > R2: i *= R2 / E2\n"
                        "    d2 = max(np.dot(t, t), E2)\n"
                        "    i *= 1 / (1 + d2 * 25 / R2)\n"
                        "    c = colour * i * 2 * weight * 16 * np.pi / 17\n"
                        "    print(*np.outer(basis(d), c).ravel())\n",
        input.str());
    ASSERT_EQ(expected.size(), 3u * 27u) << "numpy did not answer";
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        Light* light = MakeLight("lamp", kLightPoint, c.lightPosition);
        light->SetColor(ColorRGBAf(0.9f, 0.5f, 0.2f, 1));
        light->SetIntensity(1.5f);
        light->SetRange(c.range);
        ActiveLight active;
        active.light = light;
        active.lightType = kLightPoint;
        VisibleNode node = Node();
        node.worldAABB = AABB(c.center, c.extents);
        node.localAABB = AABB(Vector3f(0, 0, 0), c.extents);
        node.invScale = c.invScale;
        float sh[27];
        std::fill(std::begin(sh), std::end(sh), 0.5f);  // adds to what is there
        AddLightToSH(node, active, sh, c.weight);
        for (int k = 0; k < 27; ++k)
            EXPECT_NEAR(sh[k], 0.5 + expected[i * 27 + size_t(k)], 2e-6) << k;
    }
}

TEST_F(ForwardLightsTest, SHShaderParamsAgainstNumpy)
{
    float sh[27];
    // Values of mixed sign and size, so that a swapped index or a lost sign changes a result.
    for (int k = 0; k < 27; ++k)
        sh[k] = std::sin(float(k) * 1.7f + 0.3f) * (1.0f + float(k % 5));
    std::ostringstream input;
    input.precision(9);
    for (float v : sh)
        input << v << " ";
    // The shader vectors gather the coefficients by channel. The w of the first three is sh[0] /
    // (2 sqrt(pi)) less k2 x sh[6], the constant part of basis function 6. An ambient term of
    // colour x 2 sqrt(pi) thus comes out as the colour itself.
    const std::vector<double> expected = RunNumpy(
        "sh_params",
        "import numpy as np\n"
        "sh = np.array([float(v) for v in input().split()]).reshape(9, 3)\n"
        "a = np.sqrt(np.pi); k1 = np.sqrt(3) / (3 * a); k2 = np.sqrt(5) / (16 * a); k3 = np.sqrt(15) / (8 * a)\n"
        "for c in range(3):\n"
        "    print(-k1 * sh[3][c], -k1 * sh[1][c], k1 * sh[2][c], sh[0][c] / (2 * a) - k2 * sh[6][c])\n"
        "for c in range(3):\n"
        "    print(k3 * sh[4][c], -k3 * sh[5][c], 3 * k2 * sh[6][c], -k3 * sh[7][c])\n"
        "print(k3 / 2 * sh[8][0], k3 / 2 * sh[8][1], k3 / 2 * sh[8][2], 1)\n",
        input.str());
    ASSERT_EQ(expected.size(), 28u) << "numpy did not answer";
    SetSHShaderParams(sh, *m_Device);
    const char* const names[] = {"vorna_SHAr", "vorna_SHAg", "vorna_SHAb", "vorna_SHBr",
                                 "vorna_SHBg", "vorna_SHBb", "vorna_SHC"};
    for (size_t n = 0; n < std::size(names); ++n)
    {
        const Vector4f v = BuiltinVector(*m_Device, names[n]);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(v[i], expected[n * 4 + size_t(i)], 2e-6) << names[n] << " " << i;
    }
    EXPECT_EQ(BuiltinVector(*m_Device, "vorna_SHC").w, 1.0f);
}

// --- Set-up on the device ---

namespace
{
/// A block in its buffer with the given lights: pixel lights first.
struct BuiltBlock
{
    LightsBlockBuffer buffer;
    const ForwardLightsBlock& Get() const { return ForwardLightsBlockAt(buffer, 0); }
};

// Builds by hand the layout that SelectForwardLights writes, so the device set-up can be given
// fades and lists directly. The lights are not copied: the ActiveLight objects must outlive the
// block.
BuiltBlock MakeBlock(const ActiveLight* main, const std::vector<const ActiveLight*>& pixel,
                     const std::vector<const ActiveLight*>& vertex, float pixelFade, float vertexFade)
{
    ForwardLightsBlock head;
    head.mainLight = main;
    head.pixelLightCount = int32_t(pixel.size());
    head.vertexLightCount = int32_t(vertex.size());
    head.pixelFade = pixelFade;
    head.vertexFade = vertexFade;
    BuiltBlock built;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&head);
    built.buffer.assign(bytes, bytes + sizeof(head));
    // Pixel pointers go first, because the vertex lights are found at GetLights() +
    // pixelLightCount.
    for (const auto* list : {&pixel, &vertex})
        for (const ActiveLight* light : *list)
        {
            const auto* p = reinterpret_cast<const uint8_t*>(&light);
            built.buffer.insert(built.buffer.end(), p, p + sizeof(light));
        }
    return built;
}
}  // namespace

TEST_F(ForwardLightsTest, VertexLightsOnTheDeviceFillTheMissingOnesAndSwitchTheKeyword)
{
    Light* first = MakeLight("first", kLightPoint, Vector3f(1, 2, 3));
    first->SetColor(ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
    first->SetIntensity(0.5f);
    first->SetRange(5.0f);
    Light* second = MakeLight("second", kLightSpot, Vector3f(-4, 5, -6));
    second->SetColor(ColorRGBAf(0.2f, 0.4f, 0.8f, 0.5f));
    second->SetRange(2.0f);
    ActiveLight a, b;
    a.light = first;
    b.light = second;

    const char* const kNames[] = {"vorna_4LightPosX0", "vorna_4LightPosY0", "vorna_4LightPosZ0",
                                  "vorna_4LightAtten0", "vorna_LightColor0", "vorna_LightColor1",
                                  "vorna_LightColor2",  "vorna_LightColor3"};
    // A value the set-up would not write for these lights, so an untouched parameter can be told
    // from one reset to zero.
    const Vector4f sentinel(7, 7, 7, 7);
    for (const char* name : kNames)
        SetBuiltinVector(*m_Device, name, sentinel);

    BuiltBlock none = MakeBlock(nullptr, {}, {}, 1.0f, 1.0f);
    // Switched on first, as otherwise the check that it is off could pass without the set-up doing
    // anything.
    GlobalShaderKeywords().Enable(kKeywordVertexLightOn);
    SetupForwardBaseLights(none.Get(), *m_Device);
    EXPECT_FALSE(GlobalShaderKeywords().IsEnabled(kKeywordVertexLightOn));
    for (const char* name : kNames)
        EXPECT_EQ(BuiltinVector(*m_Device, name), sentinel) << name << " is left alone";

    BuiltBlock two = MakeBlock(nullptr, {}, {&a, &b}, 1.0f, 1.0f);
    SetupForwardBaseLights(two.Get(), *m_Device);
    EXPECT_TRUE(GlobalShaderKeywords().IsEnabled(kKeywordVertexLightOn));
    // Positions are stored by axis, with one light per component. Missing lights are at the origin
    // with a black colour, and their attenuation factor is 1.
    EXPECT_EQ(BuiltinVector(*m_Device, "vorna_4LightPosX0"), Vector4f(1, -4, 0, 0));
    EXPECT_EQ(BuiltinVector(*m_Device, "vorna_4LightPosY0"), Vector4f(2, 5, 0, 0));
    EXPECT_EQ(BuiltinVector(*m_Device, "vorna_4LightPosZ0"), Vector4f(3, -6, 0, 0));
    // The factor is 25 / range2: 25 / 25 = 1 for range 5 and 25 / 4 = 6.25 for range 2.
    EXPECT_EQ(BuiltinVector(*m_Device, "vorna_4LightAtten0"), Vector4f(1.0f, 25.0f / 4.0f, 1.0f, 1.0f));
    EXPECT_EQ(BuiltinVector(*m_Device, "vorna_4LightAtten0").x, 25.0f / 25.0f);
    // Colour x 2 x intensity.
    EXPECT_EQ(BuiltinVector(*m_Device, "vorna_LightColor0"), Vector4f(1.0f, 0.5f, 0.25f, 1.0f));
    // Alpha is scaled like the other channels: 0.5 x 2 x 1 = 1.
    EXPECT_EQ(BuiltinVector(*m_Device, "vorna_LightColor1"), Vector4f(0.4f, 0.8f, 1.6f, 1.0f));
    EXPECT_EQ(BuiltinVector(*m_Device, "vorna_LightColor2"), Vector4f(0, 0, 0, 0));
    EXPECT_EQ(BuiltinVector(*m_Device, "vorna_LightColor3"), Vector4f(0, 0, 0, 0));
    // Without a main light its colour is black.
    EXPECT_EQ(BuiltinVector(*m_Device, "_LightColor0"), Vector4f(0, 0, 0, 0));
}

TEST_F(ForwardLightsTest, FadesScaleTheFirstOrTheLastVertexLight)
{
    ActiveLight lights[4];
    for (int i = 0; i < 4; ++i)
    {
        lights[i].light = MakeLight("lamp", kLightPoint, Vector3f(float(i), 0, 0));
        lights[i].light->SetColor(ColorRGBAf(1, 1, 1, 1));
    }
    struct Case
    {
        int count;
        float pixelFade, vertexFade;
        // A pixel fade below 1 means that the first vertex light is the shared one and gets 1 -
        // pixelFade. The vertex fade goes to the last light, unless that is the same light and
        // already has the first factor; the two are not multiplied.
        float scales[4];  // per vertex light, of 2 x intensity
    };
    const Case cases[] = {
        {4, 1.0f, 0.25f, {1, 1, 1, 0.25f}},      // no pixel fade: the last one fades
        {4, 0.75f, 0.25f, {0.25f, 1, 1, 0.25f}},  // the first gets 1 - pixelFade, the last still fades
        {1, 0.75f, 0.5f, {0.25f, 0, 0, 0}},       // a single light: the first factor only
        {1, 1.0f, 0.5f, {0.5f, 0, 0, 0}},         // ... or the vertex fade without a pixel fade
        {2, 0.0f, 1.0f, {1, 1, 0, 0}},            // shared at full weight
    };
    const char* const colourNames[] = {"vorna_LightColor0", "vorna_LightColor1", "vorna_LightColor2",
                                       "vorna_LightColor3"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(&c - cases);
        std::vector<const ActiveLight*> vertex;
        for (int i = 0; i < c.count; ++i)
            vertex.push_back(&lights[i]);
        const ActiveLight* pixel = &lights[3];
        BuiltBlock block = MakeBlock(nullptr, {pixel}, vertex, c.pixelFade, c.vertexFade);
        SetupForwardBaseLights(block.Get(), *m_Device);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(BuiltinVector(*m_Device, colourNames[i]).x, 2.0f * c.scales[i]) << i;
    }
}

TEST_F(ForwardLightsTest, TheMainAndAdditiveLightsOnTheDevice)
{
    const Quaternionf tilt = AxisAngle(Vector3f(1, 0.5f, 0), 60.0f);
    Light* sun = MakeLight("sun", kLightDirectional, Vector3f(3, 3, 3), tilt);
    sun->SetColor(ColorRGBAf(1.0f, 0.8f, 0.6f, 1.0f));
    sun->SetIntensity(0.5f);
    ActiveLight main;
    main.light = sun;
    main.lightType = kLightDirectional;
    BuiltBlock block = MakeBlock(&main, {}, {}, 1.0f, 1.0f);
    SetupForwardBaseLights(block.Get(), *m_Device);
    const Vector3f forward = RotateVectorByQuat(tilt, Vector3f(0, 0, 1));
    // A w of 0 marks a direction, so the sun's position (3, 3, 3) must not appear. The main
    // light's colour lacks the factor 2 of the vertex lights: 1.0 x 0.5 = 0.5.
    const Vector4f toSun = BuiltinVector(*m_Device, "_WorldSpaceLightPos0");
    EXPECT_NEAR(toSun.x, -forward.x, 1e-6f);
    EXPECT_NEAR(toSun.y, -forward.y, 1e-6f);
    EXPECT_NEAR(toSun.z, -forward.z, 1e-6f);
    EXPECT_EQ(toSun.w, 0.0f);
    EXPECT_EQ(BuiltinVector(*m_Device, "_LightColor0"), Vector4f(0.5f, 0.4f, 0.3f, 0.5f));
    EXPECT_TRUE(GlobalShaderKeywords().IsEnabled(kKeywordDirectional));

    Light* lamp = MakeLight("lamp", kLightPoint, Vector3f(1, -2, 4));
    lamp->SetRange(4.0f);
    // The second argument scales the colour, alpha included. The call replaces what the sun left
    // behind: w becomes 1 for a position, and the directional keyword goes off as the point
    // keyword goes on.
    SetupForwardAddLight(*lamp, 0.25f, *m_Device);
    EXPECT_EQ(BuiltinVector(*m_Device, "_WorldSpaceLightPos0"), Vector4f(1, -2, 4, 1));
    EXPECT_EQ(BuiltinVector(*m_Device, "_LightColor0"), Vector4f(0.25f, 0.25f, 0.25f, 0.25f));
    EXPECT_TRUE(GlobalShaderKeywords().IsEnabled(kKeywordPoint));
    EXPECT_FALSE(GlobalShaderKeywords().IsEnabled(kKeywordDirectional));
    int matrix = -1;
    ASSERT_TRUE(FindBuiltinMatrix("_LightMatrix0", matrix));
    // The point light's matrix maps a point at its range onto the unit sphere.
    const Matrix4x4f& m = m_Device->GetBuiltinParamValues().GetMatrixParam(matrix);
    // (5, -2, 4) is 4 units along x from the lamp, exactly its range, so its distance from the
    // origin after the transform is 1.
    const Vector3f edge = m.MultiplyPoint3(Vector3f(5, -2, 4));
    EXPECT_NEAR(Magnitude(edge), 1.0f, 1e-5f);
}

TEST_F(ForwardLightsTest, SetupVertexLightsScalesByFadeAndSwitchesTheRestOff)
{
    ActiveLight lights[6];
    const ActiveLight* pointers[6];
    for (int i = 0; i < 6; ++i)
    {
        lights[i].light = MakeLight("lamp", kLightPoint, Vector3f(float(i), 0, 0));
        lights[i].fade = 0.5f + 0.1f * float(i);
        pointers[i] = &lights[i];
    }
    struct Case
    {
        int count;
        int lit;  // the device allows four
    };
    for (const Case c : {Case{2, 2}, Case{6, 4}, Case{0, 0}})
    {
        SCOPED_TRACE(c.count);
        // Without this the count of SetLight calls would include those of the earlier cases.
        m_Device->ClearLog();
        SetupVertexLights(c.count, pointers, *m_Device);
        const std::vector<GfxCall>& log = m_Device->GetLog();
        int setLights = 0;
        for (const GfxCall& call : log)
            setLights += call.name == "SetLight";
        EXPECT_EQ(setLights, c.lit);
        ASSERT_FALSE(log.empty());
        // The last call switches off the slots from the first unused one on. It comes even when no
        // light is set, which turns off what an earlier call left on. With six lights it is
        // DisableLights(4).
        EXPECT_EQ(log.back().ToString(), "DisableLights(" + std::to_string(c.lit) + ")");
        for (int i = 0; i < c.lit; ++i)
            EXPECT_FLOAT_EQ(lights[i].light->GetDeviceLight().color.r, lights[i].fade) << i;
    }
}
