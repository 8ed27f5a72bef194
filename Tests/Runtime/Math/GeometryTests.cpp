// Geometry against the numpy tables of Tools/generate_math_tables.py, and the
// exact edge cases by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "MathTestSupport.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Frustum.h"
#include "Runtime/Math/Intersection.h"

using namespace mathtest;

namespace
{
// Rows of these structs fill the tables of GeometryExpected.inc, which is included below the last
// of them because it needs the types. One expected box serves both TransformAABB and
// TransformAABBByCorners, so the two routes have to agree within the tolerance.
struct TransformCase
{
    float center[3], extent[3], matrix[16], expectedCenter[3], expectedExtent[3];
};
// The forward and inverse results both start from the same center and extent. The inverse box is
// therefore not the forward box carried back, and a row cannot be checked by a round trip. The
// rotation is stored as x, y, z, w.
struct PositionRotationCase
{
    float center[3], extent[3], position[3], rotation[4];
    float forwardCenter[3], forwardExtent[3], inverseCenter[3], inverseExtent[3];
};
// The sphere is tested against box a alone; box b plays no part in sphereHit. A pair that merely
// touches has exclusive false and inclusive true.
struct OverlapCase
{
    float aCenter[3], aExtent[3], bCenter[3], bExtent[3];
    bool exclusive, inclusive;
    float sphereCenter[3];
    float sphereRadius;
    bool sphereHit;
};
// Planes are packed as six groups of four floats, normal first and then distance. Bit i of mask
// selects plane i, so maskedVisible can be true where visible is false, when the rejecting plane's
// bit is clear.
struct PlaneSetCase
{
    float center[3], extent[3], planes[24];
    bool visible;
    uint32_t mask;
    bool maskedVisible;
};
// One plane serves two separate queries: the ray from origin along direction, and the segment from
// a to b. The value t is compared even where rayHit is false, while point has meaning only where
// segmentHit is true.
struct RayPlaneCase
{
    float plane[4], origin[3], direction[3];
    float t;
    bool rayHit;
    float a[3], b[3];
    bool segmentHit;
    float point[3];
};
// The slice corners belong to the fractions a and b between the near and far ends, where 0 and 1
// give back the whole frustum. They are derived from the corners in the same row.
struct FrustumCase
{
    float clipToWorld[16], corners[24];
    float a, b;
    float slice[24];
};
// The arrays have room for 12 points of three floats, and the counts say how many are in use. A
// clippedCount of 0 also stands for an expected return value of false.
struct ClipCase
{
    int count;
    float polygon[36], plane[4];
    int clippedCount;
    float clipped[36];
    int capCount;
    float cap[36];
};
// The 48 floats are 16 points, read by the test as four polygons of four vertices laid end to end.
struct ProjectedBoundsCase
{
    float polygons[48], plane[4], matrix[16], min[3], max[3];
};
// Entry v of exits belongs to entry v of vertices, and vertexCount covers both arrays, up to 24
// points each. A count of 0 means that the function must append nothing.
struct HullCase
{
    float corners[24], boxMin[3], boxMax[3], direction[3];
    float planes[48];  // the frustum's six inward planes, then the box's six
    int vertexCount;
    float vertices[72], exits[72];
};
// The flag exact is the expected return value, not a statement about the tolerance. Rows with
// exact false still carry a center and radius that are compared, and that sphere must enclose the
// four points too.
struct SphereCase
{
    float points[12], center[3];
    float radius;
    bool exact;
};

#include "GeometryExpected.inc"

// Tolerances against numpy's double-precision values, relative above 1 and
// absolute below (see Near()).
constexpr float kTransformTolerance = 1e-5f;
constexpr float kFrustumTolerance = 1e-4f;  // corners pass through a float inverse matrix
constexpr float kClipTolerance = 1e-5f;
constexpr float kHullTolerance = 1e-4f;
constexpr float kSphereTolerance = 1e-4f;

// Reads three consecutive floats, so point i of a packed array is V(array + 3 * i). The caller
// must keep the offset within the row's array, since no length is passed.
Vector3f V(const float* p) { return Vector3f(p[0], p[1], p[2]); }
Plane P(const float* p) { return Plane(p[0], p[1], p[2], p[3]); }
// Copies by the matrix's own linear index, without transposing. The tables must therefore store
// their 16 floats in the element order of Matrix4x4f::operator[].
Matrix4x4f M(const float* p)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m[i] = p[i];
    return m;
}

