// Clip time, the clip transforms, and the generic root motion against
// numpy float32 models of the motion frame, the orientation offset and the
// loop seam (ClipTables.h); Eigen checks the rigid products.
#include <Eigen/Geometry>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

#include "Runtime/AnimationRuntime/Clip/ClipMuscle.h"
#include "Runtime/AnimationRuntime/Clip/ClipMuscleNames.h"
#include "Runtime/AnimationRuntime/Clip/GenericRootMotion.h"
#include "Runtime/AnimationRuntime/Memory/Float4Math.h"
#include "Tests/Runtime/AnimationRuntime/ClipTables.h"
#include "Tests/Runtime/AnimationRuntime/ClipTestBuilder.h"

namespace
{
using namespace kelvora::clip;
using clip_test::ClipBuilder;
using clip_test::Key;
using kelvora::math::float4;
using kelvora::math::xform;

// Checks how a playback time becomes a clip time, how clip slots become transforms, and how two
// samples of the motion frame become a root motion step. A test typically fills a ClipBuilder,
// makes a ClipMemory from its data and hands both to the function under test. BuildWalk and
// EvaluateCase turn a row of kRootMotionCases into a MotionOutput, which one test holds against
// the table and another against plain degrees and distances. Several outputs are filled with odd
// values first, so that a missing or unwanted write shows.
TEST(ComputeClipTime, TableOfCases)
{
    struct Case
    {
        float time, start, stop, offset;
        bool loop, reverse;
        float clipTime, u, cycles;
    };
    // Without a loop the time is clamped to 0..1 and the offset is ignored: 1.3 with offset 0.25
    // ends at u = 1. With a loop, 1.3 + 0.25 = 1.55 gives one cycle, u = 0.55 and clip time 1 +
    // 0.55 * 2 = 2.1. The split truncates toward zero, so -0.3 keeps u = -0.3 with -0 cycles and
    // clip time 0.4, before the start. Reverse mirrors u last: 2.75 gives 0.75, then 0.25.
    const Case cases[] = {
        {0.3f, 1, 3, 0, false, false, 1.6f, 0.3f, 0.0f},
        {1.3f, 1, 3, 0, false, false, 3.0f, 1.0f, 1.0f},
        {1.3f, 1, 3, 0.25f, true, false, 2.1f, 0.55f, 1.0f},
        {1.3f, 1, 3, 0.25f, false, false, 3.0f, 1.0f, 1.0f},
        {0.3f, 1, 3, 0.25f, false, true, 2.4f, 0.7f, 0.0f},
        {-0.3f, 1, 3, 0, true, false, 0.4f, -0.3f, -0.0f},
        {2.75f, 0, 2, 0, true, true, 0.5f, 0.25f, 2.0f},
        {-1.5f, 0, 1, 0, false, false, 0.0f, 0.0f, -1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.time << " loop " << c.loop << " reverse " << c.reverse);
        // No row expects 9, so an output left unwritten fails.
        float u = 9.0f, cycles = 9.0f;
        EXPECT_NEAR(ComputeClipTime(c.time, c.start, c.stop, c.offset, c.loop, c.reverse, u, cycles), c.clipTime, 1e-6f);
        EXPECT_NEAR(u, c.u, 1e-6f);
        EXPECT_EQ(cycles, c.cycles);
        // EXPECT_EQ takes -0 and 0 as equal, so the sign of the cycle count in the -0.3 row needs
        // a check of its own.
        EXPECT_EQ(std::signbit(cycles), std::signbit(c.cycles));
    }
}

/// Seven curves on slots base.. of (T x, y, z, Q x, y, z, w) as constants.
void BindConstants(ClipBuilder& b, uint32_t base, const float (&values)[7])
{
    b.SetConstants(std::vector<float>(values, values + 7));
    // Validation refuses a constant with fewer deltas than curves, so this follows the setting of
    // the curves.
    b.CoverDeltas();
    // With nothing streamed or dense, constant i is curve i, so slot base + i reads values[i].
    b.Bind(base, 0, 7);
}

TEST(ClipTransforms, SlotsWithoutCurvesReadTheIdentity)
{
    ClipBuilder b;
    BindConstants(b, kRootSlot, {1.0f, 2.0f, 3.0f, 0.1f, 0.2f, 0.3f, 0.9f});
    // The constant 0.9 is still in the clip, but no slot leads to it, so w must come from the
    // identity as 1.
    b.constant->m_IndexArray[kRootSlot + 6] = -1;  // no curve for the rotation's w
    ASSERT_TRUE(ValidateClipMuscleConstant(*b.constant));
    ClipMemory* memory = CreateClipMemory(*b.data, 7, b.allocator);
    xform root;
    GetRootX(root, *b.constant, *memory, 0.0f);
    // The sum holds w = 1 in place of 0.9: sqrt(1.14) is about 1.0677, which makes the expected w
    // about 0.9366. Normalising before the gap is filled would give other values for x, y and z as
    // well.
    const float length = std::sqrt(0.01f + 0.04f + 0.09f + 1.0f);
    EXPECT_EQ(root.t, float4(1, 2, 3, 0));
    EXPECT_NEAR(root.q.x, 0.1f / length, 1e-6f);
    EXPECT_NEAR(root.q.y, 0.2f / length, 1e-6f);
    EXPECT_NEAR(root.q.z, 0.3f / length, 1e-6f);
    EXPECT_NEAR(root.q.w, 1.0f / length, 1e-6f);
    EXPECT_EQ(root.s, float4(1, 1, 1, 1));
    xform motion, goal;
    GetMotionX(motion, *b.constant, *memory, 0.0f);
    // Goals count from 0 to 3, seven slots apiece, so this is the last one that exists.
    GetGoalX(goal, *b.constant, *memory, 0.0f, 3);
    EXPECT_EQ(motion, xform());
    EXPECT_EQ(goal, xform());
    GetGoalX(goal, *b.constant, *memory, 0.0f, 4);  // no such goal
    EXPECT_EQ(goal, xform());
}

TEST(ClipTransforms, PreviousRootAndFeetSampleAtThePreviousClipTime)
{
    // Root T.x and the feet's T.x are ramps through the clip (c = 1), so each
    // translation shows the clip time it was sampled at.
    ClipBuilder b;
    // A key is a curve, a time and four cubic coefficients, highest power first, so with c = 1 the
    // value is the time since the key plus the last number. At clip time 1.6 the three curves read
    // 1.6, 11.6 and 21.6.
    b.SetStreamed({{0, 0.0f, 0, 0, 1, 0}, {1, 0.0f, 0, 0, 1, 10}, {2, 0.0f, 0, 0, 1, 20}}, 3);
    b.CoverDeltas();
    b.constant->m_IndexArray[kRootSlot] = 0;
    b.constant->m_IndexArray[kGoalSlot] = 1;
    // The right foot's T.x lies seven slots after the left foot's, past three translation and four
    // rotation slots.
    b.constant->m_IndexArray[kGoalSlot + 7] = 2;
    // A range of 1 to 3 keeps playback time and clip time apart; over 0 to 1 a sample at the raw
    // 0.3 would pass unnoticed.
    b.constant->m_StartTime = 1.0f;
    b.constant->m_StopTime = 3.0f;
    ClipMemory* memory = CreateClipMemory(*b.data, 3, b.allocator);
    for (bool reverse : {false, true})
    {
        SCOPED_TRACE(reverse);
        ClipMuscleInput input;
        input.previousTime = 0.3f;
        // Sampling at this time by mistake would read 2.8 forward or 1.2 in reverse, far from the
        // expected values.
        input.time = 0.9f;
        input.reverse = reverse;
        MotionOutput output;
        // These three fields must come through the call unchanged; it fills in the previous root
        // and feet and leaves the rest of the output alone.
        output.m_DX.t = float4(5, 5, 5, 0);
        output.m_TargetX.t = float4(6, 6, 6, 0);
        output.m_GravityWeight = 0.25f;
        ClipPreviousRootAndFeet(*b.constant, input, output, *memory);
        // 0.3 of the way through 1..3 is 1.6; in reverse the fraction is mirrored first, 1 - 0.3 =
        // 0.7, which gives 2.4.
        const float clipTime = reverse ? 1.0f + 0.7f * 2.0f : 1.0f + 0.3f * 2.0f;
        EXPECT_NEAR(output.m_PrevRootX.t.x, clipTime, 1e-6f);
        EXPECT_NEAR(output.m_PrevLeftFootX.t.x, clipTime + 10.0f, 1e-5f);
        EXPECT_NEAR(output.m_PrevRightFootX.t.x, clipTime + 20.0f, 1e-5f);
        EXPECT_EQ(output.m_DX.t, float4(5, 5, 5, 0));
        EXPECT_EQ(output.m_TargetX.t, float4(6, 6, 6, 0));
        EXPECT_EQ(output.m_MotionX, xform());
        EXPECT_EQ(output.m_GravityWeight, 0.25f);
    }
}

TEST(ClipRootMotion, RigidProductsMatchEigen)
{
    // A fixed seed repeats the same transforms on each run, so a failure can be reproduced.
    std::mt19937 random(163);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 20; ++i)
    {
        xform a, b;
        a.t = float4(normal(random), normal(random), normal(random), 0);
        b.t = float4(normal(random), normal(random), normal(random), 0);
        // The rotations must have unit length: the inverse is checked as a conjugate, which undoes
        // a rotation only then.
        a.q = kelvora::math::normalize(float4(normal(random), normal(random), normal(random), normal(random)));
        b.q = kelvora::math::normalize(float4(normal(random), normal(random), normal(random), normal(random)));
        // Eigen's constructor takes w first, while float4 keeps it last.
        const Eigen::Quaternionf qa(a.q.w, a.q.x, a.q.y, a.q.z), qb(b.q.w, b.q.x, b.q.y, b.q.z);
        const Eigen::Vector3f ta(a.t.x, a.t.y, a.t.z), tb(b.t.x, b.t.y, b.t.z);
        const Eigen::Vector3f t = ta + qa * tb;
        const Eigen::Quaternionf q = qa * qb;
        const xform ab = RigidMul(a, b);
        EXPECT_NEAR(ab.t.x, t.x(), 1e-5f);
        EXPECT_NEAR(ab.t.y, t.y(), 1e-5f);
        EXPECT_NEAR(ab.t.z, t.z(), 1e-5f);
        EXPECT_NEAR(ab.q.x, q.x(), 1e-5f);
        EXPECT_NEAR(ab.q.w, q.w(), 1e-5f);
        // Undoing x -> q x + t gives x -> q* x - q* t, so the inverse's translation is -t turned
        // by the conjugate.
        const Eigen::Vector3f ti = qa.conjugate() * -ta;
        const xform ia = RigidInverse(a);
        EXPECT_NEAR(ia.t.x, ti.x(), 1e-5f);
        EXPECT_NEAR(ia.t.z, ti.z(), 1e-5f);
        // A conjugate just flips the sign of y, so no rounding is allowed here.
        EXPECT_NEAR(ia.q.y, -a.q.y, 0.0f);
    }
}

