#pragma once
// Operations on humanoid poses in muscle space: clearing and copying,
// composition and difference, weighting, mirroring, weighted blending and
// the override and additive layer blends under a pose mask. They touch the
// body root, the four goal transforms, the 52 muscles and the 2 x 20 finger
// values only: the look-at, the goal weights and the hands' grab values of a
// destination keep whatever they held.
#include <cstdint>

#include "Runtime/AnimationRuntime/Human.h"

namespace kelvora::human
{
/// Root and goals the identity; muscles and fingers 0.
void HumanPoseClear(HumanPose& pose);
/// Muscles and fingers; the root and the goals too unless musclesOnly.
void HumanPoseCopy(HumanPose& destination, const HumanPose& source, bool musclesOnly);
/// The parts mask selects; the others become 0 or the identity. The full
/// mask copies as HumanPoseCopy does.
void HumanPoseMaskedCopy(HumanPose& destination, const HumanPose& source, const HumanPoseMask& mask);
/// Root and goals a * b, values a + b; result may be a or b.
void HumanPoseAdd(HumanPose& result, const HumanPose& a, const HumanPose& b);
/// The difference of a from b: HumanPoseAdd(r, b, result) gives back a's
/// translations and rotations when b's scales are 1. Scales become 1.
void HumanPoseSub(HumanPose& result, const HumanPose& a, const HumanPose& b);
/// Root and goals weighted by k (translation k t, rotation towards the
/// identity, scale sign(s) |s|^k with sign(-0) = -1); values times k.
void HumanPoseWeight(HumanPose& result, const HumanPose& pose, float k);
/// Flips the pose left to right, in place; twice gives the pose back.
void HumanPoseMirror(HumanPose& pose);
/// The weighted sum of count poses; weight missing below 1 is filled with
/// the identity rotation.
void HumanPoseBlend(HumanPose& result, const HumanPose* const* poses, const float* weights, uint32_t count);
/// Blends source over destination by weight (> 0), for the masked parts.
void HumanPoseOverrideLayerBlend(HumanPose& destination, const HumanPose& source, float weight,
                                 const HumanPoseMask& mask);
/// Adds source weighted onto destination (weight > 0), for the masked parts.
void HumanPoseAdditiveLayerBlend(HumanPose& destination, const HumanPose& source, float weight,
                                 const HumanPoseMask& mask);
}  // namespace kelvora::human
