// The scene queries: rays (checked against a brute-force ray-triangle test
// on random small meshes), sphere overlaps, segment batches, and the
// module's class list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <vector>

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Physics/RaycastHit.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"

namespace
{
// Builds small scenes from colliders and bodies, queries them through PhysicsManager or the
// IRaycast module, and compares the answers with numbers worked out by hand or by a second, slower
// route. The slower routes are RayTriangle for meshes, one-segment batches for large batches, and
// NearestByCastingEveryNearShape, which casts shape by shape. The random scenes use fixed seeds,
// so a failing round comes back when the same build runs again. Batch hits are packed at the front
// of the output in input order, so the tests walk them with a cursor beside the segments. The
// closing tests check which class ids are registered with the module's initialiser and without it.
constexpr int kAllLayers = -1;
// In two's complement -5 has every bit set except bit 2, so this mask leaves out layer 2 alone.
constexpr int kDefaultRaycastLayers = -5;

// Starts at y = 10, so a default box at the origin, whose top is at y = 0.5, is met at distance
// 9.5.
Ray Down(float x, float z)
{
    return Ray{Vector3f(x, 10, z), Vector3f(0, -1, 0)};
}

/// Möller–Trumbore: distance along the unit ray and barycentrics (u for p1,
/// v for p2), either side facing.
bool RayTriangle(const Ray& ray, const Vector3f& p0, const Vector3f& p1, const Vector3f& p2, float& t, float& u,
                 float& v)
{
    // Solves origin + t * direction = p0 + u * e1 + v * e2 by Cramer's rule. With p0 at zero, p1 =
    // (1, 0, 0), p2 = (0, 1, 0) and a ray from (0.25, 0.5, 2) along -z, det is 1 and the results
    // are u = 0.25, v = 0.5, t = 2.
    const Vector3f e1 = p1 - p0, e2 = p2 - p0;
    const Vector3f p = Cross(ray.m_Direction, e2);
    const float det = Dot(e1, p);
    // A determinant near zero means the ray runs parallel to the triangle's plane or the triangle
    // has no area. Only its size is tested, not its sign, which is what lets both faces count. The
    // three outputs are not written on this path.
    if (std::fabs(det) < 1e-8f)
        return false;
    const Vector3f s = ray.m_Origin - p0;
    u = Dot(s, p) / det;
    const Vector3f q = Cross(s, e1);
    v = Dot(ray.m_Direction, q) / det;
    t = Dot(e2, q) / det;
    // u and v are weights, so the point is inside when neither is negative and their sum is at
    // most 1. The outputs are already written here even when the answer is false, so callers may
    // use them only after true.
    return u >= 0 && v >= 0 && u + v <= 1 && t >= 0;
}

class SceneQueryTest : public PhysicsWorldTest
{
protected:
    PhysicsManager& Physics() { return Manager(); }
};
}  // namespace