/// The walking clip of the tables: Ty, Tz, Qy, Qw streamed, Tx, Qx, Qz constant 0.
void BuildWalk(ClipBuilder& b, const clip_tables::RootMotionCase& c)
{
    std::vector<Key> keys;
    // The table is flat, six floats to a key: curve number, time and four coefficients.
    for (size_t k = 0; k < std::size(clip_tables::kWalkKeys) / 6; ++k)
    {
        const float* key = clip_tables::kWalkKeys + 6 * k;
        keys.push_back({uint32_t(key[0]), key[1], key[2], key[3], key[4], key[5]});
    }
    b.SetStreamed(keys, 4);
    b.SetConstants({0.0f, 0.0f, 0.0f});
    b.CoverDeltas();
    ClipMuscleConstant& k = *b.constant;
    // Curves are numbered with the streamed ones first, so the four streamed curves are 0 to 3 and
    // the three constants 4 to 6. Changing the number of streamed curves moves the constants and
    // breaks this map.
    const int32_t slots[7] = {4, 0, 1, 5, 2, 6, 3};  // Tx, Ty, Tz, Qx, Qy, Qz, Qw
    for (uint32_t i = 0; i < 7; ++i)
        k.m_IndexArray[kMotionSlot + i] = slots[i];
    using namespace clip_tables;
    // The start and stop frames come from the table as given; nothing here samples them from the
    // curves.
    k.m_MotionStartX.t = float4(kWalkStartT[0], kWalkStartT[1], kWalkStartT[2], 0);
    k.m_MotionStartX.q = float4(kWalkStartQ[0], kWalkStartQ[1], kWalkStartQ[2], kWalkStartQ[3]);
    k.m_MotionStartX.s = float4(2, 2, 2, 1);  // kept by the motion frame's start
    k.m_MotionStopX.t = float4(kWalkStopT[0], kWalkStopT[1], kWalkStopT[2], 0);
    k.m_MotionStopX.q = float4(kWalkStopQ[0], kWalkStopQ[1], kWalkStopQ[2], kWalkStopQ[3]);
    k.m_StartTime = 0.0f;
    k.m_StopTime = 1.0f;
    k.m_LoopTime = c.loop;
    k.m_OrientationOffsetY = c.offsetDegrees;
    k.m_Level = c.level;
    k.m_CycleOffset = c.cycleOffset;
    k.m_LoopBlendOrientation = c.flags & kLoopBlendOrientation;
    k.m_LoopBlendPositionY = c.flags & kLoopBlendPositionY;
    k.m_LoopBlendPositionXZ = c.flags & kLoopBlendPositionXZ;
    k.m_KeepOriginalOrientation = c.flags & kKeepOrientation;
    k.m_KeepOriginalPositionY = c.flags & kKeepPositionY;
    k.m_KeepOriginalPositionXZ = c.flags & kKeepPositionXZ;
}

