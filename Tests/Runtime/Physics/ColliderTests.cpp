/*
 * Builds small scenes of game objects with box colliders and checks what reaches the physics kit:
 * the actor a shape lands on, its local pose, group and flags, when it is released and remade, and
 * which error is logged when none can be made. Attaching a collider or calling a setter is what
 * creates or changes the kit shape, so the tests read results back from the shape or its actor.
 * Order matters: bodies are added before the colliders that should join them, and a log capture
 * opens before the step expected to log. The last test needs no scene and checks the stored field
 * layout and a write and read round trip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Kits/Physics/PhysicsActor.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace PhysicsKit;

namespace
{
// Every ordered comparison with NaN is false, so a plain range test such as "size < 0" would let
// this value through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class ColliderTest : public PhysicsWorldTest
{
protected:
    static Vector3f Position(const PhysicsPose& pose) { return FromKitPosition(pose); }
    // Keeps only the translation and drops the pose's rotation, so checks built on it say nothing
    // about orientation.
    static Vector3f FromKitPosition(const PhysicsPose& pose)
    {
        return Vector3f(pose.position.x, pose.position.y, pose.position.z);
    }
};

// The tolerance is absolute and applies to each axis on its own. The checks are non-fatal, so one
// call can report all three axes.
void ExpectNear(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST_F(ColliderTest, AChildColliderJoinsItsParentsBodyWithALocalPose)
{
    // Angles are in radians, so 1.5707964 is a quarter turn about y. The parent is rotated and
    // sits away from the origin so that a shape given a world pose, or a pose with the parent's
    // rotation mixed in, would miss the expected local position. In the third case that position
    // is (1, -2, 0.5) + (0, 0, 1) = (1, -2, 1.5).
    const struct
    {
        Quaternionf parentRotation;
        Vector3f childPosition;
        Vector3f center;
    } cases[] = {
        {Quaternionf::Identity(), Vector3f(0, 1, 0), Vector3f(0, 0, 0)},
        {EulerToQuaternion(Vector3f(0, 1.5707964f, 0)), Vector3f(2, 0, 0), Vector3f(0, 0, 0)},
        {EulerToQuaternion(Vector3f(0.3f, 0.2f, 0.1f)), Vector3f(1, -2, 0.5f), Vector3f(0, 0, 1)},
    };
    for (const auto& c : cases)
    {
        // Gives each case a fresh world. Tearing down first keeps the calls paired, since the
        // framework has already run SetUp before the test body and will run TearDown after it.
        TearDown();
        SetUp();
        Vorna::GameObject* parent = MakeObject("parent", Vector3f(1, 2, 3), c.parentRotation);
        Rigidbody* body = AddBody(*parent, 1.0f, false);
        Vorna::GameObject* child = MakeObject("child", c.childPosition, Quaternionf::Identity(), parent);
        TestBoxCollider* box = AddBox(*child, Vector3f(1, 1, 1), c.center);
        // Fatal, because every check below goes through the shape.
        ASSERT_TRUE(box->HasShape());
        EXPECT_TRUE(box->GetShape().getActor() == body->GetActor());
        EXPECT_EQ(box->GetAttachedRigidbody(), body);
        // In the body's frame the shape sits at the child's local pose; the
        // centre is carried by the child's own (identity) rotation.
        ExpectNear(FromKitPosition(box->GetShape().getLocalPose()), c.childPosition + c.center);
        // The shape's user data points back to its collider, which is how kit results can be
        // traced to the component. The group is the game object's layer, here still 0.
        EXPECT_EQ(box->GetShape().getUserData(), box);
        EXPECT_EQ(box->GetShape().getGroup(), 0u);
    }
}

TEST_F(ColliderTest, ReparentingMovesTheShapeToTheNewBodyOrToAStaticActor)
{
    Vorna::GameObject* first = MakeObject("first", Vector3f(0, 0, 0));
    Rigidbody* firstBody = AddBody(*first, 1.0f, false);
    Vorna::GameObject* second = MakeObject("second", Vector3f(10, 0, 0));
    Rigidbody* secondBody = AddBody(*second, 1.0f, false);
    Vorna::GameObject* child = MakeObject("child", Vector3f(0, 1, 0), Quaternionf::Identity(), first);
    TestBoxCollider* box = AddBox(*child);
    ASSERT_EQ(box->GetAttachedRigidbody(), firstBody);

    // The child goes from one body to another, then to no parent at all, then back to where it
    // began, so both kinds of move are covered: body to body, and body to static actor and back.
    const struct
    {
        Vorna::GameObject* parent;
        Rigidbody* body;
    } steps[] = {{second, secondBody}, {nullptr, nullptr}, {first, firstBody}};
    for (const auto& step : steps)
    {
        child->GetTransform()->SetParent(step.parent ? step.parent->GetTransform() : nullptr);
        ASSERT_TRUE(box->HasShape());
        EXPECT_EQ(box->GetAttachedRigidbody(), step.body);
        EXPECT_EQ(box->GetShape().getActor().isDynamic(), step.body != nullptr);
        if (!step.body)
        {
            // A static actor has no Rigidbody behind it, so its user data is null; code that reads
            // an actor's user data has to allow for that.
            EXPECT_EQ(box->GetShape().getActor().getUserData(), nullptr);
            // The static shape sits where the transform is.
            ExpectNear(FromKitPosition(box->GetShape().getGlobalPose()), child->GetTransform()->GetPosition());
        }
    }
    // The shape counts show that each move also took the shape off the old actor. A shape left
    // behind would make the second body's count 1.
    EXPECT_EQ(firstBody->GetActor().getNbShapes(), 1u);
    EXPECT_EQ(secondBody->GetActor().getNbShapes(), 0u);
}

TEST_F(ColliderTest, TheSearchSkipsInactiveAndExcludedBodies)
{
    Vorna::GameObject* top = MakeObject("top");
    Rigidbody* topBody = AddBody(*top, 1.0f, false);
    Vorna::GameObject* middle = MakeObject("middle", Vector3f(0, 1, 0), Quaternionf::Identity(), top);
    Rigidbody* middleBody = AddBody(*middle, 1.0f, false);
    Vorna::GameObject* leaf = MakeObject("leaf", Vector3f(0, 1, 0), Quaternionf::Identity(), middle);
    TestBoxCollider* box = AddBox(*leaf);
    // The search starts at the leaf and climbs, and the nearest usable body wins. The argument
    // names one body to pass over: excluding the middle one yields the top one, while excluding
    // the top one changes nothing because the middle one is met first.
    EXPECT_EQ(box->FindRigidbodyToAttach(nullptr), middleBody);
    EXPECT_EQ(box->FindRigidbodyToAttach(middleBody), topBody);
    EXPECT_EQ(box->FindRigidbodyToAttach(topBody), middleBody);
    // The middle object switched off: its body is skipped (and the leaf,
    // inactive below it, holds no shape).
    middle->SetActiveState(0);
    EXPECT_FALSE(box->HasShape());
    EXPECT_EQ(box->FindRigidbodyToAttach(nullptr), topBody);
}

TEST_F(ColliderTest, AStaticActorsGroupFollowsTheScriptsMessages)
{
    // Stay outranks enter/exit: a mask with both gives group 2, the same as stay alone. Enter/exit
    // alone gives 1, and no collision message gives 0.
    const struct
    {
        uint32_t mask;
        uint16_t group;
    } cases[] = {{0, 0}, {kSupportsCollisionStay, 2}, {kSupportsCollisionEnterExit, 1},
                 {kSupportsCollisionStay | kSupportsCollisionEnterExit, 2}};
    Vorna::GameObject* wall = MakeObject("wall");
    TestBoxCollider* box = AddBox(*wall);
    MessageRecorder* script = AddRecorder(*wall, 0);
    for (const auto& c : cases)
    {
        // Writing the mask is only a change to the script's field. RecomputeSupportedMessages has
        // to follow, as it carries the new mask through to the actor's group.
        script->m_Mask = c.mask;
        wall->RecomputeSupportedMessages();
        EXPECT_EQ(box->GetShape().getActor().getGroup(), c.group) << c.mask;
    }
    // A shape on a body leaves the body's actor to the body.
    Vorna::GameObject* crate = MakeObject("crate", Vector3f(5, 0, 0));
    // The body comes before the box, so the box joins the body's actor and the group is read from
    // there.
    Rigidbody* body = AddBody(*crate, 1.0f, false);
    AddBox(*crate);
    MessageRecorder* crateScript = AddRecorder(*crate, kSupportsCollisionEnterExit);
    crate->RecomputeSupportedMessages();
    EXPECT_EQ(body->GetActor().getGroup(), 1);
    crateScript->m_Mask = kSupportsCollisionStay;
    crate->RecomputeSupportedMessages();
    EXPECT_EQ(body->GetActor().getGroup(), 2);
}

TEST_F(ColliderTest, TriggersAndLayersReachTheShape)
{
    // The setting decides whether a trigger also gets the flag that disables raycasting. It is set
    // explicitly so that the first half of the test does not depend on the manager's default.
    Manager().m_RaycastsHitTriggers = false;
    Vorna::GameObject* zone = MakeObject("zone");
    zone->SetLayer(9);
    TestBoxCollider* box = AddBox(*zone);
    EXPECT_EQ(box->GetShape().getGroup(), 9u);
    EXPECT_EQ(box->GetShape().getFlags() & (kShapeTriggerFlags | kShapeDisableRaycasting), 0u);
    box->SetIsTrigger(true);
    // Comparing with the whole mask requires all of its bits to be set, not just one of them.
    EXPECT_EQ(box->GetShape().getFlags() & kShapeTriggerFlags, kShapeTriggerFlags);
    EXPECT_TRUE(box->GetShape().getFlag(kShapeDisableRaycasting));
    Manager().m_RaycastsHitTriggers = true;
    // The value is already true. The call is repeated because the shape takes up the changed
    // manager setting when the trigger flag is applied, so this setter must not return early on an
    // equal value.
    box->SetIsTrigger(true);
    EXPECT_FALSE(box->GetShape().getFlag(kShapeDisableRaycasting));
    // The layer was first set before the collider existed; this second change shows that a live
    // shape's group follows too.
    zone->SetLayer(12);
    EXPECT_EQ(box->GetShape().getGroup(), 12u);
}

TEST_F(ColliderTest, EnablingAndDisablingReleasesAndRemakesTheShape)
{
    Vorna::GameObject* wall = MakeObject("wall");
    TestBoxCollider* box = AddBox(*wall);
    // Kept only for the identity comparison below; the shape it refers to is released when the
    // collider is disabled.
    const PhysicsShape first = box->GetShape();
    box->SetEnabled(false);
    EXPECT_FALSE(box->HasShape());
    EXPECT_EQ(Main().getNbStaticShapes(), 0u);
    // Disabling twice must be harmless: there is no shape left to release the second time.
    box->SetEnabled(false);
    EXPECT_FALSE(box->HasShape());
    box->SetEnabled(true);
    ASSERT_TRUE(box->HasShape());
    EXPECT_FALSE(box->GetShape() == first);
    // Switching the game object off and on releases and remakes the shape as well, although the
    // collider itself stays enabled.
    wall->SetActiveState(0);
    EXPECT_FALSE(box->HasShape());
    wall->SetActiveState(1);
    EXPECT_TRUE(box->HasShape());
}

TEST_F(ColliderTest, RefusedShapesAndPosesLogTheirTextsByteForByte)
{
    // The texts are spelled out again here so that an edit to a constant fails the test instead of
    // changing both sides at once.
    EXPECT_EQ(std::string(kColliderIllegalParameters),
              "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.");
    EXPECT_EQ(std::string(kColliderCouldNotCreateActor),
              "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?");
    EXPECT_EQ(std::string(kPhysicsInvalidParameter), "Invalid parameter because it was infinity or nan.");

    const struct
    {
        const char* name;
        Vector3f size;
        Vector3f childPosition;
        bool onBody;
        const char* message;
    } cases[] = {
        {"NaN size, static", Vector3f(kNaN, 1, 1), Vector3f(0, 0, 0), false, kColliderIllegalParameters},
        // Box half-sizes are absolute values: only non-finite sizes fail.
        {"NaN size, on a body", Vector3f(1, kNaN, 1), Vector3f(0, 1, 0), true, kColliderIllegalParameters},
        {"infinite size", Vector3f(INFINITY, 1, 1), Vector3f(0, 0, 0), false, kColliderIllegalParameters},
        {"NaN position, static", Vector3f(1, 1, 1), Vector3f(kNaN, 0, 0), false, kPhysicsInvalidParameter},
        {"NaN position, on a body", Vector3f(1, 1, 1), Vector3f(0, kNaN, 0), true, kPhysicsInvalidParameter},
    };
    // Makes the object names unique and spaces the parents 40 units apart along z, so the fourth
    // case sits at z = 120.
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vorna::GameObject* parent = MakeObject("parent" + std::to_string(index), Vector3f(0, 0, 40.0f * index));
        if (c.onBody)
            AddBody(*parent, 1.0f, false);
        Vorna::GameObject* child = MakeObject("child" + std::to_string(index), c.childPosition,
                                              Quaternionf::Identity(), parent);
        ++index;
        // Opened after the objects are made, so the single entry expected below can only come from
        // adding the collider. A second message for the same refusal would fail the count.
        LogCapture log;
        TestBoxCollider* box = AddBox(*child, c.size);
        EXPECT_FALSE(box->HasShape());
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, c.message);
    }
}

TEST_F(ColliderTest, ABodyWithoutAnActorRefusesItsColliders)
{
    Vorna::GameObject* crate = MakeObject("crate");
    LogCapture log;
    // A mass the kit refuses, as no loaded file can carry (the consistency
    // check raises it): the body stays without an actor.
    auto* body = static_cast<Rigidbody*>(CreateObjectFromCode(Rigidbody::kClassId, 0, kMemBaseObject, 0));
    // Reset runs before the mass is overwritten, so the NaN is still in place when AttachComponent
    // loads the body.
    body->Reset();
    body->m_Mass = kNaN;
    crate->AttachComponent(*body);
    ASSERT_FALSE(body->HasActor());
    TestBoxCollider* box = AddBox(*crate);
    EXPECT_FALSE(box->HasShape());
    EXPECT_EQ(log.Count(kColliderCouldNotCreateActor), 1);
}
TEST_F(ColliderTest, TheStoredFormOfTheBaseThenTheBoxFields)
{
    auto* box = static_cast<TestBoxCollider*>(CreateObjectFromCode(TestBoxCollider::kClassId, 0, kMemBaseObject, 0));
    TypeTree tree;
    GenerateTypeTree(*box, tree, 0);
    std::vector<std::string> fields;
    // Each field becomes one "name:type:flag" string, so a single comparison covers order, names,
    // types and flags. Bits 14 and 15 (0xC000) are masked out of the flag first.
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(std::string(child.m_Name.c_str()) + ":" + child.m_Type.c_str() + ":" +
                         std::to_string(child.m_MetaFlag & ~0xC000u));
    // The first entry takes its flag from the tree itself, so only its name, type and place are
    // checked. The flag of m_Size is that of m_Center plus 2048: 2097152 + 2048 = 2099200.
    EXPECT_EQ(fields, (std::vector<std::string>{"m_GameObject:PPtr<GameObject>:" +
                                                    std::to_string(tree.m_Children.front().m_MetaFlag & ~0xC000u),
                                                "m_Material:PPtr<PhysicMaterial>:2048", "m_IsTrigger:bool:2048",
                                                "m_Enabled:bool:257", "m_Size:Vector3f:2099200",
                                                "m_Center:Vector3f:2097152"}));
    // Both values are the opposite of what a newly added collider has, so the copy can only show
    // them if they came from the bytes.
    box->SetIsTrigger(true);
    box->SetEnabled(false);
    const std::vector<uint8_t> bytes = WriteObject(*box);
    auto* copy = static_cast<TestBoxCollider*>(CreateObjectFromCode(TestBoxCollider::kClassId, 0, kMemBaseObject, 0));
    // The number of bytes read must equal the number written, so a field handled on only one side
    // would show up here.
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_TRUE(copy->GetIsTrigger());
    EXPECT_FALSE(copy->GetEnabled());
    EXPECT_EQ(bytes.size() % 4, 0u);
}
}  // namespace
