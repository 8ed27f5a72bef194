#pragma once
// The root motion of a clip on a non-humanoid avatar: the clip's motion
// curves sampled at the previous and the current time, reduced to a
// yaw-only motion frame under the clip's offset, level, loop-blend and keep
// settings, and the step between the two, across the loop seam when the
// step wraps. The yaw, the orientation offset and the seam rule serve the
// humanoid clip evaluation as well.
#include "Runtime/AnimationRuntime/Clip/ClipMuscle.h"

namespace kelvora::clip
{
/// q's rotation about the vertical axis: normalise((0, q.y, 0, q.w)), w
/// keeping its sign; the identity when q has no yaw (y = w = 0).
math::float4 YawOf(const math::float4& q);

/// The rotation by an offset of degrees about the vertical axis, computed in
/// single precision as stored clips expect: offsets beyond +-180 saturate
/// just short of a half turn (270 turns by almost 180, not by -90).
math::float4 OrientationOffset(float degrees);

/// How a looping clip's normalised time moved from previousU to u: a change
/// of more than half a cycle crossed the seam (forward when u fell, backward
/// when it rose).
enum class LoopStep
{
    Still,
    Step,
    ForwardAcrossSeam,
    BackwardAcrossSeam,
};
LoopStep ClassifyLoopStep(float previousU, float u);

/// inverse(X) and X1 x X2 of rigid transforms, scales ignored (results carry 1).
math::xform RigidInverse(const math::xform& x);
math::xform RigidMul(const math::xform& a, const math::xform& b);

/// m_DX, m_MotionX, m_MotionStartX and m_MotionStopX of output from the
/// clip's motion curves; a clip without a "MotionT.x" curve gives identity
/// m_DX and m_MotionX and leaves the start and stop as they were.
void EvaluateGenericRootMotion(const ClipMuscleConstant& constant, const ClipMuscleInput& input,
                               MotionOutput& output, ClipMemory& memory);
}  // namespace kelvora::clip
