// The four 2D joints (the Box2D joints they make, a spring's period against
// the analytic one, the rope's reach, the kept rest angle) and the point,
// segment and ray queries (shapely's segment intersections as the oracle
// of the linecast's fractions).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Physics2D/EdgeCollider2D.h"
#include "Runtime/Physics2D/Joint2D.h"
#include "Runtime/Physics2D/Physics2DQueries.h"

#include "Tests/Runtime/Physics2D/Physics2DTestSupport.h"

namespace
{
// Kept at file scope because the log handler is a lambda without captures and can reach only
// static storage. It outlives each test, so SetUp empties it.
std::vector<std::string> s_Warnings;

// Adds warning capture and AddJoint to the shared physics world. Queries2D is an alias of this
// same class, so the query tests get the same set-up and tear-down under their own suite name.
class Joints2D : public Physics2DWorldTest
{
protected:
    void SetUp() override
    {
        Physics2DWorldTest::SetUp();
        // Texts left by an earlier test would break exact counts such as the single warning
        // expected after a self-connection.
        s_Warnings.clear();
        AddLogHandler([](LogType type, const char* text) {
            if (type == LogType_Warning)
                s_Warnings.emplace_back(text);
        });
    }
    void TearDown() override
    {
        // Undoes the AddLogHandler of SetUp before the world goes, so that what the tear-down
        // itself logs is not collected.
        ReleaseLogHandlers();
        Physics2DWorldTest::TearDown();
    }

    // Creates a joint in the order its component needs: defaults from Reset, then the caller's
    // changes, then the clamps, and only then the attachment. On an active object with a body the
    // Box2D joint exists when this returns, so fields written later need ReCreate or a setter to
    // reach it.
    template <class T>
    T* AddJoint(Vorna::GameObject& gameObject, const std::function<void(T&)>& setUp = {})
    {
        auto* joint = static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, 0));
        joint->Reset();
        if (setUp)
            setUp(*joint);
        // Clamps what setUp wrote before a Box2D joint is built from it; a damping ratio of 2 is
        // already 1 when the joint is attached.
        joint->CheckConsistency();
        gameObject.AttachComponent(*joint);
        return joint;
    }
};

using Queries2D = Joints2D;

}  // namespace

// --- Joint2D ---

