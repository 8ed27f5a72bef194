// The physics bindings, called from C# the way a game script calls them,
// against a physics world of box colliders and rigid bodies.
#include <gtest/gtest.h>

#include <string>

#include <mono/metadata/object.h>

#include "Kits/Physics/PhysicsScene.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/EngineCallSupport.h"

using namespace binding_test;

namespace
{
std::string Text(const CallResult& result)
{
    EXPECT_EQ(result.raised, "");
    return ToUTF8(result.value);
}

class PhysicsBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        ASSERT_NE(GetPhysicsSDK(), nullptr);
        m_Manager = static_cast<PhysicsManager*>(
            CreateObjectFromCode(PhysicsManager::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        m_Manager->Reset();
        SetManagerByIndex(kPhysicsManagerSlot, m_Manager);
        m_Manager->FinishLoad(kFinishLoadCreatedFromCode);
    }
    void TearDown() override
    {
        SetManagerByIndex(kPhysicsManagerSlot, nullptr);
        BindingTest::TearDown();
    }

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
        box->SetSize(Vector3f(1, 1, 1));
        box->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject.AttachComponent(*box);
        return *box;
    }
    Rigidbody& Body(Vorna::GameObject& gameObject)
    {
        auto* body = static_cast<Rigidbody*>(CreateObjectFromCode(Rigidbody::kClassId, 0, kMemBaseObject, 0));
        body->Reset();
        body->m_UseGravity = false;
        body->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject.AttachComponent(*body);
        return *body;
    }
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
    for (Case c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(Physics("RayWithDirection", {&origin, &c.direction})), c.expected);
    }
}

TEST_F(PhysicsBindingTest, DefaultsSkipLayerTwoWithoutALengthLimitWhileOverlapsSeeIt)
{
    Box("layer two", Vector3f(0, 0, 0), 2);
    Box("far", Vector3f(0, 5000, 0));
    Vector3f origin(0, -5, 0), up(0, 1, 0);
    EXPECT_EQ(Text(Physics("RayDefaults", {&origin, &up})), "far 0 4999.5 0 5004.5");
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
    Vector3f start(0, -5, 0), shortEnd(0, -1, 0), longEnd(0, 5, 0);
    EXPECT_EQ(Text(Physics("Linecast", {&start, &shortEnd})), "miss null");
    EXPECT_EQ(Text(Physics("Linecast", {&start, &longEnd})), "target 0 -0.5 0 4.5");
    Vector3f inside(0, 0, 0);
    EXPECT_EQ(Text(Physics("Linecast", {&inside, &inside})), "miss null");
}

TEST_F(PhysicsBindingTest, GravityAndTheHitsBody)
{
    m_Manager->SetGravity(Vector3f(0, -3, 1));
    CallResult gravity = Physics("Gravity", {});
    ASSERT_EQ(gravity.raised, "");
    const Vector3f g = *static_cast<Vector3f*>(mono_object_unbox(gravity.value));
    EXPECT_EQ(g.y, -3.0f);
    EXPECT_EQ(g.z, 1.0f);

    Vorna::GameObject& carrier = MakeGameObject("carried");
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
    EXPECT_EQ(Text(Physics("AddForce", {nullptr, &force})).rfind(raised, 0), 0u);

    DestroySingleObject(&body);
    EXPECT_EQ(Text(Physics("SetDrag", {bodyWrapper, &drag})), raised);
    EXPECT_EQ(Text(Physics("SetVelocity", {bodyWrapper, &force})), raised);
    EXPECT_EQ(Text(Physics("AddForce", {bodyWrapper, &force})), raised);
}

TEST_F(PhysicsBindingTest, AddForcePassesTheContinuousMode)
{
    Rigidbody& scripted = Body(MakeGameObject("scripted"));
    Rigidbody& direct = Body(MakeGameObject("direct"));
    Rigidbody& impulse = Body(MakeGameObject("impulse"));
    Vector3f force(10, 0, 0);
    EXPECT_EQ(Text(Physics("AddForce", {Wrap(scripted), &force})), "ok");
    direct.AddForce(force, 0);
    impulse.AddForce(force, 1);
    PhysicsScene scene = GetMainScene();
    scene.simulate(0.02f);
    scene.fetchResults();
    EXPECT_NEAR(scripted.GetVelocity().x, 0.2f, 1e-4f) << "10 N on 1 kg for 0.02 s";
    EXPECT_EQ(scripted.GetVelocity().x, direct.GetVelocity().x);
    EXPECT_NE(scripted.GetVelocity().x, impulse.GetVelocity().x);

    float drag = 0.5f;
    EXPECT_EQ(Text(Physics("SetDrag", {Wrap(scripted), &drag})), "ok");
    CallResult back = Physics("Drag", {Wrap(scripted)});
    EXPECT_EQ(*static_cast<float*>(mono_object_unbox(back.value)), 0.5f);
}
