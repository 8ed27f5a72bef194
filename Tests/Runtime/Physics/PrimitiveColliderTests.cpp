// The box, sphere, capsule and raycast colliders: kit sizes read back from
// the kit's shapes, poses, bounds and skeletons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

#include "Kits/Physics/PhysicsActor.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Physics/RaycastCollider.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using namespace PhysicsKit;

// Drives the four primitive colliders through the real engine and reads the result back from the
// physics kit's shapes. A test creates a game object, attaches a collider through Add, and
// compares the kit shape, its pose, the bounds, the mass data or the collision skeleton with
// values worked out by hand. Settings that matter when the shape is made go into Add's setup
// callback, because it runs before the collider joins the object; later changes test resizing and
// moving in place. The object counter spaces test objects along Z and starts at zero in every
// test, since gtest builds a fresh fixture each time.
class PrimitiveColliderTest : public PhysicsWorldTest
{
public:
    // Follows the steps of adding a component from code: create, Reset to defaults, apply setup,
    // FinishLoad, attach. The setup must come after Reset, which would overwrite it, and before
    // AttachComponent, so that the first kit shape is made from the final settings.
    template <class T>
    T* Add(Vorna::GameObject& gameObject, const std::function<void(T&)>& setup = {})
    {
        auto* collider = static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, 0));
        collider->Reset();
        if (setup)
            setup(*collider);
        collider->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject.AttachComponent(*collider);
        return collider;
    }

    // Sets the scale before a collider exists, so the shape is created at that scale rather than
    // resized to it. Successive objects stand 20 units apart on Z.
    Vorna::GameObject* Scaled(const std::string& name, Vector3f scale)
    {
        Vorna::GameObject* gameObject = MakeObject(name, Vector3f(0, 0, 20.0f * float(m_Count++)));
        gameObject->GetTransform()->SetLocalScale(scale);
        return gameObject;
    }

    // Number of objects placed so far. Scaled multiplies it by 20, while tests that place their
    // own holders use steps of 10.
    int m_Count = 0;
};

