// Components found by managed type and by name, and named messages sent to
// the script behaviours of a game object, its children and its ancestors,
// from the engine and through the game object's own script calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptComponentLookup.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Support/LogCapture.h"

using behaviour_test::AddScript;
using behaviour_test::BehaviourWorld;
using behaviour_test::LifeCycleClass;
using behaviour_test::MakeGameObject;
using behaviour_test::MakeScript;
using behaviour_test::ReportsOf;
using Strings = std::vector<std::string>;

// Exported with C linkage and default visibility so that the symbol keeps its plain name and can
// be resolved by that name at run time. It takes an instance id instead of a pointer: the id is
// looked up on each call, so an id whose object is gone, or is not a MonoBehaviour, makes the call
// do nothing.
extern "C" __attribute__((visibility("default"))) void MessageTestDestroyGameObject(int behaviourId)
{
    auto* behaviour = dynamic_cast<MonoBehaviour*>(FindLoadedObject(behaviourId));
    // A behaviour without a game object has nothing to destroy, so both conditions are needed
    // before the owner is passed on.
    if (behaviour && behaviour->GetGameObject())
        DestroyObjectHighLevel(behaviour->GetGameObject());
}

namespace
{
// Wraps the class in the managed System.Type object of the current domain, because the lookups
// under test take a type as scripts pass it, not a MonoClass.
MonoObject* TypeOf(MonoClass* klass)
{
    return reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)));
}

MonoClass* EngineClass(const char* name)
{
    return GetEngineClassByName(name, false);
}

// The ASSERT needs a void function and on failure returns from this helper only. The calling test
// is marked as failed but goes on, with the child still outside the hierarchy.
void SetParent(Vorna::GameObject& child, Vorna::GameObject& parent)
{
    ASSERT_TRUE(child.GetTransform()->SetParent(parent.GetTransform()));
}

// Copies the references in array order, so that one EXPECT_EQ against a vector checks length,
// order and object identity together.
std::vector<MonoObject*> Elements(MonoArray* array)
{
    std::vector<MonoObject*> out;
    for (int i = 0; i < GetScriptingArrayLength(array); ++i)
        out.push_back(GetScriptingArrayObjectElement(array, i));
    return out;
}

// gtest builds a new fixture object for each test, so each one starts with its own BehaviourWorld
// and the scripts of one test are not carried in through this member.
class ScriptComponentLookupTest : public testing::Test
{
protected:
    BehaviourWorld world;
};

// The component list is transform, NoPing, Pinged, Pinged. Each expectation names the first entry
// of that list which is of the asked type or derives from it, so the results depend on the order
// of the AddScript calls.
TEST_F(ScriptComponentLookupTest, GetComponentByTypeFindsEngineAndScriptClasses)
{
    Vorna::GameObject* holder = MakeGameObject();
    MonoBehaviour* other = AddScript(*holder, MakeScript("NoPing"));
    MonoBehaviour* pinged = AddScript(*holder, MakeScript("Pinged"));
    MonoBehaviour* second = AddScript(*holder, MakeScript("Pinged"));
    ASSERT_TRUE(other && pinged && second);

    // The first component of the list is the transform.
    EXPECT_EQ(GetComponentOfScriptingType(*holder, TypeOf(EngineClass("Component"))),
              ObjectToScriptingObject(holder->GetTransform()));
    // NoPing comes before both Pinged scripts, so the common base class must give it and not the
    // first Pinged.
    EXPECT_EQ(GetComponentOfScriptingType(*holder, TypeOf(EngineClass("MonoBehaviour"))), other->GetInstance());
    // A script base class and an interface find the first derived script.
    EXPECT_EQ(GetComponentOfScriptingType(*holder, TypeOf(LifeCycleClass("PingBase"))), pinged->GetInstance());
    EXPECT_EQ(GetComponentOfScriptingType(*holder, TypeOf(LifeCycleClass("IPingable"))), pinged->GetInstance());
    // A type that no component matches gives null and raises nothing, both for a script class and
    // for an engine class.
    EXPECT_EQ(GetComponentOfScriptingType(*holder, TypeOf(LifeCycleClass("PingedToo"))), nullptr);
    EXPECT_EQ(GetComponentOfScriptingType(*holder, TypeOf(EngineClass("Camera"))), nullptr);

    // Finding a single component does not depend on activity: the same Pinged instance comes back
    // once the holder is inactive. GetComponents differs here, as its own test shows.
    holder->Deactivate(0);
    ASSERT_FALSE(holder->IsActive());
    EXPECT_EQ(GetComponentOfScriptingType(*holder, TypeOf(LifeCycleClass("PingBase"))), pinged->GetInstance());
}

