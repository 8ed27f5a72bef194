// The curve key operations: one table per operation, with numpy's model of
// the smoothing rules and scipy's CubicHermiteSpline as the split key's
// oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Math/AnimationCurve.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
// Nine significant digits are enough to give back the exact float, so the Python side works on the
// same inputs as the curve code. The default six would round 2.000005 to 2.00001 and shift the
// close pair of keys in the smoothing test.
std::string Number(double value)
{
    std::ostringstream out;
    out.precision(9);
    out << value;
    return out.str();
}

// Runs the oracle script in a scratch folder and reads its output as one row of numbers per line.
// A failed run is only recorded here, not stopped, so callers must assert the row count before
// they index the result.
std::vector<std::vector<double>> RunOracle(const std::vector<std::string>& arguments)
{
    ScratchFolder scratch;
    // The script's path has to come first: the interpreter takes the first argument as the program
    // and passes the rest to it.
    std::vector<std::string> all = {VORNA_CURVE_KEY_ORACLES};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const ChildRun run = RunChild(VORNA_MATH_PYTHON, all, scratch.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::vector<double>> rows;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::vector<double> row;
        double value;
        while (words >> value)
            row.push_back(value);
        rows.push_back(row);
    }
    return rows;
}

// Builds the curve through AddKey, so the points go through the curve's own insertion rules. Tests
// that need keys sharing one time have to use AssignFromStream instead.
AnimationCurve Curve(const std::vector<std::pair<float, float>>& points)
{
    AnimationCurve curve;
    for (auto [time, value] : points)
        curve.AddKey(Keyframe(time, value));
    return curve;
}

std::vector<float> Times(const AnimationCurve& curve)
{
    std::vector<float> times;
    for (const Keyframe& key : curve.GetKeys())
        times.push_back(key.time);
    return times;
}

Quaternionf Q(float x, float y, float z, float w) { return Quaternionf(x, y, z, w); }
}  // namespace

TEST(CurveKeys, EnsureQuaternionContinuityComparesTheFirstKeyWithTheLast)
{
    // q and -q are the same rotation, but their dot product is -1, so blending from one to the
    // other would take the long way round.
    const Quaternionf q = Normalize(Q(0.1f, 0.2f, 0.3f, 0.9f));
    AnimationCurveQuaternion curve;
    curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, q));
    curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, -q));
    // Key 0 is judged against the last key before the others are walked: q against -q is negative,
    // so key 0 becomes -q and key 1 then already agrees. That is why both are expected to be -q,
    // not q.
    EnsureQuaternionContinuity(curve);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(CompareApproximately(curve.GetKey(i).value, -q)) << i;
        // Equal keys: smoothing gives flat slopes.
        EXPECT_EQ(curve.GetKey(i).outSlope.w, 0.0f);
    }
    // A flip in the middle is undone, the rest kept.
    AnimationCurveQuaternion three;
    three.AddKey(KeyframeTpl<Quaternionf>(0.0f, q));
    three.AddKey(KeyframeTpl<Quaternionf>(1.0f, -q));
    three.AddKey(KeyframeTpl<Quaternionf>(2.0f, q));
    // Here the first and last keys are both q, so key 0 stays and only the middle -q is turned to
    // q.
    EnsureQuaternionContinuity(three);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(CompareApproximately(three.GetKey(i).value, q)) << i;
}

TEST(CurveKeys, SmoothKeyTangentsMatchTheModel)
{
    // The keys at 2 and 2.000005 make one segment almost vertical, with a slope near 200000, while
    // the other gaps are uneven, so that a plain average over the neighbours' times would not
    // pass.
    const std::vector<std::pair<float, float>> points = {{0, 0}, {0.5f, 2}, {1.25f, 1}, {2, 3}, {2.000005f, 4}, {3, 0}};
    for (float bias : {-1.0f, 0.0f, 0.5f})
    {
        for (int looped = 0; looped < 2; ++looped)
        {
            SCOPED_TRACE(testing::Message() << "bias " << bias << (looped ? " looped" : ""));
            std::vector<std::string> arguments = {"smooth", Number(bias), Number(looped)};
            for (auto [t, v] : points)
                arguments.push_back(Number(t)), arguments.push_back(Number(v));
            // The model is given only times and values, never slopes. The loop below may therefore
            // smooth the keys one after another in the same curve, as long as smoothing a key does
            // not depend on slopes set earlier.
            const auto expected = RunOracle(arguments);
            ASSERT_EQ(expected.size(), points.size());
            AnimationCurve curve = Curve(points);
            for (int i = 0; i < int(points.size()); ++i)
            {
                if (looped)
                    SmoothKeyTangentsLooped(curve, i, bias);
                else
                    SmoothKeyTangents(curve, i, bias);
                const Keyframe& key = curve.GetKey(i);
                // The tolerance grows with the slope: near 0 it is about 0.001, at 200000 about
                // 200, because a float gap of 0.000005 carries a large relative rounding error.
                EXPECT_NEAR(key.outSlope, expected[size_t(i)][0], 1e-3 * (1 + std::fabs(expected[size_t(i)][0]))) << i;
                EXPECT_EQ(key.inSlope, key.outSlope);
            }
        }
    }
}

