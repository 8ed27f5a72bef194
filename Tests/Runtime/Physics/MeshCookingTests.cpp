// Mesh cooking through the module: what the kit receives (read back from
// the cooked stream through the kit's own checked reader), and the meshes
// it refuses.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <cmath>
#include <limits>
#include <vector>

#include "Kits/Physics/PhysicsSDK.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Physics/MemoryStream.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Triangle = std::array<uint32_t, 3>;

// Holds copies of what the kit mesh contained, in the kit's order. CookTriangles appends to both
// lists, so a test passes in a fresh one for each cooking.
struct Cooked
{
    std::vector<Vector3f> vertices;
    std::vector<Triangle> triangles;
};

Matrix4x4f Identity()
{
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}

class MeshCookingTest : public PhysicsWorldTest
{
protected:
    /// Cooks as a triangle mesh and reads the kit mesh back; false when
    /// cooking failed.
    bool CookTriangles(const Mesh& mesh, const Matrix4x4f& transform, int flags, Cooked& out)
    {
        // One stream serves both halves: cooking writes to it, then the kit reads the mesh back
        // from its start.
        MemoryStream stream;
        if (!GetPhysicsModule()->CookMesh(mesh, kPhysicsTriangleMesh, transform, flags, stream))
            return false;
        PhysicsTriangleMesh kitMesh = GetPhysicsSDK()->createTriangleMesh(stream);
        // A null mesh is recorded as a failure here and handled by the return below. The fatal
        // ASSERT macros cannot be used in a function that returns a value.
        EXPECT_FALSE(kitMesh.isNull());
        if (kitMesh.isNull())
            return false;
        for (uint32_t v = 0; v < kitMesh.getNbVertices(); ++v)
            out.vertices.push_back(FromKitVec(kitMesh.getVertex(v)));
        for (uint32_t t = 0; t < kitMesh.getNbTriangles(); ++t)
        {
            Triangle triangle;
            kitMesh.getTriangle(t, triangle.data());
            out.triangles.push_back(triangle);
        }
        // The vertices and triangles are copied out above because the kit mesh is gone after this
        // call.
        GetPhysicsSDK()->releaseTriangleMesh(kitMesh);
        return true;
    }
    static Vector3f FromKitVec(const PhysicsVec3& v) { return Vector3f(v.x, v.y, v.z); }
};

const std::vector<Vector3f> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
}  // namespace

TEST_F(MeshCookingTest, OneTriangleCooksAsTwoIdenticalTriangles)
{
    Mesh* mesh = MakeMesh(kTriangle, {{0, 1, 2}});
    Cooked cooked;
    ASSERT_TRUE(CookTriangles(*mesh, Identity(), 0, cooked));
    // A lone triangle reaches the kit twice, with the same indices and the same winding, so counts
    // read back from the kit can exceed those of the source mesh.
    ASSERT_EQ(cooked.triangles.size(), 2u);
    EXPECT_EQ(cooked.triangles[0], (Triangle{0, 1, 2}));
    EXPECT_EQ(cooked.triangles[1], cooked.triangles[0]);
}

TEST_F(MeshCookingTest, SubMeshesSharingPositionsWeldIntoOneVertex)
{
    // A quad as two sub-meshes of three vertices each; two positions appear
    // in both.
    Mesh* mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
    Cooked cooked;
    ASSERT_TRUE(CookTriangles(*mesh, Identity(), 0, cooked));
    // Six source vertices become four. Vertex 3 repeats 0 and vertex 4 repeats 2, so they take
    // those indices, and vertex 5 moves down to 3. The second sub-mesh's (3 4 5) is therefore
    // cooked as (0 2 3).
    ASSERT_EQ(cooked.vertices.size(), 4u);
    ASSERT_EQ(cooked.triangles.size(), 2u);
    EXPECT_EQ(cooked.triangles[0], (Triangle{0, 1, 2}));
    EXPECT_EQ(cooked.triangles[1], (Triangle{0, 2, 3})) << "the second sub-mesh uses the first's vertices";
    EXPECT_EQ(Describe(cooked.vertices[3]), "0 1 0");
}