TEST(Geometry, BoxTransformsMatchTransformedCorners)
{
    for (const TransformCase& c : kTransformCases)
    {
        SCOPED_TRACE(::testing::Message() << "center " << c.center[0] << " " << c.center[1] << " " << c.center[2]);
        const AABB box(V(c.center), V(c.extent));
        AABB out;
        TransformAABB(box, M(c.matrix), out);
        EXPECT_TRUE(VectorNear(out.m_Center, V(c.expectedCenter), kTransformTolerance));
        EXPECT_TRUE(VectorNear(out.m_Extent, V(c.expectedExtent), kTransformTolerance));
        // The corner-based route is held to the same expected values as the direct one, so a
        // change to either that makes the box looser or tighter shows up here.
        TransformAABBByCorners(box, M(c.matrix), out);
        EXPECT_TRUE(VectorNear(out.m_Center, V(c.expectedCenter), kTransformTolerance));
        EXPECT_TRUE(VectorNear(out.m_Extent, V(c.expectedExtent), kTransformTolerance));
    }
    for (const PositionRotationCase& c : kPositionRotationCases)
    {
        SCOPED_TRACE(::testing::Message() << "position " << c.position[0] << " " << c.position[1]);
        const AABB box(V(c.center), V(c.extent));
        const Quaternionf q(c.rotation[0], c.rotation[1], c.rotation[2], c.rotation[3]);
        AABB out;
        TransformAABBByPositionRotation(box, V(c.position), q, out);
        EXPECT_TRUE(VectorNear(out.m_Center, V(c.forwardCenter), kTransformTolerance));
        EXPECT_TRUE(VectorNear(out.m_Extent, V(c.forwardExtent), kTransformTolerance));
        // The original box goes in again, not the result of the forward call, matching how the
        // inverse columns of the table are defined.
        InverseTransformAABB(box, V(c.position), q, out);
        EXPECT_TRUE(VectorNear(out.m_Center, V(c.inverseCenter), kTransformTolerance));
        EXPECT_TRUE(VectorNear(out.m_Extent, V(c.inverseExtent), kTransformTolerance));
    }
}

TEST(Geometry, BoxOverlapsMatchTable)
{
    for (const OverlapCase& c : kOverlapCases)
    {
        const AABB a(V(c.aCenter), V(c.aExtent));
        const AABB b(V(c.bCenter), V(c.bExtent));
        SCOPED_TRACE(::testing::Message() << "a " << a.m_Center.x << " " << a.m_Center.y << " " << a.m_Center.z
                                          << " b " << b.m_Center.x << " " << b.m_Center.y << " " << b.m_Center.z);
        EXPECT_EQ(IntersectAABBAABB(a, b), c.exclusive);
        // The strict test must not depend on the order of its arguments, so the swapped call is
        // held to the same answer.
        EXPECT_EQ(IntersectAABBAABB(b, a), c.exclusive);
        EXPECT_EQ(IntersectAABBAABBInclusive(a, b), c.inclusive);
        EXPECT_EQ(IntersectAABBSphere(a, Sphere{V(c.sphereCenter), c.sphereRadius}), c.sphereHit);
    }
}