// Scale is not compared, so callers check it themselves. The quaternion is compared by component:
// q and -q are the same rotation, but the wrong sign fails.
void ExpectXform(const xform& x, const float (&t)[3], const float (&q)[4], float tolerance = 2e-5f)
{
    EXPECT_NEAR(x.t.x, t[0], tolerance);
    EXPECT_NEAR(x.t.y, t[1], tolerance);
    EXPECT_NEAR(x.t.z, t[2], tolerance);
    EXPECT_NEAR(x.q.x, q[0], tolerance);
    EXPECT_NEAR(x.q.y, q[1], tolerance);
    EXPECT_NEAR(x.q.z, q[2], tolerance);
    EXPECT_NEAR(x.q.w, q[3], tolerance);
}

MotionOutput EvaluateCase(const clip_tables::RootMotionCase& c)
{
    ClipBuilder b;
    BuildWalk(b, c);
    // ASSERT_TRUE would not compile here, because gtest's fatal checks return without a value and
    // this function returns one.
    EXPECT_TRUE(ValidateClipMuscleConstant(*b.constant));
    // A fresh builder and memory for each call keep a stream cursor from carrying over from one
    // case to the next.
    ClipMemory* memory = CreateClipMemory(*b.data, 7, b.allocator);
    ClipMuscleInput input;
    input.previousTime = c.previousTime;
    input.time = c.time;
    input.reverse = c.reverse;
    MotionOutput output;
    EvaluateGenericRootMotion(*b.constant, input, output, *memory);
    return output;
}

