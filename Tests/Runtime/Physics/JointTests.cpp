// The joint components over the kit: the base's frames, connected anchor,
// descriptor completion and kit-joint life; each class's mapping to its kit
// descriptor (read back from the kit joint); breaking with "OnJointBreak";
// and a chain that runs bit-identically twice.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

#include "Kits/Physics/PhysicsJoint.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Physics/CharacterJoint.h"
#include "Runtime/Physics/ConfigurableJoint.h"
#include "Runtime/Physics/FixedJoint.h"
#include "Runtime/Physics/HingeJoint.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Physics/SpringJoint.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kInf = __builtin_inff();

// The order of operations matters because results are compared with EXPECT_EQ. 180 gives 0.5 * 2 *
// kPi, which is exactly kPi, and 90 gives exactly kPi / 2; multiplying by a rounded pi / 180 could
// differ in the last bit.
float Radians(float degrees)
{
    return degrees / 360.0f * 2.0f * kPi;
}

// Takes the kit's vector type as the actual value, so fields of a saved descriptor can be passed
// in directly. The tolerance is absolute and applies per axis.
void ExpectNear(const PhysicsVec3& actual, Vector3f expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The helpers are public because the case tables call AddJoint through a plain JointTest
// reference. C++ does not let a derived test class reach a protected member that way.
class JointTest : public PhysicsWorldTest
{
public:
    /// A joint of class T, reset and configured as a loaded one would be,
    /// then attached to the game object (which loads it).
    template <class T>
    T* AddJoint(Vorna::GameObject& gameObject, const std::function<void(T&)>& configure = {})
    {
        // Reset comes first so that it cannot undo what configure sets, and attaching comes last
        // because that is when the fields are turned into a kit joint. A field written directly
        // after this call stays in the component until something reloads the joint.
        auto* joint = static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, 0));
        joint->Reset();
        // Calling an empty std::function throws, so the default argument has to be skipped.
        if (configure)
            configure(*joint);
        gameObject.AttachComponent(*joint);
        return joint;
    }
    /// A body without gravity (or with it) on a fresh game object.
    Vorna::GameObject* Body(const char* name, Vector3f position, bool gravity = false, float mass = 1)
    {
        Vorna::GameObject* gameObject = MakeObject(name, position);
        // The body is added before the box so that the box joins it. The box is only 0.2 wide,
        // which leaves a gap between the links of the chain test, set 0.5 apart.
        AddBody(*gameObject, mass, gravity);
        AddBox(*gameObject, Vector3f(0.2f, 0.2f, 0.2f));
        return gameObject;
    }
    // Reads the descriptor back from the live kit joint, so a test sees what the kit holds and not
    // what the component asked for. Desc must match the kit joint behind the component: revolute
    // for a hinge, distance for a spring, six-axis for fixed, character and configurable joints.
    template <class Desc>
    Desc Saved(Joint& joint)
    {
        Desc desc;
        // Non-fatal on purpose: the fatal ASSERT macros return without a value and so cannot be
        // used in a function that returns one.
        EXPECT_TRUE(joint.HasKitJoint());
        EXPECT_TRUE(joint.GetKitJoint().saveToDesc(desc));
        return desc;
    }
};

// --- Base ---

TEST_F(JointTest, ResetGivesTheDefaultsAndLeavesBreakValuesAndBody)
{
    Vorna::GameObject* door = Body("door", Vector3f(0, 0, 0));
    auto* joint = AddJoint<HingeJoint>(*door);
    // Written straight to the fields, with no setter involved, so that each value differs from its
    // default before Reset. The anchor, axis and auto-configure flag must come back; the break
    // force and connected body must survive.
    joint->m_Anchor = Vector3f(1, 2, 3);
    joint->m_Axis = Vector3f(0, 0, 1);
    joint->m_AutoConfigureConnectedAnchor = false;
    joint->m_BreakForce = 5;
    joint->m_ConnectedBody.instanceId = 42;
    joint->Reset();
    // No mesh, no bounds: the anchor is the origin.
    EXPECT_EQ(joint->m_Anchor, Vector3f(0, 0, 0));
    EXPECT_EQ(joint->m_Axis, Vector3f(1, 0, 0));
    EXPECT_TRUE(joint->m_AutoConfigureConnectedAnchor);
    EXPECT_EQ(joint->m_BreakForce, 5);
    EXPECT_EQ(joint->m_ConnectedBody.instanceId, 42);
    // This joint has never been Reset, so its infinite break values must come from its creation.
    // That matters because Reset leaves them alone.
    auto* fresh = static_cast<HingeJoint*>(CreateObjectFromCode(HingeJoint::kClassId, 0, kMemBaseObject, 0));
    EXPECT_TRUE(std::isinf(fresh->m_BreakForce) && std::isinf(fresh->m_BreakTorque));
    // It was never attached to a game object, so the test has to destroy it itself.
    DestroySingleObject(fresh);
}

