/*
 * Steps the physics by hand and through the player loop, then compares the transforms with the
 * poses of the kit's actors. A fixed step simulates and writes the poses of moving bodies back,
 * parents before children. Between steps, bodies with an interpolation mode show a blended or
 * predicted pose, which is undone before the next step. The loop tests wrap the installed
 * callbacks with a trace to check the order of these calls within a frame. The trace pointer and
 * the saved callbacks are shared at namespace scope and are set up again for each loop test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"

namespace
{
constexpr float kGravity = 9.81f;
// The expected positions are worked out from this value, so the free-fall test first checks that
// the engine's clock uses the same step.
constexpr float kFixedStep = 0.02f;

class PhysicsFixedStepTest : public PhysicsWorldTest
{
};

// The kit integrates velocity first, then position (semi-implicit Euler):
// after n steps of dt a body dropped from rest is at y0 - g dt^2 n(n+1)/2.
TEST_F(PhysicsFixedStepTest, AFallingBodyFollowsTheDiscreteFreeFall)
{
    Vorna::GameObject* ball = MakeObject("ball", Vector3f(0, 10, 0));
    Rigidbody* body = AddBody(*ball);
    AddBox(*ball, Vector3f(0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(body->HasActor());
    ASSERT_FLOAT_EQ(Time().GetFixedDeltaTime(), kFixedStep);
    for (int n = 1; n <= 50; ++n)
    {
        Manager().FixedUpdate();
        // After step 1 the body is at 10 - 9.81 * 0.0004 = 9.996076, and after step 50 at 10 -
        // 0.003924 * 1275, about 4.997. The sum is done in double so that its own rounding stays
        // far below the tolerance.
        const double expected = 10.0 - double(kGravity) * kFixedStep * kFixedStep * n * (n + 1) / 2.0;
        const Vector3f position = ball->GetTransform()->GetPosition();
        // An assertion ends the test at the first step that drifts, since all later steps would
        // fail as well.
        ASSERT_NEAR(position.y, expected, 1e-4) << "step " << n;
        ASSERT_EQ(position.x, 0.0f);
    }
}

// A small level: a ground, a stack of crates, a tilted plank, run twice from
// scratch. The transforms must agree bit for bit.
std::vector<uint32_t> PlayLevel(PhysicsWorldTest& test, std::function<Vorna::GameObject*(const std::string&, Vector3f, Quaternionf)> make,
                                std::function<void(Vorna::GameObject&)> body, std::function<void(Vorna::GameObject&, Vector3f)> box,
                                std::function<void()> step)
{
    // Holds the moving objects whose poses are compared. The ground has no body and never moves,
    // so it is left out.
    std::vector<Vorna::GameObject*> objects;
    // The ground box is 1 high and centred at -0.5, so its top lies at y = 0. The first crate,
    // centred at 0.5, starts exactly on it.
    Vorna::GameObject* ground = make("ground", Vector3f(0, -0.5f, 0), Quaternionf::Identity());
    box(*ground, Vector3f(20, 1, 20));
    for (int i = 0; i < 6; ++i)
    {
        // The crates lean and turn a little more with height, with a gap of 0.05 between them.
        // Crate 2, for example, starts at (0.2, 2.6, 0.1). The uneven stack gives the solver many
        // contacts whose order could change the result.
        Vorna::GameObject* crate =
            make("crate" + std::to_string(i), Vector3f(0.1f * i, 0.5f + 1.05f * i, 0.05f * i), EulerToQuaternion(Vector3f(0, 0.3f * i, 0)));
        body(*crate);
        box(*crate, Vector3f(1, 1, 1));
        objects.push_back(crate);
    }
    Vorna::GameObject* plank = make("plank", Vector3f(2, 3, 0), EulerToQuaternion(Vector3f(0, 0, 0.4f)));
    body(*plank);
    box(*plank, Vector3f(3, 0.2f, 1));
    objects.push_back(plank);
    for (int i = 0; i < 150; ++i)
        step();
    // The run did something: the plank fell onto the ground.
    EXPECT_LT(plank->GetTransform()->GetPosition().y, 1.0f);
    // Bit patterns are stricter than float comparison, which takes 0.0 and -0.0 as equal. Seven
    // objects with seven floats each give 49 words.
    std::vector<uint32_t> bits;
    for (Vorna::GameObject* object : objects)
    {
        Vector3f p;
        Quaternionf q;
        object->GetTransform()->GetPositionAndRotation(p, q);
        for (float f : {p.x, p.y, p.z, q.x, q.y, q.z, q.w})
        {
            uint32_t b;
            memcpy(&b, &f, 4);
            bits.push_back(b);
        }
    }
    return bits;
}

TEST_F(PhysicsFixedStepTest, TheSameLevelPlayedTwiceGivesBitIdenticalTransforms)
{
    // PlayLevel is a free function, so the fixture's helpers are passed to it as lambdas. Both
    // runs use the same ones and so issue the same calls in the same order.
    const auto make = [this](const std::string& name, Vector3f p, Quaternionf q) { return MakeObject(name, p, q); };
    const auto body = [this](Vorna::GameObject& o) { AddBody(o); };
    const auto box = [this](Vorna::GameObject& o, Vector3f size) { AddBox(o, size); };
    const auto step = [this] { Manager().FixedUpdate(); };
    const std::vector<uint32_t> first = PlayLevel(*this, make, body, box, step);

    // Tear the world down as a fresh start would, and play again.
    m_Harness.reset();
    ReleaseMessageHandler();
    // The pointer is cleared so that SetUp starts without a manager from the first run. State
    // carried over could change the second run and break the comparison.
    m_Manager = nullptr;
    SetUp();
    const std::vector<uint32_t> second = PlayLevel(*this, make, body, box, step);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(first, second);
}

// Checks that write-back goes by depth in the hierarchy and not by the order in which the bodies
// were made.
TEST_F(PhysicsFixedStepTest, NestedBodiesAreWrittenBackParentFirst)
{
    // The child's body is made before its parent's.
    Vorna::GameObject* parent = MakeObject("parent", Vector3f(0, 5, 0), Quaternionf::Identity(), nullptr, false);
    Vorna::GameObject* child = MakeObject("child", Vector3f(2, 0, 0), Quaternionf::Identity(), parent, true);
    parent->Activate();
    Rigidbody* childBody = AddBody(*child, 1.0f, false);
    Rigidbody* parentBody = AddBody(*parent, 1.0f, true);
    // The child drifts along x without gravity while its parent falls, so the two poses separate
    // from the first step on.
    childBody->SetVelocity(Vector3f(1, 0, 0));
    // The bucket number is the depth of the object: the parent lands in 0 and the child in 1,
    // although the child's body was added first.
    EXPECT_EQ(Manager().GetDepthBucket(0).Count(), 1);
    EXPECT_EQ(Manager().GetDepthBucket(1).Count(), 1);

    for (int i = 0; i < 5; ++i)
        Manager().FixedUpdate();
    // Each transform shows its own actor's pose: the parent moving after the
    // child would have carried the child along.
    EXPECT_EQ(parent->GetTransform()->GetPosition().y, parentBody->GetPosition().y);
    // In the wrong order, the parent's last drop of 5 * 0.003924, about 0.02, would be added to
    // the child's height. That is far more than the tolerance.
    const Vector3f childWorld = child->GetTransform()->GetPosition();
    EXPECT_NEAR(childWorld.x, childBody->GetPosition().x, 1e-5);
    EXPECT_NEAR(childWorld.y, childBody->GetPosition().y, 1e-5);
    EXPECT_NEAR(childWorld.y, 5.0f, 1e-5);  // the child does not fall
}

// Three bodies meet one step: a sleeping one, a kinematic one led by its transform, and a
// kinematic one led by MovePosition. Of these, the last is the one whose transform the step may
// change.
TEST_F(PhysicsFixedStepTest, SleepingAndTransformDrivenBodiesAreNotWrittenBack)
{
    Vorna::GameObject* sleeper = MakeObject("sleeper", Vector3f(0, 4, 0));
    Rigidbody* sleeping = AddBody(*sleeper);
    Vorna::GameObject* driven = MakeObject("driven", Vector3f(5, 4, 0));
    Rigidbody* kinematic = AddBody(*driven, 1.0f, true, 0, true);
    Vorna::GameObject* moved = MakeObject("moved", Vector3f(9, 4, 0));
    Rigidbody* target = AddBody(*moved, 1.0f, true, 0, true);
    ASSERT_TRUE(kinematic->IsTransformDriven());

    // Actor and transform are set apart on purpose, at heights 1 and 4. If the sleeping body were
    // written back, its transform would jump to 1.
    sleeping->GetActor().setGlobalPosition({0, 1, 0});
    sleeping->GetActor().putToSleep();
    // The transform moves to 8 without sending the change message. A write-back of the actor's old
    // pose would pull it down to 4 again.
    driven->GetTransform()->SetPositionWithoutNotification(Vector3f(5, 8, 0));
    driven->GetTransform()->MarkChangedRecursive();
    target->MovePosition(Vector3f(9, 7, 0));
    // MovePosition hands the lead from the transform to the actor, and that makes this body
    // eligible for write-back.
    EXPECT_FALSE(target->IsTransformDriven());

    Manager().FixedUpdate();
    EXPECT_EQ(sleeper->GetTransform()->GetPosition().y, 4.0f);
    EXPECT_EQ(driven->GetTransform()->GetPosition().y, 8.0f);
    EXPECT_NEAR(moved->GetTransform()->GetPosition().y, 7.0f, 1e-5);
}

// Both objects get the same body and velocity and differ in the recorder's mask alone, so the mask
// must decide who receives the notice.
TEST_F(PhysicsFixedStepTest, VelocityNoticesGoOnlyToObjectsThatAskForThem)
{
    Vorna::GameObject* asks = MakeObject("asks", Vector3f(0, 4, 0));
    AddBody(*asks, 1.0f, false)->SetVelocity(Vector3f(0, 0, 2));
    MessageRecorder* listener = AddRecorder(*asks, kSupportsVelocityChange);
    Vorna::GameObject* silent = MakeObject("silent", Vector3f(3, 4, 0));
    AddBody(*silent, 1.0f, false)->SetVelocity(Vector3f(0, 0, 2));
    MessageRecorder* other = AddRecorder(*silent, 0);
    Manager().FixedUpdate();
    EXPECT_EQ(listener->received, std::vector<std::string>{"OnDidVelocityChange 0 0 2"});
    EXPECT_TRUE(other->received.empty());
}

// --- Interpolation ---

struct Spinner
{
    // The transform of this object holds the pose that is shown, which may differ from the
    // simulated one between steps.
    Vorna::GameObject* object;
    // Gives the simulated pose of the actor, against which the shown pose is checked.
    Rigidbody* body;
};

// Mode 1 blends between the last two poses and mode 2 runs ahead from the last one. The body moves
// at constant speed, so both results can be calculated exactly.
class PhysicsInterpolationTest : public PhysicsWorldTest
{
protected:
    /// A weightless body moving along x at 1 m/s and turning about y at w.
    Spinner MakeSpinner(int mode, float angularSpeed)
    {
        Vorna::GameObject* object = MakeObject("spinner", Vector3f(0, 2, 0));
        Rigidbody* body = AddBody(*object, 1.0f, false, mode);
        // Angular drag would slow the turn from step to step, and the expected yaw relies on a
        // constant rate.
        body->SetAngularDrag(0.0f);
        body->SetVelocity(Vector3f(1, 0, 0));
        body->SetAngularVelocity(Vector3f(0, angularSpeed, 0));
        return {object, body};
    }
    // Holds for turns about y alone, where q.y is the sine and q.w the cosine of half the angle. A
    // yaw of 0.04 gives about 0.02 and 0.9998, and doubling the arc tangent returns 0.04.
    static float YawOf(const Quaternionf& q) { return 2.0f * std::atan2(q.y, q.w); }
};

TEST_F(PhysicsInterpolationTest, HalfwayBetweenStepsTable)
{
    const struct
    {
        int mode;
        float angularSpeed;
    } cases[] = {{1, 2.0f}, {2, 2.0f}, {2, 0.0f}, {1, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " w " + std::to_string(c.angularSpeed));
        // A new world for each case sets the clock back, so that the frame at time 0 runs its one
        // step again.
        TearDown();
        SetUp();
        Spinner s = MakeSpinner(c.mode, c.angularSpeed);
        ASSERT_NE(s.body->GetInterpolationRecord(), nullptr);
        // StepTo returns how many fixed steps the frame ran. Checking it ensures that the poses
        // read next belong to the intended steps.
        ASSERT_EQ(StepTo(0.0), 1);
        const Vector3f before = s.body->GetPosition();
        const float yawBefore = YawOf(s.body->GetRotation());
        ASSERT_EQ(StepTo(0.02), 1);
        const Vector3f after = s.body->GetPosition();
        const float yawAfter = YawOf(s.body->GetRotation());
        // No step is due; the frame is half a step past the fixed clock.
        ASSERT_EQ(StepTo(0.03), 0);
        Vector3f shown;
        Quaternionf shownRotation;
        s.object->GetTransform()->GetPositionAndRotation(shown, shownRotation);
        if (c.mode == 1)
        {
            // The body is at 0.02 after the first step and 0.04 after the second, so halfway shows
            // 0.03. At rate 2 the yaws are 0.04 and 0.08, and 0.06 is shown.
            EXPECT_NEAR(shown.x, (before.x + after.x) / 2, 1e-5);
            EXPECT_NEAR(YawOf(shownRotation), (yawBefore + yawAfter) / 2, 1e-5);
        }
        else
        {
            // Running ahead adds 0.01 s at 1 m/s: 0.04 becomes 0.05. At rate 2 the yaw goes from
            // 0.08 to 0.10.
            EXPECT_NEAR(shown.x, after.x + 0.01f, 1e-5);
            EXPECT_NEAR(YawOf(shownRotation), yawAfter + c.angularSpeed * 0.01f, 1e-5);
            // Without a turn rate the rotation must pass through unchanged, so it is compared
            // exactly and not within a tolerance.
            if (c.angularSpeed == 0.0f)
            {
                const Quaternionf actor = s.body->GetRotation();
                EXPECT_EQ(shownRotation.x, actor.x);
                EXPECT_EQ(shownRotation.y, actor.y);
                EXPECT_EQ(shownRotation.w, actor.w);
            }
        }
        // The next step's restore puts the actor's pose back first.
        ASSERT_EQ(StepTo(0.04), 1);
    }
}

TEST_F(PhysicsInterpolationTest, AQuarterAndThreeQuartersOfAStep)
{
    // Between the step's two poses at a quarter and three quarters of the
    // way: unlike the halfway point, these tell the pose before the step
    // from the pose after it, for the position and the rotation alike.
    for (const double fraction : {0.25, 0.75})
    {
        SCOPED_TRACE(fraction);
        TearDown();
        SetUp();
        Spinner s = MakeSpinner(1, 2.0f);
        ASSERT_EQ(StepTo(0.0), 1);
        const Vector3f before = s.body->GetPosition();
        const float yawBefore = YawOf(s.body->GetRotation());
        ASSERT_EQ(StepTo(0.02), 1);
        const Vector3f after = s.body->GetPosition();
        const float yawAfter = YawOf(s.body->GetRotation());
        // Guards the yaw check below: rate 2 for 0.02 s gives 0.04, enough to tell the two poses
        // apart.
        ASSERT_GT(yawAfter - yawBefore, 0.03f);
        ASSERT_EQ(StepTo(0.02 + 0.02 * fraction), 0);
        Vector3f shown;
        Quaternionf shownRotation;
        s.object->GetTransform()->GetPositionAndRotation(shown, shownRotation);
        // With poses 0.02 and 0.04, a quarter shows 0.025. If the two poses were swapped, it would
        // show 0.035.
        EXPECT_NEAR(shown.x, before.x + (after.x - before.x) * float(fraction), 1e-5);
        EXPECT_NEAR(YawOf(shownRotation), yawBefore + (yawAfter - yawBefore) * float(fraction), 1e-5);
    }
}

TEST_F(PhysicsInterpolationTest, TheFractionIsClampedWhenTheFixedStepIsLoweredAfterTheSteps)
{
    // A frame's steps have run at 0.02 s; a script then lowers the step to
    // 0.004 s. The frame is 0.01 s past the fixed clock, two and a half new
    // steps: the pose shown stops at the step's end, never beyond it.
    for (const int mode : {1, 2})
    {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        Spinner s = MakeSpinner(mode, 2.0f);
        ASSERT_EQ(StepTo(0.0), 1);
        ASSERT_EQ(StepTo(0.02), 1);
        const Vector3f after = s.body->GetPosition();
        const float yawAfter = YawOf(s.body->GetRotation());
        Time().SetFixedDeltaTime(0.004f);
        Time().SetTime(Time().GetFixedClock().currentTime + 0.01);
        // Called directly because StepTo would first run steps of the new length, and the fraction
        // would then no longer exceed 1.
        Manager().InterpolatePoses();
        Vector3f shown;
        Quaternionf shownRotation;
        s.object->GetTransform()->GetPositionAndRotation(shown, shownRotation);
        if (mode == 1)
        {
            // Unclamped, the fraction 0.01 / 0.004 = 2.5 would give 0.02 + 2.5 * 0.02 = 0.07
            // instead of 0.04.
            EXPECT_NEAR(shown.x, after.x, 1e-5);
            EXPECT_NEAR(YawOf(shownRotation), yawAfter, 1e-5);
        }
        else
        {
            // Extrapolation runs on the time past the step, not its fraction.
            EXPECT_NEAR(shown.x, after.x + 0.01f, 1e-5);
            EXPECT_NEAR(YawOf(shownRotation), yawAfter + 2.0f * 0.01f, 1e-5);
        }
    }
}

TEST_F(PhysicsInterpolationTest, ATeleportedBodyKeepsItsPoseUntilTheNextStep)
{
    Spinner s = MakeSpinner(1, 0.0f);
    StepTo(0.0);
    StepTo(0.02);
    const Vector3f shownBefore = s.object->GetTransform()->GetPosition();
    s.body->SetPosition(Vector3f(30, 2, 0));
    // Setting skip stops the blend for this body. Otherwise the frame at 0.03 would mix poses from
    // before the teleport with the new one.
    EXPECT_EQ(s.body->GetInterpolationRecord()->skip, 1);
    StepTo(0.03);
    EXPECT_EQ(s.object->GetTransform()->GetPosition().x, shownBefore.x);
    // The next step starts from the teleported pose: the frame sits on the
    // step (t = 0), so the transform shows the pose before it.
    StepTo(0.04);
    EXPECT_EQ(s.body->GetInterpolationRecord()->skip, 0);
    // The actor has moved on by 1 m/s * 0.02 s from x = 30, while the transform still shows where
    // that step began.
    EXPECT_NEAR(s.body->GetPosition().x, 30.02f, 1e-4);
    EXPECT_NEAR(s.object->GetTransform()->GetPosition().x, 30.0f, 1e-4);
}

// MovePosition asks for a move that the next step carries out, so the recorded poses stay valid.
// SetPosition changes the pose at once and makes them stale.
TEST_F(PhysicsInterpolationTest, MovePositionLeavesSkipAloneSetPositionSetsIt)
{
    Spinner s = MakeSpinner(1, 0.0f);
    StepTo(0.0);
    ASSERT_EQ(s.body->GetInterpolationRecord()->skip, 0);
    s.body->MovePosition(Vector3f(4, 2, 0));
    EXPECT_EQ(s.body->GetInterpolationRecord()->skip, 0);
    s.body->SetPosition(Vector3f(5, 2, 0));
    EXPECT_EQ(s.body->GetInterpolationRecord()->skip, 1);
}

TEST_F(PhysicsInterpolationTest, AfterHoursOfPlayTheFractionOfAStepIsKept)
{
    // After 100,000 s the clocks' float values are 1/128 s apart at best;
    // the fraction must come from their double difference.
    Spinner s = MakeSpinner(2, 0.0f);
    Time().SetTime(100000.0);
    int steps = 0;
    // Advances the clock alone and leaves the simulation out, since about five million real steps
    // would take too long. One FixedUpdate afterwards supplies the poses.
    while (Time().StepFixedTime())
        ++steps;
    ASSERT_GT(steps, 4000000);
    const double fixed = Time().GetFixedClock().currentTime;
    Manager().FixedUpdate();
    const Vector3f actor = s.body->GetPosition();
    Time().SetTime(fixed + 0.01);
    Manager().InterpolatePoses();
    // Float times would turn the 0.01 s into a multiple of 1/128 s, such as 0.0078. The error
    // would be at least 0.002, ten times the tolerance.
    EXPECT_NEAR(s.object->GetTransform()->GetPosition().x, actor.x + 0.01f, 2e-4);
}

TEST_F(PhysicsInterpolationTest, SleepingBodiesAreNotInterpolated)
{
    Spinner s = MakeSpinner(2, 0.0f);
    StepTo(0.0);
    StepTo(0.02);
    // The frame lies exactly on the step here, so nothing is added yet. An awake body in mode 2
    // would be shown 0.01 further on at time 0.03.
    const float shown = s.object->GetTransform()->GetPosition().x;
    s.body->GetActor().putToSleep();
    StepTo(0.03);
    EXPECT_EQ(s.object->GetTransform()->GetPosition().x, shown);
}

// --- The loop ---

std::vector<std::string>* s_Trace = nullptr;
// The callbacks as SetUp found them. The replacements are lambdas without captures, so what they
// need has to live at namespace scope.
PlayerLoopCallbacks s_Installed;

// Does nothing without a trace, so wrapped callbacks and hooks that run after TearDown has cleared
// the pointer write nowhere.
void Note(const char* what)
{
    if (s_Trace)
        s_Trace->push_back(what);
}

class PhysicsLoopTest : public PhysicsWorldTest
{
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        s_Trace = &m_Trace;
        PlayerLoopCallbacks& loop = GetPlayerLoopCallbacks();
        // The copy must be taken before the entries are replaced, or each wrapper would call
        // itself without end. It follows the base SetUp, so the saved entries are those of the
        // current world.
        s_Installed = loop;
        loop.PhysicsResetInterpolatedPoses = [] { Note("restore"); s_Installed.PhysicsResetInterpolatedPoses(); };
        loop.PhysicsFixedUpdate = [] { Note("physics step"); s_Installed.PhysicsFixedUpdate(); };
        loop.PhysicsInterpolateBodies = [] { Note("interpolate"); s_Installed.PhysicsInterpolateBodies(); };
        loop.PhysicsZeroTimeStep = [] { Note("zero step"); s_Installed.PhysicsZeroTimeStep(); };
        // These steps have no physics callback to wrap, so the loop's observer hook records them.
        // Other steps are ignored, to keep them out of the expected lists.
        GetPlayerLoopHooks().observeStep = [](PlayerLoopStep step) {
            switch (step)
            {
            case PlayerLoopStep::TimeUpdate: Note("frame"); break;
            case PlayerLoopStep::FixedStepBehaviours: Note("fixed behaviours"); break;
            case PlayerLoopStep::FixedStepDelayedCalls: Note("delayed calls 1"); break;
            default: break;
            }
        };
    }
    void TearDown() override
    {
        // Cleared before the base tears down, because the trace is a member of this fixture and
        // must not be written to once it is gone.
        s_Trace = nullptr;
        PhysicsWorldTest::TearDown();
    }
    std::vector<std::string> m_Trace;
};

TEST_F(PhysicsLoopTest, FixedStepsRestoreOnceStepBeforeDelayedCallsAndInterpolateEveryFrame)
{
    Vorna::GameObject* ball = MakeObject("ball", Vector3f(0, 10, 0));
    AddBody(*ball, 1.0f, true, 1);
    // Frames of 0.05 s: two or three fixed steps each; then frames of 0.005 s,
    // most with none.
    m_Harness->RunFrames(4, 0.05);
    m_Harness->RunFrames(4, 0.005);

    std::vector<std::vector<std::string>> frames;
    // Cuts the trace into frames at each "frame" entry. Anything noted before the first one
    // belongs to no frame and is dropped.
    for (const std::string& entry : m_Trace)
    {
        if (entry == "frame")
            frames.emplace_back();
        else if (!frames.empty())
            frames.back().push_back(entry);
    }
    ASSERT_EQ(frames.size(), 8u);
    int framesWithoutStep = 0, framesWithSeveral = 0;
    for (const std::vector<std::string>& frame : frames)
    {
        std::vector<std::string> expected;
        // The step count is taken from the trace and the rest of the frame is rebuilt from it. Two
        // steps give: restore, then twice the group of three, then interpolate.
        const int steps = int(std::count(frame.begin(), frame.end(), "physics step"));
        for (int i = 0; i < steps; ++i)
        {
            if (i == 0)
                expected.push_back("restore");
            expected.insert(expected.end(), {"fixed behaviours", "physics step", "delayed calls 1"});
        }
        expected.push_back("interpolate");
        EXPECT_EQ(frame, expected);
        framesWithoutStep += steps == 0;
        framesWithSeveral += steps >= 2;
    }
    // These counts prove that both kinds of frame occurred. Otherwise the order check could pass
    // without having seen them.
    EXPECT_GT(framesWithoutStep, 0);
    EXPECT_GT(framesWithSeveral, 0);
    EXPECT_LT(ball->GetTransform()->GetPosition().y, 10.0f);
}

TEST_F(PhysicsLoopTest, AtTimeScaleZeroOnlyTheZeroStepRunsAndReportsStillArrive)
{
    Vorna::GameObject* zone = MakeObject("zone");
    AddBox(*zone, Vector3f(4, 4, 4), Vector3f(0, 0, 0), true);
    MessageRecorder* recorder = AddRecorder(*zone, 0);
    Time().SetTimeScale(0.0f);
    m_Harness->RunFrames(3, 0.02);
    // The frames so far ran before the crate existed. Clearing leaves exactly the three frames
    // that follow.
    m_Trace.clear();

    // A body placed into the trigger while time stands still.
    Vorna::GameObject* crate = MakeObject("crate", Vector3f(0, 0.5f, 0));
    Rigidbody* body = AddBody(*crate);
    AddBox(*crate);
    m_Harness->RunFrames(3, 0.02);
    // No restore, fixed behaviours or physics step appears. The zero step takes their place and is
    // what delivers the trigger report.
    EXPECT_EQ(m_Trace, (std::vector<std::string>{"frame", "zero step", "interpolate", "frame", "zero step",
                                                 "interpolate", "frame", "zero step", "interpolate"}));
    ASSERT_FALSE(recorder->received.empty());
    EXPECT_EQ(recorder->received[0], "OnTriggerEnter crate");
    // The crate has gravity, so the unchanged height shows that the zero step finds overlaps
    // without moving anything.
    EXPECT_EQ(crate->GetTransform()->GetPosition().y, 0.5f);
    EXPECT_EQ(body->GetPosition().y, 0.5f);
}
}  // namespace
