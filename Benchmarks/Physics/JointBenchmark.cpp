// A hanging chain of 100 hinged links, stepped 300 times: through the kit's
// revolute joints against the same chain of raw Bullet hinge constraints
// with the kit's solver settings, so that the ratio is the kit's own cost
// (break checks, frame upkeep, its step around Bullet's).
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsJoint.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsSDK.h"
#include "Kits/Physics/PhysicsScene.h"

namespace
{
// Builds the same horizontal chain twice, once with the kit and once in Bullet, and lets it swing
// down from a hinge at the world origin. Each iteration makes a new chain with the timer paused,
// runs the whole simulation with it running, and pauses again for teardown, so the times cover
// stepping and reading one final position. Link size, spacing, hinge axis and anchors must agree
// between the two builders.
constexpr int kLinks = 100;
constexpr int kSteps = 300;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kHalfLength = 0.25f;

class QuietOutput : public PhysicsOutputStream
{
public:
    void reportError(uint32_t, const char*, const char*, int) override {}
    int reportAssertViolation(const char*, const char*, int) override { return PhysicsKit::kAssertIgnore; }
    void print(const char*) override {}
};

// Places links end to end along x from the origin: centres 0.25, 0.75, 1.25 and so on to 49.75,
// for a chain 50 long.
float LinkCentre(int i)
{
    return (2 * float(i) + 1) * kHalfLength;
}

void ChainKit(benchmark::State& state)
{
    QuietOutput output;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::create(PhysicsKit::kInterfaceVersion, nullptr, &output);
        PhysicsSceneDesc sceneDesc;
        sceneDesc.gravity = {0, -9.81f, 0};
        PhysicsScene scene = sdk->createScene(sceneDesc);
        scene.setTiming(kStep, 1, PhysicsKit::kTimeStepFixed);
        PhysicsActor previous;
        for (int i = 0; i < kLinks; ++i)
        {
            PhysicsBodyDesc body;
            body.mass = 1;
            PhysicsShapeDesc box;
            box.type = PhysicsKit::kShapeBox;
            box.dimensions = {kHalfLength, 0.05f, 0.05f};
            PhysicsActorDesc actorDesc;
            actorDesc.body = &body;
            actorDesc.globalPose.position = {LinkCentre(i), 0, 0};
            actorDesc.shapes.push_back(box);
            PhysicsActor link = scene.createActor(actorDesc);
            PhysicsRevoluteJointDesc joint;
            joint.actors[0] = link;
            joint.actors[1] = previous;
            // Both sides get the same axis and normal because all links start unrotated, so the
            // joint frames coincide at the start. A hinge axis along z lets the chain bend in the
            // xy plane, where gravity pulls.
            joint.localAxis[0] = joint.localAxis[1] = {0, 0, 1};
            joint.localNormal[0] = joint.localNormal[1] = {1, 0, 0};
            joint.localAnchor[0] = {-kHalfLength, 0, 0};
            // For the first link previous is still null and the joint's other side is the world,
            // so the anchor is a world point: the origin, where link 0's left end lies (0.25 -
            // 0.25). Later links use the right end of their predecessor.
            joint.localAnchor[1] = previous.isNull() ? PhysicsVec3{0, 0, 0} : PhysicsVec3{kHalfLength, 0, 0};
            scene.createJoint(joint);
            previous = link;
        }
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
        {
            scene.simulate(kStep);
            scene.fetchResults(true);
        }
        benchmark::DoNotOptimize(previous.getGlobalPosition());
        // Keeps teardown out of the measurement. The timer has to be running again when the
        // iteration ends, since the next PauseTiming expects a running timer.
        state.PauseTiming();
        sdk.reset();
        state.ResumeTiming();
    }
}

// Owns a complete Bullet scene. The world is declared before the shape, bodies and hinges, so it
// is destroyed after them, which is why the destructor must first empty it.
struct RawChain
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape shape{btVector3(kHalfLength, 0.05f, 0.05f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btHingeConstraint>> hinges;
    /// The world side of the first hinge, as the kit has one of its own.
    btRigidBody worldBody{btRigidBody::btRigidBodyConstructionInfo(0, nullptr, nullptr)};

    RawChain()
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        world.getSolverInfo().m_numIterations = int(PhysicsKit::kDefaultSolverIterationCount);
        world.getSolverInfo().m_splitImpulsePenetrationThreshold = 0;
        btVector3 inertia;
        shape.calculateLocalInertia(1, inertia);
        btRigidBody* previous = nullptr;
        for (int i = 0; i < kLinks; ++i)
        {
            btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &shape, inertia);
            info.m_startWorldTransform.setOrigin(btVector3(LinkCentre(i), 0, 0));
            bodies.push_back(std::make_unique<btRigidBody>(info));
            btRigidBody* link = bodies.back().get();
            world.addRigidBody(link);
            // Bullet hinges turn about the z axis of their frames, so identity rotations give the
            // same axis as the kit's {0, 0, 1}.
            const btTransform here(btQuaternion::getIdentity(), btVector3(-kHalfLength, 0, 0));
            const btTransform there(btQuaternion::getIdentity(),
                                    previous ? btVector3(kHalfLength, 0, 0) : btVector3(0, 0, 0));
            btRigidBody& other = previous ? *previous : worldBody;
            hinges.push_back(std::make_unique<btHingeConstraint>(*link, other, here, there));
            // The true turns off collision between the two hinged links, whose end faces touch
            // from the start and would otherwise produce contacts at each joint.
            world.addConstraint(hinges.back().get(), true);
            previous = link;
        }
    }
    ~RawChain()
    {
        // Hinges go before bodies: removing a constraint also clears the references its two bodies
        // keep to it, so both bodies must still exist.
        for (auto& hinge : hinges)
            world.removeConstraint(hinge.get());
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
};

void ChainBullet(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto chain = std::make_unique<RawChain>();
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
            chain->world.stepSimulation(kStep, 0);
        benchmark::DoNotOptimize(chain->bodies.back()->getCenterOfMassPosition());
        state.PauseTiming();
        chain.reset();
        state.ResumeTiming();
    }
}
}  // namespace

BENCHMARK(ChainKit)->Name("Joints.Chain100/vorna")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ChainBullet)->Name("Joints.Chain100/bullet")->Unit(benchmark::kMillisecond)->Iterations(5);