TEST_F(JointTest, FramesBakeTheScaleAndAZeroAxisActsAsX)
{
    Vorna::GameObject* arm = Body("arm", Vector3f(0, 5, 0));
    // Scaled before the joint is added, so the scale goes into the frames at creation: an anchor
    // of (1, 0, 0) becomes (2, 0, 0).
    arm->GetTransform()->SetLocalScale(Vector3f(2, 2, 2));
    auto* joint = AddJoint<HingeJoint>(*arm, [](HingeJoint& j) {
        j.m_Anchor = Vector3f(1, 0, 0);
        j.m_Axis = Vector3f(0, 0, 0);
    });
    auto desc = Saved<PhysicsRevoluteJointDesc>(*joint);
    ExpectNear(desc.localAnchor[0], Vector3f(2, 0, 0));
    ExpectNear(desc.localAxis[0], Vector3f(1, 0, 0));
    // The anchor lies on the axis line: the normal is still a unit vector
    // orthogonal to the axis.
    const PhysicsVec3 n = desc.localNormal[0];
    // The axis is (1, 0, 0), so the normal's dot product with it is simply n.x, which must be 0.
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
    EXPECT_NEAR(n.x, 0.0f, 1e-5f);
    // The world side: auto-configured to the anchor's world position.
    ExpectNear(desc.localAnchor[1], Vector3f(2, 5, 0));
    // The computed anchor is also written back to the component: the arm's position (0, 5, 0) plus
    // the scaled anchor (2, 0, 0).
    EXPECT_EQ(joint->m_ConnectedAnchor, Vector3f(2, 5, 0));
    // A later scale does not move the kit anchor until frames are recomputed.
    arm->GetTransform()->SetLocalScale(Vector3f(3, 3, 3));
    // The joint was already tied to the world, so this reloads it with the frames it has and the
    // anchor stays at 2.
    joint->SetConnectedBody(0);
    ExpectNear(Saved<PhysicsRevoluteJointDesc>(*joint).localAnchor[0], Vector3f(2, 0, 0));
    // The same anchor value as before, yet this setter recomputes the frames, so the new scale
    // counts: 1 * 3 = 3.
    joint->SetAnchor(Vector3f(1, 0, 0));
    ExpectNear(Saved<PhysicsRevoluteJointDesc>(*joint).localAnchor[0], Vector3f(3, 0, 0));
}

TEST_F(JointTest, InfiniteBreakValuesReachTheKitAsTheLargestFloat)
{
    Vorna::GameObject* a = Body("a", Vector3f(0, 0, 0));
    auto* joint = AddJoint<FixedJoint>(*a);
    auto desc = Saved<PhysicsSixAxisJointDesc>(*joint);
    // The literal and FLT_MAX are the same number. The component's own default is infinity, which
    // is replaced on the way to the kit.
    EXPECT_EQ(desc.maxForce, 3.4028235e38f);
    EXPECT_EQ(desc.maxTorque, FLT_MAX);
    // The cast fixes which address is compared. The user data is untyped and must be read back as
    // Object*, the type it was stored as, because a base class part need not share the address of
    // the full object.
    EXPECT_EQ(desc.userData, static_cast<Object*>(joint));
}

