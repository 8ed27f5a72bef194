/*
 * Turns muscle values into local bone transforms, then places the hips so that the body's centre
 * of mass and orientation follow the pose's root. HumanPoseToSkeleton drives the steps: it fills
 * work, brings root and goals into x's space, folds the muscles of missing bones, writes the
 * rotations and computes the globals once. HumanBodyX measures those globals through
 * HumanBoneMassCentre and HumanBodyOrientation, and the hips are stored relative to the result.
 * The order matters, since the measurement needs the globals of the finished muscle pose.
 */
#include "Runtime/AnimationRuntime/HumanPoseToSkeleton.h"

#include <cmath>

#include "Runtime/AnimationRuntime/HumanPoseArithmetic.h"
#include "Runtime/AnimationRuntime/MuscleAxes.h"
#include "Runtime/AnimationRuntime/PoseVectorMath.h"

namespace kelvora::human
{
using math::float4;
using math::xform;
using skeleton::SkeletonPose;

namespace
{
constexpr float kThird = 0.33333334f;
// The share of a missing shoulder's muscles that its upper arm takes over.
constexpr float kShoulderDownUpToArm = 0.15f;
constexpr float kShoulderFrontBackToArm = 0.28125f;

bool IsMapped(const Human& human, uint32_t bone) { return human.m_HumanBoneIndex[bone] != -1; }

// The bone must be mapped, since -1 would index in front of the array.
float4 Position(const Human& human, const SkeletonPose& global, uint32_t bone)
{
    return global.m_X.Get()[human.m_HumanBoneIndex[bone]].t;
}

float4 Midpoint(const float4& a, const float4& b) { return (a + b) * 0.5f; }

/// The rotation whose columns are the unit axes x, y and z.
float4 QuatFromAxes(const float4& x, const float4& y, const float4& z)
{
    // Each branch divides by four times one quaternion component, so the branch is chosen to keep
    // that component large. A half turn about x has the diagonal 1, -1, -1 and trace -1, where the
    // first formula would divide by 0; the second gets s = 4 and q = (1, 0, 0, 0).
    const float m00 = x.x, m11 = y.y, m22 = z.z;
    const float trace = m00 + m11 + m22;
    float4 q;
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = float4((y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s, 0.25f * s);
    }
    else if (m00 > m11 && m00 > m22)
    {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = float4(0.25f * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s);
    }
    else if (m11 > m22)
    {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = float4((y.x + x.y) / s, 0.25f * s, (z.y + y.z) / s, (z.x - x.z) / s);
    }
    else
    {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = float4((z.x + x.z) / s, (z.y + y.z) / s, 0.25f * s, (x.y - y.x) / s);
    }
    return math::normalize(q);
}
}  // namespace

// A negative id or one past the skeleton's count means no axes. The node itself is not checked and
// must be a valid index. The pointer refers into the skeleton's own array.
const skeleton::Axes* HumanNodeAxes(const Human& human, int32_t node)
{
    const skeleton::Skeleton& skeleton = *human.m_Skeleton.Get();
    const int32_t axesId = skeleton.m_Node.Get()[node].m_AxesId;
    if (axesId < 0 || uint32_t(axesId) >= skeleton.m_AxesCount)
        return nullptr;
    return skeleton.m_AxesArray.Get() + axesId;
}

// Places the centre between the joints around a bone, or at the joint itself in the default case.
// Chest, neck, shoulders and head are tested before they serve as neighbours; legs, feet, spine,
// arms and hands are read untested, so the human needs those mapped.
void HumanBoneMassCentre(float4& out, const Human& human, const SkeletonPose& global, uint32_t bone)
{
    if (!IsMapped(human, bone))
    {
        out = float4();
        return;
    }
    auto P = [&](uint32_t b) { return Position(human, global, b); };
    switch (bone)
    {
        case kHips: out = (P(kLeftUpperLeg) + P(kRightUpperLeg) + P(kSpine)) * kThird; break;
        case kLeftUpperLeg: out = Midpoint(P(kLeftUpperLeg), P(kLeftLowerLeg)); break;
        case kRightUpperLeg: out = Midpoint(P(kRightUpperLeg), P(kRightLowerLeg)); break;
        case kLeftLowerLeg: out = Midpoint(P(kLeftLowerLeg), P(kLeftFoot)); break;
        case kRightLowerLeg: out = Midpoint(P(kRightLowerLeg), P(kRightFoot)); break;
        case kSpine:
            // Without a chest the spine stands for the upper trunk too. The shares 0.1 + 2 * 0.45
            // add up to 1, so this remains a weighted mean.
            out = IsMapped(human, kChest) ? Midpoint(P(kSpine), P(kChest))
                                          : P(kSpine) * 0.1f + (P(kLeftUpperArm) + P(kRightUpperArm)) * 0.45f;
            break;
        case kChest:
            // One missing bone of the three is enough to switch to the mean with the upper arms.
            out = IsMapped(human, kNeck) && IsMapped(human, kLeftShoulder) && IsMapped(human, kRightShoulder)
                      ? (P(kChest) + P(kNeck) + P(kLeftShoulder) + P(kRightShoulder)) * 0.25f
                      : (P(kChest) + P(kLeftUpperArm) + P(kRightUpperArm)) * kThird;
            break;
        // A neck without a head (a skeleton that maps only the neck) has
        // its centre at the neck.
        case kNeck: out = IsMapped(human, kHead) ? Midpoint(P(kNeck), P(kHead)) : P(kNeck); break;
        case kLeftShoulder: out = Midpoint(P(kLeftShoulder), P(kLeftUpperArm)); break;
        case kRightShoulder: out = Midpoint(P(kRightShoulder), P(kRightUpperArm)); break;
        case kLeftUpperArm: out = Midpoint(P(kLeftUpperArm), P(kLeftLowerArm)); break;
        case kRightUpperArm: out = Midpoint(P(kRightUpperArm), P(kRightLowerArm)); break;
        // The left forearm's centre is taken between the upper arm and the
        // hand, unlike the right one's: stored poses were made that way.
        case kLeftLowerArm: out = Midpoint(P(kLeftUpperArm), P(kLeftHand)); break;
        case kRightLowerArm: out = Midpoint(P(kRightLowerArm), P(kRightHand)); break;
        default: out = P(bone); break;
    }
    // The averages above include the w lane, so it is cleared before the centre is summed or
    // stored.
    out.w = 0.0f;
}

void HumanBodyOrientation(float4& out, const Human& human, const SkeletonPose& global)
{
    auto P = [&](uint32_t b) { return Position(human, global, b); };
    const float4 upRaw = Midpoint(P(kLeftUpperArm), P(kRightUpperArm)) - Midpoint(P(kLeftUpperLeg), P(kRightUpperLeg));
    // Adding the hip line and the shoulder line evens out a twist between them: (1, 0, 0) and (0,
    // 0, 1) give a direction halfway between.
    const float4 right = (P(kRightUpperLeg) - P(kLeftUpperLeg)) + (P(kRightUpperArm) - P(kLeftUpperArm));
    const float4 forwardRaw = math::cross(right, upRaw);
    // Degenerate skeletons (no up, no left-to-right, or the two parallel)
    // have no orientation: the identity keeps the pose finite.
    constexpr float kTiny = 1e-12f;
    // The negated comparisons catch NaN as well. The third test is relative: the squared cross
    // product is the product of both squared lengths and the squared sine of their angle, so it
    // trips at a sine of about 1e-6 whatever the skeleton's size.
    if (!(math::dot3(upRaw, upRaw) > kTiny) || !(math::dot3(right, right) > kTiny) ||
        !(math::dot3(forwardRaw, forwardRaw) > kTiny * math::dot3(upRaw, upRaw) * math::dot3(right, right)))
    {
        out = math::quatIdentity();
        return;
    }
    const float4 up = math::normalize3(upRaw);
    // The up axis is kept and right serves to find z, so x comes out perpendicular to both. Up (0,
    // 1, 0) and right (1, 0.2, 0) give z = (0, 0, 1) and x = (1, 0, 0).
    const float4 z = math::normalize3(math::cross(right, up));
    const float4 x = math::cross(up, z);
    // The result is relative to the human's own root rotation: axes that match m_RootX.q give the
    // identity.
    out = math::normalize(math::quatMul(QuatFromAxes(x, up, z), math::quatConj(human.m_RootX.q)));
}

void HumanBodyX(xform& out, const Human& human, const SkeletonPose& global)
{
    float mass = 0.0f;
    float4 centre;
    for (uint32_t bone = 0; bone < kLastBone; ++bone)
    {
        if (!IsMapped(human, bone))
            continue;
        float4 boneCentre;
        HumanBoneMassCentre(boneCentre, human, global, bone);
        // Builds a mean weighted by mass: mass 2 at height 1 and mass 1 at height 4 sum to 6, and
        // 6 / 3 gives 2. Unmapped bones add neither mass nor position, so they do not pull the
        // centre towards the origin.
        mass += human.m_HumanBoneMass[bone];
        centre = centre + boneCentre * human.m_HumanBoneMass[bone];
    }
    out.t = math::store(math::mulFinite(math::load(centre), math::rcp(math::splat(mass))));
    out.t.w = 0.0f;
    HumanBodyOrientation(out.q, human, global);
    out.s = float4(1.0f, 1.0f, 1.0f, 1.0f);
}

void HumanPoseFoldMissingBones(const Human& human, HumanPose& pose)
{
    float* m = pose.m_DoFArray.data();
    auto fold = [m](uint32_t to, uint32_t from, float share) {
        // The target keeps its own value and gains the share. Clearing the source means a second
        // fold of the same pose changes nothing.
        m[to] += share * m[from];
        m[from] = 0.0f;
    };
    // Neck muscles 6 to 8 move in full to 9 to 11, and a missing chest's 3 to 5 to 0 to 2, each to
    // the one in the same position of its group.
    if (!IsMapped(human, kNeck))
        for (uint32_t i = 0; i < 3; ++i)
            fold(9 + i, 6 + i, 1.0f);
    if (!IsMapped(human, kChest))
        for (uint32_t i = 0; i < 3; ++i)
            fold(0 + i, 3 + i, 1.0f);
    if (!IsMapped(human, kLeftShoulder))
    {
        // A shoulder takes up part of the arm's reach, so a fraction moves: 0.4 in both shoulder
        // muscles adds 0.06 to muscle 36 and 0.1125 to muscle 37.
        fold(36, 34, kShoulderDownUpToArm);
        fold(37, 35, kShoulderFrontBackToArm);
    }
    if (!IsMapped(human, kRightShoulder))
    {
        fold(45, 43, kShoulderDownUpToArm);
        fold(46, 44, kShoulderFrontBackToArm);
    }
}

void HumanBoneApplyMuscles(const Human& human, const HumanPose& pose, SkeletonPose& local, uint32_t bone)
{
    const int32_t node = human.m_HumanBoneIndex[bone];
    if (node == -1)
        return;
    // A negative table entry marks an axis that no muscle drives; it gets 0.
    auto value = [&](uint32_t axis) {
        const int32_t muscle = kBoneMuscleIndex[bone][axis];
        return muscle < 0 ? 0.0f : pose.m_DoFArray[muscle];
    };
    skeleton::SkeletonSetDoF(*human.m_Skeleton.Get(), local, float4(value(kAxisX), value(kAxisY), value(kAxisZ), 0.0f),
                             node);
}

void HandApplyFingers(const Hand& hand, const skeleton::Skeleton& skeleton, const HandPose& handPose,
                      SkeletonPose& local)
{
    for (uint32_t finger = 0; finger < kLastFinger; ++finger)
    {
        // A finger has four values but three nodes: finger 2 reads values 8 to 11 and writes the
        // nodes in entries 6 to 8.
        const float* values = handPose.m_DoFArray.data() + 4 * finger;
        // Phalange 1 stretches and spreads; phalanges 2 and 3 only stretch.
        const float stretch[3] = {values[0], values[2], values[3]};
        const float spread[3] = {values[1], 0.0f, 0.0f};
        for (uint32_t phalange = 0; phalange < 3; ++phalange)
        {
            const int32_t node = hand.m_HandBoneIndex[3 * finger + phalange];
            if (node != -1)
                skeleton::SkeletonSetDoF(skeleton, local, float4(0.0f, spread[phalange], stretch[phalange], 0.0f),
                                         node);
        }
    }
}

void HumanApplyMuscles(const Human& human, const HumanPose& pose, SkeletonPose& local)
{
    // Starts at 1, so bone 0 gets no rotation from muscles here.
    for (uint32_t bone = 1; bone < kLastBone; ++bone)
        HumanBoneApplyMuscles(human, pose, local, bone);
    const skeleton::Skeleton& skeleton = *human.m_Skeleton.Get();
    // The flag and the pointer must both hold before the hand is dereferenced.
    if (human.m_HasLeftHand && !human.m_LeftHand.IsNull())
        HandApplyFingers(*human.m_LeftHand.Get(), skeleton, pose.m_LeftHandPose, local);
    if (human.m_HasRightHand && !human.m_RightHand.IsNull())
        HandApplyFingers(*human.m_RightHand.Get(), skeleton, pose.m_RightHandPose, local);
}

void HumanNodeToPostFrame(float4& out, const Human& human, int32_t node, const float4& q)
{
    const skeleton::Axes* axes = HumanNodeAxes(human, node);
    out = math::normalize(axes ? math::quatMul(q, axes->m_PostQ) : q);
}

void HumanNodeFromPostFrame(float4& out, const Human& human, int32_t node, const float4& q)
{
    // Undoes HumanNodeToPostFrame: q * m_PostQ * conj(m_PostQ) is q again for a unit m_PostQ.
    const skeleton::Axes* axes = HumanNodeAxes(human, node);
    out = math::normalize(axes ? math::quatMul(q, math::quatConj(axes->m_PostQ)) : q);
}

void HumanPoseToSkeleton(const Human& human, const HumanPose& pose, const HumanPose* goalPose, const xform& x,
                         HumanPose& work, SkeletonPose& local, SkeletonPose& global)
{
    const skeleton::Skeleton& skeleton = *human.m_Skeleton.Get();
    HumanPoseCopy(work, pose, false);
    // Scale before applying x, because m_Scale belongs to the pose's translation and not to x's. A
    // root height of 1 with m_Scale 0.9 and an x that merely lifts by 2 gives 2.9.
    work.m_RootX.t = work.m_RootX.t * human.m_Scale;
    work.m_RootX = math::xformMul(x, work.m_RootX);

    const HumanPose& goalSource = goalPose ? *goalPose : pose;
    for (uint32_t g = 0; g < kLastGoal; ++g)
    {
        xform goal = goalSource.m_GoalArray[g].m_X;
        goal.t = goal.t * human.m_Scale;
        goal = math::xformMul(x, goal);
        if (g < 2)
        {
            // Foot goals stand for the sole: step back by the foot's length
            // along its bone axis to the ankle.
            const skeleton::Axes* axes = HumanNodeAxes(human, human.m_HumanBoneIndex[kGoalChain[g][0]]);
            // A length of 0.1 with an unrotated goal of unit scale moves the target by -0.1 along
            // x; a foot without axes stays where it is.
            const float length = axes ? axes->m_Length : 0.0f;
            goal.t = goal.t + math::quatRotate(goal.q, goal.s * float4(-length, 0.0f, 0.0f, 0.0f));
            goal.t.w = 0.0f;
        }
        work.m_GoalArray[g].m_X = goal;
    }

    // A human read without a reference pose applies its muscles on top of
    // what local holds.
    if (const SkeletonPose* reference = human.m_SkeletonPose.Get())
        skeleton::SkeletonPoseCopy(*reference, local);
    // Must come before the muscles are applied: HumanBoneApplyMuscles skips unmapped bones, and
    // their values would be lost.
    HumanPoseFoldMissingBones(human, work);
    HumanApplyMuscles(human, work, local);
    skeleton::SkeletonPoseComputeGlobal(skeleton, local, global);

    xform body;
    HumanBodyX(body, human, global);
    const int32_t hips = human.m_HumanBoneIndex[kHips];
    const xform& hipsGlobal = global.m_X.Get()[hips];
    // Stores the hips as seen from the measured body. Once node 0 holds the root, hips directly
    // below it land at root * inverse(body) * hips, which carries the body onto the root. Without
    // rotation, a body at height 1 and hips at 0.9 give -0.1, so a root at 2 puts the hips at 1.9.
    const xform placed = math::xformInvMul(body, hipsGlobal);
    xform& hipsLocal = local.m_X.Get()[hips];
    hipsLocal.t = placed.t;
    hipsLocal.q = placed.q;
    // The scale is taken from the hips' global transform and not from the product with the
    // inverse.
    hipsLocal.s = hipsGlobal.s;

    if (goalPose)
    {
        // Replaces the muscles and fingers in work but keeps its root and goals. These values
        // arrive unfolded, so the fold runs again. The hips were placed from pose's muscles, so
        // goalPose's do not shift the centre of mass used there.
        HumanPoseCopy(work, *goalPose, true);
        HumanPoseFoldMissingBones(human, work);
        HumanApplyMuscles(human, work, local);
    }
    // Node 0 receives the root in x's space. The globals are not computed again, so they reflect
    // neither this, nor the placed hips, nor goalPose's muscles.
    local.m_X.Get()[0] = work.m_RootX;
}
}  // namespace kelvora::human
