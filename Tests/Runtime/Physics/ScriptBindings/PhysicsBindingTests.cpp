// The physics bindings, called from C# the way a game script calls them,
// against a physics world of box colliders and rigid bodies.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <mono/metadata/object.h>

#include "Kits/Physics/PhysicsScene.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Kits/Physics/PhysicsController.h"
#include "Kits/Physics/PhysicsWheel.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Physics/CharacterController.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/ScriptBindings/PhysicsInternalCalls.h"
#include "Runtime/Physics/WheelCollider.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/EngineCallSupport.h"

using namespace binding_test;

namespace
{
// Calls the physics bindings from managed code and compares what comes back with native state and
// hand-computed geometry. A test builds objects with Box, BoxOn, Body or Add, sends arguments
// through Physics() to the C# class PhysicsCalls, and reads the CallResult as text here or by
// unboxing it. The fixture puts a new PhysicsManager in the manager table for each test and clears
// the slot afterwards. Objects and settings must be in place before the call, and results of
// motion need a simulated step first. A separate test without the fixture compares the registered
// handler names with a fixed list.
std::string Text(const CallResult& result)
{
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A test that
    // expects "NullReferenceException:" from Text() therefore relies on the C# side catching the
    // exception and returning it as the string; one that escapes lands in raised and fails here.
    EXPECT_EQ(result.raised, "");
    return ToUTF8(result.value);
}

class PhysicsBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        // A fatal failure here leaves SetUp at once, so no manager is created without the SDK, and
        // gtest skips the test body.
        ASSERT_NE(GetPhysicsSDK(), nullptr);
        m_Manager = static_cast<PhysicsManager*>(
            CreateObjectFromCode(PhysicsManager::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        m_Manager->Reset();
        // The manager is already in its slot when FinishLoad runs, so code that looks it up
        // through the table from there on finds this instance.
        SetManagerByIndex(kPhysicsManagerSlot, m_Manager);
        m_Manager->FinishLoad(kFinishLoadCreatedFromCode);
    }
    void TearDown() override
    {
        // The slot is emptied before the base tears down, so a lookup during that teardown gets
        // null instead of this test's manager.
        SetManagerByIndex(kPhysicsManagerSlot, nullptr);
        BindingTest::TearDown();
    }

    // Layer and position are set before the collider is attached, so the box starts out where the
    // test wants it. The position is the box's centre.
    BoxCollider& Box(const char* name, Vector3f position, int layer = 0)
    {
        Vorna::GameObject& gameObject = MakeGameObject(name);
        gameObject.SetLayer(layer);
        gameObject.GetTransform()->SetPosition(position);
        return BoxOn(gameObject);
    }
    BoxCollider& BoxOn(Vorna::GameObject& gameObject)
    {
        auto* box = static_cast<BoxCollider*>(CreateObjectFromCode(BoxCollider::kClassId, 0, kMemBaseObject, 0));
        box->Reset();
        // A unit cube reaches 0.5 from its centre on each axis. The expected hit points and
        // distances in the ray tests rest on this size.
        box->SetSize(Vector3f(1, 1, 1));
        box->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject.AttachComponent(*box);
        return *box;
    }
    // To get a box carried by a body, the tests call this before BoxOn on the same object.
    Rigidbody& Body(Vorna::GameObject& gameObject)
    {
        auto* body = static_cast<Rigidbody*>(CreateObjectFromCode(Rigidbody::kClassId, 0, kMemBaseObject, 0));
        body->Reset();
        // Without gravity a body moves only when a test pushes or places it, so velocities and
        // positions can be predicted exactly.
        body->m_UseGravity = false;
        body->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject.AttachComponent(*body);
        return *body;
    }
    // Arguments are passed by address for value types such as Vector3f or float, and as the
    // MonoObject pointer itself for references, where nullptr stands for a C# null.
    CallResult Physics(const char* method, std::initializer_list<void*> arguments)
    {
        return CallFixture("PhysicsCalls", method, arguments);
    }

    PhysicsManager* m_Manager = nullptr;
};
}  // namespace