TEST_F(Joints2D, BodiesAnchorsAndTheSelfConnection)
{
    // Without a Rigidbody2D: nothing, silently.
    Vorna::GameObject* bare = MakeObject("bare");
    DistanceJoint2D* loose = AddJoint<DistanceJoint2D>(*bare);
    EXPECT_EQ(loose->GetJoint(), nullptr);
    EXPECT_TRUE(s_Warnings.empty());

    // Connected to its own body: the warning, no joint.
    Vorna::GameObject* self = MakeObject("selfish");
    Rigidbody2D* own = AddBody(*self);
    // The capture by reference is fine because setUp runs inside AddJoint and isn't kept by it.
    HingeJoint2D* circular = AddJoint<HingeJoint2D>(*self, [&](HingeJoint2D& j) { j.m_ConnectedRigidBody = own; });
    EXPECT_EQ(circular->GetJoint(), nullptr);
    ASSERT_EQ(s_Warnings.size(), 1u);
    // rfind with position 0 can only match at the start, so this is a prefix test: whatever
    // follows the first line of the message is left open.
    EXPECT_EQ(s_Warnings[0].rfind("Cannot create 2D joint on 'selfish' as it connects to itself.\n", 0), 0u)
        << s_Warnings[0];

    // Anchors stretched by each side's scale; null connection: the ground.
    Vorna::GameObject* a = MakeObject("a", Vector3f(1, 0, 0));
    a->GetTransform()->SetLocalScale(Vector3f(2, 3, 1));
    AddBody(*a);
    // m_ConnectedRigidBody is left unset here, which ties the other end to the ground body.
    SpringJoint2D* grounded = AddJoint<SpringJoint2D>(*a, [](SpringJoint2D& j) {
        j.m_Anchor = Vector2f(1, 1);
        j.m_ConnectedAnchor = Vector2f(4, 5);
    });
    ASSERT_NE(grounded->GetJoint(), nullptr);
    EXPECT_EQ(grounded->GetJoint()->GetBodyB(), GetPhysics2DGroundBody());
    auto* distance = static_cast<b2DistanceJoint*>(grounded->GetJoint());
    // The body's scale (2, 3) turns the anchor (1, 1) into (2, 3). The ground has no scale, so the
    // connected anchor stays (4, 5).
    EXPECT_EQ(distance->GetLocalAnchorA(), b2Vec2(2, 3));
    EXPECT_EQ(distance->GetLocalAnchorB(), b2Vec2(4, 5));

    Vorna::GameObject* b = MakeObject("b", Vector3f(5, 0, 0));
    b->GetTransform()->SetLocalScale(Vector3f(-1, 0.5f, 1));
    Rigidbody2D* other = AddBody(*b);
    grounded->m_ConnectedRigidBody = other;
    // Writing the field alone doesn't move the joint to the new body; ReCreate builds it again.
    // The b2 pointer is then fetched afresh, as the one taken before may belong to a joint that is
    // gone.
    grounded->ReCreate();
    distance = static_cast<b2DistanceJoint*>(grounded->GetJoint());
    EXPECT_EQ(grounded->GetJoint()->GetBodyB(), other->GetBody());
    // The sign of the scale counts as well: (4, 5) times (-1, 0.5) is (-4, 2.5).
    EXPECT_EQ(distance->GetLocalAnchorB(), b2Vec2(-4, 2.5f));
    EXPECT_EQ(Box2DBridge::GetUserData<Joint2D>(grounded->GetJoint()), grounded);

    // The body going away takes the joint with it.
    other->DestroyBody();
    // Box2D destroys the joints of a body along with it, so the component has to drop its pointer
    // or it would be left dangling.
    EXPECT_EQ(grounded->GetJoint(), nullptr);
    // Still the one warning from the self-connection: losing the connected body is silent.
    EXPECT_EQ(s_Warnings.size(), 1u);
}

// Lets an undamped bob swing about its rest length and times it. It starts at 1.5, the far end of
// the swing, so the first upward crossing is due after three quarters of a period, at 0.375 s, and
// later ones each 0.5 s.
TEST_F(Joints2D, ASpringOscillatesAtItsFrequency)
{
    // 120 steps to a period of 0.5 s, so a crossing is timed to within about 0.004 s, well inside
    // the allowed 0.015 s.
    Time().SetFixedDeltaTime(1.0f / 240.0f);
    Settings().SetGravity(Vector2f(0, 0));
    const float frequency = 2.0f;
    Vorna::GameObject* bob = MakeObject("bob", Vector3f(1.5f, 0, 0));
    // Drag would drain the swing and gravity would shift its centre; with both at zero the spring
    // alone sets the period.
    AddBody(*bob, [](Rigidbody2D& r) {
        r.m_Mass = 1;
        r.m_LinearDrag = 0;
        r.m_AngularDrag = 0;
    });
    SpringJoint2D* spring = AddJoint<SpringJoint2D>(*bob, [&](SpringJoint2D& j) {
        j.m_Distance = 1;
        j.m_Frequency = frequency;
        j.m_DampingRatio = 0;
    });
    ASSERT_NE(spring->GetJoint(), nullptr);
    // Upward crossings of the rest length, a period apart.
    std::vector<double> crossings;
    double previous = 1.5;
    for (int step = 1; step <= 240 * 4; ++step)
    {
        Steps(1);
        // The ground end of the spring sits at the origin, so the distance of the body from the
        // origin is the length of the spring.
        const double stretch = spring->GetJoint()->GetBodyA()->GetPosition().Length();
        // Strictly below and then at or above: a sample that lands exactly on 1.0 is counted once,
        // not twice.
        if (previous < 1.0 && stretch >= 1.0)
            crossings.push_back(step / 240.0);
        previous = stretch;
    }
    // Four seconds at 2 Hz give about eight crossings. At least two are needed for the division
    // below, which would otherwise be by zero.
    ASSERT_GE(crossings.size(), 3u);
    // n crossings enclose n - 1 periods; averaging over them spreads the error of the first and
    // last sample.
    const double period = (crossings.back() - crossings.front()) / double(crossings.size() - 1);
    EXPECT_NEAR(period, 1.0 / frequency, 0.03 / frequency);
}

