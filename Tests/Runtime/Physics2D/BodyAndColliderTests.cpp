// Rigid bodies, the collider base and the box and circle shapes: mass data,
// clamps, the body each collider hangs on and the frame of its shapes, the
// rebuild rules, materials, and root motion.
#include <cmath>
#include <cstring>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Scene/DestroyObject.h"

#include "Tests/Runtime/Physics2D/Physics2DTestSupport.h"

namespace
{
// Checks the 2D body and collider components by building small scenes and reading back the Box2D
// objects they produce. A test makes game objects, attaches a body, a box or a circle through the
// support class, then compares masses, velocities or shape vertices with values worked out by
// hand. For poses, one helper takes a fixture's vertices to world space and another computes the
// same corners from the transform alone, so a mistake in choosing the body or its frame shows up
// as a distance. Other tests write fields directly and call the consistency check or the creation
// call themselves, because a plain field write reaches no fixture.
class Bodies2D : public Physics2DWorldTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, and the clock is changed only after it.
        Physics2DWorldTest::SetUp();
        // The root motion test relies on this step: its falling body is expected to gain 9.81 *
        // 0.02 = 0.1962 of downward speed in one step.
        Time().SetFixedDeltaTime(0.02f);
    }
};

const b2PolygonShape& PolygonOf(Collider2D& collider)
{
    // The collider must have at least one fixture, since front() on an empty list is undefined,
    // and its shape must be a polygon because the cast is unchecked. Circles are therefore cast
    // separately in the tests that use them.
    return *static_cast<const b2PolygonShape*>(collider.GetFixtures().front()->GetShape());
}

/// The box's vertices in world space, through its fixture's body.
std::vector<b2Vec2> WorldVertices(Collider2D& collider)
{
    const b2PolygonShape& shape = PolygonOf(collider);
    // Going through the fixture's own body makes the result independent of which body carries it:
    // ground body, own body and ancestor's body all give comparable world points.
    const b2Body* body = collider.GetFixtures().front()->GetBody();
    std::vector<b2Vec2> out;
    for (int i = 0; i < shape.m_count; ++i)
        out.push_back(body->GetWorldPoint(shape.m_vertices[i]));
    return out;
}

/// The corners of a box of that size around the transform's world pose
/// (rotation about z), in Box2D's corner order.
std::vector<b2Vec2> ExpectedCorners(Transform& transform, Vector2f size)
{
    std::vector<b2Vec2> out;
    // The size is taken as already scaled, as the transform's scale is not applied here. A 0.5 box
    // under a scale of 2 is therefore checked with a size of (1, 1).
    const Vector2f half(size.x * 0.5f, size.y * 0.5f);
    // Counter-clockwise from the lower left corner. ExpectNear compares index by index, so the
    // same corners in another order would fail.
    for (Vector2f c : {Vector2f(-half.x, -half.y), Vector2f(half.x, -half.y), Vector2f(half.x, half.y),
                       Vector2f(-half.x, half.y)})
    {
        const Vector3f p = transform.GetPosition() + RotateVectorByQuat(transform.GetRotation(), Vector3f(c.x, c.y, 0));
        out.push_back(b2Vec2(p.x, p.y));
    }
    return out;
}

void ExpectNear(const std::vector<b2Vec2>& a, const std::vector<b2Vec2>& b, const char* what)
{
    // A fatal assertion leaves this helper at once, which keeps the loop from indexing past the
    // end of b. The calling test still carries on.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_NEAR(a[i].x, b[i].x, 1e-5) << what << " vertex " << i;
        EXPECT_NEAR(a[i].y, b[i].y, 1e-5) << what << " vertex " << i;
    }
}

Quaternionf AboutZ(float degrees)
{
    // The conversion works in radians, so 90 degrees goes in as about 1.5708 about z.
    return EulerToQuaternion(Vector3f(0, 0, degrees * 3.14159265f / 180.0f));
}
}  // namespace

// --- Rigidbody2D ---

