// Human pose arithmetic: difference and composition as inverses, blends and
// layer blends against Eigen's quaternion sums, the masks, mirroring, and
// the parts of a destination that no operation may touch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include <Eigen/Geometry>

#include "Runtime/AnimationRuntime/HumanPoseArithmetic.h"
#include "Tests/Runtime/AnimationRuntime/HumanoidTestSupport.h"

using namespace kelvora::human;
using humanoid_test::FromEigen;
using humanoid_test::Near3;
using humanoid_test::SameRotation;
using humanoid_test::ToEigen;
using kelvora::math::float4;
using kelvora::math::xform;

namespace
{
// The seed fixes the generator's sequence, but the library's distributions and the unspecified
// evaluation order of constructor arguments may turn it into other numbers elsewhere. Checks must
// therefore compare against values computed from the drawn pose, not against a particular draw.
xform RandomX(std::mt19937& random, bool unitScale)
{
    std::uniform_real_distribution<float> u(-2, 2), scale(0.5f, 2.0f);
    std::normal_distribution<float> n;
    xform x;
    x.t = float4(u(random), u(random), u(random), 0);
    x.q = kelvora::math::normalize(float4(n(random), n(random), n(random), n(random)));
    // Drawn scales lie between 0.5 and 2, positive and away from zero, so fractional powers of
    // them stay real. With unitScale the default scale is left in place.
    if (!unitScale)
        x.s = float4(scale(random), scale(random), scale(random), 1);
    return x;
}

// Fills the transforms, the muscles and the finger values, and leaves look-at, goal weights and
// grab values at their defaults; the last test relies on that gap. All draws share one generator,
// so an added draw shifts the values that follow it.
HumanPose RandomPose(std::mt19937& random, bool unitScale = true)
{
    std::uniform_real_distribution<float> u(-1, 1);
    HumanPose pose;
    pose.m_RootX = RandomX(random, unitScale);
    for (HumanGoal& goal : pose.m_GoalArray)
        goal.m_X = RandomX(random, unitScale);
    for (float& v : pose.m_DoFArray)
        v = u(random);
    for (float& v : pose.m_LeftHandPose.m_DoFArray)
        v = u(random);
    for (float& v : pose.m_RightHandPose.m_DoFArray)
        v = u(random);
    return pose;
}

/// Every transform the operations touch, root first.
std::vector<const xform*> Transforms(const HumanPose& pose)
{
    // The pointers refer into the pose passed in, so that pose must outlive the returned vector.
    // Index 0 is the root and index k is goal k - 1, five entries in all.
    std::vector<const xform*> all{&pose.m_RootX};
    for (const HumanGoal& goal : pose.m_GoalArray)
        all.push_back(&goal.m_X);
    return all;
}

// Compares muscles and finger values but no transforms, so callers check those apart. With a
// tolerance of 0 the values must be equal, though 0 and -0 still match. A NaN fails, even when a
// pose is held against its own copy.
void ExpectSameValues(const HumanPose& a, const HumanPose& b, float tolerance)
{
    for (uint32_t i = 0; i < kLastMuscle; ++i)
        EXPECT_NEAR(a.m_DoFArray[i], b.m_DoFArray[i], tolerance) << "muscle " << i;
    for (uint32_t i = 0; i < 20; ++i)
    {
        EXPECT_NEAR(a.m_LeftHandPose.m_DoFArray[i], b.m_LeftHandPose.m_DoFArray[i], tolerance) << "left " << i;
        EXPECT_NEAR(a.m_RightHandPose.m_DoFArray[i], b.m_RightHandPose.m_DoFArray[i], tolerance) << "right " << i;
    }
}

// Bit 0 is the root, bits 1 to 52 are muscles 0 to 51, bits 53 to 56 the four goals, 57 the left
// hand and 58 the right. A muscle's bit is its index plus one: MaskOf({1, 2}) selects muscles 0
// and 1.
HumanPoseMask MaskOf(std::initializer_list<uint32_t> bits)
{
    HumanPoseMask mask;
    for (uint32_t bit : bits)
        mask.set(bit, true);
    return mask;
}

HumanPoseMask FullMask()
{
    HumanPoseMask mask;
    FullHumanPoseMask(mask);
    return mask;
}

/// Eigen's normalised weighted sum of quaternions, each term brought into
/// the running sum's hemisphere, plus fill of the identity.
Eigen::Quaternionf WeightedSum(const std::vector<Eigen::Quaternionf>& qs, const std::vector<float>& ws, float fill)
{
    // Starts at zero, so the first term's dot product is 0 and it keeps its sign. Later terms are
    // held against the weighted sum so far, not against the first quaternion. ws must have an
    // entry for each quaternion.
    Eigen::Vector4f sum = Eigen::Vector4f::Zero();
    for (size_t k = 0; k < qs.size(); ++k)
    {
        Eigen::Vector4f c = qs[k].coeffs();
        if (sum.dot(c) < 0)
            c = -c;
        sum += ws[k] * c;
    }
    // fill goes straight onto w with no hemisphere test. With both weights 0 and a fill of 1 the
    // sum is (0, 0, 0, 1), the identity.
    sum.w() += fill;  // coeffs() is (x, y, z, w)
    return Eigen::Quaternionf(sum.normalized());
}
}  // namespace

