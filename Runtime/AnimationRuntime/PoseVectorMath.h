#pragma once
// Three-lane vector helpers shared by the muscle, limb and human pose code:
// lengths, the shortest rotation between two directions, and the angle
// helpers of the muscle conversions. Degenerate inputs (zero or opposite
// vectors) give finite answers, never NaNs.
#include <cmath>

#include "Runtime/AnimationRuntime/Memory/Float4Math.h"

namespace kelvora::math
{
inline float dot3(const float4& a, const float4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float4 cross(const float4& a, const float4& b) { return store(cross3(load(a), load(b))); }
/// |v| over x, y, z; 0 for a zero vector.
inline float length3(const float4& v)
{
    const float squared = dot3(v, v);
    return squared > 0.0f ? std::sqrt(squared) : 0.0f;
}
/// (x, y, z, 0) over its length; a zero vector stays zero.
inline float4 normalize3(const float4& v)
{
    const float4 xyz(v.x, v.y, v.z, 0.0f);
    return store(_mm_mul_ps(load(xyz), rsqrt(dot4(load(xyz), load(xyz)))));
}
inline float4 quatIdentity() { return float4(0.0f, 0.0f, 0.0f, 1.0f); }
/// The half turn about an axis perpendicular to c (c x X, else c x Y): the
/// turn from c to its exact opposite, which has no unique shortest form.
inline float4 quatHalfTurnAcross(const float4& c)
{
    float4 axis = cross(c, float4(1.0f, 0.0f, 0.0f, 0.0f));
    if (dot3(axis, axis) < 1e-12f)
        axis = cross(c, float4(0.0f, 1.0f, 0.0f, 0.0f));
    axis = normalize3(axis);
    return float4(axis.x, axis.y, axis.z, 0.0f);
}
/// The shortest rotation that turns direction a into direction b:
/// normalize(cross(a, b), |a| |b| + dot(a, b)). Zero vectors give the
/// identity; opposite ones a half turn about a perpendicular axis.
inline float4 quatFromTo(const float4& a, const float4& b)
{
    const float aa = dot3(a, a), bb = dot3(b, b);
    if (!(aa * bb > 0.0f))
        return quatIdentity();
    const float lengths = std::sqrt(aa * bb);
    const float4 axis = cross(a, b);
    const float w = lengths + dot3(a, b);
    if (w <= 1e-6f * lengths)
        return quatHalfTurnAcross(a);
    return normalize(float4(axis.x, axis.y, axis.z, w));
}
/// b * rcp(a) without a division: a zero a gives a huge finite factor.
inline float ratioFinite(float b, float a) { return _mm_cvtss_f32(mulFinite(splat(b), rcp(splat(a)))); }
}  // namespace kelvora::math
