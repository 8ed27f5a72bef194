/*
 * Moves part of the twist of each long arm and leg bone into its child. The solver walks a fixed
 * table and passes each pair to the sharing step, which rewrites both nodes in place, so later
 * pairs see locals that earlier ones changed.
 */
#include "Runtime/AnimationRuntime/HumanTwist.h"

#include "Runtime/AnimationRuntime/MuscleAxes.h"

namespace kelvora::human
{
using math::float4;

void HumanBoneTwistShare(const Human& human, skeleton::SkeletonPose& local, skeleton::SkeletonPose& global,
                         uint32_t bone, uint32_t child, float share)
{
    const skeleton::Skeleton& skeleton = *human.m_Skeleton.Get();
    const int32_t boneNode = human.m_HumanBoneIndex[bone];
    const int32_t childNode = human.m_HumanBoneIndex[child];
    math::xform* l = local.m_X.Get();
    math::xform* g = global.m_X.Get();
    skeleton::SkeletonPoseComputeGlobalQChain(skeleton, local, global, childNode, boneNode);
    // Both copies are taken before the bone is edited: one is the reference for the re-aim, the
    // other the rotation the child must end with.
    const float4 before = l[boneNode].q;
    const float4 childGlobal = g[childNode].q;

    float4 values;
    skeleton::SkeletonGetDoF(values, skeleton, local, boneNode);
    // A twist value of 0.8 with share 0.25 becomes 0.2.
    values.x *= share;
    skeleton::SkeletonSetDoF(skeleton, local, values, boneNode);
    // Where taking twist away also moves the bone axis (the angle kinds),
    // bring the axis back to where it was.
    skeleton::SkeletonAimNode(skeleton, before, l[boneNode].q, boneNode);

    const int32_t parent = skeleton.m_Node.Get()[boneNode].m_ParentId;
    // Must precede the child's local, which is derived from this global.
    g[boneNode].q = parent < 0 ? l[boneNode].q : math::normalize(math::quatMul(g[parent].q, l[boneNode].q));
    g[childNode].q = childGlobal;
    skeleton::SkeletonPoseComputeLocalQChain(skeleton, global, local, childNode, childNode);
}

void HumanTwistSolve(const Human& human, skeleton::SkeletonPose& local, skeleton::SkeletonPose& global)
{
    struct Share
    {
        uint32_t bone, child;
        float Human::*share;
    };
    // Lower bones come first so that each scales only its own twist; otherwise the forearm would
    // already hold the upper arm's remainder and pass part of it to the hand.
    static constexpr Share kShares[] = {
        {kLeftLowerArm, kLeftHand, &Human::m_ForeArmTwist},   {kLeftUpperArm, kLeftLowerArm, &Human::m_ArmTwist},
        {kRightLowerArm, kRightHand, &Human::m_ForeArmTwist}, {kRightUpperArm, kRightLowerArm, &Human::m_ArmTwist},
        {kLeftLowerLeg, kLeftFoot, &Human::m_LegTwist},       {kLeftUpperLeg, kLeftLowerLeg, &Human::m_UpperLegTwist},
        {kRightLowerLeg, kRightFoot, &Human::m_LegTwist},     {kRightUpperLeg, kRightLowerLeg, &Human::m_UpperLegTwist},
    };
    for (const Share& s : kShares)
        HumanBoneTwistShare(human, local, global, s.bone, s.child, human.*s.share);
}
}  // namespace kelvora::human
