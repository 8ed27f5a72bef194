// The world, its settings and materials, the step with its pose write-back,
// and the interpolation, against a raw Box2D world built here with the same
// definitions as the oracle of the simulated poses.
#include <cmath>
#include <cstring>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Physics2D/EdgeCollider2D.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Physics2D/Physics2DTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"

namespace
{
// Tests the 2D module from start-up to shutdown: stored settings, gravity, stepping, pose
// write-back and interpolation. For the simulated poses a second Box2D world is built by hand with
// the same definitions and steps, and the two are compared bit by bit, which holds only while both
// create the same things in the same order. Other tests use closed formulas, small tables or a
// round trip through the serializer. The test class fixes the step at 0.02 seconds, the step the
// hand-built world uses.
uint32_t Bits(float value)
{
    uint32_t bits;
    // Compared as integers, zero and minus zero differ and identical NaN patterns match, which a
    // float comparison would get the other way round.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

/// The stored fields as "name:type:meta flags".
std::vector<std::string> FieldsOf(Object& object)
{
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    std::vector<std::string> fields;
    // Only the top level is listed, not the members inside a vector or a reference. The two flag
    // bits in 0xC000 are masked out and take no part in the comparison.
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(std::string(child.m_Name.c_str()) + ":" + child.m_Type.c_str() + ":" +
                         std::to_string(child.m_MetaFlag & ~0xC000u));
    return fields;
}

/// A Box2D world built by hand the way the module builds its own: the same
/// ground body, body and fixture definitions, and mass data.
struct RawWorld
{
    b2World world{b2Vec2(0.0f, -9.81f)};
    b2Body* ground = nullptr;

    // A default body definition is a static body at the origin. It is created before any other
    // body, so that the order of bodies matches the module's world.
    RawWorld()
    {
        b2BodyDef def;
        ground = world.CreateBody(&def);
    }

    // The definition only points at the shape, so the shape must live until CreateFixture, which
    // makes its own copy. Friction, restitution and density have to equal what the module uses for
    // a collider without a material, or the poses drift apart.
    static b2FixtureDef FixtureDef(const b2Shape& shape)
    {
        b2FixtureDef def;
        def.shape = &shape;
        def.friction = 0.4f;
        def.restitution = 0.0f;
        def.density = 1.0f;
        return def;
    }

    // Stands for a collider without a body. The shared ground body is at the origin, so the centre
    // can be given in world coordinates. SetAsBox takes half sizes: 40 by 1 becomes 20 and 0.5.
    void AddGroundBox(Vector2f center, Vector2f size)
    {
        b2PolygonShape shape;
        shape.SetAsBox(size.x * 0.5f, size.y * 0.5f, b2Vec2(center.x, center.y), 0.0f);
        const b2FixtureDef def = FixtureDef(shape);
        ground->CreateFixture(&def);
    }

    /// A body with one box, mass m, as Rigidbody2D and BoxCollider2D make
    /// it: the body first (mass m, inertia 10 m), then the fixture and the
    /// mass scaled from the fixtures'.
    b2Body* AddBox(Vector2f position, Vector2f size, float mass, bool kinematic = false)
    {
        b2BodyDef def;
        def.type = kinematic ? b2_kinematicBody : b2_dynamicBody;
        def.position.Set(position.x, position.y);
        // This has to equal the damping of a freshly made Rigidbody2D, since turning bodies would
        // otherwise end at other angles.
        def.angularDamping = 0.05f;
        b2Body* body = world.CreateBody(&def);
        ScaleMass(*body, mass);
        b2PolygonShape shape;
        shape.SetAsBox(size.x * 0.5f, size.y * 0.5f, b2Vec2(0, 0), 0.0f);
        const b2FixtureDef fixture = FixtureDef(shape);
        body->CreateFixture(&fixture);
        // Creating a fixture with density makes Box2D compute the mass afresh from the fixtures,
        // so the wanted mass has to be put back afterwards.
        ScaleMass(*body, mass);
        return body;
    }

    // Sets the wanted mass and scales the inertia in proportion. A 1 by 1 box of density 1 has
    // mass 1 and inertia 1/6, so a mass of 2 gives an inertia of 1/3. Without a fixture there is
    // nothing to scale and ten times the mass is used.
    static void ScaleMass(b2Body& body, float mass)
    {
        // Static and kinematic bodies have no mass in Box2D, so there is nothing to set.
        if (body.GetType() != b2_dynamicBody)
            return;
        // Brings back the mass of the fixtures first, so the ratio below starts from them and not
        // from a mass set by an earlier call.
        body.ResetMassData();
        b2MassData data;
        data.mass = mass;
        data.center = body.GetLocalCenter();
        data.I = body.GetFixtureList() ? body.GetInertia() * (mass / body.GetMass()) : mass * 10.0f;
        body.SetMassData(&data);
    }

    void Step(int count)
    {
        // The step length matches the fixed step from SetUp, and 8 and 3 are the iteration counts
        // that the settings have after Reset.
        for (int i = 0; i < count; ++i)
            world.Step(0.02f, 8, 3);
    }
};

// Both worlds run the same Box2D code on the same input, so position and angle must agree to the
// last bit. The assertion leaves only this function, and the caller goes on with the next body.
void ExpectSamePose(const b2Body& raw, const Rigidbody2D& body, Transform& transform, const std::string& what)
{
    ASSERT_NE(body.GetBody(), nullptr) << what;
    EXPECT_EQ(Bits(raw.GetPosition().x), Bits(body.GetBody()->GetPosition().x)) << what;
    EXPECT_EQ(Bits(raw.GetPosition().y), Bits(body.GetBody()->GetPosition().y)) << what;
    EXPECT_EQ(Bits(raw.GetAngle()), Bits(body.GetBody()->GetAngle())) << what;
    // The write-back put the same position into the Transform; a body that
    // fell asleep in a step keeps the pose written before that step.
    if (raw.IsAwake())
    {
        EXPECT_EQ(Bits(transform.GetPosition().x), Bits(raw.GetPosition().x)) << what;
        EXPECT_EQ(Bits(transform.GetPosition().y), Bits(raw.GetPosition().y)) << what;
    }
    else
    {
        // The last written pose can be one step behind a body that has just fallen asleep, so only
        // closeness is asked for here.
        EXPECT_NEAR(transform.GetPosition().x, raw.GetPosition().x, 1e-3) << what;
        EXPECT_NEAR(transform.GetPosition().y, raw.GetPosition().y, 1e-3) << what;
    }
}

class Physics2DWorld : public Physics2DWorldTest
{
protected:
    void SetUp() override
    {
        Physics2DWorldTest::SetUp();
        // The hand-built world steps by this value, so the two must change together. A test that
        // needs another step sets it again itself.
        Time().SetFixedDeltaTime(0.02f);
    }
};
}  // namespace

TEST_F(Physics2DWorld, StartUpPublishesTheModuleWorldGroundAndHooks)
{
    ASSERT_NE(GetPhysics2DManager(), nullptr);
    EXPECT_EQ(GetPhysics2DModule(), GetPhysics2DManager());
    // This is the bit pattern of -9.81f.
    EXPECT_EQ(Bits(World().GetGravity().y), 0xC11CF5C3u);
    EXPECT_EQ(World().GetGravity().x, 0.0f);
    b2Body* ground = GetPhysics2DGroundBody();
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->GetType(), b2_staticBody);
    EXPECT_EQ(ground->GetPosition(), b2Vec2(0, 0));
    EXPECT_EQ(ground->GetUserData().pointer, 0u);
    EXPECT_TRUE(ground->IsEnabled());
    const PlayerLoopCallbacks& callbacks = GetPlayerLoopCallbacks();
    EXPECT_NE(callbacks.Physics2DFixedUpdate, nullptr);
    EXPECT_NE(callbacks.Physics2DDynamicUpdate, nullptr);
    EXPECT_NE(callbacks.Physics2DResetInterpolations, nullptr);
    // The collider classes the step silences are the concrete ones.
    std::vector<int> ids = Manager().GetColliderClassIds();
    // The order in which the classes were collected does not matter. The expected list must stay
    // in ascending class id for this comparison.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{CircleCollider2D::kClassId, PolygonCollider2D::kClassId, BoxCollider2D::kClassId,
                                     EdgeCollider2D::kClassId}));
}

