#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Particles/MinMaxCurve.h"
#include "Runtime/Particles/ParticleCurveTransfers.h"
#include "Tests/Runtime/Particles/ParticleTestSupport.h"

namespace
{
struct Key
{
    float time, value, inSlope, outSlope;
};

AnimationCurve MakeCurve(const std::vector<Key>& keys)
{
    AnimationCurve curve;
    for (const Key& k : keys)
    {
        Keyframe key(k.time, k.value);
        key.inSlope = k.inSlope;
        key.outSlope = k.outSlope;
        curve.AddKey(key);
    }
    return curve;
}

std::string KeysText(const std::vector<Key>& keys)
{
    std::string text;
    char buffer[128];
    for (const Key& k : keys)
    {
        std::snprintf(buffer, sizeof buffer, " %.9g,%.9g,%.9g,%.9g", k.time, k.value, k.inSlope, k.outSlope);
        text += buffer;
    }
    return text;
}

MinMaxCurve MakeMinMax(float scalar, int16_t state, const std::vector<Key>& maxKeys, const std::vector<Key>& minKeys)
{
    MinMaxCurve curve;
    curve.m_Scalar = scalar;
    curve.m_MinMaxState = state;
    curve.m_MaxCurve = MakeCurve(maxKeys);
    curve.m_MinCurve = MakeCurve(minKeys);
    curve.BuildCurves();
    return curve;
}

std::vector<Key> EvenKeys(int count)
{
    std::vector<Key> keys;
    for (int i = 0; i < count; ++i)
    {
        const float t = float(i) / float(count - 1);
        keys.push_back({t, std::sin(6.0f * t), 6.0f * std::cos(6.0f * t), 6.0f * std::cos(6.0f * t)});
    }
    return keys;
}

struct CurveCase
{
    const char* name;
    float scalar;
    int16_t state;
    std::vector<Key> maxKeys;
    std::vector<Key> minKeys;
    bool optimizedAfterRead;
};

const std::vector<CurveCase>& CurveCases()
{
    static const std::vector<CurveCase> cases = {
        {"two keys, smooth step, scalar 2", 2.0f, 1, {{0, 0, 0, 0}, {1, 1, 0, 0}}, {}, true},
        {"three keys with a split at 0.5", 1.0f, 1, {{0, 0, 2, 2}, {0.5f, 1, 0, -3}, {1, 0, 1, 1}}, {}, true},
        {"three keys with the split at 0.3, dipping below 0", 1.0f, 1,
         {{0, 1, -8, -8}, {0.3f, -0.5f, 0, 0}, {1, 0.25f, 2, 2}}, {}, true},
        {"two curves, scalar 1.5", 1.5f, 2, {{0, 1, -4, -4}, {1, -1, 0, 0}}, {{0, -1, 3, 3}, {0.6f, 1, 0, 0}, {1, 0, -1, -1}},
         true},
        {"four keys take the piecewise form", 1.0f, 1, {{0, 0, 1, 1}, {0.25f, 1, 0, 0}, {0.75f, -1, 0, 0}, {1, 0, 1, 1}},
         {}, false},
        {"keys from 0.2 to 0.8", 3.0f, 1, {{0.2f, 1, 0, 0}, {0.8f, -1, 0, 0}}, {}, false},
        {"nine keys from 0 to 1", 1.0f, 1, EvenKeys(9), {}, false},
        {"two constants read their curves' integrals", 1.0f, 3, {{0, 2, 0, 0}, {1, 2, 0, 0}}, {{0, 6, 0, 0}, {1, -1, 0, 0}},
         true},
    };
    return cases;
}

constexpr double kTolerance = 2e-4;
}  // namespace

// --- Against scipy's Hermite splines and their antiderivatives ---

