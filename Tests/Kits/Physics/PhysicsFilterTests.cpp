#include <cmath>

#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

// A plank with a box at each end, in groups 1 and 2, dropped on a floor of
// group 0: the group flags decide per child shape which end is held up.
TEST_F(PhysicsTest, GroupFlagsApplyPerChildShape)
{
    struct Row
    {
        const char* name;
        bool left, right; // group 1 and group 2 collide with the floor
    };
    // A held end rests on the floor; a free end sinks into it, the plank
    // pivoting on the held box; with both free the plank falls through.
    const Row rows[] = {
        {"both held", true, true},
        {"left falls", false, true},
        {"right falls", true, false},
        {"both fall", false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Reset();
        scene.setGroupCollisionFlag(0, 1, row.left);
        scene.setGroupCollisionFlag(2, 0, row.right);
        EXPECT_EQ(scene.getGroupCollisionFlag(1, 0), row.left);
        AddFloor();
        PhysicsShapeDesc left = BoxShape(0.25f, 0.25f, 0.25f, At(-1, 0, 0));
        left.group = 1;
        PhysicsShapeDesc right = BoxShape(0.25f, 0.25f, 0.25f, At(1, 0, 0));
        right.group = 2;
        PhysicsActor plank = AddDynamic({left, right}, At(0, 0.3f, 0));
        plank.updateMassFromShapes(0, 1);
        Step(0.02f, 100);
        const float leftY = plank.getShape(0).getGlobalPose().position.y;
        const float rightY = plank.getShape(1).getGlobalPose().position.y;
        auto check = [&](float y, bool held, bool otherHeld) {
            if (held && otherHeld)
                EXPECT_NEAR(y, 0.25f, 0.02f);
            else if (held)
                EXPECT_GT(y, 0.1f);
            else if (otherHeld)
                EXPECT_LT(y, -0.1f);
            else
                EXPECT_LT(y, -1);
        };
        check(leftY, row.left, row.right);
        check(rightY, row.right, row.left);
    }
}

TEST_F(PhysicsTest, IgnoredShapePairsPassThroughEachOther)
{
    PhysicsShape floor = AddFloor().getShape(0);
    PhysicsActor ignored = AddDynamic({SphereShape(0.25f)}, At(0, 1, 0));
    PhysicsActor held = AddDynamic({SphereShape(0.25f)}, At(3, 1, 0));
    PhysicsShape ball = ignored.getShape(0);
    scene.setShapePairFlags(floor, ball, kPairIgnore);
    EXPECT_EQ(scene.getShapePairFlags(ball, floor), kPairIgnore);
    Step(0.02f, 60);
    EXPECT_LT(ignored.getGlobalPosition().y, -1);
    EXPECT_NEAR(held.getGlobalPosition().y, 0.25f, 0.02f);
    // Restored: the pair collides again.
    scene.setShapePairFlags(floor, ball, 0);
    ignored.setGlobalPosition({0, 1, 0});
    ignored.setLinearVelocity({0, 0, 0});
    Step(0.02f, 60);
    EXPECT_NEAR(ignored.getGlobalPosition().y, 0.25f, 0.02f);
}

// Bullet asks its broadphase filter only when a pair first overlaps: changes
// must reach pairs that already touch, both ways.
TEST_F(PhysicsTest, FilterChangesApplyToPairsAlreadyTouching)
{
    AddFloor();
    PhysicsActor moved = AddDynamic({SphereShape(0.25f)}, At(0, 0.25f, 0));
    PhysicsShapeDesc eight = SphereShape(0.25f);
    eight.group = 8;
    PhysicsActor matrix = AddDynamic({eight}, At(3, 0.25f, 0));
    Step(0.02f, 20);
    EXPECT_NEAR(moved.getGlobalPosition().y, 0.25f, 0.02f);
    EXPECT_NEAR(matrix.getGlobalPosition().y, 0.25f, 0.02f);

    scene.setGroupCollisionFlag(0, 7, false);
    moved.getShape(0).setGroup(7);   // a shape's group changes
    scene.setGroupCollisionFlag(0, 8, false); // the matrix changes under a shape
    moved.wakeUp();
    matrix.wakeUp();
    Step(0.02f, 30);
    EXPECT_LT(moved.getGlobalPosition().y, -1);
    EXPECT_LT(matrix.getGlobalPosition().y, -1);

    // Admitted again while overlapping the floor and at rest: the pair is found.
    scene.setGroupCollisionFlag(0, 8, true);
    matrix.setGlobalPosition({3, 0.2f, 0});
    matrix.setLinearVelocity({0, 0, 0});
    Step(0.02f, 30);
    EXPECT_NEAR(matrix.getGlobalPosition().y, 0.25f, 0.03f);
}

// A shape that turns into a trigger stops holding bodies up and starts
// reporting them; turned back, it holds them again.
TEST_F(PhysicsTest, ShapesTurnIntoTriggersAndBack)
{
    struct Log : PhysicsTriggerReport
    {
        int enters = 0;
        void onTrigger(PhysicsShape, PhysicsShape, uint32_t status) override { enters += status == kTriggerEnter; }
    } log;
    scene.setUserTriggerReport(&log);
    PhysicsShape floor = AddFloor().getShape(0);
    PhysicsActor ball = AddDynamic({SphereShape(0.25f)}, At(0, 0.25f, 0));
    Step(0.02f, 10);
    EXPECT_NEAR(ball.getGlobalPosition().y, 0.25f, 0.02f);
    floor.setFlag(kShapeTriggerFlags, true);
    ball.wakeUp();
    Step(0.02f, 20);
    EXPECT_EQ(log.enters, 1);
    EXPECT_LT(ball.getGlobalPosition().y, 0);
    floor.setFlag(kShapeTriggerFlags, false);
    ball.setGlobalPosition({0, 0.5f, 0});
    ball.setLinearVelocity({0, 0, 0});
    Step(0.02f, 30);
    EXPECT_NEAR(ball.getGlobalPosition().y, 0.25f, 0.02f);

    // A shape released from a body of two: the other one carries on.
    PhysicsActor pair = AddDynamic({SphereShape(0.25f), SphereShape(0.25f, At(5, 0, 0))}, At(0, 3, 3));
    PhysicsShape second = pair.getShape(1);
    pair.releaseShape(second);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(pair.getNbShapes(), 1u);
    Step(0.02f, 100);
    EXPECT_NEAR(pair.getGlobalPosition().y, 0.25f, 0.02f);
}
