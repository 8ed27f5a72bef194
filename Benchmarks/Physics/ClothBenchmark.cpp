// A one-metre square of cloth, 32 x 32 vertices, hanging from two corners
// and stepped 300 times: the kit's cloth (its receive buffers filled every
// step, as the cloth components have them) against Bullet's soft-body patch
// of the same grid, triangles, pins, gravity and solver iterations, with no
// bending links in either.
#include <benchmark/benchmark.h>

#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsCloth.h"
#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsSDK.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Runtime/Physics/MemoryStream.h"

namespace
{
// Gives 32 * 32 = 1,024 vertices and 31 * 31 * 2 = 1,922 triangles, so every vertex index fits in
// 16 bits.
constexpr int kSide = 32;
// At 1/60 of a second per step this is five simulated seconds.
constexpr int kSteps = 300;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kSize = 1.0f;
// Taken from the kit's default and given to both solvers, so that neither gets more iterations per
// step than the other.
constexpr int kIterations = int(PhysicsKit::kDefaultClothSolverIterations);

// Discards all messages and answers every assertion with kAssertIgnore, so that no console output
// disturbs the timing.
class QuietOutput : public PhysicsOutputStream
{
public:
    void reportError(uint32_t, const char*, const char*, int) override {}
    int reportAssertViolation(const char*, const char*, int) override { return PhysicsKit::kAssertIgnore; }
    void print(const char*) override {}
};

/// The grid in the XZ plane at height 0, row by row from (-half, -half),
/// two triangles per cell with the same diagonal Bullet's patch uses.
struct Grid
{
    // Three floats per vertex, which is why vertex counts and corner lookups divide or multiply by
    // 3.
    std::vector<float> points;
    std::vector<uint16_t> indices;

