/*
 * Steps two busy scenes on two threads at once and demands, byte for byte, the state each one
 * reaches when stepped alone. The BusyScene constructor builds a whole world, Run advances it and
 * returns its final state, and the test compares those results. Both scenes come from the
 * fixture's one SDK, so a material or gravity value leaking from one into the other would show as
 * a difference.
 */
#include <cstring>
#include <thread>

#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

namespace
{
/// A scene of bouncing balls and a pile of boxes with its own materials and
/// gravity; its state after `steps` steps, as raw bytes.
struct BusyScene
{
    PhysicsScene scene;
    std::vector<PhysicsActor> bodies;

    BusyScene(PhysicsSDK& sdk, float restitution, uint32_t mode, float gravity)
    {
        PhysicsSceneDesc desc;
        desc.gravity = {0, gravity, 0};
        scene = sdk.createScene(desc);
        scene.setTiming(1.0f, 8, kTimeStepVariable);
        PhysicsMaterialDesc material;
        material.restitution = restitution;
        material.restitutionCombineMode = mode;
        material.dynamicFriction = restitution / 2;
        // Floor and bodies share this index, so both sides of a contact carry the same restitution
        // and combine mode.
        const uint16_t index = scene.createMaterial(material).getMaterialIndex();
        PhysicsShapeDesc floor = BoxShape(30, 1, 30);
        floor.materialIndex = index;
        PhysicsActorDesc ground;
        ground.globalPose.position = {0, -1, 0};
        ground.shapes.push_back(floor);
        scene.createActor(ground);
        PhysicsBodyDesc body;
        body.mass = 1;
        for (int i = 0; i < 40; ++i)
        {
            PhysicsActorDesc actor;
            actor.body = &body;
            // Eight layers of five, 1.1 apart in height: i = 7 lands at x = 1.8, y = 2.1, z = 0.3.
            actor.globalPose.position = {float(i % 5) * 0.9f, 1 + float(i / 5) * 1.1f, float(i % 3) * 0.3f};
            PhysicsShapeDesc shape = i % 2 ? SphereShape(0.4f) : BoxShape(0.4f, 0.4f, 0.4f);
            shape.materialIndex = index;
            actor.shapes.push_back(shape);
            bodies.push_back(scene.createActor(actor));
            bodies.back().updateMassFromShapes(0, 1);
        }
    }

    std::vector<uint8_t> Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            scene.simulate(1.0f / 60.0f);
            scene.fetchResults();
        }
        std::vector<float> state;
        for (PhysicsActor& body : bodies)
        {
            const PhysicsPose p = body.getGlobalPose();
            const PhysicsVec3 v = body.getLinearVelocity();
            // Seven floats a body, in creation order, so 40 bodies give 1120 bytes.
            state.insert(state.end(), {p.position.x, p.position.y, p.position.z, p.rotation.w, v.x, v.y, v.z});
        }
        std::vector<uint8_t> bytes(state.size() * sizeof(float));
        std::memcpy(bytes.data(), state.data(), bytes.size());
        return bytes;
    }
};
} // namespace

class PhysicsConcurrencyStress : public PhysicsTest
{
};

// Bullet's contact and child-pair callbacks are process-wide. Two scenes with
// other materials, stepped at once on two threads, must each end exactly
// where they end alone: the callbacks read only the shapes they are given.
TEST_F(PhysicsConcurrencyStress, ScenesSteppedOnTwoThreads)
{
    std::vector<uint8_t> aloneA, aloneB;
    {
        BusyScene a(*sdk, 0.9f, kCombineMax, -9.81f);
        aloneA = a.Run(240);
        BusyScene b(*sdk, 0.1f, kCombineMin, -20.0f);
        aloneB = b.Run(240);
    }
    // If both scenes ended alike, a mix-up between them could not be seen below.
    ASSERT_NE(aloneA, aloneB);
    for (int round = 0; round < 3; ++round)
    {
        BusyScene a(*sdk, 0.9f, kCombineMax, -9.81f);
        BusyScene b(*sdk, 0.1f, kCombineMin, -20.0f);
        std::vector<uint8_t> togetherA, togetherB;
        // Each thread touches only its own scene and its own result, and both are joined before
        // the results are read.
        std::thread first([&] { togetherA = a.Run(240); });
        std::thread second([&] { togetherB = b.Run(240); });
        first.join();
        second.join();
        EXPECT_EQ(togetherA, aloneA) << "round " << round;
        EXPECT_EQ(togetherB, aloneB) << "round " << round;
    }
}
