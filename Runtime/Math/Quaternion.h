#pragma once
// Quaternionf (x, y, z, w) and its inline operations. Rotation quaternions are
// unit length; nothing here re-normalizes its input. The conversions to and
// from matrices and Euler angles live in Quaternion.cpp.
#include <cmath>

#include "Runtime/Math/Vector3.h"

struct Matrix3x3f;
struct Matrix4x4f;

struct Quaternionf
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternionf() = default;
    constexpr Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    static constexpr Quaternionf Identity() { return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f); }

    friend constexpr bool operator==(const Quaternionf& a, const Quaternionf& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
};

inline Quaternionf operator+(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline Quaternionf operator-(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline Quaternionf operator-(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, -q.w); }
inline Quaternionf operator*(const Quaternionf& q, float s) { return Quaternionf(q.x * s, q.y * s, q.z * s, q.w * s); }
inline Quaternionf operator*(float s, const Quaternionf& q) { return q * s; }
inline Quaternionf operator/(const Quaternionf& q, float s) { return Quaternionf(q.x / s, q.y / s, q.z / s, q.w / s); }

/// Hamilton product: the rotation b followed by a.
inline Quaternionf operator*(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                       a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                       a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                       a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

inline float Dot(const Quaternionf& a, const Quaternionf& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float SqrMagnitude(const Quaternionf& q) { return Dot(q, q); }
inline float Magnitude(const Quaternionf& q) { return std::sqrt(Dot(q, q)); }
inline Quaternionf Normalize(const Quaternionf& q) { return q / Magnitude(q); }
inline Quaternionf Conjugate(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, q.w); }
/// The inverse of a unit quaternion.
inline Quaternionf Inverse(const Quaternionf& q) { return Conjugate(q); }

/// v turned by the unit quaternion q: v + 2w (u × v) + 2 u × (u × v) with u = q.xyz.
inline Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v)
{
    const Vector3f u(q.x, q.y, q.z);
    const Vector3f t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}

inline bool CompareApproximately(const Quaternionf& a, const Quaternionf& b, float epsilon = 0.00001f)
{
    // q and -q are the same rotation.
    return std::fabs(Dot(a, b)) > 1.0f - epsilon;
}

/// Spherical interpolation the short way; t is not clamped.
Quaternionf Slerp(const Quaternionf& q1, const Quaternionf& q2, float t);
/// q = qy ⊗ qx ⊗ qz: turned about z, then x, then y (radians).
Quaternionf EulerToQuaternion(const Vector3f& eulerRadians);
/// Euler angles in [0, 2π); false in gimbal lock (see MatrixToEuler).
bool QuaternionToEuler(const Quaternionf& q, Vector3f& outEulerRadians);
void QuaternionToMatrix(const Quaternionf& q, Matrix3x3f& outMatrix);
void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& outMatrix);
/// The rotation of an orthonormal 3x3 basis, normalized.
void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& outQuaternion);
/// The same for the upper 3x3 of m.
void MatrixToQuaternion(const Matrix4x4f& m, Quaternionf& outQuaternion);
/// The rotation whose forward (z) is view and whose up is as close to up as
/// possible. False, with outQuaternion untouched, for a degenerate basis.
bool LookRotationToQuaternion(const Vector3f& view, const Vector3f& up, Quaternionf& outQuaternion);
/// The shortest rotation taking from onto to; identity when either is shorter than kVector3Epsilon.
Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to);
