#pragma once
// Twist distribution along arms and legs: each long limb bone keeps its
// share of its own twist and hands the rest to its child, so that the
// child's global rotation (and everything below it) does not change.
#include <cstdint>

#include "Runtime/AnimationRuntime/Human.h"

namespace kelvora::human
{
/// HumanBoneTwistShare over the eight limb bones, each lower bone before
/// its upper one, with the human's four twist shares.
void HumanTwistSolve(const Human& human, skeleton::SkeletonPose& local, skeleton::SkeletonPose& global);
/// bone (a human bone index) keeps share of its twist (its x muscle value);
/// child takes up the rest on its parent side. The global rotations of
/// bone's parent must be current.
void HumanBoneTwistShare(const Human& human, skeleton::SkeletonPose& local, skeleton::SkeletonPose& global,
                         uint32_t bone, uint32_t child, float share);
}  // namespace kelvora::human
