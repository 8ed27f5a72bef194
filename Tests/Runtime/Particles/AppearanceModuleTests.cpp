// The colour, size, rotation and texture-sheet passes: the gradient lookup
// against a numpy model of its key, factor and blend, the module randoms
// against a Python model of the generator, the speed input, the closed-form
// rotation and the sheet frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Particles/Modules/AppearanceModules.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Particles/ParticleSystemState.h"
#include "Tests/Runtime/Particles/ParticleTestSupport.h"

namespace
{
// Puts n particles into the state of birth: lifetime holds the time left, so setting it to
// startLifetime means age 0. Positions and velocities are zero, size is 1 and colour is white, so
// whatever a module multiplies in or adds can be read straight from the result. The angular
// velocities are not switched on here; a test that needs them must do it itself.
void Prepare(ParticleBuffer& b, size_t n, float startLifetime = 4.0f)
{
    b.Resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        b.position[i] = b.velocity[i] = b.moduleVelocity[i] = Vector3f(0.0f, 0.0f, 0.0f);
        // The factor is odd, so no two indices share a seed even when the product wraps at 32
        // bits. Particle 0 gets 31 and particle 1 gets 104760.
        b.seed[i] = uint32_t(31u + 104729u * uint32_t(i));
        b.startLifetime[i] = startLifetime;
        b.lifetime[i] = startLifetime;
        b.size[i] = 1.0f;
        b.rotation[i] = 0.0f;
        b.color[i] = ColorRGBA32(255, 255, 255, 255);
    }
}

void SetAge(ParticleBuffer& b, size_t i, float normalizedAge)
{
    // Lifetime counts down, so age 0.25 of a start lifetime of 4 leaves 3 seconds, and age 1
    // leaves 0.
    b.lifetime[i] = b.startLifetime[i] * (1.0f - normalizedAge);
}

GradientNEW SixKeys()
{
    const GradientColorKey colors[] = {
        {ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), 0.0f},  {ColorRGBAf(0.9f, 0.8f, 0.1f, 1.0f), 0.15f},
        {ColorRGBAf(0.2f, 1.0f, 0.3f, 1.0f), 0.4f},  {ColorRGBAf(0.0f, 0.3f, 1.0f, 1.0f), 0.55f},
        {ColorRGBAf(0.6f, 0.1f, 0.7f, 1.0f), 0.8f},  {ColorRGBAf(0.1f, 0.1f, 0.1f, 1.0f), 1.0f},
    };
    // The alpha key at 0.7 lies between the colour keys at 0.55 and 0.8. A table entry holds one
    // time with all four channels, so colour and alpha times have to be brought together: 0, 0.15,
    // 0.4, 0.55, 0.7, 0.8 and 1.
    const GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {0.3f, 0.7f}, {0.0f, 1.0f}};
    GradientNEW g;
    g.SetKeys(colors, 6, alphas, 3);
    return g;
}

void SetConstant(MinMaxCurve& curve, float value)
{
    // Only the state and the scalar change. The curve keys stay as they were, which is why a
    // freshly made module keeps its default curve; the rotation test below relies on that.
    curve.m_MinMaxState = kMinMaxCurveScalar;
    curve.m_Scalar = value;
    curve.BuildCurves();
}

/// Two constants lo and hi: the value is (1 - r)·lo + r·hi.
void SetTwoConstants(MinMaxCurve& curve, float lo, float hi)
{
    curve.m_MinMaxState = kMinMaxCurveTwoConstants;
    curve.m_Scalar = hi;
    curve.m_MaxCurve = AnimationCurve();
    curve.m_MaxCurve.AddKey(Keyframe(0.0f, 1.0f));
    curve.m_MaxCurve.AddKey(Keyframe(1.0f, 1.0f));
    curve.m_MinCurve = AnimationCurve();
    // The scalar multiplies both curves, so the lower constant is stored as a fraction of the
    // upper one: hi · (lo / hi) = lo. The division means hi must not be zero.
    curve.m_MinCurve.AddKey(Keyframe(0.0f, lo / hi));
    curve.m_MinCurve.AddKey(Keyframe(1.0f, lo / hi));
    curve.BuildCurvesAfterRead();
}