TEST_F(SceneQueryTest, RaysHonourDistanceTriggersAndLayers)
{
    Vorna::GameObject* solid = MakeObject("solid", Vector3f(0, 0, 0));
    AddBox(*solid);
    Vorna::GameObject* layered = MakeObject("layer two", Vector3f(5, 0, 0));
    layered->SetLayer(2);
    AddBox(*layered);
    Vorna::GameObject* triggerHit = MakeObject("trigger made while hitting", Vector3f(10, 0, 0));
    AddBox(*triggerHit, Vector3f(1, 1, 1), Vector3f(0, 0, 0), true);
    // Turned off for the next box alone and back on before any query. If the setting were read at
    // query time, both triggers would answer alike and the last case below would fail.
    Manager().m_RaycastsHitTriggers = false;
    Vorna::GameObject* triggerSkipped = MakeObject("trigger made while not hitting", Vector3f(15, 0, 0));
    AddBox(*triggerSkipped, Vector3f(1, 1, 1), Vector3f(0, 0, 0), true);
    // The setting counts at a shape's creation, not at the query.
    Manager().m_RaycastsHitTriggers = true;
    // A million units down, so that only a practically unlimited ray gets there, and at z = 30, so
    // that the column of the solid at the origin is clear of it.
    Vorna::GameObject* far = MakeObject("far", Vector3f(0, -1e6f, 30));
    AddBox(*far);

    struct Case
    {
        const char* name;
        Ray ray;
        float distance;
        int mask;
        const char* expected;  // null: a miss
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The comparison after the loop picks its ray by position, as cases[2], so a case inserted
    // ahead of that one must move the index too. The short case ends at y = 5, well above the
    // solid's top.
    const Case cases[] = {
        {"a hit", Down(0, 0), 100, kAllLayers, "solid"},
        {"too short", Down(0, 0), 5, kAllLayers, nullptr},
        {"+infinity reaches far", {Vector3f(0, 10, 30), Vector3f(0, -1, 0)}, inf, kAllLayers, "far"},
        {"so does the largest float", {Vector3f(0, 10, 30), Vector3f(0, -1, 0)}, 3.4028235e38f, kAllLayers, "far"},
        {"the default mask skips layer 2", Down(5, 0), inf, kDefaultRaycastLayers, nullptr},
        {"every layer includes it", Down(5, 0), inf, kAllLayers, "layer two"},
        {"a trigger made while rays hit triggers", Down(10, 0), inf, kAllLayers, "trigger made while hitting"},
        {"a trigger made while they did not", Down(15, 0), inf, kAllLayers, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RaycastHit hit;
        const bool didHit = Physics().Raycast(c.ray, c.distance, hit, c.mask);
        ASSERT_EQ(didHit, c.expected != nullptr);
        if (!didHit)
            continue;
        ASSERT_NE(hit.collider, nullptr);
        EXPECT_STREQ(hit.collider->GetGameObject()->GetName(), c.expected);
        // The rays fall straight down onto unturned boxes, so the face they meet is the top one
        // and its normal points up.
        EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    }
    // An infinite length and the largest finite float must be treated alike, down to the same
    // distance and the same point, not merely both hit.
    RaycastHit far1, far2;
    ASSERT_TRUE(Physics().Raycast(cases[2].ray, inf, far1, kAllLayers));
    ASSERT_TRUE(Physics().Raycast(cases[2].ray, 3.4028235e38f, far2, kAllLayers));
    EXPECT_EQ(far1.distance, far2.distance);
    EXPECT_EQ(Describe(far1.point), Describe(far2.point));
}

TEST_F(SceneQueryTest, MeshHitsMatchABruteForceRayTriangleTest)
{
    std::mt19937 random(104);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        std::vector<Vector3f> positions;
        std::vector<int32_t> indices;
        for (int t = 0; t < 6; ++t)
        {
            for (int k = 0; k < 3; ++k)
                positions.push_back(Vector3f(coordinate(random), coordinate(random), coordinate(random)));
            // Triangles share no vertices: triangle t owns entries t * 3 to t * 3 + 2, so the
            // indices run from 0 to 17 and the face number in a hit can be compared with t
            // directly.
            for (int k = 0; k < 3; ++k)
                indices.push_back(int32_t(t * 3 + k));
        }
        Vorna::GameObject* object = MakeObject("mesh");
        Mesh* mesh = MakeMesh(positions, {indices});
        MeshCollider* collider = AddMeshCollider(*object, mesh);
        ASSERT_TRUE(collider->HasShape());
        for (int r = 0; r < 30; ++r)
        {
            // Rays start on the plane z = 3, outside the cube from -1 to 1 that holds the mesh,
            // and aim near its middle. The mesh positions serve as world positions in the
            // brute-force test, so the object must stay unmoved and unscaled.
            const Vector3f origin(coordinate(random) * 3, coordinate(random) * 3, 3);
            const Vector3f target(coordinate(random) * 0.5f, coordinate(random) * 0.5f, coordinate(random) * 0.5f);
            const Ray ray{origin, Normalize(target - origin)};
            int expectedFace = -1;
            float bestT = std::numeric_limits<float>::max(), bestU = 0, bestV = 0;
            for (int t = 0; t < 6; ++t)
            {
                float tt, u, v;
                // The order matters: tt holds a usable value only once RayTriangle has returned
                // true. The direction has unit length, so the smallest tt is the nearest face.
                if (RayTriangle(ray, positions[t * 3], positions[t * 3 + 1], positions[t * 3 + 2], tt, u, v) &&
                    tt < bestT)
                {
                    bestT = tt;
                    bestU = u;
                    bestV = v;
                    expectedFace = t;
                }
            }
            RaycastHit hit;
            // The farthest a ray can travel to the mesh is from (3, 3, 3) to (-1, -1, -1), about
            // 6.9, so the length of 100 never decides a result.
            const bool didHit = Physics().Raycast(ray, 100, hit, kAllLayers);
            // Rays grazing an edge may go either way; only clear cases count.
            if (didHit != (expectedFace >= 0))
            {
                // When the brute force alone finds a hit, its weights must place the point within
                // about 0.001 of an edge: u near 0, v near 0, or u + v near 1.
                EXPECT_TRUE(expectedFace < 0 ? true : (bestU < 1e-3f || bestV < 1e-3f || bestU + bestV > 0.999f))
                    << "ray " << r;
                continue;
            }
            if (!didHit)
                continue;
            EXPECT_EQ(hit.collider, collider);
            EXPECT_EQ(int(hit.faceID), expectedFace) << "ray " << r;
            EXPECT_NEAR(hit.distance, bestT, 1e-3f);
            // The hit's uv carries the weights of the face's second and third vertices, so it
            // depends on the order of the indices as well as on the point.
            EXPECT_NEAR(hit.uv.x, bestU, 1e-3f);
            EXPECT_NEAR(hit.uv.y, bestV, 1e-3f);
        }
        // Each round clears its collider away, or the next round's rays would also meet the old
        // triangles. The object goes before the mesh that its collider uses.
        DestroyObjectHighLevel(object);
        DestroySingleObject(mesh);
    }
}

// The module answers with instance ids where PhysicsManager answers with a collider pointer. A
// collider with a body gives the body's id in the second field; one without repeats its own, so
// that field is filled for both.
TEST_F(SceneQueryTest, ModuleRayGivesTheColliderAndItsBody)
{
    Vorna::GameObject* wall = MakeObject("static", Vector3f(0, 0, 0));
    BoxCollider* box = AddBox(*wall);
    Vorna::GameObject* moving = MakeObject("dynamic", Vector3f(5, 0, 0));
    Rigidbody* body = AddBody(*moving, 1, false);
    BoxCollider* carried = AddBox(*moving);
    IRaycast* raycast = GetRaycastModule();
    ASSERT_NE(raycast, nullptr);

    RaycastModuleHit hit;
    ASSERT_TRUE(raycast->Raycast(Vector3f(0, 10, 0), Vector3f(0, -1, 0), 100, kAllLayers, hit));
    EXPECT_EQ(hit.colliderInstanceId, box->GetInstanceId());
    EXPECT_EQ(hit.rigidbodyInstanceId, box->GetInstanceId()) << "a static collider answers its own id twice";
    EXPECT_NEAR(hit.point.y, 0.5f, 1e-4f);
    ASSERT_TRUE(raycast->Raycast(Vector3f(5, 10, 0), Vector3f(0, -1, 0), 100, kAllLayers, hit));
    EXPECT_EQ(hit.colliderInstanceId, carried->GetInstanceId());
    EXPECT_EQ(hit.rigidbodyInstanceId, body->GetInstanceId());
    EXPECT_FALSE(raycast->Raycast(Vector3f(20, 10, 0), Vector3f(0, -1, 0), 100, kAllLayers, hit));
}

TEST_F(SceneQueryTest, OverlapTestsShapesNotBoundsAndReplacesItsList)
{
    // A box turned 45 degrees about Z: its world bounds reach corners the
    // box does not.
    Vorna::GameObject* diamond = MakeObject("diamond", Vector3f(0, 0, 0), EulerToQuaternion(Vector3f(0, 0, 0.785398f)));
    AddBox(*diamond, Vector3f(2, 2, 2));
    Vorna::GameObject* layered = MakeObject("layer two", Vector3f(10, 0, 0));
    layered->SetLayer(2);
    AddBox(*layered);

    // The box's corner on the x axis reaches 1.414, and so do its bounds, which therefore contain
    // (1.3, 1.3). Along the diagonal that point is 1.838 from the centre while the face is at 1,
    // leaving a gap of 0.838 that a radius of 0.2 cannot close.
    const std::vector<Collider*>& first = Physics().OverlapSphere(Vector3f(1.3f, 1.3f, 0), 0.2f, kAllLayers);
    EXPECT_TRUE(first.empty()) << "inside the bounds' corner, clear of the box";
    const std::vector<Collider*>& second = Physics().OverlapSphere(Vector3f(0, 0, 0), 0.5f, kAllLayers);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_STREQ(second[0]->GetGameObject()->GetName(), "diamond");
    EXPECT_EQ(&first, &second) << "one list, shared";
    // The result is read through the earlier reference on purpose. A caller that needs an answer
    // beyond the next overlap query must copy the list first.
    Physics().OverlapSphere(Vector3f(10, 0, 0), 0.5f, kAllLayers);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_STREQ(second[0]->GetGameObject()->GetName(), "layer two") << "the next query replaced the list";
    EXPECT_TRUE(Physics().OverlapSphere(Vector3f(10, 0, 0), 0.5f, kDefaultRaycastLayers).empty());
    EXPECT_TRUE(Physics().OverlapSphere(Vector3f(50, 0, 0), 0.5f, kAllLayers).empty());
}

TEST_F(SceneQueryTest, SegmentsReportTheNearestSolidAtTheirInputPosition)
{
    Vorna::GameObject* trigger = MakeObject("trigger", Vector3f(2, 0, 0));
    AddBox(*trigger, Vector3f(1, 1, 1), Vector3f(0, 0, 0), true);
    Vorna::GameObject* solid = MakeObject("solid", Vector3f(4, 0, 0));
    BoxCollider* solidBox = AddBox(*solid);
    Vorna::GameObject* lone = MakeObject("lone trigger", Vector3f(2, 0, 5));
    AddBox(*lone, Vector3f(1, 1, 1), Vector3f(0, 0, 0), true);

    // The leading member is 0 throughout, so the 1 and 4 expected below can come only from a
    // segment's place in the array. The zero-length segment must report nothing although it lies
    // inside the solid.
    const RaycastSegment segments[] = {
        {0, Vector3f(0, 0, 20), Vector3f(6, 0, 20)},  // nothing there
        {0, Vector3f(0, 0, 0), Vector3f(6, 0, 0)},    // trigger, then the solid
        {0, Vector3f(0, 0, 5), Vector3f(6, 0, 5)},    // only a trigger
        {0, Vector3f(4, 0, 0), Vector3f(4, 0, 0)},    // a point inside the solid
        {0, Vector3f(6, 0, 0), Vector3f(0, 0, 0)},    // the solid from the other side
    };
    // A segment yields at most one hit, so as many hits as segments is always enough room. Misses
    // leave no gap: the hit of segment 4 lands in hits[1].
    RaycastSegmentHit hits[5];
    const int count = GetRaycastModule()->IntersectSegments(segments, 5, hits, kAllLayers, false);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(hits[0].segmentIndex, 1);
    EXPECT_EQ(hits[0].colliderInstanceId, solidBox->GetInstanceId());
    EXPECT_EQ(hits[0].rigidbodyInstanceId, solidBox->GetInstanceId());
    // The solid spans x = 3.5 to 4.5. Coming from x = 0 the segment passes the trigger and enters
    // at 3.5 through the face looking towards -x; the reversed segment enters at 4.5.
    EXPECT_NEAR(hits[0].point.x, 3.5f, 1e-4f);
    EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-4f);
    EXPECT_EQ(hits[1].segmentIndex, 4);
    EXPECT_NEAR(hits[1].point.x, 4.5f, 1e-4f);
    EXPECT_EQ(GetRaycastModule()->IntersectSegments(segments, 5, hits, kAllLayers, true), 2)
        << "the boxes are static";
    EXPECT_EQ(GetRaycastModule()->IntersectSegments(segments, 5, hits, 0, false), 0) << "no layer";
}

