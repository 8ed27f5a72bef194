/*
 * Checks gradient evaluation, key setters, the merged lookup table and the stored form down to
 * exact bytes. Expected values are either worked out by hand or come from PackedLaneEvaluate, a
 * second evaluator built on the getters alone. Colour and alpha keys share eight slots: a slot's
 * r, g and b belong to the colour list and its a to the alpha list, while each list keeps its own
 * times and count. Several tests therefore set one list and rely on the other staying as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "Runtime/Math/Gradient.h"

namespace
{
const ColorRGBA32 kWhite(255, 255, 255, 255);

// Alpha is fixed at 1 because a slot's alpha byte comes from the alpha keys; a colour key's own
// alpha never shows in the results.
GradientColorKey ColorKey(float r, float g, float b, float time) { return {ColorRGBAf(r, g, b, 1.0f), time}; }

// The packed form: r and b (and g and a) side by side in 16-bit lanes,
// blended as (c0 · (256 - F) + c1 · F) >> 8, from the raw fields alone.
ColorRGBA32 PackedLaneEvaluate(const GradientNEW& g, float time)
{
    // Written so that NaN fails the first comparison and becomes 0.
    const float clamped = time > 0.0f ? (time > 1.0f ? 1.0f : time) : 0.0f;
    const uint32_t t = uint32_t(int(clamped * 65535.0f + 0.5f));
    // Finds the key that ends the segment holding t and returns the blend weight, 0 to 256. The
    // times must rise, or the unsigned subtractions below would wrap.
    auto segment = [&](auto timeOf, int count, int& key) {
        uint32_t tc = t < timeOf(0) ? timeOf(0) : t;
        tc = tc > timeOf(count - 1) ? timeOf(count - 1) : tc;
        key = 1;
        // The strict comparison stops at the first key that reaches tc, so of several keys at one
        // time the earliest wins. The count - 1 limit keeps key a valid index.
        while (key < count - 1 && timeOf(key) < tc)
            ++key;
        // Equal neighbours would divide by zero. With a divisor of 1 the distance is 0 as well, so
        // the weight is 0 and the earlier key is taken.
        const uint32_t length = timeOf(key) == timeOf(key - 1) ? 1 : timeOf(key) - timeOf(key - 1);
        // The largest product, 65535 · 65536, still fits in 32 bits. On the end key the quotient
        // is 65536, which gives 256 and so exactly that key's colour.
        return (((tc - timeOf(key - 1)) * 65536u) / length) / 256u;
    };
    auto blendLanes = [](uint32_t a, uint32_t b, uint32_t f) {
        // The weights add up to 256, so a lane reaches at most 255 · 256 = 65280 and never carries
        // into its neighbour. The final mask drops the upper lane's fraction bits, which the shift
        // moves down.
        const uint32_t rb = (((a & 0x00ff00ffu) * (256 - f) + (b & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
        const uint32_t ga = ((((a >> 8) & 0x00ff00ffu) * (256 - f) + ((b >> 8) & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
        return rb | (ga << 8);
    };
    int key;
    const uint32_t fc = segment([&](int i) { return uint32_t(g.GetColorTime(i)); }, g.GetNumColorKeys(), key);
    ColorRGBA32 result = ColorRGBA32::FromUInt32(blendLanes(g.GetKey(key - 1).GetUInt32(), g.GetKey(key).GetUInt32(), fc));
    // Alpha runs its own search over the alpha times, so key may now be a different slot from the
    // one used for colour.
    const uint32_t fa = segment([&](int i) { return uint32_t(g.GetAlphaTime(i)); }, g.GetNumAlphaKeys(), key);
    // The blend covers all four channels, but only the top byte, which is alpha, is kept.
    result.a = uint8_t(blendLanes(g.GetKey(key - 1).GetUInt32(), g.GetKey(key).GetUInt32(), fa) >> 24);
    return result;
}

TEST(Gradient, NewGradientIsOpaqueWhite)
{
    const GradientNEW g;
    EXPECT_EQ(g.GetNumColorKeys(), 2);
    EXPECT_EQ(g.GetNumAlphaKeys(), 2);
    EXPECT_EQ(g.GetColorTime(1), 65535);
    EXPECT_EQ(g.GetAlphaTime(0), 0);
    // Slots past the two default keys hold zero bytes, not white.
    EXPECT_EQ(g.GetKey(2), ColorRGBA32(0, 0, 0, 0));
    for (float t : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f})
        EXPECT_EQ(Gradient::Evaluate(g, t), kWhite) << t;
}

TEST(Gradient, IntegerEvaluationGivesExactBytes)
{
    GradientNEW g;
    const GradientColorKey blackToWhite[2] = {ColorKey(0, 0, 0, 0), ColorKey(1, 1, 1, 1)};
    g.SetColorKeys(blackToWhite, 2);
    // T = 32768, f = 32768, F = 128: floor(255 · 128 / 256) = 127; alpha stays 255.
    EXPECT_EQ(g.Evaluate(0.5f), ColorRGBA32(127, 127, 127, 255));
    // Times outside 0..1 evaluate as the ends.
    EXPECT_EQ(g.Evaluate(-3.0f), ColorRGBA32(0, 0, 0, 255));
    EXPECT_EQ(g.Evaluate(7.0f), ColorRGBA32(255, 255, 255, 255));

    // Falling values round down too: 255 + floor(-255 · 128 / 256) = 127.
    const GradientAlphaKey fade[2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
    // Only the alpha list is replaced; its weight at 0.5 is again 128.
    g.SetAlphaKeys(fade, 2);
    EXPECT_EQ(g.Evaluate(0.5f).a, 127);

    // Before the first colour key: the first key's colour.
    const GradientColorKey late[2] = {ColorKey(1, 0, 0, 0.5f), ColorKey(0, 0, 1, 1)};
    g.SetColorKeys(late, 2);
    EXPECT_EQ(g.Evaluate(0.2f).r, 255);
    EXPECT_EQ(g.Evaluate(0.2f).b, 0);
}

TEST(Gradient, IntegerEvaluationMatchesPackedLanes)
{
    std::mt19937 engine(61);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int c = 0; c < 50; ++c)
    {
        SCOPED_TRACE(c);
        GradientColorKey colors[8];
        GradientAlphaKey alphas[8];
        // Counts run from 2 to 8. The first 49 cases go through every pair of colour and alpha
        // counts once, and the last repeats 2 and 2.
        const int colorCount = 2 + c % 7;
        const int alphaCount = 2 + (c / 7) % 7;
        // All eight entries are filled whatever the counts, so each case draws the same number of
        // values. The times come unsorted, which makes SetKeys sort them first.
        for (int i = 0; i < 8; ++i)
        {
            colors[i] = ColorKey(unit(engine), unit(engine), unit(engine), unit(engine));
            alphas[i] = {unit(engine), unit(engine)};
        }
        GradientNEW g;
        g.SetKeys(colors, colorCount, alphas, alphaCount);
        // Both ends are included: k = 0 gives exactly 0 and k = 200 exactly 1.
        for (int k = 0; k <= 200; ++k)
        {
            const float t = float(k) / 200.0f;
            ASSERT_EQ(g.Evaluate(t).GetUInt32(), PackedLaneEvaluate(g, t).GetUInt32()) << "t " << t;
        }
    }
}

TEST(Gradient, SettersSortClampAndComplete)
{
    GradientNEW g;
    // One red key at 0.3 becomes two red keys at 0 and 1.
    const GradientColorKey red = ColorKey(1, 0, 0, 0.3f);
    g.SetColorKeys(&red, 1);
    EXPECT_EQ(g.GetNumColorKeys(), 2);
    EXPECT_EQ(g.GetColorTime(0), 0);
    EXPECT_EQ(g.GetColorTime(1), 65535);
    EXPECT_EQ(g.Evaluate(0.9f), ColorRGBA32(255, 0, 0, 255));

    // No alpha keys at all: two keys, slot 1 copying slot 0.
    g.SetAlphaKeys(nullptr, 0);
    EXPECT_EQ(g.GetNumAlphaKeys(), 2);
    EXPECT_EQ(g.GetKey(1).a, g.GetKey(0).a);

    // Out of order: sorted with their colours; the alpha bytes stay in their slots.
    const GradientAlphaKey alphas[2] = {{0.2f, 0.0f}, {0.6f, 1.0f}};
    g.SetAlphaKeys(alphas, 2);
    const GradientColorKey reversed[3] = {ColorKey(0, 0, 1, 1.0f), ColorKey(0, 1, 0, 0.5f), ColorKey(1, 0, 0, 0.0f)};
    g.SetColorKeys(reversed, 3);
    EXPECT_EQ(g.GetColorTime(0), 0);
    EXPECT_EQ(g.GetColorTime(1), 32768);
    EXPECT_EQ(g.GetColorTime(2), 65535);
    // Red was given last but has time 0, so it moves to slot 0. The alpha there is still 0.2 · 255
    // = 51 from the alpha list.
    EXPECT_EQ(g.GetKey(0), ColorRGBA32(255, 0, 0, 51));
    EXPECT_EQ(g.GetKey(1), ColorRGBA32(0, 255, 0, 153));
    EXPECT_EQ(g.GetKey(2).b, 255);

    // Quantization: NaN and negatives give 0, above 1 gives 1, bytes round to nearest.
    const GradientColorKey odd[2] = {ColorKey(NAN, -1.0f, 0.5f, -2.0f), ColorKey(2.0f, 0.1f, 0.0f, NAN)};
    g.SetColorKeys(odd, 2);
    EXPECT_EQ(g.GetKey(0).r, 0);
    EXPECT_EQ(g.GetKey(0).g, 0);
    // 0.5 · 255 = 127.5 rounds up to 128; in the same way 0.1 gives 25.5 and then 26.
    EXPECT_EQ(g.GetKey(0).b, 128);
    EXPECT_EQ(g.GetKey(1).r, 255);
    EXPECT_EQ(g.GetKey(1).g, 26);
    EXPECT_EQ(g.GetColorTime(0), 0);
    // Times -2 and NaN both become 0, so the keys tie and keep the order they were given in.
    EXPECT_EQ(g.GetColorTime(1), 0);

    // More than eight keys: the first eight.
    GradientColorKey many[10];
    for (int i = 0; i < 10; ++i)
        many[i] = ColorKey(float(i) / 10.0f, 0, 0, float(i) / 9.0f);
    g.SetColorKeys(many, 10);
    EXPECT_EQ(g.GetNumColorKeys(), 8);
    // Key 7 lies at 7/9, stored as 50972. The keys at 8/9 and 1 are dropped, so the last stored
    // time is not 65535.
    EXPECT_EQ(g.GetColorTime(7), uint16_t(int(7.0f / 9.0f * 65535.0f + 0.5f)));
}

TEST(Gradient, KeysAtTheSameTime)
{
    GradientNEW g;
    // Keys 0 and 1 both at time 0: key 0's colour at 0 (the divisor is then 1).
    const GradientColorKey same[3] = {ColorKey(1, 0, 0, 0), ColorKey(0, 1, 0, 0), ColorKey(0, 0, 1, 1)};
    g.SetColorKeys(same, 3);
    EXPECT_EQ(g.Evaluate(0.0f), ColorRGBA32(255, 0, 0, 255));
    // Two keys at 0.5: exactly there, the first of the two.
    const GradientColorKey middle[4] = {ColorKey(0, 0, 0, 0), ColorKey(1, 0, 0, 0.5f), ColorKey(0, 1, 0, 0.5f),
                                        ColorKey(0, 0, 1, 1)};
    g.SetColorKeys(middle, 4);
    // T = 32768 equals the time of key 1, so the search ends there with weight 256: all of key 1,
    // none of the green key 2.
    EXPECT_EQ(g.Evaluate(0.5f), ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(g.GetKey(1).r, 255);  // the sort kept equal times in order
}

TEST(Gradient, OptimizedTableAndReciprocals)
{
    GradientNEW g;
    const GradientColorKey colors[2] = {ColorKey(0, 0, 0, 0), ColorKey(1, 1, 1, 1)};
    // The middle time is written as a fraction of 65535 so that it quantizes to exactly 32768.
    const GradientAlphaKey alphas[3] = {{1.0f, 0.0f}, {0.0f, 32768.0f / 65535.0f}, {1.0f, 1.0f}};
    g.SetKeys(colors, 2, alphas, 3);
    ASSERT_EQ(g.GetAlphaTime(1), 32768);

    OptimizedGradient table;
    g.InitializeOptimized(table);
    ASSERT_EQ(table.keyCount, 3u);
    EXPECT_EQ(table.times[0], 0u);
    EXPECT_EQ(table.times[1], 32768u);
    EXPECT_EQ(table.times[2], 65535u);
    // Entry m belongs to the segment from time m - 1 to time m: 2^24 divided by its length,
    // rounded down, plus 1. Here that is 512 + 1; a length of 32767 also rounds down to 512.
    EXPECT_EQ(table.reciprocals[1], 16777216u / 32768u + 1u);  // 513
    EXPECT_EQ(table.reciprocals[2], 16777216u / 32767u + 1u);  // 513
    EXPECT_EQ(table.reciprocals[1], 513u);
    EXPECT_EQ(table.reciprocals[2], 513u);
    // Each table colour is the gradient evaluated at that entry's time. Dividing in double before
    // narrowing lets the time quantize back to the same integer.
    for (uint32_t m = 0; m < table.keyCount; ++m)
        EXPECT_EQ(table.colors[m], g.Evaluate(float(table.times[m] / 65535.0))) << m;
    // The colour is halfway from black to white, while alpha sits exactly on its middle key, which
    // is 0.
    EXPECT_EQ(table.colors[1], ColorRGBA32(127, 127, 127, 0));

    // Duplicates across and within the lists collapse; unsorted input sorts.
    const GradientColorKey four[4] = {ColorKey(0, 0, 0, 0.75f), ColorKey(0, 0, 0, 0.25f), ColorKey(0, 0, 0, 0.25f),
                                      ColorKey(0, 0, 0, 0.0f)};
    const GradientAlphaKey two[2] = {{1.0f, 0.75f}, {1.0f, 1.0f}};
    g.SetKeys(four, 4, two, 2);
    g.InitializeOptimized(table);
    ASSERT_EQ(table.keyCount, 4u);
    // Six input times leave four: 0.25 occurs twice among the colours and 0.75 once in each list.
    // 0.25 · 65535 + 0.5 = 16384.25 truncates to 16384.
    const uint32_t expected[4] = {0u, 16384u, 49151u, 65535u};
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ(table.times[m], expected[m]) << m;
    EXPECT_EQ(table.reciprocals[1], 16777216u / 16384u + 1u);
}

TEST(Gradient, StoredCountsAreClampedAndRepaired)
{
    ColorRGBA32 keys[8];
    uint16_t colorTimes[8], alphaTimes[8];
    for (int i = 0; i < 8; ++i)
    {
        keys[i] = ColorRGBA32(uint8_t(i * 30), 0, 0, uint8_t(255 - i * 30));
        // The times rise in even steps up to 7 · 9362 = 65534, which fits in 16 bits. Reds rise as
        // alphas fall, so reading the wrong slot changes the result.
        colorTimes[i] = alphaTimes[i] = uint16_t(i * 9362);
    }
    // Raw stored counts beside the counts the gradient must report: above 8 becomes 8, below 2
    // becomes 2.
    struct Case
    {
        const char* name;
        uint8_t colorCount, alphaCount;
        int expectedColor, expectedAlpha;
    } const cases[] = {
        {"valid", 5, 3, 5, 3},
        {"above eight", 200, 9, 8, 8},
        {"below two", 1, 0, 2, 2},
        {"mixed", 255, 1, 8, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GradientNEW g;
        g.SetFromStream(keys, colorTimes, alphaTimes, c.colorCount, c.alphaCount);
        EXPECT_EQ(g.GetNumColorKeys(), c.expectedColor);
        EXPECT_EQ(g.GetNumAlphaKeys(), c.expectedAlpha);
        // Every time evaluates from the eight slots only (ASan would see a read past them).
        for (int k = 0; k <= 100; ++k)
            EXPECT_EQ(g.Evaluate(float(k) / 100.0f).GetUInt32(), PackedLaneEvaluate(g, float(k) / 100.0f).GetUInt32());
        // A repaired list spans the whole range with one value: slot 1 copies slot 0 and the times
        // become 0 and 65535, replacing the stored ones.
        if (c.colorCount < 2)
        {
            EXPECT_EQ(g.GetKey(1).r, keys[0].r);
            EXPECT_EQ(g.GetColorTime(0), 0);
            EXPECT_EQ(g.GetColorTime(1), 65535);
        }
        if (c.alphaCount < 2)
        {
            EXPECT_EQ(g.GetKey(1).a, keys[0].a);
            EXPECT_EQ(g.GetAlphaTime(1), 65535);
        }
        OptimizedGradient table;
        g.InitializeOptimized(table);
        // Eight colour times and eight alpha times can give at most 16 distinct entries.
        EXPECT_LE(table.keyCount, 16u);
    }
}

TEST(Gradient, StoredFieldsRoundTrip)
{
    GradientNEW original;
    const GradientColorKey colors[3] = {ColorKey(0.1f, 0.2f, 0.3f, 0.0f), ColorKey(0.4f, 0.5f, 0.6f, 0.4f),
                                        ColorKey(0.7f, 0.8f, 0.9f, 1.0f)};
    const GradientAlphaKey alphas[4] = {{0.1f, 0.0f}, {0.9f, 0.2f}, {0.3f, 0.8f}, {1.0f, 1.0f}};
    original.SetKeys(colors, 3, alphas, 4);

    ColorRGBA32 keys[8];
    uint16_t colorTimes[8], alphaTimes[8];
    for (int i = 0; i < 8; ++i)
    {
        keys[i] = ColorRGBA32::FromUInt32(original.GetKey(i).GetUInt32());  // the serialized word
        colorTimes[i] = original.GetColorTime(i);
        alphaTimes[i] = original.GetAlphaTime(i);
    }
    GradientNEW loaded;
    loaded.SetFromStream(keys, colorTimes, alphaTimes, uint8_t(original.GetNumColorKeys()),
                         uint8_t(original.GetNumAlphaKeys()));
    // All eight slots are compared, including those past both counts, so unused bytes and times
    // must survive as well.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(loaded.GetKey(i), original.GetKey(i));
        EXPECT_EQ(loaded.GetColorTime(i), original.GetColorTime(i));
        EXPECT_EQ(loaded.GetAlphaTime(i), original.GetAlphaTime(i));
    }
    EXPECT_EQ(loaded.GetNumColorKeys(), 3);
    EXPECT_EQ(loaded.GetNumAlphaKeys(), 4);
    // Pins the byte order that the shift by 24 in PackedLaneEvaluate depends on.
    EXPECT_EQ(ColorRGBA32(1, 2, 3, 4).GetUInt32(), 0x04030201u);  // r in the lowest byte
}
}  // namespace
