/*
 * Cooks convex hulls and triangle meshes into memory streams, creates meshes from them, and checks
 * both the good results and the refusals. CookHull and CookQuad supply the streams; the tests read
 * them back through the SDK, cut them short, patch single fields or put the meshes on actors.
 * Hulls are also measured against the external program qconvex. The refusal checks empty the
 * fixture's recorded output before the call, so the errors they look for come from that call.
 */
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

namespace
{
// Runs the command through the shell, so redirections work, and returns what it wrote to standard
// output. If the pipe cannot be opened the result is empty, just as for a command that prints
// nothing, so callers must check what they parse from it.
std::string RunCommand(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

// Returns count points as packed x, y, z. The axes are stretched by 1, 2 and 3, so x stays within
// 1 of zero, y within 2 and z within 3; a mix-up of axes would therefore change the hull. The same
// seed repeats the same cloud.
std::vector<float> RandomCloud(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-1, 1);
    std::vector<float> points;
    for (int i = 0; i < count; ++i)
        for (int axis = 0; axis < 3; ++axis)
            points.push_back(coordinate(random) * (axis + 1));
    return points;
}

// The points are packed triples, three floats to a vertex. The hull flag is required: without it
// cooking is refused, as ConvexCookingRefusesBadPoints shows. A failure here is recorded but does
// not stop the calling test.
std::vector<uint8_t> CookHull(PhysicsSDK& sdk, const std::vector<float>& points)
{
    PhysicsConvexMeshDesc desc;
    desc.numVertices = uint32_t(points.size() / 3);
    desc.points = points.data();
    desc.flags = kConvexComputeHull;
    TestStream stream;
    EXPECT_TRUE(sdk.cookConvexMesh(desc, stream));
    return stream.data;
}

std::vector<uint8_t> CookQuad(PhysicsSDK& sdk)
{
    const float points[] = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
    // Both triangles are wound so that their normals point up, along +y.
    const uint32_t triangles[] = {0, 2, 1, 0, 3, 2};
    PhysicsTriangleMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 2;
    desc.points = points;
    desc.triangles = triangles;
    TestStream stream;
    EXPECT_TRUE(sdk.cookTriangleMesh(desc, stream));
    return stream.data;
}
} // namespace

// qconvex computes the same hull: its vertices (Fx, indices into the input)
// and its volume (FS).
TEST_F(PhysicsTest, HullVerticesAndVolumeEqualQhulls)
{
    for (unsigned seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(seed);
        const std::vector<float> points = RandomCloud(seed, 200);
        const std::string path = ::testing::TempDir() + "/hull_" + std::to_string(seed) + ".txt";
        {
            std::ofstream file(path);
            // Nine significant digits bring a float back exactly, so qconvex works on the same
            // points as the cooker.
            file.precision(9);
            file << "3\n" << points.size() / 3 << "\n";
            for (size_t i = 0; i < points.size(); i += 3)
                file << points[i] << " " << points[i + 1] << " " << points[i + 2] << "\n";
        }
        std::istringstream extreme(RunCommand(std::string(VORNA_QCONVEX) + " Fx < " + path));
        size_t count = 0;
        extreme >> count;
        std::set<uint32_t> expected;
        for (size_t i = 0; i < count; ++i)
        {
            uint32_t index;
            extreme >> index;
            expected.insert(index);
        }
        // Also catches a qconvex that did not run: its empty output leaves the count at 0 and the
        // set empty.
        ASSERT_GT(expected.size(), 4u);
        std::istringstream summary(RunCommand(std::string(VORNA_QCONVEX) + " FS < " + path));
        double zero, area, volume;
        // Two counts come ahead of the area and the volume in this output; zero takes both and is
        // not used.
        summary >> zero >> zero >> area >> volume;

        TestStream stream(CookHull(*sdk, points));
        PhysicsConvexMesh mesh = sdk->createConvexMesh(stream);
        ASSERT_FALSE(mesh.isNull());
        // Sets, because the two programs may list the vertices in different orders.
        std::set<uint32_t> ours;
        for (uint32_t i = 0; i < mesh.getNbVertices(); ++i)
        {
            const uint32_t original = mesh.getOriginalIndex(i);
            ours.insert(original);
            const PhysicsVec3 v = mesh.getVertex(i);
            // Exact equality is meant: cooking picks input points and must not alter their
            // coordinates.
            EXPECT_EQ(v.x, points[original * 3]);
            EXPECT_EQ(v.z, points[original * 3 + 2]);
        }
        EXPECT_EQ(ours, expected);
        // The tolerance is relative, one part in 100000 of the volume.
        EXPECT_NEAR(mesh.getVolume(), volume, 1e-5 * volume);
        std::remove(path.c_str());
    }
}

