/*
 * Drives a Rigidbody through its methods and checks both what the component reports and what
 * reached the kit's actor. A test typically builds a game object with a body and a box in the
 * fixture's world, changes something, steps if the effect needs a step, and compares. The table
 * tests loop over rows, and two of them call TearDown and SetUp themselves to give each row a
 * fresh world. The checks of stored masses and of the stored form use bare components without a
 * game object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Kits/Physics/PhysicsActor.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Support/LogCapture.h"

using namespace PhysicsKit;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class RigidbodyTest : public PhysicsWorldTest
{
};

Vector3f V(const PhysicsVec3& v)
{
    return Vector3f(v.x, v.y, v.z);
}

void ExpectNear(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST_F(RigidbodyTest, ADeactivatedBodyWaitsInTheHoldingSceneWithItsVelocity)
{
    Vorna::GameObject* crate = MakeObject("crate", Vector3f(0, 3, 0));
    Rigidbody* body = AddBody(*crate, 2.0f, false);
    TestBoxCollider* box = AddBox(*crate);
    body->SetVelocity(Vector3f(3, 0, 1));
    ASSERT_TRUE(body->IsInMainScene());

    crate->SetActiveState(0);
    ASSERT_TRUE(body->HasActor());
    EXPECT_FALSE(body->IsInMainScene());
    EXPECT_TRUE(body->GetActor().getScene() == GetHoldingScene());
    EXPECT_FALSE(box->HasShape());
    EXPECT_FALSE(body->GetDepthBucketNode().IsLinked());
    FixedSteps(3);  // the holding scene is never stepped
    // The velocity can still be read while the body is parked, and after the return the position
    // is unchanged although the body moves at 3 m/s: those three steps did not count for it.
    ExpectNear(body->GetVelocity(), Vector3f(3, 0, 1));

    crate->SetActiveState(1);
    EXPECT_TRUE(body->IsInMainScene());
    EXPECT_TRUE(body->GetActor().getScene() == Main());
    ExpectNear(body->GetVelocity(), Vector3f(3, 0, 1));
    ExpectNear(body->GetPosition(), Vector3f(0, 3, 0));
    ASSERT_TRUE(box->HasShape());
    EXPECT_EQ(box->GetAttachedRigidbody(), body);
    EXPECT_TRUE(body->GetDepthBucketNode().IsLinked());
}

TEST_F(RigidbodyTest, MassDistributionFollowsTheSolidShapesOnly)
{
    // A solid 2 x 1 x 1 box of mass 3: the kit's inertia is the box's,
    // m (b^2 + c^2) / 12 per axis; a trigger shape alone gives the unit
    // inertia and the origin.
    const struct
    {
        // For sides 2, 1, 1 and mass 3 the solid row gives 3 * 2 / 12 = 0.5 about x and 3 * 5 / 12
        // = 1.25 about y and z; the centre is the collider's own.
        bool trigger;
        Vector3f inertia;
        Vector3f center;
    } cases[] = {
        {false, Vector3f(3.0f * (1 + 1) / 12, 3.0f * (4 + 1) / 12, 3.0f * (4 + 1) / 12), Vector3f(0, 0.5f, 0)},
        {true, Vector3f(1, 1, 1), Vector3f(0, 0, 0)},
    };
    for (const auto& c : cases)
    {
        // A new world per row, so that no crate of an earlier row is left in it. Pointers from
        // before this point are dead, which is why everything is created again below.
        TearDown();
        SetUp();
        Vorna::GameObject* crate = MakeObject("crate");
        Rigidbody* body = AddBody(*crate, 3.0f, false);
        TestBoxCollider* box = AddBox(*crate, Vector3f(2, 1, 1), Vector3f(0, 0.5f, 0), c.trigger);
        ASSERT_TRUE(box->HasShape());
        EXPECT_FLOAT_EQ(body->GetMass(), 3.0f);
        ExpectNear(body->GetCenterOfMass(), c.center);
        ExpectNear(V(body->GetActor().getMassSpaceInertiaTensor()), c.inertia);
        // Flipping the trigger flag moves between the two.
        box->SetIsTrigger(!c.trigger);
        body->UpdateMassDistribution();
        ExpectNear(body->GetCenterOfMass(), c.trigger ? Vector3f(0, 0.5f, 0) : Vector3f(0, 0, 0));
    }
}

TEST_F(RigidbodyTest, AScriptCentreOfMassTurnsAutomaticMassOffForGood)
{
    Vorna::GameObject* crate = MakeObject("crate");
    Rigidbody* body = AddBody(*crate, 1.0f, false);
    TestBoxCollider* box = AddBox(*crate, Vector3f(1, 1, 1), Vector3f(0, 1, 0));
    ExpectNear(body->GetCenterOfMass(), Vector3f(0, 1, 0));
    // From here the centre belongs to the script. Turning the only solid shape into a trigger and
    // changing the mass would each be a reason to compute it anew, and neither may do so; the mass
    // itself is still taken over.
    body->SetCenterOfMass(Vector3f(0.25f, 0, 0));
    EXPECT_FALSE(body->HasAutomaticMass());
    box->SetIsTrigger(true);
    body->SetMass(5.0f);
    ExpectNear(body->GetCenterOfMass(), Vector3f(0.25f, 0, 0));
    EXPECT_FLOAT_EQ(body->GetMass(), 5.0f);
}

TEST_F(RigidbodyTest, ExplosionsTable)
{
    // Impulses (mode 1) on a weightless unit box at the origin, mass 2.
    const struct
    {
        // An impulse of 10 on mass 2 gives 5 m/s. Distance counts from the box's surface: from x =
        // -5.5 to the face at -0.5 it is 5, so with radius 10 the factor is 1 - 5 / 10 and the
        // result 2.5. With upwards 0.2 the point at 0.3 is lowered to 0.1, inside the box.
        const char* name;
        Vector3f position;
        float radius, upwards;
        Vector3f velocity;
    } cases[] = {
        {"inside the bounds pushes straight up", Vector3f(0, 0.2f, 0), 5.0f, 0.0f, Vector3f(0, 5, 0)},
        {"radius 0: full force at any distance", Vector3f(-100.5f, 0, 0), 0.0f, 0.0f, Vector3f(5, 0, 0)},
        {"half the radius away: half the force", Vector3f(-5.5f, 0, 0), 10.0f, 0.0f, Vector3f(2.5f, 0, 0)},
        {"beyond the radius: nothing", Vector3f(-30.5f, 0, 0), 10.0f, 0.0f, Vector3f(0, 0, 0)},
        {"the lowered point inside: straight up", Vector3f(0, 0.3f, 0), 5.0f, 0.2f, Vector3f(0, 5, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Vorna::GameObject* crate = MakeObject("crate");
        Rigidbody* body = AddBody(*crate, 2.0f, false);
        AddBox(*crate);
        body->AddExplosionForce(10.0f, c.position, c.radius, c.upwards, int(kForceModeImpulse));
        FixedSteps(1);
        ExpectNear(body->GetVelocity(), c.velocity, 1e-3f);
        ExpectNear(body->GetAngularVelocity(), Vector3f(0, 0, 0), 1e-3f);
    }
}

TEST_F(RigidbodyTest, ForcesOnKinematicBodiesAreIgnored)
{
    Vorna::GameObject* crate = MakeObject("crate");
    Rigidbody* body = AddBody(*crate, 1.0f, false, 0, true);
    body->AddForce(Vector3f(0, 100, 0), int(kForceModeVelocityChange));
    // Velocity changes do not depend on the mass, and with radius 0 the force does not weaken with
    // distance, so if this body stays still it is because it is kinematic.
    body->AddExplosionForce(100, Vector3f(0, 0, 0), 0, 0, int(kForceModeVelocityChange));
    FixedSteps(1);
    ExpectNear(body->GetVelocity(), Vector3f(0, 0, 0));
}

TEST_F(RigidbodyTest, MassesReadFromFilesAreRaisedToTheMinimum)
{
    const struct
    {
        // NaN compares false with everything, so a plain test for less than the minimum would let
        // it through; its row demands the minimum as well. The 2e-7 row shows that values just
        // above stay as they are.
        float stored, loaded;
    } cases[] = {{0.0f, 1e-7f}, {-1.0f, 1e-7f}, {kNaN, 1e-7f}, {1e-8f, 1e-7f}, {1e-7f, 1e-7f}, {2e-7f, 2e-7f},
                 {3.0f, 3.0f}};
    for (const auto& c : cases)
    {
        auto* body = static_cast<Rigidbody*>(CreateObjectFromCode(Rigidbody::kClassId, 0, kMemBaseObject, 0));
        body->m_Mass = c.stored;
        body->CheckConsistency();
        EXPECT_EQ(body->m_Mass, c.loaded) << c.stored;
        DestroySingleObject(body);
    }
    uint32_t bits;
    const float minimum = Rigidbody::kMinimumMass;
    // The bits are compared so that the constant is pinned to one exact float; memcpy reads them
    // without breaking the aliasing rules.
    memcpy(&bits, &minimum, 4);
    EXPECT_EQ(bits, 0x33D6BF95u);
}

TEST_F(RigidbodyTest, TheStoredFormIsVersion2WithItsFieldsInOrder)
{
    auto* body = static_cast<Rigidbody*>(CreateObjectFromCode(Rigidbody::kClassId, 0, kMemBaseObject, 0));
    body->Reset();
    TypeTree tree;
    GenerateTypeTree(*body, tree, 0);
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(std::string(child.m_Name.c_str()) + ":" + child.m_Type.c_str());
    // Order, names and types are all part of the stored form, so a moved or renamed field fails
    // here even if writing and reading still agree with each other.
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject:PPtr<GameObject>", "m_Mass:float", "m_Drag:float",
                                               "m_AngularDrag:float", "m_UseGravity:bool", "m_IsKinematic:bool",
                                               "m_Interpolate:UInt8", "m_Constraints:int",
                                               "m_CollisionDetection:int"}));
    body->m_Mass = 4.5f;
    body->m_Constraints = 2 | 64;
    body->m_Interpolate = 2;
    const std::vector<uint8_t> bytes = WriteObject(*body);
    auto* copy = static_cast<Rigidbody*>(CreateObjectFromCode(Rigidbody::kClassId, 0, kMemBaseObject, 0));
    ReadObject(*copy, bytes);
    EXPECT_EQ(copy->m_Mass, 4.5f);
    EXPECT_EQ(copy->m_Constraints, 66);
    EXPECT_EQ(copy->m_Interpolate, 2);
    // Never set above, so this is the value Reset gave the first body, carried over by the bytes;
    // the copy was not Reset itself.
    EXPECT_EQ(copy->m_AngularDrag, 0.05f);
}

TEST_F(RigidbodyTest, SettersReachTheActor)
{
    Vorna::GameObject* crate = MakeObject("crate");
    Rigidbody* body = AddBody(*crate);
    body->SetDrag(0.5f);
    body->SetAngularDrag(0.25f);
    EXPECT_EQ(body->GetDrag(), 0.5f);
    EXPECT_EQ(body->GetAngularDrag(), 0.25f);
    body->SetUseGravity(false);
    EXPECT_TRUE(body->GetActor().readBodyFlag(kBodyDisableGravity));
    body->GetActor().putToSleep();
    body->SetUseGravity(true);
    EXPECT_FALSE(body->GetActor().readBodyFlag(kBodyDisableGravity));
    EXPECT_FALSE(body->IsSleeping());

    // Only the bits from 2 to 64 are kept: 255 & 126 = 126. Unfreezing the rotation then clears
    // 16, 32 and 64, and 126 - 112 = 14 is left.
    body->SetConstraints(0xFF);
    EXPECT_EQ(body->GetConstraints(), 126);
    EXPECT_FALSE(body->GetActor().readBodyFlag(kBodyKinematic));
    body->SetFreezeRotation(false);
    EXPECT_EQ(body->GetConstraints(), 14);
    body->GetActor().putToSleep();
    body->SetConstraints(14);  // nothing released: stays asleep
    EXPECT_TRUE(body->IsSleeping());
    body->SetConstraints(4);  // released axes wake the body
    EXPECT_FALSE(body->IsSleeping());

    body->SetIsKinematic(true);
    EXPECT_TRUE(body->IsKinematic());
    EXPECT_EQ(body->GetActor().getSolverIterationCount(), 6u);
}

TEST_F(RigidbodyTest, RootMotionTable)
{
    // The frame clock advances 0.02 s, so the delta becomes a velocity of
    // 50 times itself.
    Time().SetTime(1.0);
    Time().SetTime(1.02);
    ASSERT_NEAR(Time().GetInvDeltaTime(), 50.0f, 1e-2);
    const struct
    {
        const char* name;
        bool kinematic;
        // Along x the root motion wins outright: 0.1 * 50 = 5. Vertically the weight blends it
        // with the velocity the body had: for w = 0.5, 0.5 * 10 + 0.5 * -2 = 4.
        float gravityWeight;
        Vector3f startVelocity;
        Vector3f velocity;  // dynamic: the velocity set
    } cases[] = {
        {"kinematic", true, 0.0f, Vector3f(0, 0, 0), Vector3f(0, 0, 0)},
        {"dynamic, w 0", false, 0.0f, Vector3f(0, -2, 0), Vector3f(5, 10, 0)},
        {"dynamic, w 0.5", false, 0.5f, Vector3f(0, -2, 0), Vector3f(5, 4, 0)},
        {"dynamic, w 1", false, 1.0f, Vector3f(0, -2, 0), Vector3f(5, -2, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vorna::GameObject* walker = MakeObject(c.name, Vector3f(1, 2, 3));
        Rigidbody* body = AddBody(*walker, 1.0f, true, 0, c.kinematic);
        body->SetVelocity(c.startVelocity);
        RootMotionRecord record;
        record.deltaPosition = Vector3f(0.1f, 0.2f, 0);
        record.rotation = EulerToQuaternion(Vector3f(0, 0.5f, 0));
        record.gravityWeight = c.gravityWeight;
        MessageData data = MessageData::Pointer(&record, kMessageParameterRootMotion);
        Vorna::SendMessageToGameObject(*walker, kOnAnimatorMoveBuiltin, data);
        EXPECT_EQ(record.applied, 1);
        const Quaternionf rotation = body->GetRotation();
        // A quaternion and its negative are the same rotation, so the size of the dot product is
        // compared.
        EXPECT_NEAR(std::fabs(Dot(rotation, record.rotation)), 1.0f, 1e-5) << "rotation";
        if (c.kinematic)
            ExpectNear(body->GetPosition(), Vector3f(1.1f, 2.2f, 3));
        else
            ExpectNear(body->GetVelocity(), c.velocity, 1e-3f);
        // An applied record is left alone.
        body->SetVelocity(Vector3f(0, 0, 0));
        // Sent again with applied already 1: had the handler acted, the dynamic rows would be
        // moving at 5 along x again.
        Vorna::SendMessageToGameObject(*walker, kOnAnimatorMoveBuiltin, data);
        ExpectNear(body->GetVelocity(), Vector3f(0, 0, 0));
    }
}

TEST_F(RigidbodyTest, KinematicBodiesFollowTheirTransformDynamicOnesAreTeleported)
{
    Vorna::GameObject* mover = MakeObject("mover");
    Rigidbody* kinematic = AddBody(*mover, 1.0f, false, 0, true);
    mover->GetTransform()->SetPosition(Vector3f(0, 1, 0));
    EXPECT_TRUE(kinematic->IsTransformDriven());
    FixedSteps(1);
    ExpectNear(kinematic->GetPosition(), Vector3f(0, 1, 0));

    Vorna::GameObject* crate = MakeObject("crate", Vector3f(5, 0, 0));
    Rigidbody* dynamic = AddBody(*crate, 1.0f, false, 1);
    FixedSteps(1);
    ASSERT_EQ(dynamic->GetInterpolationRecord()->skip, 0);
    crate->GetTransform()->SetPosition(Vector3f(5, 4, 0));
    ExpectNear(dynamic->GetPosition(), Vector3f(5, 4, 0));
    // The teleport marks the interpolation record; the 0 asserted before it proves that the mark
    // comes from the move and not from the creation.
    EXPECT_EQ(dynamic->GetInterpolationRecord()->skip, 1);
}
TEST_F(RigidbodyTest, ChangingTheCollisionDetectionModeRebuildsTheShapes)
{
    Vorna::GameObject* crate = MakeObject("crate");
    Rigidbody* body = AddBody(*crate, 1.0f, false);
    TestBoxCollider* box = AddBox(*crate);
    // The handle is kept to tell later whether the box still has the same shape: mode 0 leaves it
    // alone, while mode 2 must replace it with one that carries the flag.
    const PhysicsShape first = box->GetShape();
    EXPECT_FALSE(first.getFlag(kShapeDynamicDynamicCCD));
    body->SetCollisionDetectionMode(0);
    EXPECT_TRUE(box->GetShape() == first);
    body->SetCollisionDetectionMode(2);
    ASSERT_TRUE(box->HasShape());
    EXPECT_FALSE(box->GetShape() == first);
    EXPECT_TRUE(box->GetShape().getFlag(kShapeDynamicDynamicCCD));
    EXPECT_EQ(box->GetAttachedRigidbody(), body);
    body->SetCollisionDetectionMode(1);
    EXPECT_FALSE(box->GetShape().getFlag(kShapeDynamicDynamicCCD));
    EXPECT_EQ(body->GetCollisionDetectionMode(), 1);
}
}  // namespace
