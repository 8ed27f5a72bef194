/*
 * Interpolates unit quaternions and converts rotations to and from matrices, Euler angles and
 * direction pairs. Euler extraction, look rotations and from-to rotations go through a 3x3 matrix,
 * and the last two return through MatrixToQuaternion, which normalizes its result. The functions
 * share no state.
 */
#include "Runtime/Math/Quaternion.h"

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

Quaternionf Slerp(const Quaternionf& q1, const Quaternionf& q2In, float t)
{
    Quaternionf q2 = q2In;
    float cosine = Dot(q1, q2);
    if (cosine < 0.0f)
    {
        // q and -q are the same rotation; take the short way round.
        q2 = -q2;
        cosine = -cosine;
    }
    // After the flip the cosine is not negative, so below 0.95 sin(angle) stays above about 0.31
    // and the division is well conditioned. At cosine 0 and t = 0.5 both weights are sin(π/4) ≈
    // 0.707.
    if (cosine < 0.95f)
    {
        const float angle = std::acos(cosine);
        return (q1 * std::sin((1.0f - t) * angle) + q2 * std::sin(t * angle)) / std::sin(angle);
    }
    // Close rotations: the sines lose precision, so interpolate linearly.
    return Normalize(q1 + (q2 - q1) * t);
}

Quaternionf EulerToQuaternion(const Vector3f& eulerRadians)
{
    // A unit quaternion holds the sine and cosine of half the turn: 90° about x gives sx and cx of
    // about 0.707.
    const float cx = std::cos(eulerRadians.x * 0.5f), sx = std::sin(eulerRadians.x * 0.5f);
    const float cy = std::cos(eulerRadians.y * 0.5f), sy = std::sin(eulerRadians.y * 0.5f);
    const float cz = std::cos(eulerRadians.z * 0.5f), sz = std::sin(eulerRadians.z * 0.5f);
    const Quaternionf qx(sx, 0.0f, 0.0f, cx);
    const Quaternionf qy(0.0f, sy, 0.0f, cy);
    const Quaternionf qz(0.0f, 0.0f, sz, cz);
    return (qy * qx) * qz;
}

bool QuaternionToEuler(const Quaternionf& q, Vector3f& outEulerRadians)
{
    // Cleared first, so the caller's old angles are gone even when the conversion reports false.
    outEulerRadians = Vector3f();
    Matrix3x3f m;
    QuaternionToMatrix(q, m);
    return MatrixToEuler(m, outEulerRadians);
}

namespace
{
// Writes the rotation of q into a matrix of either size through its
// (row, column) accessor.
template <typename MatrixType>
void WriteQuaternionRotation(const Quaternionf& q, MatrixType& m)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // The doubled terms assume a unit q. For a quarter turn about z (z = w ≈ 0.707), zz and wz are
    // 1, so column 0 becomes (0, 1, 0): x turns to y.
    const float x2 = x * 2.0f, y2 = y * 2.0f, z2 = z * 2.0f;
    const float xx = x * x2, yy = y * y2, zz = z * z2;
    const float xy = x * y2, xz = x * z2, yz = y * z2;
    const float wx = w * x2, wy = w * y2, wz = w * z2;
    m.Get(0, 0) = 1.0f - (yy + zz);
    m.Get(1, 0) = xy + wz;
    m.Get(2, 0) = xz - wy;
    m.Get(0, 1) = xy - wz;
    m.Get(1, 1) = 1.0f - (xx + zz);
    m.Get(2, 1) = yz + wx;
    m.Get(0, 2) = xz + wy;
    m.Get(1, 2) = yz - wx;
    m.Get(2, 2) = 1.0f - (xx + yy);
}
}  // namespace

void QuaternionToMatrix(const Quaternionf& q, Matrix3x3f& outMatrix) { WriteQuaternionRotation(q, outMatrix); }

void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& outMatrix)
{
    WriteQuaternionRotation(q, outMatrix);
    // The template writes the 3x3 part alone; this fills the bottom row and a zero translation, so
    // outMatrix may arrive uninitialized.
    outMatrix[3] = outMatrix[7] = outMatrix[11] = 0.0f;
    outMatrix[12] = outMatrix[13] = outMatrix[14] = 0.0f;
    outMatrix[15] = 1.0f;
}

void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& outQuaternion)
{
    Quaternionf& q = outQuaternion;
    const float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    // For a rotation the trace is 4w² - 1, so a positive one means |w| > 0.5 and a safe divisor.
    // Identity: trace 3, s = 2, w = 1.
    if (trace > 0.0f)
    {
        float s = std::sqrt(trace + 1.0f);
        q.w = s * 0.5f;
        s = 0.5f / s;
        q.x = (m.Get(2, 1) - m.Get(1, 2)) * s;
        q.y = (m.Get(0, 2) - m.Get(2, 0)) * s;
        q.z = (m.Get(1, 0) - m.Get(0, 1)) * s;
    }
    else
    {
        // Start from the largest diagonal element for precision.
        constexpr int kNext[3] = {1, 2, 0};
        int i = 0;
        if (m.Get(1, 1) > m.Get(0, 0))
            i = 1;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        // j and k follow i cyclically, which keeps the signs of the differences right. A half turn
        // about y has diagonal (-1, 1, -1): i = 1, s = 2, q.y = 1, w = 0.
        const int j = kNext[i];
        const int k = kNext[j];
        float s = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        q[i] = s * 0.5f;
        s = 0.5f / s;
        q.w = (m.Get(k, j) - m.Get(j, k)) * s;
        q[j] = (m.Get(i, j) + m.Get(j, i)) * s;
        q[k] = (m.Get(i, k) + m.Get(k, i)) * s;
    }
    q = Normalize(q);
}

void MatrixToQuaternion(const Matrix4x4f& m, Quaternionf& outQuaternion)
{
    MatrixToQuaternion(Matrix3x3f::FromMatrix4x4(m), outQuaternion);
}

bool LookRotationToQuaternion(const Vector3f& view, const Vector3f& up, Quaternionf& outQuaternion)
{
    // Built in a local, so a failure leaves outQuaternion alone.
    Matrix3x3f m;
    if (!LookRotationToMatrix(view, up, m))
        return false;
    MatrixToQuaternion(m, outQuaternion);
    return true;
}

Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to)
{
    const float fromLength = Magnitude(from);
    const float toLength = Magnitude(to);
    // Tested before the divisions below, which need non-zero lengths.
    if (fromLength < kVector3Epsilon || toLength < kVector3Epsilon)
        return Quaternionf::Identity();
    Matrix3x3f m;
    FromToRotation(from / fromLength, to / toLength, m);
    Quaternionf q;
    MatrixToQuaternion(m, q);
    return q;
}
