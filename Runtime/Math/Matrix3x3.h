#pragma once
// Matrix3x3f: 9 floats, column-major, element (row r, column c) at r + 3c.
#include "Runtime/Math/Vector3.h"

struct Matrix4x4f;

struct Matrix3x3f
{
    float m_Data[9] = {};

    Matrix3x3f() = default;

    float& Get(int row, int column) { return m_Data[row + column * 3]; }
    float Get(int row, int column) const { return m_Data[row + column * 3]; }
    float& operator[](int index) { return m_Data[index]; }
    float operator[](int index) const { return m_Data[index]; }

    /// The upper-left 3x3 of m.
    static Matrix3x3f FromMatrix4x4(const Matrix4x4f& m);

    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetZero();
    /// Rows 0, 1, 2 become a, b, c.
    Matrix3x3f& SetBasisTransposed(const Vector3f& a, const Vector3f& b, const Vector3f& c);
    Matrix3x3f& SetScale(const Vector3f& s);
    /// Rotation by angleRadians about the unit axis.
    Matrix3x3f& SetAxisAngle(const Vector3f& axis, float angleRadians);
    /// this = this · o.
    Matrix3x3f& operator*=(const Matrix3x3f& o);
    Matrix3x3f& Transpose();
    /// Inverts through the 4x4 general inverse; a singular matrix becomes all
    /// zeros and false is returned.
    bool Invert();
    /// Invert, then transpose (normal matrices). Returns the inversion's result.
    bool InvertTranspose();

    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                        m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                        m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
    }
};

/// The rotation taking the unit vector from onto the unit vector to.
void FromToRotation(const Vector3f& from, const Vector3f& to, Matrix3x3f& outMatrix);
/// A basis with z along view and y as close to up as possible. Identity and
/// false for a view shorter than kVector3Epsilon or an up parallel to view;
/// false with outMatrix untouched when the basis fails the orthonormality check.
bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3f& outMatrix);
/// Euler angles (radians, each in [0, 2π) with a 0.0001 band) of a rotation
/// matrix. False in gimbal lock (abs(m12) ≥ 0.999), with fixed angles.
bool MatrixToEuler(const Matrix3x3f& m, Vector3f& outEulerRadians);
