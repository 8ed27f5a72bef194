// The 2D physics bindings, called from C# the way a game script calls them,
// over the 2D world with box colliders and rigid bodies.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Physics2D/ScriptBindings/Physics2DInternalCalls.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/EngineCallSupport.h"

using namespace binding_test;

namespace
{
// Checks the 2D physics bindings by running methods of a C# fixture class and comparing the text
// they return. The test class adds a settings object to the base binding environment, and its
// helpers build game objects, colliders and bodies directly in C++. Tests hand these to the C#
// side as wrappers, and Text turns each result into a string after checking that nothing was
// raised. The last test runs without that environment and looks only at the registered handler
// table.
std::string Text(const CallResult& result)
{
    EXPECT_EQ(result.raised, "");
    return ToUTF8(result.value);
}

class Physics2DBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        ASSERT_NE(GetPhysics2DWorld(), nullptr);
        // The settings object is built by hand: defaults from Reset, then the manager slot, then
        // the end of loading.
        m_Settings = static_cast<Physics2DSettings*>(
            CreateObjectFromCode(Physics2DSettings::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        m_Settings->Reset();
        SetManagerByIndex(kPhysics2DSettingsSlot, m_Settings);
        m_Settings->FinishLoad(kFinishLoadCreatedFromCode);
    }
    void TearDown() override
    {
        // The slot is emptied before the base tears down, so a lookup through it no longer finds
        // this test's settings.
        SetManagerByIndex(kPhysics2DSettingsSlot, nullptr);
        BindingTest::TearDown();
    }

    BoxCollider2D& Box(Vorna::GameObject& gameObject)
    {
        auto* box = static_cast<BoxCollider2D*>(CreateObjectFromCode(BoxCollider2D::kClassId, 0, kMemBaseObject, 0));
        box->Reset();
        // The size is set before the attach, so the collider joins its game object already 2 by 2.
        box->m_Size = Vector2f(2, 2);
        gameObject.AttachComponent(*box);
        return *box;
    }
    Vorna::GameObject& Placed(const char* name, Vector3f position)
    {
        Vorna::GameObject& gameObject = MakeGameObject(name);
        gameObject.GetTransform()->SetPosition(position);
        return gameObject;
    }
    CallResult Call2D(const char* method, std::initializer_list<void*> arguments)
    {
        return CallFixture("Physics2DCalls", method, arguments);
    }

    Physics2DSettings* m_Settings = nullptr;
};
}  // namespace

TEST_F(Physics2DBindingTest, RayHitsFillTheCallersArray)
{
    // The five boxes share x and y and differ only in z, so a ray starting at z = -10 meets box zN
    // at distance 10 + N, for example z3 at 13.
    for (int z = 0; z < 5; ++z)
    {
        const std::string name = "z" + std::to_string(z);
        Box(Placed(name.c_str(), Vector3f(0, 0, float(z))));
    }
    Vector3f origin(0, 0, -10), forward(0, 0, 1);
    // Plain values go to the call as addresses, while objects are passed as the wrapper itself.
    int three = 3, none = 0, seven = 7;
    // Five hits into three slots: the first three by depth.
    EXPECT_EQ(Text(Call2D("RayHits", {&origin, &forward, &three})), "3 z0@10 z1@11 z2@12");
    EXPECT_EQ(Text(Call2D("RayHits", {&origin, &forward, &none})), "0");
    EXPECT_EQ(Text(Call2D("RayHits", {&origin, &forward, &seven})),
              "5 z0@10 z1@11 z2@12 z3@13 z4@14 empty empty");
    Vector3f sideways(1, 0, 0);
    // This ray runs along x at z = -10 and meets no box, so all three slots still read empty.
    EXPECT_EQ(Text(Call2D("RayHits", {&origin, &sideways, &three})), "0 empty empty empty");
}

TEST_F(Physics2DBindingTest, AttachedRigidbodyIsTheParentsOrNull)
{
    // The body sits on the parent and the collider on the child, so the right answer needs a
    // search up the hierarchy.
    Vorna::GameObject& parent = Placed("parent", Vector3f(0, 0, 0));
    auto* body = static_cast<Rigidbody2D*>(CreateObjectFromCode(Rigidbody2D::kClassId, 0, kMemBaseObject, 0));
    body->Reset();
    body->m_GravityScale = 0;
    parent.AttachComponent(*body);
    Vorna::GameObject& child = Placed("child", Vector3f(1, 0, 0));
    Parent(child, parent);
    BoxCollider2D& carried = Box(child);
    BoxCollider2D& grounded = Box(Placed("ground", Vector3f(9, 0, 0)));
    EXPECT_EQ(Text(Call2D("AttachedBody", {Wrap(carried)})), "parent");
    EXPECT_EQ(Text(Call2D("AttachedBody", {Wrap(grounded)})), "null");
    // The handler's own raise: an empty message.
    EXPECT_EQ(Text(Call2D("AttachedBody", {nullptr})).rfind("NullReferenceException:", 0), 0u);
    // The wrapper is taken while the collider exists and outlives it, which leaves a managed
    // object without a native one.
    MonoObject* wrapper = Wrap(grounded);
    DestroySingleObject(&grounded);
    EXPECT_EQ(Text(Call2D("AttachedBody", {wrapper})), "NullReferenceException:");
}

TEST(Physics2DHandlerSet, TheTwoNames)
{
    AddPhysics2DInternalCalls();
    // A multiset keeps duplicates, so a name registered twice fails the comparison just as a
    // missing one does.
    std::multiset<std::string> registered;
    for (const InternalCallTable* table : GetInternalCallTables())
        if (std::string(table->name).rfind("Runtime/Physics2D/ScriptBindings/", 0) == 0)
            for (const InternalCallEntry& entry : table->entries)
            {
                registered.insert(entry.name);
                EXPECT_NE(entry.handler, nullptr) << entry.name;
            }
    EXPECT_EQ(registered, (std::multiset<std::string>{"VornaEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionNonAlloc",
                                                      "VornaEngine.Collider2D::get_attachedRigidbody"}));
}
