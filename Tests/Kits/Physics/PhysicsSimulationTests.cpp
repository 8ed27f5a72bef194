/*
 * Checks the simulation against numbers worked out by hand: falling, bouncing, sliding, sleeping,
 * forces, body flags, timing and bounds. Most tests add actors through the fixture, step the scene
 * and compare pose or velocity with a closed form, with a tolerance that fits the integrator.
 * Several expectations rest on semi-implicit Euler, in which a step changes the velocity first and
 * then moves the body with the new one. Table tests call Reset() for each row before they create
 * materials and actors. A change to the order of work within a step, or to the default gravity or
 * wake counter, will show here in many places.
 */
#include <cmath>
#include <utility>

#include "Kits/Physics/PhysicsJoint.h"
#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

namespace
{
// Has to agree with the gravity of the fixture's scene, since the expected values are built from
// it.
constexpr float kG = 9.81f;

float Length(const PhysicsVec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
} // namespace

// Closed forms and measured physics, one row per oracle.
TEST_F(PhysicsTest, FreeFallFollowsTheIntegratorsClosedForm)
{
    // Semi-implicit Euler: v_n = -g n dt, y_n = y_0 - g dt^2 n (n + 1) / 2.
    PhysicsActor ball = AddDynamic({SphereShape(0.5f)}, At(0, 10, 0));
    const float dt = 0.02f;
    for (int n = 1; n <= 50; ++n)
    {
        Step(dt);
        // After 50 steps this gives 10 - 9.81 * 0.0004 * 1275 = 4.997, while the continuous fall
        // gives 5.095. The gap of 0.098 is why the check after the loop allows 0.1.
        const float expected = 10.0f - kG * dt * dt * float(n * (n + 1)) / 2.0f;
        ASSERT_NEAR(ball.getGlobalPosition().y, expected, 1e-4f) << "after " << n << " steps";
    }
    // And within 0.1 m of the continuous fall at t = 1 s.
    EXPECT_NEAR(ball.getGlobalPosition().y, 10.0f - kG / 2.0f, 0.1f);
    EXPECT_NEAR(ball.getLinearVelocity().y, -kG * 1.0f, 1e-3f);
}

TEST_F(PhysicsTest, RestitutionRebounds)
{
    struct Row
    {
        const char* name;
        float ball, floor;
        uint32_t ballMode, floorMode;
        float combined;
    };
    // When the modes differ the higher one applies.
    const Row rows[] = {
        {"both 0.8", 0.8f, 0.8f, kCombineAverage, kCombineAverage, 0.8f},
        {"average", 0.4f, 0.8f, kCombineAverage, kCombineAverage, 0.6f},
        {"minimum", 0.4f, 0.8f, kCombineMin, kCombineAverage, 0.4f},
        {"multiply", 0.5f, 0.8f, kCombineAverage, kCombineMultiply, 0.4f},
        {"maximum over minimum", 0.4f, 0.8f, kCombineMin, kCombineMax, 0.8f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Reset();
        PhysicsMaterialDesc floorMaterial, ballMaterial;
        floorMaterial.restitution = row.floor;
        floorMaterial.restitutionCombineMode = row.floorMode;
        ballMaterial.restitution = row.ball;
        ballMaterial.restitutionCombineMode = row.ballMode;
        // Shapes name their material by index, so the materials must exist before the shape
        // descriptors are filled in.
        const uint16_t floorIndex = scene.createMaterial(floorMaterial).getMaterialIndex();
        const uint16_t ballIndex = scene.createMaterial(ballMaterial).getMaterialIndex();
        PhysicsShapeDesc floor = BoxShape(50, 1, 50);
        floor.materialIndex = floorIndex;
        // A slab with a half height of 1 centred at y = -1 has its top at y = 0, so heights can be
        // read directly as distance from the floor.
        AddStatic(floor, At(0, -1, 0));
        PhysicsShapeDesc sphere = SphereShape(0.25f);
        sphere.materialIndex = ballIndex;
        const float drop = 2.0f;
        // The radius is added so that the lowest point of the ball, not its centre, falls exactly
        // 2 m.
        PhysicsActor ball = AddDynamic({sphere}, At(0, drop + 0.25f, 0));
        // Small steps keep the discrete apex close to the continuous one.
        float apex = 0;
        bool bounced = false;
        // 600 steps make 1.2 s. The fall takes about 0.64 s, and at a restitution of 0.8 the rise
        // takes another 0.51 s, so even the highest bounce peaks in time.
        for (int i = 0; i < 600; ++i)
        {
            Step(1.0f / 500.0f);
            const float vy = ball.getLinearVelocity().y;
            if (vy > 0)
                bounced = true;
            // The velocity is also negative during the first fall, so the apex counts only after
            // an upward velocity has been seen. If none is found, apex stays 0 and the last check
            // fails.
            if (bounced && vy <= 0)
            {
                apex = ball.getGlobalPosition().y - 0.25f;
                break;
            }
        }
        EXPECT_TRUE(bounced);
        // The ball leaves with e times its impact speed, and height goes with the square of speed.
        // For e = 0.6 that is 0.36 * 2 = 0.72 m, checked to 2 percent.
        const float expected = row.combined * row.combined * drop;
        EXPECT_NEAR(apex, expected, 0.02f * expected);
    }
}

TEST_F(PhysicsTest, SlidingFrictionCombinesByTheHigherMode)
{
    // A box sliding on a floor slows by mu g, mu the two dynamic frictions
    // combined by the higher of their modes.
    struct Row
    {
        const char* name;
        float box, floor;
        uint32_t boxMode, floorMode;
        float combined;
    };
    // Read together, the rows rank the modes: average lowest, then minimum, multiply and maximum.
    // With 0.3 and 0.8 they give 0.55, 0.3, 0.24 and 0.8, so a wrong choice lands far outside the
    // 3 percent allowed.
    const Row rows[] = {
        {"average", 0.3f, 0.8f, kCombineAverage, kCombineAverage, 0.55f},
        {"minimum over average", 0.3f, 0.8f, kCombineMin, kCombineAverage, 0.3f},
        {"multiply over minimum", 0.3f, 0.8f, kCombineMin, kCombineMultiply, 0.24f},
        {"maximum over multiply", 0.3f, 0.8f, kCombineMax, kCombineMultiply, 0.8f},
        {"maximum on the floor's side", 0.3f, 0.8f, kCombineAverage, kCombineMax, 0.8f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Reset();
        PhysicsMaterialDesc floorMaterial, boxMaterial;
        // Static and dynamic friction are set alike, so it makes no difference to the result which
        // of the two is at work.
        floorMaterial.dynamicFriction = floorMaterial.staticFriction = row.floor;
        floorMaterial.frictionCombineMode = row.floorMode;
        boxMaterial.dynamicFriction = boxMaterial.staticFriction = row.box;
        boxMaterial.frictionCombineMode = row.boxMode;
        PhysicsShapeDesc floor = BoxShape(50, 1, 50);
        floor.materialIndex = scene.createMaterial(floorMaterial).getMaterialIndex();
        AddStatic(floor, At(0, -1, 0));
        PhysicsShapeDesc box = BoxShape(0.5f, 0.25f, 0.5f);
        box.materialIndex = scene.createMaterial(boxMaterial).getMaterialIndex();
        PhysicsActor crate = AddDynamic({box}, At(0, 0.25f, 0));
        // Settled on the floor first, then sent sliding along x.
        for (int i = 0; i < 20; ++i)
            Step(1.0f / 200.0f);
        crate.setLinearVelocity({8, 0, 0});
        Step(1.0f / 200.0f);
        // Read one step after the push, so the measured stretch begins with the box already
        // sliding.
        const float v0 = crate.getLinearVelocity().x;
        const int steps = 60;
        for (int i = 0; i < steps; ++i)
            Step(1.0f / 200.0f);
        const float v1 = crate.getLinearVelocity().x;
        // A box that stopped early would show too small a deceleration. With the strongest
        // friction, 0.8, it loses about 0.8 * 9.81 * 0.3 = 2.4 of its 8 m/s and is still moving.
        ASSERT_GT(v1, 0.5f) << "still sliding";
        const float expected = row.combined * kG;
        // 60 steps of 1/200 s are 0.3 s, so the speed lost over that time is the deceleration, mu
        // g. For 0.55 that is about 5.4 m/s^2.
        EXPECT_NEAR((v0 - v1) / (float(steps) / 200.0f), expected, 0.03f * expected);
    }
}

TEST_F(PhysicsTest, BoxSettlesAtHalfItsHeightAndSleepsAfterTheWakeCounter)
{
    AddFloor();
    PhysicsActor box = AddDynamic({BoxShape(0.5f, 0.25f, 0.5f)}, At(0, 0.6f, 0));
    box.updateMassFromShapes(0, 2);
    const float dt = 0.02f;
    // Both parameters are squared speeds, so the loop compares them with squared lengths and needs
    // no root.
    const float linear = sdk->getParameter(kParamSleepLinearVelocitySquared);
    const float angular = sdk->getParameter(kParamSleepAngularVelocitySquared);
    // asleepAt also ends the loop: it stays negative until the first step after which the box
    // sleeps. If that never happens within 300 steps, the assertion after the loop fails.
    float lastMoving = 0, asleepAt = -1;
    for (int i = 1; i <= 300 && asleepAt < 0; ++i)
    {
        Step(dt);
        const PhysicsVec3 v = box.getLinearVelocity(), w = box.getAngularVelocity();
        if (box.isSleeping())
            asleepAt = float(i) * dt;
        else if (v.x * v.x + v.y * v.y + v.z * v.z >= linear || w.x * w.x + w.y * w.y + w.z * w.z >= angular)
            lastMoving = float(i) * dt;
    }
    ASSERT_GT(asleepAt, 0);
    EXPECT_NEAR(box.getGlobalPosition().y, 0.25f, 0.01f);
    // The counter runs from the last step at or above a threshold. Both times are whole steps, so
    // they may differ from the counter by one step.
    EXPECT_NEAR(asleepAt - lastMoving, kDefaultWakeCounter, dt * 1.01f);
    EXPECT_EQ(Length(box.getLinearVelocity()), 0);
}

TEST_F(PhysicsTest, VariableTimingAdvancesExactlyTheGivenTime)
{
    struct Row
    {
        float maxStep;
        uint32_t maxIterations;
        float dt;
        uint32_t steps; // the integrator's sub-steps, read back from the closed form
    };
    // A step longer than the maximum is split evenly: 0.35 s with a limit of 0.1 makes 4 steps of
    // 0.0875 s. When the iterations run out the sub-steps grow instead, so 0.5 s in at most 2
    // iterations makes 2 steps of 0.25 s and no time is lost.
    const Row rows[] = {{1.0f, 8, 0.02f, 1}, {1.0f, 8, 0.5f, 1}, {0.1f, 8, 0.35f, 4}, {0.1f, 2, 0.5f, 2}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.dt);
        Reset();
        scene.setTiming(row.maxStep, row.maxIterations, kTimeStepVariable);
        PhysicsActor ball = AddDynamic({SphereShape(0.5f)}, At(0, 100, 0));
        Step(row.dt);
        const float h = row.dt / float(row.steps);
        const float n = float(row.steps);
        // The position reveals the number of sub-steps. For 0.35 s, four steps drop the ball 0.751
        // m while three would drop it 0.801 m. The velocity below is the same for any split and
        // checks the total time.
        EXPECT_NEAR(ball.getGlobalPosition().y, 100 - kG * h * h * n * (n + 1) / 2, 1e-4f);
        EXPECT_NEAR(ball.getLinearVelocity().y, -kG * row.dt, 1e-4f);
    }
}

TEST_F(PhysicsTest, AZeroStepRunsTheNarrowPhaseAndMovesNothing)
{
    struct Triggers : PhysicsTriggerReport
    {
        int enters = 0;
        // Adds 1 only for an enter, so stay and leave events do not disturb the count.
        void onTrigger(PhysicsShape, PhysicsShape, uint32_t status) override { enters += status == kTriggerEnter; }
    } report;
    scene.setUserTriggerReport(&report);
    PhysicsShapeDesc zone = BoxShape(1, 1, 1);
    zone.shapeFlags = kShapeTriggerFlags;
    AddStatic(zone);
    PhysicsActor ball = AddDynamic({SphereShape(0.25f)}, At(5, 0, 0));
    ball.setLinearVelocity({1, 0, 0});
    // The move has to come before simulate(0), which must then find the overlap at the new place
    // although no time passes.
    ball.setGlobalPosition({0, 0, 0}); // moved by a script while paused
    scene.simulate(0);
    EXPECT_TRUE(scene.fetchResults(true));
    EXPECT_EQ(report.enters, 1);
    EXPECT_EQ(ball.getGlobalPosition().x, 0);
    // The velocity is kept while the position stays at 0: with dt = 0 there is nothing to
    // integrate.
    EXPECT_EQ(ball.getLinearVelocity().x, 1);
    EXPECT_FALSE(scene.fetchResults(true)); // nothing more to fetch
}

TEST_F(PhysicsTest, SimulateTwiceWithoutFetchIsRefused)
{
    PhysicsActor ball = AddDynamic({SphereShape(0.5f)}, At(0, 10, 0));
    scene.simulate(0.02f);
    scene.simulate(0.02f);
    EXPECT_TRUE(output.contains("not fetched"));
    scene.fetchResults();
    // One step lowers the ball by g dt^2 = 0.0039 m. Had the second simulate() also run, it would
    // be three times as much.
    EXPECT_NEAR(ball.getGlobalPosition().y, 10 - kG * 0.02f * 0.02f, 1e-5f);
    scene.simulate(-1);
    scene.simulate(NAN);
    // One error from the second simulate() above, one for the negative time and one for the NaN.
    EXPECT_EQ(output.count("error"), 3u);
}

TEST_F(PhysicsTest, BodyFlags)
{
    struct Row
    {
        const char* name;
        uint32_t flags;
        PhysicsVec3 moves;  // which position axes change under the push
        PhysicsVec3 spins;  // which angular axes change under the twist
        // Only read for rows that can move along y, so its value does not matter for the frozen y
        // axis and the kinematic body.
        bool falls;
    };
    const Row rows[] = {
        {"none", 0, {1, 1, 1}, {1, 1, 1}, true},
        {"gravity off", kBodyDisableGravity, {1, 1, 1}, {1, 1, 1}, false},
        {"frozen x", kBodyFrozenPositionX, {0, 1, 1}, {1, 1, 1}, true},
        {"frozen y", kBodyFrozenPositionY, {1, 0, 1}, {1, 1, 1}, false},
        {"frozen z", kBodyFrozenPositionZ, {1, 1, 0}, {1, 1, 1}, true},
        {"frozen rotation x", kBodyFrozenRotationX, {1, 1, 1}, {0, 1, 1}, true},
        {"frozen rotation y", kBodyFrozenRotationY, {1, 1, 1}, {1, 0, 1}, true},
        {"frozen rotation z", kBodyFrozenRotationZ, {1, 1, 1}, {1, 1, 0}, true},
        {"kinematic", kBodyKinematic, {0, 0, 0}, {0, 0, 0}, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Reset();
        PhysicsActor body = AddDynamic({BoxShape(0.5f, 0.5f, 0.5f)}, At(0, 50, 0));
        body.updateMassFromShapes(0, 1);
        body.raiseBodyFlag(row.flags);
        // The row without flags is passed over here and at the end of the loop, since there is no
        // bit to read back.
        EXPECT_TRUE(row.flags == 0 || body.readBodyFlag(row.flags));
        // The push and the twist act on all three axes at once, so one step shows both that the
        // frozen axis holds and that the others stay free.
        body.addForce({100, 100, 100}, kForceModeImpulse);
        body.addTorque({1, 1, 1}, kForceModeImpulse);
        Step(0.1f);
        const PhysicsVec3 p = body.getGlobalPosition();
        const PhysicsVec3 w = body.getAngularVelocity();
        // Exact comparison on purpose: a frozen axis must not drift by even a rounding error, so
        // "unchanged" means equal to the start value.
        EXPECT_EQ(p.x != 0, row.moves.x != 0);
        EXPECT_EQ(p.y != 50, row.moves.y != 0);
        EXPECT_EQ(p.z != 0, row.moves.z != 0);
        EXPECT_EQ(w.x != 0, row.spins.x != 0);
        EXPECT_EQ(w.y != 0, row.spins.y != 0);
        EXPECT_EQ(w.z != 0, row.spins.z != 0);
        if (row.moves.y != 0)
        {
            // The push alone gives +100 m/s; gravity takes g dt off it.
            EXPECT_NEAR(body.getLinearVelocity().y, 100 - (row.falls ? kG * 0.1f : 0), 1e-3f);
        }
        body.clearBodyFlag(row.flags);
        EXPECT_FALSE(row.flags != 0 && body.readBodyFlag(row.flags));
    }
}

TEST_F(PhysicsTest, ForceModes)
{
    struct Row
    {
        uint32_t mode;
        float mass;
        float velocity; // after one 0.1 s step, gravity off
    };
    // Continuous force and acceleration act over the step; impulse and
    // velocity change at once.
    const Row rows[] = {{kForceModeForce, 2, 10 * 0.1f / 2}, {kForceModeImpulse, 2, 10.0f / 2},
                        {kForceModeVelocityChange, 2, 10}, {kForceModeAcceleration, 2, 10 * 0.1f}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.mode);
        Reset();
        PhysicsActor body = AddDynamic({SphereShape(0.5f)}, At(0, 0, 0), row.mass, kBodyDisableGravity);
        body.updateMassFromShapes(0, row.mass);
        body.addForce({10, 0, 0}, row.mode);
        Step(0.1f);
        EXPECT_NEAR(body.getLinearVelocity().x, row.velocity, 1e-4f);
        Step(0.1f); // a force lasts one simulate()
        EXPECT_NEAR(body.getLinearVelocity().x, row.velocity, 1e-4f);
    }
    Reset();
    PhysicsActor body = AddDynamic({SphereShape(0.5f)}, At(0, 0, 0), 1, kBodyDisableGravity);
    // An unknown mode is logged with its number and the push is dropped, so the body is still at
    // rest after the step.
    body.addForce({10, 0, 0}, 7);
    EXPECT_TRUE(output.contains("unknown force mode 7"));
    Step(0.1f);
    EXPECT_EQ(body.getLinearVelocity().x, 0);

    // Local forces turn with the actor; a force off the centre also spins it.
    body.setGlobalOrientationQuat({0, 0, 0.70710677f, 0.70710677f}); // 90 degrees about Z
    // The local X axis now points along world Y, so the change appears in y. It is read without a
    // step because a velocity change takes effect at once.
    body.addLocalForce({1, 0, 0}, kForceModeVelocityChange);
    EXPECT_NEAR(body.getLinearVelocity().y, 1, 1e-5f);
    EXPECT_NEAR(body.getLinearVelocity().x, 0, 1e-5f);
    // The force comes first and the world position second. The point lies 1 m along X from the
    // centre, which gives the lever arm.
    body.addForceAtPos({0, 0, 1}, {1, 0, 0}, kForceModeImpulse);
    EXPECT_LT(body.getAngularVelocity().y, 0); // r x F = (1, 0, 0) x (0, 0, 1) = (0, -1, 0)
}

TEST_F(PhysicsTest, DampingAndTheMaximumAngularVelocity)
{
    PhysicsActor body = AddDynamic({SphereShape(0.5f)}, At(0, 0, 0), 1, kBodyDisableGravity);
    body.setLinearDamping(5); // more than Bullet's own model takes
    body.setAngularDamping(0);
    body.setLinearVelocity({10, 0, 0});
    body.setAngularVelocity({0, 20, 0});
    body.setMaxAngularVelocity(7);
    Step(0.02f);
    // Damping is linear in the step: 10 * (1 - 5 * 0.02) = 9. An exponential decay would give
    // 9.048 and fail the tolerance.
    EXPECT_NEAR(body.getLinearVelocity().x, 10 * (1 - 5 * 0.02f), 1e-4f);
    EXPECT_NEAR(body.getAngularVelocity().y, 7, 1e-4f);
    // Removes the body's own limit, so the SDK-wide parameter applies again. The change to 3 has
    // to reach a body that already exists.
    body.setMaxAngularVelocity(kUseSceneValue);
    sdk->setParameter(kParamMaxAngularVelocity, 3);
    Step(0.02f);
    EXPECT_NEAR(body.getAngularVelocity().y, 3, 1e-4f);
}

TEST_F(PhysicsTest, WakeUpCountsDownFromItsValue)
{
    PhysicsActor body = AddDynamic({SphereShape(0.5f)}, At(0, 0, 0), 1, kBodyDisableGravity);
    body.putToSleep();
    EXPECT_TRUE(body.isSleeping());
    // Stepping alone must not wake a sleeping body.
    Step(0.02f);
    EXPECT_TRUE(body.isSleeping());
    body.wakeUp(); // 0.4 s of rest until it sleeps again
    int steps = 0;
    while (!body.isSleeping() && steps < 100)
    {
        Step(0.02f);
        steps++;
    }
    // 0.4 s at 0.02 s a step is 20 steps. One step either way is allowed for rounding in the
    // countdown.
    EXPECT_NEAR(steps, 20, 1);
    // An explicit value replaces the default: 1 s is 50 steps.
    body.wakeUp(1.0f);
    steps = 0;
    while (!body.isSleeping() && steps < 100)
    {
        Step(0.02f);
        steps++;
    }
    EXPECT_NEAR(steps, 50, 1);
    // A push wakes it; a body with its own sleep threshold of 0 never rests.
    body.addForce({1, 0, 0}, kForceModeImpulse);
    // Checked before any step, so the push itself has to wake the body.
    EXPECT_FALSE(body.isSleeping());
    body.setSleepLinearVelocity(0);
    Step(0.02f, 60);
    EXPECT_FALSE(body.isSleeping());
}

TEST_F(PhysicsTest, JoinedBodiesSleepTogetherOnceTheLastOfThemRests)
{
    // Three resting bodies: two hinged together wait for the longer wake
    // counter of the pair, the lone one sleeps on its own.
    PhysicsActor early = AddDynamic({SphereShape(0.25f)}, At(0, 0, 0), 1, kBodyDisableGravity);
    PhysicsActor late = AddDynamic({SphereShape(0.25f)}, At(1, 0, 0), 1, kBodyDisableGravity);
    PhysicsActor alone = AddDynamic({SphereShape(0.25f)}, At(10, 0, 0), 1, kBodyDisableGravity);
    PhysicsRevoluteJointDesc joint;
    joint.actors[0] = early;
    joint.actors[1] = late;
    joint.localAxis[0] = joint.localAxis[1] = {0, 0, 1};
    joint.localNormal[0] = joint.localNormal[1] = {1, 0, 0};
    // Seen from the bodies at x = 0 and x = 1 both anchors lie at x = 0.5, so the hinge starts
    // satisfied and does not pull the bodies out of their rest.
    joint.localAnchor[0] = {0.5f, 0, 0};
    joint.localAnchor[1] = {-0.5f, 0, 0};
    ASSERT_FALSE(scene.createJoint(joint).isNull());
    // Only this body gets the longer counter. Without the joint the early one would sleep after
    // about 20 steps like the lone one.
    late.wakeUp(1.0f);
    int earlyAt = -1, lateAt = -1, aloneAt = -1;
    for (int step = 1; step <= 100; ++step)
    {
        Step(0.02f);
        // The pairs hold pointers, so the loop writes to the three counters directly. Each takes
        // only the first step at which its body sleeps and keeps it, since -1 marks "not yet".
        for (auto [actor, at] : {std::pair{&early, &earlyAt}, std::pair{&late, &lateAt}, std::pair{&alone, &aloneAt}})
            if (*at < 0 && actor->isSleeping())
                *at = step;
    }
    EXPECT_NEAR(aloneAt, 20, 1);
    EXPECT_NEAR(lateAt, 50, 1);
    // Exact equality: the two must fall asleep in the same step, not just close together.
    EXPECT_EQ(earlyAt, lateAt);
}

TEST_F(PhysicsTest, KinematicActorsReachTheirTargetAndPushBodies)
{
    AddFloor();
    PhysicsActor pusher = AddDynamic({BoxShape(0.5f, 0.5f, 0.5f)}, At(-2, 0.5f, 0), 1, kBodyKinematic);
    PhysicsActor box = AddDynamic({BoxShape(0.5f, 0.5f, 0.5f)}, At(0, 0.5f, 0));
    box.updateMassFromShapes(0, 1);
    Step(0.02f, 5);
    for (int i = 1; i <= 50; ++i)
    {
        // A new target is given before each step and must be reached in that same step. At 0.05 m
        // a step the pusher moves at 2.5 m/s and meets the box when its centre is at -1, after
        // about 20 steps.
        pusher.moveGlobalPosition({-2 + 0.05f * float(i), 0.5f, 0});
        Step(0.02f);
        ASSERT_NEAR(pusher.getGlobalPosition().x, -2 + 0.05f * float(i), 1e-4f);
    }
    EXPECT_GT(box.getGlobalPosition().x, 0.4f);
    EXPECT_FALSE(pusher.isSleeping());
    pusher.addForce({1000, 0, 0}); // forces do not move kinematic actors
    Step(0.02f);
    // No new target was given, so the pusher stays at its last one, -2 + 50 * 0.05 = 0.5, in spite
    // of the force.
    EXPECT_NEAR(pusher.getGlobalPosition().x, 0.5f, 1e-4f);
}

TEST_F(PhysicsTest, CentreOfMassOffsetKeepsTheActorFrame)
{
    PhysicsActor body = AddDynamic({BoxShape(0.5f, 0.5f, 0.5f)}, At(1, 2, 3), 1, kBodyDisableGravity);
    // Without this the spin would slow down and the turn would end short of 90 degrees.
    body.setAngularDamping(0);
    body.setCMassOffsetLocalPosition({0.5f, 0, 0});
    // Moving the centre of mass must leave the actor's pose and its shapes in place; only the
    // centre itself shifts, to 1 + 0.5 = 1.5.
    EXPECT_NEAR(body.getGlobalPosition().x, 1, 1e-6f);
    EXPECT_NEAR(body.getCMassGlobalPosition().x, 1.5f, 1e-6f);
    EXPECT_NEAR(body.getShape(0).getGlobalPose().position.x, 1, 1e-6f);
    // A quarter turn about the centre of mass carries the actor's origin,
    // 0.5 m behind it on X, round to 0.5 m below it.
    body.setAngularVelocity({0, 0, 3.14159265f});
    // 50 steps of 0.01 s at pi rad/s turn the body by pi / 2.
    Step(0.01f, 50);
    EXPECT_NEAR(body.getCMassGlobalPosition().x, 1.5f, 1e-4f);
    EXPECT_NEAR(body.getGlobalPosition().x, 1.5f, 0.01f);
    EXPECT_NEAR(body.getGlobalPosition().y, 1.5f, 0.01f);
}

TEST_F(PhysicsTest, ABodyThatBlowsUpIsReportedAndPutBack)
{
    PhysicsActor body = AddDynamic({SphereShape(0.5f)}, At(0, 0, 0), 1e-6f, kBodyDisableGravity);
    // 3e38 divided by a mass of 1e-6 exceeds the largest float, about 3.4e38, so the acceleration
    // overflows to infinity.
    body.addForce({3e38f, 0, 0});
    Step(0.02f);
    EXPECT_EQ(output.count("assert"), 1u);
    // The body is back at its last finite position with its velocity cleared, so it can be used
    // again for the next push.
    EXPECT_EQ(body.getGlobalPosition().x, 0);
    EXPECT_EQ(body.getLinearVelocity().x, 0);
    // The answer is read when the next report is made, so that report still counts; only the one
    // after it is silent. That makes two in all.
    output.assertAnswer = kAssertIgnore;
    body.addForce({3e38f, 0, 0});
    Step(0.02f);
    body.addForce({3e38f, 0, 0});
    Step(0.02f);
    EXPECT_EQ(output.count("assert"), 2u); // "continue" reports again; "ignore" once more, then never
}

TEST_F(PhysicsTest, WorldBoundsFollowPosesAndSizes)
{
    struct Row
    {
        const char* name;
        PhysicsShapeDesc shape;
        PhysicsPose actorPose;
        PhysicsVec3 min, max;
    };
    PhysicsPose turned = At(1, 2, 3);
    turned.rotation = {0, 0, 0.38268343f, 0.92387953f}; // 45 degrees about Z
    PhysicsShapeDesc capsule;
    capsule.type = kShapeCapsule;
    capsule.radius = 0.5f;
    // The height covers only the straight part between the two caps. Along Y the capsule reaches 2
    // / 2 + 0.5 = 1.5 from its centre.
    capsule.height = 2;
    const float diagonal = std::sqrt(2.0f);
    const Row rows[] = {
        {"box", BoxShape(1, 2, 3), At(10, 0, 0), {9, -2, -3}, {11, 2, 3}},
        {"box turned", BoxShape(1, 1, 1), turned, {1 - diagonal, 2 - diagonal, 2}, {1 + diagonal, 2 + diagonal, 4}},
        {"sphere off the actor's origin", SphereShape(0.5f, At(0, 1, 0)), At(0, 0, 5), {-0.5f, 0.5f, 4.5f},
         {0.5f, 1.5f, 5.5f}},
        {"capsule", capsule, At(0, 0, 0), {-0.5f, -1.5f, -0.5f}, {0.5f, 1.5f, 0.5f}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const PhysicsBounds bounds = AddStatic(row.shape, row.actorPose).getShape(0).getWorldBounds();
        EXPECT_NEAR(bounds.min.x, row.min.x, 1e-4f);
        EXPECT_NEAR(bounds.min.y, row.min.y, 1e-4f);
        EXPECT_NEAR(bounds.min.z, row.min.z, 1e-4f);
        EXPECT_NEAR(bounds.max.x, row.max.x, 1e-4f);
        EXPECT_NEAR(bounds.max.y, row.max.y, 1e-4f);
        EXPECT_NEAR(bounds.max.z, row.max.z, 1e-4f);
    }
}

// Bullet's own gravity change skips sleeping bodies; they would wake under
// the old gravity.
TEST_F(PhysicsTest, GravityReachesSleepingBodies)
{
    PhysicsActor body = AddDynamic({SphereShape(0.5f)}, At(0, 100, 0));
    // The body has to be asleep before the gravity changes, as that is the case under test.
    body.putToSleep();
    scene.setGravity({0, 0, -5});
    EXPECT_EQ(scene.getGravity().z, -5);
    body.wakeUp();
    Step(0.1f);
    // 5 m/s^2 for 0.1 s gives 0.5 m/s along -Z. The check on y below shows that nothing of the old
    // gravity is left.
    EXPECT_NEAR(body.getLinearVelocity().z, -0.5f, 1e-5f);
    EXPECT_EQ(body.getLinearVelocity().y, 0);
}

// Fixed timing steps whole maximum steps and keeps the rest for the next call.
TEST_F(PhysicsTest, FixedTimingKeepsTheRemainder)
{
    scene.setTiming(0.02f, 8, kTimeStepFixed);
    PhysicsActor ball = AddDynamic({SphereShape(0.5f)}, At(0, 100, 0));
    struct Row
    {
        float dt;
        int totalSteps;
    };
    // With steps of 0.02 s the first 0.05 s makes 2 steps and leaves 0.01. The next call has 0.06
    // s and makes 3, for a total of 5. The 0.005 s is too short for a step and is kept. The last
    // call would have time for 15 but is held to 8, which gives 13.
    const Row rows[] = {{0.05f, 2}, {0.05f, 5}, {0.005f, 5}, {0.3f, 13}}; // 0.3 s: at most 8 steps
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.totalSteps);
        Step(row.dt);
        // Each whole step adds the same g * 0.02 to the speed, so the velocity counts the steps
        // made so far.
        EXPECT_NEAR(ball.getLinearVelocity().y, -kG * 0.02f * float(row.totalSteps), 1e-4f);
    }
}