TEST(CurveKeys, SmoothKeyTangentsAtEndKeysWithoutAGapGiveSlopeZero)
{
    // Keys sharing a time cannot come from the curve's own edits, but a file
    // may hold them: the end rule then gives 0, not a division by zero.
    AnimationCurve curve;
    // All three keys sit at time 1, so the middle key is covered as well as both ends: a plain
    // quotient such as (5 - 0) / (1 - 1) would give infinity.
    curve.AssignFromStream({Keyframe(1.0f, 0.0f), Keyframe(1.0f, 5.0f), Keyframe(1.0f, 2.0f)}, kInternalClamp,
                           kInternalClamp);
    for (int i = 0; i < 3; ++i)
    {
        SmoothKeyTangents(curve, i, 0.0f);
        EXPECT_EQ(curve.GetKey(i).outSlope, 0.0f) << i;
    }
}

TEST(CurveKeys, AddAndMoveKeys)
{
    AnimationCurve curve = Curve({{0, 0}, {1, 1}, {2, 0}});
    const auto before = curve.GetKeys();
    // Time 1 is already taken. The call returns -1 and must leave everything alone, the
    // neighbours' slopes included, so a caller has to check the index before using it.
    EXPECT_EQ(AddKeySmoothTangents(curve, 1.0f, 7.0f), -1);
    ASSERT_EQ(curve.GetKeyCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(curve.GetKey(i).value, before[size_t(i)].value);
        EXPECT_EQ(curve.GetKey(i).outSlope, before[size_t(i)].outSlope);
    }
    // A new key is smoothed with its neighbours.
    EXPECT_EQ(AddKeySmoothTangents(curve, 1.5f, 0.5f), 2);
    // The new key (1.5, 0.5) lies between (1, 1) and (2, 0). Both sides have slope -0.5 / 0.5 =
    // -1, and each counts half.
    EXPECT_FLOAT_EQ(curve.GetKey(2).outSlope, 0.5f * (-1.0f) + 0.5f * (-1.0f));
    // The last key has a neighbour on one side only, so it takes that side's slope whole.
    EXPECT_FLOAT_EQ(curve.GetKey(3).outSlope, -1.0f);

    struct Move
    {
        int index;
        float to;
        float expectedTime;
        int expectedIndex;
    };
    // A refused time still lets the new value in: the first row keeps time 1 but ends with value
    // 9. In the last row key 0 passes the key at 1, so the order becomes 1, 1.9, 2 and the
    // returned index is 1.
    const Move kMoves[] = {
        {1, 2.000005f, 1.0f, 1},  // within 0.00001 of the key at 2: keeps its time
        {1, 0.5f, 0.5f, 1},
        {0, 1.9f, 1.9f, 1},
    };
    for (const Move& move : kMoves)
    {
        SCOPED_TRACE(move.to);
        AnimationCurve moving = Curve({{0, 0}, {1, 1}, {2, 0}});
        Keyframe key(move.to, 9.0f);
        EXPECT_EQ(MoveKeyKeepingTimes(moving, move.index, key), move.expectedIndex);
        EXPECT_EQ(moving.GetKey(move.expectedIndex).time, move.expectedTime);
        EXPECT_EQ(moving.GetKey(move.expectedIndex).value, 9.0f);
        EXPECT_EQ(moving.GetKeyCount(), 3);
    }
}