TEST(ClipRootMotion, WalkingClipMatchesTheModel)
{
    for (const clip_tables::RootMotionCase& c : clip_tables::kRootMotionCases)
    {
        SCOPED_TRACE(c.name);
        const MotionOutput output = EvaluateCase(c);
        ExpectXform(output.m_DX, c.dxT, c.dxQ);
        ExpectXform(output.m_MotionX, c.motionT, c.motionQ);
        ExpectXform(output.m_MotionStartX, c.startT, c.startQ);
        ExpectXform(output.m_MotionStopX, c.stopT, c.stopQ);
        // The clean-up: a yaw-only step with w >= 0 and scale 1.
        EXPECT_EQ(output.m_DX.q.x, 0.0f);
        EXPECT_EQ(output.m_DX.q.z, 0.0f);
        EXPECT_GE(output.m_DX.q.w, 0.0f);
        EXPECT_EQ(output.m_DX.s, float4(1, 1, 1, 1));
        EXPECT_EQ(output.m_MotionX.s, float4(1, 1, 1, 1));
        // BuildWalk gave the start frame a scale of 2, 2, 2, 1; it must survive, while the step
        // and the motion frame get scale 1.
        EXPECT_EQ(output.m_MotionStartX.s, float4(2, 2, 2, 1));
    }
}

