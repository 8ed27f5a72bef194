// The physics kit against raw Bullet doing the same work: stepping 1,000
// boxes onto a plane (the engine's own case, through components, is in
// PhysicsWorldBenchmark.cpp; this one is the kit alone), closest ray casts into 1,000 shapes, and cooking a
// 64k-triangle mesh and a 1k-point hull (against Bullet's tree build and its
// hull computer). The raw scenes use the kit's solver settings, so that the
// ratio measures the kit's own cost.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>
#include <LinearMath/btConvexHullComputer.h>

#include <memory>
#include <random>
#include <vector>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsSDK.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Kits/Physics/PhysicsShape.h"
#include "Benchmarks/Physics/QueryInputs.h"
#include "Tests/Kits/Physics/PhysicsTestStream.h"

namespace
{
using QueryBench::GetQueryInputs;
using QueryBench::kRays;
using QueryBench::QueryInputs;
// Pairs kit benchmarks with Bullet ones on shared inputs: a box layout, ray queries, a mesh and a
// point cloud. The stepping pair builds a new scene per iteration with the timer paused and times
// the whole run of steps. The ray pair builds one static scene up front and times only the casts.
// The cooking pairs time the full path from raw arrays to a finished result. Inputs come from
// shared functions, so a change there reaches both sides.
constexpr int kBoxes = 1000;
// Ten simulated seconds. The top layer has 5 units to drop, about one second of free fall, so most
// of the run is spent on boxes resting in stacks.
constexpr int kSteps = 600;
constexpr float kStep = 1.0f / 60.0f;

class SilentOutput : public PhysicsOutputStream
{
public:
    void reportError(uint32_t, const char*, const char*, int) override {}
    int reportAssertViolation(const char*, const char*, int) override { return PhysicsKit::kAssertIgnore; }
    void print(const char*) override {}
};

// Ten layers of ten by ten boxes, 1.5 apart, so unit boxes start with gaps of 0.5. Box 357 is
// column 7, row 5, layer 3: (3, 5.5, 0). The lowest layer starts with its underside 0.5 above the
// ground's top at 0.
btVector3 BoxPosition(int i)
{
    return btVector3(float(i % 10) * 1.5f - 7.5f, 1.0f + float(i / 100) * 1.5f, float((i / 10) % 10) * 1.5f - 7.5f);
}

/// A 256 x 128 grid of quads: 65,536 triangles over a wavy surface.
struct MeshInputs
{
    std::vector<float> points;
    std::vector<int32_t> indices;
};

// Built on the first call and kept for the life of the process, so repeated runs reuse it and
// descriptors may point into its arrays.
const MeshInputs& GetMesh()
{
    static const MeshInputs mesh = [] {
        MeshInputs m;
        const int columns = 257, rows = 129;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                m.points.insert(m.points.end(), {float(c), std::sin(float(c) * 0.1f) * std::cos(float(r) * 0.13f), float(r)});
        for (int r = 0; r + 1 < rows; ++r)
            for (int c = 0; c + 1 < columns; ++c)
            {
                // Vertices are stored row by row, 257 to a row, so d lies one row below a. For r =
                // 1, c = 2 the corners are 259, 260, 516 and 517, giving triangles (259, 516, 260)
                // and (260, 516, 517). They share the edge b-d, and both wind so that their
                // normals point up.
                const int a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
                m.indices.insert(m.indices.end(), {a, d, b, b, d, e});
            }
        return m;
    }();
    return mesh;
}

// The fixed seed gives both hull benchmarks, and repeated runs of one build, the same 1000 points.
// The spread is 1, 2 and 0.5 along x, y and z, which makes a stretched cloud rather than a round
// one.
const std::vector<float>& GetCloud()
{
    static const std::vector<float> cloud = [] {
        std::mt19937 random(17);
        std::normal_distribution<float> gauss(0, 1);
        std::vector<float> points;
        for (int i = 0; i < 1000; ++i)
            points.insert(points.end(), {gauss(random), gauss(random) * 2, gauss(random) * 0.5f});
        return points;
    }();
    return cloud;
}

// --- Step.Boxes1000 ---

void StepVorna(benchmark::State& state)
{
    SilentOutput output;
    auto sdk = PhysicsSDK::create(PhysicsKit::kInterfaceVersion, nullptr, &output);
    for (auto _ : state)
    {
        state.PauseTiming();
        PhysicsSceneDesc desc;
        desc.gravity = {0, -9.81f, 0};
        PhysicsScene scene = sdk->createScene(desc);
        scene.setTiming(1.0f, 8, PhysicsKit::kTimeStepVariable);
        PhysicsActorDesc ground;
        ground.globalPose.position = {0, -1, 0};
        PhysicsShapeDesc plane;
        plane.type = PhysicsKit::kShapeBox;
        plane.dimensions = {100, 1, 100};
        ground.shapes.push_back(plane);
        scene.createActor(ground);
        PhysicsBodyDesc body;
        body.mass = 1;
        // The inertia of a unit cube of mass 1: (1 + 1) / 12 = 1/6 about each axis. The Bullet
        // side gets the same value from calculateLocalInertia, so both solve for the same bodies.
        body.massSpaceInertia = {1.0f / 6, 1.0f / 6, 1.0f / 6};
        for (int i = 0; i < kBoxes; ++i)
        {
            PhysicsActorDesc box;
            box.body = &body;
            const btVector3 p = BoxPosition(i);
            box.globalPose.position = {p.x(), p.y(), p.z()};
            PhysicsShapeDesc shape;
            shape.type = PhysicsKit::kShapeBox;
            shape.dimensions = {0.5f, 0.5f, 0.5f};
            box.shapes.push_back(shape);
            scene.createActor(box);
        }
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
        {
            scene.simulate(kStep);
            scene.flushStream();
            scene.fetchResults(true);
        }
        state.PauseTiming();
        sdk->releaseScene(scene);
        state.ResumeTiming();
    }
}

// A Bullet scene that owns its shapes and bodies. Bodies are destroyed before the shapes they
// point to, and both before the world, so the destructor has to take the bodies out of the world
// first.
struct BulletWorld
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    BulletWorld()
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        world.getSolverInfo().m_numIterations = int(PhysicsKit::kDefaultSolverIterationCount);
        // At 0 Bullet corrects an overlap of any depth by split impulse, which moves bodies apart
        // without adding to their velocity. Its default threshold treats shallow overlaps
        // differently, so leaving this out would change the work being compared.
        world.getSolverInfo().m_splitImpulsePenetrationThreshold = 0;
    }
    ~BulletWorld()
    {
        for (auto& object : objects)
            world.removeCollisionObject(object.get());
    }
    // Does not take ownership of shape: the callers store it in shapes first, and it has to
    // outlive the body. A mass of 0 makes a static body with zero inertia. The start pose is set
    // before addRigidBody, so the body enters the broadphase at its real place. The returned
    // pointer belongs to objects.
    btRigidBody* Add(btCollisionShape* shape, const btVector3& at, float mass)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        auto body = std::make_unique<btRigidBody>(info);
        world.addRigidBody(body.get());
        objects.push_back(std::move(body));
        return static_cast<btRigidBody*>(objects.back().get());
    }
};

