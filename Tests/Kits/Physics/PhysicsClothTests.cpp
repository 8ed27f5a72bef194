/*
 * Simulates cloth through the kit and judges it by the numbers written to plain receive buffers. A
 * Grid supplies the mesh description, Cook turns it into a cooked mesh by way of a memory stream,
 * and Make creates a cloth that writes into a Buffers object. Each Step then simulates and
 * fetches, after which the tests read positions, indices and counts. Grid data must last until
 * cooking is done, and Buffers must stay in place as long as the cloth can write to it.
 */
#include <btBulletDynamicsCommon.h>

// The kit's cloth: cooking and its checks, the receive buffers, resting
// under pins, targets, collision, pressure, tearing, sleep and the flags.
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>

#include "Kits/Physics/PhysicsCloth.h"
#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

namespace
{
/// An n x n grid of vertices in the XZ plane, spacing apart, centred on
/// the origin, two triangles per cell, 16-bit indices.
struct Grid
{
    std::vector<float> points;
    std::vector<uint16_t> indices;
    int n = 0;

    Grid(int size, float spacing) : n(size)
    {
        // Half the grid's width, so the points lie evenly around the origin: size 3 with spacing 1
        // runs from -1 to 1.
        const float half = (float(size) - 1) * spacing / 2;
        for (int z = 0; z < size; ++z)
            for (int x = 0; x < size; ++x)
                points.insert(points.end(), {float(x) * spacing - half, 0, float(z) * spacing - half});
        for (int z = 0; z + 1 < size; ++z)
            for (int x = 0; x + 1 < size; ++x)
            {
                // The four corners of one square: a and b on this row, c and d on the next. With
                // size 3 the first square is 0, 1, 3, 4 and gives the triangles 0 3 1 and 1 3 4,
                // which share the edge between 1 and 3.
                const uint16_t a = uint16_t(z * size + x), b = uint16_t(a + 1), c = uint16_t(a + size),
                               d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
    }
    uint32_t vertexCount() const { return uint32_t(points.size() / 3); }
    // The description only points into this grid's vectors, so it must not outlive the grid.
    PhysicsClothMeshDesc desc(uint32_t flags = kClothMesh16BitIndices) const
    {
        PhysicsClothMeshDesc d;
        d.numVertices = vertexCount();
        d.numTriangles = uint32_t(indices.size() / 3);
        // Three 16-bit indices.
        d.triangleStrideBytes = 6;
        d.points = points.data();
        d.triangles = indices.data();
        d.flags = flags;
        return d;
    }
};

/// Receive buffers with room for `multiple` times the vertices.
struct Buffers
{
    // Positions must be declared before normals: members are initialised in declaration order, and
    // the size of normals is taken from positions.
    std::vector<float> positions, normals;
    std::vector<uint16_t> indices, parents;
    uint32_t vertexCount = 0, indexCount = 0, parentCount = 0;