TEST_F(JointTest, TheSameBodyReloadsANewActorRecreatesAndFramesStayFirst)
{
    Vorna::GameObject* a = Body("a", Vector3f(0, 0, 0));
    Vorna::GameObject* b = Body("b", Vector3f(2, 0, 0));
    Vorna::GameObject* c = Body("c", Vector3f(-2, 0, 0));
    Rigidbody* bodyB = Vorna::QueryComponent<Rigidbody>(*b);
    // The link is made by instance id before the joint is attached. Body a sits at the origin and
    // b at x = 2, so the joint's anchor seen from b is (-2, 0, 0).
    auto* joint = AddJoint<HingeJoint>(*a, [&](HingeJoint& j) { j.m_ConnectedBody.instanceId = bodyB->GetInstanceId(); });
    const PhysicsJoint first = joint->GetKitJoint();
    auto before = Saved<PhysicsRevoluteJointDesc>(*joint);
    ExpectNear(before.localAnchor[1], Vector3f(-2, 0, 0));
    // The bodies move; the same connected body reloads the same kit joint
    // with the frames read back from it.
    b->GetTransform()->SetLocalPosition(Vector3f(4, 1, 0));
    joint->SetConnectedBody(bodyB->GetInstanceId());
    EXPECT_TRUE(joint->GetKitJoint() == first);
    ExpectNear(Saved<PhysicsRevoluteJointDesc>(*joint).localAnchor[1], Vector3f(-2, 0, 0));
    // Another body: a new kit joint, frames from the transforms now.
    joint->SetConnectedBody(Vorna::QueryComponent<Rigidbody>(*c)->GetInstanceId());
    // c sits at x = -2, so the origin seen from it is (2, 0, 0). The joint count of 1 shows that
    // the old kit joint was released and not left beside the new one.
    EXPECT_FALSE(joint->GetKitJoint() == first);
    EXPECT_EQ(Main().getNbJoints(), 1u);
    ExpectNear(Saved<PhysicsRevoluteJointDesc>(*joint).localAnchor[1], Vector3f(2, 0, 0));
}

TEST_F(JointTest, AMissingOrInactiveBodyJoinsTheWorldAndTheOwnBodyIsCleared)
{
    Vorna::GameObject* a = Body("a", Vector3f(0, 3, 0));
    // The last argument makes the object inactive, so its Rigidbody exists and its id resolves,
    // but it cannot take part in a joint.
    Vorna::GameObject* sleeping = MakeObject("inactive", Vector3f(7, 0, 0), Quaternionf::Identity(), nullptr, false);
    Rigidbody* inactiveBody = AddBody(*sleeping, 1, false);
    auto* joint = AddJoint<SpringJoint>(*a, [&](SpringJoint& j) {
        j.m_ConnectedBody.instanceId = inactiveBody->GetInstanceId();
        j.m_Anchor = Vector3f(0, 1, 0);
    });
    auto desc = Saved<PhysicsDistanceJointDesc>(*joint);
    // A null second actor is how the kit descriptor stands for the world. The anchor then is the
    // position (0, 3, 0) plus the local anchor (0, 1, 0); in the inactive body's frame its x would
    // have been -7.
    EXPECT_TRUE(desc.actors[1].isNull());
    // A world frame: the anchor's world position, not the inactive body's frame.
    ExpectNear(desc.localAnchor[1], Vector3f(0, 4, 0));
    // A destroyed body and null do the same.
    joint->SetConnectedBody(123456);
    EXPECT_TRUE(Saved<PhysicsDistanceJointDesc>(*joint).actors[1].isNull());
    joint->SetConnectedBody(0);
    EXPECT_TRUE(Saved<PhysicsDistanceJointDesc>(*joint).actors[1].isNull());
    // The own body as connected body is repaired.
    joint->m_ConnectedBody.instanceId = Vorna::QueryComponent<Rigidbody>(*a)->GetInstanceId();
    joint->CheckConsistency();
    EXPECT_EQ(joint->m_ConnectedBody.instanceId, 0);
}