TEST_F(PhysicsBindingTest, RaysNormaliseTheirDirectionAndAZeroOneHitsNothing)
{
    Box("target", Vector3f(0, 0, 0));
    Vector3f origin(0, -5, 0);
    struct Case
    {
        const char* name;
        Vector3f direction;
        const char* expected;
    };
    const Case cases[] = {
        {"zero", Vector3f(0, 0, 0), "miss null"},
        {"unit", Vector3f(0, 1, 0), "target 0 -0.5 0 4.5"},
        {"long", Vector3f(0, 10, 0), "target 0 -0.5 0 4.5"},
        {"away", Vector3f(0, -1, 0), "miss null"},
    };
    // The case is copied because the argument list takes void*, and the address of a member of the
    // const array would not convert to it.
    for (Case c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(Physics("RayWithDirection", {&origin, &c.direction})), c.expected);
    }
}

TEST_F(PhysicsBindingTest, DefaultsSkipLayerTwoWithoutALengthLimitWhileOverlapsSeeIt)
{
    // This box lies between the ray's start and the far box, so a default ray that did not skip
    // layer two would stop here at 4.5.
    Box("layer two", Vector3f(0, 0, 0), 2);
    Box("far", Vector3f(0, 5000, 0));
    Vector3f origin(0, -5, 0), up(0, 1, 0);
    // The far box's lower face is at 5000 - 0.5 = 4999.5, and 5 more from the start at y = -5
    // makes 5004.5.
    EXPECT_EQ(Text(Physics("RayDefaults", {&origin, &up})), "far 0 4999.5 0 5004.5");
    // A range of 100 ends well before 5004.5, and the miss also shows that this overload skips the
    // nearer layer two box.
    float shortRange = 100;
    EXPECT_EQ(Text(Physics("RayDistance", {&origin, &up, &shortRange})), "miss null");
    Vector3f centre(0, 0, 0);
    float radius = 0.25f;
    EXPECT_EQ(Text(Physics("Overlap", {&centre, &radius})), "1 layer two");
    Vector3f nowhere(0, -300, 0);
    EXPECT_EQ(Text(Physics("Overlap", {&nowhere, &radius})), "0") << "an empty array, not null";
}

TEST_F(PhysicsBindingTest, LinecastStopsAtItsEndAndAPointHitsNothing)
{
    Box("target", Vector3f(0, 0, 0));
    // The short line ends at y = -1, half a unit below the face at -0.5. The long one crosses that
    // face after 4.5 units.
    Vector3f start(0, -5, 0), shortEnd(0, -1, 0), longEnd(0, 5, 0);
    EXPECT_EQ(Text(Physics("Linecast", {&start, &shortEnd})), "miss null");
    EXPECT_EQ(Text(Physics("Linecast", {&start, &longEnd})), "target 0 -0.5 0 4.5");
    // With equal ends the line has no length and so no direction. It reports a miss even though
    // the point is inside the box.
    Vector3f inside(0, 0, 0);
    EXPECT_EQ(Text(Physics("Linecast", {&inside, &inside})), "miss null");
}