TEST(HumanPoseArithmetic, AddingTheDifferenceGivesThePoseBack)
{
    std::mt19937 random(116);
    for (int i = 0; i < 10; ++i)
    {
        // b has unit scale, so scale plays no part in the round trip. a's random scale shows that
        // the difference drops scale rather than finding it already 1, and for that reason r's
        // scale is not compared with a's.
        const HumanPose a = RandomPose(random, false), b = RandomPose(random, true);
        HumanPose d, r;
        HumanPoseSub(d, a, b);
        HumanPoseAdd(r, b, d);
        const auto ra = Transforms(r), aa = Transforms(a), da = Transforms(d);
        for (size_t k = 0; k < ra.size(); ++k)
        {
            EXPECT_TRUE(Near3(ra[k]->t, aa[k]->t, 1e-5f)) << k;
            EXPECT_TRUE(SameRotation(ra[k]->q, aa[k]->q, 1e-5f)) << k;
            EXPECT_EQ(da[k]->s, float4(1, 1, 1, 1)) << "differences keep no scale";
        }
        ExpectSameValues(r, a, 1e-6f);
        // In place: the result may be one of the inputs.
        HumanPose inPlace = b;
        HumanPoseAdd(inPlace, inPlace, d);
        ExpectSameValues(inPlace, a, 1e-6f);
        EXPECT_TRUE(Near3(inPlace.m_RootX.t, a.m_RootX.t, 1e-5f));
    }
}

