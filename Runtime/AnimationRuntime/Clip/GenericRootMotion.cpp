/*
 * Computes how far a clip's motion transform moves between the previous and the current time.
 * EvaluateGenericRootMotion maps both times to clip time, samples the transform at each and passes
 * the samples, with the clip's start and stop, through one MotionFrameRule. The delta is the
 * inverse of the previous frame times the current one, routed through the stop and start frames
 * when a looping clip crosses its seam. Components that the loop-blend settings hold fixed are
 * then removed from the delta.
 */
#include "Runtime/AnimationRuntime/Clip/GenericRootMotion.h"

#include <cfloat>
#include <cmath>

#include "Runtime/AnimationRuntime/Clip/ClipMuscleNames.h"
#include "Runtime/AnimationRuntime/Memory/Float4Math.h"

namespace kelvora::clip
{
using math::float4;
using math::xform;

float4 YawOf(const float4& q)
{
    // A half turn about a horizontal axis has no yaw to keep; every frame
    // takes the identity for it rather than a normalised zero vector.
    if (q.y == 0.0f && q.w == 0.0f)
        return float4(0.0f, 0.0f, 0.0f, 1.0f);
    // Dropping x and z and rescaling leaves the twist about the vertical axis. The sign of w is
    // kept here, unlike in CleanYaw.
    return math::normalize(float4(0.0f, q.y, 0.0f, q.w));
}

float4 OrientationOffset(float degrees)
{
    const float a = degrees * 0.01745329f;
    const float sign = a > 0.0f ? 1.0f : (a < 0.0f ? -1.0f : 0.0f);
    // Rounded through the addition on purpose: stored clips were made with
    // this single-precision sequence.
    const float shifted = std::fabs(a) * 0.5f + 1.5707964f;
    // This is half the angle, as a quaternion needs: 90 degrees gives about 0.785, whose tangent 1
    // normalises to y = w = 0.707.
    float h = sign * (shifted - 1.5707964f);
    // Stops just short of a quarter turn, where the tangent has its pole; larger offsets therefore
    // end at almost a half turn.
    h = std::fmin(std::fmax(h, -1.5707954f), 1.5707954f);
    return math::normalize(float4(0.0f, std::tan(h), 0.0f, 1.0f));
}

LoopStep ClassifyLoopStep(float previousU, float u)
{
    // A jump of more than half the range is read as a wrap: 0.9 to 0.1 is forward across the seam,
    // 0.1 to 0.9 backward, and 0.2 to 0.5 a plain step.
    const float d = u - previousU;
    if (std::fabs(d) > 0.5f)
        return u < previousU ? LoopStep::ForwardAcrossSeam : LoopStep::BackwardAcrossSeam;
    return u == previousU ? LoopStep::Still : LoopStep::Step;
}

// Inverts rotation and translation only. The conjugate is the inverse just for a unit quaternion,
// and the scale of x is ignored.
xform RigidInverse(const xform& x)
{
    xform r;
    r.q = math::quatConj(x.q);
    r.t = math::quatRotate(r.q, float4(-x.t.x, -x.t.y, -x.t.z, 0.0f));
    r.t.w = 0.0f;
    return r;
}

// Applies b first and then a, so the order of the factors matters in the chains below. Scales are
// ignored.
xform RigidMul(const xform& a, const xform& b)
{
    xform r;
    r.t = a.t + math::quatRotate(a.q, b.t);
    r.t.w = 0.0f;
    r.q = math::quatMul(a.q, b.q);
    return r;
}

namespace
{
/// The settings that turn a sampled motion transform into its motion frame,
/// always measured against the clip's raw start.
struct MotionFrameRule
{
    const ClipMuscleConstant& constant;
    float4 offset;
    float4 startYaw;

    float4 Rotation(const float4& q) const
    {
        // A blended component takes the value that the unblended rule gives at the clip's start,
        // so it is the same in every frame. Position follows the same scheme in Frame.
        if (constant.m_LoopBlendOrientation)
            return constant.m_KeepOriginalOrientation ? float4(0.0f, 0.0f, 0.0f, 1.0f) : startYaw;
        float4 r = YawOf(q);
        if (constant.m_KeepOriginalOrientation)
            r = math::quatMul(r, math::quatConj(startYaw));
        return r;
    }