TEST_F(SceneQueryTest, SegmentBatchTestsAtMostTheFirst256Shapes)
{
    // Must stay above kMaxBatchShapes, or the count would measure the number of boxes and not the
    // limit.
    constexpr int kBoxes = 300;
    std::vector<RaycastSegment> segments;
    for (int i = 0; i < kBoxes; ++i)
    {
        // Boxes one unit wide stand 3 apart, so a segment meets its own box and no other, and the
        // number of hits equals the number of shapes the batch considered.
        AddBox(*MakeObject("box", Vector3f(float(i) * 3, 0, 0)));
        segments.push_back({0, Vector3f(float(i) * 3, 5, 0), Vector3f(float(i) * 3, -5, 0)});
    }
    std::vector<RaycastSegmentHit> hits(segments.size());
    const int count =
        GetRaycastModule()->IntersectSegments(segments.data(), int(segments.size()), hits.data(), kAllLayers, false);
    EXPECT_EQ(count, PhysXRaycast::kMaxBatchShapes);
    // The comparison is strict, so it also rules out a segment reported twice. Which of the boxes
    // were left out is not checked.
    for (int i = 1; i < count; ++i)
        EXPECT_LT(hits[i - 1].segmentIndex, hits[i].segmentIndex) << "in input order";
}