    Buffers(uint32_t vertices, uint32_t indexTotal, uint32_t multiple)
        : positions(size_t(vertices) * 3 * multiple), normals(positions.size()),
          indices(size_t(indexTotal) * multiple), parents(size_t(vertices) * multiple)
    {
    }
    // Hands out raw pointers to the vectors and counters. Do not resize the vectors or move the
    // object while a cloth still uses them.
    PhysicsMeshData data()
    {
        PhysicsMeshData d;
        d.verticesPosBegin = positions.data();
        d.verticesNormalBegin = normals.data();
        // Capacity is counted in vertices, three floats each.
        d.maxVertices = uint32_t(positions.size() / 3);
        d.numVerticesPtr = &vertexCount;
        d.indicesBegin = indices.data();
        d.indicesByteStride = 2;
        d.maxIndices = uint32_t(indices.size());
        d.numIndicesPtr = &indexCount;
        d.parentIndicesBegin = parents.data();
        d.parentIndicesByteStride = 2;
        d.maxParentIndices = uint32_t(parents.size());
        d.numParentIndicesPtr = &parentCount;
        d.flags = kMeshData16BitIndices;
        return d;
    }
    btVector3 at(uint32_t i) const { return btVector3(positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]); }
};

class ClothTest : public PhysicsTest
{
protected:
    // Cooks into a stream and creates the mesh from that same stream; a refused description gives
    // a null handle.
    PhysicsClothMesh Cook(const PhysicsClothMeshDesc& desc)
    {
        TestStream stream;
        if (!sdk->cookClothMesh(desc, stream))
            return PhysicsClothMesh();
        return sdk->createClothMesh(stream);
    }
    // The description is taken by value because the mesh and buffers are filled in here, leaving
    // the caller's copy unchanged. The buffers are taken by reference because the cloth keeps
    // writing to them.
    PhysicsCloth Make(const Grid& grid, Buffers& buffers, PhysicsClothDesc desc, uint32_t meshFlags = kClothMesh16BitIndices)
    {
        desc.clothMesh = Cook(grid.desc(meshFlags));
        desc.meshData = buffers.data();
        return scene.createCloth(desc);
    }
    /// A small static box at each of two corners of the grid.
    void PinCorners(PhysicsCloth& cloth, const Grid& grid, PhysicsVec3 offset)
    {
        // Vertices 0 and n - 1 are the two ends of the first row, so the cloth hangs from one
        // side.
        for (int corner : {0, grid.n - 1})
        {
            const float* p = &grid.points[size_t(corner) * 3];
            // Centred on the vertex, so the vertex lies inside the box when it is attached. The
            // offset has to match the cloth's global pose, as the grid points are local.
            PhysicsActor pin = AddStatic(BoxShape(0.05f, 0.05f, 0.05f),
                                         At(p[0] + offset.x, p[1] + offset.y, p[2] + offset.z));
            cloth.attachToShape(pin.getShape(0), 0);
        }
    }
    // Adds up the edges triangle by triangle, so an edge shared by two triangles counts twice.
    // That does no harm as long as sums of the same grid are compared with each other.
    static float TotalEdgeLength(const Grid& grid, const Buffers& buffers)
    {
        float total = 0;
        for (size_t t = 0; t < grid.indices.size(); t += 3)
            for (int k = 0; k < 3; ++k)
                total += (buffers.at(grid.indices[t + k]) - buffers.at(grid.indices[t + (k + 1) % 3])).length();
        return total;
    }
};
} // namespace