// A pure yaw has y = sin(half) and w = cos(half), so the angle is twice atan2(y, w): y = w =
// 0.7071 gives 90. With w below 0 the result passes 180 in size, so it is not wrapped.
float YawDegrees(const float4& q) { return 2.0f * std::atan2(q.y, q.w) * 57.29578f; }

TEST(ClipRootMotion, WalkingClipCasesInNumbers)
{
    // The cases below are picked by position, so a row inserted or moved in the table changes what
    // is tested.
    const clip_tables::RootMotionCase* cases = clip_tables::kRootMotionCases;
    const MotionOutput plain = EvaluateCase(cases[0]);
    EXPECT_NEAR(plain.m_MotionX.t.z, 1.0f, 1e-6f);
    EXPECT_NEAR(YawDegrees(plain.m_MotionX.q), 45.0f, 1e-4f);
    EXPECT_NEAR(YawDegrees(plain.m_DX.q), 9.0f, 1e-4f);
    // These are a move of 0.2 along z seen from the previous frame, whose yaw is 45 - 9 = 36
    // degrees: -0.2 * sin 36 = -0.1176 and 0.2 * cos 36 = 0.1618.
    EXPECT_NEAR(plain.m_DX.t.x, -0.1176f, 1e-4f);
    EXPECT_NEAR(plain.m_DX.t.z, 0.1618f, 1e-4f);

    const MotionOutput offset30 = EvaluateCase(cases[7]);
    EXPECT_NEAR(YawDegrees(offset30.m_MotionX.q), 75.0f, 1e-3f);
    EXPECT_NEAR(YawDegrees(offset30.m_MotionStartX.q), 30.0f, 1e-3f);
    // The offset turns the frame, 45 + 30 = 75 degrees, but must not move it, hence the exact
    // comparison.
    EXPECT_EQ(offset30.m_MotionX.t, plain.m_MotionX.t);
    const MotionOutput offset270 = EvaluateCase(cases[8]);
    EXPECT_GT(YawDegrees(offset270.m_MotionStartX.q), 179.99f);  // saturated, not -90
    EXPECT_LT(YawDegrees(offset270.m_MotionStartX.q), 180.0f);

    EXPECT_EQ(EvaluateCase(cases[13]).m_DX, xform());  // looping 0 and 1: the same time
    EXPECT_EQ(EvaluateCase(cases[17]).m_DX, xform());  // equal times
}

TEST(ClipRootMotion, WithoutAMotionCurveOnlyTheIdentityIsWritten)
{
    ClipBuilder b;
    BuildWalk(b, clip_tables::kRootMotionCases[0]);
    // The other six motion slots stay bound, so a missing T.x curve alone is enough to count as
    // having no motion.
    b.constant->m_IndexArray[kMotionSlot] = -1;
    ClipMemory* memory = CreateClipMemory(*b.data, 7, b.allocator);
    ClipMuscleInput input;
    input.previousTime = 0.2f;
    input.time = 0.6f;
    MotionOutput output;
    // Start from values that differ from the identity, so that writing it to the step and the
    // motion frame, and leaving the start and stop frames alone, can both be seen.
    output.m_DX.t = float4(1, 2, 3, 0);
    output.m_MotionX.q = float4(0, 1, 0, 0);
    output.m_MotionStartX.t = float4(7, 7, 7, 0);
    output.m_MotionStopX.t = float4(8, 8, 8, 0);
    EvaluateGenericRootMotion(*b.constant, input, output, *memory);
    EXPECT_EQ(output.m_DX, xform());
    EXPECT_EQ(output.m_MotionX, xform());
    EXPECT_EQ(output.m_MotionStartX.t, float4(7, 7, 7, 0));
    EXPECT_EQ(output.m_MotionStopX.t, float4(8, 8, 8, 0));
}

