#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "MathTestSupport.h"
#include "Runtime/Math/AnimationCurve.h"

using namespace mathtest;

namespace
{
// The cached polynomial and the Hermite basis round differently.
constexpr float kCurveTolerance = 1e-4f;  // relative above 1, absolute below

constexpr int kWrapPingPong = 4;
constexpr int kWrapRepeat = 2;
constexpr int kWrapClamp = 8;

// An independent evaluation: the textbook Hermite basis on a normalized
// segment, with the infinity modes written as a clamp, a sawtooth and a
// triangle wave in double precision.
struct OracleKey
{
    double time, value, inSlope, outSlope;
};

double OracleWrap(double x, double first, double last, int wrapMode)
{
    const double length = last - first;
    if (wrapMode == kWrapRepeat)
        return first + (x - first) - length * std::floor((x - first) / length);
    if (wrapMode == kWrapPingPong)
    {
        const double phase = std::fmod(std::fmod(x - first, 2 * length) + 2 * length, 2 * length);
        return first + (phase <= length ? phase : 2 * length - phase);
    }
    return std::fmin(std::fmax(x, first), last);
}

double OracleEvaluate(const std::vector<OracleKey>& keys, double x, int preWrap, int postWrap)
{
    const double first = keys.front().time, last = keys.back().time;
    if (x < first)
        x = OracleWrap(x, first, last, preWrap);
    else if (x > last)
        x = OracleWrap(x, first, last, postWrap);
    size_t i = 0;
    while (i + 2 < keys.size() && x >= keys[i + 1].time)
        ++i;
    const OracleKey& a = keys[i];
    const OracleKey& b = keys[i + 1];
    if (std::isinf(a.outSlope) || std::isinf(b.inSlope))
        return a.value;
    const double h = b.time - a.time;
    const double t = (x - a.time) / h;
    const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t);
    const double h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
    return h00 * a.value + h10 * h * a.outSlope + h01 * b.value + h11 * h * b.inSlope;
}

struct CurveFixture
{
    AnimationCurve curve;
    std::vector<OracleKey> oracle;
};

CurveFixture MakeRandomCurve(unsigned seed, int keyCount)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    std::uniform_real_distribution<float> step(0.2f, 1.5f);
    CurveFixture f;
    float time = -1.0f;
    for (int i = 0; i < keyCount; ++i)
    {
        Keyframe key(time, value(engine));
        key.inSlope = value(engine);
        key.outSlope = value(engine);
        EXPECT_EQ(f.curve.AddKey(key), i);
        f.oracle.push_back({key.time, key.value, key.inSlope, key.outSlope});
        time += step(engine);
    }
    return f;
}

TEST(AnimationCurve, HermiteEvaluationMatchesOracleInEveryInfinityMode)
{
    const int modes[] = {kWrapClamp, kWrapRepeat, kWrapPingPong};
    for (int pre : modes)
    {
        for (int post : modes)
        {
            SCOPED_TRACE(::testing::Message() << "pre " << pre << " post " << post);
            CurveFixture f = MakeRandomCurve(31 + unsigned(pre * 10 + post), 6);
            f.curve.SetPreInfinity(pre);
            f.curve.SetPostInfinity(post);
            const auto [first, last] = f.curve.GetRange();
            for (float x = first - 3 * (last - first); x <= last + 3 * (last - first); x += 0.0173f)
            {
                // A repeated curve jumps from its last value to its first at
                // each seam, where float and double may land on either side.
                const double seam = OracleWrap(x, first, last, x < first ? pre : post);
                if ((x < first || x > last) && (std::fabs(seam - first) < 1e-3 || std::fabs(seam - last) < 1e-3))
                    continue;
                const double expected = OracleEvaluate(f.oracle, x, pre, post);
                ASSERT_TRUE(Near(f.curve.Evaluate(x), float(expected), kCurveTolerance)) << "x " << x;
                ASSERT_TRUE(Near(f.curve.EvaluateWithoutCache(x), float(expected), kCurveTolerance)) << "x " << x;
                ASSERT_TRUE(Near(f.curve.EvaluateClamp(x), float(OracleEvaluate(f.oracle, x, kWrapClamp, kWrapClamp)),
                                 kCurveTolerance))
                    << "x " << x;
            }
        }
    }
}

