// Character controllers and wheels of the kit against raw Bullet doing the
// same queries: 100 controllers walking up a staircase (each move three
// convex sweeps: up, sideways, down), and 100 four-wheeled cars resting on a
// floor, stepped (each wheel a ray cast and a spring force per step).
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsController.h"
#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsSDK.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Kits/Physics/PhysicsWheel.h"

namespace
{
// Runs two workloads, a staircase walk and a field of resting cars, through the kit and through
// hand-written Bullet calls on the same geometry. The layout helpers and constants below feed both
// halves of a pair, so changing them keeps the comparison even, while a number written inside one
// benchmark has to be changed in its partner too. Building and teardown stay outside the timed
// loops. State carries over between iterations: one iteration is one round of moves or one step,
// not a fresh run.
constexpr int kWalkers = 100;
constexpr int kCars = 100;
constexpr int kStairs = 20;
// The riser has to stay below the 0.3 step offset used in both walker benchmarks: the raw side
// lifts the capsule by 0.3 before it sweeps sideways, so a 0.2 riser leaves 0.1 of clearance.
constexpr float kRiser = 0.2f, kTread = 2.0f;
constexpr float kRadius = 0.3f, kCylinder = 1.4f, kSkin = 0.08f;
constexpr float kStep = 1.0f / 60.0f;
const PhysicsVec3 kWalk{0.05f, -0.05f, 0};

class SilentOutput : public PhysicsOutputStream
{
public:
    void reportError(uint32_t, const char*, const char*, int) override {}
    int reportAssertViolation(const char*, const char*, int) override { return PhysicsKit::kAssertIgnore; }
    void print(const char*) override {}
};

// The allocating overloads, debug and plain, share the C heap, so reallocate and release can take
// a block from any of them without knowing where it came from.
class HeapAllocator : public PhysicsControllerAllocator
{
public:
    void* allocate(size_t size, const char*, int) override { return std::malloc(size); }
    void* allocateDebug(size_t size, const char*, int, const char*, uint32_t) override { return std::malloc(size); }
    void* allocate(size_t size) override { return std::malloc(size); }
    void* allocate(size_t size, uint32_t) override { return std::malloc(size); }
    void* reallocate(void* block, size_t size) override { return std::realloc(block, size); }
    void release(void* block) override { std::free(block); }
    void check(void*) override {}
};

/// The floor (top at 0) and the stairs: box i rises kRiser per tread.
std::vector<std::pair<btVector3, btVector3>> StairBoxes()
{
    std::vector<std::pair<btVector3, btVector3>> boxes; // centre, half-size
    boxes.push_back({btVector3(0, -0.5f, 0), btVector3(200, 0.5f, 200)});
    for (int i = 1; i <= kStairs; ++i)
    {
        const float top = kRiser * float(i);
        // Box i starts at x = 2i and reaches 100 further, so the boxes overlap and later ones
        // simply stand higher. Box 3 has its centre at (56, 0.3, 0), spans x 6 to 106 and has its
        // top at 0.6.
        boxes.push_back({btVector3(float(i) * kTread + 50, top * 0.5f, 0), btVector3(50, top * 0.5f, 100)});
    }
    return boxes;
}

// Lanes 1.5 apart along z, from -75 for walker 0 to 73.5 for walker 99, within the stairs'
// half-depth of 100. A capsule with its skin is 0.76 wide, so neighbours do not touch.
double WalkerZ(int i)
{
    return double(i - kWalkers / 2) * 1.5;
}

// The SDK holds a pointer to output, so output is declared first: members are destroyed in reverse
// order, and it must outlive sdk.
struct KitWorld
{
    SilentOutput output;
    HeapAllocator allocator;
    std::unique_ptr<PhysicsSDK> sdk;
    PhysicsScene scene;

