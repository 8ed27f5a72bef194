// The character controller: the capsule it gives the kit, moves over steps,
// walls, ceilings and floors, the hit messages, teleports, root motion, the
// trigger refusal and triggers it enters.
#include <gtest/gtest.h>

#include <cmath>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsController.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Physics/CharacterController.h"
#include "Runtime/Physics/PhysicsMessages.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"
#include "Runtime/Core/Log/Log.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Builds small scenes of static boxes around a character controller, moves it and compares its
// transform, flags, velocity and messages with the kit controller behind it. AddController makes
// the component from code, and Move and the root motion message drive it. Disabling or
// deactivating the component, or releasing the manager, takes the kit controller away, and several
// tests check that later calls cope with a null one. Walker heights refer to the capsule's centre,
// which is the transform's position plus the controller's centre offset.
constexpr uint32_t kHitMask = 0xFFFFFFFFu;
// Centre height of the default capsule (r 0.3, h 2, skin 0.08) on a floor at 0.
constexpr float kStandingY = 1.0f + 0.08f;

/// The context of the last logged message.
int g_LastContext = 0;
// Log rewrite hook that leaves the text alone and keeps only the context id, so a test can tell
// which object a message was logged for.
void RememberContext(std::string&, std::string&, std::string&, int&, std::string&, int&, int, int context)
{
    g_LastContext = context;
}

class CharacterControllerTest : public PhysicsWorldTest
{
protected:
    // Creates a controller the way code does: defaults from Reset, then the test's changes, then
    // FinishLoad and attachment. The setup has to run before the attachment, because the kit
    // controller is made from the values stored by then. An empty setup is skipped, as calling an
    // empty std::function would throw.
    CharacterController* AddController(Vorna::GameObject& gameObject,
                                       const std::function<void(CharacterController&)>& setup = {})
    {
        auto* controller = static_cast<CharacterController*>(
            CreateObjectFromCode(CharacterController::kClassId, 0, kMemBaseObject, 0));
        controller->Reset();
        if (setup)
            setup(*controller);
        controller->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject.AttachComponent(*controller);
        return controller;
    }

    /// A static floor with its top at y = 0.
    Vorna::GameObject* Floor()
    {
        // The box is 1 high and centred at -0.5, which puts its top at 0, the level kStandingY is
        // measured from.
        Vorna::GameObject* floor = MakeObject("floor", Vector3f(0, -0.5f, 0));
        AddBox(*floor, Vector3f(100, 1, 100));
        return floor;
    }

    // Repeats one step and collects the flags of all moves. A wall touched halfway still shows in
    // the result, even if the last step touches nothing.
    uint32_t Walk(CharacterController& controller, Vector3f step, int count)
    {
        uint32_t all = 0;
        for (int i = 0; i < count; ++i)
            all |= controller.Move(step);
        return all;
    }
};