TEST_F(SceneQueryTest, SegmentBatchAnswersAsEachSegmentAlone)
{
    // Boxes of random sizes in a small cube and random segments through
    // it. A batch narrows its shapes per segment; a segment sent alone is
    // tested against every shape near it, so the two must agree exactly.
    std::mt19937 random(1104);
    std::uniform_real_distribution<float> coordinate(-8, 8), size(0.2f, 2.5f), step(-5, 5);
    // The number of shapes here has to stay within kMaxBatchShapes. Past it the batch could leave
    // out a shape that a lone segment still tests, and the two would differ for that reason alone.
    for (int i = 0; i < 150; ++i)
        AddBox(*MakeObject("box", Vector3f(coordinate(random), coordinate(random), coordinate(random))),
               Vector3f(size(random), size(random), size(random)));
    // Fills the middle of the cube, where many segments pass, so a trigger wrongly let into either
    // route would soon show up as a hit.
    AddBox(*MakeObject("trigger", Vector3f(0, 0, 0)), Vector3f(6, 6, 6), Vector3f(0, 0, 0), true);

    std::vector<RaycastSegment> segments;
    for (int i = 0; i < 256; ++i)
    {
        const Vector3f start(coordinate(random), coordinate(random), coordinate(random));
        // The first member is kept different from the position: segment 0 carries 7 and segment 1
        // carries 10. Copying it into segmentIndex would fail the check below.
        segments.push_back({i * 3 + 7, start, start + Vector3f(step(random), step(random), step(random))});
    }
    std::vector<RaycastSegmentHit> hits(segments.size());
    const int count =
        GetRaycastModule()->IntersectSegments(segments.data(), int(segments.size()), hits.data(), kAllLayers, false);
    // Cursor into the packed hits. It moves on only when the lone segment hits, so a hit missing
    // from the batch, or one too many, shows at the next index comparison or in the final count.
    int next = 0;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        SCOPED_TRACE(i);
        RaycastSegmentHit alone;
        if (GetRaycastModule()->IntersectSegments(&segments[i], 1, &alone, kAllLayers, false) == 0)
            continue;
        // Stops the test before it reads entries past count, which the batch did not report.
        ASSERT_LT(next, count);
        const RaycastSegmentHit& hit = hits[size_t(next++)];
        EXPECT_EQ(hit.segmentIndex, int(i)) << "the input position, in input order";
        EXPECT_EQ(hit.colliderInstanceId, alone.colliderInstanceId);
        EXPECT_EQ(hit.point, alone.point);
        EXPECT_EQ(hit.normal, alone.normal);
    }
    EXPECT_EQ(count, next);
    EXPECT_GT(count, 50) << "the scene should be dense enough to matter";
}

