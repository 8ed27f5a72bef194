#pragma once
// Overlap tests of boxes against boxes, spheres and plane sets, and rays and
// segments against planes. Nothing here keeps state.
#include <cstdint>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Plane.h"

/// Touching boxes do not intersect.
bool IntersectAABBAABB(const AABB& a, const AABB& b);
/// Touching boxes intersect.
bool IntersectAABBAABBInclusive(const AABB& a, const AABB& b);
bool IntersectAABBSphere(const AABB& box, const Sphere& sphere);
/// False as soon as the box lies wholly on the negative side of one plane.
bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int count);
/// The six planes of a frustum.
bool IntersectAABBFrustumFull(const AABB& box, const Plane planes[6]);
/// Only the planes whose bit is set in mask are tested.
bool IntersectAABBPlanesMasked(const AABB& box, const Plane* planes, uint32_t mask);

/// Writes t and returns t > 0, unless the ray is parallel to the plane
/// (abs(n · direction) < 0.000001), which returns false with t untouched.
bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& outT);
/// The crossing of segment a-b with the plane, ends included.
bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& outPoint);
/// How far the point lies behind the nearest plane it is behind (0 for none).
float MinDistanceBehindPlanes(const Vector3f& point, const Plane* planes, int count);
float TriangleArea(const Vector3f& a, const Vector3f& b, const Vector3f& c);