TEST(Geometry, BoxesSharingAFaceTouchOnlyInclusively)
{
    // Box a spans x from -1 to 1 and box b from 1 to 3, so they share only the plane x = 1. In y
    // and z they truly overlap, which leaves the x comparison to decide the result.
    const AABB a(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    const AABB b(Vector3f(2, 0.5f, 0), Vector3f(1, 1, 1));
    EXPECT_FALSE(IntersectAABBAABB(a, b));
    EXPECT_TRUE(IntersectAABBAABBInclusive(a, b));
    // A sphere touching a face does not intersect: the test is strict.
    EXPECT_FALSE(IntersectAABBSphere(a, Sphere{Vector3f(3, 0, 0), 2.0f}));
    // The point of the box nearest to the center (3, 0, 0) is (1, 0, 0), at distance 2. A radius
    // of exactly 2 fails the strict comparison, and 2.001 is just enough to pass it.
    EXPECT_TRUE(IntersectAABBSphere(a, Sphere{Vector3f(3, 0, 0), 2.001f}));
}

TEST(Geometry, BoxAgainstPlaneSetsMatchesTable)
{
    for (const PlaneSetCase& c : kPlaneSetCases)
    {
        SCOPED_TRACE(::testing::Message() << "mask " << c.mask);
        const AABB box(V(c.center), V(c.extent));
        Plane planes[6];
        for (int i = 0; i < 6; ++i)
            planes[i] = P(c.planes + 4 * i);
        // The fixed six-plane version and the counted version receive the same planes and must
        // agree; the masked version may differ, because it skips planes whose bit is clear.
        EXPECT_EQ(IntersectAABBFrustumFull(box, planes), c.visible);
        EXPECT_EQ(IntersectAABBPlanes(box, planes, 6), c.visible);
        EXPECT_EQ(IntersectAABBPlanesMasked(box, planes, c.mask), c.maskedVisible);
    }
}

TEST(Geometry, MaskedPlanesTestOnlyTheirBits)
{
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // Plane 1 rejects the box; planes 0 and 2 accept it.
    const Plane planes[3] = {Plane(1, 0, 0, 5), Plane(1, 0, 0, -5), Plane(0, 1, 0, 5)};
    // With center 0 and extent 1, the test sum is 5 + 1 = 6 for planes 0 and 2 and -5 + 1 = -4 for
    // plane 1. Mask 0 tests nothing and accepts, mask 5 (binary 101) picks planes 0 and 2, and
    // mask 2 picks the rejecting plane 1.
    EXPECT_TRUE(IntersectAABBPlanesMasked(box, planes, 0u));
    EXPECT_TRUE(IntersectAABBPlanesMasked(box, planes, 5u));
    EXPECT_FALSE(IntersectAABBPlanesMasked(box, planes, 2u));
    EXPECT_FALSE(IntersectAABBPlanes(box, planes, 3));
    // A count of 1 stops after plane 0, so the rejecting plane 1 is never reached.
    EXPECT_TRUE(IntersectAABBPlanes(box, planes, 1));
}

TEST(Geometry, BoxJustBehindAPlaneIsSummedInTheOrderOfTheTest)
{
    // n · center + d + abs(n.x)·e.x + abs(n.y)·e.y + abs(n.z)·e.z, added left
    // to right: for these boxes, whose far corner lies within an ulp of the
    // plane, the sum is negative, so the box is outside. Summing the extent
    // terms first rounds the other way.
    struct Case
    {
        Vector3f normal;
        float distance;
        Vector3f center, extent;
    } const cases[] = {
        {{0.566138029f, -0.427197367f, -0.704975307f}, -5.8634944f, {9.16026878f, -6.68774271f, 7.84822083f}, {0.729379773f, 4.16912889f, 1.64454401f}},
        {{0.98464483f, 0.163037091f, -0.0623988695f}, -1.23422027f, {0.929130554f, -3.16945839f, 6.27465057f}, {0.894458115f, 2.00073457f, 0.331889391f}},
        {{-0.538351357f, -0.0555837154f, -0.84088546f}, 4.03818321f, {6.33320427f, -5.48023224f, 2.63532162f}, {1.38396704f, 4.82492733f, 0.320435643f}},
        {{-0.961961806f, 0.156462133f, 0.223939747f}, 4.83761215f, {6.90110397f, -6.22664547f, 6.7162838f}, {0.265202582f, 0.793585241f, 3.98275185f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        const Vector3f& n = c.normal;
        const Vector3f& e = c.extent;
        // The order of the additions is the point here: regrouping the terms can flip the sign of
        // the sum. The assertion below confirms that the chosen numbers do give a negative sum
        // before the library functions are judged by it.
        const float sum = Dot(n, c.center) + c.distance + std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z;
        ASSERT_LT(sum, 0.0f);
        const AABB box(c.center, c.extent);
        // The fixed version reads six planes, so the same plane is repeated six times. Whichever
        // copy is looked at, the answer rests on the one borderline sum.
        const Plane planes[6] = {Plane(n, c.distance), Plane(n, c.distance), Plane(n, c.distance),
                                 Plane(n, c.distance), Plane(n, c.distance), Plane(n, c.distance)};
        EXPECT_FALSE(IntersectAABBPlanes(box, planes, 1));
        EXPECT_FALSE(IntersectAABBFrustumFull(box, planes));
        EXPECT_FALSE(IntersectAABBPlanesMasked(box, planes, 1u));
    }
}

TEST(Geometry, RaysAndSegmentsAgainstPlanesMatchTable)
{
    for (const RayPlaneCase& c : kRayPlaneCases)
    {
        SCOPED_TRACE(::testing::Message() << "t " << c.t);
        // A start value that is easy to recognize. Since a parallel ray leaves t untouched, a
        // table row with such a ray would have to expect 12345 in its t column.
        float t = 12345.0f;
        EXPECT_EQ(IntersectRayPlane(Ray{V(c.origin), V(c.direction)}, P(c.plane), t), c.rayHit);
        EXPECT_TRUE(Near(t, c.t, 1e-4f));  // written whether or not the ray hits
        Vector3f point;
        // The return value is asserted before point is looked at, because point is compared only
        // for a segment that really crosses the plane.
        ASSERT_EQ(IntersectSegmentPlane(V(c.a), V(c.b), P(c.plane), point), c.segmentHit);
        if (c.segmentHit)
        {
            EXPECT_TRUE(VectorNear(point, V(c.point), 1e-4f));
        }
    }
}

TEST(Geometry, RayAndSegmentEdgeCases)
{
    const Plane floor(0, 1, 0, 0);
    float t = 7.0f;
    // Parallel: false and t untouched.
    EXPECT_FALSE(IntersectRayPlane(Ray{Vector3f(0, 1, 0), Vector3f(1, 0.0000005f, 0)}, floor, t));
    EXPECT_EQ(t, 7.0f);
    // Pointing away: t is written, negative, and the result is false.
    EXPECT_FALSE(IntersectRayPlane(Ray{Vector3f(0, 1, 0), Vector3f(0, 1, 0)}, floor, t));
    // From height 1 with direction +y, the plane y = 0 lies one unit backward, giving t = -1.
    // Callers must go by the return value, as t alone has been overwritten by a ray that missed.
    EXPECT_EQ(t, -1.0f);

    // The crossing exactly at either end of the segment counts.
    Vector3f point;
    EXPECT_TRUE(IntersectSegmentPlane(Vector3f(0, 0, 0), Vector3f(0, 2, 0), floor, point));
    EXPECT_EQ(point, Vector3f(0, 0, 0));
    EXPECT_TRUE(IntersectSegmentPlane(Vector3f(1, 2, 0), Vector3f(1, 0, 0), floor, point));
    EXPECT_EQ(point, Vector3f(1, 0, 0));
    // Both ends, at y = 1 and y = 2, are on the positive side, so the crossing of the infinite
    // line at y = 0 lies before the segment starts.
    EXPECT_FALSE(IntersectSegmentPlane(Vector3f(0, 1, 0), Vector3f(0, 2, 0), floor, point));
}

TEST(Geometry, MinDistanceBehindPlanes)
{
    const Plane planes[3] = {Plane(1, 0, 0, -3), Plane(0, 1, 0, -1), Plane(0, 0, 1, 5)};
    // The signed distances of the origin are -3, -1 and 5. Of the planes it is behind, the nearest
    // is 1 away, and the plane it is in front of is ignored.
    EXPECT_EQ(MinDistanceBehindPlanes(Vector3f(0, 0, 0), planes, 3), 1.0f);  // behind by 3 and 1
    // Here the distances are 1, 1 and 5, none negative. The result 0 therefore means behind no
    // plane, and an empty plane list gives the same 0.
    EXPECT_EQ(MinDistanceBehindPlanes(Vector3f(4, 2, 0), planes, 3), 0.0f);  // behind none
    EXPECT_EQ(MinDistanceBehindPlanes(Vector3f(0, 0, 0), planes, 0), 0.0f);
    // The edges (4, 0, 0) and (0, 3, 7) are perpendicular with lengths 4 and sqrt(9 + 49), so the
    // area is half their product.
    EXPECT_EQ(TriangleArea(Vector3f(0, 0, 0), Vector3f(4, 0, 0), Vector3f(0, 3, 7)), 0.5f * 4.0f * std::sqrt(58.0f));
}

TEST(Geometry, ClosestPointAndBoxConversions)
{
    // Center and half size give a box from (0, -1, -2) to (2, 3, 4), the limits behind the
    // expected values in the rest of the test.
    const AABB box(Vector3f(1, 1, 1), Vector3f(1, 2, 3));
    Vector3f point;
    float sqrDistance;
    // Clamping per axis moves x from 4 to 2 and z from -5 to -2 and leaves y at 0. The offsets 2,
    // 0 and 3 give the squared distance 4 + 0 + 9 = 13.
    CalculateClosestPointOnAABB(Vector3f(4, 0, -5), box, point, sqrDistance);
    EXPECT_EQ(point, Vector3f(2, 0, -2));
    EXPECT_EQ(sqrDistance, 4.0f + 9.0f);
    EXPECT_EQ(SqrDistancePointAABB(Vector3f(4, 0, -5), box), 13.0f);
    const Vector3f inside(1.5f, 2.5f, -1.0f);
    CalculateClosestPointOnAABB(inside, box, point, sqrDistance);
    EXPECT_EQ(point, inside);
    EXPECT_EQ(sqrDistance, 0.0f);

    Vector3f corners[8];
    box.GetVertices(corners);
    EXPECT_EQ(corners[0], Vector3f(0, -1, -2));
    EXPECT_EQ(corners[1], Vector3f(2, -1, -2));  // bit 0: +x
    EXPECT_EQ(corners[6], Vector3f(0, 3, 4));    // bits 1 and 2
    // The two box types number their corners differently. In the bit order of AABB, corner 2 would
    // be (0, 3, -2) and corner 7 (2, 3, 4), so a corner index must not be carried from one type to
    // the other.
    MinMaxAABB(box).GetVertices(corners);
    EXPECT_EQ(corners[2], Vector3f(2, 3, -2));
    EXPECT_EQ(corners[7], Vector3f(0, 3, 4));

    AABB grown = box;
    // A NaN coordinate must leave its axis as it was, while the valid y still grows the box. The y
    // range goes from -1..3 to -1..10, stored as center 4.5 and extent 5.5.
    grown.Encapsulate(Vector3f(NAN, 10, NAN));
    EXPECT_EQ(grown.GetMin(), Vector3f(0, -1, -2));
    EXPECT_EQ(grown.GetMax(), Vector3f(2, 10, 4));
    EXPECT_EQ(AABB::zero.m_Center, Vector3f(0, 0, 0));
    EXPECT_EQ(AABB::zero.m_Extent, Vector3f(0, 0, 0));
}

TEST(Geometry, CombineSkipsEmptyBoxes)
{
    // A default-constructed box counts as empty and must not contribute its limits to a union. The
    // box named other has no thickness in z, from 3 to 3, yet it is not empty and does count.
    const MinMaxAABB empty;
    const MinMaxAABB valid(Vector3f(-1, 0, 2), Vector3f(1, 3, 4));
    const MinMaxAABB other(Vector3f(0, -2, 3), Vector3f(5, 1, 3));
    EXPECT_TRUE(CombineMinMaxAABB(empty, empty).IsEmpty());
    for (const MinMaxAABB& combined : {CombineMinMaxAABB(empty, valid), CombineMinMaxAABB(valid, empty)})
    {
        EXPECT_EQ(combined.m_Min, valid.m_Min);
        EXPECT_EQ(combined.m_Max, valid.m_Max);
    }
    const MinMaxAABB both = CombineMinMaxAABB(valid, other);
    EXPECT_EQ(both.m_Min, Vector3f(-1, -2, 2));
    EXPECT_EQ(both.m_Max, Vector3f(5, 3, 4));
}

TEST(Geometry, FrustumCornersAndSlicesMatchTable)
{
    for (const FrustumCase& c : kFrustumCases)
    {
        SCOPED_TRACE(::testing::Message() << "slice " << c.a << " " << c.b);
        Vector3f corners[8];
        GetFrustumPoints(M(c.clipToWorld), corners);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(VectorNear(corners[i], V(c.corners + 3 * i), kFrustumTolerance)) << "corner " << i;

        // Slicing starts from the table's corners rather than those just computed, so the rounding
        // of the matrix step does not add to the error measured for the slice.
        Vector3f exact[8];
        for (int i = 0; i < 8; ++i)
            exact[i] = V(c.corners + 3 * i);
        Vector3f slice[8];
        GetFrustumSlice(exact, c.a, c.b, slice);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(VectorNear(slice[i], V(c.slice + 3 * i), kFrustumTolerance)) << "slice corner " << i;
        // The full range must return the corners bit for bit, which is why the comparison is
        // exact. An interpolation written as a + (b - a) * t can miss b slightly at t = 1.
        GetFrustumSlice(exact, 0.0f, 1.0f, slice);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(slice[i], exact[i]);
    }
}

TEST(Geometry, FrustumOfDegenerateMatrixIsAllOrigin)
{
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(3, 3) = 0.0f;  // bottom row zero: every w is 0
    Vector3f corners[8];
    // Filled with a value other than the expected one, so that the check for the origin proves
    // that the function wrote the corners instead of leaving them alone.
    for (Vector3f& c : corners)
        c = Vector3f(9, 9, 9);
    GetFrustumPoints(m, corners);
    for (const Vector3f& c : corners)
        EXPECT_EQ(c, Vector3f(0, 0, 0));
}

TEST(Geometry, PyramidPoints)
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 2, 3), EulerToQuaternion(Vector3f(0, 1.5707964f, 0)), Vector3f(1, 1, 1));
    Vector3f points[5];
    GetPyramidPoints(4.0f, 2.0f, m, points);
    // z turned onto +x, x onto -z; base half size 2 at distance 4.
    EXPECT_TRUE(VectorNear(points[0], Vector3f(1, 2, 3), 1e-6f));
    // Local (-2, -2, 4) becomes (4, -2, 2) after the turn and (5, 0, 5) after the translation by
    // (1, 2, 3). The four base points then go around the square, so consecutive ones share an
    // edge.
    EXPECT_TRUE(VectorNear(points[1], Vector3f(5, 0, 5), 1e-5f));
    EXPECT_TRUE(VectorNear(points[2], Vector3f(5, 0, 1), 1e-5f));
    EXPECT_TRUE(VectorNear(points[3], Vector3f(5, 4, 1), 1e-5f));
    EXPECT_TRUE(VectorNear(points[4], Vector3f(5, 4, 5), 1e-5f));
}

