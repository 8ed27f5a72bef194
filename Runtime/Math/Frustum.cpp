#include "Runtime/Math/Frustum.h"

#include <cmath>

#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Matrix4x4.h"

// Index:
//   --- Corners and slices ---
//   --- Polygon clipping and projected bounds ---
//   --- Hull points ---
//   --- Bounding spheres ---

namespace
{
// Homogeneous points with abs(w) at most this map to the origin.
constexpr float kMinHomogeneousW = 0.0000001f;

constexpr float kClipCorners[8][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
};
}  // namespace

// --- Corners and slices ---

void GetFrustumPoints(const Matrix4x4f& clipToWorld, Vector3f outCorners[8])
{
    const Matrix4x4f& m = clipToWorld;
    for (int i = 0; i < 8; ++i)
    {
        const Vector3f clip(kClipCorners[i][0], kClipCorners[i][1], kClipCorners[i][2]);
        const float w = m.Get(3, 0) * clip.x + m.Get(3, 1) * clip.y + m.Get(3, 2) * clip.z + m.Get(3, 3);
        if (std::fabs(w) > kMinHomogeneousW)
            outCorners[i] = m.MultiplyPoint3(clip) / w;
        else
            outCorners[i] = Vector3f(0, 0, 0);
    }
}

void GetFrustumSlice(const Vector3f corners[8], float a, float b, Vector3f outCorners[8])
{
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f nearCorner = corners[i];
        const Vector3f farCorner = corners[i + 4];
        outCorners[i] = nearCorner * (1.0f - a) + farCorner * a;
        outCorners[i + 4] = nearCorner * (1.0f - b) + farCorner * b;
    }
}

void GetPyramidPoints(float distance, float divisor, const Matrix4x4f& m, Vector3f outPoints[5])
{
    const float h = distance / divisor;
    const Vector3f x = m.GetAxisX() * h;
    const Vector3f y = m.GetAxisY() * h;
    const Vector3f apex = m.GetPosition();
    const Vector3f baseCenter = apex + m.GetAxisZ() * distance;
    outPoints[0] = apex;
    outPoints[1] = baseCenter + (-x - y);
    outPoints[2] = baseCenter + (x - y);
    outPoints[3] = baseCenter + (x + y);
    outPoints[4] = baseCenter + (-x + y);
}

// --- Polygon clipping and projected bounds ---

bool ClipPolygonByPlane(int count, const Vector3f* vertices, const Plane& plane, int& outCount, Vector3f* outVertices,
                        int& inOutCapCount, Vector3f* cap)
{
    outCount = 0;
    if (count <= 2)
        return false;

    auto emitCrossing = [&](const Vector3f& a, const Vector3f& b) {
        Vector3f crossing;
        if (IntersectSegmentPlane(a, b, plane, crossing))
        {
            outVertices[outCount++] = crossing;
            cap[inOutCapCount++] = crossing;
        }
    };

    for (int j = 0; j < count; ++j)
    {
        const Vector3f& a = vertices[j];
        const Vector3f& b = vertices[(j + 1) % count];
        const bool aOutside = plane.GetDistanceToPoint(a) < 0.0f;
        const bool bOutside = plane.GetDistanceToPoint(b) < 0.0f;
        if (!aOutside && !bOutside)
        {
            outVertices[outCount++] = b;
        }
        else if (!aOutside)
        {
            emitCrossing(a, b);
        }
        else if (!bOutside)
        {
            emitCrossing(a, b);
            outVertices[outCount++] = b;
        }
    }
    return outCount > 0;
}

void GetClippedPolygonsProjectedBounds(const Vector3f* vertices, const int* vertexCounts, int polygonCount,
                                       const Plane& plane, const Matrix4x4f& m, MinMaxAABB& inOutBounds)
{
    // Each polygon is clipped and projected on its own; the bounds do not
    // depend on the order, and the buffers stay on the stack.
    Vector3f clipped[2 * kMaxProjectedPolygonVertices];
    Vector3f cap[2 * kMaxProjectedPolygonVertices];
    const Vector3f* polygon = vertices;
    for (int i = 0; i < polygonCount; polygon += vertexCounts[i], ++i)
    {
        if (vertexCounts[i] > kMaxProjectedPolygonVertices)
            continue;
        int clippedCount = 0;
        int capCount = 0;
        ClipPolygonByPlane(vertexCounts[i], polygon, plane, clippedCount, clipped, capCount, cap);
        for (int k = 0; k < clippedCount; ++k)
        {
            const Vector3f& v = clipped[k];
            const float w = m.Get(3, 0) * v.x + m.Get(3, 1) * v.y + m.Get(3, 2) * v.z + m.Get(3, 3);
            const Vector3f projected = std::fabs(w) > kMinHomogeneousW ? m.MultiplyPoint3(v) / w : Vector3f(0, 0, 0);
            inOutBounds.Encapsulate(projected);
        }
    }
    // Projected bounds serve as screen rectangles: x and y never leave the
    // clip square, z is reported as projected.
    inOutBounds.m_Min.x = std::fmax(inOutBounds.m_Min.x, -1.0f);
    inOutBounds.m_Min.y = std::fmax(inOutBounds.m_Min.y, -1.0f);
    inOutBounds.m_Max.x = std::fmin(inOutBounds.m_Max.x, 1.0f);
    inOutBounds.m_Max.y = std::fmin(inOutBounds.m_Max.y, 1.0f);
}