TEST(ClipRootMotion, YawOffsetAndSeamHelpers)
{
    // No yaw to keep (a half turn about x): the identity.
    EXPECT_EQ(YawOf(float4(1, 0, 0, 0)), float4(0, 0, 0, 1));
    // With y = w = 0 there is nothing left to normalise, and dividing by that length would give
    // NaN.
    EXPECT_EQ(YawOf(float4(0.6f, 0, 0.8f, 0)), float4(0, 0, 0, 1));
    // Dropping x and z leaves y = 0.4 and w = -0.5 with length sqrt(0.16 + 0.25) = 0.6403, so y
    // becomes about 0.6247.
    const float4 yaw = YawOf(float4(0.3f, 0.4f, 0.1f, -0.5f));
    EXPECT_NEAR(yaw.y, 0.4f / std::sqrt(0.41f), 1e-6f);
    EXPECT_LT(yaw.w, 0.0f);  // w keeps its sign
    EXPECT_EQ(OrientationOffset(0.0f), float4(0, 0, 0, 1));
    EXPECT_NEAR(YawDegrees(OrientationOffset(-60.0f)), -60.0f, 1e-3f);
    EXPECT_NEAR(YawDegrees(OrientationOffset(180.0f)), 179.9999f, 1e-3f);
    struct Seam
    {
        float previous, now;
        LoopStep step;
    };
    // A change of more than half a cycle counts as a crossing of the seam the short way round: 0.9
    // to 0.1 falls by 0.8, so time ran forward over the end. Exactly half, 0.25 to 0.75, is still
    // a plain step, and so is a fall of 0.4.
    for (const Seam& s : {Seam{0.9f, 0.1f, LoopStep::ForwardAcrossSeam}, Seam{0.2f, 0.8f, LoopStep::BackwardAcrossSeam},
                          Seam{0.25f, 0.75f, LoopStep::Step}, Seam{0.25f, 0.7501f, LoopStep::BackwardAcrossSeam},
                          Seam{0.4f, 0.4f, LoopStep::Still}, Seam{0.5f, 0.1f, LoopStep::Step}})
        EXPECT_EQ(ClassifyLoopStep(s.previous, s.now), s.step) << s.previous << " to " << s.now;
}

TEST(ClipRootMotion, AMotionSampleWithoutYawGivesTheIdentityFrame)
{
    // Rotation curves of a half turn about x (y = w = 0) at every time.
    ClipBuilder b;
    // In the order T x, y, z, Q x, y, z, w the single 1 is the rotation's x.
    b.SetConstants({0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    b.CoverDeltas();
    b.Bind(kMotionSlot, 0, 7);
    // The start frame has no yaw either, so its fallback is tested along with that of the samples.
    b.constant->m_MotionStartX.q = float4(1, 0, 0, 0);
    ClipMemory* memory = CreateClipMemory(*b.data, 7, b.allocator);
    ClipMuscleInput input;
    input.previousTime = 0.2f;
    input.time = 0.6f;
    MotionOutput output;
    EvaluateGenericRootMotion(*b.constant, input, output, *memory);
    EXPECT_EQ(output.m_MotionX.q, float4(0, 0, 0, 1));
    EXPECT_EQ(output.m_MotionStartX.q, float4(0, 0, 0, 1));
    EXPECT_EQ(output.m_DX.q, float4(0, 0, 0, 1));
}
}  // namespace