TEST(Geometry, PolygonClippingMatchesTable)
{
    for (const ClipCase& c : kClipCases)
    {
        SCOPED_TRACE(::testing::Message() << "vertices " << c.count << " kept " << c.clippedCount);
        Vector3f polygon[12], clipped[24], cap[24];
        for (int i = 0; i < c.count; ++i)
            polygon[i] = V(c.polygon + 3 * i);
        int clippedCount = -1;
        // Must be reset for each polygon, because ClipPolygonByPlane appends to the cap list from
        // this count onward. The clipped count is an output only, and its start value of -1 shows
        // whether it was written.
        int capCount = 0;
        EXPECT_EQ(ClipPolygonByPlane(c.count, polygon, P(c.plane), clippedCount, clipped, capCount, cap),
                  c.clippedCount > 0);
        ASSERT_EQ(clippedCount, c.clippedCount);
        ASSERT_EQ(capCount, c.capCount);
        for (int i = 0; i < clippedCount; ++i)
            EXPECT_TRUE(VectorNear(clipped[i], V(c.clipped + 3 * i), kClipTolerance)) << i;
        for (int i = 0; i < capCount; ++i)
            EXPECT_TRUE(VectorNear(cap[i], V(c.cap + 3 * i), kClipTolerance)) << i;
    }
}

