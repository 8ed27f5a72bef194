/*
 * Tests a single game object: its ordered component list, the queries over that list, the
 * supported-message mask, layer, tag, name and hide flags, and what destruction leaves behind. The
 * list starts with the transform that MakeGameObject attaches, so parts added by a test begin at
 * index 1. Tests that need a message handler register it and then rebuild the dispatch table
 * before sending anything. Recording components report through the shared journal, while the tag
 * tests read the manager's lists directly.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/CoreMessages.h"
#include "Tests/Runtime/Core/GameObject/GameObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

using Vorna::Component;
using Vorna::GameObject;
using Vorna::GameObjectManager;

namespace
{
// Collects the members in list order, so comparing the result checks their order as well as their
// membership.
std::vector<GameObject*> ListMembers(GameObjectManager::ListIndex list)
{
    std::vector<GameObject*> members;
    Vorna::GetGameObjectManager()->ForEach(list, [&](GameObject& g) { members.push_back(&g); });
    return members;
}
}  // namespace

TEST_F(GameObjectTest, AttachAppendsClassIdAndReferencePairsInOrder)
{
    GameObject* go = MakeGameObject("Car", false);
    // Set before anything is attached, so the 3 found on the box below shows that attaching copies
    // the flags of the game object.
    go->SetHideFlags(3);
    auto* box = AddRecording<TestBoxCollider>(*go, "box");
    auto* body = AddRecording<TestRigidbody>(*go, "body");

    ASSERT_EQ(go->GetComponentCount(), 3);
    const int expectedIds[] = {Transform::kClassId, 65, 54};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(go->GetComponentClassIdAt(i), expectedIds[i]) << i;
    EXPECT_EQ(go->GetComponentAt(1), box);
    EXPECT_EQ(go->GetComponentIndex(*body), 2);
    EXPECT_EQ(box->GetGameObject(), go);
    EXPECT_EQ(box->GetHideFlags(), 3);
    // Inactive game object: the components get mode 0, not activation.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"box:load0", "body:load0"}));

    // Detaching closes the gap: the body moves from index 2 to 1. The box is only unlinked and
    // stays alive, so it can still be queried until it is destroyed at the end.
    go->DetachComponentAt(1);
    EXPECT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentAt(1), body);
    EXPECT_EQ(box->GetGameObject(), nullptr);
    EXPECT_EQ(go->GetComponentIndex(*box), -1);
    DestroySingleObject(box);
}

TEST_F(GameObjectTest, AttachToActiveObjectWakesWithActivationAndSendsDidAddComponent)
{
    // A static local can be used by a lambda without captures. It outlives the test body, so it is
    // cleared in case the test runs more than once.
    static std::vector<Object*> added;
    added.clear();
    RegisterMessageHandler(TestMeshFilter::kClassId, kOnDidAddComponent,
                           [](Object&, int, MessageData& data) { added.push_back(data.GetPointer<Object>()); },
                           Component::kClassId);
    // The fixture built the table before this handler was registered, so it has to be built again
    // for the handler to be found.
    BuildMessageDispatchTable();

    GameObject* go = MakeGameObject("Car");
    AddRecording<TestMeshFilter>(*go, "filter");
    auto* box = AddRecording<TestBoxCollider>(*go, "box");
    EXPECT_EQ(Journal(), (std::vector<std::string>{"filter:load8", "box:load8"}));
    // The filter hears of itself and of the box.
    ASSERT_EQ(added.size(), 2u);
    // There are two notices and not three: the transform was attached before any filter was there
    // to hear of it. The filter's own arrival is the first entry and the box is the second.
    EXPECT_EQ(added[1], box);
}

TEST_F(GameObjectTest, QueriesAnswerByDerivationAndFirstMatchWins)
{
    GameObject* go = MakeGameObject("Crate");
    auto* filter = AddRecording<TestMeshFilter>(*go, "filter");
    auto* box = AddRecording<TestBoxCollider>(*go, "box");
    auto* sphere = AddRecording<TestSphereCollider>(*go, "sphere");
    Transform* transform = go->GetTransform();

    EXPECT_EQ(Vorna::QueryComponentExactType(*go, Transform::kClassId), transform);
    // Every component derives from Component, so the first entry in the list answers, which is the
    // transform.
    EXPECT_EQ(Vorna::QueryComponentImplementation(*go, Component::kClassId), transform);
    EXPECT_EQ(Vorna::QueryComponentImplementation(*go, 56), box);  // Collider: the first one
    EXPECT_EQ(Vorna::QueryComponentExactType(*go, 56), nullptr);    // nothing is stored as Collider
    EXPECT_EQ(Vorna::QueryComponentExactType(*go, 135), sphere);
    EXPECT_EQ(Vorna::QueryComponentImplementation(*go, 8), nullptr);  // no Behaviour
    // The box and the sphere both derive from Collider, giving 2. Asking for Component counts all
    // four entries: transform, filter, box and sphere.
    EXPECT_EQ(Vorna::CountComponentsImplementing(*go, 56), 2);
    EXPECT_EQ(Vorna::CountComponentsImplementing(*go, Component::kClassId), 4);

    const int renderOrBody[] = {54, 33, -1};
    // Nothing here is a 54, so the filter matches through 33.
    EXPECT_EQ(Vorna::QueryComponentFromClassList(*go, renderOrBody, 3), filter);
    const int none[] = {8, 54};
    EXPECT_EQ(Vorna::QueryComponentFromClassList(*go, none, 2), nullptr);
}

TEST_F(GameObjectTest, QueryResolvesAnIdReferenceAndKeepsThePointer)
{
    GameObject* go = MakeGameObject("Lazy");
    auto* box = AddRecording<TestBoxCollider>(*go, "box");
    // Overwrites the resolved reference of the box, at index 1 after the transform, with a bare
    // id. The query must then look the object up, and it stores the pointer back in the pair.
    go->GetComponentPairs()[1].component.SetInstanceId(box->GetInstanceId());
    EXPECT_FALSE(go->GetComponentPairs()[1].component.IsResolved());
    EXPECT_EQ(Vorna::QueryComponentImplementation(*go, 56), box);
    EXPECT_TRUE(go->GetComponentPairs()[1].component.IsResolved());
}

TEST_F(GameObjectTest, SupportedMessagesAreTheUnionAndChangesAreAnnounced)
{
    GameObject* go = MakeGameObject("Ship");
    auto* a = NewObject<TestBoxCollider>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*a);
    // The mask has to be set before attaching, since attaching is what gathers it into the union.
    // AddRecording attaches at once, so it cannot be used here.
    a->supported = kSupportsCollisionStay;
    go->AttachComponent(*a);
    auto* b = NewObject<TestScript>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*b);
    b->supported = kSupportsAnimatorMove | kSupportsCollision2D;
    go->AttachComponent(*b);

    EXPECT_EQ(go->GetSupportedMessages(), uint32_t(kSupportsCollisionStay | kSupportsAnimatorMove | kSupportsCollision2D));
    // The first component is told the new union when the second one joins, not just the mask it
    // asked for itself.
    EXPECT_EQ(a->seenMasks.back(), go->GetSupportedMessages());

    // An unchanged mask is not announced again.
    const size_t seen = a->seenMasks.size();
    go->RecomputeSupportedMessages();
    EXPECT_EQ(a->seenMasks.size(), seen);

    // The union can shrink too: without the script only the box's own bit is left, and the box is
    // told again.
    go->DetachComponentAt(go->GetComponentIndex(*b));
    EXPECT_EQ(go->GetSupportedMessages(), uint32_t(kSupportsCollisionStay));
    EXPECT_EQ(a->seenMasks.back(), uint32_t(kSupportsCollisionStay));
    DestroySingleObject(b);

    // A game object being destroyed keeps a zero mask.
    go->MarkBeingDestroyed();
    // The box is still attached and still reports its bit, so the zero comes from the destruction
    // mark and not from an empty list.
    go->RecomputeSupportedMessages();
    EXPECT_EQ(go->GetSupportedMessages(), 0u);
}

TEST_F(GameObjectTest, TransformWantsChangeNoticesOnlyWhenSomeComponentHandlesThem)
{
    // The handler does nothing because its registration alone matters: it is what makes the box
    // count as a listener.
    RegisterMessageHandler(TestBoxCollider::kClassId, kOnTransformChanged, [](Object&, int, MessageData&) {}, 0);
    BuildMessageDispatchTable();

    GameObject* go = MakeGameObject("Plane");
    Transform* transform = go->GetTransform();
    EXPECT_EQ(transform->GetSupportedMessages(), 0u);
    EXPECT_FALSE(transform->HasTransformChangedListeners());

    AddRecording<TestBoxCollider>(*go, "box");
    // The box reports an empty mask of its own. It is the transform that reports the bit once some
    // component handles the message, and the game object's union picks it up from there.
    EXPECT_EQ(transform->GetSupportedMessages(), uint32_t(kSupportsTransformChanged));
    EXPECT_EQ(go->GetSupportedMessages() & kSupportsTransformChanged, uint32_t(kSupportsTransformChanged));
    EXPECT_TRUE(transform->HasTransformChangedListeners());
}

TEST_F(GameObjectTest, LayerOutsideZeroToThirtyOneIsRefused)
{
    static int layerNotices = 0;
    layerNotices = 0;
    RegisterMessageHandler(TestMeshFilter::kClassId, kOnLayersChanged,
                           [](Object&, int, MessageData&) { ++layerNotices; }, 0);
    BuildMessageDispatchTable();
    GameObject* go = MakeGameObject("Layered");
    AddRecording<TestMeshFilter>(*go, "filter");

    struct Case
    {
        int layer;
        bool accepted;
    };
    const Case cases[] = {{0, true}, {31, true}, {32, false}, {-1, false}, {1000, false}, {5, true}};
    // Holds the last accepted layer. After 31 is accepted, the refused 32, -1 and 1000 must all
    // leave 31 in place, until 5 replaces it.
    uint32_t expected = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layer);
        // A new capture for each case starts its count at zero, so one refusal means exactly one
        // message.
        LogCapture log;
        const int before = layerNotices;
        go->SetLayer(c.layer);
        if (c.accepted)
            expected = uint32_t(c.layer);
        EXPECT_EQ(go->GetLayer(), expected);
        // An accepted layer sends one notice and a refused one sends none, so components do not
        // react to a change that did not happen.
        EXPECT_EQ(layerNotices - before, c.accepted ? 1 : 0);
        EXPECT_EQ(log.Count(kLayerOutOfRange), c.accepted ? 0 : 1);
    }
}

TEST_F(GameObjectTest, TaggedAndUntaggedListsFollowTagsActivationAndDestruction)
{
    GameObjectManager* manager = Vorna::GetGameObjectManager();
    ASSERT_NE(manager, nullptr);
    GameObject* a = MakeGameObject("A");
    GameObject* b = MakeGameObject("B");
    GameObject* hidden = MakeGameObject("Hidden", false);
    // Both lists hold active objects in the order they were linked. The hidden one is inactive and
    // therefore missing.
    EXPECT_EQ(ListMembers(GameObjectManager::kUntaggedList), (std::vector<GameObject*>{a, b}));
    EXPECT_EQ(manager->Count(GameObjectManager::kTaggedList), 0);

    a->SetTag(5);
    EXPECT_EQ(ListMembers(GameObjectManager::kTaggedList), (std::vector<GameObject*>{a}));
    EXPECT_EQ(ListMembers(GameObjectManager::kUntaggedList), (std::vector<GameObject*>{b}));

    // An inactive object is in no list, whatever its tag; activation links it, newest last.
    hidden->SetTag(5);
    EXPECT_EQ(manager->Count(GameObjectManager::kTaggedList), 1);
    hidden->Activate();
    EXPECT_EQ(ListMembers(GameObjectManager::kTaggedList), (std::vector<GameObject*>{a, hidden}));

    // Back to untagged: moves and goes to the end.
    a->SetTag(0);
    EXPECT_EQ(ListMembers(GameObjectManager::kUntaggedList), (std::vector<GameObject*>{b, a}));
    EXPECT_EQ(ListMembers(GameObjectManager::kTaggedList), (std::vector<GameObject*>{hidden}));

    // Deactivation alone takes the object out of its list, though it still exists and keeps its
    // tag.
    b->Deactivate(0);
    EXPECT_EQ(ListMembers(GameObjectManager::kUntaggedList), (std::vector<GameObject*>{a}));

    // At this point the untagged list holds just a and the tagged list just hidden. Destroying
    // these two must unlink them, or the lists would keep pointers to freed objects.
    DestroySingleObject(a);
    DestroySingleObject(hidden);
    EXPECT_EQ(manager->Count(GameObjectManager::kUntaggedList), 0);
    EXPECT_EQ(manager->Count(GameObjectManager::kTaggedList), 0);
}

TEST_F(GameObjectTest, ComponentsTakeTheirNameFromTheGameObject)
{
    GameObject* go = MakeGameObject("Hull");
    Transform* transform = go->GetTransform();
    EXPECT_STREQ(transform->GetName(), "Hull");
    // A component stores no name of its own here: the call renames the game object, and so every
    // component attached to it.
    transform->SetName("Deck");
    EXPECT_STREQ(go->GetName(), "Deck");

    TestBoxCollider* detached = NewObject<TestBoxCollider>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*detached);
    EXPECT_STREQ(detached->GetName(), "BoxCollider");
    // Without a game object there is nothing to rename, so the call has no effect and the class
    // name is still returned.
    detached->SetName("ignored");
    EXPECT_STREQ(detached->GetName(), "BoxCollider");
}

TEST_F(GameObjectTest, HideFlagsReachEveryComponent)
{
    GameObject* go = MakeGameObject("Flagged");
    auto* box = AddRecording<TestBoxCollider>(*go, "box");
    // The flags change after the components were attached, so they must be pushed to the existing
    // ones, the transform included.
    go->SetHideFlags(9);
    EXPECT_EQ(box->GetHideFlags(), 9);
    EXPECT_EQ(go->GetTransform()->GetHideFlags(), 9);
}

TEST_F(GameObjectTest, MarkBeingDestroyedTellsEveryComponentInOrder)
{
    GameObject* go = MakeGameObject("Doomed", false);
    AddRecording<TestBoxCollider>(*go, "box");
    AddRecording<TestRigidbody>(*go, "body");
    // Drops the load0 entries that attaching wrote. The transform is no recording component, so it
    // will not appear in the journal below.
    Journal().clear();
    go->MarkBeingDestroyed();
    EXPECT_TRUE(go->IsBeingDestroyed());
    EXPECT_EQ(Journal(), (std::vector<std::string>{"box:willDestroy", "body:willDestroy"}));
}

// Destroying either side must not leave the other with a link to freed memory.
TEST_F(GameObjectTest, DestroyingAComponentOrTheGameObjectCutsTheLink)
{
    GameObject* go = MakeGameObject("Linked");
    auto* box = AddRecording<TestBoxCollider>(*go, "box");
    auto* body = AddRecording<TestRigidbody>(*go, "body");
    DestroySingleObject(box);
    // The transform and the body remain. The body has moved up into the place of the destroyed
    // box.
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentAt(1), body);

    Transform* transform = go->GetTransform();
    // Destroying the game object this way does not destroy its components: both are still read
    // below. Their links must be null, and the body falls back to its class name.
    DestroySingleObject(go);
    EXPECT_EQ(body->GetGameObject(), nullptr);
    EXPECT_EQ(transform->GetGameObject(), nullptr);
    EXPECT_STREQ(body->GetName(), "Rigidbody");
}

TEST_F(GameObjectTest, ResetClearsLayerAndTagButNotTheSwitch)
{
    GameObject* go = MakeGameObject("Reset");
    go->SetLayer(4);
    go->SetTag(2);
    go->Reset();
    EXPECT_EQ(go->GetLayer(), 0u);
    EXPECT_EQ(go->GetTag(), 0);
    // The object was active before the reset, so this shows that the switch was left as it was,
    // while layer and tag went back to 0.
    EXPECT_TRUE(go->IsSelfActive());
    EXPECT_FALSE(go->IsStatic());
}
