#pragma once
// From a humanoid pose in muscle space to the transforms of the avatar's
// human skeleton: each bone's local rotation from its muscles, each finger
// bone's from the finger values, and the hips placed so that the body
// transform (the centre of mass of the bone masses and an orientation built
// from hips and shoulders) lands on the pose's body root.
#include <cstdint>

#include "Runtime/AnimationRuntime/Human.h"

namespace kelvora::human
{
/// Writes local (every human and finger bone, the hips, node 0) from pose
/// and, when goalPose is not null, the goals and limb muscles of goalPose;
/// work receives the pose as applied (scaled, in x's space, missing bones
/// folded). global holds the globals before the hips were placed: callers
/// that need current ones recompute them.
void HumanPoseToSkeleton(const Human& human, const HumanPose& pose, const HumanPose* goalPose, const math::xform& x,
                         HumanPose& work, skeleton::SkeletonPose& local, skeleton::SkeletonPose& global);

/// The body transform of a global pose: centre of mass, body orientation,
/// unit scale.
void HumanBodyX(math::xform& out, const Human& human, const skeleton::SkeletonPose& global);
/// The mass centre of one human bone in a global pose; zero for an unmapped
/// bone.
void HumanBoneMassCentre(math::float4& out, const Human& human, const skeleton::SkeletonPose& global, uint32_t bone);
/// The rotation whose y axis runs from the middle of the upper legs to the
/// middle of the upper arms and whose x axis points left to right; the
/// identity for a degenerate skeleton.
void HumanBodyOrientation(math::float4& out, const Human& human, const skeleton::SkeletonPose& global);

/// Moves the muscles of an unmapped neck, chest or shoulder onto the
/// neighbouring bone, in place.
void HumanPoseFoldMissingBones(const Human& human, HumanPose& pose);
/// The local rotations of human bones 1 to 23 and, for each hand the human
/// has, of its finger bones.
void HumanApplyMuscles(const Human& human, const HumanPose& pose, skeleton::SkeletonPose& local);
void HumanBoneApplyMuscles(const Human& human, const HumanPose& pose, skeleton::SkeletonPose& local, uint32_t bone);
void HandApplyFingers(const Hand& hand, const skeleton::Skeleton& skeleton, const HandPose& handPose,
                      skeleton::SkeletonPose& local);

/// normalize(q * m_PostQ) of the node's axes (the identity frame for a node
/// without axes), and back with the conjugate.
void HumanNodeToPostFrame(math::float4& out, const Human& human, int32_t node, const math::float4& q);
void HumanNodeFromPostFrame(math::float4& out, const Human& human, int32_t node, const math::float4& q);

/// The axes of a skeleton node, null for a node without them.
const skeleton::Axes* HumanNodeAxes(const Human& human, int32_t node);
}  // namespace kelvora::human
