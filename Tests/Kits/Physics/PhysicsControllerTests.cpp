// Character controllers on geometry fixtures: steps, slopes, walls, a
// ceiling and the floor, what they report, and the kinematic actor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Kits/Physics/PhysicsController.h"
#include "Tests/Kits/Physics/PhysicsTestSupport.h"

namespace
{
using namespace PhysicsKit;

// kCylinder is the length between the two cap centres, so the capsule is 1.4 + 2 * 0.3 = 2.0 tall.
// The skin is a gap kept outside it, which puts the standing centre at 0.7 + 0.3 + 0.08 = 1.08.
constexpr float kRadius = 0.3f, kCylinder = 1.4f, kSkin = 0.08f, kStep = 0.3f;
/// Centre height of the capsule standing on a floor at 0.
constexpr float kStandingY = kCylinder * 0.5f + kRadius + kSkin;
constexpr float kDegrees = 3.14159265f / 180.0f;

// Heap allocator that counts the blocks still held. Each allocating overload ends in
// allocate(size), the one place that counts up, so a block is counted once whichever entry point
// the controller library uses.
class MallocAllocator : public PhysicsControllerAllocator
{
public:
    int live = 0;
    void* allocate(size_t size, const char*, int) override { return allocate(size); }
    void* allocateDebug(size_t size, const char* file, int line, const char*, uint32_t) override
    {
        return allocate(size, file, line);
    }
    void* allocate(size_t size) override
    {
        ++live;
        return std::malloc(size);
    }
    void* allocate(size_t size, uint32_t) override { return allocate(size); }
    // A resized block is still one block, so the count stays as it is.
    void* reallocate(void* block, size_t size) override { return std::realloc(block, size); }
    void release(void* block) override
    {
        // The comparison is worth 1 for a real block and 0 for null, so releasing null leaves the
        // count unchanged.
        live -= block != nullptr;
        std::free(block);
    }
    void check(void*) override {}
};

// Keeps a copy of each shape hit in the order reported, and only a count of the controller hits.
// The records pile up over all moves of all controllers made by Make, so a test that wants the
// hits of one move clears them first.
class RecordingHits : public PhysicsControllerHitReport
{
public:
    std::vector<PhysicsControllerShapeHit> shapes;
    int controllers = 0;
    uint32_t onShapeHit(const PhysicsControllerShapeHit& hit) override
    {
        shapes.push_back(hit);
        return kControllerActionNone;
    }
    uint32_t onControllerHit(const PhysicsControllersHit&) override
    {
        ++controllers;
        return kControllerActionNone;
    }
};

// Adds a controller manager to the physics fixture. The manager works on the counting allocator
// and goes before the base fixture is torn down; by then every block must be back, including those
// of controllers that the test itself never released.
class ControllerTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        manager = PhysicsControllerManager::create(&controllerAllocator);
        ASSERT_TRUE(manager);
    }
    void TearDown() override
    {
        PhysicsControllerManager::release(manager);
        EXPECT_EQ(controllerAllocator.live, 0);
        PhysicsTest::TearDown();
    }

    // The manager owns the result, and tests may drop the pointer. It is null when the descriptor
    // is refused, so callers check it before use.
    PhysicsController* Make(double x, double y, double z, float slopeDegrees = 45)
    {
        PhysicsCapsuleControllerDesc desc;
        desc.position = {x, y, z};
        desc.radius = kRadius;
        desc.height = kCylinder;
        desc.skinWidth = kSkin;
        desc.stepOffset = kStep;
        // The limit is the cosine of the steepest walkable angle, so a steeper limit is a smaller
        // number: 45 degrees gives 0.707. The max keeps angles beyond 90 degrees from going
        // negative.
        desc.slopeLimit = std::max(0.0f, std::cos(slopeDegrees * kDegrees));
        desc.interactionFlag = kInteractionUseFilter;
        desc.climbingMode = kClimbingConstrained;
        desc.callback = &hits;
        return manager->createController(scene, desc);
    }

    /// count moves of `step` each, with the flags of every move or'ed.
    uint32_t Walk(PhysicsController& controller, PhysicsVec3 step, int count)
    {
        uint32_t all = 0;
        for (int i = 0; i < count; ++i)
        {
            uint32_t flags = 0;
            controller.move(step, 0xFFFFFFFF, 0, flags);
            // move overwrites flags on each call, so a contact met in just one of the moves would
            // be lost without this sum.
            all |= flags;
        }
        return all;
    }

    /// A static ramp rising along +x from (x0, 0) at the given angle.
    PhysicsActor AddRamp(float x0, float degrees)
    {
        // hx and hy are half extents. The top left corner, (-hx, hy) before the turn, must end at
        // (x0, 0), and the position below is x0 minus that turned corner. For 30 degrees and x0 =
        // 1 the centre lies at about (6.45, 2.57).
        const float a = degrees * kDegrees, hx = 6, hy = 0.5f;
        PhysicsPose pose;
        // A quaternion takes half the angle; this one turns about z, which lifts the +x end.
        pose.rotation = {0, 0, std::sin(a / 2), std::cos(a / 2)};
        // The top surface's left end sits on the floor at x0.
        pose.position = {x0 + std::cos(a) * hx + std::sin(a) * hy, std::sin(a) * hx - std::cos(a) * hy, 0};
        return AddStatic(BoxShape(hx, hy, 3), pose);
    }

    MallocAllocator controllerAllocator;
    PhysicsControllerManager* manager = nullptr;
    RecordingHits hits;
};