TEST(Geometry, PolygonClippingEdgeCases)
{
    const Plane plane(1, 0, 0, 0);  // inside: x ≥ 0
    Vector3f out[16], cap[16];
    int count = -1, capCount = 0;

    const Vector3f outside[3] = {{-1, 0, 0}, {-2, 1, 0}, {-1, 1, 0}};
    EXPECT_FALSE(ClipPolygonByPlane(3, outside, plane, count, out, capCount, cap));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(capCount, 0);

    // Both points are inside the plane, but two vertices do not make a polygon, so the result is
    // false with a count of 0.
    const Vector3f segment[2] = {{1, 0, 0}, {2, 0, 0}};
    EXPECT_FALSE(ClipPolygonByPlane(2, segment, plane, count, out, capCount, cap));
    EXPECT_EQ(count, 0);

    // One corner of a square outside: five vertices, two more cap points.
    const Vector3f square[4] = {{-1, -1, 0}, {3, -1, 0}, {3, 3, 0}, {-1, 3, 0}};
    // The plane keeps x + y ≥ 0, which drops only (-1, -1). The edges next to it are cut at (1,
    // -1) and (-1, 1), so three kept corners and two cuts make five vertices.
    const Plane corner(Normalize(Vector3f(1, 1, 0)), 0.0f);
    capCount = 3;  // the cap list is appended to, not restarted
    EXPECT_TRUE(ClipPolygonByPlane(4, square, corner, count, out, capCount, cap));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(capCount, 5);
    EXPECT_TRUE(VectorNear(cap[3], Vector3f(1, -1, 0), 1e-6f));
    EXPECT_TRUE(VectorNear(cap[4], Vector3f(-1, 1, 0), 1e-6f));
}