TEST_F(Joints2D, SpringClampsAndTheRigidSpring)
{
    Time().SetFixedDeltaTime(1.0f / 60.0f);
    Vorna::GameObject* go = MakeObject("weight", Vector3f(0, -2, 0));
    AddBody(*go);
    SpringJoint2D* spring = AddJoint<SpringJoint2D>(*go, [](SpringJoint2D& j) {
        j.m_DampingRatio = 2;
        j.m_Distance = 0;
        j.m_Frequency = -3;
    });
    // CheckConsistency in AddJoint did this: the damping ratio comes down to 1, the distance rises
    // to 0.005 and the negative frequency becomes 0.
    EXPECT_FLOAT_EQ(spring->m_DampingRatio, 1.0f);
    EXPECT_FLOAT_EQ(spring->m_Distance, 0.005f);
    EXPECT_FLOAT_EQ(spring->m_Frequency, 0.0f);
    // Frequency 0 holds the distance as a rod would.
    spring->m_Distance = 2;
    // The distance was written straight into the field, so the joint has to be rebuilt to use 2 in
    // place of 0.005.
    spring->ReCreate();
    // Two seconds of simulated time. The body starts 2 below the origin, already at the rod's
    // length, so any change would come from the joint giving way.
    Steps(120);
    EXPECT_NEAR(spring->GetJoint()->GetBodyA()->GetPosition().Length(), 2.0f, 0.01f);
}

// A rope bounds the distance from above only. The three checks belong together: never past 2,
// pulled taut at some time, and free to be nearer.
TEST_F(Joints2D, TheRopeNeverStretchesPastItsDistance)
{
    Time().SetFixedDeltaTime(1.0f / 60.0f);
    Vorna::GameObject* go = MakeObject("swing", Vector3f(1.0f, 0.5f, 0));
    AddBody(*go);
    DistanceJoint2D* rope = AddJoint<DistanceJoint2D>(*go, [](DistanceJoint2D& j) { j.m_Distance = 2; });
    ASSERT_NE(rope->GetJoint(), nullptr);
    // Start values outside the possible range, so the first step replaces both.
    float farthest = 0, nearest = 100;
    for (int i = 0; i < 300; ++i)
    {
        Steps(1);
        const float d = rope->GetJoint()->GetBodyA()->GetPosition().Length();
        farthest = std::max(farthest, d);
        nearest = std::min(nearest, d);
    }
    // The extra 0.005 is Box2D's linear slop, the error its position solver leaves uncorrected.
    EXPECT_LE(farthest, 2.005f);
    // Shows that the rope did go taut in these five seconds; without it the upper bound could hold
    // just because the body never got that far.
    EXPECT_GT(farthest, 1.9f);
    // It started at about 1.12 from the ground anchor: closer is free.
    EXPECT_LT(nearest, 1.2f);
}