// The same null type is treated in two ways: the single lookup raises, while the array lookup
// returns normally. Script code relies on both, so a shared null check would break one of them.
TEST_F(ScriptComponentLookupTest, ANullTypeRaisesArgumentException)
{
    Vorna::GameObject* holder = MakeGameObject();
    try
    {
        GetComponentOfScriptingType(*holder, nullptr);
        // Reached only if the call returns. FAIL records the failure and leaves the test; it
        // throws nothing, so the handler below does not see it.
        FAIL() << "no exception";
    }
    catch (const ScriptingRaise& raise)
    {
        EXPECT_STREQ(raise.namespaceName, "System");
        EXPECT_STREQ(raise.className, "ArgumentException");
        EXPECT_EQ(raise.message, "Type can not be null.");
    }
    // GetComponents gives an empty Component array instead.
    MonoArray* none = GetComponentsOfScriptingType(*holder, nullptr, true, false, true);
    EXPECT_EQ(GetScriptingArrayLength(none), 0);
    // The flag that makes the element class follow the searched type is true in this call, yet
    // with no type to follow the array falls back to Component.
    EXPECT_EQ(mono_class_get_element_class(mono_object_get_class(reinterpret_cast<MonoObject*>(none))),
              EngineClass("Component"));
}

// The three flags are, in order: use the searched type as the element class, descend into
// children, and include inactive objects. The test varies them over one tree.
TEST_F(ScriptComponentLookupTest, GetComponentsHonoursActivityAndWalksChildrenDepthFirst)
{
    // root { a { a1 }, b }, each with one Pinged; the element class follows
    // the flag.
    Vorna::GameObject* root = MakeGameObject("root");
    Vorna::GameObject* a = MakeGameObject("a");
    Vorna::GameObject* a1 = MakeGameObject("a1");
    Vorna::GameObject* b = MakeGameObject("b");
    // The order of these calls sets the order of siblings: a is attached to the root before b, and
    // the expected sequences below rely on it.
    SetParent(*a, *root);
    SetParent(*a1, *a);
    SetParent(*b, *root);
    MonoBehaviour* onRoot = AddScript(*root, MakeScript("Pinged"));
    MonoBehaviour* onA = AddScript(*a, MakeScript("Pinged"));
    MonoBehaviour* onA1 = AddScript(*a1, MakeScript("Pinged"));
    MonoBehaviour* onB = AddScript(*b, MakeScript("Pinged"));
    MonoObject* pingBase = TypeOf(LifeCycleClass("PingBase"));

    MonoArray* all = GetComponentsOfScriptingType(*root, pingBase, true, true, false);
    // a1 stands before b because a's subtree is finished before the next sibling starts. A walk
    // level by level would give root, a, b, a1 and fail here.
    EXPECT_EQ(Elements(all), (std::vector<MonoObject*>{onRoot->GetInstance(), onA->GetInstance(),
                                                       onA1->GetInstance(), onB->GetInstance()}));
    EXPECT_EQ(mono_class_get_element_class(mono_object_get_class(reinterpret_cast<MonoObject*>(all))),
              LifeCycleClass("PingBase"));
    // With the first flag false the array is typed Component although its content was chosen by
    // PingBase. With the second flag false only the root's own script is found.
    MonoArray* asComponents = GetComponentsOfScriptingType(*root, pingBase, false, false, false);
    EXPECT_EQ(Elements(asComponents), (std::vector<MonoObject*>{onRoot->GetInstance()}));
    EXPECT_EQ(mono_class_get_element_class(mono_object_get_class(reinterpret_cast<MonoObject*>(asComponents))),
              EngineClass("Component"));
    // Engine classes, recursively: the four transforms in pre-order.
    MonoArray* transforms = GetComponentsOfScriptingType(*root, TypeOf(EngineClass("Transform")), true, true, true);
    EXPECT_EQ(Elements(transforms), (std::vector<MonoObject*>{
                                        ObjectToScriptingObject(root->GetTransform()),
                                        ObjectToScriptingObject(a->GetTransform()),
                                        ObjectToScriptingObject(a1->GetTransform()),
                                        ObjectToScriptingObject(b->GetTransform())}));

    // An inactive subtree: left out unless inactive ones are included.
    a->Deactivate(0);
    // Only a was deactivated, but a1 disappears as well, since an object below an inactive parent
    // does not count as active. That leaves root and b.
    EXPECT_EQ(Elements(GetComponentsOfScriptingType(*root, pingBase, true, true, false)),
              (std::vector<MonoObject*>{onRoot->GetInstance(), onB->GetInstance()}));
    // The object the search starts from is held to the same rule: a has a matching script, but it
    // is inactive and inactive ones are not asked for, so the array is empty and not null.
    EXPECT_EQ(GetScriptingArrayLength(GetComponentsOfScriptingType(*a, pingBase, true, false, false)), 0);
    // Starting at the inactive a with the last flag set brings back both scripts of the subtree,
    // again parent before child.
    EXPECT_EQ(Elements(GetComponentsOfScriptingType(*a, pingBase, true, true, true)),
              (std::vector<MonoObject*>{onA->GetInstance(), onA1->GetInstance()}));
}

