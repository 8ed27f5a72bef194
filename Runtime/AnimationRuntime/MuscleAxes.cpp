#include "Runtime/AnimationRuntime/MuscleAxes.h"

#include <algorithm>
#include <cmath>

#include "Runtime/AnimationRuntime/PoseVectorMath.h"

namespace kelvora::skeleton
{
using math::float4;
using math::xform;

namespace
{
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.14159265f;
// Half the sine of the y angle beyond which the Euler reading is taken as
// the gimbal-locked one.
constexpr float kEulerSingularity = 0.499999f;

const Axes* AxesOf(const Skeleton& skeleton, int32_t node)
{
    const int32_t axesId = skeleton.m_Node.Get()[node].m_AxesId;
    if (axesId < 0 || uint32_t(axesId) >= skeleton.m_AxesCount)
        return nullptr;
    return skeleton.m_AxesArray.Get() + axesId;
}

float4 QuatAboutX(float angle) { return float4(std::sin(0.5f * angle), 0.0f, 0.0f, std::cos(0.5f * angle)); }
float4 QuatAboutY(float angle) { return float4(0.0f, std::sin(0.5f * angle), 0.0f, std::cos(0.5f * angle)); }
float4 QuatAboutZ(float angle) { return float4(0.0f, 0.0f, std::sin(0.5f * angle), std::cos(0.5f * angle)); }

/// An angle of 2 atan2(), in (-2 pi, 2 pi], brought into (-pi, pi].
float WrapAngle(float angle)
{
    if (angle > kPi)
        return angle - 2.0f * kPi;
    if (angle <= -kPi)
        return angle + 2.0f * kPi;
    return angle;
}

/// The angles (x, y, z) of q = Rz(z) Ry(y) Rx(x).
float4 EulerAngles(const float4& q)
{
    const float test = q.w * q.y - q.x * q.z;
    if (std::fabs(test) > kEulerSingularity)
    {
        // Gimbal lock: x and z turn about one axis, so x takes the whole
        // turn (at +pi/2 the x angle minus the z angle, at -pi/2 their sum).
        return float4(WrapAngle(2.0f * std::atan2(q.x, q.w)), test > 0.0f ? kHalfPi : -kHalfPi, 0.0f, 0.0f);
    }
    const float x = std::atan2(2.0f * (q.w * q.x + q.y * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    const float y = float(std::asin(std::clamp(2.0 * double(test), -1.0, 1.0)));
    const float z = std::atan2(2.0f * (q.w * q.z + q.x * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
    return float4(x, y, z, 0.0f);
}

/// 2 atan(y / x) per lane x, y, z (w 0), the three ratios from one
/// clamped reciprocal: a zero x gives the quarter turn, never a NaN.
float4 HalfTangentAngles(const float4& y, const float4& x)
{
    const float4 ratio = math::store(math::mulFinite(math::load(y), math::rcp(math::load(x))));
    return float4(2.0f * std::atan(ratio.x), 2.0f * std::atan(ratio.y), 2.0f * std::atan(ratio.z), 0.0f);
}

float ProjectOnLimit(float angle, float minimum, float maximum)
{
    const float limit = angle >= 0.0f ? maximum : -minimum;
    return limit != 0.0f ? angle / limit : 0.0f;
}

float UnprojectFromLimit(float value, float minimum, float maximum)
{
    return value >= 0.0f ? value * maximum : value * -minimum;
}
}  // namespace

void SkeletonGetDoF(float4& out, const Skeleton& skeleton, const SkeletonPose& pose, int32_t node)
{
    const float4 q = pose.m_X.Get()[node].q;
    const Axes* axes = AxesOf(skeleton, node);
    if (!axes)
    {
        out = float4(math::ratioFinite(q.x, q.w), math::ratioFinite(q.y, q.w), math::ratioFinite(q.z, q.w), 0.0f);
        return;
    }
    const float4 frame = math::quatMul(math::quatMul(math::quatConj(axes->m_PreQ), q), axes->m_PostQ);
    float4 angles;
    switch (axes->m_Type)
    {
        case kAxesSwingTwist:
        case kAxesTwistSwing:
        {
            const float4 twist = math::normalize(float4(frame.x, 0.0f, 0.0f, frame.w));
            const float4 swing = axes->m_Type == kAxesSwingTwist ? math::quatMul(frame, math::quatConj(twist))
                                                                  : math::quatMul(math::quatConj(twist), frame);
            angles = HalfTangentAngles(float4(frame.x, swing.y, swing.z, 0.0f), float4(frame.w, swing.w, swing.w, 1.0f));
            break;
        }
        case kAxesEuler: angles = EulerAngles(frame); break;
        default:
            angles = HalfTangentAngles(frame, float4(frame.w, frame.w, frame.w, 1.0f));
            break;
    }
    if (axes->m_Type != kAxesEuler)
        angles = angles * axes->m_Sgn;
    const Limit& limit = axes->m_Limit;
    out = float4(ProjectOnLimit(angles.x, limit.m_Min.x, limit.m_Max.x),
                 ProjectOnLimit(angles.y, limit.m_Min.y, limit.m_Max.y),
                 ProjectOnLimit(angles.z, limit.m_Min.z, limit.m_Max.z), 0.0f);
}

void SkeletonSetDoF(const Skeleton& skeleton, SkeletonPose& pose, const float4& values, int32_t node)
{
    float4& q = pose.m_X.Get()[node].q;
    const Axes* axes = AxesOf(skeleton, node);
    if (!axes)
    {
        q = math::normalize(float4(values.x, values.y, values.z, 1.0f));
        return;
    }
    float4 frame;
    if (axes->m_Type == kAxesEuler)
    {
        frame = math::quatMul(math::quatMul(QuatAboutZ(values.z), QuatAboutY(values.y)), QuatAboutX(values.x));
    }
    else
    {
        const Limit& limit = axes->m_Limit;
        const float4 angles = float4(UnprojectFromLimit(values.x, limit.m_Min.x, limit.m_Max.x),
                                     UnprojectFromLimit(values.y, limit.m_Min.y, limit.m_Max.y),
                                     UnprojectFromLimit(values.z, limit.m_Min.z, limit.m_Max.z), 0.0f) *
                              axes->m_Sgn;
        const float tx = std::tan(0.5f * angles.x), ty = std::tan(0.5f * angles.y), tz = std::tan(0.5f * angles.z);
        if (axes->m_Type == kAxesSwingTwist || axes->m_Type == kAxesTwistSwing)
        {
            const float4 twist = math::normalize(float4(tx, 0.0f, 0.0f, 1.0f));
            const float4 swing = math::normalize(float4(0.0f, ty, tz, 1.0f));
            frame = axes->m_Type == kAxesSwingTwist ? math::quatMul(swing, twist) : math::quatMul(twist, swing);
        }
        else
        {
            frame = math::normalize(float4(tx, ty, tz, 1.0f));
        }
    }
    q = math::normalize(math::quatMul(math::quatMul(axes->m_PreQ, frame), math::quatConj(axes->m_PostQ)));
}

void SkeletonAimNode(const Skeleton& skeleton, const float4& direction, float4& rotation, int32_t node)
{
    const Axes* axes = AxesOf(skeleton, node);
    if (!axes)
        return;
    const float4 boneAxis(1.0f, 0.0f, 0.0f, 0.0f);
    const float4 target =
        math::quatRotate(math::quatMul(math::normalize(direction), axes->m_PostQ), boneAxis);
    const float4 current = math::quatRotate(math::quatMul(rotation, axes->m_PostQ), boneAxis);
    const float w = 1.0f + math::dot3(current, target);
    float4 turn;
    if (w <= 1e-6f)
    {
        turn = math::quatHalfTurnAcross(current);
    }
    else
    {
        const float4 axis = math::cross(current, target);
        turn = math::normalize(float4(axis.x, axis.y, axis.z, w));
    }
    rotation = math::normalize(math::quatMul(turn, rotation));
}

void SkeletonStretchLimb(const Skeleton& skeleton, int32_t top, int32_t middle, int32_t end, const float4& goal,
                         const float4& stretch, SkeletonPose& local, const SkeletonPose& global)
{
    const xform* g = global.m_X.Get();
    const float upper = math::length3(g[middle].t - g[top].t);
    const float lower = math::length3(g[end].t - g[middle].t);
    const float reach = math::ratioFinite(math::length3(goal - g[top].t), upper + lower);
    const float s = stretch.x;
    if (!(reach > 1.0f - s))
        return;
    const float x = std::clamp(math::ratioFinite(reach - (1.0f - s), 2.0f * s), 0.0f, 1.0f);
    const float factor = 1.0f + s * x * x;
    xform* l = local.m_X.Get();
    l[middle].t = l[middle].t * factor;
    l[end].t = l[end].t * factor;
}

void SkeletonTwoBoneIK(const Skeleton& skeleton, int32_t top, int32_t middle, int32_t end, const float4& goal,
                       float weight, SkeletonPose& local, SkeletonPose& global)
{
    const Node* nodes = skeleton.m_Node.Get();
    xform* l = local.m_X.Get();
    xform* g = global.m_X.Get();
    const float4 topBefore = l[top].q;
    const float4 middleBefore = l[middle].q;

    // The middle joint bends about one axis: it keeps its twist, drops its
    // side swing and keeps most of its bend.
    float4 values;
    SkeletonGetDoF(values, skeleton, local, middle);
    SkeletonSetDoF(skeleton, local, values * float4(1.0f, 0.0f, 0.9f, 0.0f), middle);
    SkeletonPoseComputeGlobalChain(skeleton, local, global, end, top);

    // Bend: the law of cosines gives the middle angle that puts end at the
    // goal's distance from top; turn by the difference about the normal of
    // the limb's plane.
    const float4 upperBone = g[middle].t - g[top].t;
    const float4 lowerBone = g[end].t - g[middle].t;
    const float upper = math::length3(upperBone), lower = math::length3(lowerBone);
    const float reach = std::min(math::length3(goal - g[top].t), upper + lower);
    const float4 normal = math::cross(lowerBone, upperBone);
    float4 bent = l[middle].q;
    const float lengths = upper * lower;
    if (math::dot3(normal, normal) > 1e-10f * lengths * lengths)
    {
        // The law of cosines in its half-angle form, and the current angle
        // from atan2: arc cosines lose half the digits near a straight limb,
        // which is where unreachable goals put it.
        const float shorter = upper - lower, longer = upper + lower;
        const float target = 2.0f * std::atan2(std::sqrt(std::max(0.0f, reach * reach - shorter * shorter)),
                                               std::sqrt(std::max(0.0f, longer * longer - reach * reach)));
        const float current = std::atan2(math::length3(normal), -math::dot3(upperBone, lowerBone));
        const float half = 0.5f * (target - current);
        const float4 parentQ = g[nodes[middle].m_ParentId].q;
        const float4 axis = math::quatRotate(math::quatConj(parentQ), math::normalize3(normal)) * std::sin(half);
        bent = math::normalize(math::quatMul(float4(axis.x, axis.y, axis.z, std::cos(half)), l[middle].q));
    }
    const float4 middleAligned = math::store(math::quatAlign(math::load(middleBefore), math::load(bent)));
    l[middle].q = math::normalize(middleBefore + (middleAligned - middleBefore) * weight);
    // Only the middle turned: the top's global (and so its local transform,
    // which the globals would give back) is current.
    SkeletonPoseComputeGlobalChain(skeleton, local, global, end, middle);

    // Aim: turn top so that top-to-end points at the goal.
    const float4 turn = math::quatFromTo(g[end].t - g[top].t, goal - g[top].t);
    const float4 topGlobal = math::quatMul(turn, g[top].q);
    const int32_t topParent = nodes[top].m_ParentId;
    const float4 solved = math::normalize(
        topParent < 0 ? topGlobal : math::quatMul(math::quatConj(g[topParent].q), topGlobal));

    const float keep = powf(1.0f - weight, 4.0f);
    const float4 topAligned = math::store(math::quatAlign(math::load(solved), math::load(topBefore)));
    l[top].q = math::normalize(solved + (topAligned - solved) * keep);
    SkeletonPoseComputeGlobalChain(skeleton, local, global, end, top);
}
}  // namespace kelvora::skeleton