// The kit radius is the stored one times the larger of |x| and |z|: 0.3 * 3 = 0.9 under (2, 1, 3).
// The kit height is the cylinder alone, height * |y| - 2 * radius: 2 - 1.8 = 0.2, and 1 - 1.8 =
// -0.8 is raised to 0.00001. Negative scales count by size, so (-1, -2, 0.5) gives 4 - 0.6 = 3.4.
// The slope limit goes over as a cosine, with 120 degrees treated as 90, hence 0 and not -0.5.
TEST_F(CharacterControllerTest, TheKitGetsTheScaledCapsuleAndTheSlopeCosine)
{
    struct Case
    {
        Vector3f scale;
        float height, slope;
        float kitRadius, kitCylinder, kitSlope;
    } cases[] = {
        {{1, 1, 1}, 2, 45, 0.3f, 1.4f, std::cos(45.0f * 3.14159265f / 180)},
        {{2, 1, 3}, 2, 90, 0.9f, 0.2f, 0},
        {{2, 1, 3}, 1, 120, 0.9f, 0.00001f, 0},
        {{-1, -2, 0.5f}, 2, 0, 0.3f, 3.4f, 1},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // The objects of earlier cases stay in the scene, so each one is placed 10 units further
        // along x. The increment here also means that failure messages number the cases from 1.
        Vorna::GameObject* object = MakeObject("scaled", Vector3f(10.0f * float(index++), 5, 0));
        object->GetTransform()->SetLocalScale(c.scale);
        CharacterController* controller = AddController(*object, [&](CharacterController& cc) {
            cc.SetHeight(c.height);
            cc.SetSlopeLimit(c.slope);
        });
        PhysicsController* kit = controller->GetKitController();
        ASSERT_NE(kit, nullptr);
        EXPECT_NEAR(kit->getRadius(), c.kitRadius, 1e-6f) << index;
        EXPECT_NEAR(kit->getHeight(), c.kitCylinder, 1e-6f) << index;
        EXPECT_NEAR(kit->getSlopeLimit(), c.kitSlope, 1e-6f) << index;
        EXPECT_EQ(kit->getClimbingMode(), PhysicsKit::kClimbingConstrained);
        EXPECT_EQ(kit->getInteraction(), PhysicsKit::kInteractionUseFilter);
        EXPECT_FLOAT_EQ(kit->getSkinWidth(), 0.08f);
        // The collider's shape is the kit actor's capsule, carrying the collider.
        ASSERT_TRUE(controller->HasShape());
        // The user data leads from a kit shape back to its collider, so it has to be this
        // controller and not the game object.
        EXPECT_EQ(controller->GetShape().getUserData(), controller);
        EXPECT_FLOAT_EQ(controller->GetShape().getRadius(), c.kitRadius);
        EXPECT_EQ(controller->GetAttachedRigidbody(), nullptr);
        // Bounds: (r, h / 2 + r, r) around the centre.
        Vector3f center, extents;
        controller->GetBounds(center, extents);
        // Adding the radius to half the cylinder restores the capsule's full half height: 0.7 +
        // 0.3 = 1 in the unscaled case.
        EXPECT_NEAR(extents.y, c.kitCylinder * 0.5f + c.kitRadius, 1e-5f);
        EXPECT_NEAR(extents.x, c.kitRadius, 1e-6f);
        // Rescaling reaches the kit: radius 0.3 under (2, 1, 3) is 0.9.
        object->GetTransform()->SetLocalScale(Vector3f(1, 1, 1));
        EXPECT_NEAR(kit->getRadius(), 0.3f, 1e-6f);
        EXPECT_FLOAT_EQ(controller->GetRadius(), 0.3f) << "the stored radius stays unscaled";
    }
}

TEST_F(CharacterControllerTest, MovesClimbStepsSlideOnWallsAndLand)
{
    Floor();
    Vorna::GameObject* low = MakeObject("low step", Vector3f(4, 0.125f, 0));
    AddBox(*low, Vector3f(4, 0.25f, 2));
    Vorna::GameObject* high = MakeObject("high step", Vector3f(4, 0.175f, 6));
    AddBox(*high, Vector3f(4, 0.35f, 2));
    Vorna::GameObject* ceiling = MakeObject("ceiling", Vector3f(-6, 3, 0));
    AddBox(*ceiling, Vector3f(2, 1, 2));

    // It starts 0.2 above its resting height, so the first downward move has to travel before it
    // lands.
    Vorna::GameObject* walker = MakeObject("walker", Vector3f(0, kStandingY + 0.2f, 0));
    CharacterController* controller = AddController(*walker);
    // Landing: flag 4, grounded.
    EXPECT_EQ(controller->Move(Vector3f(0, -1, 0)), CharacterController::kCollidedBelow);
    EXPECT_TRUE(controller->IsGrounded());
    EXPECT_NEAR(walker->GetTransform()->GetPosition().y, kStandingY, 0.01f);

    // A 0.25 step is climbed with a step offset of 0.3...
    Walk(*controller, Vector3f(0.05f, -0.02f, 0), 60);
    EXPECT_NEAR(walker->GetTransform()->GetPosition().y, 0.25f + kStandingY, 0.01f);
    EXPECT_GT(walker->GetTransform()->GetPosition().x, 2.5f) << "past the step's face at x = 2";

    // ... a 0.35 one is not: its face is a wall (flag 1).
    walker->GetTransform()->SetPosition(Vector3f(0, kStandingY, 6));
    const uint32_t flags = Walk(*controller, Vector3f(0.05f, -0.02f, 0), 60);
    EXPECT_TRUE(flags & CharacterController::kCollidedSides);
    EXPECT_NEAR(walker->GetTransform()->GetPosition().y, kStandingY, 0.01f);
    // The centre has to stop at least one radius short of the face at x = 2, so below 1.7.
    EXPECT_LT(walker->GetTransform()->GetPosition().x, 2.0f - 0.3f);

    // A ceiling: flag 2.
    walker->GetTransform()->SetPosition(Vector3f(-6, kStandingY, 0));
    EXPECT_EQ(controller->Move(Vector3f(0, 1, 0)) & CharacterController::kCollidedAbove,
              CharacterController::kCollidedAbove);
    // The capsule's top plus skin is 1 + 0.08 above its centre. From 1.08 the centre can rise only
    // to 1.42 before it meets 2.5, although the move asks for a full unit.
    EXPECT_NEAR(walker->GetTransform()->GetPosition().y + 1.08f, 2.5f, 0.01f) << "the ceiling's underside";
}