void SetLinear(MinMaxCurve& curve, float from, float to)
{
    curve.m_MinMaxState = kMinMaxCurveCurve;
    curve.m_Scalar = 1.0f;
    Keyframe a(0.0f, from);
    Keyframe b(1.0f, to);
    // The keys are one unit of time apart, so a tangent equal to the difference in value turns the
    // Hermite segment into the straight line from + (to - from)·t. From 1 to -1 the slope is -2
    // and the value at 0.9 is -0.8.
    a.inSlope = a.outSlope = b.inSlope = b.outSlope = to - from;
    curve.m_MaxCurve = AnimationCurve();
    curve.m_MaxCurve.AddKey(a);
    curve.m_MaxCurve.AddKey(b);
    curve.BuildCurvesAfterRead();
}

}  // namespace

// --- Colour ---

TEST(AppearanceModules, TheGradientTableMatchesTheModelAndTheGradient)
{
    const GradientNEW gradient = SixKeys();
    OptimizedGradient table;
    gradient.InitializeOptimized(table);
    // A table with fewer than two keys reads as plain white, as the end of this test shows, so the
    // comparison would then say nothing about the lookup.
    ASSERT_GE(table.keyCount, 2u);
    std::string line = "table";
    for (uint32_t k = 0; k < table.keyCount; ++k)
    {
        const ColorRGBA32 c = table.colors[k];
        line += " " + std::to_string(table.times[k]) + "," + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                std::to_string(c.b) + "," + std::to_string(c.a);
    }
    // The bar parts the table from the times to look up. The whole request is a single line, and
    // the model answers with one colour per time.
    line += " |";
    // Two times outside the range, both ends, two key times and one just before the last key; the
    // loop then adds 200 even samples from 0.011 to 0.981.
    std::vector<float> ts = {-0.5f, 0.0f, 1.0f, 1.5f, 0.15f, 0.4f, 0.999f};
    for (int k = 0; k < 200; ++k)
        ts.push_back(float(k) / 199.0f * 0.97f + 0.011f);
    char number[32];
    for (float t : ts)
    {
        // Nine significant digits bring a float back unchanged, so the model looks up exactly the
        // same time as the code under test.
        std::snprintf(number, sizeof number, " %.9g", t);
        line += number;
    }
    const std::vector<std::string> model = RunModuleOracle({line});
    ASSERT_EQ(model.size(), ts.size());
    std::vector<double> expected;
    for (const std::string& colour : model)
        for (double channel : ParseNumbers(colour))
            expected.push_back(channel);
    ASSERT_EQ(expected.size(), ts.size() * 4);
    for (size_t k = 0; k < ts.size(); ++k)
    {
        SCOPED_TRACE(ts[k]);
        const ColorRGBA32 got = EvaluateGradientTable(table, ts[k]);
        const uint8_t channels[4] = {got.r, got.g, got.b, got.a};
        // The table lookup gets the raw time and has to clamp by itself, while the reference is
        // handed a clamped one. At -0.5 both must therefore give the first key's colour.
        const ColorRGBA32 slow = gradient.Evaluate(std::clamp(ts[k], 0.0f, 1.0f));
        const uint8_t reference[4] = {slow.r, slow.g, slow.b, slow.a};
        for (int c = 0; c < 4; ++c)
        {
            // The lookup must equal the model bit for bit, but may differ by one step from the
            // gradient's own evaluation, since the table stores times and colours in a rounded
            // form.
            EXPECT_EQ(channels[c], expected[k * 4 + size_t(c)]) << "channel " << c;
            EXPECT_LE(std::abs(int(channels[c]) - int(reference[c])), 1) << "channel " << c;
        }
    }
    OptimizedGradient one;
    one.keyCount = 1;
    // The only key is transparent black, so a result of opaque white proves that the key was not
    // used. White is the neutral factor when the result is multiplied into a particle's colour.
    one.colors[0] = ColorRGBA32(0, 0, 0, 0);
    EXPECT_EQ(EvaluateGradientTable(one, 0.5f), ColorRGBA32(255, 255, 255, 255));
    EXPECT_EQ(EvaluateGradientTable(OptimizedGradient(), 0.5f), ColorRGBA32(255, 255, 255, 255));
}