    KitWorld()
    {
        sdk = PhysicsSDK::create(PhysicsKit::kInterfaceVersion, nullptr, &output);
        PhysicsSceneDesc desc;
        desc.gravity = {0, -9.81f, 0};
        scene = sdk->createScene(desc);
        scene.setTiming(kStep, 1, PhysicsKit::kTimeStepVariable);
    }
    void AddBox(const btVector3& centre, const btVector3& half)
    {
        PhysicsShapeDesc shape;
        shape.type = PhysicsKit::kShapeBox;
        shape.dimensions = {half.x(), half.y(), half.z()};
        PhysicsActorDesc actor;
        actor.globalPose.position = {centre.x(), centre.y(), centre.z()};
        actor.shapes.push_back(shape);
        scene.createActor(actor);
    }
};

void ControllerMove100Vorna(benchmark::State& state)
{
    KitWorld world;
    for (const auto& [centre, half] : StairBoxes())
        world.AddBox(centre, half);
    PhysicsControllerManager* manager = PhysicsControllerManager::create(&world.allocator);
    std::vector<PhysicsController*> walkers;
    for (int i = 0; i < kWalkers; ++i)
    {
        PhysicsCapsuleControllerDesc desc;
        desc.position = {0, kCylinder * 0.5 + kRadius + kSkin, WalkerZ(i)};
        desc.radius = kRadius;
        desc.height = kCylinder;
        desc.skinWidth = kSkin;
        desc.stepOffset = 0.3f;
        desc.climbingMode = PhysicsKit::kClimbingConstrained;
        walkers.push_back(manager->createController(world.scene, desc));
    }
    world.scene.flushCaches();
    for (auto _ : state)
    {
        for (PhysicsController* walker : walkers)
        {
            uint32_t flags = 0;
            walker->move(kWalk, 0xFFFFFFFF, 0, flags);
            benchmark::DoNotOptimize(flags);
            // The top stair begins at x 40, so 44 is two treads onto it, some 880 unhindered moves
            // of 0.05 from the start. The walker returns to the foot in its own lane, so long runs
            // keep climbing instead of ending on flat ground.
            if (walker->getPosition().x > kTread * kStairs + 4)
                walker->setPosition({0, kCylinder * 0.5 + kRadius + kSkin, walker->getPosition().z});
        }
    }
    state.SetItemsProcessed(state.iterations() * kWalkers);
    // The manager works with world's allocator and scene, so it is released while world is still
    // alive.
    PhysicsControllerManager::release(manager);
}

/// The same three sweeps per move in raw Bullet: up by the step offset,
/// sideways, down by the step offset and the fall, each the closest hit.
void ControllerMove100Bullet(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (const auto& [centre, half] : StairBoxes())
    {
        shapes.push_back(std::make_unique<btBoxShape>(half));
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shapes.back().get());
        object->setWorldTransform(btTransform(btQuaternion::getIdentity(), centre));
        world.addCollisionObject(object.get());
        objects.push_back(std::move(object));
    }
    world.updateAabbs();
    // The skin is added to the radius to give the kit controller's outer size. The start height
    // 0.7 + 0.3 + 0.08 = 1.08 then puts the capsule's lowest point exactly on the floor.
    btCapsuleShape capsule(kRadius + kSkin, kCylinder);
    std::vector<btVector3> positions;
    for (int i = 0; i < kWalkers; ++i)
        positions.emplace_back(0, kCylinder * 0.5f + kRadius + kSkin, float(WalkerZ(i)));
    // Advances position along motion up to the closest hit, or the whole way on a miss. A 0.05
    // motion stopped at fraction 0.4 advances 0.02; the remainder is dropped, without sliding
    // along the surface.
    auto sweep = [&](btVector3& position, const btVector3& motion) {
        const btTransform from(btQuaternion::getIdentity(), position);
        const btTransform to(btQuaternion::getIdentity(), position + motion);
        btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
        world.convexSweepTest(&capsule, from, to, result);
        position += motion * (result.hasHit() ? result.m_closestHitFraction : 1.0f);
    };
    for (auto _ : state)
    {
        for (btVector3& position : positions)
        {
            sweep(position, btVector3(0, 0.3f, 0));
            sweep(position, btVector3(kWalk.x, 0, kWalk.z));
            // Has to come last: it takes back the 0.3 lift and adds the 0.05 fall, 0.35 in all. On
            // level ground it stops after about 0.3, on a newly reached step after about 0.1.
            sweep(position, btVector3(0, -0.3f + kWalk.y, 0));
            benchmark::DoNotOptimize(position);
            if (position.x() > kTread * kStairs + 4)
                position = btVector3(0, kCylinder * 0.5f + kRadius + kSkin, position.z());
        }
    }
    state.SetItemsProcessed(state.iterations() * kWalkers);
    // The objects are declared after the world and so are destroyed before it, yet the world's
    // destructor still walks its object list. They are taken out first.
    for (auto& object : objects)
        world.removeCollisionObject(object.get());
}

// A ten by ten grid with gaps of 4 between the car bodies both ways. Car 37 is in column 7, row 3,
// at x = 12 and z = -16.
btVector3 CarPosition(int i)
{
    return btVector3(float(i % 10) * 6.0f - 30, 0.8f, float(i / 10) * 8.0f - 40);
}

const btVector3 kWheelOffsets[4] = {{-0.8f, -0.25f, 1.5f}, {0.8f, -0.25f, 1.5f}, {-0.8f, -0.25f, -1.5f}, {0.8f, -0.25f, -1.5f}};
// In the raw version a wheel ray is 0.3 + 0.3 = 0.6 long and starts at 0.8 - 0.25 = 0.55, so a car
// begins with 0.05 of compression, or 1000 of spring force per wheel. Carrying a quarter of the
// weight, 2452.5, takes about 0.123, so the body settles near 0.727.
constexpr float kWheelRadius = 0.3f, kTravel = 0.3f, kSpring = 20000, kDamper = 3000, kCarMass = 1000;