TEST_F(ClothTest, CookingRefusesBadMeshesWithAnError)
{
    const Grid grid(3, 1);
    // Element 4 is the y of vertex 1. The bad index below is 9, one past the last of the nine
    // vertices 0 to 8.
    std::vector<float> nanPoint = grid.points;
    nanPoint[4] = std::nanf("");
    std::vector<uint16_t> pastEnd = grid.indices;
    pastEnd[5] = 9;
    // Each case spoils one thing in a fresh description. 70000 vertices are more than the 65536
    // that 16-bit indices can name, and a stride of 4 is less than the 6 bytes of one triangle.
    struct Case
    {
        const char* name;
        std::function<void(PhysicsClothMeshDesc&)> spoil;
    } cases[] = {
        {"no points", [](PhysicsClothMeshDesc& d) { d.points = nullptr; }},
        {"no triangles", [](PhysicsClothMeshDesc& d) { d.numTriangles = 0; }},
        {"a NaN point", [&](PhysicsClothMeshDesc& d) { d.points = nanPoint.data(); }},
        {"an index past the end", [&](PhysicsClothMeshDesc& d) { d.triangles = pastEnd.data(); }},
        {"more vertices than 16 bits", [](PhysicsClothMeshDesc& d) { d.numVertices = 70000; }},
        {"a short stride", [](PhysicsClothMeshDesc& d) { d.triangleStrideBytes = 4; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysicsClothMeshDesc desc = grid.desc();
        c.spoil(desc);
        // Cleared for every case so that exactly one error has to come from this refusal.
        output.entries.clear();
        TestStream stream;
        EXPECT_FALSE(sdk->cookClothMesh(desc, stream));
        EXPECT_TRUE(stream.data.empty());
        EXPECT_EQ(output.count("error"), 1u);
    }
}

TEST_F(ClothTest, CookedMeshKeepsItsFlagsAndEveryTruncationIsRefused)
{
    const Grid grid(3, 1);
    TestStream stream;
    ASSERT_TRUE(sdk->cookClothMesh(grid.desc(kClothMesh16BitIndices | kClothMeshTearable), stream));
    // The whole blob is copied before the mesh is created, because reading it uses the same
    // stream.
    const std::vector<uint8_t> whole = stream.data;
    PhysicsClothMesh mesh = sdk->createClothMesh(stream);
    ASSERT_FALSE(mesh.isNull());
    EXPECT_EQ(mesh.getFlags(), kClothMesh16BitIndices | kClothMeshTearable);
    // Three by three vertices, and two by two squares of two triangles each.
    EXPECT_EQ(mesh.getNbVertices(), 9u);
    EXPECT_EQ(mesh.getNbTriangles(), 8u);
    // Begins with an empty stream and ends one byte short of the whole blob.
    for (size_t cut = 0; cut < whole.size(); ++cut)
    {
        TestStream truncated;
        truncated.data.assign(whole.begin(), whole.begin() + long(cut));
        output.entries.clear();
        EXPECT_TRUE(sdk->createClothMesh(truncated).isNull()) << cut;
        EXPECT_EQ(output.count("error"), 1u) << cut;
    }
    // Only the complete mesh exists; the refused ones left nothing behind.
    EXPECT_EQ(sdk->getNbClothMeshes(), 1u);
}

TEST_F(ClothTest, MeshInUseIsNotReleasedAndReleasedHandlesResolveToNothing)
{
    const Grid grid(3, 1);
    Buffers buffers(grid.vertexCount(), uint32_t(grid.indices.size()), 1);
    PhysicsCloth cloth = Make(grid, buffers, PhysicsClothDesc());
    ASSERT_FALSE(cloth.isNull());
    PhysicsClothMesh mesh = cloth.getClothMesh();
    EXPECT_EQ(mesh.getReferenceCount(), 1u);
    // The cloth still refers to the mesh, so this call reports an error and leaves both alive. The
    // same call succeeds after the cloth is released.
    sdk->releaseClothMesh(mesh);
    EXPECT_TRUE(output.contains("used by 1"));
    EXPECT_EQ(scene.getNbCloths(), 1u);
    scene.releaseCloth(cloth);
    EXPECT_EQ(scene.getNbCloths(), 0u);
    output.entries.clear();
    // A handle to a released cloth answers with zero and an error message.
    EXPECT_EQ(cloth.getNumberOfParticles(), 0u);
    EXPECT_TRUE(output.contains("released"));
    sdk->releaseClothMesh(mesh);
    EXPECT_EQ(sdk->getNbClothMeshes(), 0u);
}

TEST_F(ClothTest, EachFetchWritesTheReceiveBuffers)
{
    const Grid grid(4, 0.5f);
    Buffers buffers(grid.vertexCount(), uint32_t(grid.indices.size()), 1);
    PhysicsClothDesc desc;
    desc.globalPose = At(0, 3, 0);
    PhysicsCloth cloth = Make(grid, buffers, desc);
    ASSERT_FALSE(cloth.isNull());
    EXPECT_EQ(buffers.vertexCount, 0u) << "nothing is written before the first fetch";
    // A step of no length still fetches, which puts the starting pose in the buffers before
    // anything moves.
    Step(0.0f);
    EXPECT_EQ(buffers.vertexCount, 16u);
    EXPECT_EQ(buffers.indexCount, grid.indices.size());
    EXPECT_FLOAT_EQ(buffers.at(0).y(), 3.0f) << "placed by the global pose";
    // Element 1 is the y of the first normal. The absolute value accepts either side, since the
    // sign depends on the winding of the triangles.
    EXPECT_FLOAT_EQ(std::fabs(buffers.normals[1]), 1.0f) << "a flat grid's normals are vertical";

    // Reset by hand so that the next check proves a new write.
    buffers.vertexCount = 0;
    Step(0.02f);
    EXPECT_EQ(buffers.vertexCount, 16u);
    EXPECT_LT(buffers.at(5).y(), 3.0f) << "falls under gravity";
}

TEST_F(ClothTest, PinnedGridComesToRestAndBarelyStretches)
{
    const Grid grid(10, 0.2f);
    Buffers buffers(grid.vertexCount(), uint32_t(grid.indices.size()), 1);
    PhysicsClothDesc desc;
    desc.flags = kClothGravity | kClothDamping | kClothBending;
    desc.dampingCoefficient = 0.2f;
    desc.stretchingStiffness = 1;
    desc.solverIterations = 10;
    PhysicsCloth cloth = Make(grid, buffers, desc);
    ASSERT_FALSE(cloth.isNull());
    // No offset, because this cloth is created without moving its pose.
    PinCorners(cloth, grid, {0, 0, 0});
    ASSERT_EQ(cloth.getNbAttachedParticles(), 2u);
    // Fills the buffers with the unstretched shape, the reference for the stretch limit below.
    Step(0.0f);
    const float rest = TotalEdgeLength(grid, buffers);

    // At most 3000 steps, or 50 simulated seconds, for the cloth to fall asleep by itself.
    int steps = 0;
    for (; steps < 3000 && !cloth.isSleeping(); ++steps)
        Step(1.0f / 60.0f);
    EXPECT_TRUE(cloth.isSleeping()) << "still moving after " << steps << " steps";
    // Vertex 50 is the first one of row 5, at x = -0.9 and z = 0.1, away from the pinned row at z
    // = -0.9.
    EXPECT_LT(buffers.at(grid.n * grid.n / 2).y(), -0.3f) << "the middle hangs down";
    EXPECT_LT(TotalEdgeLength(grid, buffers), rest * 1.02f);
    EXPECT_NEAR(buffers.at(0).y(), 0.0f, 1e-4f) << "the pins hold";
}

TEST_F(ClothTest, ZeroMaxDistanceHoldsEveryParticleOnItsTarget)
{
    const Grid grid(3, 1);
    Buffers buffers(grid.vertexCount(), uint32_t(grid.indices.size()), 1);
    PhysicsCloth cloth = Make(grid, buffers, PhysicsClothDesc());
    std::vector<float> targets = grid.points;
    // Changes only the y values, each to a different height: 1.51 for the first vertex and 1.75
    // for the last. A target given to the wrong vertex would show.
    for (size_t i = 1; i < targets.size(); i += 3)
        targets[i] = 1.5f + float(i) * 0.01f;
    // Four floats per vertex, hence the stride of 16 below; the first one is the greatest distance
    // allowed from the target. The targets have three floats and a stride of 12.
    std::vector<float> coefficients(size_t(grid.vertexCount()) * 4, 0.0f);
    cloth.setConstrainPositions(targets.data(), 12);
    cloth.setConstrainCoefficients(coefficients.data(), 16);
    Step(0.02f, 3);
    // Compared without tolerance: at distance zero a particle is put exactly on its target.
    for (uint32_t i = 0; i < grid.vertexCount(); ++i)
        EXPECT_EQ(buffers.positions[i * 3 + 1], targets[i * 3 + 1]) << i;

    // Steps by four to change only the distance and leave the other three values at zero.
    for (size_t i = 0; i < coefficients.size(); i += 4)
        coefficients[i] = 0.1f;
    cloth.setConstrainCoefficients(coefficients.data(), 16);
    Step(0.02f, 30);
    for (uint32_t i = 0; i < grid.vertexCount(); ++i)
    {
        const btVector3 target(targets[i * 3], targets[i * 3 + 1], targets[i * 3 + 2]);
        // The small extra allows for rounding in the limit.
        EXPECT_LE((buffers.at(i) - target).length(), 0.1f + 1e-5f) << i;
        EXPECT_LT(buffers.at(i).y(), target.y()) << "hangs at the end of its range";
    }
}

TEST_F(ClothTest, FallsOntoABoxAndCollisionOffFallsThrough)
{
    for (uint32_t extra : {0u, kClothDisableCollision})
    {
        SCOPED_TRACE(extra);
        // Gives each pass a new scene, so the first cloth and box do not affect the second.
        Reset();
        // Half heights around y = -0.5: the box fills y from -1 to 0 and its top is at 0.
        AddStatic(BoxShape(2, 0.5f, 2), At(0, -0.5f, 0));
        const Grid grid(5, 0.25f);
        Buffers buffers(grid.vertexCount(), uint32_t(grid.indices.size()), 1);
        PhysicsClothDesc desc;
        desc.globalPose = At(0, 0.5f, 0);
        desc.thickness = 0.05f;
        // Added to the default flags, not put in their place.
        desc.flags |= extra;
        PhysicsCloth cloth = Make(grid, buffers, desc);
        Step(1.0f / 60.0f, 90);
        float lowest = 1e9f;
        for (uint32_t i = 0; i < grid.vertexCount(); ++i)
            lowest = std::min(lowest, buffers.at(i).y());
        // Below -1 the cloth has passed the underside of the box. With collision on, it may sink
        // at most 0.01 under the top.
        if (extra)
            EXPECT_LT(lowest, -1.0f);
        else
            EXPECT_GT(lowest, -0.01f);
    }
}

TEST_F(ClothTest, StaticClothStaysAndAsleepClothWritesNothing)
{
    const Grid grid(3, 1);
    Buffers buffers(grid.vertexCount(), uint32_t(grid.indices.size()), 1);
    PhysicsClothDesc desc;
    desc.flags |= kClothStatic;
    PhysicsCloth cloth = Make(grid, buffers, desc);
    Step(0.02f, 10);
    EXPECT_EQ(buffers.at(4).y(), 0.0f);

    // Replaces all flags, so the static one is removed along with the others and gravity can act
    // after waking.
    cloth.setFlags(kClothGravity);
    cloth.putToSleep();
    // Stays at zero only if no fetch writes while the cloth sleeps.
    buffers.vertexCount = 0;
    Step(0.02f, 5);
    EXPECT_EQ(buffers.vertexCount, 0u) << "a sleeping cloth hands no new data";
    EXPECT_EQ(buffers.at(4).y(), 0.0f);
    cloth.wakeUp(0.4f);
    Step(0.02f);
    EXPECT_EQ(buffers.vertexCount, 9u);
    EXPECT_LT(buffers.at(4).y(), 0.0f);
}

TEST_F(ClothTest, PressureInflatesAClosedCloth)
{
    // An octahedron of radius 1.
    const std::vector<float> points = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    // Eight faces, all wound the same way round so that their normals point outwards. The solid
    // consists of eight corner pieces of volume 1/6, which gives the 4/3 expected below.
    const std::vector<uint16_t> faces = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    PhysicsClothMeshDesc meshDesc;
    meshDesc.numVertices = 6;
    meshDesc.numTriangles = 8;
    meshDesc.triangleStrideBytes = 6;
    meshDesc.points = points.data();
    meshDesc.triangles = faces.data();
    meshDesc.flags = kClothMesh16BitIndices;
    float volumes[2];
    for (int pressurised = 0; pressurised < 2; ++pressurised)
    {
        PhysicsClothDesc desc;
        desc.clothMesh = Cook(meshDesc);
        // Replaces the default flags, so gravity is off in both passes. The pressure value is set
        // both times and must have no effect without its flag.
        desc.flags = pressurised ? kClothPressure : 0;
        desc.pressure = 2;
        // A low stiffness lets the surface stretch and the volume grow.
        desc.stretchingStiffness = 0.2f;
        PhysicsCloth cloth = scene.createCloth(desc);
        ASSERT_FALSE(cloth.isNull());
        EXPECT_NEAR(cloth.getVolume(), 4.0f / 3.0f, 1e-4f);
        Step(0.02f, 50);
        volumes[pressurised] = cloth.getVolume();
        // Released so that the second pass has the scene to itself.
        scene.releaseCloth(cloth);
    }
    EXPECT_NEAR(volumes[0], 4.0f / 3.0f, 1e-4f) << "no forces without gravity or pressure";
    // At least a fifth more volume, so above 1.6.
    EXPECT_GT(volumes[1], 4.0f / 3.0f * 1.2f);
}

TEST_F(ClothTest, AnOverstretchedClothTearsIntoSplitVerticesAndAppendedTriangles)
{
    const Grid grid(6, 0.2f);
    const uint32_t vertices = grid.vertexCount();
    const uint32_t indexCount = uint32_t(grid.indices.size());
    // The cloth asks for tearing in both passes; only the second mesh was cooked for it.
    for (uint32_t meshFlags : {uint32_t(kClothMesh16BitIndices), kClothMesh16BitIndices | kClothMeshTearable})
    {
        SCOPED_TRACE(meshFlags);
        Reset();
        // Tearing adds vertices and indices, so there is room for twice as many: 72 vertices for
        // 36 and 300 indices for 150.
        Buffers buffers(vertices, indexCount, 2);
        PhysicsClothDesc desc;
        desc.flags = kClothGravity | kClothTearable;
        // A low tear limit and a strong downward pull overstretch the cloth near its two pins
        // within the 30 steps.
        desc.tearFactor = 1.1f;
        desc.externalAcceleration = {0, -400, 0};
        PhysicsCloth cloth = Make(grid, buffers, desc, meshFlags);
        ASSERT_FALSE(cloth.isNull());
        PinCorners(cloth, grid, {0, 0, 0});
        Step(1.0f / 60.0f, 30);
        if (!(meshFlags & kClothMeshTearable))
        {
            EXPECT_EQ(cloth.getFlags() & kClothTearable, 0u) << "a mesh cooked without tearing cannot tear";
            EXPECT_EQ(buffers.vertexCount, vertices);
            continue;
        }
        ASSERT_GT(buffers.vertexCount, vertices) << "tearing adds vertices";
        EXPECT_GT(buffers.indexCount, indexCount) << "moved triangles are appended";
        EXPECT_EQ(buffers.parentCount, buffers.vertexCount);
        // An original vertex is its own parent; only the split ones after it point elsewhere.
        for (uint32_t i = 0; i < vertices; ++i)
            EXPECT_EQ(buffers.parents[i], i);
        for (uint32_t i = vertices; i < buffers.vertexCount; ++i)
            EXPECT_LT(buffers.parents[i], i) << "a split vertex names an older one";
        // A triangle that moves to the end leaves its old slot with three equal indices. Five such
        // slots would mean 15 added indices.
        uint32_t degenerate = 0;
        for (uint32_t t = 0; t < buffers.indexCount; t += 3)
            degenerate += buffers.indices[t] == buffers.indices[t + 1] && buffers.indices[t] == buffers.indices[t + 2];
        EXPECT_EQ(degenerate * 3, buffers.indexCount - indexCount) << "each appended triangle left a degenerate slot";
        // The old slots and the appended triangles alike must refer to vertices that were written.
        for (uint32_t i = 0; i < buffers.indexCount; ++i)
            EXPECT_LT(buffers.indices[i], buffers.vertexCount);
    }
}

TEST_F(ClothTest, TwoWayCollisionPushesTheBodyItLandsOn)
{
    for (bool twoWay : {false, true})
    {
        SCOPED_TRACE(twoWay);
        Reset();
        // Without scene gravity the body can only be moved by the cloth, which has its own
        // downward acceleration.
        scene.setGravity({0, 0, 0});
        // The top of the body is at y = -0.1, a little below the cloth's start at y = 0.
        PhysicsActor body = AddDynamic({BoxShape(1, 0.1f, 1)}, At(0, -0.2f, 0), 0.05f);
        const Grid grid(4, 0.3f);
        Buffers buffers(grid.vertexCount(), uint32_t(grid.indices.size()), 1);
        PhysicsClothDesc desc;
        desc.flags = twoWay ? kClothCollisionTwoway : 0;
        desc.collisionResponseCoefficient = 1;
        desc.thickness = 0.05f;
        desc.externalAcceleration = {0, -20, 0};
        // The handle is not needed: the scene keeps the cloth, and only the body is examined.
        Make(grid, buffers, desc);
        Step(1.0f / 60.0f, 20);
        // One-way contact must leave the body's speed at exactly zero, not just close to it.
        if (twoWay)
            EXPECT_LT(body.getLinearVelocity().y, -0.01f);
        else
            EXPECT_EQ(body.getLinearVelocity().y, 0.0f);
    }
}