TEST_F(ScriptComponentLookupTest, GetComponentByName)
{
    Vorna::GameObject* holder = MakeGameObject();
    // Lookups by name see the scripts the scripting manager knows.
    MonoScript* base = MakeScript("PingBase");
    MonoScript* script = MakeScript("Pinged");
    // Both scripts have to be registered before the lookups. PingBase is registered although no
    // behaviour of that script is added, because the lookup by base name further down needs it.
    GetScriptingManager()->RegisterRuntimeScript(*base);
    GetScriptingManager()->RegisterRuntimeScript(*script);
    MonoBehaviour* pinged = AddScript(*holder, script);
    EXPECT_EQ(FindComponentByName(*holder, "Transform"), ObjectToScriptingObject(holder->GetTransform()));
    // The name of an engine base class matches derived components too, and the transform is the
    // first entry of the list.
    EXPECT_EQ(FindComponentByName(*holder, "Component"), ObjectToScriptingObject(holder->GetTransform()));
    EXPECT_EQ(FindComponentByName(*holder, "Pinged"), pinged->GetInstance());
    // A registered base script finds the derived behaviour.
    EXPECT_EQ(FindComponentByName(*holder, "PingBase"), pinged->GetInstance());
    // An engine class that is no component is looked for as a script.
    EXPECT_EQ(FindComponentByName(*holder, "Material"), nullptr);
    // Camera is an engine component the holder does not have, and the next name belongs to no
    // class or script at all. Both give null without raising.
    EXPECT_EQ(FindComponentByName(*holder, "Camera"), nullptr);
    EXPECT_EQ(FindComponentByName(*holder, "NoSuchScript"), nullptr);
}