TEST_F(Physics2DWorld, ShutdownClearsTheSlotAndBodiesOutliveTheWorldSafely)
{
    Vorna::GameObject* box = MakeObject("box", Vector3f(0, 3, 0));
    AddBody(*box);
    AddBox(*box);
    // The module goes down while the box still has its body and collider, which is the case this
    // test is about.
    CleanupPhysics2DModule();
    EXPECT_EQ(GetPhysics2DModule(), nullptr);
    EXPECT_EQ(GetPhysics2DWorld(), nullptr);
    EXPECT_EQ(GetPhysics2DManager(), nullptr);
    // The module starts again; destroying the components made under the old
    // world touches neither its freed memory nor the new world (the
    // sanitizer watches).
    InitializePhysics2DModule();
    EXPECT_NE(GetPhysics2DModule(), nullptr);
    DestroyObjectHighLevel(box);
    EXPECT_EQ(World().GetBodyCount(), 1);  // the new ground body alone
}

TEST_F(Physics2DWorld, TheStoredFieldsOfSettingsAndMaterial)
{
    // The list fixes order, type and flags as well as names, so adding, moving or retyping a
    // stored field shows up here.
    EXPECT_EQ(FieldsOf(Settings()),
              (std::vector<std::string>{"m_Gravity:Vector2f:2097152", "m_DefaultMaterial:PPtr<PhysicsMaterial2D>:0",
                                        "m_VelocityIterations:int:0", "m_PositionIterations:int:0",
                                        "m_RaycastsHitTriggers:bool:0", "m_LayerCollisionMatrix:vector:0"}));
    EXPECT_EQ(Settings().m_LayerCollisionMatrix, std::vector<uint32_t>(32, 0xFFFFFFFFu));
    PhysicsMaterial2D* material = MakeMaterial(0.4f, 0.0f);
    EXPECT_EQ(FieldsOf(*material),
              (std::vector<std::string>{"m_Name:string:1", "friction:float:2048", "bounciness:float:2048"}));
}