// --- Hull points ---

namespace
{
// A set of polygons sharing one vertex buffer.
struct PolygonSet
{
    static constexpr int kMaxPolygons = 128;
    static constexpr int kMaxVertices = 256;

    Vector3f vertices[kMaxVertices];
    int counts[kMaxPolygons];
    int polygonCount = 0;
    int vertexCount = 0;

    void Clear() { polygonCount = vertexCount = 0; }
    bool HasRoomFor(int vertexCountNeeded) const
    {
        return polygonCount < kMaxPolygons && vertexCount + vertexCountNeeded <= kMaxVertices;
    }
    void Add(const Vector3f* polygon, int count)
    {
        for (int i = 0; i < count; ++i)
            vertices[vertexCount + i] = polygon[i];
        counts[polygonCount++] = count;
        vertexCount += count;
    }
};

// Exit distance of the ray p + (-direction)·t from the box, by slabs in the
// order z, y, x from the interval [0, 1e30]. False when the ray misses.
bool RayExitFromBox(const Vector3f& p, const Vector3f& direction, const MinMaxAABB& box, float& outExit)
{
    float entry = 0.0f;
    float exit = 1e30f;
    for (int axis = 2; axis >= 0; --axis)
    {
        const float d = -direction[axis];
        if (std::fabs(d) <= 1e-10f)
        {
            if (p[axis] < box.m_Min[axis] || p[axis] > box.m_Max[axis])
                return false;
            continue;
        }
        float t0 = (box.m_Min[axis] - p[axis]) / d;
        float t1 = (box.m_Max[axis] - p[axis]) / d;
        if (t0 > t1)
        {
            const float swap = t0;
            t0 = t1;
            t1 = swap;
        }
        entry = std::fmax(entry, t0);
        exit = std::fmin(exit, t1);
        if (entry > exit)
            return false;
    }
    outExit = exit;
    return true;
}
}  // namespace

void GetFrustumBoundsHullPoints(const Vector3f corners[8], const Vector3f& direction, const MinMaxAABB& box,
                                std::vector<Vector3f>& outPoints)
{
    constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2}};
    const Plane boxPlanes[6] = {
        Plane(0, 1, 0, -box.m_Min.y), Plane(0, -1, 0, box.m_Max.y), Plane(1, 0, 0, -box.m_Min.x),
        Plane(-1, 0, 0, box.m_Max.x), Plane(0, 0, 1, -box.m_Min.z), Plane(0, 0, -1, box.m_Max.z),
    };

    PolygonSet sets[2];
    PolygonSet* current = &sets[0];
    PolygonSet* next = &sets[1];
    for (const auto& face : kFaces)
    {
        const Vector3f quad[4] = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
        current->Add(quad, 4);
    }

    Vector3f cap[PolygonSet::kMaxVertices];
    for (int planeIndex = 0; planeIndex < 6; ++planeIndex)
    {
        next->Clear();
        int capCount = 0;
        const Vector3f* polygon = current->vertices;
        for (int i = 0; i < current->polygonCount; polygon += current->counts[i], ++i)
        {
            const int count = current->counts[i];
            // A clipped polygon has at most two vertices per edge.
            if (!next->HasRoomFor(2 * count) || capCount + 2 * count > PolygonSet::kMaxVertices)
                break;
            int clippedCount = 0;
            if (ClipPolygonByPlane(count, polygon, boxPlanes[planeIndex], clippedCount, next->vertices + next->vertexCount,
                                   capCount, cap))
            {
                next->counts[next->polygonCount++] = clippedCount;
                next->vertexCount += clippedCount;
            }
        }
        if (next->polygonCount == 0)
            return;
        // The crossings close the cut: they become the cap polygon on this
        // plane. The last plane's cap is not needed, its points are already
        // on the clipped faces.
        if (planeIndex < 5 && capCount > 0 && next->HasRoomFor(capCount))
            next->Add(cap, capCount);
        PolygonSet* swap = current;
        current = next;
        next = swap;
    }

    outPoints.reserve(outPoints.size() + 2 * size_t(current->vertexCount));
    for (int i = 0; i < current->vertexCount; ++i)
    {
        const Vector3f& p = current->vertices[i];
        outPoints.push_back(p);
        float exit;
        if (RayExitFromBox(p, direction, box, exit))
            outPoints.push_back(p - direction * exit);
    }
}