TEST(AppearanceModules, ColourOverLifetimeAndBySpeed)
{
    ParticleBuffer b;
    Prepare(b, 3);
    // One particle is not white, so that a module which overwrites the colour instead of
    // multiplying it would be caught.
    b.color[2] = ColorRGBA32(200, 100, 50, 255);
    ColorRGBA32 colors[3];
    // Birth, end of life.
    ColorModule module;
    module.m_Gradient.m_MinMaxState = kMinMaxGradientGradient;
    module.m_Gradient.m_MaxGradient = SixKeys();
    SetAge(b, 0, 0.0f);
    SetAge(b, 1, 1.0f);
    SetAge(b, 2, 0.0f);
    for (size_t i = 0; i < 3; ++i)
        colors[i] = b.color[i];
    module.Update(b, colors, 0, 3);
    EXPECT_EQ(colors[0], module.m_Gradient.m_MaxGradient.Evaluate(0.0f));
    EXPECT_EQ(colors[1], module.m_Gradient.m_MaxGradient.Evaluate(1.0f));
    const ColorRGBA32 first = module.m_Gradient.m_MaxGradient.Evaluate(0.0f);
    EXPECT_EQ(colors[2], MultiplyColor(ColorRGBA32(200, 100, 50, 255), first));
    // A white constant changes nothing.
    ColorModule white;
    // Red runs 0, 17, 34 and alpha 255, 254, 253. A multiplication that treats a factor of 255 as
    // slightly less than one would lower some of these values.
    for (size_t i = 0; i < 3; ++i)
        colors[i] = ColorRGBA32(uint8_t(17 * i), 99, 200, uint8_t(255 - i));
    white.Update(b, colors, 0, 3);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(colors[i], ColorRGBA32(uint8_t(17 * i), 99, 200, uint8_t(255 - i)));

    // By speed over (2, 4), black to white: speeds 1, 3, 10 read 0, 0.5, 1.
    ColorBySpeedModule bySpeed;
    // The input is (speed - 2) / (4 - 2), clamped to 0 and 1: speed 1 gives -0.5 and reads 0,
    // speed 3 reads 0.5, speed 10 gives 4 and reads 1.
    bySpeed.m_Range = Vector2f(2.0f, 4.0f);
    bySpeed.m_Gradient.m_MinMaxState = kMinMaxGradientGradient;
    const GradientColorKey keys[] = {{ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 0.0f}, {ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), 1.0f}};
    const GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
    bySpeed.m_Gradient.m_MaxGradient.SetKeys(keys, 2, alphas, 2);
    b.velocity[0] = Vector3f(1.0f, 0.0f, 0.0f);
    b.velocity[1] = Vector3f(0.0f, 2.0f, 0.0f);
    // Own velocity 2 and module velocity 1 add up to speed 3. If the module velocity were left
    // out, the speed would be 2, the input 0 and the colour black.
    b.moduleVelocity[1] = Vector3f(0.0f, 1.0f, 0.0f);
    b.velocity[2] = Vector3f(0.0f, 0.0f, -10.0f);
    for (ColorRGBA32& c : colors)
        c = ColorRGBA32(255, 255, 255, 255);
    bySpeed.Update(b, colors, 0, 3);
    EXPECT_EQ(colors[0].r, 0);
    OptimizedGradient table;
    bySpeed.m_Gradient.m_MaxGradient.InitializeOptimized(table);
    EXPECT_EQ(colors[1], MultiplyColor(ColorRGBA32(255, 255, 255, 255), EvaluateGradientTable(table, 0.5f)));
    EXPECT_NEAR(colors[1].r, 127, 1);
    EXPECT_EQ(colors[2].r, 255);
}