TEST_F(Physics2DWorld, ConsistencyChecksClampTheSettingsAndMaterials)
{
    struct Row
    {
        int iterations;
        int expected;
    };
    // Values below 1 are raised to 1, while larger ones such as 12 stay as they are.
    for (const Row& row : {Row{0, 1}, Row{-5, 1}, Row{1, 1}, Row{12, 12}})
    {
        Settings().m_VelocityIterations = row.iterations;
        Settings().m_PositionIterations = row.iterations;
        Settings().CheckConsistency();
        EXPECT_EQ(Settings().m_VelocityIterations, row.expected) << row.iterations;
        EXPECT_EQ(Settings().m_PositionIterations, row.expected) << row.iterations;
    }
    struct MaterialRow
    {
        float friction, bounciness, expectedFriction, expectedBounciness;
    };
    // Friction is held between 0 and 100000 and bounciness between 0 and 1. NaN needs its own row,
    // because plain comparisons with it are false and a simple clamp can let it through; the
    // expected result is 0.
    for (const MaterialRow& row : {MaterialRow{200000, 1.5f, 100000, 1}, MaterialRow{-1, -0.5f, 0, 0},
                                   MaterialRow{0.7f, 0.25f, 0.7f, 0.25f}, MaterialRow{NAN, NAN, 0, 0}})
    {
        PhysicsMaterial2D* material = MakeMaterial(row.friction, row.bounciness);
        material->CheckConsistency();
        EXPECT_EQ(material->friction, row.expectedFriction) << row.friction;
        EXPECT_EQ(material->bounciness, row.expectedBounciness) << row.bounciness;
    }
    // Reset restores iterations, gravity and matrix, and leaves the rest.
    Settings().m_RaycastsHitTriggers = false;
    Settings().m_Gravity = Vector2f(1, 1);
    // Three zero words differ from the default in length as well as in content, so the check below
    // sees both restored.
    Settings().m_LayerCollisionMatrix.assign(3, 0);
    Settings().Reset();
    EXPECT_FALSE(Settings().m_RaycastsHitTriggers);
    EXPECT_EQ(Settings().m_VelocityIterations, 8);
    EXPECT_EQ(Settings().m_PositionIterations, 3);
    EXPECT_EQ(Bits(Settings().m_Gravity.y), 0xC11CF5C3u);
    EXPECT_EQ(Settings().m_LayerCollisionMatrix, std::vector<uint32_t>(32, 0xFFFFFFFFu));
}

