/*
 * Computes corners, growth, distances, unions and transformed bounds of axis-aligned boxes. Growth
 * and the corner-wise transform work in min/max form, where adding a point is a few comparisons,
 * and convert back at the end. The other transforms share a helper that derives the new extent
 * without visiting corners. They compute it before writing the output, so input and output may be
 * the same box.
 */
#include "Runtime/Math/AABB.h"

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

void AABB::GetVertices(Vector3f outVertices[8]) const
{
    for (int k = 0; k < 8; ++k)
    {
        // Each bit of k picks the sign on one axis: k = 5 (binary 101) gives +x, -y, +z.
        outVertices[k] = Vector3f(m_Center.x + ((k & 1) ? m_Extent.x : -m_Extent.x),
                                  m_Center.y + ((k & 2) ? m_Extent.y : -m_Extent.y),
                                  m_Center.z + ((k & 4) ? m_Extent.z : -m_Extent.z));
    }
}

void AABB::Encapsulate(const Vector3f& p)
{
    // Center 0, extent 1 and p at 3 on one axis become min -1 and max 3, hence center 1 and extent
    // 2.
    MinMaxAABB box(*this);
    box.Encapsulate(p);
    *this = AABB(box);
}

// The order walks around each face, so corners 2 and 3, and likewise 6 and 7, are swapped relative
// to AABB::GetVertices.
void MinMaxAABB::GetVertices(Vector3f outVertices[8]) const
{
    const Vector3f& a = m_Min;
    const Vector3f& b = m_Max;
    outVertices[0] = Vector3f(a.x, a.y, a.z);
    outVertices[1] = Vector3f(b.x, a.y, a.z);
    outVertices[2] = Vector3f(b.x, b.y, a.z);
    outVertices[3] = Vector3f(a.x, b.y, a.z);
    outVertices[4] = Vector3f(a.x, a.y, b.z);
    outVertices[5] = Vector3f(b.x, a.y, b.z);
    outVertices[6] = Vector3f(b.x, b.y, b.z);
    outVertices[7] = Vector3f(a.x, b.y, b.z);
}

float SqrDistancePointAABB(const Vector3f& p, const AABB& box)
{
    float sqrDistance = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        // With center 0, extent 1 on every axis and p = (3, 0.5, 0), only x has a positive excess,
        // 2, and the result is 4.
        const float excess = std::fabs(p[axis] - box.m_Center[axis]) - box.m_Extent[axis];
        if (excess > 0.0f)
            sqrDistance += excess * excess;
    }
    return sqrDistance;
}

void CalculateClosestPointOnAABB(const Vector3f& p, const AABB& box, Vector3f& outPoint, float& outSqrDistance)
{
    const Vector3f min = box.GetMin();
    const Vector3f max = box.GetMax();
    float sqrDistance = 0.0f;
    Vector3f closest = p;
    for (int axis = 0; axis < 3; ++axis)
    {
        float delta = 0.0f;
        if (p[axis] < min[axis])
        {
            delta = p[axis] - min[axis];
            closest[axis] = min[axis];
        }
        else if (p[axis] > max[axis])
        {
            delta = p[axis] - max[axis];
            closest[axis] = max[axis];
        }
        sqrDistance += delta * delta;
    }
    outSqrDistance = sqrDistance;
    outPoint = sqrDistance == 0.0f ? p : closest;
}

MinMaxAABB CombineMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b)
{
    MinMaxAABB result;
    if (!a.IsEmpty())
        result = a;
    // An empty b must be skipped: its min of +inf would push the result's max to +inf.
    if (!b.IsEmpty())
    {
        result.Encapsulate(b.m_Min);
        result.Encapsulate(b.m_Max);
    }
    return result;
}

namespace
{
// extent_i = Σj abs(r(i, j)) · extent_j: the half size of the rotated box's bounds.
template <typename MatrixType>
Vector3f RotatedExtent(const MatrixType& r, const Vector3f& extent)
{
    // The absolute values select the furthest-reaching corner for each output axis: extent (1, 1,
    // 1) turned 45 degrees about z grows to about 1.414 on x and y.
    Vector3f result;
    for (int i = 0; i < 3; ++i)
        result[i] = std::fabs(r.Get(i, 0)) * extent.x + std::fabs(r.Get(i, 1)) * extent.y + std::fabs(r.Get(i, 2)) * extent.z;
    return result;
}
}  // namespace

void TransformAABB(const AABB& in, const Matrix4x4f& m, AABB& out)
{
    const Vector3f extent = RotatedExtent(m, in.m_Extent);
    out.m_Center = m.MultiplyPoint3(in.m_Center);
    out.m_Extent = extent;
}

void TransformAABBByPositionRotation(const AABB& in, const Vector3f& position, const Quaternionf& rotation, AABB& out)
{
    Matrix3x3f r;
    QuaternionToMatrix(rotation, r);
    const Vector3f extent = RotatedExtent(r, in.m_Extent);
    out.m_Center = r.MultiplyVector3(in.m_Center) + position;
    out.m_Extent = extent;
}

void InverseTransformAABB(const AABB& in, const Vector3f& position, const Quaternionf& rotation, AABB& out)
{
    Matrix3x3f r;
    // For a unit rotation the conjugate is the inverse; the position is subtracted before
    // rotating, the reverse of the forward transform's order.
    QuaternionToMatrix(Conjugate(rotation), r);
    const Vector3f extent = RotatedExtent(r, in.m_Extent);
    out.m_Center = r.MultiplyVector3(in.m_Center - position);
    out.m_Extent = extent;
}

void TransformAABBByCorners(const AABB& in, const Matrix4x4f& m, AABB& out)
{
    Vector3f corners[8];
    in.GetVertices(corners);
    MinMaxAABB bounds(kInfinityVector3f, -kInfinityVector3f);
    for (const Vector3f& corner : corners)
        bounds.Encapsulate(m.MultiplyPoint3(corner));
    out = AABB(bounds);
}