TEST_F(Joints2D, HingeLimitsMotorAndTheKeptReferenceAngle)
{
    Vorna::GameObject* go = MakeObject("door", Vector3f(0, 0, 0),
                                       EulerToQuaternion(Vector3f(0, 0, 0.5f)));
    AddBody(*go, [](Rigidbody2D& r) { r.m_GravityScale = 0; });
    HingeJoint2D* hinge = AddJoint<HingeJoint2D>(*go, [](HingeJoint2D& j) {
        j.m_UseLimits = true;
        // The limits are given the wrong way round on purpose: they must reach Box2D as -90 and
        // 90.
        j.m_AngleLimits.m_LowerAngle = 90;
        j.m_AngleLimits.m_UpperAngle = -90;
        j.m_UseMotor = true;
        j.m_Motor.m_MotorSpeed = 30;
    });
    auto* revolute = static_cast<b2RevoluteJoint*>(hinge->GetJoint());
    ASSERT_NE(revolute, nullptr);
    EXPECT_FLOAT_EQ(revolute->GetLowerLimit(), -90 * 0.017453292f);
    EXPECT_FLOAT_EQ(revolute->GetUpperLimit(), 90 * 0.017453292f);
    // Box2D works in radians: 30 degrees per second become about 0.5236.
    EXPECT_FLOAT_EQ(revolute->GetMotorSpeed(), 30 * 0.017453292f);
    EXPECT_TRUE(revolute->IsLimitEnabled());
    // Measured at creation: the ground's angle minus the body's.
    EXPECT_NEAR(revolute->GetReferenceAngle(), -0.5f, 1e-6);

    // Turned, then re-anchored: the rest angle stays.
    hinge->GetJoint()->GetBodyA()->SetTransform(b2Vec2(0, 0), 1.5f);
    hinge->SetAnchor(Vector2f(0.5f, 0));
    // Cast again from GetJoint, since setting the anchor may have replaced the joint.
    revolute = static_cast<b2RevoluteJoint*>(hinge->GetJoint());
    EXPECT_NEAR(revolute->GetReferenceAngle(), -0.5f, 1e-6);
    EXPECT_EQ(revolute->GetLocalAnchorA(), b2Vec2(0.5f, 0));
    // Off and on: measured anew.
    hinge->SetEnabled(false);
    // Disabling removes the joint and its remembered angle, so enabling measures 0 - 1.5 from the
    // turned body.
    EXPECT_EQ(hinge->GetJoint(), nullptr);
    hinge->SetEnabled(true);
    ASSERT_NE(hinge->GetJoint(), nullptr);
    EXPECT_NEAR(static_cast<b2RevoluteJoint*>(hinge->GetJoint())->GetReferenceAngle(), -1.5f, 1e-6);

    // Limits clamp to 359.9999 degrees.
    hinge->m_AngleLimits.m_LowerAngle = -1000;
    // NaN fails every comparison, so the clamp has to give it a definite result: it ends at the
    // lower bound, as the line with m_UpperAngle below expects.
    hinge->m_AngleLimits.m_UpperAngle = NAN;
    hinge->CheckConsistency();
    EXPECT_EQ(hinge->m_AngleLimits.m_LowerAngle, -359.9999f);
    EXPECT_EQ(hinge->m_AngleLimits.m_UpperAngle, -359.9999f);
    // Compares the bits, not a rounded decimal. 360 is 0x43B40000, so the limit lies exactly three
    // floats below it.
    uint32_t bits = 0;
    const float top = kMaxJointAngle;
    std::memcpy(&bits, &top, 4);
    EXPECT_EQ(bits, 0x43B3FFFDu);
}

// Checks the axis in world space for several angles. From the rows, an angle a gives (sin a, -cos
// a): 0 points down, 90 to the right and 180 up.
TEST_F(Joints2D, TheSliderAxisFollowsItsAngle)
{
    struct Row
    {
        float angle;
        float bodyAngle;  // radians
        b2Vec2 worldAxis;
    };
    const Row rows[] = {
        {90, 0, b2Vec2(1, 0)},
        {0, 0, b2Vec2(0, -1)},
        {180, 0, b2Vec2(0, 1)},
        // The axis is given in the world: the body's turn is taken out.
        {90, 0.7f, b2Vec2(1, 0)},
    };
    for (const Row& row : rows)
    {
        Vorna::GameObject* go = MakeObject("slider", Vector3f(0, 0, 0), EulerToQuaternion(Vector3f(0, 0, row.bodyAngle)));
        AddBody(*go);
        SliderJoint2D* slider = AddJoint<SliderJoint2D>(*go, [&](SliderJoint2D& j) { j.m_Angle = row.angle; });
        auto* prismatic = static_cast<b2PrismaticJoint*>(slider->GetJoint());
        ASSERT_NE(prismatic, nullptr);
        // The joint stores its axis in the body's space, so it is turned by the body's rotation
        // before comparing. With the body at 0.7 radians the local axis is about (0.765, -0.644),
        // which turns back into (1, 0).
        const b2Vec2 world = b2Mul(prismatic->GetBodyA()->GetTransform().q, prismatic->GetLocalAxisA());
        EXPECT_NEAR(world.x, row.worldAxis.x, 1e-6) << row.angle << " " << row.bodyAngle;
        EXPECT_NEAR(world.y, row.worldAxis.y, 1e-6) << row.angle << " " << row.bodyAngle;
        // Takes this slider out before the next row puts another one in the same place.
        go->Deactivate(0);
    }
    Vorna::GameObject* go = MakeObject("clamped");
    AddBody(*go);
    SliderJoint2D* slider = AddJoint<SliderJoint2D>(*go, [](SliderJoint2D& j) { j.m_Angle = 400; });
    // Clamped, not wrapped: 400 doesn't become 40.
    EXPECT_EQ(slider->m_Angle, 359.9999f);
}

