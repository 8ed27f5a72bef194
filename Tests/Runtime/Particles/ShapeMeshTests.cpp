// The shape module on a mesh made in code: the cache (areas, order, strips,
// other topologies), placement by area against scipy's chi-square test,
// vertex colours, and the two mesh messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Particles/ParticleTestSupport.h"

namespace
{
// Adds the mesh classes to the particle object model and builds each case in three steps: MakeMesh
// makes the geometry, MakeMeshSystem points a shape module at it and awakes it, and Place runs
// particles through that module. The tests then compare the module's cache and the particle buffer
// with the known triangles.
class ShapeMeshTest : public ParticleObjectTest
{
protected:
    // MakeMesh creates its object by class id, so the Mesh class has to be among the fixture's
    // bindings.
    std::vector<ClassBinding> MoreClassBindings() override
    {
        return std::vector<ClassBinding>(GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
    }
    void TearDown() override
    {
        // MakeMeshSystem turns play mode off for a while; setting it again here, before the base
        // teardown, keeps that from reaching another test.
        SetPlayModeActive(true);
        ParticleObjectTest::TearDown();
    }

    /// A quad in the xy plane cut into a triangle of area 1 and one of 3:
    /// (0,0) (2,0) (1,... as a list or a strip.
    Mesh* MakeMesh(int topology, bool withColors, ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255))
    {
        Mesh* mesh = static_cast<Mesh*>(CreateObjectFromCode(Mesh::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        // Triangle A (0,1,2): (0,0) (1,0) (0,2), area 1; triangle B (1,3,2):
        // (1,0) (4,0) (0,2), area 3.
        const Vector3f positions[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 2, 0), Vector3f(4, 0, 0)};
        // The normals equal the velocity that Place gives, so the expected direction is +z whether
        // the module keeps the velocity or follows the normal.
        const Vector3f normals[] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
        mesh->SetVertices(positions, 4);
        mesh->SetNormals(normals, 4);
        if (withColors)
        {
            // One colour on all four vertices makes any blend across a triangle give that same
            // colour, so vertex and triangle placement share one expected value.
            const ColorRGBA32 colors[] = {color, color, color, color};
            mesh->SetColors32(colors, 4);
        }
        if (topology == kMeshTriangleStrip)
        {
            // Windows (0,1,2) and, odd, (2,1,3) -> (1,2,3) turned: the same two triangles.
            const uint16_t strip[] = {0, 1, 2, 3};
            mesh->SetIndices(strip, 4, 0, kMeshTriangleStrip, kSetIndices16Bit);
        }
        else if (topology == kMeshLines)
        {
            // Two segments, 0-1 and 1-2, which hold no triangle for the module to cache.
            const uint16_t lines[] = {0, 1, 1, 2};
            mesh->SetIndices(lines, 4, 0, kMeshLines, kSetIndices16Bit);
        }
        else
        {
            // The small triangle comes first in the list, so finding the large one first in the
            // cache shows that the module sorted them.
            const uint16_t list[] = {0, 1, 2, 1, 3, 2};
            mesh->SetIndices(list, 6, 0, kMeshTriangles, kSetIndices16Bit);
        }
        return mesh;
    }

    // The system is made with play mode off and before its shape has a mesh. The type, placement,
    // mesh and seed must all be set before the explicit Awake, because that call fills the
    // triangle cache from them.
    ParticleSystem* MakeMeshSystem(Mesh* mesh, int placement)
    {
        SetPlayModeActive(false);
        ParticleSystem* system = MakeSystem("mesh");
        SetPlayModeActive(true);
        ShapeModule& shape = system->GetShapeModule();
        shape.m_Type = ShapeModule::kMesh;
        shape.m_PlacementMode = placement;
        shape.m_Mesh = PPtr<Mesh>(mesh);
        // A fixed seed keeps the sampled positions, and so the chi-square result, from changing
        // between runs.
        system->GetSettings().randomSeed = 5;
        shape.Awake(system->GetSettings());
        return system;
    }

    /// n particles at (10, 10, 10) moving +z, white or coloured, placed.
    static void Place(ParticleSystem& system, ParticleBuffer& b, size_t n,
                      ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255))
    {
        b.Resize(n);
        // With an identity emitter, a particle's offset from its start is directly a point in the
        // mesh's own space.
        Matrix4x4f emitter;
        emitter.SetIdentity();
        for (size_t i = 0; i < n; ++i)
        {
            // Placement adds the mesh point to this start, so tests subtract (10, 10, 10) to get
            // it back. A particle still exactly here was not placed.
            b.position[i] = Vector3f(10.0f, 10.0f, 10.0f);
            b.velocity[i] = Vector3f(0.0f, 0.0f, 1.0f);
            b.color[i] = color;
        }
        ParticleSystemRuntimeState state;
        system.GetShapeModule().StartParticles(system.GetSettings(), state, b, emitter, 0, 0.0f);
    }
};

bool InTriangleA(const Vector3f& p)
{
    // x ≥ 0, y ≥ 0, 2x + y ≤ 2.
    return p.x >= -1e-5f && p.y >= -1e-5f && 2.0f * p.x + p.y <= 2.0f + 1e-4f;
}
}  // namespace

