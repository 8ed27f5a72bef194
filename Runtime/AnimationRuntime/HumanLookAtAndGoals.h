#pragma once
// The corrections a humanoid pose gets after it is written into the
// skeleton: the look-at turns spine, chest, neck, head and eyes towards a
// point, and the four limb goals pull hands and feet to their positions
// (stretch, then two-bone solve) and rotations (the end bone's twist moved
// onto its middle bone). Everything is in the avatar's space.
#include <cstdint>

#include "Runtime/AnimationRuntime/Human.h"

namespace kelvora::human
{
/// The look-at (clamp, body, head, eyes), the goal positions, then the goal
/// rotations of pose. local and global must both be current on entry. A
/// human without a head has no look-at; without both eyes (or a reference
/// pose) the head looks from its own position.
void HumanSolveLookAtAndGoals(const Human& human, const HumanPose& pose, skeleton::SkeletonPose& local,
                              skeleton::SkeletonPose& global);

/// The rotation, weighted towards the identity, that turns a bone about its
/// pivot x.t so that the look axis (-axis in the frame frameQ), seen from
/// the point from, points at target. A target on the look axis, or at from,
/// gives the identity.
void HumanLookRotation(math::float4& out, const math::xform& x, const math::float4& from, const math::float4& frameQ,
                       const math::float4& axis, const math::float4& target, float weight);

/// Sets the goal bone's local rotation so that its global rotation is q,
/// then moves its twist onto the middle bone of the goal's chain.
void HumanSetGoalRotation(const Human& human, uint32_t goal, skeleton::SkeletonPose& local, const math::float4& q,
                          skeleton::SkeletonPose& global);

/// Turns the middle bone (a human bone index) about its own bone axis by
/// the end bone's twist about that axis, keeping the end bone's global
/// rotation: a twisting hand or foot is carried by the forearm or shin.
void HumanEndBoneTwistToMiddle(const Human& human, skeleton::SkeletonPose& local, skeleton::SkeletonPose& global,
                               uint32_t middleBone, uint32_t endBone);
}  // namespace kelvora::human
