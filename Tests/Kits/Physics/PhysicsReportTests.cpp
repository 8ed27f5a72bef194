/*
 * Drives small scenes and checks what the kit tells a user through its two callbacks, one for
 * triggers and one for contacts. The log types at the top copy what a callback receives into
 * vectors, so a test can step the scene first and judge the sequence afterwards. A test registers
 * its report object on the scene, sets flags on a shape or on a pair of actor groups, adds actors
 * and steps. The scene is given only the address of the report object, so that object has to
 * outlive the steps that may call it.
 */
#include <cmath>
#include <string>

#include "Tests/Kits/Physics/PhysicsTestSupport.h"

using namespace PhysicsKit;

namespace
{
struct TriggerLog : PhysicsTriggerReport
{
    struct Event
    {
        PhysicsShape trigger, other;
        uint32_t status;
    };
    std::vector<Event> events;
    void onTrigger(PhysicsShape trigger, PhysicsShape other, uint32_t status) override
    {
        events.push_back({trigger, other, status});
    }
    /// The statuses in order, as "1 4 4 2".
    std::string statuses() const
    {
        std::string text;
        for (const Event& e : events)
            text += (text.empty() ? "" : " ") + std::to_string(e.status);
        return text;
    }
};

// Flattens one notification into a record. Shapes and their deleted flags are pushed in twos, so
// entries 2k and 2k + 1 belong to shape pair k, with the shape of actor 0 first. Normals and
// points run on across the pairs without a mark between them, so a record cannot tell which pair a
// point came from.
struct ContactLog : PhysicsContactReport
{
    struct Record
    {
        PhysicsActor actors[2];
        bool deleted[2];
        uint32_t events;
        std::vector<PhysicsShape> shapes; // two per shape pair
        std::vector<PhysicsVec3> normals; // one per patch
        std::vector<PhysicsVec3> points;
        std::vector<bool> deletedShapes;
        PhysicsVec3 normalForce;
    };
    std::vector<Record> records;
    void onContactNotify(const PhysicsContactPair& pair, uint32_t events) override
    {
        Record record{{pair.actors[0], pair.actors[1]}, {pair.isDeletedActor[0], pair.isDeletedActor[1]}, events,
                      {}, {}, {}, {}, pair.sumNormalForce};
        // The stream is read in three nested levels: pairs, patches within a pair, points within a
        // patch. Each getter is called only after the goNext call of its own level has returned
        // true.
        PhysicsContactStreamIterator it(pair.stream);
        while (it.goNextPair())
        {
            record.shapes.push_back(it.getShape(0));
            record.shapes.push_back(it.getShape(1));
            record.deletedShapes.push_back(it.isDeletedShape(0));
            record.deletedShapes.push_back(it.isDeletedShape(1));
            while (it.goNextPatch())
            {
                record.normals.push_back(it.getPatchNormal());
                while (it.goNextPoint())
                    record.points.push_back(it.getPoint());
            }
        }
        records.push_back(record);
    }
};
} // namespace

