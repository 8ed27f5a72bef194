#pragma once
// The lane arithmetic of float4 and xform. Every function works on the four
// lanes at once in an SSE2 register; normalisation and reciprocals start from
// the hardware estimates (_mm_rsqrt_ps, _mm_rcp_ps, about 12 bits) and take
// two Newton-Raphson steps, which brings them to full single precision
// without a division or a square root. Reciprocals clamp every intermediate
// to +-3.4028235e38, so a zero scale gives a huge but finite factor: a
// degenerate bone must never spread infinities or NaNs through a pose.
//
// Quaternions are (x, y, z, w), w the scalar part; a * b is the Hamilton
// product, b's rotation applied first.
#include <cfloat>
#include <cmath>
#include <emmintrin.h>

#include "Runtime/AnimationRuntime/Memory/Records.h"

namespace kelvora::math
{
using lanes = __m128;

inline lanes load(const float4& v) { return _mm_load_ps(&v.x); }
inline float4 store(lanes v)
{
    float4 r;
    _mm_store_ps(&r.x, v);
    return r;
}
inline lanes splat(float f) { return _mm_set1_ps(f); }

namespace lane_detail
{
template <int X, int Y, int Z, int W>
inline lanes swizzle(lanes v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(W, Z, Y, X));
}
inline lanes clampFinite(lanes v) { return _mm_min_ps(_mm_max_ps(v, splat(-FLT_MAX)), splat(FLT_MAX)); }
/// The sum of the four lanes in every lane.
inline lanes horizontalSum(lanes v)
{
    const lanes pairs = _mm_add_ps(v, swizzle<1, 0, 3, 2>(v));
    return _mm_add_ps(pairs, swizzle<2, 3, 0, 1>(pairs));
}
/// The sum of lanes x, y, z in every lane.
inline lanes horizontalSum3(lanes v)
{
    return _mm_add_ps(_mm_add_ps(swizzle<0, 0, 0, 0>(v), swizzle<1, 1, 1, 1>(v)), swizzle<2, 2, 2, 2>(v));
}
inline lanes signMask() { return _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u))); }
}  // namespace lane_detail

/// 1 / x per lane: estimate, two Newton steps, clamped; rcp(+-0) is
/// +-3.4028235e38.
inline lanes rcp(lanes x)
{
    using namespace lane_detail;
    lanes y = clampFinite(_mm_rcp_ps(x));
    y = clampFinite(_mm_mul_ps(y, _mm_sub_ps(splat(2.0f), _mm_mul_ps(x, y))));
    y = clampFinite(_mm_mul_ps(y, _mm_sub_ps(splat(2.0f), _mm_mul_ps(x, y))));
    return y;
}

/// 1 / sqrt(x) per lane: estimate and two Newton steps. x is raised to the
/// smallest normal float first, so rsqrt(0) is huge (about 1.08e19) and
/// finite, and a zero vector normalises to zero rather than NaN.
inline lanes rsqrt(lanes x)
{
    const lanes half = splat(0.5f), threeHalves = splat(1.5f);
    x = _mm_max_ps(x, splat(FLT_MIN));
    lanes y = _mm_rsqrt_ps(x);
    const lanes halfX = _mm_mul_ps(half, x);
    y = _mm_mul_ps(y, _mm_sub_ps(threeHalves, _mm_mul_ps(halfX, _mm_mul_ps(y, y))));
    y = _mm_mul_ps(y, _mm_sub_ps(threeHalves, _mm_mul_ps(halfX, _mm_mul_ps(y, y))));
    return y;
}

/// a * b per lane, clamped to +-3.4028235e38: a product with a clamped
/// reciprocal (a value over a zero scale) stays finite too.
inline lanes mulFinite(lanes a, lanes b) { return lane_detail::clampFinite(_mm_mul_ps(a, b)); }

inline lanes dot4(lanes a, lanes b) { return lane_detail::horizontalSum(_mm_mul_ps(a, b)); }

/// v scaled to unit length over its four lanes; a zero vector stays zero.
inline lanes normalize4(lanes v) { return _mm_mul_ps(v, rsqrt(dot4(v, v))); }

/// (-x, -y, -z, w).
inline lanes quatConj(lanes q) { return _mm_xor_ps(q, _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000u), int(0x80000000u), int(0x80000000u)))); }

/// The Hamilton product a * b.
inline lanes quatMul(lanes a, lanes b)
{
    using namespace lane_detail;
    // x = aw bx + ax bw + ay bz - az by
    // y = aw by - ax bz + ay bw + az bx
    // z = aw bz + ax by - ay bx + az bw
    // w = aw bw - ax bx - ay by - az bz
    const lanes aw = swizzle<3, 3, 3, 3>(a);
    const lanes ax = swizzle<0, 0, 0, 0>(a);
    const lanes ay = swizzle<1, 1, 1, 1>(a);
    const lanes az = swizzle<2, 2, 2, 2>(a);
    lanes r = _mm_mul_ps(aw, b);
    const lanes tx = _mm_mul_ps(ax, swizzle<3, 2, 1, 0>(b));  // ax*(bw, bz, by, bx)
    const lanes ty = _mm_mul_ps(ay, swizzle<2, 3, 0, 1>(b));  // ay*(bz, bw, bx, by)
    const lanes tz = _mm_mul_ps(az, swizzle<1, 0, 3, 2>(b));  // az*(by, bx, bw, bz)
    r = _mm_add_ps(r, _mm_xor_ps(tx, _mm_castsi128_ps(_mm_set_epi32(int(0x80000000u), 0, int(0x80000000u), 0))));
    r = _mm_add_ps(r, _mm_xor_ps(ty, _mm_castsi128_ps(_mm_set_epi32(int(0x80000000u), int(0x80000000u), 0, 0))));
    r = _mm_add_ps(r, _mm_xor_ps(tz, _mm_castsi128_ps(_mm_set_epi32(int(0x80000000u), 0, 0, int(0x80000000u)))));
    return r;
}