// Velocity is the distance covered divided by the frame time, so the test first makes sure that
// time is not near zero. The tolerance is divided by dt too, which allows a position error of
// 0.001 whatever the frame rate. A zero move must replace the earlier velocity instead of keeping
// it.
TEST_F(CharacterControllerTest, VelocityIsMeasuredAndAZeroMoveGivesNone)
{
    Floor();
    Vorna::GameObject* walker = MakeObject("walker", Vector3f(0, kStandingY, 0));
    CharacterController* controller = AddController(*walker);
    const float dt = Time().GetDeltaTime();
    ASSERT_GT(dt, 0.00001f);
    controller->Move(Vector3f(0.1f, 0, 0));
    EXPECT_NEAR(controller->GetVelocity().x, 0.1f / dt, 1e-3f / dt);
    controller->Move(Vector3f(0, 0, 0));
    EXPECT_EQ(Describe(controller->GetVelocity()), "0 0 0");
}

// The wall's face is at x = 1 and the floor lies just below, so one move of (2, -0.1, 0) meets the
// wall and then the floor. Messages must come in that order, and only when something on the object
// handles them.
TEST_F(CharacterControllerTest, HitsArriveInOrderOnlyToHandlersAndADisablingHandlerStopsTheMove)
{
    Vorna::GameObject* floor = Floor();
    Vorna::GameObject* wall = MakeObject("wall", Vector3f(1.5f, 2, 0));
    AddBox(*wall, Vector3f(1, 4, 10));

    // Without a handler the kit's report queues nothing.
    Vorna::GameObject* quiet = MakeObject("quiet", Vector3f(0, kStandingY, 0));
    CharacterController* silent = AddController(*quiet);
    uint32_t flags = 0;
    // The kit controller is moved directly, so the component has no chance to send and empty the
    // queue first. Nonzero flags prove that something was hit, which gives the empty queue its
    // meaning.
    silent->GetKitController()->move({2, -0.1f, 0}, kHitMask, 0, flags);
    EXPECT_NE(flags, 0u);
    EXPECT_TRUE(GetQueuedControllerHits().empty());
    // Disabling it removes its capsule, which would otherwise stand in the way of the walker
    // started at the same place.
    silent->SetEnabled(false);

    Vorna::GameObject* walker = MakeObject("walker", Vector3f(0, kStandingY + 0.01f, 0));
    CharacterController* controller = AddController(*walker);
    MessageRecorder* script = AddRecorder(*walker, 0);
    EXPECT_EQ(controller->Move(Vector3f(2, -0.1f, 0)),
              CharacterController::kCollidedSides | CharacterController::kCollidedBelow);
    EXPECT_EQ(script->received,
              (std::vector<std::string>{"OnControllerColliderHit wall", "OnControllerColliderHit floor"}));
    (void)floor;

    // A handler that disables the controller: the second hit is not sent
    // and the move stores nothing.
    walker->GetTransform()->SetPosition(Vector3f(0, kStandingY + 0.01f, 0));
    // A short sideways move leaves a nonzero velocity behind, so a velocity cleared by the aborted
    // move below would be noticed.
    controller->Move(Vector3f(0, 0, 0.1f));
    const Vector3f velocityBefore = controller->GetVelocity();
    const uint32_t flagsBefore = controller->GetCollisionFlags();
    const Vector3f placeBefore = walker->GetTransform()->GetPosition();
    script->received.clear();
    // The handler disables the controller from inside its own Move, so the kit controller is gone
    // when the call returns to the loop over the hits. Move has to notice this before it sends the
    // floor hit or writes its results back.
    script->onMessage = [&](const std::string&, Collider*) { controller->SetEnabled(false); };
    controller->Move(Vector3f(2, -0.1f, 0));
    EXPECT_EQ(script->received, std::vector<std::string>{"OnControllerColliderHit wall"});
    EXPECT_EQ(controller->GetKitController(), nullptr);
    EXPECT_EQ(Describe(controller->GetVelocity()), Describe(velocityBefore));
    EXPECT_EQ(controller->GetCollisionFlags(), flagsBefore);
    // The kit had already moved the capsule towards the wall, but that position must not reach the
    // transform.
    EXPECT_EQ(Describe(walker->GetTransform()->GetPosition()), Describe(placeBefore));
    EXPECT_FALSE(IsDestroyImmediateDisallowed()) << "the destruction flag is restored";
    EXPECT_EQ(controller->Move(Vector3f(1, 0, 0)), 0u) << "no kit controller: nothing";
}