namespace
{
/// How far a point lies outside a box, on its farthest axis (0 inside).
float DistanceOutside(const Vector3f& point, const PhysicsBounds& bounds)
{
    // Starting from 0 covers points inside, where both differences are negative or zero. Bounds
    // from -1 to 1 and the point (1.5, 1.2, 0) give 0.5, the larger overshoot, not the
    // straight-line distance.
    float outside = 0;
    for (int axis = 0; axis < 3; ++axis)
        outside = std::max({outside, FromKit(bounds.min)[axis] - point[axis], point[axis] - FromKit(bounds.max)[axis]});
    return outside;
}

/// A segment's nearest hit the plain way: every solid collider whose bounds
/// the segment's box meets (both grown by 0.00001) is cast alone, with the
/// ray and length the batch casts with, and the nearest point wins.
bool NearestByCastingEveryNearShape(const RaycastSegment& segment, const std::vector<Collider*>& colliders,
                                    RaycastSegmentHit& out)
{
    constexpr float kSlack = 0.00001f;
    const Vector3f delta = segment.end - segment.start;
    const float length = Magnitude(delta);
    // Written as a negated comparison so that a NaN length is turned away as well. It also keeps
    // the division below from running on a length of zero.
    if (!(length > 0.000001f))
        return false;
    const PhysicsRay ray{ToKit(segment.start), ToKit(delta / length)};
    bool found = false;
    float nearest = 0;
    for (Collider* collider : colliders)
    {
        const PhysicsBounds bounds = collider->GetShape().getWorldBounds();
        bool overlaps = true;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float lo = FromKit(bounds.min)[axis], hi = FromKit(bounds.max)[axis];
            const float segmentLo = std::min(segment.start[axis], segment.end[axis]);
            const float segmentHi = std::max(segment.start[axis], segment.end[axis]);
            // Both boxes grow, so a gap of up to 0.00002 on an axis still counts as meeting: with
            // hi = 1 and segmentLo = 1.000015, the test compares 1.000005 with 1.00001.
            overlaps = overlaps && segmentLo - kSlack <= hi + kSlack && lo - kSlack <= segmentHi + kSlack;
        }
        PhysicsRaycastHit hit;
        if (!overlaps ||
            !collider->GetShape().raycast(ray, length, PhysicsKit::kRaycastImpact | PhysicsKit::kRaycastNormal, hit,
                                          true))
            continue;
        const Vector3f point = FromKit(hit.worldImpact);
        // Ranked by the squared distance from the segment's start to the impact point, which
        // orders hits as the distance itself would. On an exact tie the collider earlier in the
        // list stays, so the list's order is part of the answer.
        const float distanceSquared = SqrMagnitude(point - segment.start);
        if (found && distanceSquared >= nearest)
            continue;
        found = true;
        nearest = distanceSquared;
        out.point = point;
        out.normal = FromKit(hit.worldNormal);
        // The body id and the segment index are left unset, so a caller may rely on only the
        // point, the normal and the collider id. SameHit compares just those three.
        out.colliderInstanceId = collider->GetInstanceId();
    }
    return found;
}