TEST(Geometry, ProjectedBoundsMatchTableAndStayInTheClipSquare)
{
    for (const ProjectedBoundsCase& c : kProjectedBoundsCases)
    {
        Vector3f polygons[16];
        for (int i = 0; i < 16; ++i)
            polygons[i] = V(c.polygons + 3 * i);
        const int counts[4] = {4, 4, 4, 4};
        MinMaxAABB bounds;
        GetClippedPolygonsProjectedBounds(polygons, counts, 4, P(c.plane), M(c.matrix), bounds);
        EXPECT_TRUE(VectorNear(bounds.m_Min, V(c.min), kFrustumTolerance));
        EXPECT_TRUE(VectorNear(bounds.m_Max, V(c.max), kFrustumTolerance));
    }

    // Points far outside the clip square: x and y are limited, z is not.
    const Vector3f triangle[3] = {{-10, -10, -7}, {10, -10, 5}, {0, 10, 9}};
    const int count = 3;
    Matrix4x4f identity;
    identity.SetIdentity();
    MinMaxAABB bounds;
    // The plane keeps z ≥ -100 and so cuts nothing away, and the identity matrix leaves the points
    // as they are. What remains visible is the limiting: x and y shrink from -10..10 to -1..1,
    // while z keeps -7..9.
    GetClippedPolygonsProjectedBounds(triangle, &count, 1, Plane(0, 0, 1, 100), identity, bounds);
    EXPECT_EQ(bounds.m_Min, Vector3f(-1, -1, -7));
    EXPECT_EQ(bounds.m_Max, Vector3f(1, 1, 9));
}