TEST(AnimationCurve, WrappedTimesRoundingBelowTheFirstKeyStayInTheFirstSegment)
{
    // Far from the keys, the repeat and ping-pong wraps can round to a time
    // just below the first key. Such a time still belongs to the first
    // segment; it must never select a key before the first one.
    struct Case
    {
        int wrapMode;
        bool post;
        float first, last, time;
    } const cases[] = {
        {kWrapRepeat, false, -29.5547752f, -28.9793034f, -365.630341f},
        {kWrapRepeat, true, -18.4484367f, -14.8596382f, 2131.24194f},
        {kWrapPingPong, false, 19.9758377f, 22.675684f, -385.001129f},
        {kWrapPingPong, true, 7.84995651f, 10.3773441f, 1382.74878f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << c.wrapMode << " post " << c.post << " time " << c.time);
        AnimationCurve curve;
        curve.AddKey(Keyframe(c.first, 0.0f));
        curve.AddKey(Keyframe(c.last, 1.0f));
        if (c.post)
            curve.SetPostInfinity(c.wrapMode);
        else
            curve.SetPreInfinity(c.wrapMode);
        ASSERT_LT(curve.WrapTime(c.time), c.first);  // the fixture does round below

        int left = -2, right = -2;
        curve.FindSegment(curve.WrapTime(c.time), CurveCache<float>(), left, right);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(right, 1);
        // Zero slopes: just below the first key the value is the first key's.
        EXPECT_TRUE(Near(curve.EvaluateWithoutCache(c.time), 0.0f, 1e-4f));
        EXPECT_TRUE(Near(curve.Evaluate(c.time), 0.0f, 1e-4f));
    }
}

TEST(AnimationCurve, CacheGivesTheColdResultAfterAnySequenceOfTimes)
{
    CurveFixture warm = MakeRandomCurve(41, 12);
    warm.curve.SetPreInfinity(kWrapRepeat);
    warm.curve.SetPostInfinity(kWrapRepeat);
    const auto [first, last] = warm.curve.GetRange();
    std::mt19937 engine(42);
    std::uniform_real_distribution<float> jump(first - 10.0f, last + 10.0f);
    std::uniform_real_distribution<float> nudge(-0.3f, 0.3f);
    float x = first;
    for (int i = 0; i < 4000; ++i)
    {
        // Small steps either way, with an occasional jump anywhere.
        x = (i % 50 == 0) ? jump(engine) : x + nudge(engine);
        AnimationCurve cold = warm.curve;
        cold.InvalidateCache();
        const float expected = cold.Evaluate(x);
        ASSERT_TRUE(Near(warm.curve.Evaluate(x), expected, 1e-5f)) << "step " << i << " x " << x;
        AnimationCurve coldClamp = warm.curve;
        coldClamp.InvalidateCache();
        ASSERT_TRUE(Near(warm.curve.EvaluateClamp(x), coldClamp.EvaluateClamp(x), 1e-5f)) << "step " << i;
    }
}

TEST(AnimationCurve, EmptyAndSingleKeyCurves)
{
    AnimationCurve empty;
    EXPECT_EQ(empty.Evaluate(0.5f), 0.0f);
    // Reading the first and last key of an empty curve was out of bounds.
    EXPECT_EQ(empty.EvaluateClamp(0.5f), 0.0f);
    EXPECT_EQ(empty.EvaluateWithoutCache(0.5f), 0.0f);
    AnimationCurveVector3 emptyVector;
    EXPECT_EQ(emptyVector.EvaluateClamp(1.0f), Vector3f(0, 0, 0));
    AnimationCurveQuaternion emptyRotation;
    EXPECT_EQ(emptyRotation.EvaluateClamp(1.0f), Quaternionf(0, 0, 0, 0));
    EXPECT_EQ(empty.GetRange().first, INFINITY);
    EXPECT_EQ(empty.GetRange().second, -INFINITY);
    EXPECT_EQ(empty.FindIndex(0.0f), -1);

    AnimationCurve single;
    single.AddKey(Keyframe(2.0f, 7.0f));
    for (float x : {-100.0f, 2.0f, 2.5f, 1e6f})
    {
        EXPECT_EQ(single.Evaluate(x), 7.0f) << x;
        EXPECT_EQ(single.EvaluateClamp(x), 7.0f) << x;
    }
}