TEST_F(Bodies2D, MassDataFollowsTheFixturesScaledToTheMass)
{
    Vorna::GameObject* bare = MakeObject("bare");
    Rigidbody2D* alone = AddBody(*bare, [](Rigidbody2D& r) { r.m_Mass = 3; });
    EXPECT_FLOAT_EQ(alone->GetBody()->GetMass(), 3.0f);
    // Without fixtures there is no shape to derive inertia from, and the expected value is ten
    // times the mass: 3 gives 30. The reparenting test meets the same rule with mass 1 and inertia
    // 10.
    EXPECT_FLOAT_EQ(alone->GetBody()->GetInertia(), 30.0f);

    Vorna::GameObject* shaped = MakeObject("shaped", Vector3f(0, 0, 0));
    Rigidbody2D* body = AddBody(*shaped, [](Rigidbody2D& r) { r.m_Mass = 2; });
    AddBox(*shaped, Vector2f(2, 1), Vector2f(1, 0.5f));
    b2Body& b = *body->GetBody();
    // A 2 x 1 box of density 1 has mass 2 and central inertia 2 (4 + 1) / 12;
    // at mass 2 that is the box's own, about the origin plus m |c|^2.
    const float central = 2.0f * 5.0f / 12.0f;
    EXPECT_FLOAT_EQ(b.GetMass(), 2.0f);
    // The box centre (1, 0.5) gives |c|^2 = 1 + 0.25 = 1.25, so the inertia about the body's
    // origin is 0.8333 + 2 * 1.25 = 3.3333.
    EXPECT_NEAR(b.GetInertia(), central + 2.0f * 1.25f, 1e-4);
    const b2Vec2 centre = b.GetLocalCenter();
    EXPECT_NEAR(centre.x, 1.0f, 1e-6);
    EXPECT_NEAR(centre.y, 0.5f, 1e-6);
    const float inertia = b.GetInertia();
    body->SetMass(4.0f);
    EXPECT_FLOAT_EQ(b.GetMass(), 4.0f);
    // Inertia scales with the mass, so going from 2 to 4 doubles it to about 6.667, while the
    // centre of mass depends on the shapes alone and stays put.
    EXPECT_NEAR(b.GetInertia(), 2.0f * inertia, 1e-4);
    EXPECT_EQ(b.GetLocalCenter(), centre);
}

TEST_F(Bodies2D, CreationFromTheTransformOrTheOriginAndTheSleepingModes)
{
    Vorna::GameObject* hidden = MakeObject("hidden", Vector3f(3, 4, 0), AboutZ(45), nullptr, false);
    Rigidbody2D* inactive = AddBody(*hidden);
    // An inactive object gets no body on its own. GetOrCreateBody still makes one on demand, but
    // at the origin with angle 0, ignoring the transform's (3, 4) and 45 degrees.
    EXPECT_EQ(inactive->GetBody(), nullptr);
    b2Body* made = inactive->GetOrCreateBody();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetPosition(), b2Vec2(0, 0));
    EXPECT_EQ(made->GetAngle(), 0.0f);

    Vorna::GameObject* placed = MakeObject("placed", Vector3f(3, 4, 0), AboutZ(45));
    Rigidbody2D* body = AddBody(*placed);
    EXPECT_NEAR(body->GetBody()->GetPosition().x, 3.0f, 1e-6);
    // On an active object the body takes its pose from the transform, with the angle in radians:
    // 45 degrees is pi / 4.
    EXPECT_NEAR(body->GetBody()->GetAngle(), 3.14159265f / 4, 1e-6);

    // Mode 2 makes the body asleep, on demand and on a load (whose awake
    // applies no setters, which would wake it).
    Vorna::GameObject* sleepy = MakeObject("sleepy");
    Rigidbody2D* asleep = AddBody(*sleepy, [](Rigidbody2D& r) { r.m_SleepingMode = 2; });
    // The body made by the activation is dropped first, so that the next call has to create a new
    // one and its initial sleep state can be seen.
    asleep->DestroyBody();
    asleep->GetOrCreateBody();
    EXPECT_TRUE(asleep->IsSleeping());
    asleep->DestroyBody();
    asleep->FinishLoad(kFinishLoadLoaded);
    EXPECT_TRUE(asleep->IsSleeping());
    EXPECT_FALSE(body->IsSleeping());
    // On a live body mode 2 only matters at the next creation: the body stays awake, though it is
    // allowed to sleep. Mode 0 below acts at once, waking the sleeper and forbidding sleep.
    body->SetSleepingMode(2);
    EXPECT_FALSE(body->IsSleeping());
    EXPECT_TRUE(body->GetBody()->IsSleepingAllowed());
    asleep->SetSleepingMode(0);
    EXPECT_FALSE(asleep->IsSleeping());
    EXPECT_FALSE(asleep->GetBody()->IsSleepingAllowed());
}

