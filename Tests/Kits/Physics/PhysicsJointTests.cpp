// The kit's joints against closed-form mechanics (pendulum and spring
// periods, motor speed, a hinge limit), its refusals, breaking through the
// user notify, and bit-identical runs.
#include <cmath>
#include <cstring>
#include <functional>

#include "Kits/Physics/PhysicsJoint.h"
#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

namespace
{
constexpr float kPi = 3.14159265358979f;

// Stands in for the user's side of a breaking joint: it stores each report and hands back a preset
// reply, so a test can check both what was reported and what the reply causes.
class BreakRecorder : public PhysicsUserNotify
{
public:
    // True lets the scene release the broken joint; false keeps it in the scene in its broken
    // state.
    bool answer = true;
    std::vector<std::pair<float, void*>> breaks;
    bool onJointBreak(float impulse, void* userData) override
    {
        breaks.emplace_back(impulse, userData);
        return answer;
    }
    void onWake(PhysicsActor*, uint32_t) override {}
    void onSleep(PhysicsActor*, uint32_t) override {}
};

// Adds helpers for bodies hung from the world and for measuring oscillation periods. The tests
// compare the measured motion with textbook formulas, so the bodies are kept close to ideal point
// masses.
class PhysicsJointTest : public PhysicsTest
{
protected:
    /// A small ball (nearly a point mass) without damping.
    PhysicsActor Ball(PhysicsPose pose, float mass = 1)
    {
        PhysicsBodyDesc body;
        body.mass = mass;
        body.angularDamping = 0;
        // Set by hand to stay negligible: on a 1 m arm a 1 kg bob has m * L * L = 1, against which
        // 1e-4 adds only 0.01 %.
        body.massSpaceInertia = {1e-4f, 1e-4f, 1e-4f};
        // Slow swings must not fall asleep.
        body.sleepLinearVelocity = body.sleepAngularVelocity = 0;
        PhysicsActorDesc desc;
        desc.body = &body;
        desc.globalPose = pose;
        desc.shapes.push_back(SphereShape(0.05f));
        return scene.createActor(desc);
    }
    /// A hinge about world z through `pivot`, joining `body` (side 0) to the world.
    PhysicsRevoluteJointDesc HingeToWorld(PhysicsActor body, PhysicsVec3 bodyAnchor, PhysicsVec3 worldPivot)
    {
        PhysicsRevoluteJointDesc desc;
        // Side 1 keeps its null actor, which means the world. Its anchor, axis and normal are
        // therefore in world coordinates, while side 0 uses the body's own frame. The same axes
        // serve both sides because the callers create their bodies unrotated.
        desc.actors[0] = body;
        desc.localAxis[0] = desc.localAxis[1] = {0, 0, 1};
        desc.localNormal[0] = desc.localNormal[1] = {1, 0, 0};
        desc.localAnchor[0] = bodyAnchor;
        desc.localAnchor[1] = worldPivot;
        return desc;
    }
    /// The times at which f(t) crosses zero upwards, over `steps` steps of dt.
    std::vector<double> UpCrossings(float dt, int steps, const std::function<float()>& f)
    {
        std::vector<double> crossings;
        // Sampled before the first step, so a crossing within that step is found too.
        float previous = f();
        for (int i = 1; i <= steps; ++i)
        {
            Step(dt);
            const float value = f();
            // The strict test on one side and the inclusive one on the other count a sample of
            // exactly zero once. Downward crossings are ignored, so neighbouring entries lie a
            // whole period apart.
            if (previous < 0 && value >= 0)
                crossings.push_back((i - 1 + previous / (previous - value)) * dt);
            previous = value;
        }
        return crossings;
    }
    // Needs at least two crossings, since n crossings enclose n - 1 periods; callers assert this
    // first. Crossings at 1, 3 and 5 s give (5 - 1) / 2 = 2 s.
    static double MeanPeriod(const std::vector<double>& crossings)
    {
        return (crossings.back() - crossings.front()) / double(crossings.size() - 1);
    }
};

TEST_F(PhysicsJointTest, HingedPendulumSwingsWithThePendulumPeriod)
{
    // Length 1 m, 5 degrees: 2 pi sqrt(L / g) up to 0.05 % of amplitude and
    // ball corrections.
    const float length = 1.0f, amplitude = 5 * kPi / 180;
    PhysicsActor bob = Ball(At(length * std::sin(amplitude), -length * std::cos(amplitude), 0));
    // The bob is unrotated, so its anchor is simply its position negated, which puts the pivot at
    // the world origin with no initial error for the joint to correct.
    PhysicsJoint joint = scene.createJoint(HingeToWorld(bob, {-length * std::sin(amplitude), length * std::cos(amplitude), 0}, {0, 0, 0}));
    ASSERT_FALSE(joint.isNull());
    // The bob starts at positive x, so -x starts negative and first rises through zero after a
    // quarter period. The 6 s run holds crossings near 0.5, 2.5 and 4.5 s.
    const std::vector<double> crossings = UpCrossings(0.002f, 3000, [&] { return -bob.getGlobalPosition().x; });
    ASSERT_GE(crossings.size(), 2u);
    const double expected = 2 * M_PI * std::sqrt(length / 9.81);
    EXPECT_NEAR(MeanPeriod(crossings), expected, 0.01 * expected);
}

TEST_F(PhysicsJointTest, HingeAngleIsSideZeroAgainstSideOneRightHanded)
{
    PhysicsActor body = Ball(At(0, 0, 0));
    PhysicsJoint joint = scene.createJoint(HingeToWorld(body, {0, 0, 0}, {0, 0, 0}));
    ASSERT_FALSE(joint.isNull());
    // A quaternion stores half the angle, hence 0.25 for a turn of 0.5 rad.
    PhysicsQuat turn{0, 0, std::sin(0.25f), std::cos(0.25f)}; // 0.5 rad about +z
    body.setGlobalOrientationQuat(turn);
    // No step runs in between, so the angle must follow from the current orientation. The positive
    // sign fixes the convention that side 0 turns against side 1.
    EXPECT_NEAR(joint.getAngle(), 0.5f, 1e-5f);
}

TEST_F(PhysicsJointTest, HingeLimitStopsTheSwingAtFortyFiveDegrees)
{
    // A bob 1 m below the pivot starts with the speed to swing up to 90
    // degrees, v = sqrt(2 g L); the limits at +-45 degrees stop it.
    PhysicsActor swing = Ball(At(0, -1, 0));
    PhysicsRevoluteJointDesc limited = HingeToWorld(swing, {0, 1, 0}, {0, 0, 0});
    limited.flags = kRevoluteLimitEnabled;
    limited.low.value = -kPi / 4;
    limited.high.value = kPi / 4;
    PhysicsJoint hinge = scene.createJoint(limited);
    ASSERT_FALSE(hinge.isNull());
    // From v * v / 2 = g * h, about 4.43 m/s lifts the bob by h = 1 m, level with the pivot, so it
    // is sure to reach the 45 degree limit.
    swing.setLinearVelocity({std::sqrt(2 * 9.81f), 0, 0});
    float highest = 0;
    for (int i = 0; i < 400; ++i)
    {
        Step(0.005f);
        // The absolute value covers both bounds, and the running maximum catches an overshoot that
        // a reading at the end would miss.
        highest = std::max(highest, std::fabs(hinge.getAngle()));
    }
    // The one degree tolerance works both ways: the swing must reach the limit as well as stop
    // there.
    EXPECT_NEAR(highest, kPi / 4, kPi / 180);
}

TEST_F(PhysicsJointTest, AnUnevenLimitHoldsEachBoundOnItsOwnSide)
{
    // Pushed either way about the axis, a body rests at the bound on that side.
    for (float spin : {1e-3f, -1e-3f})
    {
        SCOPED_TRACE(spin);
        Reset();
        scene.setGravity({0, 0, 0});
        PhysicsActor body = Ball(At(0, 0, 0));
        PhysicsRevoluteJointDesc desc = HingeToWorld(body, {0, 0, 0}, {0, 0, 0});
        desc.flags = kRevoluteLimitEnabled;
        // The bounds differ in size so that a mixed-up sign shows: a mirrored range would stop the
        // body at 0.2 or -0.6 instead.
        desc.low.value = -0.2f;
        desc.high.value = 0.6f;
        PhysicsJoint joint = scene.createJoint(desc);
        for (int i = 0; i < 200; ++i)
        {
            // The push is renewed before every step to keep the body against its bound. A torque
            // of 1e-3 on an inertia of 1e-4 gives 10 rad/s², so even 0.6 rad is covered in about
            // 0.35 s of the 1 s run.
            body.addTorque({0, 0, spin});
            Step(0.005f);
        }
        EXPECT_NEAR(joint.getAngle(), spin > 0 ? 0.6f : -0.2f, kPi / 180);
    }
}

TEST_F(PhysicsJointTest, MotorTurnsAtItsTargetVelocity)
{
    scene.setGravity({0, 0, 0});
    PhysicsActor wheel = Ball(At(0, 0, 0));
    PhysicsRevoluteJointDesc desc = HingeToWorld(wheel, {0, 0, 0}, {0, 0, 0});
    desc.flags = kRevoluteMotorEnabled;
    // Half a turn per second, written as degrees over 360 times 2 pi, which gives pi rad/s.
    desc.motor.velTarget = float(180.0 / 360.0 * 2 * M_PI);
    desc.motor.maxForce = 1000;
    ASSERT_FALSE(scene.createJoint(desc).isNull());
    Step(0.01f, 100);
    // The sign matters too: the driven body is side 0, and a positive target turns it in the
    // positive sense about the shared z axis.
    EXPECT_NEAR(wheel.getAngularVelocity().z, kPi, 0.01f * kPi);
}

TEST_F(PhysicsJointTest, SpringJointOscillatesWithTheSpringPeriod)
{
    scene.setGravity({0, 0, 0});
    const float mass = 2, stiffness = 50;
    // Starts 0.3 m beyond the rest length of 1 set below, which gives the spring its amplitude.
    PhysicsActor body = Ball(At(1.3f, 0, 0), mass);
    PhysicsDistanceJointDesc desc;
    desc.actors[0] = body;
    desc.localAnchor[1] = {0, 0, 0};
    // Equal bounds leave a single rest length, so the spring pulls from outside and pushes from
    // inside and the motion is a full oscillation.
    desc.minDistance = desc.maxDistance = 1;
    desc.spring.spring = stiffness;
    desc.flags = kDistanceMaxEnabled | kDistanceMinEnabled | kDistanceSpringEnabled;
    ASSERT_FALSE(scene.createJoint(desc).isNull());
    // Measures the displacement from the rest length. The expected period is 2 pi sqrt(2 / 50),
    // about 1.26 s, so the 6 s run covers several periods.
    const std::vector<double> crossings = UpCrossings(0.002f, 3000, [&] { return body.getGlobalPosition().x - 1; });
    ASSERT_GE(crossings.size(), 2u);
    const double expected = 2 * M_PI * std::sqrt(mass / stiffness);
    EXPECT_NEAR(MeanPeriod(crossings), expected, 0.02 * expected);
}

TEST_F(PhysicsJointTest, DistanceJointHoldsTheRangeWithoutItsSpring)
{
    // Starts inside the allowed range and falls freely for 0.5 m before the upper bound catches
    // it.
    PhysicsActor body = Ball(At(0, -0.5f, 0));
    PhysicsDistanceJointDesc desc;
    desc.actors[0] = body;
    desc.minDistance = 0.2f;
    desc.maxDistance = 1;
    desc.flags = kDistanceMaxEnabled | kDistanceMinEnabled;
    ASSERT_FALSE(scene.createJoint(desc).isNull());
    Step(0.01f, 200);
    const PhysicsVec3 p = body.getGlobalPosition();
    // Without the joint, 2 s of fall would carry the ball almost 20 m down, so a distance of 1 can
    // only come from the bound.
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f, 0.01f);
}