TEST(AnimationCurve, PartValues)
{
    AnimationCurve curve;
    curve.AddKey(Keyframe(0.0f, 0.0f));
    curve.AddKey(Keyframe(1.0f, 1.0f));
    EXPECT_FLOAT_EQ(curve.Evaluate(0.5f), 0.5f);  // smooth step: 3·0.25 - 2·0.125

    // Post-infinity repeat on keys at 0 and 2: 5 is 1, and 5.1 then hits the cache.
    AnimationCurve repeat;
    repeat.AddKey(Keyframe(0.0f, 0.0f));
    repeat.AddKey(Keyframe(2.0f, 4.0f));
    repeat.SetPostInfinity(kWrapRepeat);
    const float atOne = repeat.EvaluateWithoutCache(1.0f);
    EXPECT_TRUE(Near(repeat.Evaluate(5.0f), atOne, 1e-6f));
    const AnimationCurve afterFive = repeat;
    EXPECT_TRUE(Near(repeat.Evaluate(5.1f), afterFive.EvaluateWithoutCache(5.1f), 1e-5f));

    // Ping-pong on keys at 0 and 2: 3 mirrors 1, 4 mirrors 0.
    AnimationCurve pingPong = repeat;
    pingPong.SetPostInfinity(kWrapPingPong);
    EXPECT_TRUE(Near(pingPong.Evaluate(3.0f), pingPong.Evaluate(1.0f), 1e-5f));
    EXPECT_TRUE(Near(pingPong.Evaluate(4.0f), pingPong.Evaluate(0.0f), 1e-5f));

    // Pre-infinity clamp at -5: the cache covers -1005 up to 0.
    AnimationCurve clamp = repeat;
    EXPECT_EQ(clamp.Evaluate(-5.0f), 0.0f);
    EXPECT_EQ(clamp.Evaluate(-1004.0f), 0.0f);
    EXPECT_EQ(clamp.Evaluate(-0.001f), 0.0f);
}

TEST(AnimationCurve, SteppedKeysHoldTheirValue)
{
    AnimationCurve curve;
    Keyframe a(0.0f, 1.0f);
    a.outSlope = INFINITY;
    curve.AddKey(a);
    curve.AddKey(Keyframe(1.0f, 5.0f));
    Keyframe c(2.0f, 9.0f);
    c.inSlope = -INFINITY;  // only +inf steps
    curve.AddKey(c);
    for (float x : {0.0f, 0.3f, 0.999f})
    {
        EXPECT_EQ(curve.Evaluate(x), 1.0f) << x;
        EXPECT_EQ(curve.EvaluateWithoutCache(x), 1.0f) << x;
    }
    EXPECT_NE(curve.EvaluateClamp(1.5f), 5.0f);

    Keyframe b(1.0f, 5.0f);
    b.inSlope = INFINITY;  // the segment ending at a key with +inf inSlope also steps
    AnimationCurve second;
    second.AddKey(Keyframe(0.0f, 2.0f));
    second.AddKey(b);
    EXPECT_EQ(second.Evaluate(0.7f), 2.0f);
}