TEST_F(Physics2DWorld, SetGravityWakesDynamicBodiesUnlessItIsZero)
{
    Vorna::GameObject* a = MakeObject("a", Vector3f(0, 1, 0));
    Vorna::GameObject* b = MakeObject("b", Vector3f(3, 1, 0));
    Vorna::GameObject* c = MakeObject("c", Vector3f(6, 1, 0));
    Rigidbody2D* scaled = AddBody(*a, [](Rigidbody2D& r) { r.m_SleepingMode = 2; });
    Rigidbody2D* weightless = AddBody(*b, [](Rigidbody2D& r) {
        r.m_SleepingMode = 2;
        r.m_GravityScale = 0;
    });
    Rigidbody2D* kinematic = AddBody(*c, [](Rigidbody2D& r) {
        r.m_SleepingMode = 2;
        r.m_IsKinematic = true;
    });
    // Run before every change of gravity, so a body woken by the previous change cannot pass for
    // one woken by this one.
    const auto putToSleep = [&] {
        for (Rigidbody2D* body : {scaled, weightless, kinematic})
            body->GetBody()->SetAwake(false);
    };
    putToSleep();
    Settings().SetGravity(Vector2f(0, 0));
    // Zero gravity reaches the world, as the next line checks, but it gives a resting body no
    // reason to move, so nothing is woken.
    EXPECT_TRUE(scaled->IsSleeping());
    EXPECT_EQ(World().GetGravity(), b2Vec2(0, 0));
    // Even the same value again wakes them.
    for (Vector2f gravity : {Vector2f(0, -9.81f), Vector2f(0, -9.81f), Vector2f(2, 0)})
    {
        putToSleep();
        Settings().SetGravity(gravity);
        EXPECT_FALSE(scaled->IsSleeping());
        // A body with gravity scale 0 and a kinematic one are not moved by gravity, so both stay
        // asleep.
        EXPECT_TRUE(weightless->IsSleeping());
        EXPECT_TRUE(kinematic->IsSleeping());
        EXPECT_EQ(World().GetGravity(), b2Vec2(gravity.x, gravity.y));
    }
}

