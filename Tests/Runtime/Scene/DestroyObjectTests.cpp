#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Object/EventList.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/DestroyMessages.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Scene/SceneTestSupport.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
constexpr int kBoxCollider = 65;
constexpr int kRigidbody = 54;

void JournalUnregistered(void*, Object* object, int)
{
    SceneJournal().push_back(std::string(object->GetName()) + ":unregistered");
}

class DestroyObjectTest : public SceneTest
{
protected:
    void TearDown() override
    {
        SetDestroyImmediateDisallowed(false);
        SceneTest::TearDown();
    }

    // A game object with a box collider that records its life, and a note
    // in the journal when the game object leaves the registry.
    static GameObject* MakeRecorded(const char* name, GameObject* father = nullptr)
    {
        GameObject* go = MakeGameObject(name);
        if (father)
            Parent(*go, *father);
        Attach(*go, kBoxCollider);
        EventListAddCallback(*go, JournalUnregistered, nullptr);
        return go;
    }

    static SceneTestComponent* Box(GameObject& go)
    {
        return static_cast<SceneTestComponent*>(Vorna::QueryComponentExactType(go, kBoxCollider));
    }

    // The journal entries that contain the fragment, in order.
    static std::vector<std::string> JournalWith(const std::string& fragment)
    {
        std::vector<std::string> out;
        for (const std::string& entry : SceneJournal())
            if (entry.find(fragment) != std::string::npos)
                out.push_back(entry);
        return out;
    }

    static std::vector<SceneLogRecorder::Entry> EntriesAtLines(const SceneLogRecorder& log, std::vector<int> lines)
    {
        std::vector<SceneLogRecorder::Entry> out;
        for (const SceneLogRecorder::Entry& entry : log.Entries())
            if (std::find(lines.begin(), lines.end(), entry.line) != lines.end())
                out.push_back(entry);
        return out;
    }
};

std::vector<std::string> s_Hooked;
}  // namespace

// --- Hierarchies ---

TEST_F(DestroyObjectTest, HierarchyIsDeactivatedAnnouncedThenDeletedChildrenFirst)
{
    GameObject* keeper = MakeGameObject("Keeper");
    GameObject* root = MakeRecorded("Root", keeper);
    GameObject* a = MakeRecorded("A", root);
    GameObject* a1 = MakeRecorded("A1", a);
    GameObject* b = MakeRecorded("B", root);
    std::vector<int32_t> ids;
    for (GameObject* go : {root, a, a1, b})
    {
        ids.push_back(go->GetInstanceId());
        for (int i = 0; i < go->GetComponentCount(); ++i)
            ids.push_back(go->GetComponentAt(i)->GetInstanceId());
    }
    s_Hooked.clear();
    m_Scripting.onGameObjectDestroyed = [](GameObject& go) {
        s_Hooked.push_back(go.GetName());
        SceneJournal().push_back(std::string(go.GetName()) + ":hook");
        EXPECT_TRUE(go.GetTransform() != nullptr);
    };
    SceneJournal().clear();

    DestroyObjectHighLevel(root);

    EXPECT_EQ(SceneJournal(), (std::vector<std::string>{
                                  // the subtree goes inactive, deepest first
                                  "A1.BoxCollider:deactivate3", "A.BoxCollider:deactivate3",
                                  "B.BoxCollider:deactivate3", "Root.BoxCollider:deactivate3",
                                  // announced in pre-order: the hook, then the components
                                  "Root:hook", "Root.BoxCollider:willDestroy", "A:hook", "A.BoxCollider:willDestroy",
                                  "A1:hook", "A1.BoxCollider:willDestroy", "B:hook", "B.BoxCollider:willDestroy",
                                  // deleted in post-order, components before their game object
                                  "A1.BoxCollider:deleted", "A1:unregistered", "A.BoxCollider:deleted",
                                  "A:unregistered", "B.BoxCollider:deleted", "B:unregistered",
                                  "Root.BoxCollider:deleted", "Root:unregistered"}));
    for (int32_t id : ids)
        EXPECT_FALSE(Alive(id)) << id;
    EXPECT_EQ(keeper->GetTransform()->GetChildCount(), 0);
    EXPECT_TRUE(keeper->IsActive());
}