// A value kept with a curve's stamp is reused while the stamp matches, so an
// edit that kept the stamp would leave a stale value behind.
TEST(AnimationCurve, EveryEditTakesANewStampAndCopiesKeepTheirs)
{
    const auto twoKeys = [] {
        AnimationCurve curve;
        curve.AddKey(Keyframe(0.0f, 0.0f));
        curve.AddKey(Keyframe(1.0f, 1.0f));
        return curve;
    };
    using Edit = void (*)(AnimationCurve&);
    const struct
    {
        const char* name;
        Edit edit;
    } rows[] = {
        {"AddKey", [](AnimationCurve& c) { c.AddKey(Keyframe(0.5f, 3.0f)); }},
        {"RemoveKeys", [](AnimationCurve& c) { c.RemoveKeys(1, 2); }},
        {"AssignFromStream",
         [](AnimationCurve& c) {
             AnimationCurve::KeyArray keys = c.GetKeys();
             keys[1].inSlope = 2.0f;
             c.AssignFromStream(keys, c.GetPreInfinityInternal(), c.GetPostInfinityInternal());
         }},
        {"SetPreInfinity", [](AnimationCurve& c) { c.SetPreInfinity(2); }},
        {"SetPostInfinity", [](AnimationCurve& c) { c.SetPostInfinity(4); }},
        {"ScaleTime", [](AnimationCurve& c) { c.ScaleTime(0.5f); }},
        {"copy-assigned other keys",
         [](AnimationCurve& c) {
             AnimationCurve other;
             other.AddKey(Keyframe(0.0f, 5.0f));
             other.AddKey(Keyframe(1.0f, 6.0f));
             c = other;
         }},
        {"move-assigned other keys",
         [](AnimationCurve& c) {
             AnimationCurve other;
             other.AddKey(Keyframe(0.0f, 7.0f));
             c = std::move(other);
         }},
        {"emptied", [](AnimationCurve& c) { c = AnimationCurve(); }},
    };
    std::vector<uint64_t> seen;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        AnimationCurve curve = twoKeys();
        const uint64_t before = curve.GetChangeStamp();
        row.edit(curve);
        EXPECT_NE(curve.GetChangeStamp(), before);
        seen.push_back(curve.GetChangeStamp());
    }
    // Fresh curves are alike, and share stamp 0; edited ones differ.
    EXPECT_EQ(AnimationCurve().GetChangeStamp(), 0u);
    std::sort(seen.begin(), seen.end());
    const size_t zeros = size_t(std::count(seen.begin(), seen.end(), 0u));
    EXPECT_EQ(std::adjacent_find(seen.begin() + std::ptrdiff_t(zeros), seen.end()), seen.end())
        << "two different contents with one stamp";

    AnimationCurve curve = twoKeys();
    const uint64_t stamp = curve.GetChangeStamp();
    EXPECT_EQ(curve.Evaluate(0.3f), curve.Evaluate(0.3f));
    curve.EvaluateClamp(2.0f);
    EXPECT_EQ(curve.GetChangeStamp(), stamp) << "evaluation is no edit";
    const AnimationCurve copy = curve;
    EXPECT_EQ(copy.GetChangeStamp(), stamp) << "a copy holds the same content";
    AnimationCurve moved = std::move(curve);
    EXPECT_EQ(moved.GetChangeStamp(), stamp);
    EXPECT_NE(curve.GetChangeStamp(), stamp) << "the moved-from curve lost its keys";
    EXPECT_EQ(curve.GetKeyCount(), 0);
}