TEST_F(Physics2DWorld, DroppedBoxStackAndKinematicMoverMatchARawWorldBitForBit)
{
    RawWorld raw;
    // The floor has no Rigidbody2D, so its box belongs to the ground body, and the raw world puts
    // its copy there too.
    Vorna::GameObject* floor = MakeObject("floor", Vector3f(0, -0.5f, 0));
    AddBox(*floor, Vector2f(40, 1));
    raw.AddGroundBox(Vector2f(0, -0.5f), Vector2f(40, 1));

    struct Pair
    {
        b2Body* raw;
        Rigidbody2D* body;
        Transform* transform;
    };
    std::vector<Pair> pairs;
    // Makes each object in both worlds in one go, which keeps the creation order the same. Box2D
    // solves contacts in an order that depends on it, and another order would change the last bits
    // of the result.
    const auto add = [&](Vector3f position, float mass, bool kinematic) {
        Vorna::GameObject* object = MakeObject("box", position);
        Rigidbody2D* body = AddBody(*object, [&](Rigidbody2D& r) {
            r.m_Mass = mass;
            r.m_IsKinematic = kinematic;
        });
        AddBox(*object);
        pairs.push_back({raw.AddBox(Vector2f(position.x, position.y), Vector2f(1, 1), mass, kinematic), body,
                         object->GetTransform()});
    };
    add(Vector3f(-10, 4, 0), 2.0f, false);  // the dropped box
    for (int i = 0; i < 10; ++i)            // the stack
        add(Vector3f(5, 0.5f + float(i) * 1.0f, 0), 1.0f, false);
    add(Vector3f(-5, 3, 0), 1.0f, true);  // the mover
    // The mover's speeds are set directly on both Box2D bodies, so the two start from exactly the
    // same values.
    pairs.back().raw->SetLinearVelocity(b2Vec2(1.5f, -0.5f));
    pairs.back().raw->SetAngularVelocity(0.3f);
    pairs.back().body->GetBody()->SetLinearVelocity(b2Vec2(1.5f, -0.5f));
    pairs.back().body->GetBody()->SetAngularVelocity(0.3f);

    // Mass and inertia are compared before any step, so that a wrong setup shows here and not as
    // an unexplained drift 300 steps later.
    for (const Pair& pair : pairs)
    {
        EXPECT_EQ(Bits(pair.raw->GetMass()), Bits(pair.body->GetBody()->GetMass()));
        EXPECT_EQ(Bits(pair.raw->GetInertia()), Bits(pair.body->GetBody()->GetInertia()));
    }
    // The two worlds share nothing, so one can run its 6 seconds before the other starts.
    Steps(300);
    raw.Step(300);
    for (size_t i = 0; i < pairs.size(); ++i)
        ExpectSamePose(*pairs[i].raw, *pairs[i].body, *pairs[i].transform, "body " + std::to_string(i));
    // The stack came to rest on the floor, the dropped box too.
    EXPECT_NEAR(pairs[0].transform->GetPosition().y, 0.5f, 0.05f);
}

TEST_F(Physics2DWorld, FreeFallFollowsTheClosedFormOfTheStep)
{
    Vorna::GameObject* ball = MakeObject("ball", Vector3f(0, 100, 0));
    Rigidbody2D* body = AddBody(*ball);
    const double g = 9.81, dt = 0.02, y0 = 100;
    for (int n = 1; n <= 50; ++n)
    {
        Steps(1);
        // Box2D updates the velocity first and then moves by the new velocity, so step k moves the
        // body by g * dt * dt * k, and the sum brings in n(n + 1) / 2. After step 1 the height is
        // 99.996076, after step 50 about 94.997. Exact free fall would give 95.095.
        const double expected = y0 - g * dt * dt * n * (n + 1) / 2.0;
        ASSERT_NEAR(body->GetPosition().y, expected, 1e-4) << "step " << n;
        ASSERT_NEAR(ball->GetTransform()->GetPosition().y, expected, 1e-4) << "step " << n;
    }
}

