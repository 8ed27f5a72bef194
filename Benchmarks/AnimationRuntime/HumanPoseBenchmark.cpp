// Human pose maths against plain peers, on fixed data.
//   HumanPose.Blend8/<impl>   HumanPoseBlend of 8 poses (unit scales, as
//                             humanoid poses carry; total weight 0.9, so the
//                             identity fills the rest): against the same
//                             formulas in a plain scalar loop with 1/sqrtf
//                             and the same skip of powers of 1, built
//                             without vectorisation
//   Limb.TwoBoneIK/<impl>     10,000 two-bone solves of one arm (swing-twist
//                             joint frames with pre and post rotations) with
//                             moving goals: against the same steps written
//                             with Eigen's Quaternionf and Vector3f
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <Eigen/Geometry>

#include "Runtime/AnimationRuntime/HumanPoseArithmetic.h"
#include "Runtime/AnimationRuntime/MuscleAxes.h"

namespace
{
using kelvora::human::HumanPose;
using kelvora::math::float4;
using kelvora::math::xform;

constexpr uint32_t kPoses = 8;
// These sum to 0.9, which leaves 0.1 for the identity to fill in the blend.
const float kBlendWeights[kPoses] = {0.05f, 0.1f, 0.15f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f};

// Four normal draws, once normalised, give a direction spread evenly over the unit sphere in four
// dimensions, and so an unbiased random rotation.
float4 RandomQuaternion(std::mt19937& random)
{
    std::normal_distribution<float> n;
    return kelvora::math::normalize(float4(n(random), n(random), n(random), n(random)));
}

struct PoseData
{
    // Fills translations, rotations and muscles from one seeded generator, so the order of the
    // draws fixes the data. The pointer table refers to this object's own array; a copy of the
    // object would still point into the source, so it is kept as one static instance.
    PoseData()
    {
        std::mt19937 random(162);
        std::uniform_real_distribution<float> u(-1, 1);
        for (HumanPose& pose : poses)
        {
            pose.m_RootX.t = float4(u(random), u(random), u(random), 0);
            pose.m_RootX.q = RandomQuaternion(random);
            for (auto& goal : pose.m_GoalArray)
            {
                goal.m_X.t = float4(u(random), u(random), u(random), 0);
                goal.m_X.q = RandomQuaternion(random);
            }
            for (float& v : pose.m_DoFArray)
                v = u(random);
            for (float& v : pose.m_LeftHandPose.m_DoFArray)
                v = u(random);
            for (float& v : pose.m_RightHandPose.m_DoFArray)
                v = u(random);
        }
        for (uint32_t k = 0; k < kPoses; ++k)
            pointers[k] = &poses[k];
    }
    HumanPose poses[kPoses];
    const HumanPose* pointers[kPoses];
    HumanPose result;
};

PoseData& Poses()
{
    static PoseData data;
    return data;
}

void BlendVorna(benchmark::State& state)
{
    PoseData& d = Poses();
    for (auto _ : state)
    {
        kelvora::human::HumanPoseBlend(d.result, d.pointers, kBlendWeights, kPoses);
        benchmark::DoNotOptimize(d.result);
        benchmark::ClobberMemory();
    }
}

struct Quat
{
    float x, y, z, w;
};

/// The blend's formulas, value by value.
[[gnu::optimize("no-tree-vectorize")]] void BlendScalarOnce(HumanPose& result, const HumanPose* const* poses,
                                                             const float* weights, uint32_t count)
{
    // Slot 0 of each array is the root and slots 1 to 4 are the goals. Translations and rotations
    // are summed from zero, while scales are multiplied together and so start at 1.
    float t[5][3] = {}, q[5][4] = {}, s[5][3];
    for (auto& row : s)
        row[0] = row[1] = row[2] = 1.0f;
    float muscles[52] = {}, left[20] = {}, right[20] = {};
    float total = 0.0f;
    for (uint32_t k = 0; k < count; ++k)
    {
        const HumanPose& pose = *poses[k];
        const float w = weights[k];
        total += w;
        for (int i = 0; i < 52; ++i)
            muscles[i] += w * pose.m_DoFArray[i];
        for (int i = 0; i < 20; ++i)
        {
            left[i] += w * pose.m_LeftHandPose.m_DoFArray[i];
            right[i] += w * pose.m_RightHandPose.m_DoFArray[i];
        }
        for (int i = 0; i < 5; ++i)
        {
            const xform& x = i == 0 ? pose.m_RootX : pose.m_GoalArray[i - 1].m_X;
            t[i][0] += w * x.t.x, t[i][1] += w * x.t.y, t[i][2] += w * x.t.z;
            // q and -q are the same rotation, so a quaternion pointing away from the running sum
            // is added with its sign flipped; otherwise the two would cancel. For the first pose
            // the sum is zero, the dot product is 0 and the weight stays positive.
            float sign = q[i][0] * x.q.x + q[i][1] * x.q.y + q[i][2] * x.q.z + q[i][3] * x.q.w < 0 ? -w : w;
            q[i][0] += sign * x.q.x, q[i][1] += sign * x.q.y, q[i][2] += sign * x.q.z, q[i][3] += sign * x.q.w;
            // Steps through x, y and z as consecutive floats, which relies on their layout in the
            // vector.
            const float* sk = &x.s.x;
            for (int c = 0; c < 3; ++c)
                if (sk[c] != 1.0f)
                    s[i][c] *= std::copysign(std::pow(std::fabs(sk[c]), w), sk[c]);
        }
    }
    // Weight missing from 1 goes to the identity pose: total 0.9 gives 0.1, and a total of 1 or
    // more gives 0. Only the quaternion's w needs it, since the identity adds zero to translations
    // and muscles and multiplies scales by 1.
    const float fill = std::min(1.0f, std::max(0.0f, 1.0f - total));
    for (int i = 0; i < 5; ++i)
    {
        xform& x = i == 0 ? result.m_RootX : result.m_GoalArray[i - 1].m_X;
        q[i][3] += fill;
        // The weighted sum is not of unit length, so it is normalised before being stored as a
        // rotation.
        const float inverse = 1.0f / std::sqrt(q[i][0] * q[i][0] + q[i][1] * q[i][1] + q[i][2] * q[i][2] + q[i][3] * q[i][3]);
        x.t = float4(t[i][0], t[i][1], t[i][2], 0);
        x.q = float4(q[i][0] * inverse, q[i][1] * inverse, q[i][2] * inverse, q[i][3] * inverse);
        x.s = float4(s[i][0], s[i][1], s[i][2], 1);
    }
    std::copy(muscles, muscles + 52, result.m_DoFArray.begin());
    std::copy(left, left + 20, result.m_LeftHandPose.m_DoFArray.begin());
    std::copy(right, right + 20, result.m_RightHandPose.m_DoFArray.begin());
}

void BlendScalar(benchmark::State& state)
{
    PoseData& d = Poses();
    for (auto _ : state)
    {
        BlendScalarOnce(d.result, d.pointers, kBlendWeights, kPoses);
        benchmark::DoNotOptimize(d.result);
        benchmark::ClobberMemory();
    }
}

// --- Two-bone IK --------------------------------------------------------------

constexpr int kSolves = 10000;
// The solves cycle through these goals, so the target changes with each solve and the pose is
// carried from one to the next.
constexpr int kGoals = 64;

/// Root, shoulder (top), elbow (middle), wrist (end): an arm along -x whose
/// joints have swing-twist frames (x along the bone, z the elbow's hinge).
struct ArmData
{
    // The root sits at height 1.4 and the shoulder 0.2 along -x from it. The upper bone is 0.28
    // long and the lower 0.25, so the arm reaches 0.53 at full stretch. Joints 1 to 3 use axes 0
    // to 2, and the root has none.
    ArmData()
    {
        const float4 frame(0, 0.7071068f, 0.7071068f, 0);  // x to -x, z to +y
        for (int i = 0; i < 4; ++i)
        {
            nodes[i] = {i - 1, i == 0 ? -1 : i - 1};
            ids[i] = uint32_t(i);
        }
        for (auto& a : axes)
        {
            a.m_PreQ = a.m_PostQ = frame;
            a.m_Type = kelvora::skeleton::kAxesSwingTwist;
            a.m_Limit.m_Min = float4(-1.2f, -1.0f, -2.5f, 0);
            a.m_Limit.m_Max = float4(1.2f, 1.0f, 0.3f, 0);
        }
        start[0].t = float4(0, 1.4f, 0, 0);
        start[1].t = float4(-0.2f, 0, 0, 0);
        start[2].t = float4(-0.28f, 0, 0, 0);
        start[3].t = float4(-0.25f, 0, 0, 0);
        // The elbow starts bent by about 0.61 radians, so the two bones span a plane from the
        // first solve on.
        start[2].q = float4(0, 0.3f, 0, 0.954f);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> u(-1, 1);
        for (auto& goal : goals)
        {
            const Eigen::Vector3f direction = Eigen::Vector3f(-1.0f, u(random), u(random)).normalized();
            // Distances run from 0.1 to 0.6 from the shoulder, so goals past 0.53 also exercise
            // the fully stretched case.
            const float reach = 0.1f + 0.5f * (u(random) + 1.0f) * 0.5f;
            goal = float4(-0.2f + reach * direction.x(), 1.4f + reach * direction.y(), reach * direction.z(), 0);
        }
        skeleton.m_Count = 4;
        skeleton.m_Node.Set(nodes);
        skeleton.m_ID.Set(ids);
        skeleton.m_AxesCount = 3;
        skeleton.m_AxesArray.Set(axes);
    }
    kelvora::skeleton::Node nodes[4];
    uint32_t ids[4];
    kelvora::skeleton::Axes axes[3];
    xform start[4];
    float4 goals[kGoals];
    kelvora::skeleton::Skeleton skeleton;
};

ArmData& Arm()
{
    static ArmData data;
    return data;
}

void TwoBoneVorna(benchmark::State& state)
{
    ArmData& d = Arm();
    xform local[4], global[4];
    kelvora::skeleton::SkeletonPose localPose, globalPose;
    localPose.m_Count = globalPose.m_Count = 4;
    localPose.m_X.Set(local);
    globalPose.m_X.Set(global);
    for (auto _ : state)
    {
        // The solver changes the local pose, so each timed iteration restores the start pose and
        // rebuilds the globals from it. Without this, later iterations would start from wherever
        // the last one ended.
        std::copy(d.start, d.start + 4, local);
        kelvora::skeleton::SkeletonPoseComputeGlobal(d.skeleton, localPose, globalPose);
        for (int i = 0; i < kSolves; ++i)
            kelvora::skeleton::SkeletonTwoBoneIK(d.skeleton, 1, 2, 3, d.goals[i % kGoals], 0.8f, localPose, globalPose);
        benchmark::DoNotOptimize(local[1]);
        benchmark::ClobberMemory();
    }
}

struct EigenX
{
    Eigen::Vector3f t;
    Eigen::Quaternionf q;
    Eigen::Vector3f s;
};

EigenX Compose(const EigenX& a, const EigenX& b)
{
    // The child's offset is scaled and then rotated by the parent before the parent's translation
    // is added. Renormalising the product keeps rounding errors from growing along the chain.
    return {a.t + a.q * a.s.cwiseProduct(b.t), (a.q * b.q).normalized(), a.s.cwiseProduct(b.s)};
}

Eigen::Quaternionf Align(const Eigen::Quaternionf& to, const Eigen::Quaternionf& q)
{
    // Negating all four parts leaves the rotation as it is but puts it in the same half of the
    // sphere as the first argument, so that Lerp takes the shorter way.
    return to.dot(q) < 0 ? Eigen::Quaternionf(-q.w(), -q.x(), -q.y(), -q.z()) : q;
}

Eigen::Quaternionf Lerp(const Eigen::Quaternionf& a, const Eigen::Quaternionf& b, float t)
{
    // Interpolates the four coefficients in a straight line and normalises the result. Callers
    // align the inputs first; opposite quaternions could meet near zero length at the middle.
    return Eigen::Quaternionf((a.coeffs() + t * (b.coeffs() - a.coeffs())).normalized());
}

struct EigenArm
{
    explicit EigenArm(const ArmData& d)
    {
        // Eigen's constructor takes w first, while the source vector stores it last.
        for (int i = 0; i < 4; ++i)
            local[i] = {Eigen::Vector3f(d.start[i].t.x, d.start[i].t.y, d.start[i].t.z),
                        Eigen::Quaternionf(d.start[i].q.w, d.start[i].q.x, d.start[i].q.y, d.start[i].q.z),
                        Eigen::Vector3f::Ones()};
        // Axes 1 belong to the elbow. Their pre and post rotations are equal, so one frame serves
        // for both directions.
        const float4& f = d.axes[1].m_PostQ;
        frame = Eigen::Quaternionf(f.w, f.x, f.y, f.z);
        limitMin = Eigen::Vector3f(d.axes[1].m_Limit.m_Min.x, d.axes[1].m_Limit.m_Min.y, d.axes[1].m_Limit.m_Min.z);
        limitMax = Eigen::Vector3f(d.axes[1].m_Limit.m_Max.x, d.axes[1].m_Limit.m_Max.y, d.axes[1].m_Limit.m_Max.z);
        global[0] = local[0];
        Chain();
    }
    // Rebuilds globals from the given joint down to the wrist. Each reads its parent's global, so
    // every joint before the starting one must already be current.
    void Chain(int from = 1)
    {
        for (int i = from; i < 4; ++i)
            global[i] = Compose(global[i - 1], local[i]);
    }
    /// The elbow keeps its twist, drops its side swing, keeps 0.9 of its bend.
    void CleanUpMiddle()
    {
        // Moves the elbow's rotation into its joint frame, where x is the twist axis. Keeping only
        // x and w isolates the twist, and multiplying by its inverse leaves the swing.
        const Eigen::Quaternionf q = frame.conjugate() * local[2].q * frame;
        const Eigen::Quaternionf twist = Eigen::Quaternionf(q.w(), q.x(), 0, 0).normalized();
        const Eigen::Quaternionf swing = q * twist.conjugate();
        Eigen::Vector3f a(2 * std::atan(q.x() / q.w()), 2 * std::atan(swing.y() / swing.w()),
                          2 * std::atan(swing.z() / swing.w()));
        for (int c = 0; c < 3; ++c)
            a[c] = a[c] >= 0 ? a[c] / limitMax[c] : a[c] / -limitMin[c];
        a = a.cwiseProduct(Eigen::Vector3f(1, 0, 0.9f));
        for (int c = 0; c < 3; ++c)
            a[c] = a[c] >= 0 ? a[c] * limitMax[c] : a[c] * -limitMin[c];
        const Eigen::Quaternionf newTwist = Eigen::Quaternionf(1, std::tan(0.5f * a.x()), 0, 0).normalized();
        const Eigen::Quaternionf newSwing =
            Eigen::Quaternionf(1, 0, std::tan(0.5f * a.y()), std::tan(0.5f * a.z())).normalized();
        local[2].q = (frame * newSwing * newTwist * frame.conjugate()).normalized();
    }
    void Solve(const Eigen::Vector3f& goal, float weight)
    {
        // The original rotations are saved before the elbow is cleaned up, because the weighted
        // blends below start from them.
        const Eigen::Quaternionf top0 = local[1].q, middle0 = local[2].q;
        CleanUpMiddle();
        Chain();
        const Eigen::Vector3f upperBone = global[2].t - global[1].t, lowerBone = global[3].t - global[2].t;
        const float upper = upperBone.norm(), lower = lowerBone.norm();
        // A goal beyond the arm's length is treated as lying at full stretch, which keeps the
        // triangle solvable.
        const float reach = std::min((goal - global[1].t).norm(), upper + lower);
        const Eigen::Vector3f normal = lowerBone.cross(upperBone);
        Eigen::Quaternionf bent = local[2].q;
        // Nearly parallel bones define no plane to bend in, and their normal could not be
        // normalised reliably. The test compares squared sine with 1e-10, so it is independent of
        // bone length; when it fails, the elbow keeps its cleaned-up rotation.
        if (normal.squaredNorm() > 1e-10f * upper * upper * lower * lower)
        {
            const float shorter = upper - lower, longer = upper + lower;
            // The law of cosines in half-angle form gives the inner elbow angle. Bones of 0.28 and
            // 0.25 with reach 0.4 give 2 * atan2(0.399, 0.348), about 98 degrees; full stretch
            // gives 180. The max calls stop rounding from passing a negative value to the root.
            const float target = 2 * std::atan2(std::sqrt(std::max(0.0f, reach * reach - shorter * shorter)),
                                                std::sqrt(std::max(0.0f, longer * longer - reach * reach)));
            const float current = std::atan2(normal.norm(), -upperBone.dot(lowerBone));
            // The elbow's local rotation is relative to the upper arm, so the world-space normal
            // is brought into that frame before the correction is applied on the left.
            const Eigen::Vector3f axis = global[1].q.conjugate() * normal.normalized();
            bent = (Eigen::Quaternionf(Eigen::AngleAxisf(target - current, axis)) * local[2].q).normalized();
        }
        local[2].q = Lerp(middle0, Align(middle0, bent), weight);
        // The wrist has moved with the blended elbow, and the turn below must be measured from its
        // new place.
        Chain(2);
        // Swings the whole arm about the shoulder until the wrist points at the goal. The elbow
        // has already set the distance, so only direction is left to solve.
        const Eigen::Quaternionf turn =
            Eigen::Quaternionf::FromTwoVectors(global[3].t - global[1].t, goal - global[1].t);
        const Eigen::Quaternionf solved = (global[0].q.conjugate() * (turn * global[1].q)).normalized();
        // The share of the old shoulder rotation falls with the fourth power: weight 0.8 leaves
        // 0.0016 of it, while weight 0 keeps it whole.
        local[1].q = Lerp(solved, Align(solved, top0), std::pow(1.0f - weight, 4.0f));
        Chain();
    }
    EigenX local[4], global[4];
    Eigen::Quaternionf frame;
    Eigen::Vector3f limitMin, limitMax;
};

void TwoBoneEigen(benchmark::State& state)
{
    ArmData& d = Arm();
    Eigen::Vector3f goals[kGoals];
    for (int i = 0; i < kGoals; ++i)
        goals[i] = Eigen::Vector3f(d.goals[i].x, d.goals[i].y, d.goals[i].z);
    for (auto _ : state)
    {
        // Building the arm anew restores the start pose, matching the copy and global rebuild
        // inside the other case's timed loop.
        EigenArm arm(d);
        for (int i = 0; i < kSolves; ++i)
            arm.Solve(goals[i % kGoals], 0.8f);
        benchmark::DoNotOptimize(arm.local[1].q);
        benchmark::ClobberMemory();
    }
}
}  // namespace

BENCHMARK(BlendVorna)->Name("HumanPose.Blend8/vorna");
BENCHMARK(BlendScalar)->Name("HumanPose.Blend8/scalar");
BENCHMARK(TwoBoneVorna)->Name("Limb.TwoBoneIK/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(TwoBoneEigen)->Name("Limb.TwoBoneIK/eigen")->Unit(benchmark::kMillisecond);