// --- Queries ---

TEST(Queries2DDepth, TheDepthRangeIsMadeFiniteAndOrdered)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        float min, max, expectedMin, expectedMax;
    };
    const Row rows[] = {
        {-inf, inf, -3.4028235e38f, 3.4028235e38f},
        // Only a minimum of -infinity and a maximum of +infinity are made
        // finite; reversed infinities are exchanged as they are.
        {inf, -inf, -inf, inf},
        {-inf, 3, -3.4028235e38f, 3},
        {5, 1, 1, 5},
        {1, 5, 1, 5},
        {2, 2, 2, 2},
    };
    for (const Row& row : rows)
    {
        // NormalizeDepthRange changes its arguments in place; the copies keep the row intact for
        // the failure messages.
        float lo = row.min, hi = row.max;
        NormalizeDepthRange(lo, hi);
        EXPECT_EQ(lo, row.expectedMin) << row.min << " " << row.max;
        EXPECT_EQ(hi, row.expectedMax) << row.min << " " << row.max;
    }
}

TEST_F(Queries2D, OverlapPointListsEachColliderOnceByDepth)
{
    // Created first but expected last, so the order of the result can't come from the order of
    // creation.
    Vorna::GameObject* deep = MakeObject("deep", Vector3f(0, 0, 5));
    AddBox(*deep, Vector2f(2, 2));
    Vorna::GameObject* bowTie = MakeObject("bowtie", Vector3f(0, 0, -1));
    auto* polygon = static_cast<PolygonCollider2D*>(CreateObjectFromCode(PolygonCollider2D::kClassId, 0, kMemBaseObject, 0));
    polygon->Reset();
    // Two pieces meeting at the origin: both contain (0, 0) on the edge.
    const Vector2f square[] = {Vector2f(-1, -1), Vector2f(1, -1), Vector2f(1, 1), Vector2f(-1, 1)};
    polygon->GetPolygon().SetPath(0, square, 4);
    // Lies inside the first path and so cuts a hole: the collider covers the frame between 0.5 and
    // 1 but not the origin.
    const Vector2f inner[] = {Vector2f(-0.5f, -0.5f), Vector2f(-0.5f, 0.5f), Vector2f(0.5f, 0.5f), Vector2f(0.5f, -0.5f)};
    polygon->GetPolygon().SetPathCount(2);
    polygon->GetPolygon().SetPath(1, inner, 4);
    bowTie->AttachComponent(*polygon);
    // With one fixture the test of listing a collider once would prove nothing.
    ASSERT_GT(polygon->GetFixtures().size(), 1u);
    Vorna::GameObject* trigger = MakeObject("trigger", Vector3f(0, 0, 2));
    AddBox(*trigger, Vector2f(4, 4), Vector2f(0, 0), true);
    Vorna::GameObject* masked = MakeObject("masked", Vector3f(0, 0, 1));
    // Layer 3 is the bit that the first query leaves out of its mask, which is why this box is
    // missing from its result.
    masked->SetLayer(3);
    AddBox(*masked, Vector2f(4, 4));

    std::vector<Collider2D*> found;
    // (0.75, 0) is in the frame around the hole: in two or more pieces.
    Manager().OverlapPointAll(Vector2f(0.75f, 0), ~(1 << 3), -INFINITY, INFINITY, found);
    std::vector<std::string> names;
    for (Collider2D* c : found)
        names.push_back(NameOf(c));
    // In order of z: -1, 2 and 5.
    EXPECT_EQ(names, (std::vector<std::string>{"bowtie", "trigger", "deep"}));
    // In the hole: not the polygon.
    Manager().OverlapPointAll(Vector2f(0, 0), -1, -INFINITY, INFINITY, found);
    // The masked box, the trigger and the deep box. The vector still held three entries from the
    // query before, so this also shows that each call replaces its content.
    EXPECT_EQ(found.size(), 3u);
    // Needs no restoring, as SetUp creates new settings for each test.
    Settings().m_RaycastsHitTriggers = false;
    Manager().OverlapPointAll(Vector2f(0.75f, 0), -1, 10, 0, found);
    names.clear();
    for (Collider2D* c : found)
        names.push_back(NameOf(c));
    // The range 10 to 0 is taken as 0 to 10, which drops the bow tie at -1. The trigger at 2 goes
    // because of the setting, leaving 1 and 5.
    EXPECT_EQ(names, (std::vector<std::string>{"masked", "deep"}));
}