TEST_F(CharacterControllerTest, TheCenterOffsetsTheTransformAndTeleportsResetTheFall)
{
    Floor();
    Vorna::GameObject* walker = MakeObject("walker", Vector3f(0, 5, 0));
    CharacterController* controller =
        AddController(*walker, [](CharacterController& cc) { cc.SetCenter(Vector3f(0, 1, 0)); });
    // The capsule's centre is the transform's height 5 plus the centre offset 1.
    EXPECT_NEAR(float(controller->GetKitController()->getPosition().y), 6.0f, 1e-5f);
    controller->Move(Vector3f(0, -10, 0));
    EXPECT_NEAR(float(controller->GetKitController()->getPosition().y), kStandingY, 0.01f);
    // The capsule rests at 1.08, and taking the offset off again leaves the transform at 0.08.
    EXPECT_NEAR(walker->GetTransform()->GetPosition().y, kStandingY - 1.0f, 0.01f)
        << "the origin stays one unit below the capsule's centre";

    // Root motion builds a fall speed; a teleport clears it.
    walker->GetTransform()->SetPosition(Vector3f(0, 20, 0));
    // The record is passed by pointer and stays on this stack frame, so it has to outlive the
    // message. A weight of 1 gives gravity its full share, which makes the fall speed negative.
    RootMotionRecord record;
    record.rotation = Quaternionf::Identity();
    record.gravityWeight = 1;
    MessageData data = MessageData::Pointer(&record, kMessageParameterRootMotion);
    SendMessageToObject(*controller, kOnAnimatorMoveBuiltin, data);
    EXPECT_LT(controller->GetVerticalSpeed(), 0.0f);
    walker->GetTransform()->SetPosition(Vector3f(3, 20, 0));
    EXPECT_EQ(controller->GetVerticalSpeed(), 0.0f);
    EXPECT_NEAR(float(controller->GetKitController()->getPosition().x), 3.0f, 1e-5f);
    // The teleport also moves the kit's capsule at once, with the offset included: 20 + 1 = 21.
    // Left behind, it would make the next Move start from the old place.
    EXPECT_NEAR(float(controller->GetKitController()->getPosition().y), 21.0f, 1e-5f);
}