TEST_F(PhysicsBindingTest, GravityAndTheHitsBody)
{
    // The y and z values differ from each other, so a swapped or dropped component would show in
    // the checks below.
    m_Manager->SetGravity(Vector3f(0, -3, 1));
    CallResult gravity = Physics("Gravity", {});
    // Fatal, because after an exception there may be no boxed value to unbox.
    ASSERT_EQ(gravity.raised, "");
    const Vector3f g = *static_cast<Vector3f*>(mono_object_unbox(gravity.value));
    EXPECT_EQ(g.y, -3.0f);
    EXPECT_EQ(g.z, 1.0f);

    Vorna::GameObject& carrier = MakeGameObject("carried");
    // The body goes on before the box, so the collider has a body to attach to. The box at x = 5
    // gets none, which gives the "no body" case.
    Body(carrier);
    BoxCollider& carried = BoxOn(carrier);
    Box("static", Vector3f(5, 0, 0));
    Vector3f down(0, -1, 0), above(0, 5, 0), aboveStatic(5, 5, 0);
    EXPECT_EQ(Text(Physics("HitBody", {&above, &down})), "carried");
    EXPECT_EQ(Text(Physics("HitBody", {&aboveStatic, &down})), "no body");
    EXPECT_EQ(Text(Physics("AttachedBody", {Wrap(carried)})), "carried");
    EXPECT_EQ(Text(Physics("Bounds", {Wrap(carried)})), "0 0.5");
}

TEST_F(PhysicsBindingTest, NullOrDestroyedArgumentsRaiseBeforeAnyEffect)
{
    BoxCollider& box = Box("box", Vector3f(0, 0, 0));
    Rigidbody& body = Body(MakeGameObject("body"));
    // Both wrappers are taken while the native objects are alive. The body's wrapper is used again
    // after its destruction, when there is no object left to wrap.
    MonoObject* boxWrapper = Wrap(box);
    MonoObject* bodyWrapper = Wrap(body);
    // The handlers' own raise: an empty message.
    const std::string raised = "NullReferenceException:";
    Vector3f force(1, 0, 0);
    float drag = 7;
    EXPECT_EQ(Text(Physics("IgnoreCollision", {nullptr, boxWrapper})), raised);
    EXPECT_EQ(Text(Physics("IgnoreCollision", {boxWrapper, nullptr})), raised);
    // A member called on a null reference never reaches its handler: the
    // runtime raises first.
    for (const char* method : {"Bounds", "AttachedBody"})
        EXPECT_EQ(Text(Physics(method, {nullptr})).rfind(raised, 0), 0u) << method;
    // Searching backwards from position 0 makes this a prefix test: the runtime may add its own
    // message after the colon. The handler cases are compared for equality instead, since their
    // message is empty.
    EXPECT_EQ(Text(Physics("AddForce", {nullptr, &force})).rfind(raised, 0), 0u);

    // The managed reference stays non-null after this, so the calls below do get as far as the
    // handlers, which must notice the missing native object themselves.
    DestroySingleObject(&body);
    EXPECT_EQ(Text(Physics("SetDrag", {bodyWrapper, &drag})), raised);
    EXPECT_EQ(Text(Physics("SetVelocity", {bodyWrapper, &force})), raised);
    EXPECT_EQ(Text(Physics("AddForce", {bodyWrapper, &force})), raised);
}

TEST_F(PhysicsBindingTest, AddForcePassesTheContinuousMode)
{
    // The three bodies have no colliders, so they cannot push one another, whatever their
    // positions.
    Rigidbody& scripted = Body(MakeGameObject("scripted"));
    Rigidbody& direct = Body(MakeGameObject("direct"));
    Rigidbody& impulse = Body(MakeGameObject("impulse"));
    Vector3f force(10, 0, 0);
    EXPECT_EQ(Text(Physics("AddForce", {Wrap(scripted), &force})), "ok");
    // Mode 0 is the native twin of the scripted call and must match it exactly. Mode 1 is the
    // counter-check: if it gave the same velocity, the equality would not tell which mode the
    // binding passed.
    direct.AddForce(force, 0);
    impulse.AddForce(force, 1);
    PhysicsScene scene = GetMainScene();
    scene.simulate(0.02f);
    // The step is completed here before any velocity is read.
    scene.fetchResults();
    EXPECT_NEAR(scripted.GetVelocity().x, 0.2f, 1e-4f) << "10 N on 1 kg for 0.02 s";
    EXPECT_EQ(scripted.GetVelocity().x, direct.GetVelocity().x);
    EXPECT_NE(scripted.GetVelocity().x, impulse.GetVelocity().x);

    float drag = 0.5f;
    EXPECT_EQ(Text(Physics("SetDrag", {Wrap(scripted), &drag})), "ok");
    CallResult back = Physics("Drag", {Wrap(scripted)});
    EXPECT_EQ(*static_cast<float*>(mono_object_unbox(back.value)), 0.5f);
}