TEST(Geometry, HullPointsAreTheClippedFrustumVerticesAndTheirExits)
{
    for (const HullCase& c : kHullCases)
    {
        SCOPED_TRACE(::testing::Message() << "expected vertices " << c.vertexCount);
        Vector3f corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = V(c.corners + 3 * i);
        const MinMaxAABB box(V(c.boxMin), V(c.boxMax));
        const Vector3f direction = V(c.direction);
        // Stands for points a caller has already gathered; it must still be first after the call,
        // and it is left out of the produced list below.
        const Vector3f sentinel(123, 456, 789);
        std::vector<Vector3f> points = {sentinel};
        GetFrustumBoundsHullPoints(corners, direction, box, points);
        ASSERT_GE(points.size(), 1u);
        EXPECT_EQ(points[0], sentinel);  // appended, never cleared

        const std::vector<Vector3f> produced(points.begin() + 1, points.end());
        if (c.vertexCount == 0)
        {
            EXPECT_TRUE(produced.empty());
            continue;
        }
        // Looks for a point within 1e-3 anywhere in the output, so neither the order of the points
        // nor duplicates matter.
        auto contains = [&](const Vector3f& expected) {
            for (const Vector3f& p : produced)
                if (Magnitude(p - expected) < kHullTolerance * 10.0f)
                    return true;
            return false;
        };
        // Every vertex of frustum ∩ box, and where its backward ray leaves the box.
        for (int v = 0; v < c.vertexCount; ++v)
        {
            EXPECT_TRUE(contains(V(c.vertices + 3 * v))) << "vertex " << v << " missing";
            EXPECT_TRUE(contains(V(c.exits + 3 * v))) << "exit of vertex " << v << " missing";
        }
        // Nothing else but points of frustum ∩ box (clipping the cap polygons
        // adds some on its faces, which leave the hull as it is) and exit
        // points on the box's surface. A vertex on the box's surface whose ray
        // points out of the box has no exit point, so the two kinds do not pair up.
        for (size_t k = 0; k < produced.size(); ++k)
        {
            SCOPED_TRACE(::testing::Message() << "point " << k);
            const Vector3f& p = produced[k];
            // Stays true only if the point is on the inner side of the six frustum planes and the
            // six box planes, allowing 1e-4 of rounding.
            bool insideHull = true;
            for (int i = 0; i < 12; ++i)
                insideHull = insideHull && P(c.planes + 4 * i).GetDistanceToPoint(p) >= -kHullTolerance;
            // Becomes the smallest distance to any of the six face planes. Together with the range
            // checks in the loop, which hold the point inside the box, a small value means that it
            // lies on the box's surface.
            float toSurface = INFINITY;
            for (int axis = 0; axis < 3; ++axis)
            {
                EXPECT_GE(p[axis], c.boxMin[axis] - kHullTolerance);
                EXPECT_LE(p[axis], c.boxMax[axis] + kHullTolerance);
                toSurface = std::fmin(toSurface, std::fabs(p[axis] - c.boxMin[axis]));
                toSurface = std::fmin(toSurface, std::fabs(p[axis] - c.boxMax[axis]));
            }
            EXPECT_TRUE(insideHull || toSurface < kHullTolerance * 10.0f);
        }
    }
}