TEST_F(ControllerTest, StepsUpToTheStepOffsetAreClimbed)
{
    struct Case
    {
        float stepHeight;
        // The two heights lie 0.05 either side of kStep, 0.3.
        bool climbed;
    } cases[] = {{0.25f, true}, {0.35f, false}};
    for (const Case& c : cases)
    {
        Reset();
        AddFloor();
        // A block from x = 1 on, c.stepHeight high.
        AddStatic(BoxShape(3, c.stepHeight * 0.5f, 3), At(4, c.stepHeight * 0.5f, 0));
        PhysicsController* controller = Make(0, kStandingY + 0.2f, 0);
        ASSERT_TRUE(controller);
        // Settles the capsule first: 10 * 0.05 = 0.5 down covers the gap of 0.2 to the floor.
        // These flags are dropped, so the checks below see only the walk.
        Walk(*controller, {0, -0.05f, 0}, 10);
        // The walk asks for 60 * 0.05 = 3 along x, well past the block's face at 1. The small
        // downward part keeps the capsule on the ground, which the Down check at the end relies
        // on.
        const uint32_t flags = Walk(*controller, {0.05f, -0.02f, 0}, 60);
        const PhysicsExtendedVec3 at = controller->getPosition();
        if (c.climbed)
        {
            EXPECT_GT(at.x, 2.0) << c.stepHeight;
            // On top of the low block the centre stands at 0.25 + 1.08 = 1.33.
            EXPECT_NEAR(at.y, c.stepHeight + kStandingY, 0.01) << c.stepHeight;
        }
        else
        {
            // The capsule's side may not reach the face at x = 1, so its centre stays below 0.7.
            EXPECT_LT(at.x, 1.0 - kRadius) << c.stepHeight;
            EXPECT_NEAR(at.y, kStandingY, 0.01) << c.stepHeight;
            EXPECT_TRUE(flags & kControllerCollisionSides) << c.stepHeight;
        }
        EXPECT_TRUE(flags & kControllerCollisionDown) << c.stepHeight;
    }
}

TEST_F(ControllerTest, SlopesAboveTheLimitAreNotWalkedUp)
{
    struct Case
    {
        float degrees;
        // Make's default limit of 45 degrees lies between the two ramps.
        bool walked;
    } cases[] = {{30, true}, {60, false}};
    for (const Case& c : cases)
    {
        Reset();
        AddFloor();
        AddRamp(1, c.degrees);
        PhysicsController* controller = Make(0, kStandingY, 0);
        ASSERT_TRUE(controller);
        const uint32_t flags = Walk(*controller, {0.05f, -0.05f, 0}, 80);
        const double rise = controller->getPosition().y - kStandingY;
        if (c.walked)
        {
            // Four metres along a 30 degree slope: about 1.6 up.
            EXPECT_GT(rise, 1.0) << c.degrees;
            EXPECT_TRUE(flags & kControllerCollisionDown);
        }
        else
        {
            // The foot of the ramp may lift the capsule a little, but not by more than 0.05.
            EXPECT_LT(rise, 0.05) << c.degrees;
            EXPECT_TRUE(flags & kControllerCollisionSides);
        }
    }
}