TEST(AnimationCurve, KeyEditsAndIndexSearches)
{
    AnimationCurve curve;
    EXPECT_EQ(curve.AddKey(Keyframe(1.0f, 0.0f)), 0);
    EXPECT_EQ(curve.AddKey(Keyframe(3.0f, 0.0f)), 1);
    EXPECT_EQ(curve.AddKey(Keyframe(2.0f, 0.0f)), 1);
    EXPECT_EQ(curve.AddKey(Keyframe(2.0f, 9.0f)), -1);  // same time: refused
    EXPECT_EQ(curve.GetKeyCount(), 3);
    for (int i = 4; i < 10; ++i)
        curve.AddKey(Keyframe(float(i), 0.0f));  // keys at 1 .. 9

    EXPECT_EQ(curve.FindIndex(1.0f), -1);  // exactly the first or last time
    EXPECT_EQ(curve.FindIndex(9.0f), -1);
    EXPECT_EQ(curve.FindIndex(2.5f), 1);
    EXPECT_EQ(curve.FindIndex(3.0f), 1);  // first key not less than 3 is index 2
    for (int hint : {-1, 0, 2, 4, 7, 8})
    {
        SCOPED_TRACE(hint);
        for (float t : {1.2f, 1.5f, 3.3f, 4.5f, 6.1f, 8.9f})
        {
            // Between keys a hint never changes the answer, only the search.
            EXPECT_EQ(curve.FindIndex(t, hint), curve.FindIndex(t, -1)) << t;
        }
    }
    // Exactly at a key, the search from a hint below it returns the segment
    // that starts there; the search without one, the segment that ends there.
    EXPECT_EQ(curve.FindIndex(4.0f, 2), 3);
    EXPECT_EQ(curve.FindIndex(4.0f, -1), 2);

    // Changing keys drops the cache.
    EXPECT_EQ(curve.Evaluate(4.5f), 0.0f);
    curve.RemoveKeys(3, 5);  // keys at 4 and 5
    curve.AddKey(Keyframe(4.5f, 10.0f));
    EXPECT_EQ(curve.Evaluate(4.5f), 10.0f);

    AnimationCurve scaled;
    Keyframe k(1.0f, 0.0f);
    k.outSlope = 2.0f;
    scaled.AddKey(k);
    scaled.AddKey(Keyframe(2.0f, 1.0f));
    const float before = scaled.Evaluate(1.5f);
    scaled.ScaleTime(2.0f);
    EXPECT_EQ(scaled.GetKey(0).time, 2.0f);
    EXPECT_EQ(scaled.GetKey(0).outSlope, 1.0f);
    EXPECT_TRUE(Near(scaled.Evaluate(3.0f), before, 1e-6f));
}

TEST(AnimationCurve, RemoveKeysDropsTheCachedSegments)
{
    // Non-zero keys, so that a stale cached polynomial gives a value of its
    // own; the edited curve is compared with one built from the remaining
    // keys, with no AddKey between the removal and the evaluations.
    auto key = [](float time, float value, float inSlope, float outSlope) {
        Keyframe k(time, value);
        k.inSlope = inSlope;
        k.outSlope = outSlope;
        return k;
    };
    const std::vector<Keyframe> keys = {key(0.0f, 2.0f, 1.0f, -3.0f), key(1.0f, 10.0f, 4.0f, 2.0f),
                                        key(2.0f, -4.0f, -1.0f, 5.0f), key(3.0f, 6.0f, 0.5f, -2.0f)};
    struct Case
    {
        const char* name;
        int first, last;
    } const cases[] = {
        {"the cached segment's right key", 2, 3},
        {"its left key", 1, 2},
        {"both of its keys", 1, 3},
        {"a key after it", 3, 4},
        {"a key before it", 0, 1},
        {"all but one key", 1, 4},
        {"every key", 0, 4},
    };
    const float times[] = {1.5f, 1.25f, 0.5f, 2.5f, -1.0f, 4.0f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnimationCurve edited;
        edited.AssignFromStream(AnimationCurve::KeyArray(keys), kInternalClamp, kInternalClamp);
        // Both caches now hold the segment from 1 to 2.
        EXPECT_NE(edited.Evaluate(1.5f), 0.0f);
        EXPECT_NE(edited.EvaluateClamp(1.5f), 0.0f);
        edited.RemoveKeys(c.first, c.last);

        AnimationCurve::KeyArray remaining = keys;
        remaining.erase(remaining.begin() + c.first, remaining.begin() + c.last);
        AnimationCurve fresh;
        if (!remaining.empty())
            fresh.AssignFromStream(std::move(remaining), kInternalClamp, kInternalClamp);
        ASSERT_EQ(edited.GetKeyCount(), fresh.GetKeyCount());
        for (float t : times)
        {
            EXPECT_EQ(edited.Evaluate(t), fresh.Evaluate(t)) << t;
            EXPECT_EQ(edited.EvaluateClamp(t), fresh.EvaluateClamp(t)) << t;
        }
    }
}

