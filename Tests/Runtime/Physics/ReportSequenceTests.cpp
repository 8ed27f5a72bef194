// Trigger, collision and joint-break reports recorded per game object and
// compared as lists; and two closed-form oracles of the materials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsReports.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/SpringJoint.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using namespace PhysicsKit;

/// The tests play the kit's part of a break on spring joints without a
/// body (and so without a kit joint).
using TestSpringJoint = SpringJoint;

class ReportSequenceTest : public PhysicsWorldTest
{
protected:

    // The fields are written between Reset, which fills in defaults, and FinishLoad, which must
    // see the final values. One friction number serves as both the static and the dynamic
    // coefficient, so a formula with a single mu holds whether the surfaces stick or slide.
    PhysicMaterial* Material(float bounciness, float friction)
    {
        auto* material = static_cast<PhysicMaterial*>(
            CreateObjectFromCode(PhysicMaterial::kClassId, 0, kMemBaseObject, 0));
        material->Reset();
        material->bounciness = bounciness;
        material->dynamicFriction = material->staticFriction = friction;
        material->FinishLoad(kFinishLoadCreatedFromCode);
        return material;
    }

    PhysicsUserNotify& Notify()
    {
        PhysicsUserNotify* notify = Main().getUserNotify();
        EXPECT_NE(notify, nullptr);
        return *notify;
    }
};

/// The list with runs of one message collapsed into one entry.
std::vector<std::string> Collapsed(const std::vector<std::string>& messages)
{
    std::vector<std::string> out;
    // Only neighbours are compared: A A B A gives A B A. A test no longer depends on how many
    // steps a touch lasts, but stays strict about the order of its phases.
    for (const std::string& message : messages)
        if (out.empty() || out.back() != message)
            out.push_back(message);
    return out;
}

using Strings = std::vector<std::string>;

// The trigger sits on A while its body sits on the parent, so the enter goes to both objects. B is
// static and is told the name of the trigger's own object, A, and not that of the body.
TEST_F(ReportSequenceTest, ATriggerOnABodysChildEnteredByAStaticCollider)
{
    Vorna::GameObject* car = MakeObject("car");
    AddBody(*car, 1.0f, false);
    MessageRecorder* carScript = AddRecorder(*car, 0);
    Vorna::GameObject* a = MakeObject("A", Vector3f(0, 1, 0), Quaternionf::Identity(), car);
    AddBox(*a, Vector3f(1, 1, 1), Vector3f(0, 0, 0), true);
    MessageRecorder* aScript = AddRecorder(*a, 0);
    Vorna::GameObject* b = MakeObject("B", Vector3f(0, 1.5f, 0));
    AddBox(*b);
    MessageRecorder* bScript = AddRecorder(*b, 0);
    FixedSteps(1);
    EXPECT_EQ(aScript->received, Strings{"OnTriggerEnter B"});
    EXPECT_EQ(carScript->received, Strings{"OnTriggerEnter B"});
    EXPECT_EQ(bScript->received, Strings{"OnTriggerEnter A"});
}

