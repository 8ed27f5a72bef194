/*
 * Builds, combines and inverts 3x3 matrices, and converts rotations from axis and angle, vector
 * pairs or view and up directions, and to Euler angles. The chaining members change the matrix in
 * place and return it, while inversion detours through a 4x4 matrix. The free functions write to
 * an output parameter and handle degenerate directions before dividing by a length that would
 * vanish.
 */
#include "Runtime/Math/Matrix3x3.h"

#include <utility>

#include "Runtime/Math/Matrix4x4.h"

Matrix3x3f Matrix3x3f::FromMatrix4x4(const Matrix4x4f& m)
{
    Matrix3x3f result;
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
            result.Get(row, column) = m.Get(row, column);
    }
    return result;
}

Matrix3x3f& Matrix3x3f::SetIdentity()
{
    SetZero();
    // Column-major storage puts the diagonal at indices 0, 4 and 8.
    m_Data[0] = m_Data[4] = m_Data[8] = 1.0f;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
    for (float& element : m_Data)
        element = 0.0f;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetBasisTransposed(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    // For orthonormal a, b and c the result is the inverse of the matrix having them as columns.
    const Vector3f* rows[3] = {&a, &b, &c};
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
            Get(row, column) = (*rows[row])[column];
    }
    return *this;
}

Matrix3x3f& Matrix3x3f::SetScale(const Vector3f& s)
{
    SetZero();
    m_Data[0] = s.x;
    m_Data[4] = s.y;
    m_Data[8] = s.z;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetAxisAngle(const Vector3f& axis, float angleRadians)
{
    const float s = std::sin(angleRadians);
    const float c = std::cos(angleRadians);
    // A quarter turn about z has s = 1 and c = 0, so element (1, 0) is 1 and (0, 1) is -1: x turns
    // to y.
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    Get(0, 0) = c + t * x * x;
    Get(1, 0) = t * x * y + s * z;
    Get(2, 0) = t * x * z - s * y;
    Get(0, 1) = t * x * y - s * z;
    Get(1, 1) = c + t * y * y;
    Get(2, 1) = t * y * z + s * x;
    Get(0, 2) = t * x * z + s * y;
    Get(1, 2) = t * y * z - s * x;
    Get(2, 2) = c + t * z * z;
    return *this;
}

Matrix3x3f& Matrix3x3f::operator*=(const Matrix3x3f& o)
{
    // Collected separately because every element of a row is still needed while that row is
    // computed, and o may be this same matrix.
    Matrix3x3f product;
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            product.Get(row, column) =
                Get(row, 0) * o.Get(0, column) + Get(row, 1) * o.Get(1, column) + Get(row, 2) * o.Get(2, column);
        }
    }
    *this = product;
    return *this;
}

Matrix3x3f& Matrix3x3f::Transpose()
{
    std::swap(Get(0, 1), Get(1, 0));
    std::swap(Get(0, 2), Get(2, 0));
    std::swap(Get(1, 2), Get(2, 1));
    return *this;
}

bool Matrix3x3f::Invert()
{
    Matrix4x4f wide = Matrix4x4f::FromMatrix3x3(*this);
    // The result is copied back even when the inversion fails, so the old contents are lost either
    // way.
    const bool inverted = InvertMatrix4x4Full(wide, wide);
    *this = FromMatrix4x4(wide);
    return inverted;
}

bool Matrix3x3f::InvertTranspose()
{
    // A scale of (2, 1, 1) becomes (0.5, 1, 1), which keeps normals perpendicular to the scaled
    // surface.
    const bool inverted = Invert();
    Transpose();
    return inverted;
}