TEST(CurveKeys, MakeSplitKeyFollowsTheHermiteSegment)
{
    struct Segment
    {
        // m0 is the slope leaving the left key and m1 the slope arriving at the right one; the
        // outer slopes play no part in the segment.
        float t0, y0, m0, t1, y1, m1;
    };
    const Segment kSegments[] = {{0, 0, 1, 1, 1, 1}, {0.5f, 2, -3, 2, -1, 4}, {-1, 5, 0, 3, 5, 0}, {1, 1, 20, 1.1f, 3, -20}};
    for (const Segment& s : kSegments)
    {
        SCOPED_TRACE(s.t0);
        std::vector<float> times;
        // Nine times in steps of an eighth, both ends included, so the split is also checked
        // exactly on the existing keys.
        for (int i = 0; i <= 8; ++i)
            times.push_back(s.t0 + (s.t1 - s.t0) * float(i) / 8.0f);
        std::vector<std::string> arguments = {"split",        Number(s.t0), Number(s.y0), Number(s.m0),
                                              Number(s.t1), Number(s.y1), Number(s.m1)};
        for (float t : times)
            arguments.push_back(Number(t));
        const auto expected = RunOracle(arguments);
        ASSERT_EQ(expected.size(), times.size());
        Keyframe left(s.t0, s.y0), right(s.t1, s.y1);
        left.outSlope = s.m0;
        right.inSlope = s.m1;
        for (size_t i = 0; i < times.size(); ++i)
        {
            const Keyframe split = MakeSplitKey(left, right, times[i]);
            EXPECT_EQ(split.time, times[i]);
            EXPECT_NEAR(split.value, expected[i][0], 1e-5 * (1 + std::fabs(expected[i][0])));
            // The slope gets ten times the value's tolerance, since a derivative is divided by the
            // segment's length, which is only 0.1 in the last row.
            EXPECT_NEAR(split.outSlope, expected[i][1], 1e-5 * (1 + std::fabs(expected[i][1])) * 10);
            EXPECT_EQ(split.inSlope, split.outSlope);
        }
    }
}

TEST(CurveKeys, MakeSplitKeyEdges)
{
    Keyframe left(0.0f, 1.0f), right(1.0f, 3.0f);
    left.outSlope = 2.0f;
    right.inSlope = -2.0f;
    struct Case
    {
        float time;
        float value;
    };
    // Outside the segment the nearer key's value is held with flat slopes, but the split key keeps
    // the time asked for: -0.1 gives value 1 and 1.1 gives value 3.
    for (Case c : {Case{-0.1f, 1.0f}, Case{1.1f, 3.0f}})
    {
        const Keyframe split = MakeSplitKey(left, right, c.time);
        EXPECT_EQ(split.value, c.value);
        EXPECT_EQ(split.inSlope, 0.0f);
        EXPECT_EQ(split.outSlope, 0.0f);
        EXPECT_EQ(split.time, c.time);
    }
    // Just inside the tolerance is still on the segment.
    EXPECT_NE(MakeSplitKey(left, right, -0.000005f).outSlope, 0.0f);

    Keyframe close = right;
    close.time = 0.0000001f;
    // The segment rises by 2 over 0.0000001, a raw slope of about 20000000. The result must be
    // exactly this smaller, finite number.
    EXPECT_EQ(MakeSplitKey(left, close, 0.00000005f).outSlope, 5729578.0f);

    Keyframe stepped = left;
    // An infinite slope marks a step: the left value 1 holds until the next key. The split key
    // must carry the infinity on, or the second half would start to blend towards 3.
    stepped.outSlope = INFINITY;
    const Keyframe split = MakeSplitKey(stepped, right, 0.5f);
    EXPECT_EQ(split.value, 1.0f);
    EXPECT_EQ(split.outSlope, INFINITY);

    // Per component: only the stepped one holds.
    KeyframeTpl<Vector3f> a(0.0f, Vector3f(0, 0, 0)), b(1.0f, Vector3f(2, 2, 2));
    a.outSlope = Vector3f(0, INFINITY, 0);
    const auto mixed = MakeSplitKey(a, b, 0.5f);
    // With flat slopes the midpoint of 0 and 2 is 1, so x still blends while y stays at 0.
    EXPECT_FLOAT_EQ(mixed.value.x, 1.0f);
    EXPECT_EQ(mixed.value.y, 0.0f);
    EXPECT_EQ(mixed.outSlope.y, INFINITY);
}