// The expected blend does not divide by the total weight. Muscles and translations are plain
// weighted sums, scales are products of powers, and rotations are normalised after the identity
// has taken up what the weights lack of 1.
TEST(HumanPoseArithmetic, BlendFillsMissingWeightWithTheIdentity)
{
    std::mt19937 random(3);
    HumanPose a = RandomPose(random, false), b = RandomPose(random, false);
    // b's root in the other hemisphere: its term is negated.
    b.m_RootX.q = b.m_RootX.q * -1.0f;
    // Whichever sign the line above left, the dot product ends at zero or below. From 0.4 the
    // first negation gives -0.4 and stays; from -0.4 it gives 0.4 and is turned back here.
    if (kelvora::math::dot(a.m_RootX.q, b.m_RootX.q) > 0)
        b.m_RootX.q = b.m_RootX.q * -1.0f;
    struct Case
    {
        float wa, wb, fill;
    };
    // Weights of 0.3 and 0.5 leave 0.2 for the identity; 0.7 and 0.6 add up to 1.3, where the fill
    // stops at 0 instead of going negative; two zero weights leave the identity alone.
    for (const Case& c : {Case{0.3f, 0.5f, 0.2f}, Case{0.7f, 0.6f, 0.0f}, Case{0.0f, 0.0f, 1.0f}})
    {
        SCOPED_TRACE(c.wa);
        const HumanPose* poses[] = {&a, &b};
        const float weights[] = {c.wa, c.wb};
        HumanPose result;
        HumanPoseBlend(result, poses, weights, 2);
        const auto rs = Transforms(result), as = Transforms(a), bs = Transforms(b);
        for (size_t k = 0; k < rs.size(); ++k)
        {
            const Eigen::Quaternionf expected =
                WeightedSum({ToEigen(as[k]->q), ToEigen(bs[k]->q)}, {c.wa, c.wb}, c.fill);
            EXPECT_TRUE(SameRotation(rs[k]->q, FromEigen(expected), 1e-5f)) << k;
            EXPECT_TRUE(Near3(rs[k]->t, as[k]->t * c.wa + bs[k]->t * c.wb, 1e-5f)) << k;
            const float sx = std::pow(as[k]->s.x, c.wa) * std::pow(bs[k]->s.x, c.wb);
            EXPECT_NEAR(rs[k]->s.x, sx, 1e-5f) << k;
        }
        for (uint32_t i = 0; i < kLastMuscle; ++i)
            EXPECT_NEAR(result.m_DoFArray[i], c.wa * a.m_DoFArray[i] + c.wb * b.m_DoFArray[i], 1e-6f);
        EXPECT_NEAR(result.m_RightHandPose.m_DoFArray[7],
                    c.wa * a.m_RightHandPose.m_DoFArray[7] + c.wb * b.m_RightHandPose.m_DoFArray[7], 1e-6f);
    }
    // Starts from random content, so the identity and the zeros found below must have been written
    // by the call.
    HumanPose empty = RandomPose(random, false);
    HumanPoseBlend(empty, nullptr, nullptr, 0);
    for (const xform* x : Transforms(empty))
    {
        EXPECT_EQ(x->q, float4(0, 0, 0, 1));
        EXPECT_EQ(x->t, float4(0, 0, 0, 0));
        EXPECT_EQ(x->s, float4(1, 1, 1, 1));
    }
    for (float v : empty.m_DoFArray)
        EXPECT_EQ(v, 0.0f);
}