TEST_F(MeshCookingTest, FlagsDecideTransformAndWinding)
{
    Matrix4x4f shifted;
    shifted.SetTRS(Vector3f(5, 0, 0), Quaternionf::Identity(), Vector3f(1, 1, 1));
    struct Case
    {
        const char* name;
        int flags;
        const char* firstVertex;
        Triangle firstTriangle;
    };
    // The matrix moves everything by 5 along x, so the first vertex tells whether it was applied.
    // Flipping swaps the last two indices of a triangle: (0 1 2) becomes (0 2 1).
    const Case cases[] = {
        {"flags 0 ignores the matrix", 0, "0 0 0", {0, 1, 2}},
        {"any flag applies it", 1, "5 0 0", {0, 1, 2}},
        {"bit value 4 also flips the winding", 4, "5 0 0", {0, 2, 1}},
    };
    Mesh* mesh = MakeMesh(kTriangle, {{0, 1, 2}});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Cooked cooked;
        ASSERT_TRUE(CookTriangles(*mesh, shifted, c.flags, cooked));
        EXPECT_EQ(Describe(cooked.vertices[0]), c.firstVertex);
        EXPECT_EQ(cooked.triangles[0], c.firstTriangle);
    }
}

TEST_F(MeshCookingTest, StripSubMeshIsListedWithoutDegenerates)
{
    // Six strip indices give 6 - 2 = 4 windows, and the repeated 2 spoils the middle two. Skipped
    // windows still count towards odd and even, so the last one is window 3 and has its first two
    // indices swapped to keep its facing.
    Mesh* mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, {{0, 1, 2, 2, 3, 4}}, 1);
    Cooked cooked;
    ASSERT_TRUE(CookTriangles(*mesh, Identity(), 0, cooked));
    // Windows: (0 1 2), (1 2 2) and (2 2 3) degenerate, (2 3 4) odd: (3 2 4).
    ASSERT_EQ(cooked.triangles.size(), 2u);
    EXPECT_EQ(cooked.triangles[0], (Triangle{0, 1, 2}));
    EXPECT_EQ(cooked.triangles[1], (Triangle{3, 2, 4}));
}

TEST_F(MeshCookingTest, ConvexKindCooksTheHull)
{
    Mesh* mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.1f, 0.1f, 0.1f}},
                          {{0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3}});
    MemoryStream stream;
    ASSERT_TRUE(GetPhysicsModule()->CookMesh(*mesh, kPhysicsConvexMesh, Identity(), 0, stream));
    PhysicsConvexMesh hull = GetPhysicsSDK()->createConvexMesh(stream);
    ASSERT_FALSE(hull.isNull());
    // The fifth point is in no triangle and lies inside the solid, as 0.1 + 0.1 + 0.1 is less than
    // 1, so four corners remain.
    EXPECT_EQ(hull.getNbVertices(), 4u) << "the inner point is not on the hull";
    // A third of the base area 1/2 times the height 1 gives 1/6. The tolerance allows for float
    // rounding.
    EXPECT_NEAR(hull.getVolume(), 1.0 / 6.0, 1e-5);
    GetPhysicsSDK()->releaseConvexMesh(hull);
}