// Each object hears one message per record, whichever of the two triggers the record names. The
// expected lists are therefore built from the queue: two records would give drone the message
// "OnTriggerEnter zone" twice.
TEST_F(ReportSequenceTest, TwoTriggersInformBothSidesAndTheBodysChild)
{
    Vorna::GameObject* zone = MakeObject("zone");
    AddBox(*zone, Vector3f(4, 4, 4), Vector3f(0, 0, 0), true);
    MessageRecorder* zoneScript = AddRecorder(*zone, 0);
    Vorna::GameObject* drone = MakeObject("drone", Vector3f(0, 0, 0));
    AddBody(*drone, 1.0f, false);
    MessageRecorder* droneScript = AddRecorder(*drone, 0);
    Vorna::GameObject* probe = MakeObject("probe", Vector3f(0, 0.5f, 0), Quaternionf::Identity(), drone);
    AddBox(*probe, Vector3f(1, 1, 1), Vector3f(0, 0, 0), true);
    MessageRecorder* probeScript = AddRecorder(*probe, 0);
    // One record per trigger shape that the other touches; count them.
    Main().simulate(Time().GetFixedDeltaTime());
    Main().fetchResults(true);
    const std::vector<TriggerEventRecord> records = Manager().GetTriggerQueue();
    Manager().ProcessReports();
    ASSERT_FALSE(records.empty());
    Strings zoneExpected, droneExpected, probeExpected;
    for (const TriggerEventRecord& record : records)
    {
        ASSERT_EQ(record.status, kTriggerEnter);
        // The zone has no body and the probe's body is on drone, so the two cases differ in which
        // of the rules below reaches drone: rule 2 when the zone is the trigger, rule 4 when the
        // probe is.
        const bool zoneIsTrigger = record.trigger->GetGameObject() == zone;
        // 1: the trigger's object; 2: the other's body's object; 3: the
        // other's own object when it is a trigger on another object than its
        // body; 4: the trigger's body's object when it is another object.
        if (zoneIsTrigger)
        {
            zoneExpected.push_back("OnTriggerEnter probe");
            droneExpected.push_back("OnTriggerEnter zone");
            probeExpected.push_back("OnTriggerEnter zone");
        }
        else
        {
            probeExpected.push_back("OnTriggerEnter zone");
            zoneExpected.push_back("OnTriggerEnter probe");
            droneExpected.push_back("OnTriggerEnter zone");
        }
    }
    EXPECT_EQ(zoneScript->received, zoneExpected);
    EXPECT_EQ(droneScript->received, droneExpected);
    EXPECT_EQ(probeScript->received, probeExpected);
}

TEST_F(ReportSequenceTest, AGroup0BodyAgainstAGroup2BodyHearsEnterStayExit)
{
    Vorna::GameObject* deck = MakeObject("deck", Vector3f(0, -0.5f, 0));
    AddBody(*deck, 1.0f, false, 0, true);
    AddBox(*deck, Vector3f(10, 1, 10));
    MessageRecorder* deckScript = AddRecorder(*deck, 0);
    Vorna::GameObject* crate = MakeObject("crate", Vector3f(0, 0.52f, 0));
    Rigidbody* crateBody = AddBody(*crate);
    AddBox(*crate);
    // Only the crate's recorder asks for stay messages, yet the deck's recorder is expected to
    // hear them too: what one party asks for is dispatched to both.
    MessageRecorder* crateScript = AddRecorder(*crate, kSupportsCollisionStay);
    ASSERT_EQ(crateBody->GetActor().getGroup(), 2);
    for (int i = 0; i < 10; ++i)
        FixedSteps(1);
    // Lifting the crate far above the deck ends the touch. The move alone reports nothing; the
    // steps after it let the simulation notice the lost contact and dispatch the exit.
    crateBody->SetPosition(Vector3f(0, 20, 0));
    crateBody->SetVelocity(Vector3f(0, 0, 0));
    for (int i = 0; i < 3; ++i)
        FixedSteps(1);
    EXPECT_EQ(Collapsed(crateScript->received),
              (Strings{"OnCollisionEnter deck", "OnCollisionStay deck", "OnCollisionExit deck"}));
    EXPECT_EQ(Collapsed(deckScript->received),
              (Strings{"OnCollisionEnter crate", "OnCollisionStay crate", "OnCollisionExit crate"}));
    // Collapsed shows a single stay and a stay per step alike, so the raw list is counted to prove
    // that the message repeats.
    EXPECT_GT(std::count(crateScript->received.begin(), crateScript->received.end(), "OnCollisionStay deck"), 2);
}