TEST_F(Bodies2D, KinematicStopsTheBodyAndAngularVelocityReadsInDegrees)
{
    Vorna::GameObject* object = MakeObject("mover");
    Rigidbody2D* body = AddBody(*object);
    body->GetBody()->SetLinearVelocity(b2Vec2(3, 4));
    body->GetBody()->SetAngularVelocity(2.0f);
    // Box2D keeps radians per second, so 2 is read back as about 114.59 degrees.
    EXPECT_FLOAT_EQ(body->GetAngularVelocityDegrees(), 2.0f * 57.29578f);
    EXPECT_EQ(body->GetVelocity(), Vector2f(3, 4));
    body->SetIsKinematic(true);
    EXPECT_EQ(body->GetBody()->GetType(), b2_kinematicBody);
    EXPECT_EQ(body->GetVelocity(), Vector2f(0, 0));
    EXPECT_EQ(body->GetAngularVelocityDegrees(), 0.0f);
    body->DestroyBody();
    // With the body gone both getters must answer zero instead of reaching through a null pointer.
    EXPECT_EQ(body->GetAngularVelocityDegrees(), 0.0f);
    EXPECT_EQ(body->GetVelocity(), Vector2f(0, 0));
}

TEST_F(Bodies2D, ConsistencyClampsStoredValues)
{
    // Left inactive, so no Box2D body is involved and only the stored fields are checked.
    Vorna::GameObject* object = MakeObject("clamped", Vector3f(0, 0, 0), Quaternionf::Identity(), nullptr, false);
    Rigidbody2D* body = AddBody(*object);
    struct Row
    {
        float mass, drag, gravity;
        uint8_t interpolate, sleeping, detection;
        float expectedMass, expectedDrag, expectedGravity;
        uint8_t expectedInterpolate, expectedSleeping, expectedDetection;
    };
    // Numbers are clamped to the nearest limit, and NaN goes to the lower one: a NaN mass becomes
    // 0.0001 and a NaN drag 0. The mode fields are not clamped but replaced when out of range:
    // interpolate 7 becomes 0, sleeping 3 becomes 1 and detection 2 becomes 0. In the second row
    // interpolate 2, sleeping 2 and detection 1 are accepted as they are.
    for (const Row& row : {Row{0, -1, 2e6f, 7, 3, 2, 0.0001f, 0, 1e6f, 0, 1, 0},
                           Row{NAN, NAN, -2e6f, 2, 2, 1, 0.0001f, 0, -1e6f, 2, 2, 1},
                           Row{5e6f, 3e6f, 0.5f, 1, 0, 0, 1e6f, 1e6f, 0.5f, 1, 0, 0}})
    {
        body->m_Mass = row.mass;
        body->m_LinearDrag = row.drag;
        body->m_AngularDrag = row.drag;
        body->m_GravityScale = row.gravity;
        body->m_Interpolate = row.interpolate;
        body->m_SleepingMode = row.sleeping;
        body->m_CollisionDetection = row.detection;
        body->CheckConsistency();
        EXPECT_EQ(body->m_Mass, row.expectedMass) << row.mass;
        EXPECT_EQ(body->m_LinearDrag, row.expectedDrag) << row.drag;
        EXPECT_EQ(body->m_AngularDrag, row.expectedDrag) << row.drag;
        EXPECT_EQ(body->m_GravityScale, row.expectedGravity) << row.gravity;
        EXPECT_EQ(body->m_Interpolate, row.expectedInterpolate);
        EXPECT_EQ(body->m_SleepingMode, row.expectedSleeping);
        EXPECT_EQ(body->m_CollisionDetection, row.expectedDetection);
    }
}