TEST(AnimationCurve, InfinityModesAsWrapModes)
{
    struct Case
    {
        int set, stored, reported;
    } const cases[] = {{4, 0, 4}, {2, 1, 2}, {8, 2, 8}, {1, 2, 8}, {0, 2, 8}, {1024, 2, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.set);
        AnimationCurve curve;
        curve.SetPreInfinity(c.set);
        curve.SetPostInfinity(c.set);
        EXPECT_EQ(curve.GetPreInfinityInternal(), c.stored);
        EXPECT_EQ(curve.GetPostInfinityInternal(), c.stored);
        EXPECT_EQ(curve.GetPreInfinity(), c.reported);
        EXPECT_EQ(curve.GetPostInfinity(), c.reported);
    }
    AnimationCurve fresh;
    EXPECT_EQ(fresh.GetPreInfinityInternal(), kInternalClamp);
    EXPECT_EQ(fresh.GetPostInfinityInternal(), kInternalClamp);
}

TEST(AnimationCurve, ShortSegmentsUseTheMinimumLengthOnlyInTheCache)
{
    AnimationCurve curve;
    Keyframe a(0.0f, 0.0f);
    a.outSlope = 100.0f;
    curve.AddKey(a);
    curve.AddKey(Keyframe(0.00001f, 1.0f));
    curve.AddKey(Keyframe(1.0f, 1.0f));
    // Cached coefficients use dx = 0.0001: the value at the right key is not 1.
    const float cached = curve.Evaluate(0.000005f);
    const float basis = curve.EvaluateWithoutCache(0.000005f);
    EXPECT_TRUE(std::isfinite(cached));
    EXPECT_TRUE(std::isfinite(basis));
    EXPECT_NE(cached, basis);
}

TEST(AnimationCurve, CacheCoefficientsAreTheHermitePolynomialOfTheSegment)
{
    // The coefficients in single precision, step by step: a = (m0 + m1 - 2·dy) / dx³,
    // b = (3·dy - 2·m0 - m1) / dx², c = the left outSlope, d = the left value.
    std::mt19937 engine(71);
    std::uniform_real_distribution<float> value(-5.0f, 5.0f);
    std::uniform_real_distribution<float> length(0.00005f, 3.0f);
    for (int n = 0; n < 500; ++n)
    {
        Keyframe left(value(engine), value(engine));
        left.outSlope = value(engine);
        Keyframe right(left.time + length(engine), value(engine));
        right.inSlope = value(engine);
        AnimationCurve curve;
        curve.AddKey(left);
        curve.AddKey(right);
        const float offset = float(n % 3) * 1.5f;
        CurveCache<float> cache;
        curve.CalculateCacheData(cache, 0, 1, offset);

        const float dx = std::max(right.time - left.time, 0.0001f);
        const float dy = right.value - left.value;
        const float m0 = left.outSlope * dx;
        const float m1 = right.inSlope * dx;
        SCOPED_TRACE(::testing::Message() << "segment " << n << " dx " << dx);
        EXPECT_EQ(cache.index, 0);
        EXPECT_EQ(cache.time, left.time + offset);
        EXPECT_EQ(cache.timeEnd, right.time + offset);
        ASSERT_EQ(cache.coeff[0], (m0 + m1 - 2.0f * dy) / (dx * dx * dx));
        ASSERT_EQ(cache.coeff[1], (3.0f * dy - 2.0f * m0 - m1) / (dx * dx));
        EXPECT_EQ(cache.coeff[2], left.outSlope);
        EXPECT_EQ(cache.coeff[3], left.value);
    }
}