// The record is queued by hand and no step is taken, so nothing else can add messages. The order
// enter, exit, stay comes from the dispatch, not from the order of the flags in the expression.
// The bodies are left unset, so the names come from the colliders.
TEST_F(ReportSequenceTest, ARecordWithSeveralEventsDispatchesEnterExitStay)
{
    Vorna::GameObject* left = MakeObject("left");
    TestBoxCollider* leftBox = AddBox(*left);
    MessageRecorder* leftScript = AddRecorder(*left, 0);
    Vorna::GameObject* right = MakeObject("right", Vector3f(5, 0, 0));
    TestBoxCollider* rightBox = AddBox(*right);
    MessageRecorder* rightScript = AddRecorder(*right, 0);
    Collision record;
    record.events = kNotifyOnTouch | kNotifyOnEndTouch | kNotifyOnStartTouch;
    record.colliders[0] = leftBox;
    record.colliders[1] = rightBox;
    Manager().GetContactQueue().push_back(record);
    Manager().ProcessReports();
    EXPECT_EQ(leftScript->received, (Strings{"OnCollisionEnter right", "OnCollisionExit right", "OnCollisionStay right"}));
    EXPECT_EQ(rightScript->received, (Strings{"OnCollisionEnter left", "OnCollisionExit left", "OnCollisionStay left"}));
    EXPECT_TRUE(Manager().GetContactQueue().empty());
}

// The ball's lower face starts at -0.01, inside the ground whose top is at 0, so the touch begins
// in the very first step. That makes the reported velocity comparable with the -3 that was set
// just before it.
TEST_F(ReportSequenceTest, ContactRecordsHoldBothPartiesAndTheirOppositeVelocity)
{
    Vorna::GameObject* ground = MakeObject("ground", Vector3f(0, -0.5f, 0));
    TestBoxCollider* groundBox = AddBox(*ground, Vector3f(10, 1, 10));
    AddRecorder(*ground, kSupportsCollisionEnterExit);
    Vorna::GameObject* ball = MakeObject("ball", Vector3f(0, 0.49f, 0));
    Rigidbody* body = AddBody(*ball);
    TestBoxCollider* ballBox = AddBox(*ball);
    body->SetVelocity(Vector3f(0, -3, 0));
    Main().simulate(Time().GetFixedDeltaTime());
    Main().fetchResults(true);
    const std::vector<Collision> records = Manager().GetContactQueue();
    Manager().ProcessReports();
    ASSERT_EQ(records.size(), 1u);
    const Collision& record = records[0];
    // Which party fills slot 0 is not taken for granted, so the slot is looked up. The velocity is
    // that of slot 0 minus that of slot 1: -3 with the ball in slot 0, and 0 - (-3) = 3 with the
    // ball in slot 1.
    const int ballParty = record.bodies[0] == body ? 0 : 1;
    EXPECT_EQ(record.bodies[ballParty], body);
    EXPECT_EQ(record.bodies[1 - ballParty], nullptr) << "static geometry has no body";
    EXPECT_EQ(record.colliders[ballParty], ballBox);
    EXPECT_EQ(record.colliders[1 - ballParty], groundBox);
    ASSERT_FALSE(record.contacts.empty());
    // The touch began in this step: the velocity it had before the solver
    // stopped it.
    const Vector3f expected = ballParty == 0 ? Vector3f(0, -3, 0) : Vector3f(0, 3, 0);
    EXPECT_NEAR(record.relativeVelocity.y, expected.y, 1e-4f);
    for (const ContactEntry& entry : record.contacts)
    {
        EXPECT_TRUE(entry.colliders[0] == ballBox || entry.colliders[0] == groundBox);
        EXPECT_NEAR(std::fabs(entry.normal.y), 1.0f, 1e-3f);
    }
}