void FromToRotation(const Vector3f& from, const Vector3f& to, Matrix3x3f& outMatrix)
{
    const float e = Dot(from, to);
    // Nearly equal vectors have a cross product close to zero, and h below would divide by its
    // squared length.
    if (double(e) > 0.999999)
    {
        outMatrix.SetIdentity();
        return;
    }
    if (double(e) < -0.999999)
    {
        // Opposite vectors: a half turn about an axis perpendicular to from.
        Vector3f u(0.0f, from.z, -from.y);
        // When from lies along x the first choice vanishes, so a perpendicular in the xz plane is
        // used.
        if (double(from.y * from.y + from.z * from.z) < 0.000001)
            u = Vector3f(-from.z, 0.0f, from.x);
        u = Normalize(u);
        // w is the axis of the half turn. For from = (1, 0, 0), u is (0, 0, 1), w is (0, 1, 0) and
        // the matrix is diag(-1, 1, -1).
        const Vector3f w = Cross(u, from);
        for (int row = 0; row < 3; ++row)
        {
            for (int column = 0; column < 3; ++column)
                outMatrix.Get(row, column) = w[row] * w[column] - from[row] * from[column] - u[row] * u[column];
        }
        return;
    }

    const Vector3f v = Cross(from, to);
    // For unit vectors this equals 1 / (1 + e), so no angle or trigonometric call is needed.
    // Turning x to y gives e = 0, v = (0, 0, 1) and h = 1.
    const float h = (1.0f - e) / Dot(v, v);
    const float hvx = h * v.x;
    const float hvz = h * v.z;
    const float hvxy = hvx * v.y;
    const float hvxz = hvx * v.z;
    const float hvyz = h * v.y * v.z;
    outMatrix.Get(0, 0) = e + hvx * v.x;
    outMatrix.Get(0, 1) = hvxy - v.z;
    outMatrix.Get(0, 2) = hvxz + v.y;
    outMatrix.Get(1, 0) = hvxy + v.z;
    outMatrix.Get(1, 1) = e + h * v.y * v.y;
    outMatrix.Get(1, 2) = hvyz - v.x;
    outMatrix.Get(2, 0) = hvxz - v.y;
    outMatrix.Get(2, 1) = hvyz + v.x;
    outMatrix.Get(2, 2) = e + hvz * v.z;
}

bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3f& outMatrix)
{
    const float viewLength = Magnitude(view);
    if (viewLength < kVector3Epsilon)
    {
        outMatrix.SetIdentity();
        return false;
    }
    const Vector3f z = view / viewLength;
    // up need not be unit length or perpendicular to view, but a zero or very short one fails the
    // length test like a parallel one.
    Vector3f x = Cross(up, z);
    const float xLength = Magnitude(x);
    if (xLength < kVector3Epsilon)
    {
        outMatrix.SetIdentity();
        return false;
    }
    x /= xLength;
    // z and x are perpendicular unit vectors, so y needs no normalizing.
    const Vector3f y = Cross(z, x);
    // Written as "not within" so that a NaN basis fails the check too.
    if (!(std::fabs(SqrMagnitude(y) - 1.0f) < 0.000001f))
        return false;

    const Vector3f* columns[3] = {&x, &y, &z};
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
            outMatrix.Get(row, column) = (*columns[column])[row];
    }
    return true;
}

namespace
{
// Reports angles in [0, 2π) with a band of 0.0001 on both ends.
float WrapEulerAngle(float angle)
{
    constexpr float kTwoPi = 6.2831855f;
    // Tiny negative angles stay as they are, so rounding noise around 0 is not reported as almost
    // a full turn; -0.5 becomes about 5.783.
    if (angle < -0.0001f)
        return angle + kTwoPi;
    if (angle > 6.2830853f)
        return angle - kTwoPi;
    return angle;
}
}  // namespace

bool MatrixToEuler(const Matrix3x3f& m, Vector3f& outEulerRadians)
{
    const float m12 = m.Get(1, 2);
    // m12 is minus the sine of x, so the limit of 0.999 is reached about 2.6 degrees from straight
    // up or down.
    if (m12 < 0.999f && m12 > -0.999f)
    {
        outEulerRadians.x = WrapEulerAngle(std::asin(-m12));
        // Both arguments carry the same positive factor cos x, which atan2 cancels; it shrinks
        // towards zero near the limit.
        outEulerRadians.y = WrapEulerAngle(std::atan2(m.Get(0, 2), m.Get(2, 2)));
        outEulerRadians.z = WrapEulerAngle(std::atan2(m.Get(1, 0), m.Get(1, 1)));
        return true;
    }
    // Gimbal lock: only the sum (or difference) of y and z is defined, so z is 0.
    if (m12 <= -0.999f)
    {
        outEulerRadians.x = 1.5707964f;
        // With x at a quarter turn these elements are the sine and cosine of y - z, so y takes the
        // whole difference.
        outEulerRadians.y = WrapEulerAngle(std::atan2(m.Get(0, 1), m.Get(0, 0)));
    }
    else
    {
        // This is three quarters of a turn, the equivalent of -π/2 within the reported range; here
        // y takes the sum y + z.
        outEulerRadians.x = 4.712389f;
        outEulerRadians.y = WrapEulerAngle(std::atan2(-m.Get(0, 1), m.Get(0, 0)));
    }
    outEulerRadians.z = 0.0f;
    return false;
}