namespace
{
// Feeds the text to the Python oracle and returns its output by line, without the newlines. If the
// process can't be started the result is empty, which the caller's size check reports.
std::vector<std::string> RunShapeOracle(const std::string& input)
{
    static int calls = 0;
    // The process id keeps test processes running side by side apart, and the counter keeps the
    // calls within one process apart.
    const std::string path = testing::TempDir() + "/segment_oracle_" + std::to_string(getpid()) + "_" +
                             std::to_string(++calls) + ".txt";
    // The stream is a temporary that dies at the end of the statement, so the file is flushed and
    // closed before the shell opens it.
    std::ofstream(path) << input;
    const std::string command = std::string(VORNA_PAIR_MAP_PYTHON) + " " + VORNA_SHAPE_ORACLE + " < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    if (!pipe)
        return lines;
    char line[256];
    // A last line without a newline is kept whole, because substr accepts npos as a length.
    while (fgets(line, sizeof line, pipe))
        lines.push_back(std::string(line).substr(0, std::string(line).find('\n')));
    // pclose waits for the script and gives its exit status; a script that fails also fails the
    // test.
    EXPECT_EQ(pclose(pipe), 0);
    std::remove(path.c_str());
    return lines;
}
}  // namespace

TEST_F(Queries2D, LinecastFractionsMatchShapely)
{
    // Random boxes and pentagons; random segments. Every collider the
    // segment meets is listed once, at shapely's first crossing (the skin
    // radius of 0.01 moves polygon hits a little earlier).
    std::mt19937 random(107);
    // The generator above has a fixed seed, so a given standard library sees the same scene on
    // each run.
    std::uniform_real_distribution<float> place(-6.0f, 6.0f);
    std::uniform_real_distribution<float> size(0.5f, 2.0f);
    std::vector<Collider2D*> colliders;
    std::vector<std::vector<b2Vec2>> outlines;
    for (int i = 0; i < 8; ++i)
    {
        const Vector3f at(place(random), place(random), 0);
        Vorna::GameObject* go = MakeObject("c" + std::to_string(i), at);
        const Vector2f extent(size(random), size(random));
        // Odd indices are boxes and even ones pentagons, four of each. colliders and outlines grow
        // in step, so one index serves both and the oracle's lines too.
        if (i % 2)
        {
            colliders.push_back(AddBox(*go, extent));
            outlines.push_back({b2Vec2(at.x - extent.x / 2, at.y - extent.y / 2), b2Vec2(at.x + extent.x / 2, at.y - extent.y / 2),
                                b2Vec2(at.x + extent.x / 2, at.y + extent.y / 2), b2Vec2(at.x - extent.x / 2, at.y + extent.y / 2)});
            continue;
        }
        auto* polygon =
            static_cast<PolygonCollider2D*>(CreateObjectFromCode(PolygonCollider2D::kClassId, 0, kMemBaseObject, 0));
        polygon->Reset();
        polygon->CreatePrimitive(5, extent, Vector2f(0, 0));
        go->AttachComponent(*polygon);
        colliders.push_back(polygon);
        std::vector<b2Vec2> outline;
        // The outline is read back from the collider and moved to its position, so the oracle sees
        // the very points the collider has.
        for (const Vector2f& p : polygon->GetPolygon().GetPath(0))
            outline.push_back(b2Vec2(at.x + p.x, at.y + p.y));
        outlines.push_back(outline);
    }
    for (int s = 0; s < 12; ++s)
    {
        const Vector2f start(place(random), place(random)), end(place(random), place(random));
        std::ostringstream input;
        // Nine significant digits are enough to bring any float back unchanged from text.
        input.precision(9);
        for (const auto& outline : outlines)
        {
            input << "shape";
            for (const b2Vec2& p : outline)
                input << ' ' << p.x << ' ' << p.y;
            input << '\n';
        }
        input << "segment " << start.x << ' ' << start.y << ' ' << end.x << ' ' << end.y << '\n';
        const std::vector<std::string> expected = RunShapeOracle(input.str());
        // One answer for each shape; this also guards the indexing by collider below.
        ASSERT_EQ(expected.size(), colliders.size());
        std::vector<RaycastHit2D> hits;
        Manager().LinecastAll(start, end, -1, -INFINITY, INFINITY, hits);
        for (size_t h = 1; h < hits.size(); ++h)
            EXPECT_LE(hits[h - 1].fraction, hits[h].fraction);
        // Fractions times the length are distances, so the tolerance of 0.012 means the same for
        // short and long segments and leaves room for the 0.01 skin.
        const float length = std::hypot(end.x - start.x, end.y - start.y);
        for (size_t c = 0; c < colliders.size(); ++c)
        {
            const float fraction = std::stof(expected[c]);
            int seen = 0;
            for (const RaycastHit2D& hit : hits)
                if (hit.collider == colliders[c])
                {
                    ++seen;
                    // The segment starts inside the shape, where the hit must be at exactly 0 and
                    // no skin tolerance applies.
                    if (fraction == 0.0f)
                        EXPECT_EQ(hit.fraction, 0.0f);
                    else
                        EXPECT_NEAR(hit.fraction * length, fraction * length, 0.012f) << "segment " << s << " collider " << c;
                }
            // A graze within the skin may or may not count.
            if (fraction < 0)
                EXPECT_LE(seen, 1) << "segment " << s << " collider " << c;
            else
                EXPECT_EQ(seen, 1) << "segment " << s << " collider " << c;
        }
    }
}