TEST_F(ReportSequenceTest, DeletedShapesGiveNullCollidersInTheContacts)
{
    Vorna::GameObject* gone = MakeObject("gone");
    TestBoxCollider* goneBox = AddBox(*gone);
    const PhysicsShape released = goneBox->GetShape();
    Vorna::GameObject* kept = MakeObject("kept", Vector3f(3, 0, 0));
    TestBoxCollider* keptBox = AddBox(*kept);
    DestroyObjectHighLevel(gone);
    PhysicsContactStream stream;
    stream.shapePairs.push_back({{released, keptBox->GetShape()}, 0, 1});
    stream.patches.push_back({{0, 1, 0}, 0, 2});
    stream.points.push_back({{1, 2, 3}, 0});
    stream.points.push_back({{4, 5, 6}, 0});
    PhysicsContactPair pair;
    // Only the second actor is filled in. The first is marked as deleted, so the report has to get
    // by without it and must not look for a collider behind the released shape.
    pair.actors[1] = keptBox->GetShape().getActor();
    pair.isDeletedActor[0] = true;
    pair.stream = &stream;
    Main().getUserContactReport()->onContactNotify(pair, kNotifyOnStartTouch);
    ASSERT_EQ(Manager().GetContactQueue().size(), 1u);
    // Copied before the queue is cleared, since a reference into it would dangle. The clearing is
    // done by hand because this test never dispatches the record.
    const Collision record = Manager().GetContactQueue()[0];
    Manager().GetContactQueue().clear();
    EXPECT_EQ(record.colliders[0], nullptr);
    EXPECT_EQ(record.colliders[1], keptBox);
    ASSERT_EQ(record.contacts.size(), 2u);
    for (const ContactEntry& entry : record.contacts)
    {
        EXPECT_EQ(entry.colliders[0], nullptr);
        EXPECT_EQ(entry.colliders[1], keptBox);
        EXPECT_EQ(entry.normal.y, 1.0f);
    }
    EXPECT_EQ(record.contacts[1].point.z, 6.0f);
}

TEST_F(ReportSequenceTest, DestroyingTheOtherPartyInsideOnCollisionEnter)
{
    Vorna::GameObject* ground = MakeObject("ground", Vector3f(0, -0.5f, 0));
    AddBox(*ground, Vector3f(10, 1, 10));
    MessageRecorder* groundScript = AddRecorder(*ground, kSupportsCollisionEnterExit);
    Vorna::GameObject* crate = MakeObject("crate", Vector3f(0, 0.52f, 0));
    AddBody(*crate);
    AddBox(*crate);
    MessageRecorder* crateScript = AddRecorder(*crate, kSupportsCollisionEnterExit);
    int refusals = 0;
    // The handler gets the bare message name and the other party's collider. A null collider and
    // messages other than the enter are passed over, so each party tries its destruction on the
    // enter alone.
    const auto destroyOther = [&](const std::string& message, Collider* other) {
        if (message != "OnCollisionEnter" || !other)
            return;
        EXPECT_TRUE(IsDestroyImmediateDisallowed());
        // A capture of its own for each call, so that its size is the number of refusals logged by
        // this one attempt.
        LogCapture log;
        DestroyObjectHighLevel(other->GetGameObject());
        refusals += int(log.Entries().size());
    };
    crateScript->onMessage = destroyOther;
    groundScript->onMessage = destroyOther;
    for (int i = 0; i < 5; ++i)
        FixedSteps(1);
    // Both handlers ran (neither party vanished under the other) and both
    // destructions were refused while the reports were dispatched.
    EXPECT_EQ(crateScript->received.front(), "OnCollisionEnter ground");
    EXPECT_EQ(groundScript->received.front(), "OnCollisionEnter crate");
    EXPECT_EQ(refusals, 2);
    EXPECT_FALSE(IsDestroyImmediateDisallowed());
    EXPECT_NE(ResolveInstanceId(ground->GetInstanceId()), nullptr);
}