// --- The handler set, character controllers and wheels ---

TEST(PhysicsHandlerSet, TheFiftyFiveNamesAndNoOthers)
{
    // There is no fixture here to register the handlers, so the test does it before it reads the
    // table list.
    AddPhysicsInternalCalls();
    // A handler added to or removed from the physics bindings needs a change to this list and to
    // both counts of 55 below.
    const std::set<std::string> expected = {
        "VornaEngine.Physics::INTERNAL_get_gravity",
        "VornaEngine.Physics::INTERNAL_CALL_Internal_Raycast",
        "VornaEngine.Physics::INTERNAL_CALL_OverlapSphere",
        "VornaEngine.Physics::IgnoreCollision",
        "VornaEngine.Rigidbody::INTERNAL_get_velocity",
        "VornaEngine.Rigidbody::INTERNAL_set_velocity",
        "VornaEngine.Rigidbody::get_drag",
        "VornaEngine.Rigidbody::set_drag",
        "VornaEngine.Rigidbody::get_angularDrag",
        "VornaEngine.Rigidbody::set_angularDrag",
        "VornaEngine.Rigidbody::get_isKinematic",
        "VornaEngine.Rigidbody::set_isKinematic",
        "VornaEngine.Rigidbody::set_freezeRotation",
        "VornaEngine.Rigidbody::INTERNAL_CALL_AddForce",
        "VornaEngine.Rigidbody::INTERNAL_CALL_AddTorque",
        "VornaEngine.Rigidbody::INTERNAL_CALL_AddExplosionForce",
        "VornaEngine.Rigidbody::INTERNAL_get_centerOfMass",
        "VornaEngine.Rigidbody::INTERNAL_set_centerOfMass",
        "VornaEngine.Rigidbody::INTERNAL_get_rotation",
        "VornaEngine.Rigidbody::INTERNAL_set_rotation",
        "VornaEngine.Rigidbody::INTERNAL_CALL_MovePosition",
        "VornaEngine.Rigidbody::INTERNAL_CALL_MoveRotation",
        "VornaEngine.Joint::get_connectedBody",
        "VornaEngine.Joint::set_connectedBody",
        "VornaEngine.Joint::INTERNAL_set_anchor",
        "VornaEngine.SpringJoint::set_spring",
        "VornaEngine.SpringJoint::set_damper",
        "VornaEngine.SpringJoint::set_maxDistance",
        "VornaEngine.Collider::get_attachedRigidbody",
        "VornaEngine.Collider::INTERNAL_get_bounds",
        "VornaEngine.WheelCollider::get_radius",
        "VornaEngine.WheelCollider::set_radius",
        "VornaEngine.WheelCollider::set_suspensionDistance",
        "VornaEngine.WheelCollider::INTERNAL_get_suspensionSpring",
        "VornaEngine.WheelCollider::INTERNAL_set_suspensionSpring",
        "VornaEngine.WheelCollider::set_mass",
        "VornaEngine.WheelCollider::INTERNAL_get_forwardFriction",
        "VornaEngine.WheelCollider::INTERNAL_set_forwardFriction",
        "VornaEngine.WheelCollider::INTERNAL_get_sidewaysFriction",
        "VornaEngine.WheelCollider::INTERNAL_set_sidewaysFriction",
        "VornaEngine.WheelCollider::get_motorTorque",
        "VornaEngine.WheelCollider::set_motorTorque",
        "VornaEngine.WheelCollider::set_brakeTorque",
        "VornaEngine.WheelCollider::get_steerAngle",
        "VornaEngine.WheelCollider::set_steerAngle",
        "VornaEngine.WheelCollider::GetGroundHit",
        "VornaEngine.WheelCollider::get_rpm",
        "VornaEngine.CharacterController::INTERNAL_CALL_Move",
        "VornaEngine.CharacterController::get_isGrounded",
        "VornaEngine.CharacterController::INTERNAL_get_velocity",
        "VornaEngine.CharacterController::get_radius",
        "VornaEngine.CharacterController::get_height",
        "VornaEngine.CharacterController::INTERNAL_get_center",
        "VornaEngine.CharacterController::get_slopeLimit",
        "VornaEngine.CharacterController::get_stepOffset",
    };
    // A set drops duplicates, so a name entered twice above would show up here as a count below
    // 55.
    ASSERT_EQ(expected.size(), 55u);
    std::vector<std::string> registered;
    // Tables of other modules may be in the list too. Only those whose name starts with the
    // physics bindings folder are collected.
    for (const InternalCallTable* table : GetInternalCallTables())
        if (std::string(table->name).rfind("Runtime/Physics/ScriptBindings/", 0) == 0)
            for (const InternalCallEntry& entry : table->entries)
            {
                // The vector keeps repeated names, which the set comparison at the end would hide.
                // That is why its size is checked separately.
                registered.push_back(entry.name);
                EXPECT_NE(entry.handler, nullptr) << entry.name;
            }
    EXPECT_EQ(registered.size(), 55u) << "each name once";
    EXPECT_EQ(std::set<std::string>(registered.begin(), registered.end()), expected);
}