TEST_F(Bodies2D, RootMotionMovesKinematicBodiesAndSteersDynamicOnes)
{
    Time().SetTime(0.0);
    Time().SetTime(0.5);  // inverse frame delta 2
    // The expected velocities below are the move's offset times this value, so a wrong clock would
    // make those failures misleading.
    ASSERT_FLOAT_EQ(Time().GetInvDeltaTime(), 2.0f);

    Vorna::GameObject* k = MakeObject("kinematic", Vector3f(1, 1, 0));
    Rigidbody2D* kinematic = AddBody(*k, [](Rigidbody2D& r) { r.m_IsKinematic = true; });
    // The offset is added to the body's position: (1, 1) plus (0.5, -0.25) gives (1.5, 0.75). The
    // z of 9 has no place in 2D and must not matter.
    AnimatorMove2D move{Vector3f(0.5f, -0.25f, 9), AboutZ(90), 0.0f, false};
    kinematic->AnimatorMove(move);
    EXPECT_TRUE(move.handled);
    EXPECT_NEAR(kinematic->GetBody()->GetPosition().x, 1.5f, 1e-6);
    EXPECT_NEAR(kinematic->GetBody()->GetPosition().y, 0.75f, 1e-6);
    EXPECT_NEAR(kinematic->GetBody()->GetAngle(), 3.14159265f / 2, 1e-5);
    // A handled move is left alone.
    kinematic->AnimatorMove(move);
    // The first call set the handled flag, so the second returns without moving. Applied twice, x
    // would have reached 2.0.
    EXPECT_NEAR(kinematic->GetBody()->GetPosition().x, 1.5f, 1e-6);

    struct Row
    {
        float gravityWeight;
        float expectedVy;       // right after the move
        float expectedVyAfter;  // after one step
    };
    // gw 1 keeps the body's own vertical velocity and falls; gw 0 takes the
    // animation's and the counter-force cancels gravity.
    for (const Row& row : {Row{1.0f, -3.0f, -3.0f - 9.81f * 0.02f}, Row{0.0f, -0.5f, -0.5f}})
    {
        Vorna::GameObject* d = MakeObject("dynamic", Vector3f(0, 10, 0));
        Rigidbody2D* body = AddBody(*d);
        // Both parts differ from what the animation asks for, which shows which of them the move
        // replaces.
        body->GetBody()->SetLinearVelocity(b2Vec2(7, -3));
        AnimatorMove2D steer{Vector3f(0.5f, -0.25f, 0), AboutZ(30), row.gravityWeight, false};
        body->AnimatorMove(steer);
        EXPECT_TRUE(steer.handled);
        // The horizontal speed comes from the animation at either weight: 0.5 * 2 = 1 replaces the
        // 7. Vertically, weight 1 keeps -3, while weight 0 takes -0.25 * 2 = -0.5.
        EXPECT_NEAR(body->GetVelocity().x, 1.0f, 1e-5) << row.gravityWeight;
        EXPECT_NEAR(body->GetVelocity().y, row.expectedVy, 1e-5) << row.gravityWeight;
        EXPECT_NEAR(body->GetBody()->GetAngle(), 3.14159265f / 6, 1e-5);
        // One step tells the weights apart: at weight 1 gravity takes -3 to -3.1962, at weight 0
        // the speed is still -0.5.
        Steps(1);
        EXPECT_NEAR(body->GetVelocity().y, row.expectedVyAfter, 1e-4) << row.gravityWeight;
        DestroyObjectHighLevel(d);
    }
}

// --- Collider2D: bodies and frames ---

TEST_F(Bodies2D, CollidersHangOnTheGroundTheirOwnBodyOrAnAncestorsInThatFrame)
{
    // Ground body: the world pose.
    Vorna::GameObject* wall = MakeObject("wall", Vector3f(2, 3, 0), AboutZ(30));
    BoxCollider2D* ground = AddBox(*wall, Vector2f(2, 1));
    ASSERT_EQ(ground->GetFixtures().size(), 1u);
    EXPECT_TRUE(ground->IsOnGroundBody());
    EXPECT_EQ(ground->GetFixtures().front()->GetBody(), GetPhysics2DGroundBody());
    // The ground body belongs to no component, so the collider reports no rigid body even though
    // its fixture has a Box2D body.
    EXPECT_EQ(ground->GetAttachedRigidbody(), nullptr);
    ExpectNear(WorldVertices(*ground), ExpectedCorners(*wall->GetTransform(), Vector2f(2, 1)), "ground");

    // Own body: identity, the shape in the body's own frame.
    Vorna::GameObject* crate = MakeObject("crate", Vector3f(-4, 1, 0), AboutZ(-20));
    Rigidbody2D* crateBody = AddBody(*crate);
    BoxCollider2D* own = AddBox(*crate, Vector2f(1, 2));
    EXPECT_FALSE(own->IsOnGroundBody());
    EXPECT_EQ(own->GetAttachedRigidbody(), crateBody);
    // Half of the (1, 2) size and nothing else: the object's position and its -20 degrees live in
    // the body, not in the vertices.
    EXPECT_NEAR(PolygonOf(*own).m_vertices[0].x, -0.5f, 1e-6);
    EXPECT_NEAR(PolygonOf(*own).m_vertices[0].y, -1.0f, 1e-6);
    ExpectNear(WorldVertices(*own), ExpectedCorners(*crate->GetTransform(), Vector2f(1, 2)), "own");

    // An ancestor's body: the no-scale matrix from the child's world pose
    // into the body's frame; the parent's scale stays out of it.
    Vorna::GameObject* cart = MakeObject("cart", Vector3f(1, 1, 0), AboutZ(90));
    // Set before the child exists, so the wheel's local (1, 0) becomes (2, 0) after scaling.
    // Turned by 90 degrees and added to (1, 1), that puts its centre at (1, 3) in the world.
    cart->GetTransform()->SetLocalScale(Vector3f(2, 2, 1));
    Rigidbody2D* cartBody = AddBody(*cart);
    Vorna::GameObject* wheel = MakeObject("wheel", Vector3f(1, 0, 0), AboutZ(15), cart);
    BoxCollider2D* child = AddBox(*wheel, Vector2f(0.5f, 0.5f));
    EXPECT_EQ(child->GetAttachedRigidbody(), cartBody);
    // The child's box is scaled by its lossy scale (2) and sits at its world pose.
    ExpectNear(WorldVertices(*child), ExpectedCorners(*wheel->GetTransform(), Vector2f(1, 1)), "ancestor");
    // These are Box2D's own filter defaults, which let all fixtures meet. Layers are decided in
    // ContactFilter2D instead, so nothing about them is stored on the fixture.
    EXPECT_EQ(own->GetFixtures().front()->GetFilterData().categoryBits, 1);
    EXPECT_EQ(own->GetFixtures().front()->GetFilterData().maskBits, 0xFFFF);
    EXPECT_EQ(own->GetFixtures().front()->GetFilterData().groupIndex, 0);
    EXPECT_FLOAT_EQ(own->GetFixtures().front()->GetDensity(), 1.0f);
}

