/*
 * Checks the kit's entry point and its bookkeeping: creation and its refusals, allocation through
 * a user callback, numbered parameters, scene counts and handles whose object is gone. Two tests
 * look below the public interface, at Bullet's scalar size and at the kit's own transform product.
 * Tests of creation build their own SDK with a recording output, and since only one SDK may live
 * at a time, each must destroy its own before the next is made. The last two use the fixture's SDK
 * and scene instead. Refusals are judged by the number of logged errors, so the output is cleared
 * wherever earlier messages would spoil the count.
 */
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Kits/Physics/PhysicsInternal.h"
#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

// The kit is compiled with exactly pkg-config's flags for Bullet; a mismatch
// in precision would make every Bullet structure the wrong size.
TEST(PhysicsSDK, ScalarMatchesDebiansSinglePrecisionBullet)
{
    EXPECT_EQ(sizeof(btScalar), sizeof(float));
    // Four floats, the fourth being padding for alignment. With double precision it would be 32
    // bytes.
    EXPECT_EQ(sizeof(btVector3), 16u);
}

// The kit composes shape poses without the 3x3 product when a side is an
// identity; Bullet's own product is the oracle, to the bit, with the values
// that must not take the short cut (-0, infinities, NaN, a -1 on the
// diagonal, an identity whose origin is -0 as a mass frame's inverse is).
TEST(PhysicsSDK, ComposedTransformsAreBulletsProductToTheBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Builds a matrix with one free entry off the diagonal, in row 0, which is enough to place a
    // -0 or a NaN where a check for an identity might overlook it.
    const auto make = [](btScalar xx, btScalar xy, btScalar yy, btScalar zz, btScalar ox, btScalar oy, btScalar oz) {
        return btTransform(btMatrix3x3(xx, xy, 0, 0, yy, 0, 0, 0, zz), btVector3(ox, oy, oz));
    };
    const btTransform identity = btTransform::getIdentity();
    const btTransform inverseOfIdentity = identity.inverse();  // origin -0
    btTransform turned;
    turned.setRotation(btQuaternion(btVector3(1, 2, 3).normalized(), 0.7f));
    turned.setOrigin(btVector3(4, -5, 6));
    // The twelve cases are multiplied in all 144 ordered pairs, so each stands on the left and on
    // the right. Returning the other side unchanged would be wrong for some: an identity times the
    // origin (inf, 0, 0) gives y = 0 * inf = NaN, not 0, and an origin of -0 comes out as +0.
    const btTransform cases[] = {
        identity,
        inverseOfIdentity,
        turned,
        make(1, 0, 1, 1, 3, 4, 5),          // a translation
        make(1, -0.0f, 1, 1, 3, 4, 5),      // ... with a -0 off the diagonal
        make(-0.0f, 1, 1, 1, 0, 0, 0),      // -0 on the diagonal
        make(1, 0, 1, 1, -0.0f, 2, 0),      // -0 in the origin
        make(1, 0, 1, 1, 0, 0, 0.0f),       // an identity written out
        make(-1, 0, 1, 1, 0, 0, 0),         // a mirror, not an identity
        make(1, 0, 1, 1, inf, 0, 0),        // non-finite values
        make(1, nan, 1, 1, 0, 0, 0),
        make(2, 0, 1, 1, 0, 0, 0),
    };
    // Compares bit patterns because float comparison would hide what matters here: -0 equals 0,
    // and a NaN is unequal even to itself.
    const auto bits = [](const btTransform& t) {
        // x, y, z of each row and of the origin; Bullet's fourth lanes are
        // not part of a transform.
        uint32_t out[12];
        for (int row = 0; row < 4; ++row)
        {
            const btVector3& v = row < 3 ? t.getBasis()[row] : t.getOrigin();
            // Rows 0 to 2 of the basis fill entries 0 to 8 and the origin fills 9 to 11.
            for (int axis = 0; axis < 3; ++axis)
                std::memcpy(&out[row * 3 + axis], &v.m_floats[axis], sizeof(uint32_t));
        }
        return std::vector<uint32_t>(out, out + 12);
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        for (size_t j = 0; j < std::size(cases); ++j)
        {
            SCOPED_TRACE(testing::Message() << i << " * " << j);
            EXPECT_EQ(bits(ComposeTransforms(cases[i], cases[j])), bits(cases[i] * cases[j]));
        }
}

TEST(PhysicsSDK, CreationChecksVersionOutputAndTheOneLiveSDK)
{
    RecordingOutput output;
    // Without an output there is nowhere to log, so this refusal shows only in the return value.
    // The single error counted below comes from the wrong version.
    EXPECT_FALSE(PhysicsSDK::create(kInterfaceVersion, nullptr, nullptr));
    EXPECT_FALSE(PhysicsSDK::create(0x02070000, nullptr, &output));
    EXPECT_EQ(output.count("error"), 1u);

    auto first = PhysicsSDK::create(kInterfaceVersion, nullptr, &output);
    ASSERT_TRUE(first);
    EXPECT_FALSE(PhysicsSDK::create(kInterfaceVersion, nullptr, &output));
    EXPECT_TRUE(output.contains("an SDK already exists"));
    // Destroying the first SDK frees the place; the same call that was refused above then
    // succeeds.
    first.reset();
    EXPECT_TRUE(PhysicsSDK::create(kInterfaceVersion, nullptr, &output));
}

TEST(PhysicsSDK, BulletAllocatesThroughTheCallbackAndReturnsEveryBlock)
{
    // Allocator and output are declared outside the inner block, so both are still there while the
    // SDK is destroyed. Neither scene nor actor is released by hand: the SDK has to give back
    // their blocks itself.
    CountingAllocator allocator;
    RecordingOutput output;
    {
        auto sdk = PhysicsSDK::create(kInterfaceVersion, &allocator, &output);
        PhysicsSceneDesc desc;
        PhysicsScene scene = sdk->createScene(desc);
        PhysicsActorDesc actor;
        actor.shapes.push_back(BoxShape(1, 1, 1));
        scene.createActor(actor);
        EXPECT_GT(allocator.live, 0);
        scene.simulate(0.02f);
        scene.fetchResults();
    }
    // Shows that the callback was used at all; otherwise a live count of 0 would prove nothing.
    EXPECT_GT(allocator.total, 0);
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(output.entries.size(), 0u);
}

TEST(PhysicsSDK, ParametersByNumber)
{
    RecordingOutput output;
    auto sdk = PhysicsSDK::create(kInterfaceVersion, nullptr, &output);
    struct Row
    {
        uint32_t parameter;
        float initial;
    };
    // The initial value for the maximum angular velocity is the largest finite float, so by
    // default nothing is clipped.
    const Row defaults[] = {
        {kParamCollisionMargin, 0.04f},  {kParamSleepLinearVelocitySquared, 0.64f},
        {kParamSleepAngularVelocitySquared, 1.0f}, {kParamBounceThreshold, -0.2f},
        {kParamMaxAngularVelocity, 3.4028235e38f}, {kParamKept8, 0}, {kParamKept73, 0}, {kParamKept98, 0},
    };
    for (const Row& row : defaults)
    {
        SCOPED_TRACE(row.parameter);
        EXPECT_EQ(sdk->getParameter(row.parameter), row.initial);
        // The bounce threshold takes negative values, so it gets -2; the others are set to 0.0225.
        // Both differ from the defaults, so a setter that did nothing would be noticed.
        EXPECT_TRUE(sdk->setParameter(row.parameter, row.parameter == kParamBounceThreshold ? -2.0f : 0.0225f));
        EXPECT_EQ(sdk->getParameter(row.parameter), row.parameter == kParamBounceThreshold ? -2.0f : 0.0225f);
    }
    EXPECT_TRUE(output.entries.empty());

    struct Bad
    {
        uint32_t parameter;
        float value;
    };
    // Covers a number inside the range that is not accepted, one just past the end, a negative
    // margin, a positive bounce threshold and a NaN. The NaN needs care in a range check, since
    // "value < 0" is false for it.
    const Bad refused[] = {{5, 1}, {kParameterCount, 1}, {kParamCollisionMargin, -1},
                           {kParamBounceThreshold, 0.5f}, {kParamSleepLinearVelocitySquared, NAN}};
    for (const Bad& bad : refused)
    {
        SCOPED_TRACE(bad.parameter);
        const float before = bad.parameter < kParameterCount ? sdk->getParameter(bad.parameter) : 0;
        // Cleared after the read above, so a message from getParameter() does not count as the
        // setter's error.
        output.entries.clear();
        EXPECT_FALSE(sdk->setParameter(bad.parameter, bad.value));
        EXPECT_EQ(output.count("error"), 1u);
        // Only accepted numbers have a value to compare; a refused set must leave it as it was.
        if (bad.parameter != 5 && bad.parameter < kParameterCount)
        {
            EXPECT_EQ(sdk->getParameter(bad.parameter), before);
        }
    }
}

TEST_F(PhysicsTest, ScenesAndTheirCounts)
{
    EXPECT_EQ(sdk->getNbScenes(), 1u);
    PhysicsScene second = sdk->createScene(PhysicsSceneDesc{});
    EXPECT_EQ(sdk->getNbScenes(), 2u);

    AddFloor();
    PhysicsActorDesc twoShapes;
    // This actor gets no body, so its two shapes count as static: with the floor that makes 3
    // static shapes on 2 actors, and the dynamic body is the third actor.
    twoShapes.shapes = {BoxShape(1, 1, 1, At(5, 0, 0)), SphereShape(1, At(9, 0, 0))};
    scene.createActor(twoShapes);
    PhysicsActor body = AddDynamic({BoxShape(0.5f, 0.5f, 0.5f)}, At(0, 3, 0));
    EXPECT_EQ(scene.getNbActors(), 3u);
    EXPECT_EQ(scene.getNbStaticShapes(), 3u);
    EXPECT_EQ(scene.getNbDynamicShapes(), 1u);
    EXPECT_EQ(scene.getNbJoints(), 0u);
    EXPECT_EQ(second.getNbActors(), 0u);

    scene.releaseActor(body);
    EXPECT_EQ(scene.getNbActors(), 2u);
    sdk->releaseScene(second);
    EXPECT_EQ(sdk->getNbScenes(), 1u);
    // The release clears the caller's handle, not just the scene behind it.
    EXPECT_TRUE(second.isNull());
}

// Every call through the handle of a released object logs and does nothing.
TEST_F(PhysicsTest, ReleasedObjectsLogAndDoNothing)
{
    PhysicsActor actor = AddDynamic({BoxShape(0.5f, 0.5f, 0.5f)}, At(0, 3, 0));
    PhysicsShape shape = actor.getShape(0);
    PhysicsMaterial material = scene.createMaterial(PhysicsMaterialDesc{});
    // Copies are taken before the release, so they keep naming the old slots whatever happens to
    // the handles passed in.
    const PhysicsActor staleActor = actor;
    const PhysicsShape staleShape = shape;
    const PhysicsMaterial staleMaterial = material;
    scene.releaseMaterial(material);
    scene.releaseActor(actor);
    // The slots are taken again by new objects: stale handles must not reach them.
    PhysicsActor newcomer = AddDynamic({BoxShape(0.5f, 0.5f, 0.5f)}, At(0, 7, 0));
    PhysicsMaterial newMaterial = scene.createMaterial(PhysicsMaterialDesc{});
    output.entries.clear();

    PhysicsActor a = staleActor;
    PhysicsShape s = staleShape;
    PhysicsMaterial m = staleMaterial;
    a.setLinearVelocity({1, 2, 3});
    a.addForce({0, 100, 0});
    a.setGlobalPosition({9, 9, 9});
    EXPECT_EQ(a.getMass(), 0);
    s.setGroup(3);
    s.setDimensions({5, 5, 5});
    EXPECT_EQ(s.getType(), 0u);
    m.setRestitution(1);
    scene.releaseActor(a);
    // One error for each call: four on the actor, three on the shape, one on the material and the
    // release. The getters among them also return 0.
    EXPECT_EQ(output.count("error"), 9u);
    EXPECT_TRUE(output.contains("the actor was released"));
    EXPECT_TRUE(output.contains("the shape was released"));
    EXPECT_TRUE(output.contains("the material was released"));

    // The new objects keep their own values, and the actor count of 1 shows that the stale release
    // did not remove the newcomer.
    EXPECT_EQ(newcomer.getGlobalPosition().y, 7);
    EXPECT_EQ(newcomer.getLinearVelocity().x, 0);
    EXPECT_EQ(newcomer.getShape(0).getGroup(), 0u);
    EXPECT_EQ(newMaterial.getRestitution(), 0);
    EXPECT_EQ(scene.getNbActors(), 1u);

    PhysicsScene staleScene = scene;
    sdk->releaseScene(scene);
    output.entries.clear();
    staleScene.simulate(0.02f);
    EXPECT_EQ(output.count("error"), 1u);
}
