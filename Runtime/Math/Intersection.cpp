#include "Runtime/Math/Intersection.h"

#include <cmath>

namespace
{
// Ray and segment tests treat a plane this close to parallel as missed.
constexpr float kParallelEpsilon = 0.000001f;

// True when the box lies wholly on the plane's negative side: even the
// corner farthest along the normal is outside.
bool IsBoxOutside(const AABB& box, const Plane& plane)
{
    const Vector3f& n = plane.m_Normal;
    const Vector3f& e = box.m_Extent;
    // Summed left to right, the extent terms last: for a box touching the
    // plane, the order of the additions decides whether it is culled.
    const float distance = Dot(n, box.m_Center) + plane.m_Distance;
    return distance + std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z < 0.0f;
}
}  // namespace

bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!(std::fabs(a.m_Center[axis] - b.m_Center[axis]) < a.m_Extent[axis] + b.m_Extent[axis]))
            return false;
    }
    return true;
}

bool IntersectAABBAABBInclusive(const AABB& a, const AABB& b)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!(std::fabs(a.m_Center[axis] - b.m_Center[axis]) <= a.m_Extent[axis] + b.m_Extent[axis]))
            return false;
    }
    return true;
}

bool IntersectAABBSphere(const AABB& box, const Sphere& sphere)
{
    return SqrDistancePointAABB(sphere.m_Center, box) < sphere.m_Radius * sphere.m_Radius;
}

bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (IsBoxOutside(box, planes[i]))
            return false;
    }
    return true;
}

bool IntersectAABBFrustumFull(const AABB& box, const Plane planes[6]) { return IntersectAABBPlanes(box, planes, 6); }

bool IntersectAABBPlanesMasked(const AABB& box, const Plane* planes, uint32_t mask)
{
    // 64-bit bit values so that a mask with bit 31 set still ends the walk.
    int i = 0;
    for (uint64_t bit = 1; bit <= mask; bit <<= 1, ++i)
    {
        if ((mask & bit) && IsBoxOutside(box, planes[i]))
            return false;
    }
    return true;
}

bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& outT)
{
    const float denominator = Dot(plane.m_Normal, ray.m_Direction);
    if (std::fabs(denominator) < kParallelEpsilon)
        return false;
    outT = (-Dot(plane.m_Normal, ray.m_Origin) - plane.m_Distance) / denominator;
    return outT > 0.0f;
}

bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& outPoint)
{
    const Vector3f ab = b - a;
    const float denominator = Dot(plane.m_Normal, ab);
    if (std::fabs(denominator) < kParallelEpsilon)
        return false;
    const float t = (-Dot(plane.m_Normal, a) - plane.m_Distance) / denominator;
    if (t < 0.0f || t > 1.0f)
        return false;
    outPoint = a + ab * t;
    return true;
}

float MinDistanceBehindPlanes(const Vector3f& point, const Plane* planes, int count)
{
    // The negative signed distance closest to zero; -inf until one is found.
    float nearestBehind = -INFINITY;
    for (int i = 0; i < count; ++i)
    {
        const float distance = planes[i].GetDistanceToPoint(point);
        if (distance < 0.0f && distance > nearestBehind)
            nearestBehind = distance;
    }
    return nearestBehind == -INFINITY ? 0.0f : -nearestBehind;
}

float TriangleArea(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    return Magnitude(Cross(b - a, c - a)) * 0.5f;
}