TEST(CurveKeys, FindNearestKey)
{
    const AnimationCurve curve = Curve({{0, 0}, {1, 0}, {3, 0}});
    // A tie goes to the earlier key: 0.5 is as far from 0 as from 1 and gives index 0, and 2.0
    // gives the key at 1. Times beyond either end give the end key.
    const std::pair<float, int> kCases[] = {{-5, 0}, {0.4f, 0}, {0.5f, 0}, {0.6f, 1}, {2.0f, 1}, {2.1f, 2}, {9, 2}};
    for (auto [time, index] : kCases)
        EXPECT_EQ(FindNearestKey(curve, time), index) << time;
    EXPECT_EQ(FindNearestKey(AnimationCurve(), 1.0f), -1);
}

TEST(CurveKeys, CopyCurveRange)
{
    AnimationCurve source = Curve({{0, 0}, {1, 1}, {2, 0}});
    // The slopes become 1, 0 and -1, so the curve at 0.5 is 0.625 and not the straight line's 0.5.
    // The end values below thus show that the copy evaluates the curve.
    for (int i = 0; i < 3; ++i)
        SmoothKeyTangents(source, i, 0.0f);
    AnimationCurve copy;
    ASSERT_TRUE(CopyCurveRange(source, copy, 0.5f, 1.5f));
    // The copy's times count from the start of the range: 0.5, 1 and 1.5 become 0, 0.5 and 1, with
    // new keys made at the two cut points.
    EXPECT_EQ(Times(copy), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_FLOAT_EQ(copy.GetKey(0).value, source.Evaluate(0.5f));
    EXPECT_EQ(copy.GetKey(1).value, 1.0f);
    EXPECT_FLOAT_EQ(copy.GetKey(2).value, source.Evaluate(1.5f));

    // Keys at the ends are taken as they are; the range is clamped.
    ASSERT_TRUE(CopyCurveRange(source, copy, -1.0f, 1.0005f));
    // Times are still measured from the requested start, -1, so the keys at 0 and 1 land on 1 and
    // 2. The end at 1.0005 is close enough to the key at 1 to add no key of its own. The three
    // keys from the earlier copy are replaced.
    EXPECT_EQ(Times(copy), (std::vector<float>{1.0f, 2.0f}));

    struct Refused
    {
        std::vector<std::pair<float, float>> points;
        float a, b;
    };
    // Refused in turn: no keys, a single key, a range only 0.0009 long, and a range wholly after
    // the last key. The destination keeps its key each time.
    const Refused kRefused[] = {{{}, 0, 1}, {{{0, 1}}, 0, 1}, {{{0, 0}, {1, 1}}, 0.5f, 0.5009f}, {{{0, 0}, {1, 1}}, 3, 4}};
    for (const Refused& r : kRefused)
    {
        AnimationCurve untouched = Curve({{5, 5}});
        EXPECT_FALSE(CopyCurveRange(Curve(r.points), untouched, r.a, r.b));
        EXPECT_EQ(untouched.GetKeyCount(), 1);
    }
}

TEST(CurveKeys, AddLoopFrame)
{
    AnimationCurve floats = Curve({{0, 0}, {1, 2}});
    AddLoopFrame(floats, 2.0f);
    ASSERT_EQ(floats.GetKeyCount(), 3);
    // The appended key repeats the first key's value, so the curve ends where it began.
    EXPECT_EQ(floats.GetKey(2).value, 0.0f);
    // Looped smoothing of both ends: key 0 sees key 1 (count - 2) before it.
    EXPECT_FLOAT_EQ(floats.GetKey(0).outSlope, 0.5f * 2.0f + 0.5f * ((0.0f - 2.0f) / (0.0f - 1.0f)));
    EXPECT_FLOAT_EQ(floats.GetKey(2).outSlope, 0.5f * ((2.0f - 0.0f) / (1.0f - 2.0f)) + 0.5f * (-2.0f));

    AnimationCurveVector3 vectors;
    vectors.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(1, 2, 3)));
    vectors.AddKey(KeyframeTpl<Vector3f>(1.0f, Vector3f(0, 0, 0)));
    AddLoopFrame(vectors, 1.5f);
    ASSERT_EQ(vectors.GetKeyCount(), 3);
    EXPECT_EQ(vectors.GetKey(2).value, Vector3f(1, 2, 3));

    const Quaternionf q = Normalize(Q(0.2f, 0.1f, 0.0f, 0.9f));
    AnimationCurveQuaternion rotations;
    rotations.AddKey(KeyframeTpl<Quaternionf>(0.0f, q));
    rotations.AddKey(KeyframeTpl<Quaternionf>(1.0f, -q));
    AddLoopFrame(rotations, 2.0f);
    ASSERT_EQ(rotations.GetKeyCount(), 3);
    // The new key (q) faces away from -q before it, so it is negated.
    EXPECT_TRUE(CompareApproximately(rotations.GetKey(2).value, -q));

    AnimationCurve single = Curve({{0, 1}});
    // With a single key there is no other key to loop through, so nothing is appended.
    AddLoopFrame(single, 1.0f);
    EXPECT_EQ(single.GetKeyCount(), 1);
}