TEST_F(PhysicsTest, ConvexCookingRefusesBadPoints)
{
    std::vector<float> flat;
    // Ten points of a grid in the plane y = 0, which enclose no volume.
    for (int i = 0; i < 10; ++i)
        flat.insert(flat.end(), {float(i % 3), 0, float(i / 3)});
    std::vector<float> withNaN = RandomCloud(4, 10);
    // Element 7 is the y of point 2, so a single bad coordinate has to be enough.
    withNaN[7] = NAN;
    struct Row
    {
        const char* name;
        std::vector<float> points;
        uint32_t flags;
    };
    const Row rows[] = {{"flat", flat, kConvexComputeHull},
                        {"NaN", withNaN, kConvexComputeHull},
                        {"three points", RandomCloud(5, 3), kConvexComputeHull},
                        {"no hull flag", RandomCloud(6, 10), 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PhysicsConvexMeshDesc desc;
        desc.numVertices = uint32_t(row.points.size() / 3);
        desc.points = row.points.data();
        desc.flags = row.flags;
        TestStream stream;
        output.entries.clear();
        EXPECT_FALSE(sdk->cookConvexMesh(desc, stream));
        // Refused input must leave nothing half written in the stream.
        EXPECT_TRUE(stream.data.empty());
        EXPECT_EQ(output.count("error"), 1u);
    }
}

TEST_F(PhysicsTest, TriangleCookingFlagsAndChecks)
{
    const float points[] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    const uint16_t shortTriangle[] = {0, 1, 2};
    PhysicsTriangleMeshDesc desc;
    desc.numVertices = 3;
    desc.numTriangles = 1;
    desc.points = points;
    desc.triangles = shortTriangle;
    // Three 16-bit indices of two bytes each; the flag below must agree with this.
    desc.triangleStrideBytes = 6;
    desc.flags = kMesh16BitIndices | kMeshFlipNormals;
    TestStream stream;
    ASSERT_TRUE(sdk->cookTriangleMesh(desc, stream));
    PhysicsTriangleMesh mesh = sdk->createTriangleMesh(stream);
    ASSERT_FALSE(mesh.isNull());
    uint32_t t[3];
    mesh.getTriangle(0, t);
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 2u); // flipped
    EXPECT_EQ(t[2], 1u);
    EXPECT_EQ(mesh.getFlags(), kMesh16BitIndices | kMeshFlipNormals);

    // Three vertices allow indices 0 to 2, so 3 is the first one out of range.
    const uint16_t pastTheEnd[] = {0, 1, 3};
    const float withInfinity[] = {0, 0, 0, INFINITY, 0, 0, 0, 0, 1};
    struct Row
    {
        const char* name;
        const void* points;
        const void* triangles;
        uint32_t stride;
    };
    const Row rows[] = {{"an index past the vertices", points, pastTheEnd, 6},
                        {"an infinite point", withInfinity, shortTriangle, 6},
                        {"a stride smaller than three indices", points, shortTriangle, 4}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Starts from the descriptor that has just cooked well, so only the row's own fields can
        // cause the refusal.
        PhysicsTriangleMeshDesc bad = desc;
        bad.points = row.points;
        bad.triangles = row.triangles;
        bad.triangleStrideBytes = row.stride;
        TestStream out;
        output.entries.clear();
        EXPECT_FALSE(sdk->cookTriangleMesh(bad, out));
        EXPECT_EQ(output.count("error"), 1u);
    }

    // A mesh in use cannot be released.
    PhysicsShapeDesc shape;
    shape.type = kShapeTriangleMesh;
    shape.triangleMesh = mesh;
    PhysicsActor ground = AddStatic(shape);
    EXPECT_EQ(mesh.getReferenceCount(), 1u);
    output.entries.clear();
    // The ground's shape still refers to the mesh, so this release must fail and leave the handle
    // usable. Once the actor is gone the same call succeeds and nulls the handle.
    sdk->releaseTriangleMesh(mesh);
    EXPECT_TRUE(output.contains("used by 1 shapes"));
    scene.releaseActor(ground);
    sdk->releaseTriangleMesh(mesh);
    EXPECT_TRUE(mesh.isNull());

    // No triangle mesh on a body that the solver moves.
    PhysicsActor body = AddDynamic({SphereShape(1)}, At(0, 0, 0));
    output.entries.clear();
    TestStream again(CookQuad(*sdk));
    // The shape descriptor is reused with a new mesh, as the release above nulled the old handle's
    // mesh.
    shape.triangleMesh = sdk->createTriangleMesh(again);
    EXPECT_TRUE(body.createShape(shape).isNull());
    EXPECT_TRUE(output.contains("static or kinematic"));
}