TEST_F(ShapeMeshTest, TrianglesAreCachedLargestFirstAndSampledByArea)
{
    for (const int topology : {int(kMeshTriangles), int(kMeshTriangleStrip)})
    {
        SCOPED_TRACE(topology);
        Mesh* mesh = MakeMesh(topology, false);
        ParticleSystem* system = MakeMeshSystem(mesh, ShapeModule::kTriangle);
        const ShapeModule& shape = system->GetShapeModule();
        // Stops the test on a wrong count, since the next lines index both cached triangles.
        ASSERT_EQ(shape.GetCachedTriangleCount(), 2u);
        // Half the cross product of B's edges (3, 0) and (-1, 2) is 6 / 2 = 3; for A it is 2 / 2 =
        // 1.
        EXPECT_FLOAT_EQ(shape.GetCachedTriangle(0).area, 3.0f);
        EXPECT_FLOAT_EQ(shape.GetCachedTriangle(1).area, 1.0f);
        EXPECT_FLOAT_EQ(shape.GetCachedTotalArea(), 4.0f);

        ParticleBuffer b;
        Place(*system, b, 4000);
        int inA = 0;
        MinMaxAABB bounds;
        // Unit scale and no travel time, so the box covers the placement offsets alone and is
        // compared with p after the start is subtracted.
        system->GetShapeModule().CalculateBounds(bounds, Vector3f(1, 1, 1), 0.0f, 0.0f);
        for (size_t i = 0; i < 4000; ++i)
        {
            const Vector3f p = b.position[i] - Vector3f(10.0f, 10.0f, 10.0f);
            EXPECT_NEAR(p.z, 0.0f, 1e-5f);
            // A and B together form the triangle (0,0) (4,0) (0,2), whose slanted side is x / 4 +
            // y / 2 = 1.
            EXPECT_TRUE(p.x >= -1e-4f && p.y >= -1e-4f && p.x / 4.0f + p.y / 2.0f <= 1.0f + 1e-4f) << p.x << " " << p.y;
            EXPECT_EQ(b.velocity[i], Vector3f(0.0f, 0.0f, 1.0f));
            inA += InTriangleA(p) ? 1 : 0;
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_GE(p[k], bounds.m_Min[k] - 1e-4f);
                EXPECT_LE(p[k], bounds.m_Max[k] + 1e-4f);
            }
        }
        // The weights 1 and 3 are the areas, so about 1000 of the 4000 particles are expected in A
        // and 3000 in B. Choosing triangles without regard to area would give about 2000 each and
        // a p-value near zero.
        const std::vector<std::string> p =
            RunModuleOracle({"chisq " + std::to_string(inA) + " " + std::to_string(4000 - inA) + " | 1 3"});
        ASSERT_EQ(p.size(), 1u);
        EXPECT_GT(std::stod(p[0]), 0.001) << inA;
    }
}

TEST_F(ShapeMeshTest, EdgesAndVerticesLieOnTheMesh)
{
    Mesh* mesh = MakeMesh(kMeshTriangles, false);
    ParticleSystem* edges = MakeMeshSystem(mesh, ShapeModule::kEdge);
    ParticleBuffer b;
    Place(*edges, b, 1000);
    for (size_t i = 0; i < 1000; ++i)
    {
        // Every edge of the two triangles lies on x = 0, y = 0, 2x + y = 2 or x + 2y = 4.
        const Vector3f p = b.position[i] - Vector3f(10.0f, 10.0f, 10.0f);
        // The smallest of the four residuals is near zero when the point is on at least one line.
        // The middle of the edge from (4,0) to (0,2) is (2, 1), and 2 + 2 * 1 - 4 = 0.
        const float onEdge = std::min({std::fabs(p.x), std::fabs(p.y), std::fabs(2.0f * p.x + p.y - 2.0f),
                                       std::fabs(p.x + 2.0f * p.y - 4.0f)});
        EXPECT_LT(onEdge, 1e-4f) << p.x << " " << p.y;
    }
    ParticleSystem* vertices = MakeMeshSystem(mesh, ShapeModule::kVertex);
    // The buffer can be used again because Place resizes it and rewrites position, velocity and
    // colour for every particle.
    Place(*vertices, b, 200);
    const Vector3f corners[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 2, 0), Vector3f(4, 0, 0)};
    for (size_t i = 0; i < 200; ++i)
    {
        const Vector3f p = b.position[i] - Vector3f(10.0f, 10.0f, 10.0f);
        // Exact equality holds because 10 plus a small whole number, minus 10, has no rounding in
        // a float.
        EXPECT_TRUE(std::any_of(std::begin(corners), std::end(corners), [&](const Vector3f& c) { return p == c; }));
    }
}