// The breaks are queued first and dispatched together, so one ProcessReports call meets a live
// joint, one on an inactive object, one destroyed in between, and one that was never there.
TEST_F(ReportSequenceTest, JointBreaks)
{
    const auto makeJoint = [this](const std::string& name, bool active) {
        Vorna::GameObject* hinge = MakeObject(name, Vector3f(0, 0, 0), Quaternionf::Identity(), nullptr, active);
        auto* joint = static_cast<TestSpringJoint*>(
            CreateObjectFromCode(TestSpringJoint::kClassId, 0, kMemBaseObject, 0));
        hinge->AttachComponent(*joint);
        return std::make_pair(hinge, joint);
    };
    // Active: one message with the impulse, then the component goes.
    auto [door, doorJoint] = makeJoint("door", true);
    MessageRecorder* doorScript = AddRecorder(*door, 0);
    // Ids are noted while the joints are alive: the dispatch destroys the component, after which
    // the pointer may not be used and only a lookup by id can tell that it is gone.
    const int32_t doorId = doorJoint->GetInstanceId();
    EXPECT_TRUE(Notify().onJointBreak(12.5f, doorJoint));
    // Inactive: destroyed silently.
    auto [gate, gateJoint] = makeJoint("gate", false);
    MessageRecorder* gateScript = AddRecorder(*gate, 0);
    const int32_t gateId = gateJoint->GetInstanceId();
    Notify().onJointBreak(3.0f, gateJoint);
    // Destroyed before the dispatch: skipped.
    auto [lid, lidJoint] = makeJoint("lid", true);
    MessageRecorder* lidScript = AddRecorder(*lid, 0);
    Notify().onJointBreak(1.0f, lidJoint);
    // The queued record refers to the joint by instance id, so a destruction between report and
    // dispatch leaves an id that resolves to nothing.
    DestroyObjectHighLevel(lidJoint);
    // A kit joint without an engine joint.
    Notify().onJointBreak(2.0f, nullptr);
    // All four calls queued a record, also those whose joint is gone or null; the sorting out is
    // left to the dispatch. A null joint is stored as id 0.
    ASSERT_EQ(Manager().GetJointBreakQueue().size(), 4u);
    EXPECT_EQ(Manager().GetJointBreakQueue()[3].jointInstanceId, 0);

    Manager().ProcessReports();
    EXPECT_EQ(doorScript->received, Strings{"OnJointBreak 12.5"});
    EXPECT_EQ(ResolveInstanceId(doorId), nullptr);
    EXPECT_NE(ResolveInstanceId(door->GetInstanceId()), nullptr) << "only the component goes";
    EXPECT_TRUE(gateScript->received.empty());
    EXPECT_EQ(ResolveInstanceId(gateId), nullptr);
    EXPECT_TRUE(lidScript->received.empty());
    EXPECT_TRUE(Manager().GetJointBreakQueue().empty());
    EXPECT_FALSE(IsDestroyImmediateDisallowed());
}

// --- Oracles -------------------------------------------------------------------------------

/// Steps until a record of `body` begins a touch (at most `limit` steps),
/// calling `beforeStep` before each; the record seen from the body: its
/// own velocity minus the other's.
std::optional<Vector3f> ImpactSeenBy(PhysicsScene scene, PhysicsManager& manager,
                                     float dt, const Rigidbody* body, int limit,
                                     const std::function<void()>& beforeStep = {})
{
    for (int i = 0; i < limit; ++i)
    {
        if (beforeStep)
            beforeStep();
        // The step is made by hand because the records must be read after fetchResults and before
        // ProcessReports empties the queue. Other pairs may report in the same step; only a
        // starting touch of this body ends the search.
        scene.simulate(dt);
        scene.fetchResults(true);
        const std::vector<Collision> records = manager.GetContactQueue();
        manager.ProcessReports();
        for (const Collision& record : records)
            if (record.events & kNotifyOnStartTouch)
            {
                // The stored velocity is that of slot 0 minus that of slot 1, so it is turned
                // round when the body sits in slot 1. A body moving at 4 that meets one at -2 sees
                // 6 from either slot.
                if (record.bodies[0] == body)
                    return record.relativeVelocity;
                if (record.bodies[1] == body)
                    return -record.relativeVelocity;
            }
    }
    return std::nullopt;
}

