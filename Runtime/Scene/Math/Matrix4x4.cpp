#include "Runtime/Scene/Math/Matrix4x4.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include <emmintrin.h>  // SSE2 integer masks

#include "Runtime/Scene/Math/Matrix3x3.h"
#include "Runtime/Scene/Math/Matrix4x4Simd.h"
#include "Runtime/Scene/Math/Quaternion.h"

// --- Construction -----------------------------------------------------------

Matrix4x4f Matrix4x4f::FromMatrix3x3(const Matrix3x3f& m)
{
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
    for (int row = 0; row < 4; ++row)
        Get(row, 3) += Get(row, 0) * t.x + Get(row, 1) * t.y + Get(row, 2) * t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    for (int row = 0; row < 4; ++row)
    {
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
    for (int row = 0; row < 3; ++row)
    {
        const float a0 = a.Get(row, 0), a1 = a.Get(row, 1), a2 = a.Get(row, 2);
        for (int column = 0; column < 3; ++column)
            out.Get(row, column) = a0 * b.Get(0, column) + a1 * b.Get(1, column) + a2 * b.Get(2, column);
        out.Get(row, 3) = a.Get(row, 3) + a0 * b.Get(0, 3) + a1 * b.Get(1, 3) + a2 * b.Get(2, 3);
    }
    out.m_Data[3] = out.m_Data[7] = out.m_Data[11] = 0.0f;
    out.m_Data[15] = 1.0f;
}

namespace
{
// The elimination's helpers must inline: called out of line they pass the
// rows through memory and the inverse takes twice as long.
#define VORNA_MATH_INLINE inline __attribute__((always_inline))

// One row of the augmented system [M | I], held as two SSE halves.
struct AugmentedRow
{
    __m128 left;   // m(i, 0..3)
    __m128 right;  // row i of the identity, being turned into the inverse
};

template <int kLane>
VORNA_MATH_INLINE __m128 Splat(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}

// Partial pivoting compares neighbouring rows from the bottom up and swaps
// when the lower row's absolute value in the column is strictly larger. The
// swap is done with masks: pivot choices on real data are unpredictable, and
// a mispredicted branch costs more than the whole swap.
template <int kColumn>
VORNA_MATH_INLINE void SwapIfLarger(AugmentedRow& lower, AugmentedRow& upper)
{
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 larger = _mm_cmpgt_ps(_mm_andnot_ps(signMask, lower.left), _mm_andnot_ps(signMask, upper.left));
    const __m128 swap = Splat<kColumn>(larger);
    const __m128 leftDelta = _mm_and_ps(swap, _mm_xor_ps(lower.left, upper.left));
    const __m128 rightDelta = _mm_and_ps(swap, _mm_xor_ps(lower.right, upper.right));
    lower.left = _mm_xor_ps(lower.left, leftDelta);
    upper.left = _mm_xor_ps(upper.left, leftDelta);
    lower.right = _mm_xor_ps(lower.right, rightDelta);
    upper.right = _mm_xor_ps(upper.right, rightDelta);
}

// row -= multiplier · pivotRow. Where the pivot row holds 0 the subtraction
// leaves the value as it was, so whole halves are updated.
VORNA_MATH_INLINE void Eliminate(const AugmentedRow& pivotRow, __m128 multiplier, AugmentedRow& row)
{
    row.left = _mm_sub_ps(row.left, _mm_mul_ps(multiplier, pivotRow.left));
    row.right = _mm_sub_ps(row.right, _mm_mul_ps(multiplier, pivotRow.right));
}
}  // namespace

bool matrix4x4simd::InvertFullSse2(const Matrix4x4f& in, Matrix4x4f& out)
{
    // Rows of the input are the columns of its transpose.
    __m128 c0 = _mm_load_ps(in.m_Data + 0);
    __m128 c1 = _mm_load_ps(in.m_Data + 4);
    __m128 c2 = _mm_load_ps(in.m_Data + 8);
    __m128 c3 = _mm_load_ps(in.m_Data + 12);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    AugmentedRow r0 = {c0, _mm_setr_ps(1, 0, 0, 0)};
    AugmentedRow r1 = {c1, _mm_setr_ps(0, 1, 0, 0)};
    AugmentedRow r2 = {c2, _mm_setr_ps(0, 0, 1, 0)};
    AugmentedRow r3 = {c3, _mm_setr_ps(0, 0, 0, 1)};

    // A zero pivot is not tested column by column: a pivot row is never
    // changed once chosen, so every pivot is still on the diagonal at the
    // end, and one test there covers them all. Rows below a zero pivot fill
    // with infinities and NaNs meanwhile, which only a failure ever sees.
    //
    // The multipliers of a column (row value / pivot) are divided in one
    // instruction: the divider is the slowest unit this uses.

    // Column 0: pivot among rows 0 to 3.
    SwapIfLarger<0>(r3, r2);
    SwapIfLarger<0>(r2, r1);
    SwapIfLarger<0>(r1, r0);
    {
        // (r1[0], r2[0], r3[0], -) / r0[0]
        const __m128 values = _mm_movelh_ps(_mm_unpacklo_ps(r1.left, r2.left), r3.left);
        const __m128 multipliers = _mm_div_ps(values, Splat<0>(r0.left));
        Eliminate(r0, Splat<0>(multipliers), r1);
        Eliminate(r0, Splat<1>(multipliers), r2);
        Eliminate(r0, Splat<2>(multipliers), r3);
    }

    // Column 1: pivot among rows 1 to 3.
    SwapIfLarger<1>(r3, r2);
    SwapIfLarger<1>(r2, r1);
    {
        // (-, -, r2[1], r3[1]) / r1[1]
        const __m128 values = _mm_unpacklo_ps(r2.left, r3.left);
        const __m128 multipliers = _mm_div_ps(values, Splat<1>(r1.left));
        Eliminate(r1, Splat<2>(multipliers), r2);
        Eliminate(r1, Splat<3>(multipliers), r3);
    }

    // Column 2: pivot among rows 2 and 3.
    SwapIfLarger<2>(r3, r2);
    Eliminate(r2, _mm_div_ps(Splat<2>(r3.left), Splat<2>(r2.left)), r3);

    // (r0[0], r1[1], r2[2], r3[3])
    const __m128 pivots = _mm_shuffle_ps(_mm_unpacklo_ps(r0.left, r1.left), _mm_unpackhi_ps(r2.left, r3.left),
                                         _MM_SHUFFLE(3, 0, 3, 0));
    if (_mm_movemask_ps(_mm_cmpeq_ps(pivots, _mm_setzero_ps())) != 0)
    {
        out.SetZero();
        return false;
    }
    const __m128 inverses = _mm_div_ps(_mm_set1_ps(1.0f), pivots);

    // Back substitution from the last row up; each row is scaled by its
    // pivot's reciprocal once the rows below it are final.
    __m128 x3 = _mm_mul_ps(r3.right, Splat<3>(inverses));
    __m128 x2 = _mm_sub_ps(r2.right, _mm_mul_ps(Splat<3>(r2.left), x3));
    x2 = _mm_mul_ps(x2, Splat<2>(inverses));
    __m128 x1 = _mm_sub_ps(r1.right, _mm_mul_ps(Splat<3>(r1.left), x3));
    x1 = _mm_sub_ps(x1, _mm_mul_ps(Splat<2>(r1.left), x2));
    x1 = _mm_mul_ps(x1, Splat<1>(inverses));
    __m128 x0 = _mm_sub_ps(r0.right, _mm_mul_ps(Splat<3>(r0.left), x3));
    x0 = _mm_sub_ps(x0, _mm_mul_ps(Splat<2>(r0.left), x2));
    x0 = _mm_sub_ps(x0, _mm_mul_ps(Splat<1>(r0.left), x1));
    x0 = _mm_mul_ps(x0, Splat<0>(inverses));

    // out(i, j) = element j of solved row i: transpose the rows into columns.
    _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
    _mm_store_ps(out.m_Data + 0, x0);
    _mm_store_ps(out.m_Data + 4, x1);
    _mm_store_ps(out.m_Data + 8, x2);
    _mm_store_ps(out.m_Data + 12, x3);
    return true;
}

namespace
{
// (v.y, v.z, v.x, v.w)
__m128 RotateYZX(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1)); }
// (v.z, v.x, v.y, v.w)
__m128 RotateZXY(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2)); }
__m128 Cross(__m128 a, __m128 b)
{
    return _mm_sub_ps(_mm_mul_ps(RotateYZX(a), RotateZXY(b)), _mm_mul_ps(RotateZXY(a), RotateYZX(b)));
}
float SumXYZ(__m128 v)
{
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(v, RotateYZX(v)), RotateZXY(v)));
}
}  // namespace