    xform Frame(const xform& x) const
    {
        const xform& start = constant.m_MotionStartX;
        // With a start height of 0.5, a sample of 0.8 and a level of 0.1, y ends as 0.4 when the
        // original is kept and 0.9 otherwise; blended, it is 0.1 or 0.6.
        float y = constant.m_KeepOriginalPositionY ? x.t.y - start.t.y : x.t.y;
        if (constant.m_LoopBlendPositionY)
            y = constant.m_KeepOriginalPositionY ? 0.0f : start.t.y;
        y += constant.m_Level;
        float groundX = x.t.x, groundZ = x.t.z;
        if (constant.m_KeepOriginalPositionXZ)
            groundX -= start.t.x, groundZ -= start.t.z;
        if (constant.m_LoopBlendPositionXZ)
        {
            groundX = constant.m_KeepOriginalPositionXZ ? 0.0f : start.t.x;
            groundZ = constant.m_KeepOriginalPositionXZ ? 0.0f : start.t.z;
        }
        xform frame;
        frame.t = float4(groundX, y, groundZ, 0.0f);
        // The offset turns the frame but not its position. It cancels out of the delta's rotation,
        // yet sets the axes in which the delta's translation is expressed.
        frame.q = math::quatMul(offset, Rotation(x.q));
        return frame;
    }
};

/// A yaw-only rotation with w >= 0: normalise((0, y / w, 0, 1)), the
/// reciprocal clamped so a zero w gives a (nearly) half turn.
float4 CleanYaw(const float4& q)
{
    const float w = q.w == 0.0f ? 0.000001f : q.w;
    const float inverse = std::fmin(std::fmax(1.0f / w, -FLT_MAX), FLT_MAX);
    // Dividing by w makes q and -q agree: y = -0.6, w = -0.8 gives 0.75, which normalises to y =
    // 0.6, w = 0.8.
    const float tangent = q.y * inverse;
    // The square appears in the length, so its overflow would spoil the normalisation; such a
    // tangent is a half turn in all but rounding.
    if (!std::isfinite(tangent * tangent))
        return float4(0.0f, tangent > 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f);
    return math::normalize(float4(0.0f, tangent, 0.0f, 1.0f));
}
}  // namespace

void EvaluateGenericRootMotion(const ClipMuscleConstant& constant, const ClipMuscleInput& input,
                               MotionOutput& output, ClipMemory& memory)
{
    // Reset before the early return, so a clip without motion curves does not leave the last
    // result behind.
    output.m_DX = xform();
    output.m_MotionX = xform();
    if (constant.m_IndexArray[kMotionSlot] == -1)
        return;

    const float cycleOffset = input.cycleOffset + constant.m_CycleOffset;
    float previousU = 0.0f, u = 0.0f, cycles = 0.0f;
    const float previousClipTime = ComputeClipTime(input.previousTime, constant.m_StartTime, constant.m_StopTime,
                                                   cycleOffset, constant.m_LoopTime, input.reverse, previousU, cycles);
    const float clipTime = ComputeClipTime(input.time, constant.m_StartTime, constant.m_StopTime, cycleOffset,
                                           constant.m_LoopTime, input.reverse, u, cycles);
    xform previous, current;
    // Both samples share memory, whose seek is cheap forwards and rewinds for an earlier time;
    // taking the previous one first suits forward play.
    GetMotionX(previous, constant, memory, previousClipTime);
    GetMotionX(current, constant, memory, clipTime);

    const MotionFrameRule rule{constant, OrientationOffset(constant.m_OrientationOffsetY),
                               YawOf(constant.m_MotionStartX.q)};
    const xform startFrame = rule.Frame(constant.m_MotionStartX);
    const xform stopFrame = rule.Frame(constant.m_MotionStopX);
    const xform previousFrame = rule.Frame(previous);
    const xform currentFrame = rule.Frame(current);

    output.m_MotionStartX = startFrame;
    // Frame sets only translation and rotation, so the scale is carried over separately.
    output.m_MotionStartX.s = constant.m_MotionStartX.s;
    output.m_MotionStopX = stopFrame;
    output.m_MotionStopX.s = constant.m_MotionStopX.s;
    output.m_MotionX = currentFrame;

    xform dx;
    const xform fromPrevious = RigidInverse(previousFrame);
    if (constant.m_LoopTime)
    {
        switch (ClassifyLoopStep(previousU, u))
        {
            case LoopStep::ForwardAcrossSeam:
                // Goes from the previous frame to the stop, then from the start to the current
                // one. Along one axis from 0 to 10, moving from 9 to 1 gives 1 + 1 = 2, where the
                // direct difference would be -8.
                dx = RigidMul(RigidMul(RigidMul(fromPrevious, stopFrame), RigidInverse(startFrame)), currentFrame);
                break;
            case LoopStep::BackwardAcrossSeam:
                // The mirror case: from 1 back to 9 gives -1 - 1 = -2.
                dx = RigidMul(RigidMul(RigidMul(fromPrevious, startFrame), RigidInverse(stopFrame)), currentFrame);
                break;
            case LoopStep::Step:
                dx = RigidMul(fromPrevious, currentFrame);
                break;
            case LoopStep::Still:
                break;
        }
    }
    else if (input.previousTime != input.time)
        dx = RigidMul(fromPrevious, currentFrame);

    dx.q = CleanYaw(dx.q);
    // Blended components are equal in all the frames, so what remains in them is rounding;
    // clearing it keeps it from adding up over many updates.
    if (constant.m_LoopBlendPositionY)
        dx.t.y = 0.0f;
    if (constant.m_LoopBlendPositionXZ)
        dx.t.x = dx.t.z = 0.0f;
    if (constant.m_LoopBlendOrientation)
        dx.q = float4(0.0f, 0.0f, 0.0f, 1.0f);
    dx.s = float4(1.0f, 1.0f, 1.0f, 1.0f);
    output.m_DX = dx;
}
}  // namespace kelvora::clip