TEST_F(ControllerTest, WallsSlideCeilingsStopAndFloorsLand)
{
    AddFloor();
    // A wall whose face is at x = 1, and a ceiling at y = 2.5 over x < -2.
    PhysicsActor wall = AddStatic(BoxShape(0.5f, 3, 10), At(1.5f, 3, 0));
    AddStatic(BoxShape(2, 0.5f, 2), At(-4, 3, 0));

    PhysicsController* controller = Make(0, kStandingY, 0);
    ASSERT_TRUE(controller);
    uint32_t flags = Walk(*controller, {0.1f, 0, 0.1f}, 20);
    EXPECT_TRUE(flags & kControllerCollisionSides);
    // The skin is kept from the wall too: 1 - 0.3 - 0.08 = 0.62 is the furthest x.
    EXPECT_LE(controller->getPosition().x, 1.0 - kRadius - kSkin + 1e-3);
    // Twenty moves ask for 2.0 along z, and the wall may cost only a small part of it.
    EXPECT_GT(controller->getPosition().z, 1.5) << "the move slides along the wall";
    ASSERT_FALSE(hits.shapes.empty());
    EXPECT_TRUE(hits.shapes.back().shape.getActor() == wall);
    EXPECT_NEAR(hits.shapes.back().worldNormal.x, -1.0f, 1e-3f);

    // Under the ceiling: up is stopped below it.
    ASSERT_TRUE(controller->setPosition({-4, kStandingY, 0}));
    // The top of the skin stands at 2.16, leaving 0.34 below the ceiling for a move of 2.
    controller->move({0, 2, 0}, 0xFFFFFFFF, 0, flags);
    EXPECT_EQ(flags, kControllerCollisionUp);
    EXPECT_NEAR(controller->getPosition().y + kCylinder * 0.5 + kRadius + kSkin, 2.5, 0.01);

    // From the air onto the floor.
    ASSERT_TRUE(controller->setPosition({-8, 5, 0}));
    controller->move({0, -10, 0}, 0xFFFFFFFF, 0, flags);
    EXPECT_EQ(flags, kControllerCollisionDown);
    EXPECT_NEAR(controller->getPosition().y, kStandingY, 0.01);
}

TEST_F(ControllerTest, MovesReportEachTouchedShapeOnceAndHonourTheGroups)
{
    PhysicsActor floor = AddFloor();
    PhysicsShapeDesc wallShape = BoxShape(0.5f, 3, 10);
    // Group 5 answers to bit 5 of the mask passed to move.
    wallShape.group = 5;
    AddStatic(wallShape, At(1.5f, 3, 0));
    PhysicsController* controller = Make(0, kStandingY + 0.01f, 0);
    ASSERT_TRUE(controller);

    uint32_t flags = 0;
    controller->move({2, -0.1f, 0}, 0xFFFFFFFF, 0, flags);
    // Fatal, because the checks below index both entries.
    ASSERT_EQ(hits.shapes.size(), 2u);
    EXPECT_EQ(flags, kControllerCollisionSides | kControllerCollisionDown);
    EXPECT_FALSE(hits.shapes[0].shape.getActor() == floor) << "the wall is met sideways, before the floor below";
    EXPECT_TRUE(hits.shapes[1].shape.getActor() == floor);
    EXPECT_NEAR(hits.shapes[1].dir.x * 2, 2 / std::sqrt(4.01f) * 2, 1e-4f);
    // A hit carries the direction and length of the whole requested move, not of the part left
    // when the shape was met: the floor comes second, yet its length is still sqrt(2 * 2 + 0.1 *
    // 0.1) = 2.0025.
    EXPECT_NEAR(hits.shapes[1].length, std::sqrt(4.01f), 1e-4f);
    EXPECT_NEAR(hits.shapes[1].worldPos.y, 0.0, 0.01);

    // Without group 5 in the mask the wall is passed through.
    hits.shapes.clear();
    ASSERT_TRUE(controller->setPosition({0, kStandingY, 0}));
    // The mask has every bit but 5 set. The path to x = 3 runs right through the wall between 1
    // and 2, so the full distance proves that it was ignored.
    controller->move({3, 0, 0}, ~(1u << 5), 0, flags);
    EXPECT_EQ(flags, kControllerCollisionDown);
    EXPECT_NEAR(controller->getPosition().x, 3.0, 1e-4);
    EXPECT_EQ(hits.shapes.size(), 1u);

    // Shorter than the minimum distance: nothing moves, nothing is reported.
    hits.shapes.clear();
    // The move is 0.01 long and the minimum is 0.05.
    controller->move({0.01f, 0, 0}, 0xFFFFFFFF, 0.05f, flags);
    EXPECT_EQ(flags, 0u);
    EXPECT_NEAR(controller->getPosition().x, 3.0, 1e-4);
    EXPECT_TRUE(hits.shapes.empty());
    controller->move({0, 0, 0}, 0xFFFFFFFF, 0, flags);
    EXPECT_EQ(flags, 0u);
}

TEST_F(ControllerTest, OtherControllersAreReportedAsControllers)
{
    AddFloor();
    PhysicsController* mover = Make(0, kStandingY, 0);
    PhysicsController* standing = Make(2, kStandingY, 0);
    ASSERT_TRUE(mover && standing);
    EXPECT_EQ(manager->getNbControllers(), 2u);
    uint32_t flags = 0;
    mover->move({3, 0, 0}, 0xFFFFFFFF, 0, flags);
    EXPECT_TRUE(flags & kControllerCollisionSides);
    EXPECT_EQ(hits.controllers, 1);
    // The centres stay two radii and one skin apart: 2 - 0.6 - 0.08 = 1.32.
    EXPECT_LT(mover->getPosition().x, 2 - 2 * kRadius - kSkin + 1e-3);
    EXPECT_TRUE(manager->findControllerOfActor(standing->getActor()) == standing);
    manager->releaseController(*standing);
    EXPECT_EQ(manager->getNbControllers(), 1u);
    // Releasing a controller takes its actor out of the scene as well.
    EXPECT_EQ(scene.getNbActors(), 2u) << "the floor and the mover's actor";
}