TEST_F(DestroyObjectTest, PersistentObjectsAreDetachedFromTheirFileFirst)
{
    FakeLoader loader;
    SetObjectLoader(&loader);
    GameObject* root = MakeRecorded("Root");
    GameObject* child = MakeRecorded("Child", root);
    Component* box = Box(*child);
    child->SetPersistentFlag(true);
    box->SetPersistentFlag(true);
    const int32_t childId = child->GetInstanceId();
    const int32_t boxId = box->GetInstanceId();

    DestroyGameObjectHierarchy(*root);
    EXPECT_EQ(loader.unpersisted,
              (std::vector<std::pair<int32_t, int>>{{boxId, 1}, {childId, 1}}));
    EXPECT_FALSE(Alive(childId));
    SetObjectLoader(nullptr);
}

TEST_F(DestroyObjectTest, DestroyingAgainFromADestroyNoticeIsRefused)
{
    GameObject* root = MakeRecorded("Root");
    GameObject* child = MakeRecorded("Child", root);
    static GameObject* s_Root;
    s_Root = root;
    Box(*child)->onWillDestroy = [](SceneTestComponent& self) {
        DestroyObjectHighLevel(s_Root);                  // the game object being torn down
        DestroyObjectHighLevel(self.GetGameObject());   // its own, also marked already
        DestroyObjectHighLevel(Box(*s_Root));           // a component of a marked game object
    };
    const int32_t rootId = root->GetInstanceId();
    SceneLogRecorder log;
    DestroyObjectHighLevel(root);
    EXPECT_EQ(log.Entries(), (std::vector<SceneLogRecorder::Entry>{{kDestroyMultipleTimes, 1176, 0},
                                                                    {kDestroyMultipleTimes, 1176, 0},
                                                                    {kDestroyMultipleTimes, 1099, 0}}));
    EXPECT_FALSE(Alive(rootId));
    EXPECT_EQ(JournalWith("Root.BoxCollider:deleted").size(), 1u);
}

// --- Guards ---

TEST_F(DestroyObjectTest, ImmediateDestructionIsRefusedWhileDisallowed)
{
    GameObject* go = MakeRecorded("Hit");
    Component* box = Box(*go);
    SceneLogRecorder log;
    SetDestroyImmediateDisallowed(true);
    DestroyObjectHighLevel(box);
    DestroyObjectHighLevel(go);
    SetDestroyImmediateDisallowed(false);
    EXPECT_EQ(log.Entries(),
              (std::vector<SceneLogRecorder::Entry>{
                  {kDestroyComponentImmediatelyNotPermitted, 1093, box->GetInstanceId()},
                  {kDestroyGameObjectImmediatelyNotPermitted, 1169, go->GetInstanceId()}}));
    EXPECT_TRUE(Alive(box->GetInstanceId()));
    EXPECT_EQ(go->GetComponentCount(), 2);
    EXPECT_TRUE(go->IsActive());

    // Once the callback is over the same destruction goes through.
    const int32_t id = go->GetInstanceId();
    DestroyObjectHighLevel(go);
    EXPECT_FALSE(Alive(id));
}