// A ball that falls through a trigger box: enter, stay while inside, leave.
TEST_F(PhysicsTest, TriggerSequences)
{
    struct Row
    {
        const char* name;
        uint32_t flags;
        bool kinematic;
        bool ballIsTrigger;
        const char* expected; // the first statuses, collapsed
    };
    const Row rows[] = {
        {"all flags", kShapeTriggerFlags, false, false, "1 4 2"},
        {"enter and leave only", kShapeTriggerOnEnter | kShapeTriggerOnLeave, false, false, "1 2"},
        {"stay only", kShapeTriggerOnStay, false, false, "4"},
        {"a kinematic body in a static trigger", kShapeTriggerFlags, true, false, "1 4 2"},
        {"two triggers", kShapeTriggerFlags, false, true, "1 4 2"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Reset();
        TriggerLog log;
        scene.setUserTriggerReport(&log);
        // The arguments are half extents, so the zone reaches from y = -0.5 to 0.5. A ball of
        // radius 0.25 overlaps it while its centre lies between 0.75 and -0.75.
        PhysicsShapeDesc zone = BoxShape(2, 0.5f, 2);
        zone.shapeFlags = row.flags;
        PhysicsShape zoneShape = AddStatic(zone).getShape(0);
        PhysicsShapeDesc ballShape = SphereShape(0.25f);
        if (row.ballIsTrigger)
            ballShape.shapeFlags = kShapeTriggerFlags;
        PhysicsActor ball = AddDynamic({ballShape}, At(0, 2, 0), 1, row.kinematic ? kBodyKinematic : 0);
        PhysicsShape ballHandle = ball.getShape(0);
        for (int i = 0; i < 120; ++i)
        {
            // The target has to be set before each step. At 0.05 m a step from y = 2 the centre
            // reaches 0.75 after about 25 steps and -0.75 after about 55, well within the 120.
            if (row.kinematic)
                ball.moveGlobalPosition({0, 2 - 0.05f * float(i + 1), 0});
            Step(0.02f);
        }
        // Collapse repeated statuses: "1 4 4 4 2" reads "1 4 2".
        std::string collapsed;
        uint32_t last = 0;
        for (const auto& e : log.events)
        {
            // Starting at 0, which is no status in the expected texts, lets the first event
            // through. Only neighbours are compared, so a second entry after a leave would still
            // show, as in "1 4 2 1".
            if (e.status != last)
                collapsed += (collapsed.empty() ? "" : " ") + std::to_string(e.status);
            last = e.status;
            // With two triggers either shape may be named as the trigger, so both roles are
            // accepted for that row only.
            EXPECT_TRUE(e.trigger == zoneShape || (row.ballIsTrigger && e.trigger == ballHandle));
            EXPECT_TRUE(e.other == ballHandle || (row.ballIsTrigger && e.other == zoneShape));
        }
        EXPECT_EQ(collapsed, row.expected);
        // Called while the row's log is still in scope. GoogleTest calls TearDown() once more
        // after the test body, so it has to bear being called twice.
        TearDown();
    }
}

// Both boxes are added at the same default pose, so the smaller one lies inside the trigger. Three
// steps give the pair time to report; the log stays empty because neither actor can move.
TEST_F(PhysicsTest, StaticShapesNeverTriggerEachOther)
{
    TriggerLog log;
    scene.setUserTriggerReport(&log);
    PhysicsShapeDesc zone = BoxShape(2, 2, 2);
    zone.shapeFlags = kShapeTriggerFlags;
    AddStatic(zone);
    AddStatic(BoxShape(1, 1, 1));
    Step(0.02f, 3);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(PhysicsTest, ContactEventsFollowTheActorGroupPairFlags)
{
    struct Row
    {
        const char* name;
        uint32_t flags;
        // The events of the first touching step, of the steps in between and of the step that ends
        // the touch. A 0 means that no report is expected then.
        uint32_t firstEvents, middleEvents, lastEvents;
    };
    const Row rows[] = {
        {"start and end", kNotifyOnStartTouch | kNotifyOnEndTouch, kNotifyOnStartTouch, 0, kNotifyOnEndTouch},
        {"all", kNotifyOnStartTouch | kNotifyOnEndTouch | kNotifyOnTouch, kNotifyOnStartTouch | kNotifyOnTouch,
         kNotifyOnTouch, kNotifyOnEndTouch},
        {"touch only", kNotifyOnTouch, kNotifyOnTouch, kNotifyOnTouch, 0},
        {"nothing", 0, 0, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Reset();
        ContactLog log;
        scene.setUserContactReport(&log);
        // The flags belong to the pair of groups 0 and 2. The ball only counts under them once
        // setGroup(2) has run, which is why that comes before the first step.
        scene.setActorGroupPairFlags(0, 2, row.flags);
        scene.setActorGroupPairFlags(0, 0, kNotifyOnStartTouch); // floor and other: not this pair
        AddFloor();
        // The ball has 0.25 m to fall, which takes about 11 steps of 0.02 s, so it has been
        // touching for a while when it is lifted at step 30. From y = 5 the ten steps left are too
        // few to reach the floor again.
        PhysicsActor ball = AddDynamic({SphereShape(0.25f)}, At(0, 0.5f, 0));
        ball.setGroup(2);
        std::vector<uint32_t> perStep;
        for (int i = 0; i < 40; ++i)
        {
            if (i == 30)
                ball.setGlobalPosition({0, 5, 0}); // lifted off: the touch ends
            log.records.clear();
            Step(0.02f);
            // A step without a record counts as 0 and is dropped below. The assertion after it
            // holds the step to one record at most, so record 0 is all there was.
            perStep.push_back(log.records.empty() ? 0 : log.records[0].events);
            ASSERT_LE(log.records.size(), 1u);
        }
        std::vector<uint32_t> seen;
        for (uint32_t events : perStep)
            if (events)
                seen.push_back(events);
        // Used only for rows without middle events, where the whole list must match. For "start
        // and end" that is exactly two entries, and for "nothing" the list is empty.
        std::vector<uint32_t> expected;
        if (row.firstEvents)
            expected.push_back(row.firstEvents);
        if (row.lastEvents)
            expected.push_back(row.lastEvents);
        if (row.middleEvents)
        {
            ASSERT_GT(seen.size(), 2u);
            EXPECT_EQ(seen.front(), row.firstEvents);
            // The bound leaves out the last entry only when an end event is expected. With five
            // entries seen, "all" checks 1 to 3 here and entry 4 below, while "touch only" checks
            // 1 to 4.
            for (size_t i = 1; i + (row.lastEvents ? 1 : 0) < seen.size(); ++i)
                EXPECT_EQ(seen[i], row.middleEvents);
            if (row.lastEvents)
            {
                EXPECT_EQ(seen.back(), row.lastEvents);
            }
        }
        else
            EXPECT_EQ(seen, expected);
        TearDown();
    }
}

TEST_F(PhysicsTest, ContactStreamNamesShapesAndPointsFromTheOtherActor)
{
    ContactLog log;
    scene.setUserContactReport(&log);
    scene.setActorGroupPairFlags(0, 0, kNotifyOnTouch);
    PhysicsActor floor = AddFloor();
    // The sphere's centre is 0.5 m up and its radius 0.3, so it clears the floor by 0.2 m and must
    // not appear in the stream.
    PhysicsActor body = AddDynamic({BoxShape(0.5f, 0.5f, 0.5f), SphereShape(0.3f, At(3, 0, 0))}, At(0, 0.5f, 0));
    body.updateMassFromShapes(0, 2);
    Step(0.02f, 10);
    ASSERT_FALSE(log.records.empty());
    // The last record is used because the box has had ten steps to settle, so the force is close
    // to the plain weight.
    const ContactLog::Record& r = log.records.back();
    // Actor 0 has the lower slot: the floor, made first.
    ASSERT_TRUE(r.actors[0] == floor);
    ASSERT_TRUE(r.actors[1] == body);
    ASSERT_EQ(r.shapes.size() % 2, 0u);
    for (size_t i = 0; i < r.shapes.size(); i += 2)
    {
        EXPECT_TRUE(r.shapes[i] == floor.getShape(0));
        EXPECT_TRUE(r.shapes[i + 1] == body.getShape(0)); // the sphere hangs above the floor
    }
    ASSERT_FALSE(r.normals.empty());
    // Here there are as many patches as points, so each point comes with a normal of its own.
    EXPECT_EQ(r.normals.size(), r.points.size());
    for (const PhysicsVec3& n : r.normals)
        EXPECT_NEAR(n.y, -1, 1e-3); // from actor 1 (the box) towards actor 0 (the floor)
    for (const PhysicsVec3& p : r.points)
        EXPECT_NEAR(p.y, 0, 0.02);
    // The floor holds the box up: the normal force on actor 0 points down
    // and carries the box's weight.
    EXPECT_NEAR(r.normalForce.y, -2 * 9.81, 0.5);
}

TEST_F(PhysicsTest, ShapesReleasedBeforeTheFetchAreMarkedDeleted)
{
    ContactLog log;
    scene.setUserContactReport(&log);
    scene.setActorGroupPairFlags(0, 0, kNotifyOnTouch);
    AddFloor();
    PhysicsActor body = AddDynamic({BoxShape(0.5f, 0.5f, 0.5f)}, At(0, 0.5f, 0));
    Step(0.02f, 5);
    log.records.clear();
    scene.simulate(0.02f);
    // The release falls between simulate() and fetchResults(). The step has already found the
    // contact, yet its record must show the body as gone, so the deleted flags have to reflect the
    // state at the fetch.
    scene.releaseActor(body);
    scene.fetchResults();
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_FALSE(log.records[0].deleted[0]);
    EXPECT_TRUE(log.records[0].deleted[1]);
    EXPECT_TRUE(log.records[0].actors[1].isNull());
    // Index 0 is the floor's shape and index 1 the body's. The size is asserted first because both
    // are read directly.
    ASSERT_GE(log.records[0].deletedShapes.size(), 2u);
    EXPECT_FALSE(log.records[0].deletedShapes[0]);
    EXPECT_TRUE(log.records[0].deletedShapes[1]);
    EXPECT_TRUE(log.records[0].shapes[1].isNull());
    // The pair is gone: the next step reports nothing about it.
    log.records.clear();
    Step(0.02f);
    EXPECT_TRUE(log.records.empty());
}

// A body that falls asleep on the floor stops reporting its touch, and
// reports it again once woken; nothing ends meanwhile.
TEST_F(PhysicsTest, SleepingPairsReportNoTouch)
{
    ContactLog log;
    scene.setUserContactReport(&log);
    scene.setActorGroupPairFlags(0, 0, kNotifyOnStartTouch | kNotifyOnEndTouch | kNotifyOnTouch);
    AddFloor();
    PhysicsActor box = AddDynamic({BoxShape(0.5f, 0.5f, 0.5f)}, At(0, 0.5f, 0));
    int steps = 0;
    // The step count caps the wait at 200, so a box that never rests fails the assertion below
    // instead of hanging the test.
    while (!box.isSleeping() && steps++ < 200)
        Step(0.02f);
    ASSERT_TRUE(box.isSleeping());
    log.records.clear();
    Step(0.02f, 5);
    EXPECT_TRUE(log.records.empty());
    box.wakeUp();
    Step(0.02f);
    ASSERT_EQ(log.records.size(), 1u);
    // Touch alone, without the start flag: the pair lasted through the sleep, so waking continues
    // the old touch and does not begin a new one.
    EXPECT_EQ(log.records[0].events, kNotifyOnTouch);
}

// A body of two boxes resting on the floor by both: one shape pair for each
// child, each with the patches of its own points.
TEST_F(PhysicsTest, ContactStreamSeparatesTheChildrenOfABody)
{
    // Both vectors are cleared at each notification, so they describe the latest step only. The
    // flag for a stale normal is not cleared and remembers a fault from any step.
    struct Walk : PhysicsContactReport
    {
        std::vector<PhysicsShape> bodyShapes;
        std::vector<float> pointXs; // per shape pair: the mean x of its points
        bool staleNormal = false;
        void onContactNotify(const PhysicsContactPair& pair, uint32_t) override
        {
            bodyShapes.clear();
            pointXs.clear();
            PhysicsContactStreamIterator it(pair.stream);
            while (it.goNextPair())
            {
                // Read before the first goNextPatch() of this pair. The normal must be zero here;
                // anything else would be left over from the previous pair's patches.
                const PhysicsVec3 before = it.getPatchNormal();
                staleNormal = staleNormal || before.x != 0 || before.y != 0 || before.z != 0;
                bodyShapes.push_back(it.getShape(1));
                float sum = 0;
                int count = 0;
                while (it.goNextPatch())
                    while (it.goNextPoint())
                    {
                        sum += it.getPoint().x;
                        count++;
                    }
                // A pair without points yields 0, which lies outside the tolerance around -1 and 1
                // and so fails the check.
                pointXs.push_back(count ? sum / float(count) : 0);
            }
        }
    } walk;
    scene.setUserContactReport(&walk);
    scene.setActorGroupPairFlags(0, 0, kNotifyOnTouch);
    AddFloor();
    PhysicsActor body = AddDynamic({BoxShape(0.25f, 0.25f, 0.25f, At(-1, 0, 0)), BoxShape(0.25f, 0.25f, 0.25f, At(1, 0, 0))},
                                   At(0, 0.25f, 0));
    body.updateMassFromShapes(0, 1);
    Step(0.02f, 5);
    ASSERT_EQ(walk.bodyShapes.size(), 2u);
    EXPECT_FALSE(walk.staleNormal);
    for (size_t i = 0; i < 2; ++i)
    {
        // The order of the two pairs is left open: the shape decides which side is expected. If
        // the points of both boxes were mixed, the mean would be near 0 and miss either side by
        // about 1.
        const bool left = walk.bodyShapes[i] == body.getShape(0);
        EXPECT_TRUE(left || walk.bodyShapes[i] == body.getShape(1));
        EXPECT_NEAR(walk.pointXs[i], left ? -1 : 1, 0.3f);
    }
    EXPECT_FALSE(walk.bodyShapes[0] == walk.bodyShapes[1]);
}