// The return value tells whether at least one behaviour took the message. NoPing sits between the
// two receivers, so the test also shows that a behaviour without the method is passed over and
// does not stop the send.
TEST_F(ScriptComponentLookupTest, SendMessageCallsEveryBehaviourWithTheMethodInComponentOrder)
{
    Vorna::GameObject* holder = MakeGameObject();
    MonoBehaviour* first = AddScript(*holder, MakeScript("Pinged"));
    MonoBehaviour* without = AddScript(*holder, MakeScript("NoPing"));
    MonoBehaviour* second = AddScript(*holder, MakeScript("PingedToo"));
    // Drops whatever was reported while the scripts were being added, so that the count of two
    // below comes from the send alone.
    behaviour_test::ClearReports();

    EXPECT_TRUE(SendMessageToScripts(*holder, "Ping", nullptr));
    ASSERT_EQ(behaviour_test::Reports().size(), 2u);
    EXPECT_EQ(behaviour_test::Reports()[0].instanceId, first->GetInstanceId());
    EXPECT_EQ(behaviour_test::Reports()[1].instanceId, second->GetInstanceId());
    EXPECT_TRUE(ReportsOf(without->GetInstanceId()).empty());
    EXPECT_FALSE(SendMessageToScripts(*holder, "Nobody", nullptr));

    holder->Deactivate(0);
    behaviour_test::ClearReports();
    // The same message that was delivered above now reaches nobody: an inactive game object is not
    // sent to, and the result is false although the method exists.
    EXPECT_FALSE(SendMessageToScripts(*holder, "Ping", nullptr));
    EXPECT_TRUE(behaviour_test::Reports().empty());
}

// The first receiver destroys the game object while the send is still running over its components.
// The send must notice this and stop before it touches the next one.
TEST_F(ScriptComponentLookupTest, ACallThatDestroysTheGameObjectEndsTheSend)
{
    Vorna::GameObject* holder = MakeGameObject();
    // Both ids are read up front, because after the send the game object and its behaviours are
    // destroyed and their pointers must not be used.
    const int holderId = holder->GetInstanceId();
    MonoBehaviour* destroyer = AddScript(*holder, MakeScript("DestroysGameObjectOnPing"));
    AddScript(*holder, MakeScript("Pinged"));
    const int destroyerId = destroyer->GetInstanceId();
    behaviour_test::ClearReports();

    EXPECT_TRUE(SendMessageToScripts(*holder, "Ping", nullptr));
    // One report means that the destroyer ran and the Pinged behind it was not called. The result
    // is still true, since one receiver was reached before the end.
    ASSERT_EQ(behaviour_test::Reports().size(), 1u);
    EXPECT_EQ(behaviour_test::Reports()[0].instanceId, destroyerId);
    EXPECT_EQ(FindLoadedObject(holderId), nullptr);
}

// Uses the same tree shape as the GetComponents test, so a broadcast must visit objects in the
// same order as the recursive search.
TEST_F(ScriptComponentLookupTest, BroadcastGoesDownDepthFirstAndUpwardsGoesToTheRoot)
{
    Vorna::GameObject* root = MakeGameObject("root");
    Vorna::GameObject* a = MakeGameObject("a");
    Vorna::GameObject* a1 = MakeGameObject("a1");
    Vorna::GameObject* b = MakeGameObject("b");
    SetParent(*a, *root);
    SetParent(*a1, *a);
    SetParent(*b, *root);
    const int onRoot = AddScript(*root, MakeScript("Pinged"))->GetInstanceId();
    const int onA = AddScript(*a, MakeScript("Pinged"))->GetInstanceId();
    const int onA1 = AddScript(*a1, MakeScript("Pinged"))->GetInstanceId();
    const int onB = AddScript(*b, MakeScript("Pinged"))->GetInstanceId();
    // Returns the ids in the order of their calls and empties the record, so each send is compared
    // with its own calls only. Calling it twice for one send would give an empty second result.
    auto order = [] {
        std::vector<int> ids;
        for (const auto& report : behaviour_test::Reports())
            ids.push_back(report.instanceId);
        behaviour_test::ClearReports();
        return ids;
    };
    behaviour_test::ClearReports();

    EXPECT_TRUE(BroadcastMessageToScripts(*root, "Ping", nullptr));
    EXPECT_EQ(order(), (std::vector<int>{onRoot, onA, onA1, onB}));
    EXPECT_TRUE(SendMessageUpwardsToScripts(*a1, "Ping", nullptr));
    // The upward send begins with the object itself and then follows parents only, so b, a sibling
    // of a, is not in the list.
    EXPECT_EQ(order(), (std::vector<int>{onA1, onA, onRoot}));
    EXPECT_FALSE(BroadcastMessageToScripts(*root, "Nobody", nullptr));
    EXPECT_FALSE(SendMessageUpwardsToScripts(*a1, "Nobody", nullptr));
}