// The six module constants, each module's random read back through a value
// that equals it, against the Python generator's first draw.
TEST(AppearanceModules, EachModuleDrawsFromItsOwnConstant)
{
    const size_t n = 5;
    struct Case
    {
        const char* name;
        uint32_t constant;
    };
    // The order fixes the row number m used below: rows 0 and 1 are the colour modules, checked as
    // bytes, and rows 2 to 5 the curve modules, checked as floats. The model's answer for particle
    // i of row m is at m·n + i.
    const Case cases[] = {
        {"colour", 0x591BC05Cu}, {"colour by speed", 0x40EB95E4u}, {"size", 0x8D2C8431u},
        {"size by speed", 0xF3857F6Fu}, {"rotation", 0x6AED452Eu}, {"rotation by speed", 0xDEC4AEA1u},
    };
    ParticleBuffer b;
    Prepare(b, n);
    // The rotation modules write into the angular velocity array and do nothing while it is
    // switched off.
    b.EnableAngularVelocity();
    std::vector<std::string> lines;
    for (const Case& c : cases)
        for (size_t i = 0; i < n; ++i)
            lines.push_back("firstdraw " + std::to_string(b.seed[i]) + " " + std::to_string(c.constant));
    const std::vector<std::string> model = RunModuleOracle(lines);
    ASSERT_EQ(model.size(), lines.size());

    ParticleSystemSettings settings;
    ParticleSystemRuntimeState state;
    std::vector<std::vector<float>> got(6, std::vector<float>(n));
    // Colours: black to white between two colours gives grey (255 × b) >> 8.
    {
        ColorModule colour;
        ColorBySpeedModule bySpeed;
        for (MinMaxGradient* g : {&colour.m_Gradient, &bySpeed.m_Gradient})
        {
            // The module blends from black to white by its random and multiplies the blend into a
            // white array, so the byte left there is the blend itself.
            g->m_MinMaxState = kMinMaxGradientTwoColors;
            g->m_MinColor = ColorRGBA32(0, 0, 0, 0);
            g->m_MaxColor = ColorRGBA32(255, 255, 255, 255);
        }
        std::vector<ColorRGBA32> a(n, ColorRGBA32(255, 255, 255, 255)), c(n, ColorRGBA32(255, 255, 255, 255));
        colour.Update(b, a.data(), 0, n);
        bySpeed.Update(b, c.data(), 0, n);
        // Kept over the particle's life: an older particle, the same grey.
        for (size_t i = 0; i < n; ++i)
            SetAge(b, i, 0.7f);
        // Aged to 0.7, the particles must show the same grey as at birth: the random depends on
        // the seed and the module's constant, not on the age.
        std::vector<ColorRGBA32> later(n, ColorRGBA32(255, 255, 255, 255));
        colour.Update(b, later.data(), 0, n);
        for (size_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(later[i], a[i]);
            EXPECT_EQ(a[i].r, a[i].g);
            got[0][i] = a[i].r;
            got[1][i] = c[i].r;
            SetAge(b, i, 0.0f);
        }
    }
    // Curves: two constants 0 and 1 read the unit random.
    {
        SizeModule size;
        SizeBySpeedModule sizeBySpeed;
        RotationModule rotation;
        RotationBySpeedModule rotationBySpeed;
        // The lower constant 1e-30 vanishes beside the upper one, so the value read is the random
        // itself. The curves are flat, so neither age nor speed has an influence.
        for (MinMaxCurve* c : {&size.m_Curve, &sizeBySpeed.m_Curve, &rotation.m_Curve, &rotationBySpeed.m_Curve})
            SetTwoConstants(*c, 1e-30f, 1.0f);
        // The size modules multiply, so a start of 1 leaves the random as the result.
        std::vector<float> s1(n, 1.0f), s2(n, 1.0f);
        size.Update(b, s1.data(), 0, n);
        sizeBySpeed.Update(b, s2.data(), 0, n);
        rotation.Update(settings, state, b, 0, n);
        // Both rotation passes write to the same array, so the first result is copied out and the
        // array cleared before the second pass runs.
        std::vector<float> r1(b.angularVelocity.begin(), b.angularVelocity.end());
        for (float& w : b.angularVelocity)
            w = 0.0f;
        rotationBySpeed.Update(settings, state, b, 0, n);
        for (size_t i = 0; i < n; ++i)
        {
            got[2][i] = s1[i];
            got[3][i] = s2[i];
            got[4][i] = r1[i];
            got[5][i] = b.angularVelocity[i];
        }
    }
    for (size_t m = 0; m < 6; ++m)
        for (size_t i = 0; i < n; ++i)
        {
            // The model answers with two integers: the raw 32-bit draw and the bit pattern of the
            // unit float made from it. A double holds both exactly.
            const std::vector<double> drawn = ParseNumbers(model[m * n + i]);
            ASSERT_EQ(drawn.size(), 2u);
            if (m < 2)
            {
                // The colour blend uses bits 15 to 22 of the draw, the top eight of the 23 bits
                // that make the unit random. A byte of 128 gives (255 · 128) >> 8 = 127.
                const uint32_t byte = (uint32_t(drawn[0]) >> 15) & 0xFFu;
                EXPECT_EQ(got[m][i], float((255u * byte) >> 8)) << cases[m].name << " particle " << i;
            }
            else
            {
                const uint32_t bits = uint32_t(drawn[1]);
                float u;
                std::memcpy(&u, &bits, sizeof u);
                EXPECT_NEAR(got[m][i], u, 1e-6f) << cases[m].name << " particle " << i;
            }
        }
}

// --- Size and rotation ---

