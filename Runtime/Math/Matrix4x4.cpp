/*
 * Builds, edits, compares and inverts column-major 4x4 float matrices, and runs arrays of points
 * through them. The setters build a matrix in place from parts such as a position, a rotation or
 * projection bounds, while Scale and Translate multiply onto the right of what is already there;
 * both return the matrix so calls can be chained. The two inverses only forward to an SSE2 or AVX2
 * kernel, picked by one flag that they share. The point loops rest on the inline MultiplyPoint3
 * and MultiplyVector3, which differ only in whether the translation is added.
 */
#include "Runtime/Math/Matrix4x4.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4Simd.h"
#include "Runtime/Math/Quaternion.h"

// --- Construction -----------------------------------------------------------

Matrix4x4f Matrix4x4f::FromMatrix3x3(const Matrix3x3f& m)
{
    // The member initializer zeroes all 16 elements, so row 3 and column 3 need only element 15
    // set afterwards.
    Matrix4x4f result;
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
            result.Get(row, column) = m.Get(row, column);
    }
    result.m_Data[15] = 1.0f;
    return result;
}

Matrix4x4f& Matrix4x4f::SetZero()
{
    for (float& element : m_Data)
        element = 0.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    SetZero();
    m_Data[0] = m_Data[5] = m_Data[10] = m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& s)
{
    SetZero();
    m_Data[0] = s.x;
    m_Data[5] = s.y;
    m_Data[10] = s.z;
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& t)
{
    SetIdentity();
    m_Data[12] = t.x;
    m_Data[13] = t.y;
    m_Data[14] = t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetBasisTransposed(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    // With orthonormal a, b and c this is the inverse of the rotation that has them as columns:
    // MultiplyVector3 then returns (a·v, b·v, c·v).
    SetIdentity();
    const Vector3f* rows[3] = {&a, &b, &c};
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
            Get(row, column) = (*rows[row])[column];
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPositionAndOrthoNormalBasis(const Vector3f& p, const Vector3f& x, const Vector3f& y,
                                                         const Vector3f& z)
{
    // The loop writes all 16 elements, so the old contents need no clearing. Nothing checks that
    // the axes are orthonormal.
    const Vector3f* columns[4] = {&x, &y, &z, &p};
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 3; ++row)
            Get(row, column) = (*columns[column])[row];
        Get(3, column) = column == 3 ? 1.0f : 0.0f;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::Scale(const Vector3f& s)
{
    // Row 3 is scaled too, which keeps the product right for a projection as well as for an affine
    // matrix.
    for (int row = 0; row < 4; ++row)
    {
        Get(row, 0) *= s.x;
        Get(row, 1) *= s.y;
        Get(row, 2) *= s.z;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::Translate(const Vector3f& t)
{
    // Only column 3 changes, by the old axes weighted with t. On a matrix that scales by 2,
    // Translate((1, 0, 0)) therefore adds 2 to element 12, not 1.
    for (int row = 0; row < 4; ++row)
        Get(row, 3) += Get(row, 0) * t.x + Get(row, 1) * t.y + Get(row, 2) * t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    for (int row = 0; row < 4; ++row)
    {
        // Starting right of the diagonal visits each pair once; a full loop would swap every pair
        // back.
        for (int column = row + 1; column < 4; ++column)
            std::swap(Get(row, column), Get(column, row));
    }
    return *this;
}

double Matrix4x4f::GetDeterminant() const
{
    double m[4][4];
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
            m[row][column] = Get(row, column);
    }
    // 2x2 minors of rows 2 and 3, then expansion along row 0 through row 1.
    const double s01 = m[2][0] * m[3][1] - m[2][1] * m[3][0];
    const double s02 = m[2][0] * m[3][2] - m[2][2] * m[3][0];
    const double s03 = m[2][0] * m[3][3] - m[2][3] * m[3][0];
    const double s12 = m[2][1] * m[3][2] - m[2][2] * m[3][1];
    const double s13 = m[2][1] * m[3][3] - m[2][3] * m[3][1];
    const double s23 = m[2][2] * m[3][3] - m[2][3] * m[3][2];
    // c0 to c3 are the 3x3 determinants of rows 1 to 3 with column 0, 1, 2 or 3 left out. For
    // diag(2, 3, 4, 1), s23 = 4 and c0 = 3 · 4 = 12, so the result is 2 · 12 = 24.
    const double c0 = m[1][1] * s23 - m[1][2] * s13 + m[1][3] * s12;
    const double c1 = m[1][0] * s23 - m[1][2] * s03 + m[1][3] * s02;
    const double c2 = m[1][0] * s13 - m[1][1] * s03 + m[1][3] * s01;
    const double c3 = m[1][0] * s12 - m[1][1] * s02 + m[1][2] * s01;
    return m[0][0] * c0 - m[0][1] * c1 + m[0][2] * c2 - m[0][3] * c3;
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& position, const Quaternionf& rotation)
{
    QuaternionToMatrix(rotation, *this);
    m_Data[12] = position.x;
    m_Data[13] = position.y;
    m_Data[14] = position.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    QuaternionToMatrix(rotation, *this);
    // Multiplying by S on the right scales whole columns of R. The position is stored afterwards
    // and so stays unscaled.
    for (int row = 0; row < 3; ++row)
    {
        Get(row, 0) *= scale.x;
        Get(row, 1) *= scale.y;
        Get(row, 2) *= scale.z;
    }
    m_Data[12] = position.x;
    m_Data[13] = position.y;
    m_Data[14] = position.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& position, const Quaternionf& rotation)
{
    // The conjugate is the inverse rotation only for a unit quaternion. It must be in place before
    // the next line, which turns -position by it through MultiplyVector3.
    QuaternionToMatrix(Conjugate(rotation), *this);
    const Vector3f translation = MultiplyVector3(-position);
    m_Data[12] = translation.x;
    m_Data[13] = translation.y;
    m_Data[14] = translation.z;
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovDegrees, float aspect, float zNear, float zFar)
{
    const float halfAngle = fovDegrees * 0.5f / 360.0f * 2.0f * 3.1415927f;
    const float cotangent = std::cos(halfAngle) / std::sin(halfAngle);
    // This call clears the matrix and puts the plain cotangent in element 0, so the division by
    // aspect has to follow it. For 90 degrees and aspect 2, the cotangent is about 1 and element 0
    // becomes about 0.5.
    SetPerspectiveCotan(cotangent, zNear, zFar);
    m_Data[0] = cotangent / aspect;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
    SetZero();
    const float depth = zNear - zFar;
    m_Data[0] = cotangent;
    m_Data[5] = cotangent;
    m_Data[10] = (zNear + zFar) / depth;
    // Makes w' = -z, with element 15 left at 0. For zNear 1 and zFar 3, elements 10 and 14 are -2
    // and -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1. Equal planes would divide by
    // zero.
    m_Data[11] = -1.0f;
    m_Data[14] = 2.0f * zNear * zFar / depth;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetZero();
    const float width = right - left;
    const float height = top - bottom;
    const float depth = zFar - zNear;
    // Maps left..right to -1..1: for 0 and 4, element 0 is 0.5 and element 12 is -1, so x = 4
    // gives 1. Bounds that coincide divide by zero.
    m_Data[0] = 2.0f / width;
    m_Data[5] = 2.0f / height;
    m_Data[10] = -2.0f / depth;
    m_Data[12] = -(left + right) / width;
    m_Data[13] = -(top + bottom) / height;
    m_Data[14] = -(zFar + zNear) / depth;
    m_Data[15] = 1.0f;
    return *this;
}

int Matrix4x4f::ComputeScaleKind(const Matrix4x4f& m, float& outScale, float tolerance)
{
    outScale = 1.0f;
    const float l0 = Magnitude(m.GetAxisX());
    const float l1 = Magnitude(m.GetAxisY());
    const float l2 = Magnitude(m.GetAxisZ());
    const float minLength = std::min(l0, std::min(l1, l2));
    const float maxLength = std::max(l0, std::max(l1, l2));
    const double lower = 1.0 - double(tolerance);
    const double upper = 1.0 + double(tolerance);
    if (minLength >= lower && maxLength <= upper)
        return 0;
    // Tests the ratio of longest to shortest column, so lengths 2, 2, 2 with tolerance 0.001 give
    // kind 1 and outScale 2. A zero-length column skips the division and ends as kind 2. The
    // comparison is strict: with tolerance 0, those same lengths give kind 2.
    if (minLength != 0.0f && double(maxLength) / double(minLength) < upper)
    {
        outScale = minLength;
        return 1;
    }
    return 2;
}

// --- Products and inverses --------------------------------------------------

void MultiplyMatrices3x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    // Each row of out is stored before the next row reads b again, so sharing storage with b would
    // corrupt the later rows.
    for (int row = 0; row < 3; ++row)
    {
        const float a0 = a.Get(row, 0), a1 = a.Get(row, 1), a2 = a.Get(row, 2);
        for (int column = 0; column < 3; ++column)
            out.Get(row, column) = a0 * b.Get(0, column) + a1 * b.Get(1, column) + a2 * b.Get(2, column);
        // The last row of b is taken as (0, 0, 0, 1), so a's translation is added once,
        // unmultiplied.
        out.Get(row, 3) = a.Get(row, 3) + a0 * b.Get(0, 3) + a1 * b.Get(1, 3) + a2 * b.Get(2, 3);
    }
    out.m_Data[3] = out.m_Data[7] = out.m_Data[11] = 0.0f;
    out.m_Data[15] = 1.0f;
}

namespace
{
// Chosen on first use; both paths give the same bits, so which one a call
// takes never shows in a result.
const bool s_UseAvx2 = matrix4x4simd::CpuHasAvx2();
}  // namespace

bool InvertMatrix4x4Full(const Matrix4x4f& in, Matrix4x4f& out)
{
    return s_UseAvx2 ? matrix4x4simd::InvertFullAvx2(in, out) : matrix4x4simd::InvertFullSse2(in, out);
}

bool InvertMatrix4x4Affine(const Matrix4x4f& in, Matrix4x4f& out)
{
    // Row 3 of the input never affects the result, so a projection matrix is not rejected here.
    // The determinant limit also catches small scales: a uniform 0.0001 has det² of about 1e-24
    // and passes, while 0.00005 gives about 1.6e-26 and fails.
    return s_UseAvx2 ? matrix4x4simd::InvertAffineAvx2(in, out) : matrix4x4simd::InvertAffineSse2(in, out);
}

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
    {
        // Negated so that a NaN difference counts as unequal; this includes two equal infinities.
        // With tolerance 0 even identical matrices compare unequal.
        if (!(std::fabs(a.m_Data[i] - b.m_Data[i]) < tolerance))
            return false;
    }
    return true;
}

// --- Point arrays -----------------------------------------------------------

namespace
{
template <bool kWithTranslation>
void TransformPointsStrided(const Matrix4x4f& m, const char* in, int inStride, char* out, int outStride, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // memcpy: a stride need not keep the points aligned.
        Vector3f p;
        // The index is widened before multiplying, so on 64-bit targets a large array's byte
        // offset does not overflow int. With a stride of 32, point 2 is read at byte 64.
        std::memcpy(&p, in + std::ptrdiff_t(i) * inStride, sizeof p);
        const Vector3f result = kWithTranslation ? m.MultiplyPoint3(p) : m.MultiplyVector3(p);
        // Writes only the point's own bytes, leaving other data in an interleaved output element
        // untouched.
        std::memcpy(out + std::ptrdiff_t(i) * outStride, &result, sizeof result);
    }
}
}  // namespace

void TransformPoints3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
    // Each result is complete before it is stored, so out may equal in. An out that starts one
    // point after in would overwrite inputs not yet read.
    for (int i = 0; i < count; ++i)
        out[i] = m.MultiplyVector3(in[i]);
}

void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
    // Row 3 is not read and there is no divide by w, so a projection matrix does not give
    // projected points here.
    for (int i = 0; i < count; ++i)
        out[i] = m.MultiplyPoint3(in[i]);
}

void TransformPoints3x3Strided(const Matrix4x4f& m, const void* in, int inStride, void* out, int outStride, int count)
{
    TransformPointsStrided<false>(m, static_cast<const char*>(in), inStride, static_cast<char*>(out), outStride, count);
}

void TransformPoints3x4Strided(const Matrix4x4f& m, const void* in, int inStride, void* out, int outStride, int count)
{
    TransformPointsStrided<true>(m, static_cast<const char*>(in), inStride, static_cast<char*>(out), outStride, count);
}