TEST_F(ReportSequenceTest, ADroppedBoxMeetsTheGroundAtTheSpeedOfItsFall)
{
    // v = sqrt(2 g h) for a fall of h = 2.5 m.
    Vorna::GameObject* ground = MakeObject("ground", Vector3f(0, -0.5f, 0));
    AddBox(*ground, Vector3f(20, 1, 20));
    AddRecorder(*ground, kSupportsCollisionEnterExit);
    Vorna::GameObject* crate = MakeObject("crate", Vector3f(0, 3.0f, 0));
    Rigidbody* body = AddBody(*crate, 1.0f);
    AddBox(*crate);
    AddRecorder(*crate, kSupportsCollisionStay);
    const std::optional<Vector3f> impact =
        ImpactSeenBy(Main(), Manager(), Time().GetFixedDeltaTime(), body, 200);
    ASSERT_TRUE(impact.has_value()) << "the crate never landed";
    // The root of 49.05 is about 7.0 m/s. The two percent, some 0.14 m/s, allow for a fall made of
    // finite steps, which need not end exactly at 2.5 m.
    const float expected = std::sqrt(2 * 9.81f * 2.5f);
    EXPECT_NEAR(impact->y, -expected, expected * 0.02f) << Describe(*impact);
    EXPECT_NEAR(impact->x, 0, 1e-3f);
    EXPECT_NEAR(impact->z, 0, 1e-3f);
    // A lasting touch reports the velocity the bodies have now.
    int stays = 0;
    for (int i = 0; i < 5; ++i)
    {
        Main().simulate(Time().GetFixedDeltaTime());
        Main().fetchResults(true);
        const std::vector<Collision> records = Manager().GetContactQueue();
        Manager().ProcessReports();
        const Vector3f now = FromKit(body->GetActor().getLinearVelocity());
        for (const Collision& record : records)
        {
            ASSERT_FALSE(record.events & kNotifyOnStartTouch);
            const Vector3f seen = record.bodies[0] == body ? record.relativeVelocity : -record.relativeVelocity;
            EXPECT_NEAR(seen.y, now.y, 1e-5f);
            stays += (record.events & kNotifyOnTouch) != 0;
        }
    }
    EXPECT_EQ(stays, 5);
}

TEST_F(ReportSequenceTest, ABoxPushedSidewaysMeetsAWallAtTheSpeedThePushGaveIt)
{
    // A steady push of F = 20 N on 2 kg over d = 1.25 m: v = sqrt(2 F d / m) = 5 m/s.
    Vorna::GameObject* wall = MakeObject("wall", Vector3f(3.0f, 0, 0));
    AddBox(*wall, Vector3f(1, 10, 10));
    AddRecorder(*wall, kSupportsCollisionEnterExit);
    // The wall's near face is at 3.0 - 0.5 = 2.5 and the crate measures 0.25 from centre to face;
    // its centre at 1.0 leaves exactly the 1.25 m of the push.
    Vorna::GameObject* crate = MakeObject("crate", Vector3f(2.5f - 1.25f - 0.25f, 0, 0));
    Rigidbody* body = AddBody(*crate, 2.0f, false);
    AddBox(*crate, Vector3f(0.5f, 0.5f, 0.5f));
    // The push is given again before each step, so it acts over the whole way up to the touch.
    // With gravity off nothing else moves the crate, and y stays 0.
    const std::optional<Vector3f> impact = ImpactSeenBy(
        Main(), Manager(), Time().GetFixedDeltaTime(), body, 200,
        [&] { body->AddForce(Vector3f(20, 0, 0), 0); });
    ASSERT_TRUE(impact.has_value()) << "the crate never reached the wall";
    EXPECT_NEAR(impact->x, 5.0f, 5.0f * 0.02f) << Describe(*impact);
    EXPECT_NEAR(impact->y, 0, 1e-3f);
}