TEST(MinMaxCurve, IntegralRangesAndValuesMatchScipy)
{
    std::vector<std::string> input;
    for (const CurveCase& c : CurveCases())
        input.push_back(std::to_string(c.scalar) + " " + std::to_string(c.state) + KeysText(c.maxKeys) + " |" +
                        KeysText(c.minKeys));
    const std::vector<std::string> oracle = RunCurveOracle(input);
    ASSERT_EQ(oracle.size(), CurveCases().size()) << "the reference did not run";
    for (size_t i = 0; i < oracle.size(); ++i)
    {
        const CurveCase& c = CurveCases()[i];
        SCOPED_TRACE(c.name);
        MinMaxCurve built = MakeMinMax(c.scalar, c.state, c.maxKeys, c.minKeys);
        const MinMaxCurve loaded = Reloaded(built);
        EXPECT_EQ(loaded.IsOptimized(), c.optimizedAfterRead);
        const std::vector<double> expected = ParseNumbers(oracle[i]);
        ASSERT_EQ(expected.size(), 7u);
        // Both paths: the caches (when the read made it optimized) and the
        // piecewise forms of the constructed curve.
        for (const MinMaxCurve* curve : {static_cast<const MinMaxCurve*>(&built), &loaded})
        {
            SCOPED_TRACE(curve == &built ? "constructed" : "loaded");
            const auto [lo, hi] = curve->GetIntegralRange();
            EXPECT_NEAR(lo, expected[0], kTolerance);
            EXPECT_NEAR(hi, expected[1], kTolerance);
            const auto [dlo, dhi] = curve->GetDoubleIntegralRange();
            EXPECT_NEAR(dlo, expected[2], kTolerance);
            EXPECT_NEAR(dhi, expected[3], kTolerance);
            if (c.state == kMinMaxCurveCurve || c.state == kMinMaxCurveTwoCurves)
            {
                EXPECT_NEAR(curve->Evaluate(0.1f, 1.0f), expected[4], kTolerance);
                EXPECT_NEAR(curve->Evaluate(0.5f, 1.0f), expected[5], kTolerance);
                EXPECT_NEAR(curve->Evaluate(0.9f, 1.0f), expected[6], kTolerance);
            }
        }
    }
}

TEST(MinMaxCurve, SolveCubicFindsTheRealRootsNumpyFinds)
{
    struct Cubic
    {
        float a, b, c, d;
    };
    const std::vector<Cubic> cubics = {
        {1, -6, 11, -6},            // three real roots
        {2, 0, 0, -16},             // one real root
        {1, -3, 3, -1},             // a triple root
        {-0.5f, 0.25f, 2, -1},      // three roots, negative leading term
        {0.0002f, 1, -3, 2},        // |a| just above 0.0001: still a cubic
        {0.00005f, 1, -3, 2},       // |a| below 0.0001: the quadratic's two roots
        {0.00005f, 0.000005f, 4, -2},  // and then a linear equation
        {0, 0, 0.000005f, 1},       // nothing above the thresholds: no root
        {0, 1, 0, 1},               // a quadratic without real roots
    };
    std::vector<std::string> input;
    for (const Cubic& c : cubics)
    {
        char line[160];
        std::snprintf(line, sizeof line, "roots %.9g %.9g %.9g %.9g", c.a, c.b, c.c, c.d);
        input.push_back(line);
    }
    const std::vector<std::string> oracle = RunCurveOracle(input);
    ASSERT_EQ(oracle.size(), cubics.size()) << "the reference did not run";
    for (size_t i = 0; i < cubics.size(); ++i)
    {
        SCOPED_TRACE(input[i]);
        float roots[3];
        const int count = SolveCubic(cubics[i].a, cubics[i].b, cubics[i].c, cubics[i].d, roots);
        std::vector<double> ours(roots, roots + count);
        std::sort(ours.begin(), ours.end());
        std::vector<double> expected = ParseNumbers(oracle[i]);
        // numpy solves the equation as given; below the thresholds we solve
        // the lower-order one, whose roots are the ones numpy finds near the
        // origin. The huge roots the tiny terms add are not ours to find.
        if (std::fabs(cubics[i].a) < 0.0001f)
            expected.erase(
                std::remove_if(expected.begin(), expected.end(), [](double r) { return std::fabs(r) > 1000.0; }),
                expected.end());
        // A repeated root may come out as one or several copies.
        ours.erase(std::unique(ours.begin(), ours.end(), [](double x, double y) { return std::fabs(x - y) < 1e-2; }),
                   ours.end());
        expected.erase(
            std::unique(expected.begin(), expected.end(), [](double x, double y) { return std::fabs(x - y) < 1e-2; }),
            expected.end());
        ASSERT_EQ(ours.size(), expected.size());
        for (size_t r = 0; r < ours.size(); ++r)
            EXPECT_NEAR(ours[r], expected[r], 2e-3 * std::max(1.0, std::fabs(expected[r])));
    }
}

