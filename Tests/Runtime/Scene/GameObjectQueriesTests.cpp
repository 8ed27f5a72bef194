/*
 * Builds small scenes of game objects and checks message broadcast, tag and camera lookup,
 * component searches and object descriptions against them. Broadcast tests work through one
 * handler, which logs into a shared list and can fire a one-shot hook that changes the scene while
 * the broadcast is still running. Their expected order rests on run-time ids counting down, so the
 * object made last is heard first. The fixture empties the log and the hook before each test, and
 * registers the handler for box colliders alone.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Scene/GameObjectQueries.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Scene/SceneTestSupport.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
constexpr int kBoxCollider = 65;
constexpr int kSphereCollider = 135;
constexpr int kRigidbody = 54;
// The same value that the name "Player" resolves to in the tag name test below.
constexpr uint16_t kPlayerTag = 6;
constexpr uint16_t kGameControllerTag = 7;

// One entry per handler call, not per game object: a crate with two boxes that both hear the
// message appears twice.
struct Received
{
    std::string name;
    bool value;
    bool operator==(const Received&) const = default;
};
std::vector<Received> s_Received;
// Runs at the next received message only. It is a plain function pointer, so hooks are lambdas
// without captures and reach test objects through static variables.
void (*s_OnReceive)(GameObject&) = nullptr;

// Logs the receiver's game object and the flag it was sent, then lets the hook act on that object.
void ReceivePause(Object& receiver, int, MessageData& data)
{
    GameObject* go = static_cast<Component&>(receiver).GetGameObject();
    // The name is stored before the hook runs, because the hook may destroy this game object.
    s_Received.push_back({go->GetName(), data.GetBool()});
    // The hook is cleared before it is called, so later receivers, and any message sent from
    // inside it, do not run it again.
    if (auto hook = std::exchange(s_OnReceive, nullptr))
        hook(*go);
}

// Adds tags and the recording message handler to the plain scene fixture.
class GameObjectQueriesTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        CreateTagsAndLayers();
        // Box colliders are the receivers in these tests. Other components get no handler here, so
        // a sphere collider on an object must not add log entries. Registration comes before the
        // dispatch table is built.
        RegisterMessageHandler(kBoxCollider, kOnApplicationPause, ReceivePause, 0);
        BuildMessageDispatchTable();
        s_Received.clear();
        s_OnReceive = nullptr;
    }
    void TearDown() override
    {
        // Reverse of SetUp: the base fixture is torn down while the tags still exist.
        SceneTest::TearDown();
        DestroyTagsAndLayers();
    }

    // Tags the object after it is made, so for active objects the order of these calls is the
    // order in which tag searches return them.
    static GameObject* Tagged(const char* name, uint16_t tag, bool active = true)
    {
        GameObject* go = MakeGameObject(name, active);
        go->SetTag(tag);
        return go;
    }

    static std::vector<std::string> Names(const dynamic_array<GameObject*>& gameObjects)
    {
        std::vector<std::string> names;
        for (GameObject* go : gameObjects)
            names.push_back(go->GetName());
        return names;
    }

    // A component's GetName gives the name of its game object, so a sphere on "A" becomes
    // "A.SphereCollider" and a single string checks both owner and type.
    static std::vector<std::string> Labels(const dynamic_array<Component*>& components)
    {
        std::vector<std::string> labels;
        for (Component* component : components)
            labels.push_back(std::string(component->GetName()) + "." + component->GetClassName());
        return labels;
    }
};

// A material-like asset: the test needs only its class id and name.
class TestMaterial : public NamedObject
{
public:
    explicit TestMaterial(int label) : NamedObject(label) {}
    // Descriptions take the type name from this id, which is why the object prints as
    // VornaEngine.Material and not under its C++ name.
    int GetClassIdVirtual() const override { return 21; }
};
}  // namespace

// --- Broadcast ---

TEST_F(GameObjectQueriesTest, BroadcastReachesActiveGameObjectsInAscendingInstanceId)
{
    GameObject* first = MakeGameObject("First");
    Attach(*first, kBoxCollider);
    GameObject* off = MakeGameObject("Off", false);
    Attach(*off, kBoxCollider);
    // Active itself but below an inactive parent, so it must be skipped just like the parent.
    GameObject* under = MakeGameObject("UnderOff");
    Parent(*under, *off);
    Attach(*under, kBoxCollider);
    GameObject* last = MakeGameObject("Last");
    Attach(*last, kBoxCollider);
    // An assertion that stops the test, since the expected order below means nothing if later
    // objects do not get lower ids.
    ASSERT_LT(last->GetInstanceId(), first->GetInstanceId());  // run-time ids count down

    MessageData yes = MessageData::Bool(true);
    SendMessageToActiveGameObjects(kOnApplicationPause, yes);
    EXPECT_EQ(s_Received, (std::vector<Received>{{"Last", true}, {"First", true}}));
}

// The walk runs D, C, B, A. After D's hook C no longer exists and B is inactive, which leaves A as
// the only other receiver.
TEST_F(GameObjectQueriesTest, BroadcastSkipsWhatAnEarlierReceiverDestroyedOrDeactivated)
{
    // Static so that the captureless hook can reach the two objects.
    static GameObject* s_Victims[2];
    GameObject* a = MakeGameObject("A");
    Attach(*a, kBoxCollider);
    GameObject* b = MakeGameObject("B");
    Attach(*b, kBoxCollider);
    GameObject* c = MakeGameObject("C");
    Attach(*c, kBoxCollider);
    GameObject* d = MakeGameObject("D");
    Attach(*d, kBoxCollider);
    s_Victims[0] = b;
    s_Victims[1] = c;
    // D hears first; it destroys C and deactivates B.
    s_OnReceive = [](GameObject&) {
        DestroyObjectHighLevel(s_Victims[1]);
        s_Victims[0]->Deactivate(0);
    };
    MessageData no = MessageData::Bool(false);
    SendMessageToActiveGameObjects(kOnApplicationPause, no);
    EXPECT_EQ(s_Received, (std::vector<Received>{{"D", false}, {"A", false}}));
}

// Whether an object has a receiver must be decided when the walk gets to it, not when the
// broadcast starts.
TEST_F(GameObjectQueriesTest, BroadcastReachesAGameObjectGivenAReceiverOnTheWay)
{
    // Made first, so heard last: no receiver when the broadcast starts.
    static GameObject* s_Late;
    s_Late = MakeGameObject("Late");
    GameObject* early = MakeGameObject("Early");
    Attach(*early, kBoxCollider);
    // Runs while Early is being served. Late has the higher id and is still ahead, so its new box
    // is heard in the same broadcast.
    s_OnReceive = [](GameObject&) { Attach(*s_Late, kBoxCollider); };
    MessageData yes = MessageData::Bool(true);
    SendMessageToActiveGameObjects(kOnApplicationPause, yes);
    EXPECT_EQ(s_Received, (std::vector<Received>{{"Early", true}, {"Late", true}}));

    // Nobody receives: nobody is called, and nothing breaks.
    s_Received.clear();
    // No handler is registered here for this message, so the log must stay empty although both
    // objects carry a box.
    MessageData none;
    SendMessageToActiveGameObjects(kOnLevelWasLoaded, none);
    EXPECT_TRUE(s_Received.empty());
}

TEST_F(GameObjectQueriesTest, BroadcastReachesWhatASearchOfTheRegistryFindsActive)
{
    // Random families, tagged and untagged, switched off and on, retagged
    // and partly destroyed: the broadcast must reach exactly the registry's
    // active game objects with a receiver, by rising id, each once per
    // receiving component.
    std::mt19937 random(97);
    // The generator has a fixed seed, so a failing round number can be reproduced.
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        std::vector<GameObject*> made;
        for (int i = 0; i < 40; ++i)
        {
            const std::string name = "G" + std::to_string(round) + "." + std::to_string(i);
            GameObject* go = MakeGameObject(name.c_str(), random() % 4 != 0);
            if (random() % 3 == 0)
                go->SetTag(random() % 2 ? kPlayerTag : kGameControllerTag);
            // The parent is picked from objects made earlier, so a family can grow deep but never
            // form a cycle.
            if (!made.empty() && random() % 2)
                Parent(*go, *made[random() % made.size()]);
            // Zero, one or two boxes, which covers objects without a receiver as well as those
            // heard twice.
            for (int k = int(random() % 3); k > 0; --k)
                Attach(*go, kBoxCollider);
            // Spheres are decoys: they are components the broadcast must not call.
            if (random() % 5 == 0)
                Attach(*go, kSphereCollider);
            made.push_back(go);
        }
        // Ids are kept because the pointers in the vector dangle once an object is destroyed.
        // Looking up an id tells whether the object is still there.
        std::vector<int32_t> ids;
        for (GameObject* go : made)
            ids.push_back(go->GetInstanceId());
        for (int step = 0; step < 30; ++step)
        {
            // The same id may be drawn again after its object was destroyed; the lookup then gives
            // null and the step is skipped.
            GameObject* go = ObjectCast<GameObject>(FindLoadedObject(ids[random() % ids.size()]));
            if (!go)
                continue;
            switch (random() % 4)
            {
                case 0: go->Deactivate(0); break;
                case 1: go->Activate(); break;
                // Toggles between untagged and tagged, so objects change tag while active and
                // while inactive.
                case 2: go->SetTag(go->GetTag() ? 0 : kPlayerTag); break;
                default:
                    // One case in four and then one chance in three: about one step in twelve
                    // destroys, so most objects survive to the broadcast.
                    if (random() % 3 == 0)
                        DestroyObjectHighLevel(go);
                    break;
            }
        }

        // The plain search: every game object in the registry.
        dynamic_array<Object*> all(kMemTempAlloc);
        // The expected list keeps the order of this result and is not sorted here, so the search
        // must return objects by rising id for the comparison to hold.
        FindObjectsOfType(GameObject::kClassId, &all, true);
        std::vector<Received> expected;
        for (Object* object : all)
        {
            auto* go = static_cast<GameObject*>(object);
            // Tests the state that includes the parents, so objects under a switched-off ancestor
            // are left out too.
            if (!go->IsActive())
                continue;
            // Adds one entry per box: an object with two boxes is expected twice in a row.
            for (int i = 0; i < go->GetComponentCount(); ++i)
                if (go->GetComponentClassIdAt(i) == kBoxCollider)
                    expected.push_back({go->GetName(), true});
        }
        s_Received.clear();
        MessageData yes = MessageData::Bool(true);
        SendMessageToActiveGameObjects(kOnApplicationPause, yes);
        EXPECT_EQ(s_Received, expected);

        // Only objects without a parent are destroyed directly. Each id is looked up anew, because
        // an object may have gone since the ids were taken.
        for (int32_t id : ids)
            if (GameObject* go = ObjectCast<GameObject>(FindLoadedObject(id)))
                if (!go->GetTransform() || !go->GetTransform()->GetParent())
                    DestroyObjectHighLevel(go);
    }
}

// Covers both ways of sending: a broadcast must go on to the next game object after a receiver
// destroys its own, and a send to one object must stop there.
TEST_F(GameObjectQueriesTest, SendSurvivesAReceiverThatDestroysItsGameObject)
{
    GameObject* go = MakeGameObject("Crate");
    Attach(*go, kBoxCollider);
    Attach(*go, kBoxCollider);
    GameObject* other = MakeGameObject("Other");
    Attach(*other, kBoxCollider);
    // Taken before anything is sent, since the pointers cannot be used to ask whether a destroyed
    // object is alive.
    const int32_t id = go->GetInstanceId();
    const int32_t otherId = other->GetInstanceId();
    s_OnReceive = [](GameObject& self) { DestroyObjectHighLevel(&self); };
    // The hook is used up by Other, so the crate survives this broadcast and is still valid for
    // the direct send below.
    MessageData yes = MessageData::Bool(true);
    SendMessageToActiveGameObjects(kOnApplicationPause, yes);
    // Other has the lower id and hears first, destroying itself; the
    // crate's two boxes still hear it.
    EXPECT_FALSE(Alive(otherId));
    EXPECT_EQ(s_Received, (std::vector<Received>{{"Other", true}, {"Crate", true}, {"Crate", true}}));

    // Destroyed by its first box, the crate's second box is not called.
    s_Received.clear();
    s_OnReceive = [](GameObject& self) { DestroyObjectHighLevel(&self); };
    // After this call the crate is gone and its pointer must not be used; the last check goes by
    // id.
    SendMessageToGameObject(*go, kOnApplicationPause, yes);
    EXPECT_EQ(s_Received, (std::vector<Received>{{"Crate", true}}));
    EXPECT_FALSE(Alive(id));
}

// --- Tags and the main camera ---

TEST_F(GameObjectQueriesTest, FindByTagWalksTheActiveTaggedListInOrder)
{
    // P and Q are tagged in this order. The other three must not show up in a search for the
    // player tag: one has another tag, one is inactive and one has none.
    GameObject* p = Tagged("P", kPlayerTag);
    GameObject* q = Tagged("Q", kPlayerTag);
    Tagged("Controller", kGameControllerTag);
    Tagged("Sleeping", kPlayerTag, false);
    MakeGameObject("Plain");

    EXPECT_EQ(FindGameObjectWithTag(kPlayerTag), p);
    dynamic_array<GameObject*> found(kMemTempAlloc);
    FindGameObjectsWithTag(kPlayerTag, found);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"P", "Q"}));

    // Re-tagging moves P to the end of the list.
    p->SetTag(kPlayerTag);
    // Setting the tag an object already has still counts as a re-tag, so Q is now the first in the
    // list.
    EXPECT_EQ(FindGameObjectWithTag(kPlayerTag), q);
    // The list appends: earlier content stays.
    FindGameObjectsWithTag(kGameControllerTag, found);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"P", "Q", "Controller"}));

    // Plain is active and has tag 0, yet it is not returned.
    EXPECT_EQ(FindGameObjectWithTag(0), nullptr);  // untagged ones are not searched
    EXPECT_EQ(FindGameObjectWithTag(12345), nullptr);
}

// The camera must be enabled, be the first camera on its object, and sit on an active object with
// the main camera tag. Each setup step breaks one of these conditions before a valid camera is
// added.
TEST_F(GameObjectQueriesTest, MainCameraIsTheFirstEnabledCameraOnAMainCameraObject)
{
    EXPECT_EQ(FindMainCamera(), nullptr);
    GameObject* untagged = MakeGameObject("Untagged");
    Attach(*untagged, TestCamera::kClassId);
    GameObject* off = Tagged("OffCamera", kMainCameraTag);
    auto* disabled = static_cast<TestCamera*>(Attach(*off, TestCamera::kClassId));
    disabled->SetEnabled(false);
    EXPECT_EQ(FindMainCamera(), nullptr);

    // Only an object's first camera counts: an enabled second camera behind
    // a disabled first one is passed over for the next object's.
    GameObject* both = Tagged("FirstOffSecondOn", kMainCameraTag);
    // Puts another component ahead of the cameras, so "first camera" cannot be mistaken for "first
    // component".
    Attach(*both, kRigidbody);
    auto* firstOff = static_cast<TestCamera*>(Attach(*both, TestCamera::kClassId));
    firstOff->SetEnabled(false);
    Attach(*both, TestCamera::kClassId);
    EXPECT_EQ(FindMainCamera(), nullptr);
    GameObject* on = Tagged("OnCamera", kMainCameraTag);
    Component* enabled = Attach(*on, TestCamera::kClassId);
    EXPECT_EQ(FindMainCamera(), enabled);

    // OffCamera was tagged before the other camera objects, so once its camera is enabled it takes
    // precedence over OnCamera.
    disabled->SetEnabled(true);
    EXPECT_EQ(FindMainCamera(), disabled);
    off->Deactivate(0);  // leaves the active list
    // The search passes over FirstOffSecondOn once more and falls back to OnCamera.
    EXPECT_EQ(FindMainCamera(), enabled);
}

// A failed lookup gives -1 together with an exception text that quotes the name; a null name is
// treated like an empty one.
TEST_F(GameObjectQueriesTest, TagNamesResolveOrFailWithTheExceptionText)
{
    struct Case
    {
        const char* name;
        int tag;
        const char* exceptionMessage;  // null when the name resolves
    };
    const Case cases[] = {
        {"MainCamera", 5, nullptr},
        {"Player", 6, nullptr},
        {"Untagged", 0, nullptr},
        {"Enemy", -1, "Tag: Enemy is not defined!"},
        {"player", -1, "Tag: player is not defined!"},  // names are exact
        {"100%s", -1, "Tag: 100%s is not defined!"},    // a name is never a format
        {"", -1, "Tag:  is not defined!"},
        {nullptr, -1, "Tag:  is not defined!"},
    };
    // Created before the lookups, so anything they logged would be caught.
    SceneLogRecorder log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        const ScriptResult<int> result = TagNameToIndex(c.name);
        EXPECT_EQ(result.value, c.tag);
        EXPECT_EQ(result.failed, c.exceptionMessage != nullptr);
        // A name that resolves must leave the text empty, so callers never see a message without a
        // failure.
        EXPECT_EQ(result.exceptionMessage, c.exceptionMessage ? c.exceptionMessage : "");
    }
    // The binding reports the failure as an exception; nothing is logged here.
    EXPECT_TRUE(log.Entries().empty());
}

// --- Component searches ---

TEST_F(GameObjectQueriesTest, ComponentOfClassOrScriptMatchesByDerivation)
{
    GameObject* go = MakeGameObject("Actor");
    Attach(*go, kRigidbody);
    Component* sphere = Attach(*go, kSphereCollider);
    Attach(*go, kBoxCollider);
    // Both colliders match 56 through derivation. The sphere was attached before the box, so it is
    // the one returned; the rigidbody before it does not match.
    EXPECT_EQ(GetComponentOfClassOrScript(*go, 56, nullptr), sphere);
    EXPECT_EQ(GetComponentOfClassOrScript(*go, 20, nullptr), nullptr);

    ScriptingClass* mover = m_Scripting.MakeClass("Mover");
    ScriptingClass* fastMover = m_Scripting.MakeClass("FastMover", mover);
    ScriptingClass* other = m_Scripting.MakeClass("Other");
    TestScript* moverScript = m_Scripting.MakeScript(mover);
    // Three script behaviours follow in order: one with an unrelated script, one with the right
    // script but no instance, and one whose class derives from the wanted one. Only the third may
    // match.
    auto* unrelated = static_cast<TestBehaviour*>(Attach(*go, 114));
    unrelated->script = m_Scripting.MakeScript(other);
    auto* noInstance = static_cast<TestBehaviour*>(Attach(*go, 114));
    noInstance->script = moverScript;
    noInstance->hasInstance = false;
    auto* derived = static_cast<TestBehaviour*>(Attach(*go, 114));
    derived->script = m_Scripting.MakeScript(fastMover);

    EXPECT_EQ(GetComponentOfClassOrScript(*go, 114, moverScript), derived);
    // With class 114 a script is required: null matches none of the three behaviours instead of
    // the first.
    EXPECT_EQ(GetComponentOfClassOrScript(*go, 114, nullptr), nullptr);
    TestScript* uncompiled = m_Scripting.MakeScript(m_Scripting.MakeClass("Broken"));
    // A script without a class cannot be compared by derivation, so it matches nothing.
    uncompiled->klass = nullptr;
    EXPECT_EQ(GetComponentOfClassOrScript(*go, 114, uncompiled), nullptr);
}

// The tree is Root with children A and B, and A1 under A. A1 must come before B, and components of
// one object keep their attach order.
TEST_F(GameObjectQueriesTest, ComponentsInChildrenGoDepthFirstAndSkipInactiveOnRequest)
{
    GameObject* root = MakeGameObject("Root");
    Attach(*root, kBoxCollider);
    GameObject* a = MakeGameObject("A");
    Parent(*a, *root);
    Attach(*a, kBoxCollider);
    Attach(*a, kSphereCollider);
    GameObject* a1 = MakeGameObject("A1");
    Parent(*a1, *a);
    Attach(*a1, kBoxCollider);
    GameObject* b = MakeGameObject("B");
    Parent(*b, *root);
    Attach(*b, kRigidbody);
    Attach(*b, kBoxCollider);

    dynamic_array<Component*> all(kMemTempAlloc);
    // Class 56 collects boxes and spheres alike, while B's rigidbody is left out.
    GetComponentsInChildren(*root, true, 56, all);
    EXPECT_EQ(Labels(all), (std::vector<std::string>{"Root.BoxCollider", "A.BoxCollider", "A.SphereCollider",
                                                     "A1.BoxCollider", "B.BoxCollider"}));

    // Switches off A only; A1 drops out of the active search as well because its parent is off.
    a->Deactivate(0);
    dynamic_array<Component*> active(kMemTempAlloc);
    GetComponentsInChildren(*root, false, kBoxCollider, active);
    EXPECT_EQ(Labels(active), (std::vector<std::string>{"Root.BoxCollider", "B.BoxCollider"}));
    dynamic_array<Component*> inactive(kMemTempAlloc);
    // With inactive objects included, the search also works when the starting object itself is
    // off.
    GetComponentsInChildren(*a, true, kBoxCollider, inactive);
    EXPECT_EQ(Labels(inactive), (std::vector<std::string>{"A.BoxCollider", "A1.BoxCollider"}));
}

// The search starts at the object itself and climbs towards the root, comparing class ids for
// equality and not for derivation.
TEST_F(GameObjectQueriesTest, AncestorSearchIsExactAndNearestFirst)
{
    GameObject* root = MakeGameObject("Root");
    Component* rootBody = Attach(*root, kRigidbody);
    Attach(*root, kBoxCollider);
    GameObject* middle = MakeGameObject("Middle");
    Parent(*middle, *root);
    GameObject* leaf = MakeGameObject("Leaf");
    Parent(*leaf, *middle);

    EXPECT_EQ(FindAncestorComponentExactType(*leaf, kRigidbody), rootBody);
    EXPECT_EQ(FindAncestorComponentExactType(*leaf, 56), nullptr);  // only derived ones up there
    // All three objects have a transform; getting the leaf's own shows that the start object is
    // searched first.
    EXPECT_EQ(FindAncestorComponentExactType(*leaf, Transform::kClassId), leaf->GetTransform());
    // Now two ancestors have a rigidbody, and the nearer one must win over the root's.
    Component* middleBody = Attach(*middle, kRigidbody);
    EXPECT_EQ(FindAncestorComponentExactType(*leaf, kRigidbody), middleBody);
}

// --- Descriptions ---

TEST_F(GameObjectQueriesTest, DescriptionsNameTheObjectAndItsType)
{
    TestMaterial* red = NewObject<TestMaterial>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*red);
    red->SetName("Red");
    GameObject* go = MakeGameObject("Crate");
    Component* box = Attach(*go, kBoxCollider);
    auto* scripted = static_cast<TestBehaviour*>(Attach(*go, 114));
    scripted->script = m_Scripting.MakeScript(m_Scripting.MakeClass("Mover", nullptr, "Game.Vehicles"));
    // Has no script assigned, so there is no class to name and the brackets stay empty.
    Component* missing = Attach(*go, 114);

    struct Case
    {
        Object* object;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "null"},
        {red, "Red (VornaEngine.Material)"},
        {go, "Crate (VornaEngine.GameObject)"},
        {box, "Crate (VornaEngine.BoxCollider)"},
        {scripted, "Crate (Game.Vehicles.Mover)"},
        {missing, "Crate ()"},
    };
    for (const Case& c : cases)
    {
        // Starts with old text to show that the description replaces the string and is not
        // appended to it.
        std::string text = "stale";
        FormatObjectDescription(text, c.object);
        EXPECT_EQ(text, c.expected);
    }
}