class ControllerWheelBindingTest : public PhysicsBindingTest
{
protected:
    // Advances the kit scene directly by count steps of 0.02 s, finishing each step before the
    // next. A count of 0 does nothing.
    void Step(int count)
    {
        PhysicsScene scene = GetMainScene();
        for (int i = 0; i < count; ++i)
        {
            scene.simulate(0.02f);
            scene.fetchResults();
        }
    }
    // Works for a component type with a kClassId. The component is attached with its Reset values,
    // so a test changes them afterwards, while the object's transform and body should be set up
    // beforehand.
    template <class T>
    T& Add(Vorna::GameObject& gameObject)
    {
        auto* component = static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, 0));
        component->Reset();
        component->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject.AttachComponent(*component);
        return *component;
    }
};

TEST_F(ControllerWheelBindingTest, ControllersMoveAndReadTheirUnscaledValues)
{
    BoxCollider& floor = Box("floor", Vector3f(0, -0.5f, 0));
    // With its centre at y = -0.5 and a height of 1, the floor's top is at y = 0.
    floor.SetSize(Vector3f(50, 1, 50));
    Vorna::GameObject& walker = MakeGameObject("walker");
    walker.GetTransform()->SetPosition(Vector3f(0, 3, 0));
    // The scale of 2 on X and Z doubles the kit's radius from 0.3 to 0.6, while the Y scale of 1
    // leaves the height alone. This separates stored values from scaled ones.
    walker.GetTransform()->SetLocalScale(Vector3f(2, 1, 2));
    CharacterController& controller = Add<CharacterController>(walker);
    Vector3f down(0, -10, 0);
    // The walker starts at y = 3 and is told to move down by 10, so the floor must cut the move
    // short.
    EXPECT_EQ(Text(Physics("Move", {Wrap(controller), &down})), "4 True");
    // The radius is "m_Radius", not the scaled 0.6 the kit has.
    EXPECT_EQ(Text(Physics("ControllerValues", {Wrap(controller)})).substr(0, 14), "0.3 2 45 0.3 0");
    EXPECT_FLOAT_EQ(controller.GetKitController()->getRadius(), 0.6f);
    MonoObject* wrapper = Wrap(controller);
    DestroySingleObject(&controller);
    EXPECT_EQ(Text(Physics("Move", {wrapper, &down})), "NullReferenceException:");
}

