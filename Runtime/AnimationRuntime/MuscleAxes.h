#pragma once
// Muscle axes and limb inverse kinematics. A joint's rotation is read as up
// to three muscle values (its angle about each axis of the joint frame over
// that axis's limit, so -1 and +1 are the ends of its natural range) and
// written back from them; three limb operations built on the chain functions
// of Skeleton.h aim a bone, stretch a limb towards an unreachable goal, and
// bend a two-bone limb so that its end reaches a goal.
#include <cstdint>

#include "Runtime/AnimationRuntime/Skeleton.h"

namespace kelvora::skeleton
{
/// Axis kinds of Axes::m_Type; any other value reads as kAxesAngles.
enum AxesKind : uint32_t
{
    kAxesAngles = 0,      // per axis 2 atan(component / w)
    kAxesSwingTwist = 1,  // q = swing * twist, twist about x
    kAxesTwistSwing = 2,  // q = twist * swing
    kAxesEuler = 3,       // q = Rz(z) Ry(y) Rx(x); the sign is not used
};

/// The muscle values (x, y, z, 0) of pose[node].q. A node without axes
/// reads (q.x / q.w, q.y / q.w, q.z / q.w, 0).
void SkeletonGetDoF(math::float4& out, const Skeleton& skeleton, const SkeletonPose& pose, int32_t node);
/// Writes the rotation the values describe into pose[node].q. For kind 3
/// the values are raw Euler angles, so with limits other than +-1 it is not
/// the inverse of SkeletonGetDoF; every other kind is.
void SkeletonSetDoF(const Skeleton& skeleton, SkeletonPose& pose, const math::float4& values, int32_t node);

/// Turns rotation (a node's local rotation) by the shortest rotation, on the
/// parent side, that brings the node's bone axis (x of its m_PostQ frame)
/// to where it lies under direction (a quaternion of any length). Nodes
/// without axes are left unchanged.
void SkeletonAimNode(const Skeleton& skeleton, const math::float4& direction, math::float4& rotation, int32_t node);

/// Lengthens the two bones of a limb (their local translations, by up to
/// 1 + stretch.x) as the goal moves from (1 - s) to (1 + s) times the limb's
/// length away from top. Reads the global pose; the caller refreshes it.
void SkeletonStretchLimb(const Skeleton& skeleton, int32_t top, int32_t middle, int32_t end, const math::float4& goal,
                         const math::float4& stretch, SkeletonPose& local, const SkeletonPose& global);

/// Bends and turns the limb top-middle-end so that end reaches goal, blended
/// by weight (0 restores top and middle). The global pose must be current
/// down to top's parent; it is refreshed from top to end on return. A
/// straight limb has no bend plane: only the top is aimed.
void SkeletonTwoBoneIK(const Skeleton& skeleton, int32_t top, int32_t middle, int32_t end, const math::float4& goal,
                       float weight, SkeletonPose& local, SkeletonPose& global);
}  // namespace kelvora::skeleton