TEST_F(Bodies2D, TheRebuildTable)
{
    Vorna::GameObject* cart = MakeObject("cart", Vector3f(0, 0, 0));
    AddBody(*cart);
    Vorna::GameObject* rider = MakeObject("rider", Vector3f(1, 0, 0), Quaternionf::Identity(), cart);
    BoxCollider2D* riderBox = AddBox(*rider);
    BoxCollider2D* cartBox = AddBox(*cart);
    Vorna::GameObject* post = MakeObject("post", Vector3f(5, 0, 0));
    BoxCollider2D* postBox = AddBox(*post);

    // A fixture has to be rebuilt when its shape changes in the frame of the body that carries it.
    // Moving or turning the cart carries the rider along unchanged, the rider's own move shifts it
    // within the cart's frame, a new scale resizes both boxes, and the post's vertices hold its
    // world pose, so any move of it counts.
    struct Row
    {
        const char* what;
        std::function<void()> change;
        bool riderRebuilt, cartRebuilt, postRebuilt;
    };
    // The rows run in order on the same scene and build on each other, as no pose is put back
    // between them.
    const std::vector<Row> rows = {
        {"parent moves", [&] { cart->GetTransform()->SetPosition(Vector3f(0, 2, 0)); }, false, false, false},
        {"rider moves itself", [&] { rider->GetTransform()->SetLocalPosition(Vector3f(1.5f, 0, 0)); }, true, false,
         false},
        {"cart rotates", [&] { cart->GetTransform()->SetLocalRotation(AboutZ(10)); }, false, false, false},
        {"cart scales", [&] { cart->GetTransform()->SetLocalScale(Vector3f(2, 2, 1)); }, true, true, false},
        {"post moves", [&] { post->GetTransform()->SetPosition(Vector3f(6, 0, 0)); }, false, false, true},
    };
    // Box2D reuses a freed fixture's memory at once, so a rebuild is told
    // by a marker the old fixture carried: a new one has the material's
    // friction again.
    const auto mark = [](BoxCollider2D* box) { box->GetFixtures().front()->SetFriction(123.0f); };
    // Exact comparison is fine here, because 123 is representable as a float and is read back
    // unchanged from a fixture that survived.
    const auto rebuilt = [](BoxCollider2D* box) { return box->GetFixtures().front()->GetFriction() != 123.0f; };
    for (const Row& row : rows)
    {
        // All three are marked again for each row, since a rebuild in an earlier row wiped the
        // marker.
        for (BoxCollider2D* box : {riderBox, cartBox, postBox})
            mark(box);
        row.change();
        EXPECT_EQ(rebuilt(riderBox), row.riderRebuilt) << row.what;
        EXPECT_EQ(rebuilt(cartBox), row.cartRebuilt) << row.what;
        EXPECT_EQ(rebuilt(postBox), row.postRebuilt) << row.what;
    }
    // The moved ground collider sits at its new pose.
    ExpectNear(WorldVertices(*postBox), ExpectedCorners(*post->GetTransform(), Vector2f(1, 1)), "post");
}