TEST_F(ReportSequenceTest, ASpinningRodMeetsTheGroundAtTheSpeedOfItsEnd)
{
    // A rod turning about its centre, which stays put (no gravity): where
    // its end meets the ground it moves at w x r, though its centre is still.
    Vorna::GameObject* ground = MakeObject("ground", Vector3f(0, -0.5f, 0));
    AddBox(*ground, Vector3f(20, 1, 20));
    AddRecorder(*ground, kSupportsCollisionEnterExit);
    // With half the length being 1 and the centre 0.5 above the ground, the rod touches after
    // turning by a little less than 30 degrees.
    const Vector3f centre(0, 0.5f, 0);
    Vorna::GameObject* rod = MakeObject("rod", centre);
    Rigidbody* body = AddBody(*rod, 1.0f, false);
    AddBox(*rod, Vector3f(2, 0.1f, 0.1f));
    // Without drag the spin is still 5 rad/s at the touch, which the expected value relies on.
    body->SetAngularDrag(0);
    const Vector3f spin(0, 0, 5);
    body->SetAngularVelocity(spin);
    std::optional<Collision> first;
    for (int i = 0; i < 100 && !first; ++i)
    {
        Main().simulate(Time().GetFixedDeltaTime());
        Main().fetchResults(true);
        // The queue is read before ProcessReports empties it, and the record is copied out whole,
        // because its contact points are needed after the loop.
        for (const Collision& record : Manager().GetContactQueue())
            if (record.events & kNotifyOnStartTouch)
                first = record;
        Manager().ProcessReports();
    }
    ASSERT_TRUE(first.has_value()) << "the rod never touched the ground";
    ASSERT_FALSE(first->contacts.empty());
    Vector3f at(0, 0, 0);
    for (const ContactEntry& entry : first->contacts)
        at += entry.point / float(first->contacts.size());
    const Vector3f offset = at - centre;
    // The cross product of spin (0, 0, 5) and offset (x, y, 0) is (-5y, 5x, 0). For an offset of
    // about (-0.87, -0.5) that is about (2.5, -4.3): the end moves down and to the right.
    const Vector3f expected(-spin.z * offset.y, spin.z * offset.x, 0);
    const Vector3f seen = first->bodies[0] == body ? first->relativeVelocity : -first->relativeVelocity;
    EXPECT_LT(at.x, -0.5f) << "the end turning downwards meets the ground";
    EXPECT_NEAR(seen.x, expected.x, 0.02f * Magnitude(expected)) << Describe(seen) << " for " << Describe(expected);
    EXPECT_NEAR(seen.y, expected.y, 0.02f * Magnitude(expected)) << Describe(seen) << " for " << Describe(expected);
    EXPECT_NEAR(seen.z, 0, 1e-3f);
}

// The facing sides start 2 m apart and no force acts on the way, so the closing speed is 4 - (-2)
// = 6 whatever the masses are. That is why the tolerance can be much narrower than in the tests
// with a force.
TEST_F(ReportSequenceTest, TwoBodiesMeetingHeadOnSeeTheirClosingSpeed)
{
    Vorna::GameObject* left = MakeObject("left", Vector3f(-1.5f, 0, 0));
    Rigidbody* leftBody = AddBody(*left, 1.0f, false);
    AddBox(*left);
    AddRecorder(*left, kSupportsCollisionEnterExit);
    Vorna::GameObject* right = MakeObject("right", Vector3f(1.5f, 0, 0));
    Rigidbody* rightBody = AddBody(*right, 3.0f, false);
    AddBox(*right);
    leftBody->SetVelocity(Vector3f(4, 0, 0));
    rightBody->SetVelocity(Vector3f(-2, 0, 0));
    const std::optional<Vector3f> impact =
        ImpactSeenBy(Main(), Manager(), Time().GetFixedDeltaTime(), leftBody, 100);
    ASSERT_TRUE(impact.has_value()) << "the bodies never met";
    // Seen from the left body: its own velocity minus the right one's.
    EXPECT_NEAR(impact->x, 6.0f, 1e-3f) << Describe(*impact);
    EXPECT_NEAR(impact->y, 0, 1e-3f);
    EXPECT_NEAR(impact->z, 0, 1e-3f);
    // The solver has since slowed the closing: the bodies no longer close at 6 m/s.
    const float closing = FromKit(leftBody->GetActor().getLinearVelocity()).x -
                          FromKit(rightBody->GetActor().getLinearVelocity()).x;
    // Positive means still approaching. The limit of 3 only has to show that the reported 6 is not
    // the velocity left over after the solver.
    EXPECT_LT(closing, 3.0f);
}

