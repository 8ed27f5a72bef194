#pragma once
// Matrix4x4f: 16 floats, column-major, element (row r, column c) at r + 4c,
// translation in elements 12 to 14. Points are column vectors multiplied on
// the right (p' = M p); a product A·B applies B first.
//
// The product and the point transforms are inline because every renderer and
// animation loop calls them; inverses, decomposition and projections live in
// Matrix4x4.cpp.
#include <xmmintrin.h>  // SSE: the 4x4 product works on whole columns

#include "Runtime/Math/Vector3.h"

struct Matrix3x3f;
struct Quaternionf;

struct alignas(16) Matrix4x4f
{
    float m_Data[16] = {};

    Matrix4x4f() = default;

    float& Get(int row, int column) { return m_Data[row + column * 4]; }
    float Get(int row, int column) const { return m_Data[row + column * 4]; }
    float& operator[](int index) { return m_Data[index]; }
    float operator[](int index) const { return m_Data[index]; }
    const float* GetPtr() const { return m_Data; }
    float* GetPtr() { return m_Data; }

    /// The upper-left 3x3 from m; no translation, element 15 = 1.
    static Matrix4x4f FromMatrix3x3(const Matrix3x3f& m);

    Matrix4x4f& SetIdentity();
    Matrix4x4f& SetZero();
    Matrix4x4f& SetScale(const Vector3f& s);
    Matrix4x4f& SetTranslate(const Vector3f& t);
    /// Rows 0 to 2 of the upper 3x3 are a, b, c; no translation.
    Matrix4x4f& SetBasisTransposed(const Vector3f& a, const Vector3f& b, const Vector3f& c);
    /// Columns 0 to 2 are x, y, z and column 3 is p.
    Matrix4x4f& SetPositionAndOrthoNormalBasis(const Vector3f& p, const Vector3f& x, const Vector3f& y, const Vector3f& z);
    /// this = this · scale(s).
    Matrix4x4f& Scale(const Vector3f& s);
    /// this = this · translate(t).
    Matrix4x4f& Translate(const Vector3f& t);
    /// this = this · o; o may be this.
    Matrix4x4f& operator*=(const Matrix4x4f& o);
    Matrix4x4f& Transpose();
    /// Cofactor expansion in double precision.
    double GetDeterminant() const;

    /// M = T·R.
    Matrix4x4f& SetTR(const Vector3f& position, const Quaternionf& rotation);
    /// M = T·R·S.
    Matrix4x4f& SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    /// The inverse of T·R: R⁻¹ · T(-position).
    Matrix4x4f& SetTRInverse(const Vector3f& position, const Quaternionf& rotation);
    /// OpenGL-style projection; the field of view is vertical, in degrees.
    Matrix4x4f& SetPerspective(float fovDegrees, float aspect, float zNear, float zFar);
    Matrix4x4f& SetPerspectiveCotan(float cotangent, float zNear, float zFar);
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);

    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }

    /// M · (p, 1), first three rows.
    Vector3f MultiplyPoint3(const Vector3f& p) const
    {
        return Vector3f(m_Data[0] * p.x + m_Data[4] * p.y + m_Data[8] * p.z + m_Data[12],
                        m_Data[1] * p.x + m_Data[5] * p.y + m_Data[9] * p.z + m_Data[13],
                        m_Data[2] * p.x + m_Data[6] * p.y + m_Data[10] * p.z + m_Data[14]);
    }
    /// Upper 3x3 · v.
    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z,
                        m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z,
                        m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z);
    }

    /// Scale kind: 0 none, 1 uniform (outScale = the smallest column length),
    /// 2 non-uniform. outScale is 1 unless the kind is 1.
    static int ComputeScaleKind(const Matrix4x4f& m, float& outScale, float tolerance);
};

/// out = a · b; all of a and b are read before out is written, so out may be a or b.
inline void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    // Column j of out = Σk column k of a · b(k, j): four broadcasts per column.
    const __m128 a0 = _mm_load_ps(a.m_Data + 0);
    const __m128 a1 = _mm_load_ps(a.m_Data + 4);
    const __m128 a2 = _mm_load_ps(a.m_Data + 8);
    const __m128 a3 = _mm_load_ps(a.m_Data + 12);
    const __m128 b0 = _mm_load_ps(b.m_Data + 0);
    const __m128 b1 = _mm_load_ps(b.m_Data + 4);
    const __m128 b2 = _mm_load_ps(b.m_Data + 8);
    const __m128 b3 = _mm_load_ps(b.m_Data + 12);
    auto column = [&](__m128 bj) {
        __m128 sum = _mm_mul_ps(a0, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(0, 0, 0, 0)));
        sum = _mm_add_ps(sum, _mm_mul_ps(a1, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(1, 1, 1, 1))));
        sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(2, 2, 2, 2))));
        return _mm_add_ps(sum, _mm_mul_ps(a3, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(3, 3, 3, 3))));
    };
    const __m128 c0 = column(b0);
    const __m128 c1 = column(b1);
    const __m128 c2 = column(b2);
    const __m128 c3 = column(b3);
    _mm_store_ps(out.m_Data + 0, c0);
    _mm_store_ps(out.m_Data + 4, c1);
    _mm_store_ps(out.m_Data + 8, c2);
    _mm_store_ps(out.m_Data + 12, c3);
}

inline Matrix4x4f& Matrix4x4f::operator*=(const Matrix4x4f& o)
{
    MultiplyMatrices4x4(*this, o, *this);
    return *this;
}

inline Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4(a, b, out);
    return out;
}

/// out = a · b for affine matrices (last row (0, 0, 0, 1)); out may not be a or b.
void MultiplyMatrices3x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
/// General inverse by Gaussian elimination with partial pivoting. A singular
/// matrix gives all zeros and false. in and out may be the same matrix.
bool InvertMatrix4x4Full(const Matrix4x4f& in, Matrix4x4f& out);
/// Inverse of an affine matrix (last row (0, 0, 0, 1)). All zeros and false
/// when det² < 1e-25. out must be a different matrix from in.
bool InvertMatrix4x4Affine(const Matrix4x4f& in, Matrix4x4f& out);
/// True when every element differs by less than tolerance.
bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance = 0.00001f);

/// Point-array transforms over packed Vector3f arrays; nothing happens for count ≤ 0.
void TransformPoints3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);
void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);
/// The same with byte strides between successive points.
void TransformPoints3x3Strided(const Matrix4x4f& m, const void* in, int inStride, void* out, int outStride, int count);
void TransformPoints3x4Strided(const Matrix4x4f& m, const void* in, int inStride, void* out, int outStride, int count);