TEST_F(JointTest, NonFiniteValuesFromFilesLeaveTheJointWithoutAKitJoint)
{
    const float nan = std::nanf("");
    struct Case
    {
        const char* name;
        std::function<void(HingeJoint&)> corrupt;
    };
    // Two cases need a switch as well: the connected anchor is only taken from the field when
    // auto-configuration is off, and the limits only count when m_UseLimits is on. Infinite break
    // values are the normal default, so for those fields it is NaN and negative numbers that are
    // refused.
    const Case cases[] = {
        {"anchor", [&](HingeJoint& j) { j.m_Anchor.y = nan; }},
        {"axis", [&](HingeJoint& j) { j.m_Axis = Vector3f(kInf, 0, 0); }},
        {"connected anchor", [&](HingeJoint& j) { j.m_AutoConfigureConnectedAnchor = false; j.m_ConnectedAnchor.z = nan; }},
        {"break force", [&](HingeJoint& j) { j.m_BreakForce = nan; }},
        {"negative break torque", [&](HingeJoint& j) { j.m_BreakTorque = -1; }},
        {"limit", [&](HingeJoint& j) { j.m_UseLimits = true; j.m_Limits.max = nan; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vorna::GameObject* g = Body(c.name, Vector3f(0, 0, 0), true);
        auto* joint = AddJoint<HingeJoint>(*g, c.corrupt);
        EXPECT_FALSE(joint->HasKitJoint());
        // Stepping with gravity shows that the bad value did not reach the simulation: the body
        // falls freely and its height stays finite.
        FixedSteps(2);
        EXPECT_TRUE(std::isfinite(Vorna::QueryComponent<Rigidbody>(*g)->GetPosition().y));
    }
    EXPECT_EQ(Main().getNbJoints(), 0u);
}

TEST_F(JointTest, DeactivationAndDestructionReleaseTheKitJoint)
{
    Vorna::GameObject* a = Body("a", Vector3f(0, 0, 0));
    auto* joint = AddJoint<HingeJoint>(*a);
    EXPECT_EQ(Main().getNbJoints(), 1u);
    // Deactivating releases the kit joint but keeps the component, so Activate can build a new one
    // from the stored fields.
    a->Deactivate(0);
    EXPECT_FALSE(joint->HasKitJoint());
    EXPECT_EQ(Main().getNbJoints(), 0u);
    a->Activate();
    EXPECT_TRUE(joint->HasKitJoint());
    // Destroys the component alone; its game object and body remain, and the kit joint must still
    // go.
    DestroySingleObject(joint);
    EXPECT_EQ(Main().getNbJoints(), 0u);
}

// --- Hinge, fixed and spring ---

TEST_F(JointTest, HingeFixedAndSpringReachTheirKitDescriptors)
{
    // Each case pairs a builder with a check, because the descriptor type differs from joint to
    // joint. The builder gets the fixture as a parameter and hands back the base type, which lets
    // one loop drive all three classes.
    struct Case
    {
        const char* name;
        std::function<Joint*(JointTest&, Vorna::GameObject&)> make;
        std::function<void(Joint&)> check;
    };
    const Case cases[] = {
        {"hinge limits 30 / -30 are exchanged",
         [](JointTest& t, Vorna::GameObject& g) {
             return t.AddJoint<HingeJoint>(g, [](HingeJoint& j) {
                 j.m_UseLimits = true;
                 j.m_Limits.min = 30;
                 j.m_Limits.max = -30;
             });
         },
         [](Joint& j) {
             PhysicsRevoluteJointDesc d;
             j.GetKitJoint().saveToDesc(d);
             // Exact comparison works because Radians and the tested conversion must agree to the
             // last bit. The flags are compared whole, so an extra enabled feature would fail as
             // well.
             EXPECT_EQ(d.low.value, Radians(-30));
             EXPECT_EQ(d.high.value, Radians(30));
             EXPECT_EQ(d.flags, PhysicsKit::kRevoluteLimitEnabled);
         }},
        {"hinge without use flags has flags 0",
         [](JointTest& t, Vorna::GameObject& g) { return t.AddJoint<HingeJoint>(g); },
         [](Joint& j) {
             PhysicsRevoluteJointDesc d;
             j.GetKitJoint().saveToDesc(d);
             EXPECT_EQ(d.flags, 0u);
         }},
        {"hinge motor 180 degrees per second is pi",
         [](JointTest& t, Vorna::GameObject& g) {
             return t.AddJoint<HingeJoint>(g, [](HingeJoint& j) {
                 j.m_UseMotor = j.m_UseSpring = true;
                 // The motor is given in degrees per second and the spring's target in degrees:
                 // 180 reaches the kit as pi and 90 as pi / 2. Forces and spring strength pass
                 // through unchanged.
                 j.m_Motor = JointMotor{180, 50, 1};
                 j.m_Spring = JointSpring{3, 4, 90};
             });
         },
         [](Joint& j) {
             PhysicsRevoluteJointDesc d;
             j.GetKitJoint().saveToDesc(d);
             EXPECT_EQ(d.motor.velTarget, kPi);
             EXPECT_EQ(d.motor.maxForce, 50);
             EXPECT_TRUE(d.motor.freeSpin);
             EXPECT_EQ(d.spring.targetValue, kPi / 2);
             EXPECT_EQ(d.spring.spring, 3);
             EXPECT_EQ(d.flags, PhysicsKit::kRevoluteMotorEnabled | PhysicsKit::kRevoluteSpringEnabled);
         }},
        {"fixed joint: every motion locked, anchor 0, axis x",
         [](JointTest& t, Vorna::GameObject& g) { return t.AddJoint<FixedJoint>(g); },
         [](Joint& j) {
             PhysicsSixAxisJointDesc d;
             j.GetKitJoint().saveToDesc(d);
             // All six degrees of freedom are tested, since a single free or limited one would let
             // the bodies move against each other.
             for (uint32_t motion : {d.xMotion, d.yMotion, d.zMotion, d.swing1Motion, d.swing2Motion, d.twistMotion})
                 EXPECT_EQ(motion, PhysicsKit::kMotionLocked);
             ExpectNear(d.localAnchor[0], Vector3f(0, 0, 0));
             ExpectNear(d.localAxis[0], Vector3f(1, 0, 0));
             EXPECT_TRUE(j.m_AutoConfigureConnectedAnchor);
         }},
        {"spring min 1 / max 0.5 reach the kit as 0.5 and 1",
         [](JointTest& t, Vorna::GameObject& g) {
             return t.AddJoint<SpringJoint>(g, [](SpringJoint& j) {
                 // The pair is ordered on its way to the kit, as with the hinge limits. The spring
                 // of 2 and damper of 0.2 checked below were not set here, so they are the
                 // defaults.
                 j.m_MinDistance = 1;
                 j.m_MaxDistance = 0.5f;
             });
         },
         [](Joint& j) {
             PhysicsDistanceJointDesc d;
             j.GetKitJoint().saveToDesc(d);
             EXPECT_EQ(d.minDistance, 0.5f);
             EXPECT_EQ(d.maxDistance, 1.0f);
             EXPECT_EQ(d.spring.spring, 2.0f);
             EXPECT_EQ(d.spring.damper, 0.2f);
             EXPECT_EQ(d.flags, 7u);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vorna::GameObject* g = Body(c.name, Vector3f(0, 0, 0));
        Joint* joint = c.make(*this, *g);
        // Fatal, because the checks go straight to GetKitJoint without the test that Saved makes.
        ASSERT_TRUE(joint->HasKitJoint());
        c.check(*joint);
    }
}

TEST_F(JointTest, HingeLimitsOutsideAFullTurnAreClampedWithTheErrorEachTime)
{
    Vorna::GameObject* g = Body("door", Vector3f(0, 0, 0));
    // Opened before the joint is added, since attaching already logs the first error.
    LogCapture log;
    auto* joint = AddJoint<HingeJoint>(*g, [](HingeJoint& j) {
        j.m_UseLimits = true;
        j.m_Limits.min = -400;
        j.m_Limits.max = 10;
    });
    auto desc = Saved<PhysicsRevoluteJointDesc>(*joint);
    // Only the descriptor is clamped: -400 becomes -360 for the kit while the component keeps
    // -400. Because the stored value stays out of range, the next reload logs the error again,
    // which makes the count 2.
    EXPECT_EQ(desc.low.value, Radians(-360));
    EXPECT_EQ(joint->m_Limits.min, -400);
    EXPECT_EQ(log.Count(kHingeJointLimitsOutOfBounds), 1);
    joint->SetConnectedBody(0);
    EXPECT_EQ(log.Count(kHingeJointLimitsOutOfBounds), 2);
    EXPECT_EQ(std::string(kHingeJointLimitsOutOfBounds),
              "Joint limits for hinge joint out of bounds. Limits need to be between -360 and 360 degrees.");
}

TEST_F(JointTest, SpringSettersReachAKitJointAndOnlyStoreWithoutOne)
{
    Vorna::GameObject* g = Body("weight", Vector3f(0, 0, 0));
    auto* joint = AddJoint<SpringJoint>(*g);
    // Each setter changes the live kit joint at once. Only the maximum distance is set, so the
    // minimum must still read 0.
    joint->SetSpring(7);
    joint->SetDamper(0.5f);
    joint->SetMaxDistance(3);
    auto desc = Saved<PhysicsDistanceJointDesc>(*joint);
    EXPECT_EQ(desc.spring.spring, 7);
    EXPECT_EQ(desc.spring.damper, 0.5f);
    EXPECT_EQ(desc.minDistance, 0.0f);
    EXPECT_EQ(desc.maxDistance, 3.0f);
    g->Deactivate(0);
    // With the object inactive there is no kit joint to update, so the value waits in the field.
    // The joint made by Activate then picks it up.
    joint->SetSpring(9);
    EXPECT_EQ(joint->m_Spring, 9);
    EXPECT_FALSE(joint->HasKitJoint());
    g->Activate();
    EXPECT_EQ(Saved<PhysicsDistanceJointDesc>(*joint).spring.spring, 9);
}

// --- Character and configurable ---

TEST_F(JointTest, CharacterAndConfigurableReachTheirSixAxisDescriptors)
{
    Vorna::GameObject* limb = Body("limb", Vector3f(0, 0, 0));
    auto* character = AddJoint<CharacterJoint>(*limb);
    // These are the defaults that Reset gives a new character joint. The swing limit of 40 degrees
    // is checked again further down as radians in the descriptor.
    EXPECT_EQ(character->m_LowTwistLimit.limit, -20);
    EXPECT_EQ(character->m_HighTwistLimit.limit, 70);
    EXPECT_EQ(character->m_Swing1Limit.limit, 40);
    EXPECT_EQ(character->m_Swing2Limit.limit, 0);
    EXPECT_EQ(character->m_SwingAxis, Vector3f(0, 1, 0));
    EXPECT_EQ(character->m_RotationDriveSpring, 50);
    EXPECT_EQ(character->m_RotationDriveDamper, 5);
    EXPECT_EQ(character->m_RotationDriveMaximumForce, 20);
    auto d = Saved<PhysicsSixAxisJointDesc>(*character);
    EXPECT_EQ(d.xMotion, PhysicsKit::kMotionLocked);
    EXPECT_EQ(d.twistMotion, PhysicsKit::kMotionLimited);
    // The rotation drive spring, 50 by default, arrives as the slerp drive, but the drive type
    // stays 0. The flags hold the slerp bit and nothing else.
    EXPECT_EQ(d.flags, PhysicsKit::kSixAxisSlerpDrive);
    EXPECT_EQ(d.slerpDrive.driveType, 0u);
    EXPECT_EQ(d.slerpDrive.spring, 50);
    EXPECT_EQ(d.swing1Limit.value, Radians(40));

    // Twist 50 / -50 is exchanged.
    Vorna::GameObject* other = Body("other", Vector3f(3, 0, 0));
    // The low limit is above the high one, which would leave no valid range. The two are exchanged
    // for the kit, so it gets -50 and 50 degrees.
    auto* swapped = AddJoint<CharacterJoint>(*other, [](CharacterJoint& j) {
        j.m_LowTwistLimit.limit = 50;
        j.m_HighTwistLimit.limit = -50;
    });
    d = Saved<PhysicsSixAxisJointDesc>(*swapped);
    EXPECT_EQ(d.twistLimitLow.value, Radians(-50));
    EXPECT_EQ(d.twistLimitHigh.value, Radians(50));
    // Clamps of the consistency check.
    swapped->m_LowTwistLimit.limit = -200;
    swapped->m_Swing1Limit.limit = -5;
    swapped->m_Swing2Limit.limit = 190;
    swapped->CheckConsistency();
    EXPECT_EQ(swapped->m_LowTwistLimit.limit, -180);
    EXPECT_EQ(swapped->m_Swing1Limit.limit, 0);
    EXPECT_EQ(swapped->m_Swing2Limit.limit, 180);

    auto* configurable = AddJoint<ConfigurableJoint>(*Body("free", Vector3f(6, 0, 0)));
    // The default maximum force is the largest float and not infinity, so it reaches the kit's
    // force limit unchanged.
    EXPECT_EQ(configurable->m_XDrive.maximumForce, 3.4028235e38f);
    EXPECT_EQ(configurable->m_SecondaryAxis, Vector3f(0, 1, 0));
    d = Saved<PhysicsSixAxisJointDesc>(*configurable);
    for (uint32_t motion : {d.xMotion, d.yMotion, d.zMotion, d.swing1Motion, d.swing2Motion, d.twistMotion})
        EXPECT_EQ(motion, PhysicsKit::kMotionFree);
    // This is 5 degrees in radians: 5 / 360 * 2 * pi = 0.0872665.
    EXPECT_NEAR(d.projectionAngle, 0.0872665f, 1e-7f);
    EXPECT_EQ(d.projectionDistance, 0.1f);
    EXPECT_EQ(d.slerpDrive.forceLimit, 3.4028235e38f);
}

TEST_F(JointTest, ConfigurableAxesInWorldSpaceAndSwappedBodies)
{
    // A quaternion holds half the angle, so a quarter turn uses the sine and cosine of pi / 4,
    // with w as the last component.
    const Quaternionf turned(0, std::sin(kPi / 4), 0, std::cos(kPi / 4)); // 90 degrees about y
    // Made by hand because the Body helper takes no rotation.
    Vorna::GameObject* g = MakeObject("turned", Vector3f(1, 0, 0), turned);
    AddBody(*g, 1, false);
    // With axes configured in world space the turn must not touch them; as a local axis, x would
    // have become (0, 0, -1). The anchor stays local: (0, 0, 1) turns into (1, 0, 0), and adding
    // the object's position gives (2, 0, 0).
    auto* world = AddJoint<ConfigurableJoint>(*g, [](ConfigurableJoint& j) {
        j.m_ConfiguredInWorldSpace = true;
        j.m_Anchor = Vector3f(0, 0, 1);
    });
    auto d = Saved<PhysicsSixAxisJointDesc>(*world);
    // The world side keeps the world axis (1, 0, 0) whatever the rotation.
    ExpectNear(d.localAxis[1], Vector3f(1, 0, 0));
    // The anchor still follows the transform: local z turned to world x.
    ExpectNear(d.localAnchor[1], Vector3f(2, 0, 0));

    Vorna::GameObject* s = Body("swapped", Vector3f(0, 2, 0));
    // Swapping exchanges the two sides of the descriptor. The joint's own actor moves to slot 1
    // and the world to slot 0, so the world position of the anchor is now found in localAnchor[0].
    auto* swapped = AddJoint<ConfigurableJoint>(*s, [](ConfigurableJoint& j) { j.m_SwapBodies = true; });
    d = Saved<PhysicsSixAxisJointDesc>(*swapped);
    EXPECT_TRUE(d.actors[0].isNull());
    EXPECT_TRUE(d.actors[1] == Vorna::QueryComponent<Rigidbody>(*s)->GetActor());
    ExpectNear(d.localAnchor[0], Vector3f(0, 2, 0));

    // On an inactive joint the secondary axis is only stored.
    Vorna::GameObject* q = Body("quiet", Vector3f(0, 4, 0));
    auto* quiet = AddJoint<ConfigurableJoint>(*q);
    // Deactivated before the setter runs, so the call must manage without a kit joint and must not
    // create one.
    q->Deactivate(0);
    quiet->SetSecondaryAxis(Vector3f(0, 0, 1));
    EXPECT_EQ(quiet->m_SecondaryAxis, Vector3f(0, 0, 1));
    EXPECT_FALSE(quiet->HasKitJoint());
}

// --- Breaking and determinism ---

TEST_F(JointTest, ABreakForceBelowTheLoadBreaksInTheFirstStepWithOneMessage)
{
    Vorna::GameObject* weight = Body("weight", Vector3f(0, 0, 0), true);
    // The hinge ties the body to the world one unit above it and has to carry its weight, which is
    // more than a break force of 1. The break torque stays infinite, so only the force can break
    // the joint.
    auto* joint = AddJoint<HingeJoint>(*weight, [](HingeJoint& j) {
        j.m_Anchor = Vector3f(0, 1, 0);
        j.m_BreakForce = 1;
    });
    // Taken before stepping, because the break destroys the component and the joint pointer must
    // not be used afterwards. The id can still be looked up and then yields null.
    const int32_t id = joint->GetInstanceId();
    // The mask is 0, so the script asks for no collision messages; the break message must arrive
    // all the same.
    MessageRecorder* script = AddRecorder(*weight, 0);
    FixedSteps(1);
    ASSERT_EQ(script->received.size(), 1u);
    // rfind with position 0 can only match at the start, so this is a prefix test. It leaves the
    // text after the space open.
    EXPECT_EQ(script->received[0].rfind("OnJointBreak ", 0), 0u);
    // The component went with its kit joint.
    EXPECT_EQ(ResolveInstanceId(id), nullptr);
    EXPECT_EQ(Main().getNbJoints(), 0u);
    // Further steps must not report the same break again.
    FixedSteps(3);
    EXPECT_EQ(script->received.size(), 1u);
}

TEST_F(JointTest, ATenLinkChainRunsBitIdenticallyTwice)
{
    const auto run = [this] {
        // Each run starts with a new manager, so the second run inherits no settings from the
        // first.
        MakeManager();
        std::vector<Vorna::GameObject*> links;
        // Id 0 means no connected body, so the first link hangs from the world and each later one
        // from the link before it.
        int32_t previous = 0;
        for (int i = 0; i < 10; ++i)
        {
            Vorna::GameObject* link = Body("link", Vector3f(0.5f * float(i), 0, 0), true);
            AddJoint<HingeJoint>(*link, [&](HingeJoint& j) {
                // The anchor is a quarter unit to the left, halfway to the previous link: link 1
                // sits at x = 0.5 and is hinged at 0.25. With z as the hinge axis the chain swings
                // in the x-y plane.
                j.m_Anchor = Vector3f(-0.25f, 0, 0);
                j.m_Axis = Vector3f(0, 0, 1);
                j.m_ConnectedBody.instanceId = previous;
            });
            previous = Vorna::QueryComponent<Rigidbody>(*link)->GetInstanceId();
            links.push_back(link);
        }
        FixedSteps(600);
        std::vector<PhysicsPose> poses;
        for (Vorna::GameObject* link : links)
            poses.push_back(Vorna::QueryComponent<Rigidbody>(*link)->GetActor().getGlobalPose());
        // The poses have been copied out by now. Destroying the links empties the scene, so
        // nothing of the first run can collide with the second.
        for (Vorna::GameObject* link : links)
            DestroyGameObjectHierarchy(*link);
        return poses;
    };
    const std::vector<PhysicsPose> first = run();
    const std::vector<PhysicsPose> second = run();
    ASSERT_EQ(first.size(), 10u);
    // Compares raw bytes, not values within a tolerance, so even a difference in the last bit or
    // between 0 and -0 fails.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(PhysicsPose)), 0);
    // Guards against an empty success: two runs in which nothing moved would be identical too. The
    // last link starts at y = 0 and must have dropped by more than one unit.
    EXPECT_LT(first.back().position.y, -1.0f);
}
}  // namespace