// Compares the vectors by their bytes, with no tolerance: even 0.0 and -0.0, which == treats as
// equal, count as different here.
bool SameHit(const RaycastSegmentHit& a, const RaycastSegmentHit& b)
{
    return a.colliderInstanceId == b.colliderInstanceId && std::memcmp(&a.point, &b.point, sizeof(Vector3f)) == 0 &&
           std::memcmp(&a.normal, &b.normal, sizeof(Vector3f)) == 0;
}
}  // namespace

TEST_F(SceneQueryTest, SegmentBatchKeepsEveryHitOfTheShapesItsBoxesMeet)
{
    // The batch casts only the shapes a segment passes near; it must find
    // what casting every shape whose bounds its box meets finds, to the
    // bit. Most segments here graze a corner or an edge of a shape's bounds,
    // where an approximate cast stops short outside the shape: every hit
    // must lie on its shape, within its bounds.
    std::mt19937 random(2104);
    std::uniform_real_distribution<float> unit(-1, 1), coordinate(-6, 6), size(0.3f, 2.0f), reach(0.2f, 4.0f);
    // The 1.5 added to w keeps it at 0.5 or more, so the quaternion never has a length near zero
    // when it is normalised.
    auto randomRotation = [&] {
        return Normalize(Quaternionf(unit(random), unit(random), unit(random), unit(random) + 1.5f));
    };
    auto add = [&](auto* collider, Vorna::GameObject& object) {
        collider->FinishLoad(kFinishLoadCreatedFromCode);
        object.AttachComponent(*collider);
    };
    std::vector<Collider*> colliders;
    // The unturned boxes fill their world bounds exactly, so a segment aimed at a corner of the
    // bounds grazes real surface. With a turned box or a sphere that corner would be empty space.
    std::vector<Collider*> axisAligned;
    for (int i = 0; i < 120; ++i)
    {
        const Vector3f position(coordinate(random), coordinate(random), coordinate(random));
        const Vector3f dimensions(size(random), size(random), size(random));
        // Of the 120 shapes, 48 are unturned boxes, and turned boxes, spheres and capsules come to
        // 24 each.
        switch (i % 5)
        {
        case 0:
        case 1:
            colliders.push_back(AddBox(*MakeObject("box", position), dimensions));
            axisAligned.push_back(colliders.back());
            break;
        case 2: colliders.push_back(AddBox(*MakeObject("turned box", position, randomRotation()), dimensions)); break;
        case 3:
        {
            auto* sphere =
                static_cast<SphereCollider*>(CreateObjectFromCode(SphereCollider::kClassId, 0, kMemBaseObject, 0));
            sphere->Reset();
            sphere->SetRadius(dimensions.x * 0.5f);
            add(sphere, *MakeObject("sphere", position));
            colliders.push_back(sphere);
            break;
        }
        default:
        {
            auto* capsule =
                static_cast<CapsuleCollider*>(CreateObjectFromCode(CapsuleCollider::kClassId, 0, kMemBaseObject, 0));
            capsule->Reset();
            capsule->SetRadius(dimensions.x * 0.3f);
            capsule->SetHeight(dimensions.y * 2);
            add(capsule, *MakeObject("capsule", position, randomRotation()));
            colliders.push_back(capsule);
            break;
        }
        }
    }
    std::vector<Vector3f> positions;
    std::vector<int32_t> indices;
    for (int t = 0; t < 8; ++t)
        for (int k = 0; k < 3; ++k)
        {
            positions.push_back(Vector3f(unit(random), unit(random), unit(random)) * 1.5f);
            indices.push_back(int32_t(t * 3 + k));
        }
    Mesh* mesh = MakeMesh(positions, {indices});
    // These two must stay at the end of the list, because the segment loop picks its mesh bounds
    // by counting back from the end. Both colliders use the same mesh, the second with the extra
    // flag set.
    colliders.push_back(AddMeshCollider(*MakeObject("mesh", Vector3f(7, 7, 7), randomRotation()), mesh));
    colliders.push_back(AddMeshCollider(*MakeObject("hull", Vector3f(-7, 7, -7), randomRotation()), mesh, true));
    // Deliberately not added to colliders: the plain search never sees it, so a batch that
    // reported the trigger would disagree.
    AddBox(*MakeObject("trigger", Vector3f(0, 0, 0)), Vector3f(4, 4, 4), Vector3f(0, 0, 0), true);
    for (Collider* collider : colliders)
        ASSERT_TRUE(collider->HasShape());
    Main().flushCaches();

    // Through a point near a corner or an edge of a box's bounds (or of a
    // mesh's), in a random direction or almost along a face; and some
    // anywhere.
    std::vector<RaycastSegment> segments;
    for (int i = 0; i < 3000; ++i)
    {
        Vector3f through(coordinate(random), coordinate(random), coordinate(random));
        Vector3f direction = Normalize(Vector3f(unit(random), unit(random), unit(random)) + Vector3f(0, 0, 0.001f));
        if (i % 8 != 0)
        {
            // Of eight segments in a row one goes anywhere, one aims at the bounds of a collider
            // from the end of the list, and six aim at unturned boxes. For example, i = 9 picks
            // index 120 of 122, the mesh.
            const bool someBox = i % 8 != 1;
            const PhysicsBounds bounds = (someBox ? axisAligned[size_t(i) % axisAligned.size()]
                                                  : colliders[colliders.size() - 1 - size_t(i) % 2])
                                             ->GetShape()
                                             .getWorldBounds();
            const bool edge = i % 3 == 0;
            for (int axis = 0; axis < 3; ++axis)
            {
                const float lo = FromKit(bounds.min)[axis], hi = FromKit(bounds.max)[axis];
                // Picking the low or high side on all three axes gives a corner. When i is a
                // multiple of 3, x is drawn from the whole extent instead, which gives a point on
                // an edge along x. The last term shifts the point by up to 0.02 to either side of
                // the surface.
                through[axis] = (edge && axis == i % 3 ? lo + (hi - lo) * (unit(random) + 1) * 0.5f
                                                       : unit(random) < 0 ? lo : hi) +
                                unit(random) * 0.02f;
            }
            // Shrinking one component a thousandfold makes the segment run almost parallel to a
            // face. The direction is then no longer of unit length, which is harmless since it
            // only spreads the two ends.
            if (i % 5 == 0)
                direction[i % 3] *= 0.001f;
        }
        // The two reaches are drawn separately, so the grazed point is rarely the middle, and a
        // segment may end as little as about 0.2 beyond it.
        segments.push_back({i, through - direction * reach(random), through + direction * reach(random)});
    }
    std::vector<RaycastSegmentHit> hits(segments.size());
    const int count =
        GetRaycastModule()->IntersectSegments(segments.data(), int(segments.size()), hits.data(), kAllLayers, false);
    std::map<int, Collider*> byId;
    for (Collider* collider : colliders)
        byId[collider->GetInstanceId()] = collider;

    int next = 0;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        SCOPED_TRACE(i);
        // Looks at the next hit without consuming it. The hits come in input order, so a hit for
        // segment i can only be at the cursor.
        const bool batchHit = next < count && hits[size_t(next)].segmentIndex == int(i);
        RaycastSegmentHit alone;
        const bool aloneHit = NearestByCastingEveryNearShape(segments[i], colliders, alone);
        ASSERT_EQ(batchHit, aloneHit);
        if (!batchHit)
            continue;
        const RaycastSegmentHit& hit = hits[size_t(next++)];
        EXPECT_TRUE(SameHit(hit, alone)) << Describe(hit.point) << " against " << Describe(alone.point);
        // Indexing the map with an unknown id adds a null entry, so a hit on something outside the
        // list, such as the trigger, is caught by the assertion that follows.
        const Collider* collider = byId[hit.colliderInstanceId];
        ASSERT_NE(collider, nullptr);
        EXPECT_LE(DistanceOutside(hit.point, collider->GetShape().getWorldBounds()), 1e-4f)
            << Describe(hit.point) << " lies outside its shape";
    }
    // A hit that the walk never reached, whether surplus or out of order, leaves the cursor short
    // of count.
    EXPECT_EQ(count, next);
    EXPECT_GT(count, 1000) << "most segments should meet a shape";
}