TEST_F(Physics2DWorld, WriteBackKeepsZAndTheOtherAnglesAndSkipsSleepersAndStatics)
{
    const Quaternionf tilt = EulerToQuaternion(Vector3f(0.3f, -0.2f, 0.1f));
    Vorna::GameObject* spinner = MakeObject("spinner", Vector3f(1, 2, 7), tilt);
    // Gravity is switched off so that the spinner only turns and its position stays put.
    Rigidbody2D* body = AddBody(*spinner, [](Rigidbody2D& r) { r.m_GravityScale = 0; });
    body->GetBody()->SetAngularVelocity(2.0f);
    Vorna::GameObject* sleeper = MakeObject("sleeper", Vector3f(5, 5, 3));
    Rigidbody2D* asleep = AddBody(*sleeper, [](Rigidbody2D& r) { r.m_SleepingMode = 2; });
    // A body moved inside Box2D while asleep is not written back.
    asleep->GetBody()->SetTransform(b2Vec2(9, 9), 0);
    asleep->GetBody()->SetAwake(false);
    Vorna::GameObject* floor = MakeObject("floor", Vector3f(0, -3, 2));
    AddBox(*floor);

    Steps(5);
    Transform& transform = *spinner->GetTransform();
    EXPECT_FLOAT_EQ(transform.GetPosition().z, 7.0f);
    // The same rotation as x and y kept and z the body's (the Euler angles
    // themselves may come back in another of their equivalent forms).
    const Quaternionf expected = EulerToQuaternion(Vector3f(0.3f, -0.2f, body->GetBody()->GetAngle()));
    const Quaternionf actual = transform.GetRotation();
    // A quaternion and its negative are the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::fabs(Dot(expected, actual)), 1.0f, 1e-5);
    // Five steps at 2 radians per second add a little under 0.2 to the starting angle of 0.1, so a
    // body that had ignored the starting angle would fail.
    EXPECT_GT(body->GetBody()->GetAngle(), 0.2f);
    EXPECT_EQ(sleeper->GetTransform()->GetPosition(), Vector3f(5, 5, 3));
    EXPECT_EQ(floor->GetTransform()->GetPosition(), Vector3f(0, -3, 2));
}

namespace
{
// The handler is a plain function and cannot capture anything, so it finds the running test's list
// through this pointer. Null means that no test is recording.
std::vector<int>* s_BoxNotices = nullptr;

/// A recording stand-in for the collider class's handler: it notes the
/// flags and passes them on.
void RecordBoxTransformChange(Object& receiver, int, MessageData& data)
{
    if (s_BoxNotices)
        s_BoxNotices->push_back(data.GetInt());
    static_cast<Collider2D&>(receiver).TransformChanged(data.GetInt());
}
}  // namespace

TEST_F(Physics2DWorld, TheStepSilencesColliderNoticesAndDisallowsDestructionWhileDispatching)
{
    std::vector<int> notices;
    s_BoxNotices = &notices;
    // The message tables are built anew for this test. The recording handler is registered after
    // the module's own handlers for the same class and message, and all registrations have to come
    // before the dispatch table is built from them.
    ReleaseMessageHandler();
    InitializeMessageIdentifiers();
    RegisterPhysics2DMessageHandlers();
    RegisterMessageHandler(BoxCollider2D::kClassId, kOnTransformChanged, &RecordBoxTransformChange, 0);
    // The check sits inside the handler because the flag has its earlier value again once Steps
    // returns, as the checks further down show.
    for (const MessageIdentifier* message : {&kOnCollisionEnter2D})
        RegisterMessageHandler(Recorder2D::kClassId, *message,
                               [](Object&, int, MessageData&) { EXPECT_TRUE(IsDestroyImmediateDisallowed()); }, 0);
    BuildMessageDispatchTable();

    Vorna::GameObject* floor = MakeObject("floor", Vector3f(0, -0.5f, 0));
    AddBox(*floor, Vector2f(10, 1));
    Vorna::GameObject* box = MakeObject("box", Vector3f(0, 0.6f, 0));
    AddBody(*box);
    AddBox(*box);
    AddRecorder(*box);
    box->GetTransform()->SetPosition(Vector3f(0, 0.55f, 0));  // a move from outside is heard
    ASSERT_FALSE(notices.empty());
    // Creating and moving the box has already left notices, and only those from the steps are of
    // interest.
    notices.clear();
    SetDestroyImmediateDisallowed(false);
    Steps(3);
    EXPECT_TRUE(notices.empty());
    EXPECT_LT(box->GetTransform()->GetPosition().y, 0.55f);  // it was written back
    EXPECT_FALSE(IsDestroyImmediateDisallowed());
    // The silence lasts only for the step: afterwards the collider classes receive the message
    // again.
    EXPECT_TRUE(ClassReceivesMessage(BoxCollider2D::kClassId, kOnTransformChanged.messageId));
    EXPECT_TRUE(ClassReceivesMessage(CircleCollider2D::kClassId, kOnTransformChanged.messageId));
    // With the flag set beforehand it must still be set afterwards, so the step has to restore the
    // earlier value and not just clear it.
    SetDestroyImmediateDisallowed(true);
    Steps(1);
    EXPECT_TRUE(IsDestroyImmediateDisallowed());
    SetDestroyImmediateDisallowed(false);
    // The list is local to this test, so the pointer must be cleared before the list goes away.
    s_BoxNotices = nullptr;
}