TEST_F(ShapeMeshTest, VertexColoursMultiplyAndOtherTopologiesPlaceNothing)
{
    const ColorRGBA32 start(200, 100, 50, 255);
    struct Case
    {
        const char* name;
        bool colors;
        ColorRGBA32 vertex;
        ColorRGBA32 expected;
    };
    // A channel is multiplied by the vertex value plus 1 and shifted right by 8. White keeps 200 *
    // 256 >> 8 = 200, black gives 200 * 1 >> 8 = 0, and grey 127 gives 200 * 128 >> 8 = 100. In
    // the first case the vertex colour is never written to the mesh.
    const Case cases[] = {
        {"no colours", false, ColorRGBA32(0, 0, 0, 0), start},
        {"white", true, ColorRGBA32(255, 255, 255, 255), start},
        {"black", true, ColorRGBA32(0, 0, 0, 255), ColorRGBA32(0, 0, 0, 255)},
        {"grey", true, ColorRGBA32(127, 127, 127, 255), ColorRGBA32((200 * 128) >> 8, (100 * 128) >> 8, (50 * 128) >> 8, 255)},
    };
    for (const Case& c : cases)
        for (const int placement : {int(ShapeModule::kVertex), int(ShapeModule::kTriangle)})
        {
            SCOPED_TRACE(std::string(c.name) + " placement " + std::to_string(placement));
            ParticleSystem* system = MakeMeshSystem(MakeMesh(kMeshTriangles, c.colors, c.vertex), placement);
            ParticleBuffer b;
            Place(*system, b, 20, start);
            for (size_t i = 0; i < 20; ++i)
                EXPECT_EQ(b.color[i], c.expected);
        }

    // Lines: no placement, until an awake finds triangles.
    Mesh* mesh = MakeMesh(kMeshLines, false);
    ParticleSystem* system = MakeMeshSystem(mesh, ShapeModule::kTriangle);
    // A mesh without triangles is not kept as the cached mesh, which is what makes the placement
    // below do nothing.
    EXPECT_EQ(system->GetShapeModule().GetCachedMesh(), nullptr);
    ParticleBuffer b;
    Place(*system, b, 10);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(b.position[i], Vector3f(10.0f, 10.0f, 10.0f));
    const uint16_t list[] = {0, 1, 2};
    // New triangles alone do not bring the module back, since it holds no cached mesh at this
    // point; the particles stay put until the explicit Awake below.
    mesh->SetIndices(list, 3, 0, kMeshTriangles, kSetIndices16Bit);
    Place(*system, b, 10);
    EXPECT_EQ(b.position[0], Vector3f(10.0f, 10.0f, 10.0f));
    system->GetShapeModule().Awake(system->GetSettings());
    Place(*system, b, 10);
    EXPECT_NE(b.position[0], Vector3f(10.0f, 10.0f, 10.0f));
}

TEST_F(ShapeMeshTest, TheMeshMessagesRebuildAndForget)
{
    Mesh* mesh = MakeMesh(kMeshTriangles, false);
    ParticleSystem* system = MakeMeshSystem(mesh, ShapeModule::kTriangle);
    EXPECT_FLOAT_EQ(system->GetShapeModule().GetCachedTotalArea(), 4.0f);
    // Doubling the positions quadruples the areas: the mesh tells its users.
    const Vector3f positions[] = {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 4, 0), Vector3f(8, 0, 0)};
    // No Awake follows: the change itself must refresh the cache. Areas grow by 2 * 2, so 3
    // becomes 12, 1 becomes 4 and the total becomes 16.
    mesh->SetVertices(positions, 4);
    EXPECT_FLOAT_EQ(system->GetShapeModule().GetCachedTotalArea(), 16.0f);
    EXPECT_FLOAT_EQ(system->GetShapeModule().GetCachedTriangle(0).area, 12.0f);

    // The module must drop its cached pointer when the mesh goes, or the next placement would read
    // a destroyed object. Placing afterwards has to leave the particles at their start.
    DestroyObjectHighLevel(mesh);
    EXPECT_EQ(system->GetShapeModule().GetCachedMesh(), nullptr);
    ParticleBuffer b;
    Place(*system, b, 10);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(b.position[i], Vector3f(10.0f, 10.0f, 10.0f));
}