// --- Evaluation and the optimized flag ---

TEST(MinMaxCurve, TheDefaultIsOneEverywhereAndNotOptimized)
{
    MinMaxCurve curve;
    EXPECT_FALSE(curve.IsOptimized());
    for (float t : {0.0f, 0.3f, 1.0f, 2.5f})
        for (float r : {0.0f, 0.5f, 1.0f})
            EXPECT_EQ(curve.Evaluate(t, r), 1.0f);
    EXPECT_EQ(curve.GetRange(), std::make_pair(1.0f, 1.0f));
    // Only reading sets the flag; building the caches reports, but keeps it.
    EXPECT_TRUE(curve.BuildCurves());
    EXPECT_FALSE(curve.IsOptimized());
    EXPECT_TRUE(Reloaded(curve).IsOptimized());
}

TEST(MinMaxCurve, TwoConstantsPickBetweenTheFirstKeys)
{
    MinMaxCurve curve = MakeMinMax(1.0f, kMinMaxCurveTwoConstants, {{0, 6, 0, 0}}, {{0, 2, 0, 0}});
    EXPECT_FLOAT_EQ(curve.Evaluate(0.7f, 0.25f), 3.0f);
    curve.m_Scalar = 2.0f;
    EXPECT_FLOAT_EQ(curve.Evaluate(0.7f, 0.25f), 6.0f);
}

TEST(MinMaxCurve, ACurveWithoutKeysReadsAsZero)
{
    // Two constants with an empty min curve, and FitsPiecewiseForm, read key
    // 0 of the curves: a missing key is 0, as the curve evaluates.
    MinMaxCurve curve = MakeMinMax(1.0f, kMinMaxCurveTwoConstants, {{0, 4, 0, 0}}, {{0, 8, 0, 0}});
    curve.m_MinCurve = AnimationCurve();  // no keys, and no storage left behind
    EXPECT_FLOAT_EQ(curve.Evaluate(0.5f, 0.5f), 2.0f);
    EXPECT_TRUE(curve.FitsPiecewiseForm());
    curve.m_MaxCurve = AnimationCurve();
    EXPECT_EQ(curve.Evaluate(0.5f, 0.5f), 0.0f);
    EXPECT_EQ(curve.GetIntegralRange(), std::make_pair(0.0f, 0.0f));
    PiecewisePolyCurve form;
    form.Build(AnimationCurve(), 5.0f);
    EXPECT_EQ(form.segmentCount, 1);
    EXPECT_EQ(form.endTimes[0], 1.01f);
    EXPECT_EQ(form.segments[0].d, 0.0f);
    TwoSegmentPolyCurve cache;
    EXPECT_TRUE(cache.Build(AnimationCurve(), 5.0f));
    EXPECT_EQ(cache.Evaluate(0.5f), 0.0f);
}

TEST(MinMaxCurve, FourKeysNeverBecomeOptimizedAndGiveTheCurvesValues)
{
    const std::vector<Key> keys = {{0, 0, 1, 1}, {0.25f, 1, 0, 0}, {0.75f, -1, 0, 0}, {1, 0, 1, 1}};
    MinMaxCurve written = MakeMinMax(2.0f, kMinMaxCurveCurve, keys, {});
    MinMaxCurve curve = Reloaded(written);
    EXPECT_FALSE(curve.IsOptimized());
    AnimationCurve reference = MakeCurve(keys);
    for (float t : {0.0f, 0.1f, 0.4f, 0.8f, 1.0f})
        EXPECT_FLOAT_EQ(curve.Evaluate(t, 0.3f), 2.0f * reference.Evaluate(t));
}