TEST(AppearanceModules, SizeNeverGoesNegativeAndRotationAddsItsCurve)
{
    ParticleBuffer b;
    Prepare(b, 2);
    SizeModule size;
    // The curve reads 1 - 2·age. At 0.9 it is -0.8, so 3 would become -2.4 and is held at 0; at
    // 0.25 it is 0.5 and 2 becomes 1.
    SetLinear(size.m_Curve, 1.0f, -1.0f);
    SetAge(b, 0, 0.9f);
    SetAge(b, 1, 0.25f);
    float sizes[2] = {3.0f, 2.0f};
    size.Update(b, sizes, 0, 2);
    EXPECT_EQ(sizes[0], 0.0f);
    EXPECT_NEAR(sizes[1], 2.0f * 0.5f, 1e-6f);
    // The module works on the array it is handed; the size stored in the buffer stays.
    EXPECT_EQ(b.size[0], 1.0f);

    // Without angular velocities the step pass changes nothing.
    ParticleSystemSettings settings;
    ParticleSystemRuntimeState state;
    RotationModule rotation;
    SetConstant(rotation.m_Curve, 2.0f);
    rotation.Update(settings, state, b, 0, 2);
    EXPECT_FALSE(b.HasAngularVelocity());
    EXPECT_EQ(b.rotation[0], 0.0f);
    // Start lifetime 4 at age 0.5, the default curve at scalar 2: +4 in
    // closed form; 2 per step.
    ParticleBuffer c;
    Prepare(c, 1, 4.0f);
    SetAge(c, 0, 0.5f);
    c.rotation[0] = 1.0f;
    // Age 0.5 of 4 seconds is 2 seconds, turned at 2 per second: 4 is added to the start rotation
    // of 1. This path works without the angular velocity array.
    rotation.UpdateProcedural(state, c);
    EXPECT_NEAR(c.rotation[0], 5.0f, 1e-5f);
    c.EnableAngularVelocity();
    rotation.Update(settings, state, c, 0, 1);
    EXPECT_EQ(c.angularVelocity[0], 2.0f);
}

// --- Texture sheet ---