TEST_F(Bodies2D, ReparentingMovesTheFixturesToTheNewBody)
{
    Vorna::GameObject* first = MakeObject("first", Vector3f(0, 0, 0));
    Rigidbody2D* firstBody = AddBody(*first);
    Vorna::GameObject* second = MakeObject("second", Vector3f(10, 0, 0));
    Rigidbody2D* secondBody = AddBody(*second);
    Vorna::GameObject* passenger = MakeObject("passenger", Vector3f(1, 0, 0), Quaternionf::Identity(), first);
    BoxCollider2D* box = AddBox(*passenger);
    EXPECT_EQ(box->GetAttachedRigidbody(), firstBody);
    EXPECT_EQ(firstBody->GetBody()->GetFixtureList(), box->GetFixtures().front());
    // The world pose is kept, so in the frame of the second body at x = 10 the box now lies at x =
    // -9. Its fixture has to be made anew on that body, not just handed over.
    passenger->GetTransform()->SetParent(second->GetTransform());
    EXPECT_EQ(box->GetAttachedRigidbody(), secondBody);
    EXPECT_EQ(firstBody->GetBody()->GetFixtureList(), nullptr);
    // The world pose was kept: the box still lies around x = 1.
    ExpectNear(WorldVertices(*box), ExpectedCorners(*passenger->GetTransform(), Vector2f(1, 1)), "moved");
    EXPECT_NEAR(passenger->GetTransform()->GetPosition().x, 1.0f, 1e-5);
    // And the first body's mass went back to its own.
    EXPECT_FLOAT_EQ(firstBody->GetBody()->GetInertia(), 10.0f);
}

TEST_F(Bodies2D, MaterialsOwnThenTheSettingsDefaultThenBuiltIn)
{
    Vorna::GameObject* object = MakeObject("thing");
    BoxCollider2D* box = AddBox(*object);
    // Neither the collider nor the settings have a material yet, so these are the built-in values,
    // friction 0.4 and restitution 0.
    EXPECT_FLOAT_EQ(box->GetFixtures().front()->GetFriction(), 0.4f);
    EXPECT_FLOAT_EQ(box->GetFixtures().front()->GetRestitution(), 0.0f);
    Settings().m_DefaultMaterial = MakeMaterial(0.9f, 0.3f);
    // Assigning the default material leaves existing fixtures as they are. They pick it up when
    // they are created again.
    box->Create(nullptr);
    EXPECT_FLOAT_EQ(box->GetFixtures().front()->GetFriction(), 0.9f);
    EXPECT_FLOAT_EQ(box->GetFixtures().front()->GetRestitution(), 0.3f);
    // The settings' default of 0.9 and 0.3 is still in place, so reading 0.1 and 0.8 proves that
    // the collider's own material wins.
    box->m_Material = MakeMaterial(0.1f, 0.8f);
    box->m_IsTrigger = true;
    box->Create(nullptr);
    EXPECT_FLOAT_EQ(box->GetFixtures().front()->GetFriction(), 0.1f);
    EXPECT_FLOAT_EQ(box->GetFixtures().front()->GetRestitution(), 0.8f);
    EXPECT_TRUE(box->GetFixtures().front()->IsSensor());
}

TEST_F(Bodies2D, ADisabledColliderHasNoFixturesUntilEnabled)
{
    Vorna::GameObject* object = MakeObject("thing");
    // Built by hand instead of through AddBox, because the collider has to be disabled before it
    // is attached to the active object.
    auto* box = static_cast<BoxCollider2D*>(CreateObjectFromCode(BoxCollider2D::kClassId, 0, kMemBaseObject, 0));
    box->Reset();
    box->SetEnabled(false);
    object->AttachComponent(*box);
    EXPECT_TRUE(box->GetFixtures().empty());
    box->SetEnabled(true);
    EXPECT_EQ(box->GetFixtures().size(), 1u);
    // The unit box reaches 0.5 from its centre, so x = 0.4 is inside and 0.6 outside.
    EXPECT_TRUE(box->OverlapPoint(Vector2f(0.4f, 0.4f)));
    EXPECT_FALSE(box->OverlapPoint(Vector2f(0.6f, 0.4f)));
}

// --- Box and circle shapes ---