TEST_F(Physics2DWorld, InterpolationRows)
{
    // With steps of 0.1 seconds and a speed of 10, each step moves a body by exactly 1, which
    // keeps the rows below easy to follow.
    Time().SetFixedDeltaTime(0.1f);
    Vorna::GameObject* a = MakeObject("interpolated", Vector3f(0, 0, 4));
    Rigidbody2D* interpolated = AddBody(*a, [](Rigidbody2D& r) {
        r.m_Interpolate = 1;
        r.m_GravityScale = 0;
    });
    Vorna::GameObject* b = MakeObject("extrapolated", Vector3f(0, 0, 4));
    Rigidbody2D* extrapolated = AddBody(*b, [](Rigidbody2D& r) {
        r.m_Interpolate = 2;
        r.m_GravityScale = 0;
    });
    for (Rigidbody2D* body : {interpolated, extrapolated})
        body->GetBody()->SetLinearVelocity(b2Vec2(10, 0));
    ASSERT_NE(interpolated->GetInterpolation(), nullptr);
    // The flag starts out set, since there is no earlier step to blend from yet.
    EXPECT_EQ(interpolated->GetInterpolation()->skip, 1);

    // The step moves both to x = 1 and records x = 0.
    Steps(1);
    EXPECT_FLOAT_EQ(interpolated->GetPosition().x, 1.0f);

    struct Row
    {
        double now;
        float interpolatedX;
        float extrapolatedX;
    };
    const double fixed = Time().GetFixedTime();
    // Half a step on, the blend is halfway between 0 and 1, and the extrapolated body is at 1 + 10
    // * 0.05 = 1.5. At 0.25 the blend stops at the newest pose while extrapolation runs on to 3.5.
    // Before the fixed time the blend stays at the older pose and extrapolation goes back to 0.5.
    for (const Row& row : {Row{fixed + 0.05, 0.5f, 1.5f}, Row{fixed + 0.25, 1.0f, 3.5f},
                           Row{fixed - 0.05, 0.0f, 0.5f}})
    {
        // The clock is moved by hand without running a step, so only the displayed pose changes
        // between rows.
        Time().SetTime(row.now);
        Manager().DynamicUpdate();
        EXPECT_NEAR(a->GetTransform()->GetPosition().x, row.interpolatedX, 1e-5) << row.now - fixed;
        EXPECT_NEAR(b->GetTransform()->GetPosition().x, row.extrapolatedX, 1e-5) << row.now - fixed;
        EXPECT_FLOAT_EQ(a->GetTransform()->GetPosition().z, 4.0f);
    }
    // The reset hook puts the simulated pose back, without a notice (the
    // body is not teleported: its skip flag stays clear).
    Manager().ResetInterpolations();
    EXPECT_FLOAT_EQ(a->GetTransform()->GetPosition().x, 1.0f);
    EXPECT_EQ(interpolated->GetInterpolation()->skip, 0);
    // A move from outside teleports the body and skips its interpolation.
    a->GetTransform()->SetPosition(Vector3f(-3, 0, 4));
    EXPECT_EQ(interpolated->GetInterpolation()->skip, 1);
    EXPECT_FLOAT_EQ(interpolated->GetPosition().x, -3.0f);
    Time().SetTime(fixed + 0.05);
    Manager().DynamicUpdate();
    // Half a step later the object is still exactly where it was put; a blend with the old pose
    // would have pulled it back.
    EXPECT_FLOAT_EQ(a->GetTransform()->GetPosition().x, -3.0f);
}