/// The cross product of the x, y, z lanes; w is 0.
inline lanes cross3(lanes a, lanes b)
{
    using namespace lane_detail;
    const lanes r = _mm_sub_ps(_mm_mul_ps(a, swizzle<1, 2, 0, 3>(b)), _mm_mul_ps(swizzle<1, 2, 0, 3>(a), b));
    return swizzle<1, 2, 0, 3>(r);
}

/// v's x, y, z rotated by the unit quaternion q: v + 2w (q x v) + 2 q x (q x v).
/// The w lane of the result is v's w.
inline lanes quatRotate(lanes q, lanes v)
{
    using namespace lane_detail;
    const lanes qv = _mm_and_ps(q, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
    const lanes t = _mm_add_ps(cross3(qv, v), cross3(qv, v));
    return _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(swizzle<3, 3, 3, 3>(q), t)), cross3(qv, t));
}

/// q's x, y, z multiplied by weight, then normalised: the rotation of q
/// scaled towards the identity.
inline lanes quatWeight(lanes q, float weight)
{
    return normalize4(_mm_mul_ps(q, _mm_set_ps(1.0f, weight, weight, weight)));
}

/// b negated when its four-lane dot product with a is negative, so both lie
/// in one hemisphere.
inline lanes quatAlign(lanes a, lanes b)
{
    const lanes negative = _mm_cmplt_ps(dot4(a, b), _mm_setzero_ps());
    return _mm_xor_ps(b, _mm_and_ps(negative, lane_detail::signMask()));
}

inline lanes abs4(lanes v) { return _mm_andnot_ps(lane_detail::signMask(), v); }
/// +-1 per lane, from the sign bit (so -0 gives -1).
inline lanes sign4(lanes v) { return _mm_or_ps(_mm_and_ps(v, lane_detail::signMask()), splat(1.0f)); }

/// sign(v) |v|^e per lane, the power by the library's powf.
inline float4 signedPow(const float4& v, float e)
{
    auto one = [e](float c) { return std::copysign(powf(std::fabs(c), e), c); };
    return float4(one(v.x), one(v.y), one(v.z), one(v.w));
}
/// The same with a power per lane: sign(v) |v|^e.
inline float4 signedPow(const float4& v, const float4& e)
{
    auto one = [](float c, float p) { return std::copysign(powf(std::fabs(c), p), c); };
    return float4(one(v.x, e.x), one(v.y, e.y), one(v.z, e.z), one(v.w, e.w));
}

// --- float4 forms --------------------------------------------------------------

inline float4 operator+(const float4& a, const float4& b) { return store(_mm_add_ps(load(a), load(b))); }
inline float4 operator-(const float4& a, const float4& b) { return store(_mm_sub_ps(load(a), load(b))); }
inline float4 operator*(const float4& a, const float4& b) { return store(_mm_mul_ps(load(a), load(b))); }
inline float4 operator*(const float4& a, float s) { return store(_mm_mul_ps(load(a), splat(s))); }
inline float4 rcp(const float4& v) { return store(rcp(load(v))); }
/// a / b per lane as a * rcp(b), clamped: finite for a zero b.
inline float4 divFinite(const float4& a, const float4& b) { return store(mulFinite(load(a), rcp(load(b)))); }
inline float4 rsqrt(const float4& v) { return store(rsqrt(load(v))); }
inline float dot(const float4& a, const float4& b) { return _mm_cvtss_f32(dot4(load(a), load(b))); }
inline float4 normalize(const float4& q) { return store(normalize4(load(q))); }
inline float4 quatConj(const float4& q) { return store(quatConj(load(q))); }
inline float4 quatMul(const float4& a, const float4& b) { return store(quatMul(load(a), load(b))); }
inline float4 quatRotate(const float4& q, const float4& v) { return store(quatRotate(load(q), load(v))); }

// --- xform ---------------------------------------------------------------------

/// b expressed in a's space, into the space of a's parent:
/// t = a.t + rotate(a.q, a.s b.t), q = normalize(a.q b.q), s = a.s b.s.
inline xform xformMul(const xform& a, const xform& b)
{
    const lanes as = load(a.s), aq = load(a.q);
    xform r;
    _mm_store_ps(&r.t.x, _mm_add_ps(load(a.t), quatRotate(aq, _mm_mul_ps(as, load(b.t)))));
    _mm_store_ps(&r.q.x, normalize4(quatMul(aq, load(b.q))));
    _mm_store_ps(&r.s.x, _mm_mul_ps(as, load(b.s)));
    return r;
}

/// b expressed in the space of a's parent, relative to a:
/// t = rotate(conj(a.q), b.t - a.t) rcp(a.s), q = normalize(conj(a.q) b.q),
/// s = b.s rcp(a.s). The products are clamped like rcp, so a zero parent
/// scale gives a huge but finite translation and scale.
inline xform xformInvMul(const xform& a, const xform& b)
{
    const lanes inverseScale = rcp(load(a.s)), inverseQ = quatConj(load(a.q));
    xform r;
    _mm_store_ps(&r.t.x, mulFinite(quatRotate(inverseQ, _mm_sub_ps(load(b.t), load(a.t))), inverseScale));
    _mm_store_ps(&r.q.x, normalize4(quatMul(inverseQ, load(b.q))));
    _mm_store_ps(&r.s.x, mulFinite(load(b.s), inverseScale));
    return r;
}
}  // namespace kelvora::math
