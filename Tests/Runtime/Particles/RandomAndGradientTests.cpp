/*
 * Pins down the particle random generator, the unit and ranged values made from raw draws, the
 * seed counter, and the fixed-point colour blending of gradients. The expected values are literals
 * worked out by hand, except for the long run of draws, which is compared with the Python model.
 * Gradient tests pass the blend factor in directly, so they need no generator. The seed counter is
 * shared state, so its test resets it before and after use.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Particles/MinMaxGradient.h"
#include "Runtime/Particles/ParticleRandom.h"
#include "Tests/Runtime/Particles/ParticleTestSupport.h"

// --- The generator ---

TEST(ParticleRandom, SeedingFillsTheFourWords)
{
    // Each word is the one before times 0x6C078965 plus 1, modulo 2^32, starting from the seed
    // itself. Seed 5 gives 5 * 0x6C078965 + 1 = 0x21C25AEFA, kept as 0x1C25AEFA.
    struct Case
    {
        uint32_t seed, x, y, z, w;
    };
    for (const Case& c : {Case{0, 0, 1, 0x6C078966u, 0x714ACB3Fu}, Case{5, 5, 0x1C25AEFAu, 0x8657D2A3u, 0x86D45550u}})
    {
        SCOPED_TRACE(c.seed);
        ParticleRandom random(c.seed);
        EXPECT_EQ(random.x, c.x);
        EXPECT_EQ(random.y, c.y);
        EXPECT_EQ(random.z, c.z);
        EXPECT_EQ(random.w, c.w);
    }
    // A fresh generator is the one seeded with 0.
    ParticleRandom fresh;
    EXPECT_EQ(fresh.z, 0x6C078966u);
    EXPECT_EQ(fresh.w, 0x714ACB3Fu);
}

TEST(ParticleRandom, DrawsMatchThePythonModel)
{
    constexpr int kDraws = 10000;
    for (uint32_t seed : {0u, 7u, 0xDEADBEEFu})
    {
        SCOPED_TRACE(seed);
        const std::vector<std::string> model = RunCurveOracle({"random " + std::to_string(seed) + " " +
                                                               std::to_string(kDraws)});
        // Must stop the test here: the loop indexes the model's lines by draw number, so a short
        // answer would be read past its end.
        ASSERT_EQ(model.size(), size_t(kDraws)) << "the model did not run";
        ParticleRandom random(seed);
        for (int i = 0; i < kDraws; ++i)
            ASSERT_EQ(std::to_string(random.Get()), model[size_t(i)]) << "draw " << i;
    }
}

TEST(ParticleRandom, UnitAndRangedRandoms)
{
    // These bits are the float one step above 2^-23, the nearest to 1 / (2^23 - 1). With exactly
    // 2^-23 the largest 23-bit value would end just below 1.
    uint32_t bits = 0x34000001u;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    EXPECT_EQ(UnitRandom(0), 0.0f);
    EXPECT_EQ(UnitRandom(0x7FFFFFu), 1.0f);          // both ends reachable
    EXPECT_EQ(UnitRandom(0xFF800000u), 0.0f);        // the high bits are ignored
    EXPECT_EQ(UnitRandom(12345u), 12345.0f * scale);
    // The unit value weighs the low end, so the result falls as u rises: u = 0.25 over 0 to 4
    // gives 0.25 * 0 + 0.75 * 4 = 3.
    EXPECT_EQ(RangedRandom(0.0f, -2.0f, 3.0f), 3.0f);  // u = 0 gives hi
    EXPECT_EQ(RangedRandom(1.0f, -2.0f, 3.0f), -2.0f);
    EXPECT_FLOAT_EQ(RangedRandom(0.25f, 0.0f, 4.0f), 3.0f);
}

TEST(ParticleRandom, TheSharedSeedCounterStartsAtOne)
{
    ResetParticleSeedCounter();
    EXPECT_EQ(NextParticleSeed(0), 1u);
    EXPECT_EQ(NextParticleSeed(7), 7u);  // a stored seed takes nothing from the counter
    EXPECT_EQ(NextParticleSeed(0), 2u);
    // Leaves the counter at its start, so a later test in the same process does not inherit the
    // two seeds taken here.
    ResetParticleSeedCounter();
}

// --- Gradients ---

TEST(MinMaxGradient, RandomBetweenTwoColoursFloorsTowardsTheFirst)
{
    MinMaxGradient gradient;
    gradient.m_MinMaxState = kMinMaxGradientTwoColors;
    gradient.m_MinColor = ColorRGBA32(0, 0, 0, 0);
    gradient.m_MaxColor = ColorRGBA32(255, 255, 255, 255);
    EXPECT_EQ(gradient.Evaluate(0.3f, 0), ColorRGBA32(0, 0, 0, 0));
    // A factor of 255 is divided by 256, so the second colour is not quite reached: 255 * 255 /
    // 256 = 254.004, floored to 254.
    EXPECT_EQ(gradient.Evaluate(0.3f, 255), ColorRGBA32(254, 254, 254, 254));
    EXPECT_EQ(gradient.Evaluate(0.3f, 128), ColorRGBA32(127, 127, 127, 127));
}

TEST(MinMaxGradient, TheLerpShiftFloorsNegativeSteps)
{
    // Falling channels tell a floor from a truncation: 255 to 0 by 128 is -127.5, floored to -128,
    // which gives 127 where truncation would give 128. A factor of 256 reaches b exactly.
    struct Case
    {
        uint8_t a, b;
        uint32_t f;
        uint8_t expected;
    };
    // a + floor((b - a)·f / 256), per channel.
    const Case cases[] = {{0, 255, 128, 127}, {255, 0, 128, 127}, {255, 0, 255, 0}, {255, 0, 1, 254},
                          {10, 20, 256, 20},  {200, 100, 0, 200}, {100, 101, 255, 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.a) << " to " << int(c.b) << " by " << c.f);
        // Red and blue run from a to b while green and alpha run from b to a, so one call covers a
        // rising and a falling step.
        const ColorRGBA32 out = LerpColor(ColorRGBA32(c.a, c.b, c.a, c.b), ColorRGBA32(c.b, c.a, c.b, c.a), c.f);
        EXPECT_EQ(out.r, c.expected);
        EXPECT_EQ(out.b, c.expected);
        // The other two channels run the other way.
        const uint8_t reverse = uint8_t(int(c.b) + ((int(c.a) - int(c.b)) * int(c.f) >> 8));
        EXPECT_EQ(out.g, reverse);
        EXPECT_EQ(out.a, reverse);
    }
}

TEST(MinMaxGradient, StatesChooseTheirSources)
{
    MinMaxGradient gradient;
    GradientColorKey keys[2] = {{ColorRGBAf(1, 0, 0, 1), 0.0f}, {ColorRGBAf(0, 0, 1, 1), 1.0f}};
    gradient.m_MaxGradient.SetColorKeys(keys, 2);
    gradient.m_MaxColor = ColorRGBA32(1, 2, 3, 4);
    // The factor 77 has no effect in the states with a single source, and the gradient set above
    // is ignored while the state is the constant.
    EXPECT_EQ(gradient.Evaluate(0.5f, 77), ColorRGBA32(1, 2, 3, 4));  // state 0: the constant
    gradient.m_MinMaxState = kMinMaxGradientGradient;
    EXPECT_EQ(gradient.Evaluate(0.0f, 77), ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(gradient.Evaluate(1.0f, 77), ColorRGBA32(0, 0, 255, 255));
    gradient.m_MinMaxState = kMinMaxGradientTwoGradients;  // min gradient: white
    EXPECT_EQ(gradient.Evaluate(1.0f, 0), ColorRGBA32(255, 255, 255, 255));
    // At time 1 the max gradient is blue, so the expected colour is white blended halfway to blue
    // by the same integer lerp.
    EXPECT_EQ(gradient.Evaluate(1.0f, 128), LerpColor(ColorRGBA32(255, 255, 255, 255), ColorRGBA32(0, 0, 255, 255), 128));
    // The tables: the max gradient's always, the min gradient's in state 3.
    OptimizedGradient max, min;
    gradient.BuildEvaluationTables(max, min);
    EXPECT_EQ(max.keyCount, 2u);
    EXPECT_EQ(min.keyCount, 2u);
    gradient.m_MinMaxState = kMinMaxGradientGradient;
    // Fresh tables, so that the two keys left in min by the earlier build cannot be mistaken for a
    // result of this one.
    OptimizedGradient max1, min1;
    gradient.BuildEvaluationTables(max1, min1);
    EXPECT_EQ(min1.keyCount, 0u);
}