TEST(PhysicsModuleClasses, ListInTheModulesOrder)
{
    // The order counts as well as the contents: 183 comes before 160, so sorting the list would
    // fail the test.
    const std::vector<int> expected = {54,  55,  56,  57,  59,  64,  65,  75,  134, 135, 136, 138, 140,
                                       143, 144, 145, 146, 153, 183, 160, 161, 163};
    const std::span<const int> ids = GetPhysicsModuleClassIds();
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), expected);
}

TEST_F(SceneQueryTest, ModuleInitialiserRegistersItsClasses)
{
    // The fixture runs the initialiser, as a test of the module does.
    for (int classId : GetPhysicsModuleClassIds())
    {
        SCOPED_TRACE(classId);
        EXPECT_TRUE(IsClassRegistered(classId));
    }
    EXPECT_STREQ(ClassIdToName(136), "CapsuleCollider");
    EXPECT_EQ(GetBaseClassId(64), 56);
}

// Uses plain TEST and its own harness because the PhysicsWorldTest fixture would run the
// initialiser. Without it class 64 is still registered, while 136 has no type information and 134
// is unknown, although the module's list names all three.
TEST(PhysicsModuleClasses, PlayerWithoutTheInitialiserKeepsTheEngineList)
{
    PlayerLoopHarness harness{PlayerLoopHarness::Options{}};
    EXPECT_TRUE(IsClassRegistered(64));
    EXPECT_STREQ(ClassIdToName(64), "MeshCollider");
    EXPECT_EQ(ClassIdToRtti(136), nullptr);
    EXPECT_FALSE(IsClassRegistered(134));
}