TEST(HumanPoseArithmetic, OverrideLayerBlendUnderMasks)
{
    std::mt19937 random(9);
    const HumanPose source = RandomPose(random, false), before = RandomPose(random, false);

    HumanPose zero = before;
    HumanPoseOverrideLayerBlend(zero, source, 0.0f, FullMask());
    // Weight 0 must leave the destination as it was even under a full mask. Comparing bytes is
    // stricter than ==, since it also tells 0 from -0.
    EXPECT_EQ(0, std::memcmp(&zero, &before, sizeof zero));

    HumanPose full = before;
    HumanPoseOverrideLayerBlend(full, source, 1.0f, FullMask());
    // At weight 1 the source must arrive exactly; interpolation could round, hence tolerance 0
    // here and == on the five transforms.
    ExpectSameValues(full, source, 0.0f);
    for (size_t k = 0; k < 5; ++k)
        EXPECT_TRUE(*Transforms(full)[k] == *Transforms(source)[k]) << k;

    HumanPose two = before;
    // What the mask leaves out keeps its earlier value, where a masked copy would clear it.
    HumanPoseOverrideLayerBlend(two, source, 1.0f, MaskOf({1, 2}));
    for (uint32_t i = 0; i < kLastMuscle; ++i)
        EXPECT_EQ(two.m_DoFArray[i], i < 2 ? source.m_DoFArray[i] : before.m_DoFArray[i]) << i;
    EXPECT_TRUE(two.m_RootX == before.m_RootX);
    ExpectSameValues(HumanPose(two), two, 0.0f);
    EXPECT_EQ(two.m_LeftHandPose.m_DoFArray[0], before.m_LeftHandPose.m_DoFArray[0]);

    // A partial weight: lerp, normalised lerp, and scales by powers.
    HumanPose part = before;
    HumanPoseOverrideLayerBlend(part, source, 0.3f, FullMask());
    EXPECT_NEAR(part.m_DoFArray[5], 0.7f * before.m_DoFArray[5] + 0.3f * source.m_DoFArray[5], 1e-6f);
    const Eigen::Quaternionf expected = WeightedSum({ToEigen(before.m_RootX.q), ToEigen(source.m_RootX.q)}, {0.7f, 0.3f}, 0);
    EXPECT_TRUE(SameRotation(part.m_RootX.q, FromEigen(expected), 1e-5f));
    EXPECT_TRUE(Near3(part.m_RootX.t, before.m_RootX.t * 0.7f + source.m_RootX.t * 0.3f, 1e-5f));
    // Scales blend geometrically: 2 and 0.5 at weight 0.3 give 2^0.7 * 0.5^0.3 = 2^0.4, about
    // 1.32, where a lerp would give 1.55.
    EXPECT_NEAR(part.m_RootX.s.y, std::pow(before.m_RootX.s.y, 0.7f) * std::pow(source.m_RootX.s.y, 0.3f), 1e-5f);

    // A negative source scale keeps its sign only above half weight.
    for (float weight : {0.4f, 0.5f, 0.6f})
    {
        HumanPose d = before;
        HumanPose s = source;
        d.m_RootX.s = float4(2, 2, 2, 1);
        s.m_RootX.s = float4(-1.5f, 2, 2, 1);
        HumanPoseOverrideLayerBlend(d, s, weight, FullMask());
        // A fractional power of a negative number is not real, so the magnitudes are blended and
        // the sign is picked apart from them. At 0.6 the magnitude is about 1.68 and takes the
        // source's minus; at 0.4 it is about 1.78 and at exactly 0.5 about 1.73, both with the
        // destination's plus.
        const float magnitude = std::pow(2.0f, 1 - weight) * std::pow(1.5f, weight);
        EXPECT_NEAR(d.m_RootX.s.x, weight > 0.5f ? -magnitude : magnitude, 1e-5f) << weight;
    }
}

TEST(HumanPoseArithmetic, AdditiveLayerBlendComposesTheWeightedSource)
{
    std::mt19937 random(21);
    const HumanPose source = RandomPose(random, false), before = RandomPose(random, false);
    HumanPose d = before;
    // Selects the root, muscle 4 and the left hand. Muscle 5, the right hand and goal 1 have no
    // bit in the mask and must keep their exact values.
    HumanPoseAdditiveLayerBlend(d, source, 0.4f, MaskOf({0, 5, 57}));
    EXPECT_NEAR(d.m_DoFArray[4], before.m_DoFArray[4] + 0.4f * source.m_DoFArray[4], 1e-6f);
    EXPECT_EQ(d.m_DoFArray[5], before.m_DoFArray[5]);
    EXPECT_NEAR(d.m_LeftHandPose.m_DoFArray[3],
                before.m_LeftHandPose.m_DoFArray[3] + 0.4f * source.m_LeftHandPose.m_DoFArray[3], 1e-6f);
    EXPECT_EQ(d.m_RightHandPose.m_DoFArray[3], before.m_RightHandPose.m_DoFArray[3]);
    EXPECT_TRUE(d.m_GoalArray[1].m_X == before.m_GoalArray[1].m_X);
    // Root: before * weight(source, 0.4), composed with Eigen.
    const Eigen::Quaternionf sq = ToEigen(source.m_RootX.q);
    // Weighting scales the vector part, keeps w and normalises, which multiplies the tangent of
    // the half angle by 0.4, not the angle itself. A quarter turn becomes about 43.6 degrees
    // instead of 36.
    const Eigen::Quaternionf weighted(Eigen::Vector4f(0.4f * sq.x(), 0.4f * sq.y(), 0.4f * sq.z(), sq.w()).normalized());
    EXPECT_TRUE(SameRotation(d.m_RootX.q, FromEigen(ToEigen(before.m_RootX.q) * weighted), 1e-5f));
    // The source is applied in the destination's own frame, so its weighted offset is stretched by
    // the old scale and turned by the old rotation before it is added. For the same reason
    // before's rotation stands on the left of the product above.
    const Eigen::Vector3f t = humanoid_test::ToVector(before.m_RootX.t) +
                              ToEigen(before.m_RootX.q) * (humanoid_test::ToVector(before.m_RootX.s).cwiseProduct(
                                                              0.4f * humanoid_test::ToVector(source.m_RootX.t)));
    EXPECT_TRUE(Near3(d.m_RootX.t, humanoid_test::FromVector(t), 1e-5f));
    HumanPose none = before;
    HumanPoseAdditiveLayerBlend(none, source, 0.0f, FullMask());
    EXPECT_EQ(0, std::memcmp(&none, &before, sizeof none));
}