// Compares component by component with an absolute tolerance, so it suits the small coordinates
// used here; pass a larger tolerance for large values.
void ExpectNear(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

/// Equal rotations (q and -q are the same rotation).
void ExpectSameRotation(const Quaternionf& a, const Quaternionf& b)
{
    // For unit quaternions this is the cosine of half the angle between the two rotations. The
    // tolerance of 1e-5 therefore lets through a difference of about half a degree. Inputs must be
    // normalised for the comparison to mean anything.
    const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    EXPECT_NEAR(dot, 1.0f, 1e-5f) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

// Runs one table for all four colliders and lets the kit's shape type pick which expected columns
// count. Raycast colliders are capsules in the kit, so they are checked by radius and height like
// a capsule.
TEST_F(PrimitiveColliderTest, KitSizesFollowTheLossyScale)
{
    const PhysicsVec3 none{0, 0, 0};
    struct Case
    {
        const char* name;
        std::function<Collider*(PrimitiveColliderTest&)> make;
        // Half of the scaled size, since the kit stores boxes by half extents. Rows for other
        // shapes put none here and the value is not read.
        PhysicsVec3 halfSizes;  // boxes
        // A sphere takes its largest axis scale: the default 0.5 under (1, 3, 2) gives 0.5 * 3 =
        // 1.5. A scale of zero ends at kMinimumKitSize instead of 0.
        float radius;           // spheres and capsules
        // The kit's height is the straight part between the cap centres, not the full length of
        // the capsule. It is the collider's height less two radii, held at kMinimumKitSize or
        // above.
        float height;           // capsules and raycast colliders
    } cases[] = {
        {"box (2, 4, 6) under (1, -1, 0.5)",
         [](PrimitiveColliderTest& t) {
             // The sign of the scale is dropped: 4 * |-1| / 2 = 2 on Y, and 6 * 0.5 / 2 = 1.5 on
             // Z.
             return t.Add<BoxCollider>(*t.Scaled("box", {1, -1, 0.5f}),
                                       [](BoxCollider& c) { c.SetSize({2, 4, 6}); });
         },
         {1, 2, 1.5f}, 0, 0},
        {"box under a zero X scale: no minimum",
         [](PrimitiveColliderTest& t) {
             // Unlike the sphere and the capsule, the box keeps a true zero: 2 * 0 / 2 = 0 on X.
             return t.Add<BoxCollider>(*t.Scaled("flat", {0, 1, 1}), [](BoxCollider& c) { c.SetSize({2, 4, 6}); });
         },
         {0, 2, 3}, 0, 0},
        {"sphere 0.5 under (1, 3, 2)",
         [](PrimitiveColliderTest& t) { return t.Add<SphereCollider>(*t.Scaled("ball", {1, 3, 2})); }, none, 1.5f, 0},
        {"sphere under scale 0", [](PrimitiveColliderTest& t) { return t.Add<SphereCollider>(*t.Scaled("dot", {0, 0, 0})); },
         none, kMinimumKitSize, 0},
        {"capsule r 0.5 h 1: a sphere",
         [](PrimitiveColliderTest& t) { return t.Add<CapsuleCollider>(*t.Scaled("pill", {1, 1, 1})); }, none, 0.5f,
         kMinimumKitSize},
        {"capsule r 0.5 h 3",
         [](PrimitiveColliderTest& t) {
             // Height 3 less two caps of 0.5 leaves the expected 2.
             return t.Add<CapsuleCollider>(*t.Scaled("tall", {1, 1, 1}), [](CapsuleCollider& c) { c.SetHeight(3); });
         },
         none, 0.5f, 2.0f},
        {"capsule along X under (4, 1, 1): height follows Y, radius the larger of X and Z",
         [](PrimitiveColliderTest& t) {
             // The capsule's own axis is Y before the direction turns it, so the scale of 4 on X
             // widens it: radius 0.5 * 4 = 2. The height 1 * 1 - 2 * 2 is negative and ends at the
             // minimum.
             return t.Add<CapsuleCollider>(*t.Scaled("side", {4, 1, 1}), [](CapsuleCollider& c) { c.SetDirection(0); });
         },
         none, 2.0f, kMinimumKitSize},
        {"raycast collider of length 2, solid",
         [](PrimitiveColliderTest& t) {
             return t.Add<RaycastCollider>(*t.Scaled("ray", {1, 1, 1}), [](RaycastCollider& c) { c.SetLength(2); });
         },
         none, RaycastCollider::kSolidRadius, 2.0f},
        {"raycast collider under (3, 2, 3): twice the length",
         [](PrimitiveColliderTest& t) {
             // Only the Y scale counts: length 2 * 2 = 4. The X and Z scale of 3 leaves the fixed
             // radius alone.
             return t.Add<RaycastCollider>(*t.Scaled("long", {3, 2, 3}), [](RaycastCollider& c) { c.SetLength(2); });
         },
         none, RaycastCollider::kSolidRadius, 4.0f},
        {"raycast trigger",
         [](PrimitiveColliderTest& t) {
             // The trigger flag has to be set in the setup, because the radius is chosen when the
             // shape is created and a later change would leave the solid radius.
             return t.Add<RaycastCollider>(*t.Scaled("feeler", {1, 1, 1}), [](RaycastCollider& c) {
                 c.SetLength(2);
                 c.SetIsTrigger(true);
             });
         },
         none, RaycastCollider::kTriggerRadius, 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Collider* collider = c.make(*this);
        // A missing shape ends the test here, as the shape is read straight after.
        ASSERT_TRUE(collider->HasShape());
        PhysicsShape shape = collider->GetShape();
        switch (shape.getType())
        {
        case kShapeBox:
            ExpectNear(FromKit(shape.getDimensions()), FromKit(c.halfSizes));
            break;
        case kShapeSphere:
            EXPECT_FLOAT_EQ(shape.getRadius(), c.radius);
            break;
        case kShapeCapsule:
            EXPECT_FLOAT_EQ(shape.getRadius(), c.radius);
            EXPECT_FLOAT_EQ(shape.getHeight(), c.height);
            break;
        default:
            // A shape of an unexpected kind must fail, otherwise the row would pass without a
            // single comparison.
            ADD_FAILURE() << "shape type " << shape.getType();
        }
    }
    // The minimum is the float the stored data were made with.
    uint32_t bits = 0;
    // Compares the exact bits, because EXPECT_FLOAT_EQ would also accept neighbouring floats.
    std::memcpy(&bits, &kMinimumKitSize, 4);
    EXPECT_EQ(bits, 0x3727C5ACu);
}

// Equal handles before and after show that the shape was resized and not replaced, so references
// to it stay valid.
TEST_F(PrimitiveColliderTest, ScaleChangesResizeTheShapeInPlace)
{
    Vorna::GameObject* ball = MakeObject("ball");
    auto* sphere = Add<SphereCollider>(*ball);
    const PhysicsShape before = sphere->GetShape();
    // No fixed step is run: the transform change alone has to reach the shape, giving 0.5 * 4 = 2.
    ball->GetTransform()->SetLocalScale({1, 4, 1});
    EXPECT_EQ(sphere->GetShape(), before);
    EXPECT_FLOAT_EQ(sphere->GetShape().getRadius(), 2.0f);
    // The new radius is still multiplied by the current scale: 0.25 * 4 = 1.
    sphere->SetRadius(0.25f);
    EXPECT_FLOAT_EQ(sphere->GetShape().getRadius(), 1.0f);
}

// The centre is the upper end of the segment, not its middle. The kit capsule is placed at the
// midpoint and turned upside down, which the two end points below confirm.
TEST_F(PrimitiveColliderTest, TheRaycastColliderHangsFromItsCentre)
{
    // Length 2 from (0, 1, 0): the segment covers local y from 1 down to -1.
    Vorna::GameObject* probe = MakeObject("probe", Vector3f(5, 0, 0));
    auto* ray = Add<RaycastCollider>(*probe, [](RaycastCollider& c) {
        c.SetLength(2);
        c.SetCenter({0, 1, 0});
    });
    ASSERT_TRUE(ray->HasShape());
    const PhysicsPose pose = ray->GetShape().getGlobalPose();
    // The midpoint of local y 1 and -1 is 0, so the shape sits at the object's own position.
    ExpectNear(FromKit(pose.position), Vector3f(5, 0, 0));
    const Quaternionf rotation = FromKit(pose.rotation);
    const float half = ray->GetShape().getHeight() * 0.5f;
    // The kit capsule's +Y end is the lower one. With half = 1 it lands at y = -1, and the
    // opposite end at y = 1.
    ExpectNear(Vector3f(5, 0, 0) + RotateVectorByQuat(rotation, Vector3f(0, half, 0)), Vector3f(5, -1, 0));
    ExpectNear(Vector3f(5, 0, 0) + RotateVectorByQuat(rotation, Vector3f(0, -half, 0)), Vector3f(5, 1, 0));
    EXPECT_NE(ray->GetShape().getMeshFlags() & kCapsuleSweptShape, 0u);
    // A trigger flag changes the radius at the next creation only.
    ray->SetIsTrigger(true);
    EXPECT_FLOAT_EQ(ray->GetShape().getRadius(), RaycastCollider::kSolidRadius);
}

// The mass stays at the 3 given to the body; it is the inertia tensor that becomes one on each
// axis. Raycast colliders add nothing to the mass distribution.
TEST_F(PrimitiveColliderTest, ABodyOfRaycastCollidersOnlyGetsTheUnitMass)
{
    Vorna::GameObject* sled = MakeObject("sled");
    Rigidbody* body = AddBody(*sled, 3.0f, false);
    // Being a child of the sled makes the runner's collider part of the sled's body. It stands two
    // units to the side, so it would pull the centre of mass off the origin if it counted.
    Vorna::GameObject* runner = MakeObject("runner", Vector3f(2, 0, 0), Quaternionf::Identity(), sled);
    Add<RaycastCollider>(*runner);
    ASSERT_TRUE(body->HasActor());
    EXPECT_FLOAT_EQ(body->GetActor().getMass(), 3.0f);
    ExpectNear(FromKit(body->GetActor().getCMassLocalPosition()), Vector3f(0, 0, 0));
    ExpectNear(FromKit(body->GetActor().getMassSpaceInertiaTensor()), Vector3f(1, 1, 1));
}

// Checks two effects of one setter: the shape moves within the actor, and the body's centre of
// mass is worked out again. With a single box the centre of mass is the box's centre.
TEST_F(PrimitiveColliderTest, MovingTheCentreOnABodyMovesTheShapeAndTheMass)
{
    Vorna::GameObject* crate = MakeObject("crate");
    Rigidbody* body = AddBody(*crate, 2.0f, false);
    auto* box = Add<BoxCollider>(*crate);
    ASSERT_TRUE(box->HasShape());
    const PhysicsShape shape = box->GetShape();
    ExpectNear(FromKit(body->GetActor().getCMassLocalPosition()), Vector3f(0, 0, 0));
    box->SetCenter({0, 1, 0});
    EXPECT_EQ(box->GetShape(), shape) << "moved in place, not re-created";
    ExpectNear(FromKit(shape.getLocalPose().position), Vector3f(0, 1, 0));
    ExpectNear(FromKit(body->GetActor().getCMassLocalPosition()), Vector3f(0, 1, 0));
}

TEST_F(PrimitiveColliderTest, SphereBoundsAreCentredOnTheWorldCentreEvenRotated)
{
    // A quarter turn about Y: 0.70710677 is both the sine and the cosine of 45 degrees.
    const Quaternionf quarterY(0, 0.70710677f, 0, 0.70710677f);
    Vorna::GameObject* ball = MakeObject("ball", Vector3f(0, 2, 0), quarterY);
    ball->GetTransform()->SetLocalScale({2, 1, 1});
    auto* sphere = Add<SphereCollider>(*ball, [](SphereCollider& c) { c.SetCenter({1, 0, 0}); });
    Vector3f center, extents;
    sphere->GetBounds(center, extents);
    // (1, 0, 0) scaled by 2 and turned a quarter about Y lands on -Z.
    ExpectNear(center, Vector3f(0, 2, -2));
    // The radius follows the largest scale, 0.5 * 2 = 1, on all three axes.
    ExpectNear(extents, Vector3f(1, 1, 1));
}

// The kit's capsule always lies along its own Y axis, so the direction is expressed as a rotation.
// Each direction is checked as a bare rotation, then on a created shape with and without a body,
// because the shape's pose is built up differently when it belongs to one.
TEST_F(PrimitiveColliderTest, CapsuleDirectionsTurnTheKitCapsule)
{
    const struct
    {
        // A direction outside 0 to 2 behaves like 1, as the row with 7 shows.
        int direction;
        Quaternionf rotation;
        Vector3f axis;  // where the kit capsule's Y axis points
    } cases[] = {
        {0, Quaternionf(0, 0, 0.70710677f, 0.70710677f), Vector3f(-1, 0, 0)},
        {1, Quaternionf(1, 0, 0, -4.371139e-8f), Vector3f(0, -1, 0)},
        {2, Quaternionf(0.70710677f, 0, 0, 0.70710677f), Vector3f(0, 0, 1)},
        {7, Quaternionf(1, 0, 0, -4.371139e-8f), Vector3f(0, -1, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.direction);
        ExpectSameRotation(CapsuleCollider::DirectionRotation(c.direction), c.rotation);
        for (bool onBody : {false, true})
        {
            Vorna::GameObject* holder = MakeObject("holder", Vector3f(0, 0, 10.0f * float(m_Count++)));
            if (onBody)
                AddBody(*holder, 1.0f, false);
            Vorna::GameObject* pill = MakeObject("pill", Vector3f(1, 0, 0), Quaternionf::Identity(), holder);
            auto* capsule = Add<CapsuleCollider>(*pill, [&](CapsuleCollider& k) {
                k.SetDirection(c.direction);
                k.SetHeight(3);
            });
            ASSERT_TRUE(capsule->HasShape());
            const PhysicsPose pose = capsule->GetShape().getGlobalPose();
            // The holder and the pill are both unrotated, so the global rotation is the
            // direction's rotation alone.
            ExpectSameRotation(FromKit(pose.rotation), c.rotation);
            ExpectNear(RotateVectorByQuat(FromKit(pose.rotation), Vector3f(0, 1, 0)), c.axis);
            // Bounds: the two cap centres one apart along the axis, grown by r.
            Vector3f center, extents;
            capsule->GetBounds(center, extents);
            // Height 3 less two radii is 2, so a cap centre lies 1 from the middle. Direction 0
            // gives (0.5 + 1, 0.5, 0.5). The axis sign is dropped because extents have none.
            ExpectNear(extents, Vector3f(0.5f, 0.5f, 0.5f) + Vector3f(std::fabs(c.axis.x), std::fabs(c.axis.y),
                                                                      std::fabs(c.axis.z)));
        }
    }
}

TEST_F(PrimitiveColliderTest, SkeletonsAreTheClosedMeshesOfTheirShapes)
{
    const struct
    {
        const char* name;
        std::function<Collider*(PrimitiveColliderTest&, Vorna::GameObject&)> make;
        size_t vertices, triangles;
        // The skeleton is smaller than its shape. The box's half sizes (1, 2, 1.5) shrink by half
        // to (0.5, 1, 0.75). For the capsule only the radius shrinks, to 0.25, while the cap
        // centres stay 1 from the middle.
        Vector3f firstVertex;
    } cases[] = {
        {"box (2, 4, 3)",
         [](PrimitiveColliderTest& t, Vorna::GameObject& g) {
             return t.Add<BoxCollider>(g, [](BoxCollider& c) { c.SetSize({2, 4, 3}); });
         },
         8, 12, Vector3f(0.5f, -1, -0.75f)},
        {"sphere 0.5",
         [](PrimitiveColliderTest& t, Vorna::GameObject& g) { return t.Add<SphereCollider>(g); }, 6, 8,
         Vector3f(0, -0.25f, 0)},
        {"capsule r 0.5 h 3",
         [](PrimitiveColliderTest& t, Vorna::GameObject& g) {
             return t.Add<CapsuleCollider>(g, [](CapsuleCollider& c) { c.SetHeight(3); });
         },
         10, 16, Vector3f(0, -(0.25f + 1.0f), 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vorna::GameObject* holder = MakeObject(c.name, Vector3f(0, 0, 10.0f * float(m_Count++)));
        Rigidbody* body = AddBody(*holder, 1.0f, false);
        // Set before the collider is added, since a skeleton exists only on a body with continuous
        // collision.
        body->SetCollisionDetectionMode(1);
        Collider* collider = c.make(*this, *holder);
        const CCDSkeleton* skeleton = collider->GetCCDSkeleton();
        ASSERT_NE(skeleton, nullptr);
        ASSERT_EQ(skeleton->vertices.size(), c.vertices);
        // The triangle list is flat, three indices to a triangle. A wrong count stops the test
        // before the edge walk below reads in threes.
        ASSERT_EQ(skeleton->triangles.size(), 3 * c.triangles);
        ExpectNear(skeleton->vertices[0], c.firstVertex);
        // Closed: every edge is shared by exactly two triangles, once in
        // each direction.
        std::map<std::pair<uint32_t, uint32_t>, int> edges;
        // Counts directed edges; the modulo closes the triangle from its last corner back to the
        // first.
        for (size_t t = 0; t < skeleton->triangles.size(); t += 3)
            for (int e = 0; e < 3; ++e)
                ++edges[{skeleton->triangles[t + size_t(e)], skeleton->triangles[t + size_t((e + 1) % 3)]}];
        for (const auto& [edge, count] : edges)
        {
            // A count above one would mean that two triangles run along the edge in the same
            // direction, so one of them faces the wrong way.
            EXPECT_EQ(count, 1);
            EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
        }
    }
    // Without continuous collision there is no skeleton.
    Vorna::GameObject* plain = MakeObject("plain", Vector3f(0, 0, -10));
    AddBody(*plain, 1.0f, false);
    EXPECT_EQ(Add<BoxCollider>(*plain)->GetCCDSkeleton(), nullptr);
}

TEST_F(PrimitiveColliderTest, StoredFormsFollowTheirClasses)
{
    const struct
    {
        int classId;
        // Name, type and meta flag joined by colons, in stored order. A reordered field fails as
        // surely as a renamed one.
        std::vector<std::string> ownFields;
    } cases[] = {
        {BoxCollider::kClassId, {"m_Size:Vector3f:2099200", "m_Center:Vector3f:2097152"}},
        {SphereCollider::kClassId, {"m_Radius:float:2048", "m_Center:Vector3f:2097152"}},
        {CapsuleCollider::kClassId,
         {"m_Radius:float:2048", "m_Height:float:2048", "m_Direction:int:0", "m_Center:Vector3f:2097152"}},
        {RaycastCollider::kClassId, {"m_Center:Vector3f:2099200", "m_Length:float:2048"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.classId);
        Object* object = CreateObjectFromCode(c.classId, 0, kMemBaseObject, 0);
        ASSERT_NE(object, nullptr);
        object->Reset();
        TypeTree tree;
        GenerateTypeTree(*object, tree, 0);
        std::vector<std::string> fields;
        for (const TypeTree& child : tree.m_Children)
            fields.push_back(std::string(child.m_Name.c_str()) + ":" + child.m_Type.c_str() + ":" +
                             std::to_string(child.m_MetaFlag & ~0xC000u));
        // The first four fields come before the collider's own and are skipped; this guards the
        // begin() + 4 below.
        ASSERT_GE(fields.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(fields.begin() + 4, fields.end()), c.ownFields);
        // Written and read back into a fresh object, the bytes agree.
        const std::vector<uint8_t> bytes = WriteObject(*object);
        Object* copy = CreateObjectFromCode(c.classId, 0, kMemBaseObject, 0);
        // The byte count shows that the read consumed the whole record, and the second write that
        // the values came back.
        EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
        EXPECT_EQ(WriteObject(*copy), bytes);
    }
}

// Covers a collider that already has a shape when FinishLoad runs: the shape must be turned in
// place, keeping its handle and its height.
TEST_F(PrimitiveColliderTest, FinishLoadAppliesAStoredDirectionToTheShape)
{
    Vorna::GameObject* pill = MakeObject("pill");
    auto* capsule = Add<CapsuleCollider>(*pill, [](CapsuleCollider& c) { c.SetHeight(3); });
    ASSERT_TRUE(capsule->HasShape());
    const PhysicsShape shape = capsule->GetShape();
    // No direction was set, so the default applies and the kit's Y axis points down.
    ExpectNear(RotateVectorByQuat(FromKit(shape.getGlobalPose().rotation), Vector3f(0, 1, 0)), Vector3f(0, -1, 0));
    // As a load leaves it: the field changed, the shape not yet.
    capsule->SetDirection(2);
    capsule->FinishLoad(0);
    EXPECT_EQ(capsule->GetShape(), shape);
    ExpectNear(RotateVectorByQuat(FromKit(shape.getGlobalPose().rotation), Vector3f(0, 1, 0)), Vector3f(0, 0, 1));
    EXPECT_FLOAT_EQ(shape.getHeight(), 2.0f);
}
}  // namespace
