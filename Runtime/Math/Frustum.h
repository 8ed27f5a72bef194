#pragma once
// Frustum corners and slices, polygon clipping against planes, projected
// bounds, the hull points used for shadow bounds, and bounding spheres.
//
// Corner order of a frustum: 0 (-1,-1,-1), 1 (+1,-1,-1), 2 (+1,+1,-1),
// 3 (-1,+1,-1), then 4 to 7 the same on the far side (+1 in z); corner
// i + 4 lies behind corner i.
#include <vector>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Plane.h"

struct Matrix4x4f;

/// The clip-space cube's corners taken to world space by clipToWorld; a
/// corner whose w is not above 0.0000001 in magnitude becomes (0, 0, 0).
void GetFrustumPoints(const Matrix4x4f& clipToWorld, Vector3f outCorners[8]);
/// The part of a frustum between the fractions a and b of its depth.
void GetFrustumSlice(const Vector3f corners[8], float a, float b, Vector3f outCorners[8]);
/// The apex (the matrix's translation) and the four base corners at distance
/// along the matrix's z axis, base half size distance / divisor.
void GetPyramidPoints(float distance, float divisor, const Matrix4x4f& m, Vector3f outPoints[5]);

/// Keeps the part of a polygon on the inside of the plane. outVertices must
/// hold 2·count points. Every crossing emitted is also appended to cap
/// (which must have room for 2·count more), in edge order. False with
/// outCount 0 for fewer than 3 vertices or a polygon wholly outside.
bool ClipPolygonByPlane(int count, const Vector3f* vertices, const Plane& plane, int& outCount, Vector3f* outVertices,
                        int& inOutCapCount, Vector3f* cap);
/// Grows bounds by the projections (through m, with the w divide) of the
/// polygons clipped by the plane, then limits x and y to [-1, 1].
/// Polygons with more than kMaxProjectedPolygonVertices vertices are skipped.
inline constexpr int kMaxProjectedPolygonVertices = 64;
void GetClippedPolygonsProjectedBounds(const Vector3f* vertices, const int* vertexCounts, int polygonCount,
                                       const Plane& plane, const Matrix4x4f& m, MinMaxAABB& inOutBounds);
/// The vertices of the frustum clipped by the box, each followed by the point
/// where a ray from it in direction -direction leaves the box. Appends to
/// outPoints; nothing is appended when the frustum misses the box.
void GetFrustumBoundsHullPoints(const Vector3f corners[8], const Vector3f& direction, const MinMaxAABB& box,
                                std::vector<Vector3f>& outPoints);
/// A sphere holding corners 0, 3, 5 and 7 of a frustum.
void CalculateFrustumBoundingSphere(const Vector3f corners[8], Vector3f& outCenter, float& outRadius);
/// The sphere through four points. Coplanar (or nearly coplanar) points have
/// none: false, and the fallback centred on the longest of the six point
/// pairs, with the radius that reaches every point.
bool CalculateSphereFrom4Points(const Vector3f points[4], Vector3f& outCenter, float& outRadius);