TEST_F(DestroyObjectTest, ComponentsOthersRequireStayUnlessForced)
{
    GameObject* go = MakeGameObject("Cart");
    Component* body = Attach(*go, kRigidbody);
    Attach(*go, kConstantForceClassId);
    SceneLogRecorder log;
    DestroyObjectHighLevel(body);
    DestroyObjectHighLevel(go->GetTransform());
    EXPECT_EQ(log.Entries(),
              (std::vector<SceneLogRecorder::Entry>{
                  {"Can't remove Rigidbody because ConstantForce depends on it", 1113, body->GetInstanceId()},
                  {"Can't destroy Transform component of 'Cart'. If you want to destroy the game object, please call "
                   "'Destroy' on the game object instead. Destroying the transform component is not allowed.",
                   1113, go->GetTransform()->GetInstanceId()}}));
    EXPECT_EQ(go->GetComponentCount(), 3);

    const int32_t bodyId = body->GetInstanceId();
    DestroyObjectHighLevel(body, true);
    EXPECT_FALSE(Alive(bodyId));
    EXPECT_EQ(go->GetComponentCount(), 2);
}

TEST_F(DestroyObjectTest, ComponentIsDeactivatedToldAndDetachedBeforeDeletion)
{
    GameObject* go = MakeRecorded("Crate");
    SceneTestComponent* box = Box(*go);
    SceneJournal().clear();
    DestroyObjectHighLevel(box);
    EXPECT_EQ(SceneJournal(), (std::vector<std::string>{"Crate.BoxCollider:deactivate2",
                                                         "Crate.BoxCollider:willDestroy",
                                                         "Crate.BoxCollider:deleted"}));
    EXPECT_EQ(go->GetComponentCount(), 1);

    // On an inactive game object there is nothing to deactivate.
    GameObject* off = MakeRecorded("Off");
    off->Deactivate(0);
    SceneJournal().clear();
    DestroyObjectHighLevel(Box(*off));
    EXPECT_EQ(SceneJournal(), (std::vector<std::string>{"Off.BoxCollider:willDestroy", "Off.BoxCollider:deleted"}));

    // A component without a game object is told and deleted.
    auto* loose = static_cast<SceneTestComponent*>(
        ObjectCast<Component>(CreateObjectFromCode(kBoxCollider, 0, kMemBaseObject, kCreateObjectDefault)));
    const int32_t looseId = loose->GetInstanceId();
    SceneJournal().clear();
    DestroyObjectHighLevel(loose);
    EXPECT_EQ(SceneJournal(), (std::vector<std::string>{":willDestroy", ":deleted"}));
    EXPECT_FALSE(Alive(looseId));
}