// Drives the three message calls from managed code. Each of the three cases runs with both option
// values, six runs in all, and the expected order is the same for both values.
TEST_F(ScriptComponentLookupTest, TheGameObjectsMessageCallsReachTheirReceiversInOrderWhateverTheOptions)
{
    Vorna::GameObject* root = MakeGameObject("root");
    Vorna::GameObject* a = MakeGameObject("a");
    Vorna::GameObject* a1 = MakeGameObject("a1");
    Vorna::GameObject* b = MakeGameObject("b");
    SetParent(*a, *root);
    SetParent(*a1, *a);
    SetParent(*b, *root);
    const int onRoot = AddScript(*root, MakeScript("Pinged"))->GetInstanceId();
    const int onA = AddScript(*a, MakeScript("Pinged"))->GetInstanceId();
    // Placed between two receivers on the same object. Its id is not kept, because it must not
    // show up in any expected list.
    AddScript(*a, MakeScript("NoPing"));
    const int onASecond = AddScript(*a, MakeScript("Pinged"))->GetInstanceId();
    const int onA1 = AddScript(*a1, MakeScript("Pinged"))->GetInstanceId();
    const int onB = AddScript(*b, MakeScript("Pinged"))->GetInstanceId();
    struct Case
    {
        const char* what;
        Vorna::GameObject* from;
        // Selects which of the three calls the managed Send method makes: 0, 1 and 2 stand for the
        // calls named in the table below.
        int how;
        std::vector<int> expected;
    } cases[] = {
        {"SendMessage", a, 0, {onA, onASecond}},
        {"SendMessageUpwards", a1, 1, {onA1, onA, onASecond, onRoot}},
        {"BroadcastMessage", root, 2, {onRoot, onA, onASecond, onA1, onB}},
    };
    for (const Case& c : cases)
        for (int options : {0, 1})
        {
            SCOPED_TRACE(std::string(c.what) + " with options " + std::to_string(options));
            behaviour_test::ClearReports();
            LogCapture log;
            // A local copy is needed because c is const and the argument array holds plain void
            // pointers. Value types go in by address, while objects and strings go in as the
            // reference itself.
            int how = c.how;
            void* arguments[] = {ObjectToScriptingObject(c.from), CreateScriptingString("Say"),
                                 CreateScriptingString("hi"), &how, &options};
            mono_test::CallGame("LifeCycle", "MessageCalls", "Send", arguments);
            std::vector<int> order;
            for (const auto& report : behaviour_test::Reports())
            {
                // The receiver reports the text in quotes, so this proves that the argument
                // arrived along with the call.
                EXPECT_EQ(report.what, "\"hi\"");
                order.push_back(report.instanceId);
            }
            EXPECT_EQ(order, c.expected);

            // Nobody to receive is no error, even with a receiver asked for.
            void* nobody[] = {ObjectToScriptingObject(c.from), CreateScriptingString("Nobody"), nullptr, &how,
                              &options};
            mono_test::CallGame("LifeCycle", "MessageCalls", "Send", nobody);
            // The capture was opened before the first call, so this covers the delivered message
            // as well as the one without a receiver.
            EXPECT_TRUE(log.Entries().empty());
        }
}
}  // namespace