// Two things are separate here. The fall speed grows by g * dt at each message, whatever the
// weight, while the weight only blends the vertical step between the fall and the animation's own
// 0.5. At weight 0.5 the step is half the fall plus 0.25; -3 acts as 0 and 7 as 1.
TEST_F(CharacterControllerTest, RootMotionAddsGravityByTheClampedWeight)
{
    Floor();
    // Starting at 10 keeps the walker clear of the floor during the four steps, so that no landing
    // resets the speed being added up.
    Vorna::GameObject* walker = MakeObject("walker", Vector3f(0, 10, 0));
    CharacterController* controller = AddController(*walker);
    const float dt = Time().GetDeltaTime();
    const float g = Manager().GetGravity().y;
    // The weights in turn; the fall speed grows by g dt each time.
    float speed = 0;
    for (float weight : {1.0f, -3.0f, 0.5f, 7.0f})
    {
        speed += g * dt;
        const float before = walker->GetTransform()->GetPosition().y;
        RootMotionRecord record;
        record.deltaPosition = Vector3f(0.1f, 0.5f, 0);
        // A quarter turn about y, which the transform must take over along with the movement.
        record.rotation = Quaternionf(0, 0.7071068f, 0, 0.7071068f);
        record.gravityWeight = weight;
        MessageData data = MessageData::Pointer(&record, kMessageParameterRootMotion);
        SendMessageToObject(*controller, kOnAnimatorMoveBuiltin, data);
        const float w = std::clamp(weight, 0.0f, 1.0f);
        EXPECT_NEAR(controller->GetVerticalSpeed(), speed, 1e-5f);
        EXPECT_NEAR(walker->GetTransform()->GetPosition().y - before, speed * dt * w + 0.5f * (1 - w), 1e-4f)
            << weight;
        // The receiver marks the record, which tells the sender that the motion has been used.
        EXPECT_EQ(record.applied, 1);
        EXPECT_NEAR(walker->GetTransform()->GetRotation().y, 0.7071068f, 1e-5f);
    }

    // Landing resets the negative fall speed.
    controller->Move(Vector3f(0, -30, 0));
    EXPECT_TRUE(controller->IsGrounded());
    EXPECT_EQ(controller->GetVerticalSpeed(), 0.0f);

    // A disabled controller ignores root motion.
    controller->SetEnabled(false);
    RootMotionRecord ignored;
    MessageData data = MessageData::Pointer(&ignored, kMessageParameterRootMotion);
    SendMessageToObject(*controller, kOnAnimatorMoveBuiltin, data);
    // The untouched mark lets the sender know that nobody applied the motion.
    EXPECT_EQ(ignored.applied, 0);
}

// Setting the trigger flag is refused with one logged message that names the controller, and the
// flag stays false. As a solid collider it can then enter another object's trigger, and both sides
// are told once.
TEST_F(CharacterControllerTest, ItIsNeverATriggerAndTriggersSeeIt)
{
    Vorna::GameObject* zone = MakeObject("zone", Vector3f(3, 1, 0));
    AddBox(*zone, Vector3f(1, 2, 1), Vector3f(0, 0, 0), true);
    MessageRecorder* zoneScript = AddRecorder(*zone, 0);

    Vorna::GameObject* walker = MakeObject("walker", Vector3f(0, 1.08f, 0));
    CharacterController* controller = AddController(*walker);
    MessageRecorder* walkerScript = AddRecorder(*walker, 0);
    {
        LogCapture log;
        // The hook is installed for this one call and removed before the checks, so a later
        // message cannot overwrite the remembered context.
        SetLogRewriteHook(&RememberContext);
        controller->SetIsTrigger(true);
        SetLogRewriteHook(nullptr);
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, kCharacterControllerNotTrigger);
        EXPECT_EQ(g_LastContext, controller->GetInstanceId());
    }
    EXPECT_FALSE(controller->GetIsTrigger());

    // The zone is centred at x = 3 and does not block, so the walker ends inside it. Move alone
    // sends no trigger messages; they are expected after the fixed step.
    controller->Move(Vector3f(3, 0, 0));
    FixedSteps(1);
    EXPECT_EQ(zoneScript->received, std::vector<std::string>{"OnTriggerEnter walker"});
    EXPECT_EQ(walkerScript->received, std::vector<std::string>{"OnTriggerEnter zone"});
}