TEST_F(DestroyObjectTest, ComponentThatDestroysItselfInItsNoticesEndsTheDestruction)
{
    GameObject* go = MakeRecorded("Crate");
    SceneTestComponent* box = Box(*go);
    box->onDeactivate = [](SceneTestComponent& self) { DestroySingleObject(&self); };
    const int32_t boxId = box->GetInstanceId();
    SceneLogRecorder log;
    DestroyObjectHighLevel(box);
    EXPECT_FALSE(Alive(boxId));
    EXPECT_EQ(go->GetComponentCount(), 1);
    EXPECT_TRUE(log.Entries().empty());

    SceneTestComponent* second = static_cast<SceneTestComponent*>(Attach(*go, kBoxCollider));
    second->onWillDestroy = [](SceneTestComponent& self) { DestroySingleObject(&self); };
    const int32_t secondId = second->GetInstanceId();
    DestroyObjectHighLevel(second);
    EXPECT_FALSE(Alive(secondId));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(DestroyObjectTest, BehaviourAlreadyBeingDestroyedIsRefused)
{
    GameObject* go = MakeGameObject("Actor");
    auto* behaviour = static_cast<TestBehaviour*>(Attach(*go, 114));
    behaviour->beingDestroyed = true;
    SceneLogRecorder log;
    DestroyObjectHighLevel(behaviour);
    EXPECT_EQ(log.Entries(), (std::vector<SceneLogRecorder::Entry>{{kDestroyMultipleTimes, 1083, 0}}));
    EXPECT_EQ(go->GetComponentCount(), 2);
}

// --- Activation changes ---

TEST_F(DestroyObjectTest, DestroyingDuringADeactivationIsRefused)
{
    GameObject* father = MakeRecorded("Father");
    GameObject* child = MakeRecorded("Child", father);
    static GameObject* s_Child;
    s_Child = child;
    Component* sibling = Attach(*father, kRigidbody);
    static Component* s_Sibling;
    s_Sibling = sibling;
    // The father's own notice comes after its children have settled: the
    // child is no longer changing, but its father is.
    Box(*father)->onDeactivate = [](SceneTestComponent& self) {
        DestroyObjectHighLevel(self.GetGameObject());
        DestroyObjectHighLevel(s_Sibling);
        DestroyObjectHighLevel(s_Child);
    };
    SceneLogRecorder log;
    father->Deactivate(0);
    EXPECT_EQ(log.Entries(),
              (std::vector<SceneLogRecorder::Entry>{
                  {kDestroyGameObjectDuringActivation, 1182, father->GetInstanceId()},
                  {kDestroyComponentDuringActivation, 1106, father->GetInstanceId()},
                  {kDestroyGameObjectDuringActivation, 1192, child->GetInstanceId()}}));
    EXPECT_EQ(father->GetComponentCount(), 3);
    EXPECT_EQ(father->GetTransform()->GetChild(0), child->GetTransform());
}

TEST_F(DestroyObjectTest, ChildChangingWhenItsFatherIsDestroyedGoesOnceItsChangeReturns)
{
    // Root > Changing > Below: deactivating Changing tells Below, then
    // Changing's own box, which destroys Root. Changing cannot go while its
    // change still runs; Below is announced and destroyed with Root, and
    // Changing follows as soon as its change returns.
    GameObject* root = MakeRecorded("Root");
    GameObject* changing = MakeRecorded("Changing", root);
    GameObject* below = MakeRecorded("Below", changing);
    static GameObject* s_Root;
    static GameObject* s_Changing;
    static bool s_KeptDuringTheChange;
    s_Root = root;
    s_Changing = changing;
    s_KeptDuringTheChange = false;
    const int32_t changingId = changing->GetInstanceId();
    static int32_t s_ChangingId;
    s_ChangingId = changingId;
    Box(*changing)->onDeactivate = [](SceneTestComponent&) {
        DestroyObjectHighLevel(s_Root);
        // Still there, a root without children, until the change returns.
        s_KeptDuringTheChange = Alive(s_ChangingId) && s_Changing->IsActivating() &&
                                s_Changing->IsWaitingForActivationToDestroy() &&
                                s_Changing->GetTransform()->GetParent() == nullptr &&
                                s_Changing->GetTransform()->GetChildCount() == 0;
    };
    m_Scripting.onGameObjectDestroyed = [](GameObject& go) {
        SceneJournal().push_back(std::string(go.GetName()) + ":announced");
    };
    const int32_t rootId = root->GetInstanceId();
    const int32_t belowId = below->GetInstanceId();
    const int32_t changingBoxId = Box(*changing)->GetInstanceId();
    const int32_t changingTransformId = changing->GetTransform()->GetInstanceId();
    SceneJournal().clear();
    SceneLogRecorder log;

    changing->Deactivate(0);

    EXPECT_TRUE(s_KeptDuringTheChange);
    for (int32_t id : {rootId, belowId, changingId, changingBoxId, changingTransformId})
        EXPECT_FALSE(Alive(id)) << id;
    EXPECT_EQ(JournalWith("Below."), (std::vector<std::string>{"Below.BoxCollider:deactivate0",
                                                                "Below.BoxCollider:willDestroy",
                                                                "Below.BoxCollider:deleted"}));
    // Changing is told once that it goes inactive, then announced and deleted
    // like any destroyed game object.
    EXPECT_EQ(JournalWith("Changing"),
              (std::vector<std::string>{"Changing.BoxCollider:deactivate0", "Changing:announced",
                                        "Changing.BoxCollider:willDestroy", "Changing.BoxCollider:deleted",
                                        "Changing:unregistered"}));
    EXPECT_EQ(EntriesAtLines(log, {960, 977}),
              (std::vector<SceneLogRecorder::Entry>{
                  {kDestroyGameObjectDuringActivation, 977, changingId},
                  {kDestroyGameObjectDuringActivation, 960, changingId}}));
}

TEST_F(DestroyObjectTest, DeepChangeDestroysEveryChangingGameObjectAsItsChangeReturns)
{
    // Root > Outer > Inner > Leaf, with Outer deactivated: Inner's notice
    // destroys Root while both Outer and Inner are mid-change. Inner goes
    // when its own change returns (inside Outer's), Outer when Outer's does.
    GameObject* root = MakeRecorded("Root");
    GameObject* outer = MakeRecorded("Outer", root);
    GameObject* inner = MakeRecorded("Inner", outer);
    GameObject* leaf = MakeRecorded("Leaf", inner);
    GameObject* sibling = MakeRecorded("Sibling", outer);  // after Inner: not yet told
    static GameObject* s_Root;
    s_Root = root;
    Box(*inner)->onDeactivate = [](SceneTestComponent&) { DestroyObjectHighLevel(s_Root); };
    std::vector<int32_t> ids;
    for (GameObject* go : {root, outer, inner, leaf, sibling})
    {
        ids.push_back(go->GetInstanceId());
        for (int i = 0; i < go->GetComponentCount(); ++i)
            ids.push_back(go->GetComponentAt(i)->GetInstanceId());
    }
    SceneJournal().clear();
    SceneLogRecorder log;

    outer->Deactivate(0);

    for (int32_t id : ids)
        EXPECT_FALSE(Alive(id)) << id;
    EXPECT_EQ(JournalWith("Sibling.BoxCollider:willDestroy").size(), 1u);
    EXPECT_EQ(JournalWith(":unregistered"),
              (std::vector<std::string>{"Leaf:unregistered", "Sibling:unregistered", "Root:unregistered",
                                        "Inner:unregistered", "Outer:unregistered"}));
    EXPECT_EQ(EntriesAtLines(log, {960, 977}).size(), 4u);
}

TEST_F(DestroyObjectTest, ChangingGameObjectDestroyedByItsOwnNoticeAfterItsFatherIsNotDestroyedTwice)
{
    // Changing's box destroys Root, then Changing's other component destroys
    // Changing itself (refused: mid-change). Both end when the change returns.
    GameObject* root = MakeRecorded("Root");
    GameObject* changing = MakeRecorded("Changing", root);
    static GameObject* s_Root;
    s_Root = root;
    auto* second = static_cast<SceneTestComponent*>(Attach(*changing, kRigidbody));
    Box(*changing)->onDeactivate = [](SceneTestComponent&) { DestroyObjectHighLevel(s_Root); };
    second->onDeactivate = [](SceneTestComponent& self) { DestroyObjectHighLevel(self.GetGameObject()); };
    const int32_t changingId = changing->GetInstanceId();
    SceneJournal().clear();
    SceneLogRecorder log;

    changing->Deactivate(0);

    EXPECT_FALSE(Alive(changingId));
    EXPECT_EQ(JournalWith("Changing:unregistered").size(), 1u);
    EXPECT_EQ(EntriesAtLines(log, {1182}),
              (std::vector<SceneLogRecorder::Entry>{{kDestroyGameObjectDuringActivation, 1182, changingId}}));
}

TEST_F(DestroyObjectTest, DestroyingFromAWakeAfterActivationGoesThrough)
{
    // Components wake once the change has settled, so a woken component may
    // destroy its game object.
    GameObject* go = MakeRecorded("Phoenix");
    SceneTestComponent* second = static_cast<SceneTestComponent*>(Attach(*go, kRigidbody));
    go->Deactivate(0);
    Box(*go)->onLoad = [](SceneTestComponent& self, int mode) {
        if (mode == kFinishLoadActivation)
            DestroyObjectHighLevel(self.GetGameObject());
    };
    const int32_t id = go->GetInstanceId();
    const int32_t secondId = second->GetInstanceId();
    SceneJournal().clear();
    SceneLogRecorder log;
    go->Activate();
    EXPECT_FALSE(Alive(id));
    EXPECT_FALSE(Alive(secondId));
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(JournalWith(":deleted"),
              (std::vector<std::string>{"Phoenix.BoxCollider:deleted", "Phoenix.Rigidbody:deleted"}));
}

// --- Behaviour passes ---

TEST_F(DestroyObjectTest, BehavioursDestroyedDuringAnUpdatePassAreNotCalled)
{
    static GameObject* s_Objects[3];
    const char* names[] = {"U1", "U2", "U3"};
    TestUpdater* updaters[3];
    for (int i = 0; i < 3; ++i)
    {
        s_Objects[i] = MakeGameObject(names[i]);
        updaters[i] = static_cast<TestUpdater*>(Attach(*s_Objects[i], TestUpdater::kClassId));
        updaters[i]->name = names[i];
    }
    const int32_t firstId = updaters[0]->GetInstanceId();
    const int32_t secondObjectId = s_Objects[1]->GetInstanceId();
    const int32_t thirdObjectId = s_Objects[2]->GetInstanceId();
    // U1 destroys U2's whole game object, then itself.
    updaters[0]->onUpdate = [](TestUpdater& self) {
        DestroyObjectHighLevel(s_Objects[1]);
        DestroyObjectHighLevel(&self);
    };
    SceneLogRecorder log;
    SceneJournal().clear();
    GetBehaviourManager()->Update();
    EXPECT_EQ(SceneJournal(), (std::vector<std::string>{"U1:update", "U3:update"}));
    EXPECT_FALSE(Alive(firstId));
    EXPECT_FALSE(Alive(secondObjectId));
    EXPECT_EQ(s_Objects[0]->GetComponentCount(), 1);

    // U3 destroys its own game object from its update; the next pass is empty.
    updaters[2]->onUpdate = [](TestUpdater& self) { DestroyObjectHighLevel(self.GetGameObject()); };
    SceneJournal().clear();
    GetBehaviourManager()->Update();
    GetBehaviourManager()->Update();
    EXPECT_EQ(SceneJournal(), (std::vector<std::string>{"U3:update"}));
    EXPECT_FALSE(Alive(thirdObjectId));
    EXPECT_EQ(GetBehaviourManager()->GetMemberCount(), 0);
    EXPECT_TRUE(log.Entries().empty());
}

// --- Lists ---

TEST_F(DestroyObjectTest, ObjectListSkipsNullsRepeatsAndAbsentIds)
{
    EditorExtension* a = NewRegistered();
    EditorExtension* b = NewRegistered();
    const int32_t aId = a->GetInstanceId();
    const int32_t bId = b->GetInstanceId();
    const int32_t ids[] = {aId, 0, -999998, bId, aId};
    DestroyObjectsByInstanceId(ids, 5);
    EXPECT_FALSE(Alive(aId));
    EXPECT_FALSE(Alive(bId));

    EditorExtension* c = NewRegistered();
    const int32_t cId = c->GetInstanceId();
    Object* list[] = {nullptr, c, c, nullptr};
    DestroyObjectList(list, 4);
    EXPECT_FALSE(Alive(cId));
}

TEST_F(DestroyObjectTest, OtherObjectsGoStraightToTheRegistry)
{
    EditorExtension* asset = NewRegistered();
    const int32_t id = asset->GetInstanceId();
    DestroyObjectHighLevel(asset);
    EXPECT_FALSE(Alive(id));
    DestroyObjectHighLevel(nullptr);
}