TEST(AppearanceModules, SheetFrames)
{
    ParticleBuffer b;
    Prepare(b, 2000);
    float frames[2000];
    struct Case
    {
        const char* name;
        bool linear;
        float cycles;
        int animation;
        int row;
        float age;
        // The expected frame is a fraction of the whole sheet. Two cycles at age 0.5 reach 1,
        // which wraps to 0. Row 2 of 4, halfway along, gives (2 + 0.5) / 4 = 0.625.
        float frame;
    };
    const Case cases[] = {
        {"default curve, one cycle", false, 1.0f, UVModule::kWholeSheet, 0, 0.3f, 0.0f},
        {"linear, two cycles, age 0.25", true, 2.0f, UVModule::kWholeSheet, 0, 0.25f, 0.5f},
        {"linear, two cycles, age 0.5", true, 2.0f, UVModule::kWholeSheet, 0, 0.5f, 0.0f},
        {"row 2 at e = 0.5", true, 1.0f, UVModule::kSingleRow, 2, 0.5f, 0.625f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UVModule uv;
        uv.m_TilesX = 4;
        uv.m_TilesY = 4;
        uv.m_Cycles = c.cycles;
        uv.m_AnimationType = c.animation;
        uv.m_RowIndex = c.row;
        uv.m_RandomRow = false;
        if (c.linear)
            SetLinear(uv.m_FrameOverTime, 0.0f, 1.0f);
        SetAge(b, 0, c.age);
        uv.Update(b, frames, 0, 1);
        EXPECT_NEAR(frames[0], c.frame, 1e-6f);
    }
    // Random rows of five: 0 to 4, each kept over the particle's life.
    UVModule uv;
    // Columns and rows differ in number, so a mix-up of the two would show. With the curve at 0
    // the frame is just row / 5.
    uv.m_TilesX = 3;
    uv.m_TilesY = 5;
    uv.m_AnimationType = UVModule::kSingleRow;
    uv.m_RandomRow = true;
    SetConstant(uv.m_FrameOverTime, 0.0f);
    uv.Update(b, frames, 0, 2000);
    std::set<int> rows;
    for (size_t i = 0; i < 2000; ++i)
    {
        const float row = frames[i] * 5.0f;
        EXPECT_NEAR(row, std::round(row), 1e-5f);
        rows.insert(int(std::lround(row)));
    }
    // With 2000 particles all five rows turn up, and comparing the whole set also shows that there
    // is no row 5.
    EXPECT_EQ(rows, (std::set<int>{0, 1, 2, 3, 4}));
    // A unit random of exactly 1: a seed whose row draw has all 23 low bits set.
    uint32_t seed = 0;
    // About one draw in 2^23, or 8.4 million, has these bits set, so the search normally ends long
    // before the limit, which only keeps it from running on without end.
    for (;; ++seed)
    {
        ParticleRandom r(seed + 0xAF502044u);
        if ((r.Get() & 0x7FFFFFu) == 0x7FFFFFu)
            break;
        ASSERT_LT(seed, 200000000u);
    }
    b.seed[0] = seed;
    uv.Update(b, frames, 0, 1);
    // A random of exactly 1 times five rows is 5, one past the last row. It has to be held at row
    // 4, giving 0.8.
    EXPECT_NEAR(frames[0], 4.0f / 5.0f, 1e-6f);
}

namespace
{
class RenderAttributesTest : public ParticleObjectTest
{
protected:
    void TearDown() override
    {
        // The test switches play mode off while it makes its system, so it is put back on before
        // the base class cleans up, however the test ended.
        SetPlayModeActive(true);
        ParticleObjectTest::TearDown();
    }
};
}  // namespace

// The render attributes start from the stored values and go through the
// enabled modules; the frame array comes with the sheet module and is
// zeroed for the range once that is switched off.
TEST_F(RenderAttributesTest, TheModulesWorkOnCopiesAndTheFramesFollowTheSheetModule)
{
    SetPlayModeActive(false);
    ParticleSystem* system = MakeSystem("sheet");
    SetPlayModeActive(true);
    ParticleBuffer& p = system->GetParticles();
    Prepare(p, 4);
    for (size_t i = 0; i < 4; ++i)
    {
        p.size[i] = 2.0f;
        SetAge(p, i, 0.25f);
    }
    system->GetSizeModule().SetEnabled(true);
    // A negative size must come out as 0 here too, while the stored size of 2 stays.
    SetConstant(system->GetSizeModule().m_Curve, -3.0f);
    system->GetColorModule().SetEnabled(true);
    system->GetColorModule().m_Gradient.m_MaxColor = ColorRGBA32(0, 255, 0, 255);
    UVModule& uv = system->GetUVModule();
    uv.SetEnabled(true);
    uv.m_TilesX = 4;
    uv.m_TilesY = 4;
    uv.m_Cycles = 2.0f;
    SetLinear(uv.m_FrameOverTime, 0.0f, 1.0f);

    ColorRGBA32 colors[8];
    float sizes[8];
    ParticleRenderAttributes attributes;
    attributes.colors = colors;
    attributes.sizes = sizes;
    attributes.sheetFrameCapacity = 8;
    // The range starts at 1, and the results are stored under the particle's own index, not from
    // the front of the arrays.
    system->EvaluateRenderAttributes(attributes, 1, 4);
    for (size_t i = 1; i < 4; ++i)
    {
        EXPECT_EQ(sizes[i], 0.0f);
        EXPECT_EQ(colors[i], ColorRGBA32(0, 255, 0, 255));
        EXPECT_EQ(p.size[i], 2.0f);
        EXPECT_EQ(p.color[i], ColorRGBA32(255, 255, 255, 255));
    }
    ASSERT_NE(attributes.sheetFrames, nullptr);
    EXPECT_EQ(attributes.sheetFrameCapacity, 8u);
    // Particle 0 is outside the range, so its 0 shows that the new array was cleared. Particle 2
    // has age 0.25 over two cycles, which gives 0.5.
    EXPECT_EQ(attributes.sheetFrames[0], 0.0f);
    EXPECT_NEAR(attributes.sheetFrames[2], 0.5f, 1e-6f);

    uv.SetEnabled(false);
    // Now only 2 and 3 are in the range: their frames are cleared, while entry 1 keeps the 0.5 of
    // the call before.
    system->EvaluateRenderAttributes(attributes, 2, 4);
    EXPECT_EQ(attributes.sheetFrames[1], 0.5f);
    EXPECT_EQ(attributes.sheetFrames[2], 0.0f);
    EXPECT_EQ(attributes.sheetFrames[3], 0.0f);
    // The frame array was allocated during evaluation but belongs to the caller, who has to free
    // it under the same memory label.
    GetMemoryManager().FreeMemory(attributes.sheetFrames, kMemParticles);
}
