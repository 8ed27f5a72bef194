#pragma once
// Vector3f and the small inline operations every hot loop uses. The heavier
// vector functions (rotate towards, slerp, robust normalization) live in
// Vector3.cpp.
#include <cmath>

struct Vector3f
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3f() = default;
    constexpr Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    Vector3f& operator+=(const Vector3f& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3f& operator-=(const Vector3f& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3f& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }

    friend constexpr bool operator==(const Vector3f& a, const Vector3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

/// Below this length a vector counts as zero (look, from-to and move rotations).
inline constexpr float kVector3Epsilon = 0.00001f;
inline constexpr Vector3f kZeroVector3f(0.0f, 0.0f, 0.0f);
/// The empty start of min/max bounds.
inline constexpr Vector3f kInfinityVector3f(INFINITY, INFINITY, INFINITY);

inline Vector3f operator+(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector3f operator-(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector3f operator-(const Vector3f& a) { return Vector3f(-a.x, -a.y, -a.z); }
inline Vector3f operator*(const Vector3f& a, float s) { return Vector3f(a.x * s, a.y * s, a.z * s); }
inline Vector3f operator*(float s, const Vector3f& a) { return Vector3f(a.x * s, a.y * s, a.z * s); }
inline Vector3f operator/(const Vector3f& a, float s) { return Vector3f(a.x / s, a.y / s, a.z / s); }

inline float Dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
/// Component-wise product.
inline Vector3f Scale(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }
inline float SqrMagnitude(const Vector3f& v) { return Dot(v, v); }
inline float Magnitude(const Vector3f& v) { return std::sqrt(Dot(v, v)); }
/// v divided by its length; the caller guarantees a non-zero length.
inline Vector3f Normalize(const Vector3f& v) { return v / Magnitude(v); }
/// v normalized, or returnIfZero when v is not longer than kVector3Epsilon.
inline Vector3f NormalizeSafe(const Vector3f& v, const Vector3f& returnIfZero = kZeroVector3f)
{
    const float length = Magnitude(v);
    return length > kVector3Epsilon ? v / length : returnIfZero;
}
inline Vector3f Abs(const Vector3f& v) { return Vector3f(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }
inline Vector3f Min(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}
inline Vector3f Max(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}
inline Vector3f Lerp(const Vector3f& a, const Vector3f& b, float t) { return a + (b - a) * t; }
inline bool CompareApproximately(const Vector3f& a, const Vector3f& b, float maxDistance = 0.00001f)
{
    return SqrMagnitude(a - b) <= maxDistance * maxDistance;
}

/// A unit vector perpendicular to the unit vector n.
Vector3f OrthoNormalVector(const Vector3f& n);
/// Makes u unit length ((1, 0, 0) when too short) and v a unit vector
/// perpendicular to it (OrthoNormalVector(u) when v is too close to u's line).
void OrthoNormalize(Vector3f& inOutU, Vector3f& inOutV);
/// current moved by at most maxDistance towards target; target itself once in reach.
Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDistance);
/// current turned by at most maxRadians towards target, its length changed by
/// at most maxMagnitude; falls back to MoveTowards for short or aligned vectors.
Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadians, float maxMagnitude);
/// Spherical interpolation of direction and linear interpolation of length.
Vector3f Slerp(const Vector3f& a, const Vector3f& b, float t);
/// A unit vector for vectors of any size. Components below kVector3Epsilon
/// count as zero; a zero vector gives (0, 1, 0) with outInverseLength 0.
Vector3f NormalizeRobust(const Vector3f& v, float& outInverseLength);