void WheelsVehicle4x100Vorna(benchmark::State& state)
{
    KitWorld world;
    world.AddBox(btVector3(0, -0.5f, 0), btVector3(200, 0.5f, 200));
    for (int i = 0; i < kCars; ++i)
    {
        PhysicsBodyDesc body;
        body.mass = kCarMass;
        body.sleepLinearVelocity = 0; // awake throughout, as the peer's
        body.sleepAngularVelocity = 0;
        PhysicsActorDesc actor;
        actor.body = &body;
        const btVector3 at = CarPosition(i);
        actor.globalPose.position = {at.x(), at.y(), at.z()};
        PhysicsShapeDesc box;
        box.type = PhysicsKit::kShapeBox;
        box.dimensions = {1, 0.25f, 2};
        actor.shapes.push_back(box);
        for (const btVector3& offset : kWheelOffsets)
        {
            PhysicsShapeDesc wheel;
            wheel.type = PhysicsKit::kShapeWheel;
            wheel.radius = kWheelRadius;
            wheel.localPose.position = {offset.x(), offset.y(), offset.z()};
            wheel.wheel.suspensionTravel = kTravel;
            wheel.wheel.suspension = {kSpring, kDamper, 0};
            wheel.wheel.inverseWheelMass = 0.05f;
            actor.shapes.push_back(wheel);
        }
        world.scene.createActor(actor);
    }
    for (auto _ : state)
    {
        world.scene.simulate(kStep);
        world.scene.fetchResults(true);
    }
    state.SetItemsProcessed(state.iterations() * kCars);
}

/// Raw Bullet: the same bodies, a closest ray per wheel and the spring and
/// damper force at the contact, then the step.
void WheelsVehicle4x100Bullet(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.81f, 0));
    btBoxShape floorShape(btVector3(200, 0.5f, 200));
    btRigidBody floor(0, nullptr, &floorShape);
    floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    world.addRigidBody(&floor);
    btBoxShape carShape(btVector3(1, 0.25f, 2));
    btVector3 inertia;
    carShape.calculateLocalInertia(kCarMass, inertia);
    std::vector<std::unique_ptr<btRigidBody>> cars;
    for (int i = 0; i < kCars; ++i)
    {
        auto car = std::make_unique<btRigidBody>(kCarMass, nullptr, &carShape, inertia);
        car->setWorldTransform(btTransform(btQuaternion::getIdentity(), CarPosition(i)));
        // Resting cars would otherwise fall asleep and make the step cheaper; applyForce does not
        // wake a body.
        car->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(car.get());
        cars.push_back(std::move(car));
    }
    for (auto _ : state)
    {
        for (auto& car : cars)
        {
            const btTransform pose = car->getWorldTransform();
            const btVector3 up = pose.getBasis().getColumn(1);
            for (const btVector3& offset : kWheelOffsets)
            {
                const btVector3 from = pose * offset, to = from - up * (kWheelRadius + kTravel);
                btCollisionWorld::ClosestRayResultCallback ray(from, to);
                world.rayTest(from, to, ray);
                // The ray starts on the underside of the car's own box. If that box is the closest
                // hit, the wheel gives no force this step, just as on a miss.
                if (!ray.hasHit() || ray.m_collisionObject == car.get())
                    continue;
                const btVector3 arm = ray.m_hitPointWorld - car->getCenterOfMassPosition();
                const float compression = (1 - ray.m_closestHitFraction) * (kWheelRadius + kTravel);
                // Positive while the mount sinks, so the damper adds to the spring in compression
                // and takes from it on rebound. The clamp below lets a wheel push but not pull:
                // rising at 1 with 0.123 compressed gives 2460 - 3000, hence 0.
                const float speed = -car->getVelocityInLocalPoint(arm).dot(up);
                car->applyForce(up * std::max(0.0f, kSpring * compression + kDamper * speed), arm);
            }
        }
        // With 0 substeps Bullet takes one step of exactly kStep, then clears the applied forces,
        // so the loop above has to apply them again before the next step.
        world.stepSimulation(kStep, 0);
    }
    state.SetItemsProcessed(state.iterations() * kCars);
    for (auto& car : cars)
        world.removeRigidBody(car.get());
    world.removeRigidBody(&floor);
}
} // namespace

BENCHMARK(ControllerMove100Vorna)->Name("Controller.Move100/vorna");
BENCHMARK(ControllerMove100Bullet)->Name("Controller.Move100/bullet");
BENCHMARK(WheelsVehicle4x100Vorna)->Name("Wheels.Vehicle4x100/vorna");
BENCHMARK(WheelsVehicle4x100Bullet)->Name("Wheels.Vehicle4x100/bullet");