TEST(MinMaxCurve, TheTwoSegmentFormAllowsFirstAndLastKeysWithinTolerance)
{
    struct Case
    {
        float firstTime;
        bool fits;
    };
    for (const Case& c : {Case{0.0f, true}, Case{0.00005f, true}, Case{0.001f, false}})
    {
        SCOPED_TRACE(c.firstTime);
        MinMaxCurve written = MakeMinMax(1.0f, kMinMaxCurveCurve, {{c.firstTime, 0, 0, 0}, {1, 1, 0, 0}}, {});
        EXPECT_EQ(TwoSegmentPolyCurve::Fits(written.GetMaxCurve()), c.fits);
        EXPECT_EQ(Reloaded(written).IsOptimized(), c.fits);
    }
}

TEST(MinMaxCurve, PiecewiseFormsPadTheEndsWithConstants)
{
    const AnimationCurve curve = MakeCurve({{0.2f, 1, 0, 0}, {0.8f, -1, 0, 0}});
    PiecewisePolyCurve form;
    form.Build(curve, 2.0f);
    ASSERT_EQ(form.segmentCount, 3);
    EXPECT_EQ(form.endTimes[0], 0.2f);
    EXPECT_EQ(form.endTimes[1], 0.8f);
    EXPECT_EQ(form.endTimes[2], 1.01f);
    for (int i : {0, 2})
    {
        EXPECT_EQ(form.segments[i].a, 0.0f);
        EXPECT_EQ(form.segments[i].b, 0.0f);
        EXPECT_EQ(form.segments[i].c, 0.0f);
    }
    EXPECT_EQ(form.segments[0].d, 2.0f);
    EXPECT_EQ(form.segments[2].d, -2.0f);
    EXPECT_NE(form.segments[1].a, 0.0f);  // the Hermite segment between the keys
    // The integral past the last end time reads 1.0; at 1.0 the last segment.
    form.Integrate();
    EXPECT_EQ(form.EvaluateIntegrated(1.02f), 1.0f);
    EXPECT_NEAR(form.EvaluateIntegrated(1.0f), 2.0f * 0.2f + 0.0f - 2.0f * 0.2f, 1e-5f);
}

TEST(MinMaxCurve, NineKeysFitThePiecewiseFormAndTenDoNot)
{
    for (int count : {9, 10})
    {
        SCOPED_TRACE(count);
        MinMaxCurve curve;
        curve.m_MinMaxState = kMinMaxCurveCurve;
        curve.m_MaxCurve = MakeCurve(EvenKeys(count));
        EXPECT_EQ(curve.FitsPiecewiseForm(), count == 9);
        PiecewisePolyCurve form;
        form.Build(curve.GetMaxCurve(), 1.0f);
        EXPECT_EQ(form.segmentCount, 8);  // ten keys keep their first eight segments
    }
    // In states 2 and 3 the min curve must fit too; in state 1 it is unused.
    MinMaxCurve curve = MakeMinMax(1.0f, kMinMaxCurveCurve, EvenKeys(3), EvenKeys(10));
    EXPECT_TRUE(curve.FitsPiecewiseForm());
    curve.m_MinMaxState = kMinMaxCurveTwoCurves;
    EXPECT_FALSE(curve.FitsPiecewiseForm());
}

TEST(MinMaxCurve, TheRangeScalesTheCurvesInEveryState)
{
    // State 0 still reports the range of its curve times the scalar.
    MinMaxCurve curve = MakeMinMax(3.0f, kMinMaxCurveScalar, {{0, 0.5f, 0, 0}, {0.5f, 2, 0, 0}, {1, 1, 0, 0}}, {});
    EXPECT_EQ(curve.GetRange(), std::make_pair(1.5f, 6.0f));
    // A Hermite bump between equal keys reaches its interior maximum.
    MinMaxCurve bump = MakeMinMax(1.0f, kMinMaxCurveCurve, {{0, 0, 4, 4}, {1, 0, -4, -4}}, {});
    EXPECT_FLOAT_EQ(bump.GetRange().second, 1.0f);  // 4t(1 - t)·... = 4·0.25
    // The min curve widens it in states 2 and 3 only.
    MinMaxCurve two = MakeMinMax(1.0f, kMinMaxCurveCurve, {{0, 1, 0, 0}}, {{0, -5, 0, 0}});
    EXPECT_EQ(two.GetRange(), std::make_pair(1.0f, 1.0f));
    two.m_MinMaxState = kMinMaxCurveTwoCurves;
    EXPECT_EQ(two.GetRange(), std::make_pair(-5.0f, 1.0f));
}