TEST_F(Bodies2D, BoxAndCircleShapes)
{
    // A box of size (0, 5) scaled by 2: 0.0001 x 10.
    Vorna::GameObject* flat = MakeObject("flat", Vector3f(0, 0, 0));
    flat->GetTransform()->SetLocalScale(Vector3f(2, 2, 1));
    BoxCollider2D* thin = AddBox(*flat, Vector2f(0, 5));
    const b2PolygonShape& shape = PolygonOf(*thin);
    // The edge from vertex 0 to 1 is the width and the one from 1 to 2 the height. The minimum
    // holds for the scaled width: the result is 0.0001, not 0.0002.
    EXPECT_NEAR(shape.m_vertices[1].x - shape.m_vertices[0].x, 0.0001f, 1e-9);
    EXPECT_NEAR(shape.m_vertices[2].y - shape.m_vertices[1].y, 10.0f, 1e-5);
    EXPECT_EQ(shape.m_radius, kBox2DSkinRadius);

    // A box under a parent rotated by 30 degrees: angle 30 degrees in
    // radians relative to the ground body, centre through the same frame.
    Vorna::GameObject* parent = MakeObject("parent", Vector3f(1, 2, 0), AboutZ(30));
    Vorna::GameObject* tilted = MakeObject("tilted", Vector3f(0, 0, 0), Quaternionf::Identity(), parent);
    BoxCollider2D* box = AddBox(*tilted, Vector2f(2, 1), Vector2f(1, 0));
    const b2PolygonShape& rotated = PolygonOf(*box);
    const b2Vec2 edge = rotated.m_vertices[1] - rotated.m_vertices[0];
    EXPECT_NEAR(std::atan2(edge.y, edge.x), 30.0f * 3.14159265f / 180.0f, 1e-5);
    // The shape sits on the ground body, so its coordinates are world coordinates: the offset (1,
    // 0) turned by 30 degrees is (0.866, 0.5), and with the parent's (1, 2) the centre is (1.866,
    // 2.5).
    EXPECT_NEAR(rotated.m_centroid.x, 1.0f + std::cos(3.14159265f / 6), 1e-5);
    EXPECT_NEAR(rotated.m_centroid.y, 2.0f + std::sin(3.14159265f / 6), 1e-5);

    // A circle on a game object scaled (1, 3): three times the radius, the
    // centre scaled too.
    Vorna::GameObject* tall = MakeObject("tall", Vector3f(0, 0, 0));
    tall->GetTransform()->SetLocalScale(Vector3f(1, 3, 1));
    CircleCollider2D* circle = AddCircle(*tall, 0.5f, Vector2f(0, 1));
    const auto& round = *static_cast<const b2CircleShape*>(circle->GetFixtures().front()->GetShape());
    // A circle cannot become an ellipse, so the larger of the two scales is used for the radius:
    // 0.5 * 3 = 1.5. The centre is scaled per axis.
    EXPECT_FLOAT_EQ(round.m_radius, 1.5f);
    EXPECT_FLOAT_EQ(round.m_p.y, 3.0f);
    // Radius 0 on scale 0: still a circle of 0.0001.
    tall->GetTransform()->SetLocalScale(Vector3f(0, 0, 1));
    // The new scale rebuilt the fixture, so the shape is fetched again and the earlier reference
    // must not be used any more. The scaled radius 0.5 * 0 = 0 is raised to the minimum.
    const auto& tiny = *static_cast<const b2CircleShape*>(circle->GetFixtures().front()->GetShape());
    EXPECT_FLOAT_EQ(tiny.m_radius, 0.0001f);
}

TEST_F(Bodies2D, ConsistencyMakesSizesAndRadiiSafeForBox2D)
{
    Vorna::GameObject* object = MakeObject("thing", Vector3f(0, 0, 0), Quaternionf::Identity(), nullptr, false);
    BoxCollider2D* box = AddBox(*object);
    CircleCollider2D* circle = AddCircle(*object);
    struct BoxRow
    {
        Vector2f size, center, expectedSize, expectedCenter;
    };
    // One component that is not finite discards the whole vector: (NAN, 2) becomes (1, 1), not (1,
    // 2), and a centre of (INFINITY, 2) becomes (0, 0). Finite sizes are raised axis by axis, so
    // (0, -3) becomes 0.0001 on both. Size and centre are judged separately: (3, 4) survives a bad
    // centre.
    for (const BoxRow& row : {BoxRow{{NAN, 2}, {1, 1}, {1, 1}, {1, 1}}, BoxRow{{INFINITY, 2}, {0, 0}, {1, 1}, {0, 0}},
                              BoxRow{{0, -3}, {INFINITY, 2}, {0.0001f, 0.0001f}, {0, 0}},
                              BoxRow{{3, 4}, {NAN, 0}, {3, 4}, {0, 0}}})
    {
        box->m_Size = row.size;
        box->m_Center = row.center;
        box->CheckConsistency();
        EXPECT_EQ(box->m_Size, row.expectedSize);
        EXPECT_EQ(box->m_Center, row.expectedCenter);
    }
    struct CircleRow
    {
        float radius, expected;
    };
    // Unlike a box size, an infinite radius is capped at the maximum like any other large value,
    // and NaN falls to the minimum.
    for (const CircleRow& row : {CircleRow{NAN, 0.0001f}, CircleRow{-1, 0.0001f}, CircleRow{2e6f, 1e6f},
                                 CircleRow{INFINITY, 1e6f}, CircleRow{0.75f, 0.75f}})
    {
        circle->m_Radius = row.radius;
        circle->m_Center = Vector2f(NAN, 1);
        circle->CheckConsistency();
        EXPECT_EQ(circle->m_Radius, row.expected) << row.radius;
        EXPECT_EQ(circle->m_Center, Vector2f(0, 0));
    }
    uint32_t bits;
    // Copying the bytes reads the float's bits without breaking the aliasing rules. The pattern is
    // that of 1,000,000 in single precision, the cap used in the rows above.
    std::memcpy(&bits, &CircleCollider2D::kMaxRadius, sizeof bits);
    EXPECT_EQ(bits, 0x49742400u);
    // Values set from code after the check never reach Box2D unfinished.
    object->Activate();
    // No check runs on a direct write. Create has to repair the value itself, and it writes the
    // result back to the field, which is why m_Size reads (1, 1) afterwards.
    box->m_Size = Vector2f(NAN, NAN);
    box->Create(nullptr);
    ASSERT_EQ(box->GetFixtures().size(), 1u);
    EXPECT_EQ(box->m_Size, Vector2f(1, 1));
}