TEST(HumanPoseArithmetic, MaskedCopyClearsWhatTheMaskLeavesOut)
{
    std::mt19937 random(4);
    const HumanPose source = RandomPose(random, false);
    // The destination starts random, so the zeros and identities expected below can come from the
    // clearing alone. Bits 1, 2 and 53 keep muscles 0 and 1 and goal 0.
    HumanPose d = RandomPose(random, false);
    HumanPoseMaskedCopy(d, source, MaskOf({1, 2, 53}));
    for (uint32_t i = 0; i < kLastMuscle; ++i)
        EXPECT_EQ(d.m_DoFArray[i], i < 2 ? source.m_DoFArray[i] : 0.0f) << i;
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(d.m_LeftHandPose.m_DoFArray[i] + d.m_RightHandPose.m_DoFArray[i], 0.0f);
    EXPECT_TRUE(d.m_GoalArray[0].m_X == source.m_GoalArray[0].m_X);
    for (uint32_t g = 1; g < 4; ++g)
        EXPECT_TRUE(d.m_GoalArray[g].m_X == xform()) << g;
    EXPECT_TRUE(d.m_RootX == xform());

    HumanPose all = RandomPose(random, false);
    HumanPoseMaskedCopy(all, source, FullMask());
    ExpectSameValues(all, source, 0.0f);
    EXPECT_TRUE(all.m_RootX == source.m_RootX && all.m_GoalArray[3].m_X == source.m_GoalArray[3].m_X);
}