TEST_F(PhysicsJointTest, FreeSixAxisJointConstrainsNothingAndLockedHoldsFast)
{
    PhysicsActor free = Ball(At(0, 0, 0));
    // Its motions stay at their defaults, and the free fall checked below shows that these
    // constrain nothing.
    PhysicsSixAxisJointDesc desc;
    desc.actors[0] = free;
    ASSERT_FALSE(scene.createJoint(desc).isNull());
    PhysicsActor locked = Ball(At(5, 0, 0));
    PhysicsSixAxisJointDesc fixed;
    fixed.actors[0] = locked;
    // The world anchor must match the body's starting place; left at the origin, the locked axes
    // would start 5 m out of position.
    fixed.localAnchor[1] = {5, 0, 0};
    fixed.xMotion = fixed.yMotion = fixed.zMotion = kMotionLocked;
    fixed.swing1Motion = fixed.swing2Motion = fixed.twistMotion = kMotionLocked;
    ASSERT_FALSE(scene.createJoint(fixed).isNull());
    Step(0.01f, 100);
    // One second of free fall: y = -g / 2.
    EXPECT_NEAR(free.getGlobalPosition().y, -9.81f / 2, 0.06f);
    EXPECT_NEAR(locked.getGlobalPosition().y, 0.0f, 1e-3f);
}

