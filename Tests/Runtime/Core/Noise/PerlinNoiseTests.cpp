/*
 * Checks the noise function against its permutation table, exact zeros, mirror symmetry, reference
 * values and output range. The table tests read the raw bytes through a testing accessor, while
 * the others call PerlinNoise2D directly and keep no state between calls. Reference vectors are
 * compiled in from an include file and compared with a small tolerance; zeros and mirrored values
 * must match exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Runtime/Core/Noise/PerlinNoise.h"

const uint8_t* PerlinPermutationForTesting();

namespace
{
struct NoiseVector
{
    float x, y;
    double expected;
};

// Computed by an independent Python transcription (Tools/reference).
const NoiseVector kNoiseVectors[] = {
#include "Tests/Fixtures/Core/PerlinVectors.inc"
};
}  // namespace

TEST(PerlinNoise, PermutationIsAPermutationStoredTwice)
{
    const uint8_t* table = PerlinPermutationForTesting();
    // Sorting a copy of the first half proves that each value from 0 to 255 occurs exactly once.
    std::vector<int> first(table, table + 256);
    EXPECT_TRUE(std::equal(table, table + 256, table + 256));
    std::sort(first.begin(), first.end());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(first[size_t(i)], i);
    EXPECT_EQ(table[0], 151);
    EXPECT_EQ(table[5], 15);
}

TEST(PerlinNoise, ZeroAtIntegerPointsAndMirrored)
{
    for (int x = -300; x <= 300; x += 7)
        for (int y = -20; y <= 20; ++y)
            ASSERT_EQ(PerlinNoise2D(float(x), float(y)), 0.0f) << x << "," << y;
    for (float x : {0.3f, 1.7f, 12.25f, 300.9f})
        for (float y : {0.1f, 5.5f, 77.7f})
        {
            EXPECT_EQ(PerlinNoise2D(-x, y), PerlinNoise2D(x, y));
            EXPECT_EQ(PerlinNoise2D(x, -y), PerlinNoise2D(x, y));
        }
}

TEST(PerlinNoise, MatchesTheReferenceTranscription)
{
    for (const NoiseVector& v : kNoiseVectors)
    {
        SCOPED_TRACE(testing::Message() << v.x << ", " << v.y);
        EXPECT_NEAR(PerlinNoise2D(v.x, v.y), v.expected, 2e-6);
    }
}

TEST(PerlinNoise, StaysInRangeAndIsDefinedForExtremeInput)
{
    // The last sample is near (345.8, 621.7), so both coordinates run well past the 256 entries of
    // the table.
    for (int i = 0; i < 2000; ++i)
    {
        const float x = float(i) * 0.173f;
        const float y = float(i) * 0.311f;
        const float n = PerlinNoise2D(x, y);
        ASSERT_GE(n, -1.01f);
        ASSERT_LE(n, 1.01f);
    }
    EXPECT_EQ(PerlinNoise2D(1e30f, 2e30f), 0.0f) << "huge floats are integers";
    EXPECT_EQ(PerlinNoise2D(__builtin_nanf(""), 0.5f), 0.0f);
}