TEST_F(ReportSequenceTest, ABouncingSphereRisesToRestitutionSquaredTimesTheDrop)
{
    // h' = e² h for a drop of h = 2 m with e = 0.8 on both surfaces.
    PhysicMaterial* rubber = Material(0.8f, 0.4f);
    Vorna::GameObject* floor = MakeObject("floor", Vector3f(0, -0.5f, 0));
    TestBoxCollider* floorBox = AddBox(*floor, Vector3f(20, 1, 20));
    floorBox->SetMaterial({rubber->GetInstanceId()});
    // The sphere's radius is 0.5, so its lowest point starts at 2.0, the drop h; 0.8 * 0.8 * 2 =
    // 1.28 is the height it should come back to.
    Vorna::GameObject* ball = MakeObject("ball", Vector3f(0, 2.5f, 0));
    Rigidbody* body = AddBody(*ball);
    auto* sphere = static_cast<SphereCollider*>(CreateObjectFromCode(SphereCollider::kClassId, 0, kMemBaseObject, 0));
    sphere->Reset();
    sphere->SetMaterial({rubber->GetInstanceId()});
    ball->AttachComponent(*sphere);
    ASSERT_TRUE(sphere->HasShape());
    bool bounced = false;
    float peak = 0.0f;
    for (int i = 0; i < 400; ++i)
    {
        FixedSteps(1);
        const float bottom = FromKit(body->GetActor().getGlobalPosition()).y - 0.5f;
        const float vy = FromKit(body->GetActor().getLinearVelocity()).y;
        // The first upward speed marks the bounce. Heights count only from then on, or the 2 m of
        // the start would be taken for the peak; the loop ends when the ball falls again.
        if (!bounced && vy > 0)
            bounced = true;
        if (bounced)
        {
            peak = std::max(peak, bottom);
            if (vy < 0)
                break;
        }
    }
    ASSERT_TRUE(bounced);
    EXPECT_NEAR(peak, 1.28f, 1.28f * 0.02f);
}

TEST_F(ReportSequenceTest, ABoxSlidesDownASlopeWithTheFrictionOfItsMaterials)
{
    // a = g (sin 30° - mu cos 30°) with mu = 0.5.
    const float g = 9.81f;
    const float angle = 30.0f * 3.14159265f / 180.0f;
    // 9.81 * (0.5 - 0.5 * 0.866) is about 0.66 m/s². It is positive because tan 30° = 0.577
    // exceeds mu, so friction slows the box but cannot hold it.
    const float expected = g * (std::sin(angle) - 0.5f * std::cos(angle));
    PhysicMaterial* wood = Material(0.0f, 0.5f);
    const Quaternionf tilt(0, 0, std::sin(angle / 2), std::cos(angle / 2));
    Vorna::GameObject* slope = MakeObject("slope", Vector3f(0, 0, 0), tilt);
    TestBoxCollider* slopeBox = AddBox(*slope, Vector3f(60, 1, 10));
    slopeBox->SetMaterial({wood->GetInstanceId()});
    // A flat box on the slope's top face, at rest.
    const Vector3f up = RotateVectorByQuat(tilt, Vector3f(0, 1, 0));
    // Half the slope's thickness and half the crate's height, 0.5 + 0.125 = 0.625, along the
    // tilted up vector put the crate's lower face exactly on the slope.
    Vorna::GameObject* crate = MakeObject("crate", up * 0.625f, tilt);
    Rigidbody* body = AddBody(*crate);
    TestBoxCollider* crateBox = AddBox(*crate, Vector3f(1, 0.25f, 1));
    crateBox->SetMaterial({wood->GetInstanceId()});
    const float dt = Time().GetFixedDeltaTime();
    // A slow slide would fall asleep after the wake counter (0.4 s) under
    // the default sleep threshold; the oracle needs it to keep sliding.
    PhysicsSDK& sdk = *GetPhysicsSDK();
    // The parameter belongs to the whole SDK, not to this scene, so the old value is kept and put
    // back before the final check.
    const float sleepThreshold = sdk.getParameter(kParamSleepLinearVelocitySquared);
    sdk.setParameter(kParamSleepLinearVelocitySquared, 1e-6f);
    // A few steps for the contact to settle; the acceleration is then taken from the difference of
    // two speeds, so whatever happened before v0 does not count.
    for (int i = 0; i < 5; ++i)
        FixedSteps(1);
    const float v0 = Magnitude(FromKit(body->GetActor().getLinearVelocity()));
    const int steps = 50;
    for (int i = 0; i < steps; ++i)
        FixedSteps(1);
    const float v1 = Magnitude(FromKit(body->GetActor().getLinearVelocity()));
    sdk.setParameter(kParamSleepLinearVelocitySquared, sleepThreshold);
    EXPECT_NEAR((v1 - v0) / (float(steps) * dt), expected, expected * 0.02f);
}
}  // namespace
