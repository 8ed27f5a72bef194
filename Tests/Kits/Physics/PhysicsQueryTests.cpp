#include <cmath>
#include <cstring>

#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

namespace
{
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
    PhysicsShape crate = AddDynamic({BoxShape(1, 1, 1)}, At(5, 0, 0), 1, kBodyKinematic).getShape(0);
    PhysicsShapeDesc zone = BoxShape(0.5f, 0.5f, 0.5f);
    zone.shapeFlags = kShapeTriggerFlags;
    zone.group = 4;
    PhysicsShape zoneShape = AddStatic(zone, At(-3, 0, 0)).getShape(0);
    PhysicsShapeDesc hidden = BoxShape(0.5f, 0.5f, 0.5f);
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
    const uint32_t all = 0xFFFFFFFF, notZone = ~(1u << 4);
    const float infinite = 3.4028235e38f;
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
        EXPECT_NEAR(hit.distance, row.distance, std::max(1e-3f, row.distance * 1e-6f));
        EXPECT_NEAR(hit.worldNormal.x, row.normalX, 1e-4f);
        EXPECT_NEAR(hit.worldImpact.x, row.ray.origin.x + row.ray.direction.x * row.distance,
                    std::max(1e-3f, row.distance * 1e-6f));
    }
    EXPECT_TRUE(output.entries.empty());
    PhysicsRaycastHit hit;
    EXPECT_TRUE(scene.raycastClosestShape(Ray(0, 0, 0, 0, 0, 0), kAllShapes, hit).isNull());
    EXPECT_TRUE(scene.raycastClosestShape(Ray(NAN, 0, 0, 1, 0, 0), kAllShapes, hit).isNull());
    EXPECT_EQ(output.count("error"), 2u);
}

// A triangle mesh: the face index and the barycentric coordinates of the
// hit, against a direct computation on the triangle.
TEST_F(PhysicsTest, RayOnATriangleMeshGivesFaceAndBarycentrics)
{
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
            const float rebuilt = (1 - hit.u - hit.v) * p0[axis] + hit.u * p1[axis] + hit.v * p2[axis];
            EXPECT_NEAR(rebuilt, axis == 0 ? row.x : row.z, 1e-4f);
        }
    }
    // Hint 6 (impact and normal) asks for no face.
    PhysicsRaycastHit hit;
    scene.raycastClosestShape(Ray(-1, 5, 1, 0, -1, 0), kAllShapes, hit, 0xFFFFFFFF, 10, kRaycastImpact | kRaycastNormal);
    EXPECT_EQ(hit.faceID, 0u);
    EXPECT_EQ(hit.flags, kRaycastImpact | kRaycastNormal);
}

TEST_F(PhysicsTest, PerShapeRayAndExactSphereTest)
{
    PhysicsShape box = AddStatic(BoxShape(1, 1, 1)).getShape(0);
    PhysicsShape other = AddStatic(BoxShape(1, 1, 1), At(-5, 0, 0)).getShape(0);
    PhysicsRaycastHit hit;
    // The shape alone: the other box in front does not count.
    ASSERT_TRUE(box.raycast(Ray(-10, 0.5f, 0, 1, 0, 0), 100, kRaycastImpact | kRaycastNormal, hit, false));
    EXPECT_NEAR(hit.worldImpact.x, -1, 1e-4f);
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
    for (int i = 0; i < 150; ++i)
        AddStatic(SphereShape(0.1f), At(float(i % 15), 0, float(i / 15)));
    PhysicsShapeDesc far = SphereShape(0.1f);
    far.group = 9;
    AddStatic(far, At(1, 0, 1));
    AddDynamic({SphereShape(0.1f)}, At(2, 0, 2), 1, kBodyKinematic);

    Batches all;
    EXPECT_EQ(scene.overlapSphereShapes({{7, 0, 5}, 100}, kAllShapes, all), 152u);
    EXPECT_EQ(all.sizes, (std::vector<uint32_t>{64, 64, 24}));
    Batches stop;
    stop.stopAfter = 1;
    EXPECT_EQ(scene.overlapSphereShapes({{7, 0, 5}, 100}, kAllShapes, stop), 64u);
    Batches layer;
    EXPECT_EQ(scene.overlapSphereShapes({{1, 0, 1}, 0.05f}, kAllShapes, layer, 1u << 9), 1u);
    Batches none;
    EXPECT_EQ(scene.overlapSphereShapes({{0.5f, 0, 0.5f}, 0.3f}, kAllShapes, none), 0u);
    EXPECT_TRUE(none.sizes.empty());

    std::vector<PhysicsShape> found(256);
    PhysicsBounds everywhere{{-100, -100, -100}, {100, 100, 100}};
    EXPECT_EQ(scene.overlapAABBShapes(everywhere, kAllShapes, 256, found.data()), 152u);
    EXPECT_EQ(scene.overlapAABBShapes(everywhere, kStaticShapes, 256, found.data()), 151u);
    EXPECT_EQ(scene.overlapAABBShapes(everywhere, kAllShapes, 100, found.data()), 100u);
    EXPECT_EQ(scene.overlapAABBShapes(everywhere, kDynamicShapes, 256, found.data()), 1u);

    // The bounds and user data handed back beside the shapes are each
    // shape's own, the bounds to the bit, in the same order, and only as
    // many as the cap.
    std::vector<int> tags(256);
    ASSERT_EQ(scene.overlapAABBShapes(everywhere, kAllShapes, 256, found.data()), 152u);
    for (int i = 0; i < 152; ++i)
        found[size_t(i)].setUserData(i % 3 == 0 ? nullptr : &tags[size_t(i)]);
    std::vector<PhysicsBounds> bounds(256, PhysicsBounds{{7, 7, 7}, {7, 7, 7}});
    std::vector<void*> userData(256, &tags[255]);
    ASSERT_EQ(scene.overlapAABBShapes(everywhere, kAllShapes, 100, found.data(), 0xFFFFFFFF, bounds.data(),
                                      userData.data()),
              100u);
    for (int i = 0; i < 100; ++i)
    {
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