TEST(Geometry, SpheresThroughFourPointsMatchTable)
{
    for (const SphereCase& c : kSphereCases)
    {
        SCOPED_TRACE(::testing::Message() << "exact " << c.exact << " radius " << c.radius);
        Vector3f points[4];
        for (int i = 0; i < 4; ++i)
            points[i] = V(c.points + 3 * i);
        Vector3f center;
        float radius = -1.0f;
        EXPECT_EQ(CalculateSphereFrom4Points(points, center, radius), c.exact);
        // Checked for the inexact rows as well: where no sphere passes through the four points,
        // the fallback must still be a usable finite sphere.
        EXPECT_TRUE(std::isfinite(radius) && std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z));
        EXPECT_TRUE(VectorNear(center, V(c.center), kSphereTolerance));
        EXPECT_TRUE(Near(radius, c.radius, kSphereTolerance));
        // Enclosing is required whatever the return value was. The slack is a fraction of the
        // radius, since points on the sphere can round to just outside it.
        for (const Vector3f& p : points)
            EXPECT_LE(Magnitude(p - center), radius * (1.0f + kSphereTolerance));
    }
}

TEST(Geometry, FrustumBoundingSphereCandidates)
{
    // A symmetric frustum with a wide far face: the far diagonal 5-7 holds corners 0 and 3.
    Matrix4x4f projection;
    projection.SetPerspective(90.0f, 1.0f, 1.0f, 10.0f);
    Matrix4x4f clipToWorld;
    ASSERT_TRUE(InvertMatrix4x4Full(projection, clipToWorld));
    Vector3f corners[8];
    GetFrustumPoints(clipToWorld, corners);
    Vector3f center;
    float radius;
    CalculateFrustumBoundingSphere(corners, center, radius);
    // The far face has a half size of 10, so the sphere over its diagonal has radius 10·√2, about
    // 14.1. A near corner is √(81 + 1 + 1), about 9.1, from its center and so lies inside.
    EXPECT_TRUE(VectorNear(center, (corners[5] + corners[7]) * 0.5f, 1e-5f));
    EXPECT_TRUE(Near(radius, Magnitude(corners[7] - corners[5]) * 0.5f, 1e-5f));

    // A long thin frustum: neither diagonal holds the other pair, so the
    // circumsphere of 0, 3, 5, 7 is used and passes through all four.
    projection.SetPerspective(20.0f, 1.0f, 1.0f, 100.0f);
    ASSERT_TRUE(InvertMatrix4x4Full(projection, clipToWorld));
    GetFrustumPoints(clipToWorld, corners);
    CalculateFrustumBoundingSphere(corners, center, radius);
    // The radius is about 52.6 here, so the relative tolerance allows about 0.05. Equal distances
    // tell the circumsphere from a sphere that merely encloses the corners.
    for (int i : {0, 3, 5, 7})
        EXPECT_TRUE(Near(Magnitude(corners[i] - center), radius, 1e-3f)) << i;

    // A frustum squashed flat (all corners in one plane) used to give NaN.
    Vector3f flat[8];
    for (int i = 0; i < 8; ++i)
        flat[i] = Vector3f(float(i % 3), float(i / 3), 0.0f);
    // Four points in one plane do not determine a sphere, so the circumsphere cannot be used. The
    // corners picked by the function are spread into a wide, slightly uneven quad, and the result
    // only has to be finite and enclose them.
    flat[0] = Vector3f(0, 0, 0), flat[3] = Vector3f(0.1f, 8, 0), flat[5] = Vector3f(9, 0.1f, 0), flat[7] = Vector3f(8.9f, 8, 0);
    CalculateFrustumBoundingSphere(flat, center, radius);
    EXPECT_TRUE(std::isfinite(radius));
    for (int i : {0, 3, 5, 7})
        EXPECT_LE(Magnitude(flat[i] - center), radius * (1.0f + 1e-5f)) << i;
}
}  // namespace