TEST(HumanPoseArithmetic, MirrorFlipsLeftAndRightAndTwiceGivesThePoseBack)
{
    std::mt19937 random(8);
    const HumanPose original = RandomPose(random, false);
    HumanPose m = original;
    HumanPoseMirror(m);
    // The first 18 muscles stay in their places and keep or change their sign. Muscle 0, Spine
    // Front-Back, reads the same in a mirror and keeps its sign.
    const float signs[18] = {1, -1, -1, 1, -1, -1, 1, -1, -1, 1, -1, -1, 1, -1, 1, -1, 1, -1};
    for (uint32_t i = 0; i < 18; ++i)
        EXPECT_EQ(m.m_DoFArray[i], signs[i] * original.m_DoFArray[i]) << i;
    // Legs have eight muscles a side, left from 18 and right from 26; arms below have nine, from
    // 34 and from 43. The sides trade places with no change of sign.
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(m.m_DoFArray[18 + i], original.m_DoFArray[26 + i]);
        EXPECT_EQ(m.m_DoFArray[26 + i], original.m_DoFArray[18 + i]);
    }
    for (uint32_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ(m.m_DoFArray[34 + i], original.m_DoFArray[43 + i]);
        EXPECT_EQ(m.m_DoFArray[43 + i], original.m_DoFArray[34 + i]);
    }
    ExpectSameValues(HumanPose(m), m, 0);
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(m.m_LeftHandPose.m_DoFArray[i], original.m_RightHandPose.m_DoFArray[i]);
    // Goals change places, are reflected in x and turned half about y
    // (feet) or z (hands); the root is reflected only.
    const uint32_t from[4] = {1, 0, 3, 2};
    for (uint32_t g = 0; g < 4; ++g)
    {
        const xform& source = original.m_GoalArray[from[g]].m_X;
        const xform& mirrored = m.m_GoalArray[g].m_X;
        EXPECT_EQ(mirrored.t.x, -source.t.x);
        EXPECT_EQ(mirrored.t.y, source.t.y);
        // Eigen's constructor takes w first. Reflection in x keeps a turn about x and reverses
        // turns about y and z, hence the two minus signs.
        const Eigen::Quaternionf reflected(source.q.w, source.q.x, -source.q.y, -source.q.z);
        const Eigen::Vector3f halfTurnAxis = g < 2 ? Eigen::Vector3f::UnitY() : Eigen::Vector3f::UnitZ();
        EXPECT_TRUE(SameRotation(mirrored.q, FromEigen(reflected * Eigen::Quaternionf(Eigen::AngleAxisf(3.14159265f, halfTurnAxis))), 1e-5f)) << g;
        EXPECT_TRUE(mirrored.s == source.s);
    }
    EXPECT_EQ(m.m_RootX.q, float4(original.m_RootX.q.x, -original.m_RootX.q.y, -original.m_RootX.q.z, original.m_RootX.q.w));

    HumanPose twice = m;
    // The half turns cancel on the second pass: reflecting a half turn h about y or z gives its
    // inverse, so reflected(reflected(q) * h) * h is q again. Rotations go through products and
    // get a tolerance, while translations must come back exactly.
    HumanPoseMirror(twice);
    ExpectSameValues(twice, original, 0.0f);
    const auto ts = Transforms(twice), os = Transforms(original);
    for (size_t k = 0; k < ts.size(); ++k)
    {
        EXPECT_TRUE(Near3(ts[k]->t, os[k]->t, 0.0f)) << k;
        EXPECT_TRUE(SameRotation(ts[k]->q, os[k]->q, 1e-5f)) << k;
    }
}

TEST(HumanPoseArithmetic, WeightScalesTowardsTheIdentityAndTakesMinusZeroAsNegative)
{
    std::mt19937 random(12);
    HumanPose pose = RandomPose(random, false);
    // Weighting raises the magnitude of a scale to the weight and puts the sign back. A test of s
    // < 0 would take -0.0 for positive; taken by its sign bit, it gives -1 at weight 0, like the
    // -2 beside it, while 4 gives 1.
    pose.m_GoalArray[2].m_X.s = float4(-0.0f, 4.0f, -2.0f, 1);
    HumanPose zero;
    HumanPoseWeight(zero, pose, 0.0f);
    EXPECT_EQ(zero.m_GoalArray[2].m_X.s.x, -1.0f);
    EXPECT_EQ(zero.m_GoalArray[2].m_X.s.y, 1.0f);
    EXPECT_EQ(zero.m_GoalArray[2].m_X.s.z, -1.0f);
    EXPECT_TRUE(SameRotation(zero.m_RootX.q, float4(0, 0, 0, 1), 1e-6f));
    HumanPose half;
    HumanPoseWeight(half, pose, 0.5f);
    EXPECT_NEAR(half.m_GoalArray[2].m_X.s.y, 2.0f, 1e-6f);
    EXPECT_NEAR(half.m_GoalArray[2].m_X.s.z, -std::sqrt(2.0f), 1e-6f);
    EXPECT_TRUE(Near3(half.m_RootX.t, pose.m_RootX.t * 0.5f, 1e-6f));
    EXPECT_NEAR(half.m_DoFArray[30], 0.5f * pose.m_DoFArray[30], 1e-7f);
}