// A start inside a collider has no surface point to report, so the hit carries the start itself
// and a normal that points back along the segment.
TEST_F(Queries2D, ALinecastFromInsideStartsAtFractionZero)
{
    Vorna::GameObject* go = MakeObject("box");
    BoxCollider2D* box = AddBox(*go, Vector2f(2, 2));
    Vorna::GameObject* beyond = MakeObject("beyond", Vector3f(5, 0, 0));
    AddBox(*beyond);
    std::vector<RaycastHit2D> hits;
    Manager().LinecastAll(Vector2f(0, 0), Vector2f(8, 6), -1, -INFINITY, INFINITY, hits);
    ASSERT_GE(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, box);
    EXPECT_EQ(hits[0].fraction, 0.0f);
    EXPECT_EQ(hits[0].point, Vector2f(0, 0));
    // The segment (8, 6) has length 10 and direction (0.8, 0.6); the normal is its reverse.
    EXPECT_NEAR(hits[0].normal.x, -0.8f, 1e-6);
    EXPECT_NEAR(hits[0].normal.y, -0.6f, 1e-6);
    // The segment leaves the box too, but the box is listed once.
    int boxes = 0;
    for (const RaycastHit2D& hit : hits)
        boxes += hit.collider == box;
    EXPECT_EQ(boxes, 1);
    // A point of a segment: the start's colliders, no normal.
    Manager().LinecastAll(Vector2f(0, 0), Vector2f(0, 0), -1, -INFINITY, INFINITY, hits);
    ASSERT_EQ(hits.size(), 1u);
    // A segment without length has no direction to reverse, so the normal is zero and not the NaN
    // a division by its length would give.
    EXPECT_EQ(hits[0].normal, Vector2f(0, 0));
}