TEST(AnimationCurve, LoadedKeysAndModesReplaceTheCurve)
{
    AnimationCurve curve;
    curve.AddKey(Keyframe(0.0f, 1.0f));
    curve.AddKey(Keyframe(1.0f, 1.0f));
    EXPECT_EQ(curve.Evaluate(0.5f), 1.0f);  // fills the cache
    curve.AssignFromStream({Keyframe(0.0f, 3.0f), Keyframe(1.0f, 3.0f)}, kInternalRepeat, 7);
    EXPECT_EQ(curve.Evaluate(0.5f), 3.0f);  // the stale cache is gone
    EXPECT_EQ(curve.GetPreInfinityInternal(), kInternalRepeat);
    EXPECT_EQ(curve.GetPostInfinityInternal(), 7);  // stored as read
    EXPECT_EQ(AnimationCurve::kSerializedVersion, 2);
}

TEST(AnimationCurveVector3, MatchesThreeFloatCurvesAndStepsPerComponent)
{
    CurveFixture component[3] = {MakeRandomCurve(51, 5), MakeRandomCurve(52, 5), MakeRandomCurve(53, 5)};
    // Same key times on all three.
    AnimationCurveVector3 curve;
    AnimationCurve floats[3];
    for (int k = 0; k < 5; ++k)
    {
        KeyframeTpl<Vector3f> key;
        key.time = float(k) * 0.7f;
        for (int c = 0; c < 3; ++c)
        {
            const OracleKey& o = component[c].oracle[size_t(k)];
            key.value[c] = float(o.value);
            key.inSlope[c] = float(o.inSlope);
            key.outSlope[c] = float(o.outSlope);
        }
        key.outSlope.y = k == 1 ? INFINITY : key.outSlope.y;  // segment 1 steps in y only
        curve.AddKey(key);
        for (int c = 0; c < 3; ++c)
        {
            Keyframe f(key.time, key.value[c]);
            f.inSlope = key.inSlope[c];
            f.outSlope = key.outSlope[c];
            floats[c].AddKey(f);
        }
    }
    for (float x = -1.0f; x < 4.0f; x += 0.05f)
    {
        const Vector3f v = curve.EvaluateClamp(x);
        for (int c = 0; c < 3; ++c)
            ASSERT_TRUE(Near(v[c], floats[c].EvaluateClamp(x), 1e-6f)) << "x " << x << " component " << c;
    }
    EXPECT_EQ(curve.EvaluateClamp(1.0f).y, curve.GetKey(1).value.y);
    EXPECT_NE(curve.EvaluateClamp(1.0f).x, curve.GetKey(1).value.x);
}

TEST(AnimationCurveQuaternion, StepsWholeAndDoesNotNormalize)
{
    AnimationCurveQuaternion curve;
    KeyframeTpl<Quaternionf> a(0.0f, Quaternionf(0, 0, 0, 1));
    KeyframeTpl<Quaternionf> b(1.0f, Quaternionf(0, 1, 0, 0));
    curve.AddKey(a);
    curve.AddKey(b);
    // Zero slopes: a smooth step per component, halfway is (0, 0.5, 0, 0.5), not unit length.
    const Quaternionf half = curve.EvaluateClamp(0.5f);
    EXPECT_TRUE(Near(half.y, 0.5f, 1e-6f));
    EXPECT_TRUE(Near(half.w, 0.5f, 1e-6f));

    AnimationCurveQuaternion stepped;
    a.outSlope.z = INFINITY;  // one component stepped: the whole rotation holds
    stepped.AddKey(a);
    stepped.AddKey(b);
    EXPECT_EQ(stepped.EvaluateClamp(0.5f), Quaternionf(0, 0, 0, 1));
    EXPECT_EQ(stepped.EvaluateClamp(1.0f), Quaternionf(0, 1, 0, 0));

    Quaternionf slope(0, 0, 0, 0);
    HandleSteppedTangent(a, b, slope);
    EXPECT_EQ(slope.z, INFINITY);
    EXPECT_EQ(slope.x, 0.0f);
}
}  // namespace