TEST(HumanPoseArithmetic, LookAtGoalWeightsAndGrabValuesSurviveEveryOperation)
{
    std::mt19937 random(30);
    const HumanPose a = RandomPose(random, false), b = RandomPose(random, true);
    const HumanPose* poses[] = {&a, &b};
    const float weights[] = {0.25f, 0.5f};
    // The override runs at 0.6 and at 1, and the masked copy with a partial and a full mask,
    // because these settings must give different kinds of result and may take different paths.
    const std::pair<const char*, std::function<void(HumanPose&)>> operations[] = {
        {"clear", [](HumanPose& d) { HumanPoseClear(d); }},
        {"copy", [&](HumanPose& d) { HumanPoseCopy(d, a, false); }},
        {"masked copy", [&](HumanPose& d) { HumanPoseMaskedCopy(d, a, MaskOf({0, 3, 55, 58})); }},
        {"masked copy, full", [&](HumanPose& d) { HumanPoseMaskedCopy(d, a, FullMask()); }},
        {"add", [&](HumanPose& d) { HumanPoseAdd(d, a, b); }},
        {"sub", [&](HumanPose& d) { HumanPoseSub(d, a, b); }},
        {"weight", [&](HumanPose& d) { HumanPoseWeight(d, a, 0.3f); }},
        {"mirror", [](HumanPose& d) { HumanPoseMirror(d); }},
        {"blend", [&](HumanPose& d) { HumanPoseBlend(d, poses, weights, 2); }},
        {"override", [&](HumanPose& d) { HumanPoseOverrideLayerBlend(d, a, 0.6f, FullMask()); }},
        {"override, replace", [&](HumanPose& d) { HumanPoseOverrideLayerBlend(d, a, 1.0f, FullMask()); }},
        {"additive", [&](HumanPose& d) { HumanPoseAdditiveLayerBlend(d, a, 0.6f, FullMask()); }},
    };
    for (const auto& [name, operation] : operations)
    {
        SCOPED_TRACE(name);
        // The sources a and b hold default values in the fields marked below, so an operation that
        // copied the whole struct would overwrite the marks and fail.
        HumanPose d = RandomPose(random, false);
        d.m_LookAtPosition = float4(1, 2, 3, 4);
        d.m_LookAtWeight = float4(0.1f, 0.2f, 0.3f, 0.4f);
        for (uint32_t g = 0; g < 4; ++g)
        {
            d.m_GoalArray[g].m_WeightT = 0.1f * float(g + 1);
            d.m_GoalArray[g].m_WeightR = 0.2f * float(g + 1);
        }
        for (HandPose* hand : {&d.m_LeftHandPose, &d.m_RightHandPose})
        {
            hand->m_GrabX.t = float4(7, 8, 9, 0);
            hand->m_Override = 1.5f;
            hand->m_CloseOpen = 2.5f;
            hand->m_InOut = 3.5f;
            hand->m_Grab = 4.5f;
        }
        operation(d);
        EXPECT_EQ(d.m_LookAtPosition, float4(1, 2, 3, 4));
        EXPECT_EQ(d.m_LookAtWeight, float4(0.1f, 0.2f, 0.3f, 0.4f));
        for (uint32_t g = 0; g < 4; ++g)
        {
            EXPECT_EQ(d.m_GoalArray[g].m_WeightT, 0.1f * float(g + 1));
            EXPECT_EQ(d.m_GoalArray[g].m_WeightR, 0.2f * float(g + 1));
        }
        for (const HandPose* hand : {&d.m_LeftHandPose, &d.m_RightHandPose})
        {
            EXPECT_EQ(hand->m_GrabX.t, float4(7, 8, 9, 0));
            EXPECT_EQ(hand->m_Override + hand->m_CloseOpen + hand->m_InOut + hand->m_Grab, 12.0f);
        }
    }
}