// Cooked data comes from files: every truncation of a good stream, and
// streams whose counts lie, are refused with an error and make nothing.
TEST_F(PhysicsTest, CreationRefusesTruncatedAndHostileStreams)
{
    const std::vector<uint8_t> hull = CookHull(*sdk, RandomCloud(7, 30));
    const std::vector<uint8_t> quad = CookQuad(*sdk);
    // Starts with the empty stream and stops one byte short of the whole one.
    for (size_t size = 0; size < hull.size(); ++size)
    {
        TestStream stream(std::vector<uint8_t>(hull.begin(), hull.begin() + long(size)));
        output.entries.clear();
        ASSERT_TRUE(sdk->createConvexMesh(stream).isNull()) << size;
        ASSERT_EQ(output.count("error"), 1u) << size;
    }
    for (size_t size = 0; size < quad.size(); ++size)
    {
        TestStream stream(std::vector<uint8_t>(quad.begin(), quad.begin() + long(size)));
        output.entries.clear();
        ASSERT_TRUE(sdk->createTriangleMesh(stream).isNull()) << size;
        ASSERT_EQ(output.count("error"), 1u) << size;
    }

    // Takes the bytes by value, so the good stream stays intact for the next row. It overwrites
    // four bytes at the offset in the machine's byte order.
    auto patched = [](std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    struct Row
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool convex;
        const char* message;
    };
    // The offsets follow the cooked layout. A triangle mesh has its version at 4, vertex count at
    // 16, triangle count at 20 and vertices from 24 on, so the quad's first index sits at 24 + 4 *
    // 12 = 72. A hull has its vertex count at 12 and ends with its indices. Each row's message
    // names the check expected to stop it.
    const Row rows[] = {
        {"another magic", patched(quad, 0, 0x12345678), false, "not a cooked mesh"},
        {"a later version", patched(quad, 4, kCookedVersion + 1), false, "another version"},
        {"a hull read as a mesh", hull, false, "another kind"},
        {"a huge vertex count", patched(quad, 16, 0xFFFFFFF0), false, "out of range"},
        {"counts past the end", patched(quad, 20, 1000), false, "past the end"},
        {"an index past the vertices", patched(quad, 24 + 48, 4), false, "past the last vertex"},
        {"a hull vertex count past the end", patched(hull, 12, 100000), true, "past the end"},
        {"a hull index past the vertices", patched(hull, hull.size() - 4, 999), true, "past the last vertex"},
        {"a hull turned inside out", [&] {
             std::vector<uint8_t> bytes = hull;
             const uint32_t vertices = *reinterpret_cast<const uint32_t*>(&bytes[12]);
             // Hull vertices start at 20 and take 16 bytes each; with 10 of them the triangles
             // would begin at 180.
             const size_t triangles = 20 + size_t(vertices) * 16;
             for (size_t t = triangles; t + 12 <= bytes.size(); t += 12)
                 std::swap_ranges(bytes.begin() + long(t) + 4, bytes.begin() + long(t) + 8, bytes.begin() + long(t) + 8);
             return bytes;
         }(), true, "no volume"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TestStream stream(row.bytes);
        output.entries.clear();
        if (row.convex)
            EXPECT_TRUE(sdk->createConvexMesh(stream).isNull());
        else
            EXPECT_TRUE(sdk->createTriangleMesh(stream).isNull());
        EXPECT_EQ(output.count("error"), 1u);
        // One error is not enough: the text shows that the intended check refused the stream, not
        // an earlier one.
        EXPECT_TRUE(output.contains(row.message));
    }
}

TEST_F(PhysicsTest, AConvexShapeOfACookedHullRestsOnItsFlatSide)
{
    // A cube from its eight corners and some inner points.
    std::vector<float> points = RandomCloud(8, 20);
    // Shrinks the cloud to at most 0.3 from the centre, well inside the cube, so none of it may
    // survive as a hull vertex.
    for (float& p : points)
        p *= 0.1f;
    // Bits 0, 1 and 2 of i choose the signs of x, y and z: i = 5 gives (0.5, -0.5, 0.5).
    for (int i = 0; i < 8; ++i)
        points.insert(points.end(), {i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    TestStream stream(CookHull(*sdk, points));
    PhysicsShapeDesc shape;
    shape.type = kShapeConvex;
    shape.convexMesh = sdk->createConvexMesh(stream);
    ASSERT_EQ(shape.convexMesh.getNbVertices(), 8u);
    EXPECT_NEAR(shape.convexMesh.getVolume(), 1, 1e-6);
    sdk->setParameter(kParamCollisionMargin, 0.01f);
    AddFloor();
    PhysicsActor cube = AddDynamic({shape}, At(0, 1, 0));
    ASSERT_TRUE(cube.updateMassFromShapes(0, 1));
    // A cube of side 1 and mass 1 has inertia (1 + 1) / 12 = 1/6 about each axis.
    EXPECT_NEAR(cube.getMassSpaceInertiaTensor().x, 1.0f / 6.0f, 1e-4);
    Step(0.02f, 100);
    // Bullet keeps a hull's margin outside it.
    EXPECT_NEAR(cube.getGlobalPosition().y, 0.5f + 0.01f, 0.01f);
}