TEST_F(Bodies2D, FitToBoundsWithAndWithoutBounds)
{
    Vorna::GameObject* object = MakeObject("thing", Vector3f(0, 0, 0), Quaternionf::Identity(), nullptr, false);
    BoxCollider2D* box = AddBox(*object);
    CircleCollider2D* circle = AddCircle(*object);
    // The second vector holds half extents, so the box size is twice its x and y: (1, 4). The z
    // values are dropped.
    box->FitToBounds(true, Vector3f(1, 2, 3), Vector3f(0.5f, 2, 7));
    EXPECT_EQ(box->m_Size, Vector2f(1, 4));
    EXPECT_EQ(box->m_Center, Vector2f(1, 2));
    // Without bounds the two vectors are ignored and the box becomes a unit box at the origin.
    box->FitToBounds(false, Vector3f(1, 2, 3), Vector3f(0.5f, 2, 7));
    EXPECT_EQ(box->m_Size, Vector2f(1, 1));
    EXPECT_EQ(box->m_Center, Vector2f(0, 0));
    circle->FitToBounds(true, Vector3f(1, 2, 3), Vector3f(0.5f, 2, 7));
    // The larger of the x and y half extents, max(0.5, 2) = 2. The z extent of 7 does not count.
    EXPECT_EQ(circle->m_Radius, 2.0f);
    EXPECT_EQ(circle->m_Center, Vector2f(1, 2));
    circle->FitToBounds(true, Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    // Empty bounds still leave a usable circle, as the radius is held at the minimum.
    EXPECT_EQ(circle->m_Radius, 0.0001f);
    circle->FitToBounds(false, Vector3f(1, 2, 3), Vector3f(0.5f, 2, 7));
    EXPECT_EQ(circle->m_Radius, 0.5f);
    EXPECT_EQ(circle->m_Center, Vector2f(0, 0));
}

TEST_F(Bodies2D, ABodyMadeAtRunTimeTakesOverTheCollidersBelowIt)
{
    Vorna::GameObject* crate = MakeObject("crate", Vector3f(2, 0, 0));
    BoxCollider2D* box = AddBox(*crate);
    Vorna::GameObject* lid = MakeObject("lid", Vector3f(0, 1, 0), Quaternionf::Identity(), crate);
    CircleCollider2D* knob = AddCircle(*lid);
    EXPECT_TRUE(box->IsOnGroundBody());
    Rigidbody2D* body = AddBody(*crate);  // an activation: the colliders stay where they are
    EXPECT_TRUE(box->IsOnGroundBody());
    // This load mode is what makes the new body collect colliders, both on its own object and on
    // the child below it.
    body->FinishLoad(kFinishLoadMadeAtRunTime);
    EXPECT_EQ(box->GetAttachedRigidbody(), body);
    EXPECT_EQ(knob->GetAttachedRigidbody(), body);
    const auto& circle = *static_cast<const b2CircleShape*>(knob->GetFixtures().front()->GetShape());
    // The knob's centre is now in the crate body's frame, so it is the lid's local (0, 1) and no
    // longer the world position (2, 1).
    EXPECT_NEAR(circle.m_p.x, 0.0f, 1e-6);
    EXPECT_NEAR(circle.m_p.y, 1.0f, 1e-6);
    // Two fixtures of density 1 now make the body's mass data.
    EXPECT_FLOAT_EQ(body->GetBody()->GetMass(), 1.0f);
    // The box alone would leave the centre at y = 0. The circle at y = 1 pulls it up, which shows
    // that both fixtures are counted while the total stays at the body's own mass.
    EXPECT_GT(body->GetBody()->GetLocalCenter().y, 0.1f);
    // Deactivating the body's object drops the body and the fixtures on it.
    crate->Deactivate(0);
    // The child's collider loses its fixture too, since that fixture lived on the body that was
    // just destroyed.
    EXPECT_EQ(body->GetBody(), nullptr);
    EXPECT_TRUE(box->GetFixtures().empty());
    EXPECT_TRUE(knob->GetFixtures().empty());
}