TEST_F(PhysicsJointTest, RefusesInvalidDescriptorsWithoutAMessage)
{
    PhysicsActor a = Ball(At(0, 0, 0));
    PhysicsActor b = Ball(At(1, 0, 0));
    PhysicsActor ground = AddFloor();
    const float nan = std::nanf("");
    struct Case
    {
        const char* name;
        // A std::function rather than a plain pointer, because some changes capture the static
        // actor or the NaN value.
        std::function<void(PhysicsSixAxisJointDesc&)> change;
    };
    const Case cases[] = {
        {"both actors the world", [&](auto& d) { d.actors[0] = d.actors[1] = PhysicsActor(); }},
        {"the same actor twice", [&](auto& d) { d.actors[1] = d.actors[0]; }},
        {"only a static actor", [&](auto& d) { d.actors[0] = ground; d.actors[1] = PhysicsActor(); }},
        {"non-finite anchor", [&](auto& d) { d.localAnchor[0].x = nan; }},
        {"infinite axis", [&](auto& d) { d.localAxis[1].y = INFINITY; }},
        {"zero axis", [&](auto& d) { d.localAxis[0] = {0, 0, 0}; }},
        {"zero break force", [&](auto& d) { d.maxForce = 0; }},
        {"negative break torque", [&](auto& d) { d.maxTorque = -1; }},
        {"unknown motion", [&](auto& d) { d.xMotion = 3; }},
        {"limited swing 1 below 0", [&](auto& d) { d.swing1Motion = kMotionLimited; d.swing1Limit.value = -0.1f; }},
        {"limited swing 2 past pi", [&](auto& d) { d.swing2Motion = kMotionLimited; d.swing2Limit.value = 3.2f; }},
        {"limited twist below -pi", [&](auto& d) { d.twistMotion = kMotionLimited; d.twistLimitLow.value = -3.2f; }},
        {"limited twist past pi", [&](auto& d) { d.twistMotion = kMotionLimited; d.twistLimitHigh.value = 3.2f; }},
        {"limited twist low above high",
         [&](auto& d) { d.twistMotion = kMotionLimited; d.twistLimitLow.value = 0.5f; d.twistLimitHigh.value = 0.1f; }},
        {"wide swing beside a free swing",
         [&](auto& d) { d.swing1Motion = kMotionLimited; d.swing1Limit.value = 1.6f; d.swing2Motion = kMotionFree; }},
        {"slerp with a locked angular motion",
         [&](auto& d) { d.flags = kSixAxisSlerpDrive; d.twistMotion = kMotionLocked; }},
        {"restitution above 1", [&](auto& d) { d.linearLimit.restitution = 1.5f; }},
        {"negative drive spring", [&](auto& d) { d.xDrive.spring = -1; }},
        {"non-finite drive target", [&](auto& d) { d.drivePosition.z = nan; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from two distinct dynamic bodies and default settings, so its single
        // change is what gets it refused.
        PhysicsSixAxisJointDesc desc;
        desc.actors[0] = a;
        desc.actors[1] = b;
        c.change(desc);
        EXPECT_TRUE(scene.createJoint(desc).isNull());
    }
    // Checked after all the cases, so a refused joint that still got registered would show here.
    EXPECT_EQ(scene.getNbJoints(), 0u);
    // The accepted edges of the same rules.
    PhysicsSixAxisJointDesc edge;
    edge.actors[0] = a;
    // A swing limit as wide as pi passes here because the other swing is limited too; beside a
    // free swing the table above refuses 1.6, just over pi / 2.
    edge.swing1Motion = edge.swing2Motion = kMotionLimited;
    edge.swing1Limit.value = kPi;
    edge.swing2Limit.value = 0;
    edge.twistMotion = kMotionLimited;
    // Both twist bounds sit exactly on the ends of the allowed range, which are therefore
    // included.
    edge.twistLimitLow.value = -kPi;
    edge.twistLimitHigh.value = kPi;
    EXPECT_FALSE(scene.createJoint(edge).isNull());
    PhysicsDistanceJointDesc distance;
    distance.actors[0] = a;
    distance.spring.damper = -1;
    EXPECT_TRUE(scene.createJoint(distance).isNull());
    // The damper is made valid again so that the negative distance is tested alone.
    distance.spring.damper = 0;
    distance.minDistance = -0.1f;
    EXPECT_TRUE(scene.createJoint(distance).isNull());
    PhysicsRevoluteJointDesc revolute;
    revolute.actors[0] = a;
    revolute.low.restitution = -0.5f;
    EXPECT_TRUE(scene.createJoint(revolute).isNull());
    // Covers the whole test: refused joints are reported by the null handle alone, unlike shapes
    // and actors, which also log an error.
    EXPECT_TRUE(output.entries.empty());
}

TEST_F(PhysicsJointTest, BreaksInTheFirstStepAndTheNotifyDecidesTheRelease)
{
    for (bool answer : {true, false})
    {
        SCOPED_TRACE(answer ? "released" : "kept");
        Reset();
        BreakRecorder notify;
        // The reply decides only what happens to the joint afterwards; in both runs it breaks and
        // the bob falls.
        notify.answer = answer;
        scene.setUserNotify(&notify);
        PhysicsActor bob = Ball(At(0, -1, 0));
        PhysicsRevoluteJointDesc desc = HingeToWorld(bob, {0, 1, 0}, {0, 0, 0});
        // The bob's weight is 9.81 N.
        desc.maxForce = 5;
        int tag = 0;
        desc.userData = &tag;
        PhysicsJoint joint = scene.createJoint(desc);
        ASSERT_FALSE(joint.isNull());
        Step(0.02f);
        // An assertion that ends the test on failure, because the lines below read the first
        // entry.
        ASSERT_EQ(notify.breaks.size(), 1u);
        EXPECT_EQ(notify.breaks[0].second, &tag);
        // The exceeding force times the step: about the weight over 0.02 s.
        EXPECT_NEAR(notify.breaks[0].first, 9.81f * 0.02f, 0.05f);
        EXPECT_EQ(scene.getNbJoints(), answer ? 0u : 1u);
        if (!answer)
        {
            // Asked only when the joint was kept, since in the other run the scene has already
            // released it.
            EXPECT_EQ(joint.getState(), kJointStateBroken);
        }
        Step(0.02f, 5);
        // A kept joint stays in the scene but must not report its break again in later steps.
        EXPECT_EQ(notify.breaks.size(), 1u);
        // Broken, the bob falls.
        EXPECT_LT(bob.getGlobalPosition().y, -1.05f);
        // The recorder dies at the end of this loop pass while the scene lives on, so its pointer
        // is withdrawn first.
        scene.setUserNotify(nullptr);
    }
}

TEST_F(PhysicsJointTest, InfiniteLimitsNeverBreakAndLoadsBelowTheLimitHold)
{
    BreakRecorder notify;
    scene.setUserNotify(&notify);
    PhysicsActor bob = Ball(At(0, -1, 0));
    PhysicsRevoluteJointDesc desc = HingeToWorld(bob, {0, 1, 0}, {0, 0, 0});
    // Roughly twice the 9.81 N weight. The bob starts at rest straight below the pivot, so no
    // swing adds to the load; the torque limit keeps its default.
    desc.maxForce = 20;
    PhysicsJoint joint = scene.createJoint(desc);
    Step(0.02f, 50);
    EXPECT_TRUE(notify.breaks.empty());
    EXPECT_EQ(joint.getState(), kJointStateSimulating);
    scene.setUserNotify(nullptr);
}

TEST_F(PhysicsJointTest, SavesAndLoadsItsDescriptorAndReleasingAnActorBreaksIt)
{
    PhysicsActor a = Ball(At(0, 0, 0));
    PhysicsActor b = Ball(At(1, 0, 0));
    PhysicsDistanceJointDesc desc;
    desc.actors[0] = a;
    desc.actors[1] = b;
    desc.maxDistance = 2;
    desc.flags = kDistanceMaxEnabled;
    PhysicsJoint joint = scene.createJoint(desc);
    ASSERT_FALSE(joint.isNull());
    EXPECT_EQ(joint.getType(), kJointDistance);
    PhysicsRevoluteJointDesc wrongKind;
    // A descriptor of another joint kind is refused through the return value, so callers must
    // check it before using the contents.
    EXPECT_FALSE(joint.saveToDesc(wrongKind));
    PhysicsDistanceJointDesc saved;
    ASSERT_TRUE(joint.saveToDesc(saved));
    EXPECT_EQ(saved.maxDistance, 2);
    // The saved descriptor refers to the same actor, not merely to an equal setup.
    EXPECT_TRUE(saved.actors[1] == b);
    saved.maxDistance = 3;
    EXPECT_TRUE(joint.loadFromDesc(saved));
    PhysicsDistanceJointDesc again;
    joint.saveToDesc(again);
    EXPECT_EQ(again.maxDistance, 3);
    // Other actors are refused by a reload.
    saved.actors[1] = PhysicsActor();
    EXPECT_FALSE(joint.loadFromDesc(saved));
    scene.releaseActor(b);
    // Losing a body breaks the joint without releasing it: the handle still answers and the joint
    // still has to be released below.
    EXPECT_EQ(joint.getState(), kJointStateBroken);
    joint.saveToDesc(again);
    EXPECT_TRUE(again.actors[1].isNull());
    // Even the descriptor just saved from this joint is refused, so a broken joint cannot be
    // revived by a reload.
    EXPECT_FALSE(joint.loadFromDesc(again));
    // Steps the scene while the broken joint is still in it, with one of its bodies gone.
    Step(0.02f, 3);
    scene.releaseJoint(joint);
    EXPECT_EQ(scene.getNbJoints(), 0u);
}

TEST_F(PhysicsJointTest, ProjectionPullsADriftingBodyBack)
{
    scene.setGravity({0, 0, 0});
    PhysicsActor body = Ball(At(0, 0, 0));
    PhysicsSixAxisJointDesc desc;
    desc.actors[0] = body;
    desc.xMotion = desc.yMotion = desc.zMotion = kMotionLocked;
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kMotionLocked;
    desc.projectionMode = 1;
    // The body is moved 0.5 m off below, five times this distance, so projection has to act.
    desc.projectionDistance = 0.1f;
    PhysicsJoint joint = scene.createJoint(desc);
    ASSERT_FALSE(joint.isNull());
    body.setGlobalPosition({0.5f, 0, 0});
    // A single step must bring the error from 0.5 m to under 0.1 m.
    Step(0.01f);
    EXPECT_LT(std::fabs(body.getGlobalPosition().x), 0.1f);
}

TEST_F(PhysicsJointTest, ChainRunsBitIdenticallyTwice)
{
    const auto run = [this] {
        // Both runs must start from the same state, so the scene is reset before anything is
        // built.
        Reset();
        std::vector<PhysicsActor> links;
        // Null for the first link, which therefore hangs from the world.
        PhysicsActor previous;
        for (int i = 0; i < 10; ++i)
        {
            // Link i is centred at 0.5 * i + 0.25 with a half-length of 0.25: link 0 spans 0 to
            // 0.5 and link 1 spans 0.5 to 1, so neighbouring ends meet at the hinge.
            PhysicsActor link = AddDynamic({BoxShape(0.25f, 0.05f, 0.05f)}, At(0.5f * float(i) + 0.25f, 0, 0));
            PhysicsRevoluteJointDesc desc;
            desc.actors[0] = link;
            desc.actors[1] = previous;
            desc.localAxis[0] = desc.localAxis[1] = {0, 0, 1};
            desc.localNormal[0] = desc.localNormal[1] = {1, 0, 0};
            desc.localAnchor[0] = {-0.25f, 0, 0};
            // The first link is pinned at the world origin, later ones at the right-hand end of
            // the link before.
            desc.localAnchor[1] = previous.isNull() ? PhysicsVec3{0, 0, 0} : PhysicsVec3{0.25f, 0, 0};
            // The lambda returns a value, and the ASSERT macros work only in functions returning
            // void.
            EXPECT_FALSE(scene.createJoint(desc).isNull());
            links.push_back(link);
            previous = link;
        }
        Step(1.0f / 60, 600);
        std::vector<PhysicsPose> poses;
        for (PhysicsActor& link : links)
            poses.push_back(link.getGlobalPose());
        return poses;
    };
    const std::vector<PhysicsPose> first = run();
    const std::vector<PhysicsPose> second = run();
    ASSERT_EQ(first.size(), second.size());
    // Compares memory without any tolerance. The size assertion above keeps the read within both
    // arrays.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(PhysicsPose)), 0);
    // The chain swung: it is not where it started.
    EXPECT_LT(first.back().position.y, -1.0f);
}
} // namespace