// The manager's controller count shows whether kit controllers are really released, which a null
// pointer in the component would not prove. Activation makes a new one, and destroying the
// component while it is live must release that too.
TEST_F(CharacterControllerTest, DeactivationReleasesTheKitControllerAndActivationMakesIt)
{
    Vorna::GameObject* walker = MakeObject("walker", Vector3f(0, 3, 0));
    CharacterController* controller = AddController(*walker);
    ASSERT_NE(GetControllerManager(), nullptr);
    EXPECT_EQ(GetControllerManager()->getNbControllers(), 1u);
    walker->Deactivate(0);
    EXPECT_EQ(controller->GetKitController(), nullptr);
    EXPECT_FALSE(controller->HasShape());
    EXPECT_EQ(GetControllerManager()->getNbControllers(), 0u);
    walker->Activate();
    EXPECT_NE(controller->GetKitController(), nullptr);
    DestroySingleObject(controller);
    EXPECT_EQ(GetControllerManager()->getNbControllers(), 0u);
}
}  // namespace

namespace
{
// Lists the top-level stored fields as name:type:flags in their stored order, and returns the
// tree's version through outVersion. Bits 14 and 15 of the flags are cleared first, so they cannot
// affect the comparison.
std::vector<std::string> StoredFields(Object& object, int& outVersion)
{
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    outVersion = tree.m_Version;
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(std::string(child.m_Name.c_str()) + ":" + child.m_Type.c_str() + ":" +
                         std::to_string(child.m_MetaFlag & ~0xC000u));
    return fields;
}

// Pins the stored layout, because a renamed, reordered or retyped field would change how existing
// data is read. The round trip must consume every byte and write the same bytes again, which also
// catches a field that is written but not read back.
TEST_F(CharacterControllerTest, StoredFormAndRefusedValues)
{
    Object* object = CreateObjectFromCode(CharacterController::kClassId, 0, kMemBaseObject, 0);
    object->Reset();
    int version = 0;
    EXPECT_EQ(StoredFields(*object, version),
              (std::vector<std::string>{"m_GameObject:PPtr<GameObject>:65601", "m_Height:float:2048", "m_Radius:float:2048",
                                        "m_SlopeLimit:float:2048", "m_StepOffset:float:2048",
                                        "m_SkinWidth:float:2048", "m_MinMoveDistance:float:0",
                                        "m_Center:Vector3f:0"}));
    EXPECT_EQ(version, 2);
    const std::vector<uint8_t> bytes = WriteObject(*object);
    Object* copy = CreateObjectFromCode(CharacterController::kClassId, 0, kMemBaseObject, 0);
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_EQ(WriteObject(*copy), bytes);

    // A value the kit refuses (a negative skin, as a file could hold) makes
    // no controller and says so.
    Vorna::GameObject* walker = MakeObject("walker", Vector3f(0, 3, 0));
    // The capture starts before the controller is added, since the message is logged while
    // AddController tries to make the kit controller. The setter itself accepts -1, so the refusal
    // happens only there.
    LogCapture log;
    CharacterController* controller =
        AddController(*walker, [](CharacterController& cc) { cc.SetSkinWidth(-1); });
    EXPECT_EQ(controller->GetKitController(), nullptr);
    EXPECT_FALSE(controller->HasShape());
    EXPECT_GE(log.Count(kColliderIllegalParameters), 1);
}
}  // namespace

namespace
{
// After the manager is released the component must see its kit controller as gone instead of
// keeping a pointer to it. Move then returns 0, and the teleport, the radius change and the
// destruction must all work without one.
TEST_F(CharacterControllerTest, AControllerOfAReleasedManagerIsGone)
{
    Vorna::GameObject* walker = MakeObject("walker", Vector3f(0, 3, 0));
    CharacterController* controller = AddController(*walker);
    ASSERT_NE(controller->GetKitController(), nullptr);
    // The physics clean-up releases the manager with every kit controller.
    ReleaseControllerManager();
    // A new manager takes the old one's place, so the calls below run with a manager present but
    // no kit controller for this component. The final count of 0 shows that none of them made one.
    CreateControllerManager();
    EXPECT_EQ(controller->GetKitController(), nullptr);
    EXPECT_EQ(controller->Move(Vector3f(1, 0, 0)), 0u);
    walker->GetTransform()->SetPosition(Vector3f(0, 4, 0));
    controller->SetRadius(1);
    DestroySingleObject(controller);
    EXPECT_EQ(GetControllerManager()->getNbControllers(), 0u);
}
}  // namespace
