#pragma once
// Axis-aligned boxes in two forms: center and extent (AABB, the serialized
// form "m_Center"/"m_Extent") and min and max (MinMaxAABB, which grows point
// by point from the empty box).
#include "Runtime/Math/Vector3.h"

struct Matrix4x4f;
struct Quaternionf;

struct MinMaxAABB;

struct AABB
{
    Vector3f m_Center;
    Vector3f m_Extent;  // half size, ≥ 0 on every axis for a valid box

    constexpr AABB() = default;
    constexpr AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}
    explicit AABB(const MinMaxAABB& box);

    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }
    /// Corner k has +extent on x for bit 0 of k, on y for bit 1, on z for bit 2.
    void GetVertices(Vector3f outVertices[8]) const;
    /// Grows the box to hold p; a NaN coordinate changes nothing.
    void Encapsulate(const Vector3f& p);

    /// Zero center and zero extent.
    static const AABB zero;
};

inline constexpr AABB AABB::zero = AABB();

struct MinMaxAABB
{
    Vector3f m_Min = kInfinityVector3f;
    Vector3f m_Max = -kInfinityVector3f;

    MinMaxAABB() = default;
    MinMaxAABB(const Vector3f& min, const Vector3f& max) : m_Min(min), m_Max(max) {}
    explicit MinMaxAABB(const AABB& box) : m_Min(box.GetMin()), m_Max(box.GetMax()) {}

    /// Empty when min is +inf or max is -inf on all three axes, exactly.
    bool IsEmpty() const { return m_Min == kInfinityVector3f || m_Max == -kInfinityVector3f; }
    /// A NaN coordinate changes nothing.
    void Encapsulate(const Vector3f& p)
    {
        m_Min = Vector3f(p.x < m_Min.x ? p.x : m_Min.x, p.y < m_Min.y ? p.y : m_Min.y, p.z < m_Min.z ? p.z : m_Min.z);
        m_Max = Vector3f(p.x > m_Max.x ? p.x : m_Max.x, p.y > m_Max.y ? p.y : m_Max.y, p.z > m_Max.z ? p.z : m_Max.z);
    }
    /// Corners 0-3 are the min-z face ((-,-), (+,-), (+,+), (-,+) in x and y),
    /// 4-7 the max-z face in the same order.
    void GetVertices(Vector3f outVertices[8]) const;
};

inline AABB::AABB(const MinMaxAABB& box) : m_Center((box.m_Max + box.m_Min) * 0.5f), m_Extent((box.m_Max - box.m_Min) * 0.5f) {}

/// Squared distance from p to the box; 0 inside.
float SqrDistancePointAABB(const Vector3f& p, const AABB& box);
/// p clamped into the box and its squared distance; p itself when inside.
void CalculateClosestPointOnAABB(const Vector3f& p, const AABB& box, Vector3f& outPoint, float& outSqrDistance);
/// The smallest box holding both; empty boxes are skipped.
MinMaxAABB CombineMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b);

/// The bounds of the box transformed by an affine matrix.
void TransformAABB(const AABB& in, const Matrix4x4f& m, AABB& out);
void TransformAABBByPositionRotation(const AABB& in, const Vector3f& position, const Quaternionf& rotation, AABB& out);
/// The box expressed in the frame of (position, rotation).
void InverseTransformAABB(const AABB& in, const Vector3f& position, const Quaternionf& rotation, AABB& out);
/// The bounds of the 8 corners transformed by the affine part of m.
void TransformAABBByCorners(const AABB& in, const Matrix4x4f& m, AABB& out);