TEST_F(Queries2D, RayIntersectionsInTheOrderTheRayMeetsThem)
{
    std::vector<Collider2D*> stack;
    for (int z = 0; z < 3; ++z)
    {
        Vorna::GameObject* go = MakeObject("z" + std::to_string(z), Vector3f(0, 0, float(z)));
        // The index in stack equals the z of the box, which the order checks below rely on.
        stack.push_back(AddBox(*go, Vector2f(2, 2)));
    }
    std::vector<RaycastHit2D> hits;
    // Parallel to the plane: nothing.
    Manager().GetRayIntersectionAll(Ray{Vector3f(-5, 0, 0), Vector3f(1, 0, 0)}, INFINITY, -1, hits);
    // The ray runs through the first box as seen in 2D, but with no z in its direction it doesn't
    // pass through a plane of constant depth.
    EXPECT_TRUE(hits.empty());

    // Straight down the stack from either side.
    Manager().GetRayIntersectionAll(Ray{Vector3f(0.1f, 0.2f, -10), Vector3f(0, 0, 1)}, INFINITY, -1, hits);
    ASSERT_EQ(hits.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(hits[size_t(i)].collider, stack[size_t(i)]);
        // An infinite distance reports t itself.
        EXPECT_NEAR(hits[size_t(i)].fraction, 10.0f + float(i), 1e-5);
        EXPECT_EQ(hits[size_t(i)].point, Vector2f(0.1f, 0.2f));
    }
    Manager().GetRayIntersectionAll(Ray{Vector3f(0, 0, 10), Vector3f(0, 0, -2)}, 20, -1, hits);
    ASSERT_EQ(hits.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        // Coming from above the order turns round: z 2 first. The direction of length 2 is
        // normalized, so z 2 is 8 units away and its fraction is 8 / 20 = 0.4.
        EXPECT_EQ(hits[size_t(i)].collider, stack[size_t(2 - i)]);
        EXPECT_NEAR(hits[size_t(i)].fraction, (8.0f + float(i)) / 20.0f, 1e-6);
    }
    // Too short to reach z 0: only the two above.
    Manager().GetRayIntersectionAll(Ray{Vector3f(0, 0, 10), Vector3f(0, 0, -1)}, 9.5f, -1, hits);
    // From z 10 a length of 9.5 ends at z 0.5.
    EXPECT_EQ(hits.size(), 2u);

    // A slanted ray: its 2D shadow crosses every box, but at z 0 it is at
    // x = -3 (outside), at z 1 at x = 0 (inside), at z 2 at x = 3 (outside).
    Manager().GetRayIntersectionAll(Ray{Vector3f(-3, 0, 0), Vector3f(3, 0, 1)}, 5, -1, hits);
    // Starts a little below z 0 so that this plane is really crossed, at x = -3.3 + 0.3 = -3. The
    // plane z 1 is met at x = 0 after about 3.48 units, within the 5.
    Manager().GetRayIntersectionAll(Ray{Vector3f(-3.3f, 0, -0.1f), Vector3f(3, 0, 1)}, 5, -1, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, stack[1]);

    // Five hits into three slots: the first three in depth order.
    for (int z = 3; z < 5; ++z)
    {
        Vorna::GameObject* go = MakeObject("z" + std::to_string(z), Vector3f(0, 0, float(z)));
        stack.push_back(AddBox(*go, Vector2f(2, 2)));
    }
    // The NonAlloc form writes into the caller's array and returns how many slots it filled, not
    // how many boxes the ray met.
    RaycastHit2D slots[3];
    EXPECT_EQ(Manager().GetRayIntersectionNonAlloc(Ray{Vector3f(0, 0, -10), Vector3f(0, 0, 1)}, INFINITY, -1, slots, 3),
              3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(slots[i].collider, stack[size_t(i)]);
    // Room for nothing gives a count of 0, though the ray still meets five boxes.
    EXPECT_EQ(Manager().GetRayIntersectionNonAlloc(Ray{Vector3f(0, 0, -10), Vector3f(0, 0, 1)}, INFINITY, -1, slots, 0),
              0u);
}