TEST_F(ControllerTest, TheKinematicActorCarriesBodiesAndFollowsMoves)
{
    AddFloor();
    PhysicsController* controller = Make(0, kStandingY, 0);
    ASSERT_TRUE(controller);
    PhysicsActor actor = controller->getActor();
    ASSERT_FALSE(actor.isNull());
    EXPECT_TRUE(actor.readBodyFlag(kBodyKinematic));
    ASSERT_EQ(actor.getNbShapes(), 1u);
    EXPECT_EQ(actor.getShape(0).getType(), kShapeCapsule);
    EXPECT_FLOAT_EQ(actor.getShape(0).getRadius(), kRadius);
    // The actor's capsule has the bare radius and cylinder length, without the skin.
    EXPECT_FLOAT_EQ(actor.getShape(0).getHeight(), kCylinder);

    // A box dropped on the capsule stays on it.
    PhysicsActor box = AddDynamic({BoxShape(0.2f, 0.2f, 0.2f)}, At(0, 3, 0));
    Step(0.02f, 100);
    // The box rests on the capsule itself, at 1.08 + 0.7 + 0.3 + 0.2 = 2.28. Resting on the skin
    // would give 2.36, outside the tolerance.
    EXPECT_NEAR(box.getGlobalPosition().y, kStandingY + kCylinder * 0.5f + kRadius + 0.2f, 0.05f);

    uint32_t flags = 0;
    controller->move({0, 0, 1}, 0xFFFFFFFF, 0, flags);
    // The actor's position is read only after a simulation step, whereas the new radius below
    // shows on the shape at once.
    Step(0.02f, 1);
    EXPECT_NEAR(actor.getGlobalPosition().z, 1.0f, 1e-4f);
    ASSERT_TRUE(controller->setRadius(0.5f));
    EXPECT_FLOAT_EQ(actor.getShape(0).getRadius(), 0.5f);
    // A refused height leaves the old one in force.
    EXPECT_FALSE(controller->setHeight(0));
    EXPECT_FLOAT_EQ(controller->getHeight(), kCylinder);
}

TEST_F(ControllerTest, InvalidDescriptorsMakeNoController)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(PhysicsCapsuleControllerDesc&);
    } cases[] = {
        {"radius 0", [](PhysicsCapsuleControllerDesc& d) { d.radius = 0; }},
        {"negative height", [](PhysicsCapsuleControllerDesc& d) { d.height = -1; }},
        {"slope limit 1.5", [](PhysicsCapsuleControllerDesc& d) { d.slopeLimit = 1.5f; }},
        {"negative skin", [](PhysicsCapsuleControllerDesc& d) { d.skinWidth = -0.1f; }},
        {"up X", [](PhysicsCapsuleControllerDesc& d) { d.upDirection = kControllerUpX; }},
        {"position NaN", [](PhysicsCapsuleControllerDesc& d) { d.position.y = std::nan(""); }},
        {"climbing mode 2", [](PhysicsCapsuleControllerDesc& d) { d.climbingMode = 2; }},
    };
    for (const Case& c : cases)
    {
        PhysicsCapsuleControllerDesc desc;
        desc.radius = 0.5f;
        desc.height = 1;
        // The base descriptor is valid, so a refusal can only come from the single change made
        // next.
        ASSERT_TRUE(desc.isValid());
        c.change(desc);
        // Cleared for each row, so the count of one error belongs to this call alone.
        output.entries.clear();
        EXPECT_EQ(manager->createController(scene, desc), nullptr) << c.name;
        EXPECT_EQ(output.count("error"), 1u) << c.name;
    }
    // A refused controller must not leave its actor behind in the scene.
    EXPECT_EQ(scene.getNbActors(), 0u);
}

TEST_F(ControllerTest, PositionsKeepDoublePrecision)
{
    // Near 1e7 neighbouring floats are 1 apart, so a position held in float would lose both the
    // 0.25 and every step of 0.001. A hundred steps add 0.1, which gives the expected 0.35.
    PhysicsController* controller = Make(1.0e7 + 0.25, kStandingY, 0);
    ASSERT_TRUE(controller);
    uint32_t flags = 0;
    for (int i = 0; i < 100; ++i)
        controller->move({0.001f, 0, 0}, 0xFFFFFFFF, 0, flags);
    EXPECT_NEAR(controller->getPosition().x, 1.0e7 + 0.35, 1e-6);
}
} // namespace