    Grid()
    {
        // A side of 32 vertices has 31 gaps, so the spacing is 1/31. Dividing by 32 would leave
        // the last row and column short of +half.
        const float half = kSize / 2, spacing = kSize / float(kSide - 1);
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x)
                points.insert(points.end(), {float(x) * spacing - half, 0, float(z) * spacing - half});
        // Stops one row and one column early because each cell also uses the vertices to its right
        // and below.
        for (int z = 0; z + 1 < kSide; ++z)
            for (int x = 0; x + 1 < kSide; ++x)
            {
                // For the first cell a, b, c and d are 0, 1, 32 and 33, which gives the triangles
                // 0 1 33 and 0 33 32, sharing the diagonal from a to d.
                const uint16_t a = uint16_t(z * kSide + x), b = uint16_t(a + 1), c = uint16_t(a + kSide),
                               d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
    }
};

void ClothKit(benchmark::State& state)
{
    QuietOutput output;
    const Grid grid;
    // The cloth is given pointers into these buffers and into the two counters below. They are
    // declared outside the loop and so outlive every SDK instance made in it.
    std::vector<float> positions(grid.points.size()), normals(grid.points.size());
    std::vector<uint16_t> indices(grid.indices.size());
    uint32_t vertexCount = 0, indexCount = 0;
    bool asleep = false;
    for (auto _ : state)
    {
        // Each iteration builds a new SDK and scene, so every run starts from the same flat cloth.
        // Setup and teardown are paused out and only the 300 steps are timed.
        state.PauseTiming();
        std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::create(PhysicsKit::kInterfaceVersion, nullptr, &output);
        PhysicsSceneDesc sceneDesc;
        sceneDesc.gravity = {0, -9.81f, 0};
        PhysicsScene scene = sdk->createScene(sceneDesc);
        // The fixed step equals the interval passed to simulate below, so that each call stands
        // for one step of 1/60 second.
        scene.setTiming(kStep, 1, PhysicsKit::kTimeStepFixed);

        PhysicsClothMeshDesc meshDesc;
        meshDesc.numVertices = uint32_t(grid.points.size() / 3);
        meshDesc.numTriangles = uint32_t(grid.indices.size() / 3);
        // One triangle is three 16-bit indices, 3 * 2 = 6 bytes. This stride and the 16-bit flag
        // below have to change together if the index type does.
        meshDesc.triangleStrideBytes = 6;
        meshDesc.points = grid.points.data();
        meshDesc.triangles = grid.indices.data();
        meshDesc.flags = PhysicsKit::kClothMesh16BitIndices;
        MemoryStream stream;
        // Cooking writes the mesh into the stream, and createClothMesh then reads it from there,
        // so the order of the two calls is fixed.
        sdk->cookClothMesh(meshDesc, stream);
        PhysicsClothDesc clothDesc;
        clothDesc.clothMesh = sdk->createClothMesh(stream);
        clothDesc.solverIterations = uint32_t(kIterations);
        // A reference into clothDesc, so the fields filled in below are part of the descriptor
        // when createCloth receives it.
        PhysicsMeshData& data = clothDesc.meshData;
        data.verticesPosBegin = positions.data();
        data.verticesNormalBegin = normals.data();
        data.maxVertices = meshDesc.numVertices;
        data.numVerticesPtr = &vertexCount;
        data.indicesBegin = indices.data();
        // Here the stride is per index, 2 bytes, unlike the 6 bytes per triangle in the mesh
        // descriptor.
        data.indicesByteStride = 2;
        data.maxIndices = uint32_t(indices.size());
        data.numIndicesPtr = &indexCount;
        data.flags = PhysicsKit::kMeshData16BitIndices;
        PhysicsCloth cloth = scene.createCloth(clothDesc);
        // Vertices 0 and 31 are the two ends of the first row, at x = -0.5 and x = 0.5 with z =
        // -0.5.
        for (int corner : {0, kSide - 1})
        {
            PhysicsShapeDesc box;
            box.type = PhysicsKit::kShapeBox;
            // Smaller than the vertex spacing of about 0.032, so a box centred on a corner vertex
            // does not reach its neighbours.
            box.dimensions = {0.01f, 0.01f, 0.01f};
            PhysicsActorDesc pinDesc;
            pinDesc.globalPose.position = {grid.points[size_t(corner) * 3], 0, grid.points[size_t(corner) * 3 + 2]};
            pinDesc.shapes.push_back(box);
            PhysicsActor pin = scene.createActor(pinDesc);
            cloth.attachToShape(pin.getShape(0), 0);
        }
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
        {
            scene.simulate(kStep);
            // Passing true waits for the step to finish, so the work of each simulate call falls
            // inside the timing and is complete before the next one begins.
            scene.fetchResults(true);
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
        state.PauseTiming();
        // Has to be read before the SDK is reset, because the cloth belongs to a scene of that
        // SDK. The value reported is that of the last iteration.
        asleep = cloth.isSleeping();
        sdk.reset();
        state.ResumeTiming();
    }
    state.counters["vertices"] = double(vertexCount);
    // Whether the cloth had come to rest by the last step (a resting cloth
    // costs almost nothing; Bullet's patch never rests).
    state.counters["asleep"] = asleep ? 1 : 0;
}

struct RawCloth
{
    // Member order matters: the world is built from the addresses of the dispatcher, broadphase,
    // solver and configuration, so they come first. Destruction runs in reverse, and the world
    // goes before the parts it uses.
    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btSoftBody* patch = nullptr;

    RawCloth()
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        btSoftBodyWorldInfo& info = world.getWorldInfo();
        // Bullet's soft bodies take gravity from this world info and not from setGravity, so it is
        // set here as well, before the patch is created with it.
        info.m_gravity = btVector3(0, -9.81f, 0);
        info.m_sparsesdf.Initialize();
        const float half = kSize / 2;
        // Corner pins on the first row, both ends, as the kit's boxes hold.
        patch = btSoftBodyHelpers::CreatePatch(info, btVector3(-half, 0, -half), btVector3(half, 0, -half),
                                               btVector3(-half, 0, half), btVector3(half, 0, half), kSide, kSide,
                                               1 + 2, true);
        patch->m_cfg.piterations = kIterations;
        patch->m_cfg.kDP = 0.005f;
        // The mass is shared among the free nodes. The pinned corners have an inverse mass of
        // zero, which scaling leaves at zero, so they stay fixed.
        patch->setTotalMass(1.0f);
        world.addSoftBody(patch);
    }
    ~RawCloth()
    {
        // The world is still alive while this body runs and holds a pointer to the patch, so the
        // patch is taken out before it is deleted.
        world.removeSoftBody(patch);
        delete patch;
    }
};

void ClothBullet(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto cloth = std::make_unique<RawCloth>();
        state.ResumeTiming();
        // With a maximum of 0 substeps Bullet advances once by exactly the given interval, without
        // its internal clock and interpolation, which matches one simulate call of the kit.
        for (int step = 0; step < kSteps; ++step)
            cloth->world.stepSimulation(kStep, 0);
        benchmark::DoNotOptimize(cloth->patch->m_nodes[0].m_x);
        state.PauseTiming();
        cloth.reset();
        state.ResumeTiming();
    }
}
}  // namespace

// The iteration count is fixed at 5 because each iteration is a whole run of 300 steps; the
// reported time is therefore per run and not per step.
BENCHMARK(ClothKit)->Name("Cloth.Grid32/vorna")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ClothBullet)->Name("Cloth.Grid32/bullet")->Unit(benchmark::kMillisecond)->Iterations(5);