void StepBullet(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto world = std::make_unique<BulletWorld>();
        world->shapes.push_back(std::make_unique<btBoxShape>(btVector3(100, 1, 100)));
        world->Add(world->shapes.back().get(), btVector3(0, -1, 0), 0);
        for (int i = 0; i < kBoxes; ++i)
        {
            world->shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
            world->Add(world->shapes.back().get(), BoxPosition(i), 1);
        }
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
            world->world.stepSimulation(kStep, 0);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

// --- Raycast.Closest ---

void RaycastVorna(benchmark::State& state)
{
    const QueryInputs& in = GetQueryInputs();
    SilentOutput output;
    auto sdk = PhysicsSDK::create(PhysicsKit::kInterfaceVersion, nullptr, &output);
    PhysicsScene scene = sdk->createScene(PhysicsSceneDesc{});
    for (int i = 0; i < kBoxes; ++i)
    {
        PhysicsActorDesc actor;
        actor.globalPose.position = {in.positions[size_t(i)].x(), in.positions[size_t(i)].y(), in.positions[size_t(i)].z()};
        PhysicsShapeDesc shape;
        // Odd indices are spheres and even ones boxes, by the same parity test as in
        // RaycastBullet. The radius and the dimensions are filled in for both kinds to avoid a
        // branch.
        shape.type = i % 2 ? PhysicsKit::kShapeSphere : PhysicsKit::kShapeBox;
        shape.radius = 1;
        shape.dimensions = {1, 1, 1};
        actor.shapes.push_back(shape);
        scene.createActor(actor);
    }
    scene.flushCaches();
    int hits = 0;
    for (auto _ : state)
        for (int i = 0; i < kRays; ++i)
        {
            PhysicsRaycastHit hit;
            const btVector3& o = in.origins[size_t(i)];
            const btVector3& d = in.directions[size_t(i)];
            hits += !scene.raycastClosestShape({{o.x(), o.y(), o.z()}, {d.x(), d.y(), d.z()}}, PhysicsKit::kAllShapes,
                                               hit, 0xFFFFFFFF, 200)
                         .isNull();
        }
    // This counter kind is multiplied by the iteration count and divided by the elapsed time, so
    // it takes the rays of one iteration, not the total.
    state.counters["rays_per_second"] = benchmark::Counter(double(kRays), benchmark::Counter::kIsIterationInvariantRate);
    benchmark::DoNotOptimize(hits);
}

void RaycastBullet(benchmark::State& state)
{
    const QueryInputs& in = GetQueryInputs();
    BulletWorld world;
    for (int i = 0; i < kBoxes; ++i)
    {
        if (i % 2)
            world.shapes.push_back(std::make_unique<btSphereShape>(1));
        else
            world.shapes.push_back(std::make_unique<btBoxShape>(btVector3(1, 1, 1)));
        world.Add(world.shapes.back().get(), in.positions[size_t(i)], 0);
    }
    // As the kit's flushCaches(): the same broadphase tree on both sides.
    world.world.updateAabbs();
    int hits = 0;
    for (auto _ : state)
        for (int i = 0; i < kRays; ++i)
        {
            const btVector3 from = in.origins[size_t(i)];
            // The ray ends 200 direction lengths away, to match the 200 given to
            // raycastClosestShape. The two reach equally far as long as the directions have unit
            // length.
            const btVector3 to = from + in.directions[size_t(i)] * 200;
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            world.world.rayTest(from, to, callback);
            hits += callback.hasHit();
        }
    state.counters["rays_per_second"] = benchmark::Counter(double(kRays), benchmark::Counter::kIsIterationInvariantRate);
    benchmark::DoNotOptimize(hits);
}

// --- Cook.Mesh64k and Cook.Hull1k: to a mesh a shape can use ---

void CookMeshVorna(benchmark::State& state)
{
    const MeshInputs& mesh = GetMesh();
    SilentOutput output;
    auto sdk = PhysicsSDK::create(PhysicsKit::kInterfaceVersion, nullptr, &output);
    PhysicsTriangleMeshDesc desc;
    desc.numVertices = uint32_t(mesh.points.size() / 3);
    desc.numTriangles = uint32_t(mesh.indices.size() / 3);
    desc.points = mesh.points.data();
    desc.triangles = mesh.indices.data();
    for (auto _ : state)
    {
        // A new stream per iteration, because cooking writes into it and createTriangleMesh then
        // reads the same data back. Both halves are timed, together with the release, which keeps
        // meshes from piling up in the SDK.
        TestStream stream;
        sdk->cookTriangleMesh(desc, stream);
        PhysicsTriangleMesh made = sdk->createTriangleMesh(stream);
        benchmark::DoNotOptimize(made.slot);
        sdk->releaseTriangleMesh(made);
    }
}

void CookMeshBullet(benchmark::State& state)
{
    const MeshInputs& mesh = GetMesh();
    for (auto _ : state)
    {
        // Bullet's constructor takes non-const pointers, hence the casts. The array refers to the
        // shared mesh instead of copying it, with strides of 12 bytes for both triangles and
        // vertices, and must outlive the shape made from it.
        btTriangleIndexVertexArray array(int(mesh.indices.size() / 3), const_cast<int*>(mesh.indices.data()),
                                         3 * sizeof(int), int(mesh.points.size() / 3),
                                         const_cast<float*>(mesh.points.data()), 3 * sizeof(float));
        // The two flags ask for quantized bounds and for the tree to be built at once, so this
        // constructor is the work being measured.
        btBvhTriangleMeshShape shape(&array, true, true);
        benchmark::DoNotOptimize(shape.getOptimizedBvh());
    }
}

void CookHullVorna(benchmark::State& state)
{
    const std::vector<float>& cloud = GetCloud();
    SilentOutput output;
    auto sdk = PhysicsSDK::create(PhysicsKit::kInterfaceVersion, nullptr, &output);
    PhysicsConvexMeshDesc desc;
    desc.numVertices = uint32_t(cloud.size() / 3);
    desc.points = cloud.data();
    // The descriptor holds loose points and no faces, so the kit is asked to work out the hull
    // itself, as btConvexHullComputer does on the other side.
    desc.flags = PhysicsKit::kConvexComputeHull;
    for (auto _ : state)
    {
        TestStream stream;
        sdk->cookConvexMesh(desc, stream);
        PhysicsConvexMesh made = sdk->createConvexMesh(stream);
        benchmark::DoNotOptimize(made.slot);
        sdk->releaseConvexMesh(made);
    }
}

void CookHullBullet(benchmark::State& state)
{
    const std::vector<float>& cloud = GetCloud();
    for (auto _ : state)
    {
        btConvexHullComputer hull;
        // The stride is in bytes, 12 per point. The two zeros turn shrinking off, so the result is
        // the plain hull of the cloud.
        hull.compute(cloud.data(), 3 * sizeof(float), int(cloud.size() / 3), 0, 0);
        benchmark::DoNotOptimize(hull.vertices.size());
    }
}
} // namespace

// One iteration is already 600 steps of 1000 boxes plus an untimed scene build, so the count is
// fixed at 2. The ray and cooking benchmarks leave the count to the library.
BENCHMARK(StepVorna)->Name("Step.Boxes1000/kit")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(StepBullet)->Name("Step.Boxes1000/bullet")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(RaycastVorna)->Name("Raycast.Closest/kit")->Unit(benchmark::kMillisecond);
BENCHMARK(RaycastBullet)->Name("Raycast.Closest/bullet")->Unit(benchmark::kMillisecond);
BENCHMARK(CookMeshVorna)->Name("Cook.Mesh64k/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(CookMeshBullet)->Name("Cook.Mesh64k/bullet")->Unit(benchmark::kMillisecond);
BENCHMARK(CookHullVorna)->Name("Cook.Hull1k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(CookHullBullet)->Name("Cook.Hull1k/bullet")->Unit(benchmark::kMicrosecond);
