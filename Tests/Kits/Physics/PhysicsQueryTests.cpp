/*
 * Tests ray casts and overlap queries, through the scene and on a single shape, against answers
 * known beforehand or computed apart from the kit. The first tests use small hand-placed layouts
 * whose distances, faces and counts can be worked out on paper. The last one fires seeded random
 * rays at turned and shifted solids: a ray is taken into the solid's own frame and marched to the
 * surface by a distance function in double precision, and the point and normal found there are
 * compared with the kit's. Rays whose answer is too close to call are left out, and counters make
 * sure enough remain.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <algorithm>

#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

namespace
{
// Records what a batched query hands over, and asks it to end by returning false once stopAfter
// batches have arrived. With stopAfter = 1 the first call already evaluates 1 < 1, so one batch is
// all it wants.
struct Batches : PhysicsShapeReport
{
    std::vector<uint32_t> sizes;
    std::vector<PhysicsShape> shapes;
    size_t stopAfter = 1000;
    bool onEvent(uint32_t count, const PhysicsShape* batch) override
    {
        sizes.push_back(count);
        shapes.insert(shapes.end(), batch, batch + count);
        return sizes.size() < stopAfter;
    }
};

PhysicsRay Ray(float ox, float oy, float oz, float dx, float dy, float dz)
{
    return PhysicsRay{{ox, oy, oz}, {dx, dy, dz}};
}
} // namespace

TEST_F(PhysicsTest, ClosestRayCases)
{
    // A static box of group 3 at the origin, a dynamic box behind it, a
    // trigger in front, and one excluded from ray casts in front of that.
    PhysicsShapeDesc wall = BoxShape(1, 1, 1);
    wall.group = 3;
    PhysicsShape wallShape = AddStatic(wall).getShape(0);
    // Spans x = 4 to 6, behind the wall, so a ray from x = -10 reaches it at 14 only when static
    // shapes are filtered out.
    PhysicsShape crate = AddDynamic({BoxShape(1, 1, 1)}, At(5, 0, 0), 1, kBodyKinematic).getShape(0);
    PhysicsShapeDesc zone = BoxShape(0.5f, 0.5f, 0.5f);
    zone.shapeFlags = kShapeTriggerFlags;
    zone.group = 4;
    PhysicsShape zoneShape = AddStatic(zone, At(-3, 0, 0)).getShape(0);
    PhysicsShapeDesc hidden = BoxShape(0.5f, 0.5f, 0.5f);
    // This box would be met at 3.5, before the others, so the rows that start at x = -10 and run
    // along the x axis also check that the flag hides it.
    hidden.shapeFlags = kShapeDisableRaycasting;
    AddStatic(hidden, At(-6, 0, 0));

    struct Row
    {
        const char* name;
        PhysicsRay ray;
        uint32_t kinds, groups;
        float maxDist;
        PhysicsShape expected;
        float distance, normalX;
    };
    // A group mask holds one bit per group: clearing bit 4 drops the trigger and keeps the wall in
    // group 3.
    const uint32_t all = 0xFFFFFFFF, notZone = ~(1u << 4);
    const float infinite = 3.4028235e38f;
    // Distances run to the near face: from -10 to the trigger's face at -3.5 is 6.5, and to the
    // wall's at -1 is 9, so a limit of 8.5 falls short and 9.01 reaches.
    const Row rows[] = {
        {"the trigger first", Ray(-10, 0, 0, 1, 0, 0), kAllShapes, all, infinite, zoneShape, 6.5f, -1},
        {"the wall past the trigger's group", Ray(-10, 0, 0, 1, 0, 0), kAllShapes, notZone, infinite, wallShape, 9, -1},
        {"too short", Ray(-10, 0, 0, 1, 0, 0), kAllShapes, notZone, 8.5f, {}, 0, 0},
        {"just long enough", Ray(-10, 0, 0, 1, 0, 0), kAllShapes, notZone, 9.01f, wallShape, 9, -1},
        {"dynamic only", Ray(-10, 0, 0, 1, 0, 0), kDynamicShapes, all, infinite, crate, 14, -1},
        {"from the other side", Ray(20, 0, 0, -1, 0, 0), kStaticShapes, all, infinite, wallShape, 19, 1},
        {"a miss above", Ray(-10, 5, 0, 1, 0, 0), kAllShapes, all, infinite, {}, 0, 0},
        {"pointing away", Ray(-10, 0, 0, -1, 0, 0), kAllShapes, all, infinite, {}, 0, 0},
        {"from far outside the scene", Ray(-1e6f, 0.25f, 0, 1, 0, 0), kStaticShapes, notZone, infinite, wallShape,
         1e6f - 1, -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PhysicsRaycastHit hit;
        PhysicsShape shape = scene.raycastClosestShape(row.ray, row.kinds, hit, row.groups, row.maxDist, kRaycastAll);
        EXPECT_TRUE(shape == row.expected);
        if (row.expected.isNull())
            continue;
        EXPECT_TRUE(hit.shape == row.expected);
        // The relative part takes over past 1000 units. The far row, at about a million, may be
        // off by about 1, as floats there are already 0.0625 apart.
        EXPECT_NEAR(hit.distance, row.distance, std::max(1e-3f, row.distance * 1e-6f));
        EXPECT_NEAR(hit.worldNormal.x, row.normalX, 1e-4f);
        EXPECT_NEAR(hit.worldImpact.x, row.ray.origin.x + row.ray.direction.x * row.distance,
                    std::max(1e-3f, row.distance * 1e-6f));
    }
    // No row above may log anything; an empty log here also means that the count below covers just
    // the two bad rays.
    EXPECT_TRUE(output.entries.empty());
    PhysicsRaycastHit hit;
    // A direction of zero length and a NaN origin are both refused with a null shape and an error,
    // two errors in all.
    EXPECT_TRUE(scene.raycastClosestShape(Ray(0, 0, 0, 0, 0, 0), kAllShapes, hit).isNull());
    EXPECT_TRUE(scene.raycastClosestShape(Ray(NAN, 0, 0, 1, 0, 0), kAllShapes, hit).isNull());
    EXPECT_EQ(output.count("error"), 2u);
}

// A triangle mesh: the face index and the barycentric coordinates of the
// hit, against a direct computation on the triangle.
TEST_F(PhysicsTest, RayOnATriangleMeshGivesFaceAndBarycentrics)
{
    // A flat 4 by 4 square split along x = z. The winding makes both normals point up, and face 0
    // is the half where x > z.
    const float points[] = {-2, 0, -2, 2, 0, -2, 2, 0, 2, -2, 0, 2};
    const uint16_t triangles[] = {0, 2, 1, 0, 3, 2};
    PhysicsTriangleMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 2;
    desc.triangleStrideBytes = 6;
    desc.points = points;
    desc.triangles = triangles;
    desc.flags = kMesh16BitIndices;
    TestStream stream;
    ASSERT_TRUE(sdk->cookTriangleMesh(desc, stream));
    PhysicsShapeDesc shape;
    shape.type = kShapeTriangleMesh;
    shape.triangleMesh = sdk->createTriangleMesh(stream);
    ASSERT_FALSE(shape.triangleMesh.isNull());
    AddStatic(shape, At(0, 1, 0));

    struct Row
    {
        float x, z;
        uint32_t face;
    };
    // The points stay off the diagonal, where either face would be a right answer.
    const Row rows[] = {{1, -1, 0}, {-1, 1, 1}, {0.5f, -1.5f, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.x);
        PhysicsRaycastHit hit;
        ASSERT_FALSE(scene.raycastClosestShape(Ray(row.x, 5, row.z, 0, -1, 0), kAllShapes, hit).isNull());
        EXPECT_EQ(hit.faceID, row.face);
        EXPECT_NEAR(hit.distance, 4, 1e-4f);
        EXPECT_NEAR(hit.worldNormal.y, 1, 1e-4f);
        const uint16_t* t = &triangles[row.face * 3];
        const float* p0 = &points[t[0] * 3];
        const float* p1 = &points[t[1] * 3];
        const float* p2 = &points[t[2] * 3];
        for (int axis : {0, 2})
        {
            // u weighs the second vertex and v the third. For (1, -1) on face 0, with corners (-2,
            // -2), (2, 2) and (2, -2) in x and z, u = 0.25 and v = 0.5 give the point back.
            const float rebuilt = (1 - hit.u - hit.v) * p0[axis] + hit.u * p1[axis] + hit.v * p2[axis];
            EXPECT_NEAR(rebuilt, axis == 0 ? row.x : row.z, 1e-4f);
        }
    }
    // Hint 6 (impact and normal) asks for no face.
    PhysicsRaycastHit hit;
    // The table above shows that this ray lands on face 1, so a faceID of 0 means that no face was
    // reported, not that face 0 was hit.
    scene.raycastClosestShape(Ray(-1, 5, 1, 0, -1, 0), kAllShapes, hit, 0xFFFFFFFF, 10, kRaycastImpact | kRaycastNormal);
    EXPECT_EQ(hit.faceID, 0u);
    EXPECT_EQ(hit.flags, kRaycastImpact | kRaycastNormal);
}

TEST_F(PhysicsTest, PerShapeRayAndExactSphereTest)
{
    PhysicsShape box = AddStatic(BoxShape(1, 1, 1)).getShape(0);
    // Stands between the rays' start at x = -10 and the box, so a cast through the scene would
    // meet it first.
    PhysicsShape other = AddStatic(BoxShape(1, 1, 1), At(-5, 0, 0)).getShape(0);
    PhysicsRaycastHit hit;
    // The shape alone: the other box in front does not count.
    ASSERT_TRUE(box.raycast(Ray(-10, 0.5f, 0, 1, 0, 0), 100, kRaycastImpact | kRaycastNormal, hit, false));
    EXPECT_NEAR(hit.worldImpact.x, -1, 1e-4f);
    // The box's near face is 9 away, so 8 is too short; the next ray passes at y = 3, above the
    // top at y = 1.
    EXPECT_FALSE(box.raycast(Ray(-10, 0.5f, 0, 1, 0, 0), 8, 6, hit, false));
    EXPECT_FALSE(box.raycast(Ray(-10, 3, 0, 1, 0, 0), 100, 6, hit, false));

    struct Row
    {
        PhysicsVec3 center;
        float radius;
        bool overlaps;
    };
    // Near a corner, the sphere can touch the bounds and miss the box.
    const float d = 1 + 0.5f / std::sqrt(3.0f);
    // d puts the centre 0.5 from the corner (1, 1, 1), at about 1.289 on each axis. A radius of
    // 0.45 reaches down to 0.839 on each axis, within the bounds, yet falls short of the corner;
    // 0.55 touches it.
    const Row rows[] = {{{0, 0, 0}, 0.1f, true},  {{2, 0, 0}, 1.01f, true}, {{2, 0, 0}, 0.99f, false},
                        {{d, d, d}, 0.45f, false}, {{d, d, d}, 0.55f, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.radius);
        EXPECT_EQ(box.checkOverlapSphere({row.center, row.radius}), row.overlaps);
    }
    (void)other;
}

TEST_F(PhysicsTest, OverlapQueriesBatchAndCap)
{
    // A grid of 15 by 10 spheres one unit apart, the integer division picking the row. The two
    // shapes added below make 152, which the full query delivers as 64, 64 and 24.
    for (int i = 0; i < 150; ++i)
        AddStatic(SphereShape(0.1f), At(float(i % 15), 0, float(i / 15)));
    // Shares its place with the grid sphere at (1, 0, 1), so in the layer query the group mask
    // alone tells them apart.
    PhysicsShapeDesc far = SphereShape(0.1f);
    far.group = 9;
    AddStatic(far, At(1, 0, 1));
    AddDynamic({SphereShape(0.1f)}, At(2, 0, 2), 1, kBodyKinematic);

    Batches all;
    EXPECT_EQ(scene.overlapSphereShapes({{7, 0, 5}, 100}, kAllShapes, all), 152u);
    EXPECT_EQ(all.sizes, (std::vector<uint32_t>{64, 64, 24}));
    Batches stop;
    stop.stopAfter = 1;
    // The return value counts the shapes handed over up to the stop, not all that overlap.
    EXPECT_EQ(scene.overlapSphereShapes({{7, 0, 5}, 100}, kAllShapes, stop), 64u);
    Batches layer;
    EXPECT_EQ(scene.overlapSphereShapes({{1, 0, 1}, 0.05f}, kAllShapes, layer, 1u << 9), 1u);
    Batches none;
    // The centre is about 0.707 from the four nearest spheres, while the radii add up to 0.4. With
    // nothing found, the report is not called at all.
    EXPECT_EQ(scene.overlapSphereShapes({{0.5f, 0, 0.5f}, 0.3f}, kAllShapes, none), 0u);
    EXPECT_TRUE(none.sizes.empty());

    std::vector<PhysicsShape> found(256);
    PhysicsBounds everywhere{{-100, -100, -100}, {100, 100, 100}};
    EXPECT_EQ(scene.overlapAABBShapes(everywhere, kAllShapes, 256, found.data()), 152u);
    EXPECT_EQ(scene.overlapAABBShapes(everywhere, kStaticShapes, 256, found.data()), 151u);
    // The cap limits the returned count too, so a result equal to the cap does not tell whether
    // more shapes overlap.
    EXPECT_EQ(scene.overlapAABBShapes(everywhere, kAllShapes, 100, found.data()), 100u);
    EXPECT_EQ(scene.overlapAABBShapes(everywhere, kDynamicShapes, 256, found.data()), 1u);

    // The bounds and user data handed back beside the shapes are each
    // shape's own, the bounds to the bit, in the same order, and only as
    // many as the cap.
    std::vector<int> tags(256);
    ASSERT_EQ(scene.overlapAABBShapes(everywhere, kAllShapes, 256, found.data()), 152u);
    // The tags are distinct addresses, with null for every third shape, so a value paired with the
    // wrong shape shows up.
    for (int i = 0; i < 152; ++i)
        found[size_t(i)].setUserData(i % 3 == 0 ? nullptr : &tags[size_t(i)]);
    // These fill values mark untouched entries. No shape is given tag 255, so finding both marks
    // at index 100 shows that the capped query wrote nothing there.
    std::vector<PhysicsBounds> bounds(256, PhysicsBounds{{7, 7, 7}, {7, 7, 7}});
    std::vector<void*> userData(256, &tags[255]);
    ASSERT_EQ(scene.overlapAABBShapes(everywhere, kAllShapes, 100, found.data(), 0xFFFFFFFF, bounds.data(),
                                      userData.data()),
              100u);
    for (int i = 0; i < 100; ++i)
    {
        // The capped query has rewritten the start of found, so entries are checked against the
        // shape now at that index, not the one tagged there earlier.
        const PhysicsBounds own = found[size_t(i)].getWorldBounds();
        EXPECT_EQ(std::memcmp(&own, &bounds[size_t(i)], sizeof own), 0) << i;
        EXPECT_EQ(userData[size_t(i)], found[size_t(i)].getUserData()) << i;
    }
    EXPECT_EQ(bounds[100].min.x, 7.0f);
    EXPECT_EQ(userData[100], &tags[255]);
    // The user data alone, without the bounds.
    std::vector<void*> onlyUserData(256, nullptr);
    ASSERT_EQ(scene.overlapAABBShapes(everywhere, kAllShapes, 256, found.data(), 0xFFFFFFFF, nullptr,
                                      onlyUserData.data()),
              152u);
    for (int i = 0; i < 152; ++i)
        EXPECT_EQ(onlyUserData[size_t(i)], found[size_t(i)].getUserData()) << i;
}

// --- Exact rays against round and convex shapes ---

namespace
{
struct Vec
{
    double x = 0, y = 0, z = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }
// Needs a vector of non-zero length, since it divides by that length.
Vec Unit(Vec a) { return a * (1 / Length(a)); }
Vec FromKitVec(const PhysicsVec3& v) { return {v.x, v.y, v.z}; }

/// v rotated by q (made unit in double, as a float quaternion rarely is), or
/// by its inverse.
Vec Rotate(const PhysicsQuat& q, Vec v, bool inverse = false)
{
    // The casts come before the products so that the squares are formed in double.
    const double n = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    // The inverse of a unit quaternion is its conjugate, so flipping the vector part is enough.
    const double sign = inverse ? -1 : 1;
    const Vec u{sign * q.x / n, sign * q.y / n, sign * q.z / n};
    // Rotates without building a matrix, as v + w t + u x t. For q = (0, 0.6, 0, 0.8) and v = (1,
    // 0, 0), t is (0, 0, -1.2) and the result (0.28, 0, -0.96).
    const Vec t = Cross(u, v) * 2;
    return v + t * (q.w / n) + Cross(u, t);
}

/// A solid in its own frame: a signed distance that never overestimates,
/// and the outward normal at a surface point (false where it is not unique).
struct Solid
{
    const char* name;
    PhysicsShapeDesc desc;
    double size; // bounding radius
    // Plain function pointers accept only lambdas without captures, so a solid's sizes reach them
    // through k.
    double (*distance)(Vec p, const double* k);
    bool (*normal)(Vec p, const double* k, Vec& out);
    // Their meaning is up to the solid's own lambdas; the box leaves them zero and has its three
    // half sizes written out there.
    double k[2];
};

/// The first point where the ray meets the solid, by sphere tracing its
/// distance bound in double: a method apart from the closed forms under
/// test. Returns false for a miss; `grazing` when it passed too near to
/// tell.
bool TraceSolid(const Solid& solid, Vec origin, Vec direction, double maxDistance, double& outT, bool& grazing)
{
    double t = 0, closest = 1e300;
    grazing = false;
    for (int i = 0; i < 20000; ++i)
    {
        // The direction must have unit length: t is then a distance, and a step of d cannot jump
        // past the surface. A start inside the solid gives a negative d and so a hit at t = 0.
        const double d = solid.distance(origin + direction * t, solid.k);
        if (d < 1e-13 * solid.size)
        {
            outT = t;
            return true;
        }
        closest = std::min(closest, d);
        t += d;
        if (t > maxDistance)
            break;
    }
    // Undecided in two cases: the ray came within a thousandth of the solid's size, or the steps
    // ran out before maxDistance was passed.
    grazing = closest < 1e-3 * solid.size || t <= maxDistance;
    return false;
}
} // namespace

TEST_F(PhysicsTest, RaysMeetSpheresBoxesCapsulesAndHullsWhereTheSolidIs)
{
    // Random rays at each solid, turned and moved, against a sphere trace of
    // the solid's own distance: the hit distance within 1e-5 of it and the
    // normal within 0.01 degrees, through the scene and through the shape.
    const double kNormalTolerance = std::cos(0.01 * M_PI / 180);
    auto sphere = [](double r) {
        return Solid{"sphere", SphereShape(float(r)), r,
                     [](Vec p, const double* k) { return Length(p) - k[0]; },
                     [](Vec p, const double*, Vec& out) {
                         out = Unit(p);
                         return true;
                     },
                     {r, 0}};
    };
    auto capsule = [](double r, double height) {
        PhysicsShapeDesc desc;
        desc.type = kShapeCapsule;
        desc.radius = float(r);
        desc.height = float(height);
        return Solid{"capsule", desc, r + height / 2,
                     [](Vec p, const double* k) {
                         // Clamping y gives the nearest point of the axis segment. With r = 0.3
                         // and height 1.2, the point (0, 1, 0) clamps to y = 0.6 and is 0.4 - 0.3
                         // = 0.1 away.
                         return Length(Vec{p.x, p.y - std::clamp(p.y, -k[1] / 2, k[1] / 2), p.z}) - k[0];
                     },
                     [](Vec p, const double* k, Vec& out) {
                         out = Unit(Vec{p.x, p.y - std::clamp(p.y, -k[1] / 2, k[1] / 2), p.z});
                         return true;
                     },
                     {r, height}};
    };
    // |x| + |y| + |z| <= s: its faces' normals are (±1, ±1, ±1) / sqrt 3.
    const double s = 1.5;
    // The seventh point lies inside, as 0.2 + 0.3 + 0.1 = 0.6 is below 1.5, so it must not change
    // the hull.
    const float points[] = {float(s), 0, 0, float(-s), 0, 0, 0, float(s), 0, 0, float(-s), 0, 0, 0, float(s),
                            0, 0, float(-s), 0.2f, 0.3f, -0.1f};
    PhysicsConvexMeshDesc hullDesc;
    hullDesc.numVertices = 7;
    hullDesc.points = points;
    hullDesc.flags = kConvexComputeHull;

    struct Case
    {
        Solid solid;
        PhysicsPose actor, local;
    };
    PhysicsPose turned = At(3, -2, 5);
    turned.rotation = {0.2f, -0.4f, 0.1f, 0.8888194f}; // unit to float precision
    PhysicsPose tilted = At(0.5f, 0, -0.25f);
    tilted.rotation = {0, 0.6f, 0, 0.8f};
    std::vector<Case> cases = {{sphere(1), turned, {}},
                               {sphere(0.1), turned, tilted},
                               {capsule(0.3, 1.2), turned, tilted},
                               {capsule(0.05, 0.4), tilted, {}}};
    // A box of half sizes (0.4, 0.7, 1.1).
    cases.push_back({Solid{"box", BoxShape(0.4f, 0.7f, 1.1f), 1.4,
                           [](Vec p, const double*) {
                               // q is how far the point lies beyond each pair of faces. Outside,
                               // the positive parts give the distance: (1, 0, 0) has q = (0.6,
                               // -0.7, -1.1) and is 0.6 away. Inside, the largest q gives the
                               // negative depth, -0.4 at the centre.
                               const Vec q{std::fabs(p.x) - 0.4, std::fabs(p.y) - 0.7, std::fabs(p.z) - 1.1};
                               const Vec outside{std::max(q.x, 0.0), std::max(q.y, 0.0), std::max(q.z, 0.0)};
                               return Length(outside) + std::min(std::max({q.x, q.y, q.z}), 0.0);
                           },
                           [](Vec p, const double*, Vec& out) {
                               const double q[3] = {std::fabs(p.x) - 0.4, std::fabs(p.y) - 0.7, std::fabs(p.z) - 1.1};
                               const double c[3] = {p.x, p.y, p.z};
                               int face = 0, onFaces = 0;
                               for (int axis = 0; axis < 3; ++axis)
                               {
                                   // Near an edge two of these are close to zero, and near a
                                   // corner three, so the normal is not unique and the ray is
                                   // skipped.
                                   onFaces += std::fabs(q[axis]) < 1e-3;
                                   if (q[axis] > q[face])
                                       face = axis;
                               }
                               double n[3] = {0, 0, 0};
                               n[face] = c[face] < 0 ? -1 : 1;
                               out = {n[0], n[1], n[2]};
                               return onFaces == 1; // not on an edge
                           },
                           {0, 0}},
                     turned, tilted});
    // The hull's description stays empty in the table; the loop uses this index to cook the mesh
    // and fill it in after Reset().
    const size_t hullCase = cases.size();
    cases.push_back({Solid{"octahedron hull", {}, s,
                           [](Vec p, const double* k) {
                               // Exact over a face and too small near edges and corners, which
                               // tracing allows: (3, 0, 0) gives 0.866, though the nearest vertex
                               // is 1.5 away.
                               return (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) - k[0]) / std::sqrt(3.0);
                           },
                           [](Vec p, const double*, Vec& out) {
                               // Unique only away from the edges.
                               if (std::min({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}) < 1e-3)
                                   return false;
                               out = Unit(Vec{p.x < 0 ? -1.0 : 1.0, p.y < 0 ? -1.0 : 1.0, p.z < 0 ? -1.0 : 1.0});
                               return true;
                           },
                           {s, 0}},
                     turned, tilted});

    // The fixed seed repeats the same rays with the same standard library, so the ray number in a
    // failure message can be found again.
    std::mt19937 random(4004);
    std::uniform_real_distribution<double> unit(-1, 1), reach(2, 8);
    // Points outside the unit ball are drawn again so that directions do not crowd towards the
    // cube's corners, and tiny ones so that Unit does not divide by almost nothing.
    auto randomUnit = [&] {
        Vec v;
        do
            v = {unit(random), unit(random), unit(random)};
        while (Dot(v, v) > 1 || Dot(v, v) < 1e-4);
        return Unit(v);
    };
    for (size_t c = 0; c < cases.size(); ++c)
    {
        Case& row = cases[c];
        SCOPED_TRACE(row.solid.name + std::string(" ") + std::to_string(row.solid.size));
        Reset();
        if (c == hullCase)
        {
            TestStream stream;
            ASSERT_TRUE(sdk->cookConvexMesh(hullDesc, stream));
            row.solid.desc.type = kShapeConvex;
            row.solid.desc.convexMesh = sdk->createConvexMesh(stream);
            ASSERT_FALSE(row.solid.desc.convexMesh.isNull());
        }
        row.solid.desc.localPose = row.local;
        PhysicsShape shape = AddStatic(row.solid.desc, row.actor).getShape(0);
        ASSERT_FALSE(shape.isNull());
        // The shape's frame in the world: the actor's pose, then the shape's.
        auto toWorld = [&](Vec p) {
            const Vec inActor = Rotate(row.local.rotation, p) + FromKitVec(row.local.position);
            return Rotate(row.actor.rotation, inActor) + FromKitVec(row.actor.position);
        };
        // Undoes toWorld's rotations in reverse order, the actor's first. It does not shift, so a
        // point needs the centre subtracted beforehand, as is done for localOrigin.
        auto toLocalDirection = [&](Vec v) {
            return Rotate(row.local.rotation, Rotate(row.actor.rotation, v, true), true);
        };
        const Vec centre = toWorld({});
        int compared = 0, misses = 0, failures = 0;
        for (int i = 0; i < 2000; ++i)
        {
            // Aiming up to 1.2 bounding radii from the centre makes some rays pass the solid by.
            const Vec target = centre + randomUnit() * (row.solid.size * 1.2 * std::fabs(unit(random)));
            const Vec origin = target + randomUnit() * (row.solid.size * reach(random));
            const PhysicsRay ray{{float(origin.x), float(origin.y), float(origin.z)},
                                 {float(target.x - origin.x), float(target.y - origin.y), float(target.z - origin.z)}};
            // The oracle takes the ray the kit is given, in float.
            const Vec o = FromKitVec(ray.origin);
            // The kit gets the direction unnormalised, yet its distances are compared with t along
            // this unit vector, so they must be in world units and not multiples of the ray's
            // direction.
            const Vec d = Unit(FromKitVec(ray.direction));
            const Vec localOrigin = toLocalDirection(o - centre);
            const Vec localDirection = toLocalDirection(d);
            double t;
            bool grazing;
            const bool hits = TraceSolid(row.solid, localOrigin, localDirection, 100, t, grazing);
            PhysicsRaycastHit sceneHit, shapeHit;
            const bool sceneHits =
                !scene.raycastClosestShape(ray, kAllShapes, sceneHit, 0xFFFFFFFF, 100, kRaycastAll).isNull();
            const bool shapeHits = shape.raycast(ray, 100, kRaycastAll, shapeHit, true);
            Vec localNormal;
            if (hits && !row.solid.normal(localOrigin + localDirection * t, row.solid.k, localNormal))
                continue;
            // Too flat a meeting to tell its distance in single precision.
            if (hits && -Dot(localNormal, localDirection) < 0.05)
                continue;
            if (!hits)
            {
                if (grazing)
                    continue;
                EXPECT_FALSE(sceneHits) << "ray " << i << " misses";
                EXPECT_FALSE(shapeHits) << "ray " << i << " misses";
                ++misses;
                continue;
            }
            ASSERT_TRUE(sceneHits) << "ray " << i;
            ASSERT_TRUE(shapeHits) << "ray " << i;
            // The reference normal goes out to the world the way toWorld does, the shape's
            // rotation first and then the actor's.
            const Vec normal = Rotate(row.actor.rotation, Rotate(row.local.rotation, localNormal));
            for (const PhysicsRaycastHit* hit : {&sceneHit, &shapeHit})
            {
                const double error = std::fabs(hit->distance - t) / t;
                const double cosine = Dot(Unit(FromKitVec(hit->worldNormal)), normal);
                EXPECT_LT(error, 1e-5) << "ray " << i << ": " << hit->distance << " for " << t;
                // The min keeps a cosine rounded to just above 1 from turning the printed angle
                // into NaN.
                EXPECT_GT(cosine, kNormalTolerance) << "ray " << i << ": " << std::acos(std::min(cosine, 1.0)) * 180 / M_PI
                                                   << " degrees off";
                const Vec impact = o + d * t;
                EXPECT_LT(Length(FromKitVec(hit->worldImpact) - impact), 1e-5 * (t + row.solid.size)) << "ray " << i;
            }
            // HasFailure stays set once a check has failed; from then on the sixth hit to get here
            // ends the case, which keeps the log short.
            if (::testing::Test::HasFailure() && ++failures > 5)
                break;
            ++compared;
        }
        // Skipped rays count in neither total, so these floors keep the test from passing with
        // hardly anything compared.
        EXPECT_GT(compared, 800) << "most rays should meet the solid";
        EXPECT_GT(misses, 100) << "and some should pass it";
    }

    // A ray that starts inside a solid does not see its surface from within.
    Reset();
    PhysicsShape ball = AddStatic(SphereShape(1), At(0, 0, 0)).getShape(0);
    PhysicsRaycastHit hit;
    // Both calls report a miss here, whereas TraceSolid would give a hit at t = 0, so this case is
    // checked apart from the random rays.
    EXPECT_TRUE(scene.raycastClosestShape(Ray(0.2f, 0.1f, 0, 1, 0, 0), kAllShapes, hit).isNull());
    EXPECT_FALSE(ball.raycast(Ray(0.2f, 0.1f, 0, 1, 0, 0), 10, kRaycastAll, hit, true));
}