// Each mesh goes through both kinds and both ways of cooking. A refusal must return failure, leave
// the stream empty and log one message per attempt, or none for a mesh without vertices.
TEST_F(MeshCookingTest, RefusedMeshesLogTheirTextAndCookNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        // The mesh is built by a function so that each case can damage its own after MakeMesh has
        // produced a well-formed one.
        std::function<Mesh*()> make;
        const char* message;  // null: silently
    };
    const Case cases[] = {
        {"no vertices", [&] { return MakeMesh({}, {}); }, nullptr},
        {"not accessible",
         [&] {
             Mesh* mesh = MakeMesh(kTriangle, {{0, 1, 2}});
             mesh->SetIsReadable(false);
             return mesh;
         },
         kCookMeshNotAccessible},
        {"lines", [&] { return MakeMesh(kTriangle, {{0, 1, 1, 2}}, 3); }, kCookNonTriangleMesh},
        {"index past the vertices",
         [&] {
             Mesh* mesh = MakeMesh(kTriangle, {{0, 1, 2}});
             // The mesh has three vertices, so 2 is the highest valid index. Writing two bytes at
             // offset 2 replaces the second 16-bit index.
             const uint16_t hostile = 40000;
             std::memcpy(mesh->GetIndexBuffer().data() + 2, &hostile, 2);
             return mesh;
         },
         kCookNonTriangleMesh},
        {"sub-mesh range past the index buffer",
         [&] {
             Mesh* mesh = MakeMesh(kTriangle, {{0, 1, 2}});
             // The sub-mesh now claims 2147483647 indices where the buffer holds three.
             mesh->GetSubMeshes()[0].indexCount = 0x7FFFFFFF;
             return mesh;
         },
         kCookNonTriangleMesh},
        {"position not finite", [&] { return MakeMesh({{0, 0, 0}, {nan, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}); },
         kCookNonTriangleMesh},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = c.make();
        // The capture starts after the mesh is made, so the entries counted below come from
        // cooking alone.
        LogCapture log;
        for (PhysicsMeshKind kind : {kPhysicsTriangleMesh, kPhysicsConvexMesh})
        {
            MemoryStream stream;
            EXPECT_FALSE(GetPhysicsModule()->CookMesh(*mesh, kind, Identity(), 0, stream));
            EXPECT_EQ(stream.GetSize(), 0u);
            EXPECT_EQ(GetPhysicsModule()->CreateNxMeshFromMesh(*mesh, kind, Identity(), 0), nullptr);
        }
        // The entries are copied before the new-stream call further down, whose messages must not
        // change the count.
        const std::vector<LogCapture::Entry> entries = log.Entries();
        if (!c.message)
            EXPECT_TRUE(entries.empty());
        else
        {
            // Two mesh kinds times two calls, CookMesh and CreateNxMeshFromMesh, make four
            // attempts with one message each.
            ASSERT_EQ(entries.size(), 4u);
            for (const LogCapture::Entry& entry : entries)
                EXPECT_EQ(entry.message, c.message);
        }
        // A new stream comes back whether or not cooking succeeded.
        PhysicsMemoryStream* stream = GetPhysicsModule()->CookMeshToNewStream(*mesh, kPhysicsTriangleMesh);
        // The stream is not null even after a refusal, so a caller learns of the failure from
        // CreateNxMesh and must still hand the stream back to DeleteMemoryStream.
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(GetPhysicsModule()->CreateNxMesh(kPhysicsTriangleMesh, *stream), nullptr);
        GetPhysicsModule()->DeleteMemoryStream(stream);
    }
}

TEST_F(MeshCookingTest, CookedStreamBecomesAKitMeshOnceCreated)
{
    Mesh* mesh = MakeMesh(kTriangle, {{0, 1, 2}});
    IPhysics* physics = GetPhysicsModule();
    PhysicsMemoryStream* stream = physics->CookMeshToNewStream(*mesh, kPhysicsTriangleMesh);
    ASSERT_NE(stream, nullptr);
    EXPECT_GT(stream->GetSize(), 0u);
    PhysicsKitMesh* kitMesh = physics->CreateNxMesh(kPhysicsTriangleMesh, *stream);
    EXPECT_NE(kitMesh, nullptr);
    // The stream is given back while the kit mesh is still held. The two have separate lifetimes,
    // and each is released through its own call on the module.
    physics->DeleteMemoryStream(stream);
    physics->ReleaseNxTriangleMesh(kitMesh);
}