TEST_F(ControllerWheelBindingTest, WheelsConvertAngleAndSpeedAndCopyTheirRecords)
{
    BoxCollider& floor = Box("floor", Vector3f(0, -0.5f, 0));
    floor.SetSize(Vector3f(50, 1, 50));
    Vorna::GameObject& car = MakeGameObject("car");
    car.GetTransform()->SetPosition(Vector3f(0, 0.6f, 0));
    Rigidbody& body = Body(car);
    BoxOn(car);
    WheelCollider& wheel = Add<WheelCollider>(car);
    // The body was added first because the wheel gets its shape from it. The calls below use that
    // shape, so a missing one ends the test here.
    ASSERT_TRUE(wheel.HasShape());
    float thirty = 30;
    // The script gives and gets degrees, so 30 must survive the conversion to the kit's radians
    // and back.
    EXPECT_EQ(Text(Physics("SteerBack", {Wrap(wheel), &thirty})), "30");
    // An axle speed of 2 pi radians per second is one turn per second, hence 60 rpm.
    PhysicsWheelShape(wheel.GetShape()).setAxleSpeed(2 * 3.14159265f);
    CallResult rpm = Physics("Rpm", {Wrap(wheel)});
    EXPECT_FLOAT_EQ(*static_cast<float*>(mono_object_unbox(rpm.value)), 60.0f);
    // This call also changes the wheel: the mass of 3 and brake torque of 5 read below come from
    // it, as does the radius for the ground test. It has to run before the step.
    EXPECT_EQ(Text(Physics("WheelValues", {Wrap(wheel)})), "0.5 40 900");
    EXPECT_FLOAT_EQ(wheel.GetMass(), 3.0f);
    EXPECT_FLOAT_EQ(PhysicsWheelShape(wheel.GetShape()).getBrakeTorque(), 5.0f);
    EXPECT_EQ(Text(Physics("FrictionCopy", {Wrap(wheel)})), "2 7");

    // The wheel (radius 0.5, travel 0.2) reaches the floor 0.6 below.
    Step(1);
    EXPECT_EQ(Text(Physics("GroundHit", {Wrap(wheel)})), "True floor 1");
    // At y = 20 the wheel's reach of 0.5 + 0.2 = 0.7 is far from the floor, and with no velocity
    // or gravity the body stays there for the next step.
    body.SetPosition(Vector3f(0, 20, 0));
    body.SetVelocity(Vector3f(0, 0, 0));
    Step(1);
    EXPECT_EQ(Text(Physics("GroundHit", {Wrap(wheel)})), "False floor 1") << "the record keeps its contents";

    MonoObject* wrapper = Wrap(wheel);
    DestroySingleObject(&wheel);
    EXPECT_EQ(Text(Physics("WheelRadius", {wrapper})), "NullReferenceException:");
}

TEST_F(ControllerWheelBindingTest, TheManagedHitCarriesTheControllerAndTheContact)
{
    BoxCollider& wall = Box("wall", Vector3f(5, 0, 0));
    Vorna::GameObject& walker = MakeGameObject("walker");
    CharacterController& controller = Add<CharacterController>(walker);
    // The record is filled by hand, so no controller has to move or touch the wall.
    ControllerHitRecord record;
    record.collider = &wall;
    record.point = Vector3f(1, 2, 3);
    record.normal = Vector3f(0, 1, 0);
    record.moveDirection = Vector3f(-1, 0, 0);
    record.moveLength = 2.5f;
    MonoObject* hit = CreateManagedControllerHit(controller, record);
    ASSERT_NE(hit, nullptr);
    // The components are chosen to be told apart: 2 is point.y, 1 is normal.y, -1 is
    // moveDirection.x and 2.5 is moveLength. The two names come from the collider and the
    // controller.
    EXPECT_EQ(Text(Physics("DescribeHit", {hit})), "wall 2 1 -1 walker 2.5 0");
}