bool matrix4x4simd::InvertAffineSse2(const Matrix4x4f& in, Matrix4x4f& out)
{
    // Columns a, b, c of the 3x3 part; lane 3 (row 3) is 0 in an affine matrix
    // and is cleared anyway so it cannot leak into the sums.
    const __m128 xyzMask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 a = _mm_and_ps(_mm_load_ps(in.m_Data + 0), xyzMask);
    const __m128 b = _mm_and_ps(_mm_load_ps(in.m_Data + 4), xyzMask);
    const __m128 c = _mm_and_ps(_mm_load_ps(in.m_Data + 8), xyzMask);

    // The six products of det = a · (b × c), three of each sign in the
    // formula. Products that come out positive are summed apart from those
    // that come out negative, and the two sums meet once at the end.
    // The sign flip is a bit operation: only the sign of a zero can differ
    // from 0 - x, and the clamps below turn both zeros into +0.
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 plusTerms = _mm_mul_ps(a, _mm_mul_ps(RotateYZX(b), RotateZXY(c)));
    const __m128 minusTerms = _mm_xor_ps(signMask, _mm_mul_ps(a, _mm_mul_ps(RotateZXY(b), RotateYZX(c))));
    const __m128 zero = _mm_setzero_ps();
    const __m128 positive = _mm_add_ps(_mm_max_ps(plusTerms, zero), _mm_max_ps(minusTerms, zero));
    const __m128 negative = _mm_add_ps(_mm_min_ps(plusTerms, zero), _mm_min_ps(minusTerms, zero));
    const float determinant = SumXYZ(positive) + SumXYZ(negative);

    if (double(determinant) * double(determinant) < 1e-25)
    {
        out.SetZero();
        return false;
    }

    // Rows of the inverse 3x3: the adjugate's rows are b × c, c × a, a × b.
    const __m128 inverseDeterminant = _mm_set1_ps(1.0f / determinant);
    __m128 row0 = _mm_mul_ps(Cross(b, c), inverseDeterminant);
    __m128 row1 = _mm_mul_ps(Cross(c, a), inverseDeterminant);
    __m128 row2 = _mm_mul_ps(Cross(a, b), inverseDeterminant);
    __m128 row3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(row0, row1, row2, row3);

    // translation = -(inverse 3x3 · t)
    const float tx = in.m_Data[12], ty = in.m_Data[13], tz = in.m_Data[14];
    __m128 translation = _mm_mul_ps(row0, _mm_set1_ps(tx));
    translation = _mm_add_ps(translation, _mm_mul_ps(row1, _mm_set1_ps(ty)));
    translation = _mm_add_ps(translation, _mm_mul_ps(row2, _mm_set1_ps(tz)));
    translation = _mm_sub_ps(_mm_setzero_ps(), translation);
    // Lane 3 of the columns is 0 from the transpose; element 15 becomes 1.
    translation = _mm_or_ps(_mm_and_ps(translation, xyzMask), _mm_setr_ps(0, 0, 0, 1));

    _mm_store_ps(out.m_Data + 0, row0);
    _mm_store_ps(out.m_Data + 4, row1);
    _mm_store_ps(out.m_Data + 8, row2);
    _mm_store_ps(out.m_Data + 12, translation);
    return true;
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
    return s_UseAvx2 ? matrix4x4simd::InvertAffineAvx2(in, out) : matrix4x4simd::InvertAffineSse2(in, out);
}

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
    {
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
        std::memcpy(&p, in + std::ptrdiff_t(i) * inStride, sizeof p);
        const Vector3f result = kWithTranslation ? m.MultiplyPoint3(p) : m.MultiplyVector3(p);
        std::memcpy(out + std::ptrdiff_t(i) * outStride, &result, sizeof result);
    }
}
}  // namespace

void TransformPoints3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = m.MultiplyVector3(in[i]);
}

void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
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