TEST(Physics2DInterpolation, TheFractionIsClampedAndTheElapsedTimeTakenInDouble)
{
    // The fraction is the elapsed time divided by the step, held between 0 and 1: 0.05 / 0.1 gives
    // 0.5, and 0.5 / 0.1 gives 5, cut to 1. The elapsed time itself is not cut and may be
    // negative. A step of zero gives a fraction of 0, not a division by zero.
    struct Row
    {
        double now, fixed;
        float step, tc, elapsed;
    };
    // Far into a run the two times differ by less than a float of their
    // size can hold: 100000.01 and 100000.0 are the same float.
    for (const Row& row : {Row{1.05, 1.0, 0.1f, 0.5f, 0.05f}, Row{1.5, 1.0, 0.1f, 1.0f, 0.5f},
                           Row{0.9, 1.0, 0.1f, 0.0f, -0.1f}, Row{100000.01, 100000.0, 0.02f, 0.5f, 0.01f},
                           Row{1.0, 0.5, 0.0f, 0.0f, 0.5f}})
    {
        float elapsed = 0;
        const float tc = ComputeInterpolationFraction(row.now, row.fixed, row.step, elapsed);
        EXPECT_NEAR(tc, row.tc, 1e-4) << row.now;
        EXPECT_NEAR(elapsed, row.elapsed, 1e-6) << row.now;
    }
}

TEST_F(Physics2DWorld, StoredSettingsAndMaterialsReadBackAndTheMatrixEndsTheRecord)
{
    // Every field gets a value other than its default, so a field that is skipped in writing or
    // reading cannot pass unnoticed.
    Settings().m_Gravity = Vector2f(1.5f, -2.0f);
    Settings().m_VelocityIterations = 4;
    Settings().m_PositionIterations = 2;
    Settings().m_RaycastsHitTriggers = false;
    Settings().m_LayerCollisionMatrix[5] = 0x12345678u;
    const std::vector<uint8_t> bytes = WriteObject(Settings());
    // Gravity first; the matrix last: its count, then 32 entries.
    ASSERT_GE(bytes.size(), 8u + 4u + 32u * 4u);
    float gravity[2];
    std::memcpy(gravity, bytes.data(), sizeof gravity);
    EXPECT_EQ(gravity[0], 1.5f);
    EXPECT_EQ(gravity[1], -2.0f);
    uint32_t tail[33];
    // Reading back from the end means the sizes of the fields in between need not be known here.
    std::memcpy(tail, bytes.data() + bytes.size() - sizeof tail, sizeof tail);
    EXPECT_EQ(tail[0], 32u);
    // The first word is the count, so entry 5 is at index 6.
    EXPECT_EQ(tail[1 + 5], 0x12345678u);
    EXPECT_EQ(bytes.size() % 4, 0u);

    auto* read = static_cast<Physics2DSettings*>(
        CreateObjectFromCode(Physics2DSettings::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    // The new object starts from the defaults, which all differ from the values that were written.
    read->Reset();
    // The reader must use up exactly the bytes that were written; a field read with the wrong size
    // would shift the end.
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
    EXPECT_EQ(read->m_Gravity, Vector2f(1.5f, -2.0f));
    EXPECT_EQ(read->m_VelocityIterations, 4);
    EXPECT_EQ(read->m_PositionIterations, 2);
    EXPECT_FALSE(read->m_RaycastsHitTriggers);
    EXPECT_EQ(read->m_LayerCollisionMatrix, Settings().m_LayerCollisionMatrix);
    DestroySingleObject(read);

    PhysicsMaterial2D* material = MakeMaterial(0.25f, 0.75f);
    material->SetName("felt");
    const std::vector<uint8_t> materialBytes = WriteObject(*material);
    PhysicsMaterial2D* copy = MakeMaterial(0, 0);
    EXPECT_EQ(ReadObject(*copy, materialBytes), materialBytes.size());
    EXPECT_EQ(copy->friction, 0.25f);
    EXPECT_EQ(copy->bounciness, 0.75f);
}