// --- Bounding spheres ---

namespace
{
bool HoldsPoints(const Vector3f& center, float sqrRadius, const Vector3f& a, const Vector3f& b)
{
    return SqrMagnitude(a - center) <= sqrRadius && SqrMagnitude(b - center) <= sqrRadius;
}
}  // namespace

void CalculateFrustumBoundingSphere(const Vector3f corners[8], Vector3f& outCenter, float& outRadius)
{
    const Vector3f& p0 = corners[0];
    const Vector3f& p3 = corners[3];
    const Vector3f& p5 = corners[5];
    const Vector3f& p7 = corners[7];

    // The far diagonal first: for a wide frustum it already holds the near corners.
    Vector3f center = (p5 + p7) * 0.5f;
    float sqrRadius = SqrMagnitude(p7 - p5) * 0.25f;
    if (HoldsPoints(center, sqrRadius, p0, p3))
    {
        outCenter = center;
        outRadius = std::sqrt(sqrRadius);
        return;
    }
    center = (p0 + p3) * 0.5f;
    sqrRadius = SqrMagnitude(p3 - p0) * 0.25f;
    if (HoldsPoints(center, sqrRadius, p5, p7))
    {
        outCenter = center;
        outRadius = std::sqrt(sqrRadius);
        return;
    }
    const Vector3f points[4] = {p0, p3, p5, p7};
    CalculateSphereFrom4Points(points, outCenter, outRadius);
}

namespace
{
Matrix4x4f RowsToMatrix(const double rows[4][4])
{
    Matrix4x4f m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.Get(r, c) = float(rows[r][c]);
    return m;
}

// Below this ratio of |a| (six times the signed volume of the tetrahedron)
// to the cube of its longest edge, the points count as coplanar: the
// circumsphere would be lost in rounding or infinite.
constexpr double kMinRelativeVolume = 1e-9;
}  // namespace

bool CalculateSphereFrom4Points(const Vector3f points[4], Vector3f& outCenter, float& outRadius)
{
    double sqrLengths[4];
    for (int i = 0; i < 4; ++i)
        sqrLengths[i] = double(points[i].x) * points[i].x + double(points[i].y) * points[i].y + double(points[i].z) * points[i].z;

    // Determinants of the rows (x, y, z, 1), (s, y, z, 1), (x, s, z, 1),
    // (x, y, s, 1) and (s, x, y, z), s = |p|², each by the double-precision
    // cofactor expansion.
    double rows[4][4];
    auto determinant = [&](auto makeRow) {
        for (int i = 0; i < 4; ++i)
            makeRow(i, rows[i]);
        return RowsToMatrix(rows).GetDeterminant();
    };
    const auto& p = points;
    const double a = determinant([&](int i, double* r) { r[0] = p[i].x, r[1] = p[i].y, r[2] = p[i].z, r[3] = 1; });
    const double dx = determinant([&](int i, double* r) { r[0] = sqrLengths[i], r[1] = p[i].y, r[2] = p[i].z, r[3] = 1; });
    const double dy = determinant([&](int i, double* r) { r[0] = p[i].x, r[1] = sqrLengths[i], r[2] = p[i].z, r[3] = 1; });
    const double dz = determinant([&](int i, double* r) { r[0] = p[i].x, r[1] = p[i].y, r[2] = sqrLengths[i], r[3] = 1; });
    const double c = determinant([&](int i, double* r) { r[0] = sqrLengths[i], r[1] = p[i].x, r[2] = p[i].y, r[3] = p[i].z; });

    // The longest of the six pairs: the fallback's diameter and the scale of
    // the coplanarity test.
    int longestA = 0, longestB = 1;
    double longestSqr = -1.0;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = i + 1; j < 4; ++j)
        {
            const Vector3f d = points[j] - points[i];
            const double sqr = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
            if (sqr > longestSqr)
            {
                longestSqr = sqr;
                longestA = i;
                longestB = j;
            }
        }
    }

    const double scale = longestSqr * std::sqrt(longestSqr);
    if (std::fabs(a) > kMinRelativeVolume * scale && std::isfinite(a))
    {
        outCenter = Vector3f(float(dx * 0.5 / a), float(dy * 0.5 / a), float(dz * 0.5 / a));
        outRadius = std::sqrt(SqrMagnitude(outCenter) - float(c / a));
        if (std::isfinite(outRadius))
            return true;
    }

    // Coplanar: centre on the longest pair, radius out to the farthest point,
    // so that the sphere still holds all four.
    outCenter = (points[longestA] + points[longestB]) * 0.5f;
    float sqrRadius = 0.0f;
    for (int i = 0; i < 4; ++i)
        sqrRadius = std::fmax(sqrRadius, SqrMagnitude(points[i] - outCenter));
    outRadius = std::sqrt(sqrRadius);
    return false;
}