TEST(CurveKeys, MergeFloatCurveComponent)
{
    AnimationCurve source = Curve({{0, 1}, {1, 3}});
    // Both keys get the slope (3 - 1) / 1 = 2, which must reappear in the merged component.
    for (int i = 0; i < 2; ++i)
        SmoothKeyTangents(source, i, 0.0f);
    source.SetPreInfinity(2);
    source.SetPostInfinity(4);

    // Into an empty curve: one key per source key, the other components 0.
    AnimationCurveVector3 empty;
    MergeFloatCurveComponent(source, 1, empty);
    ASSERT_EQ(empty.GetKeyCount(), 2);
    EXPECT_EQ(empty.GetKey(1).value, Vector3f(0, 3, 0));
    EXPECT_EQ(empty.GetKey(1).inSlope, Vector3f(0, 2, 0));
    EXPECT_EQ(empty.GetPreInfinity(), 8);  // only component 0 takes the modes

    AnimationCurveQuaternion quaternions;
    MergeFloatCurveComponent(source, 0, quaternions);
    // Even w starts at 0 for a quaternion, not at the identity's 1, so the keys are no valid
    // rotation until the other components have been merged too.
    EXPECT_EQ(quaternions.GetKey(0).value.w, 0.0f);
    EXPECT_EQ(quaternions.GetPreInfinity(), 2);
    EXPECT_EQ(quaternions.GetPostInfinity(), 4);

    // Into a one-key curve: the key is copied to every source time.
    AnimationCurveVector3 one;
    one.AddKey(KeyframeTpl<Vector3f>(0.5f, Vector3f(7, 8, 9)));
    // The result has the times 0, 0.5 and 1. x and y come from the one old key everywhere, while z
    // is replaced even at 0.5, where the 9 gives way to the source's own value there.
    MergeFloatCurveComponent(source, 2, one);
    ASSERT_EQ(one.GetKeyCount(), 3);
    EXPECT_EQ(one.GetKey(0).time, 0.0f);
    EXPECT_EQ(one.GetKey(0).value, Vector3f(7, 8, 1));
    EXPECT_FLOAT_EQ(one.GetKey(1).value.z, source.Evaluate(0.5f));
    EXPECT_EQ(one.GetKey(2).value, Vector3f(7, 8, 3));

    // Times within 0.000002 of a destination key add none.
    AnimationCurveVector3 two;
    two.AddKey(KeyframeTpl<Vector3f>(0.000001f, Vector3f(1, 1, 1)));
    two.AddKey(KeyframeTpl<Vector3f>(0.999999f, Vector3f(2, 2, 2)));
    MergeFloatCurveComponent(source, 0, two);
    ASSERT_EQ(two.GetKeyCount(), 2);
    EXPECT_EQ(two.GetKey(0).value.x, 1.0f);  // the source key within the tolerance
    // The matched key takes the source key's exact 3. Evaluating the source at 0.999999 would give
    // about 2.999998 and fail this comparison.
    EXPECT_EQ(two.GetKey(1).value.x, 3.0f);
    EXPECT_EQ(two.GetKey(1).value.y, 2.0f);
    // A source with one key gives its value with slopes 0.
    AnimationCurveVector3 flat;
    flat.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0, 0, 0)));
    flat.AddKey(KeyframeTpl<Vector3f>(1.0f, Vector3f(0, 0, 0)));
    // The source's time 0.25 lies between the two keys and is added as a third. The constant 6
    // reaches the keys on both sides of it as well.
    MergeFloatCurveComponent(Curve({{0.25f, 6}}), 1, flat);
    ASSERT_EQ(flat.GetKeyCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(flat.GetKey(i).value.y, 6.0f);
        EXPECT_EQ(flat.GetKey(i).outSlope.y, 0.0f);
    }
}
