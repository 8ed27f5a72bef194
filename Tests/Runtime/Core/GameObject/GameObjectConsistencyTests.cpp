/*
 * Tests the repair of component links that disagree after loading. The helpers write each side of
 * a link by hand, without AttachComponent, so a list entry and the component's own reference can
 * contradict each other. CheckConsistency then runs on the game object, or on a component for the
 * opposite case. Each test compares the logged messages, including the object they are logged
 * against, and then the component list that is left.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Tests/Runtime/Core/GameObject/GameObjectTestSupport.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
// The helpers avoid AttachComponent because it would set the component's link and wake it, which
// would hide the damage that these tests need.
class ConsistencyTest : public GameObjectTest
{
protected:
    // A game object as the reader leaves it: pairs filled, components' links
    // set from their own data, nothing else run.
    static GameObject* LoadedGameObject(const char* name)
    {
        GameObject* go = NewObject<GameObject>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*go);
        go->SetName(name);
        return go;
    }
    // Adds an entry to the owner's list, while the component itself points at `named`. Passing the
    // owner gives a sound link, another object gives a contradiction, and null gives a component
    // without a game object.
    template <class T>
    static T* LoadedComponent(GameObject& owner, GameObject* named)
    {
        T* component = NewObject<T>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*component);
        owner.GetComponentPairs().PushBack(
            Vorna::ComponentPair{T::kClassId, TaggedReference::FromInstanceId(component->GetInstanceId())});
        // Id 0 stands for no game object.
        component->GetGameObjectReference().SetInstanceId(named ? named->GetInstanceId() : 0);
        return component;
    }
    // Returns the messages in logged order and also checks the context of each one. A wrong
    // context fails the test but does not stop the collection.
    static std::vector<std::string> Messages(const LogContextRecorder& recorder, int context)
    {
        std::vector<std::string> messages;
        for (const auto& entry : recorder.Entries())
        {
            EXPECT_EQ(entry.context, context) << entry.message;
            messages.push_back(entry.message);
        }
        return messages;
    }
};
}  // namespace

TEST_F(ConsistencyTest, ASecondTransformMovesToAnOrphanGameObject)
{
    GameObject* go = LoadedGameObject("Twice");
    Transform* first = LoadedComponent<Transform>(*go, go);
    Transform* second = LoadedComponent<Transform>(*go, go);
    LoadedComponent<TestBoxCollider>(*go, go);

    LogContextRecorder recorder;
    go->CheckConsistency();
    EXPECT_EQ(Messages(recorder, go->GetInstanceId()), (std::vector<std::string>{kMultipleTransformsMovedToDummy}));

    // Three entries were listed and the second transform has left, so the first transform and the
    // box remain. The transform that comes first in the list keeps its place.
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetTransform(), first);
    // The extra transform is not destroyed: it gets a game object of its own, which lists it as
    // its single component, and it has no parent.
    GameObject* orphan = second->GetGameObject();
    ASSERT_NE(orphan, nullptr);
    ASSERT_NE(orphan, go);
    EXPECT_STREQ(orphan->GetName(), "!! ORPHAN TRANSFORM !!");
    EXPECT_EQ(orphan->GetComponentCount(), 1);
    EXPECT_EQ(orphan->GetTransform(), second);
    EXPECT_EQ(second->GetParent(), nullptr);
}

TEST_F(ConsistencyTest, APersistentGameObjectKeepsItsSecondTransform)
{
    GameObject* go = LoadedGameObject("Prefab");
    // Set before the check, because the flag selects the outcome: the duplicate is reported with a
    // different message and both transforms stay in the list.
    go->SetPersistentFlag(true);
    LoadedComponent<Transform>(*go, go);
    LoadedComponent<Transform>(*go, go);
    LogContextRecorder recorder;
    go->CheckConsistency();
    EXPECT_EQ(Messages(recorder, go->GetInstanceId()), (std::vector<std::string>{kMultipleTransformComponents}));
    EXPECT_EQ(go->GetComponentCount(), 2);
}

TEST_F(ConsistencyTest, AMissingTransformIsAdded)
{
    GameObject* go = LoadedGameObject("Bare");
    auto* box = LoadedComponent<TestBoxCollider>(*go, go);
    LogContextRecorder recorder;
    go->CheckConsistency();
    EXPECT_EQ(Messages(recorder, go->GetInstanceId()), (std::vector<std::string>{kTransformComponentMissing}));
    // The new transform is appended, so the box keeps index 0 and the transform lands at index 1
    // instead of the front.
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentAt(0), box);
    Transform* added = go->GetTransform();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetGameObject(), go);
    EXPECT_EQ(go->GetComponentClassIdAt(1), Transform::kClassId);
}

TEST_F(ConsistencyTest, BrokenLinksAreFixedOrRemoved)
{
    GameObject* go = LoadedGameObject("Broken");
    GameObject* other = LoadedGameObject("Other");
    LoadedComponent<Transform>(*go, go);
    // This component names no game object, so its link can be filled in. The next one names
    // another game object, so its entry is dropped from this list.
    auto* unowned = LoadedComponent<TestBoxCollider>(*go, nullptr);
    auto* stolen = LoadedComponent<TestRigidbody>(*go, other);
    // An entry whose object can not be had at all.
    go->GetComponentPairs().PushBack(Vorna::ComponentPair{33, TaggedReference::FromInstanceId(-9998)});
    // An entry that resolves to something that is not a component.
    GameObject* notAComponent = LoadedGameObject("NotAComponent");
    go->GetComponentPairs().PushBack(
        Vorna::ComponentPair{135, TaggedReference::FromInstanceId(notAComponent->GetInstanceId())});

    LogContextRecorder recorder;
    go->CheckConsistency();
    // The entry that cannot be loaded is fourth in the list but is reported first; the others
    // follow in list order. The SphereCollider name has to come from the class id stored in the
    // entry, since the object behind it is a game object.
    EXPECT_EQ(Messages(recorder, go->GetInstanceId()), (std::vector<std::string>{
                                                           "Component MeshFilter could not be loaded when loading "
                                                           "game object. Cleaning up!",
                                                           "Component (BoxCollider) has a broken GameObject "
                                                           "reference. Fixing!",
                                                           "Failed to load component (Rigidbody)! Removing it!",
                                                           "Failed to load component (SphereCollider)! Removing it!",
                                                       }));
    // Five entries minus the three removed leaves the transform and the box, whose link now points
    // here.
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentAt(1), unowned);
    EXPECT_EQ(unowned->GetGameObject(), go);
    EXPECT_EQ(stolen->GetHideFlags(), 13);
    // Removal from this list does not touch the component's own link, which still names the other
    // object.
    EXPECT_EQ(stolen->GetGameObject(), other);
}

TEST_F(ConsistencyTest, AComponentItsGameObjectDoesNotListIsReattachedOnce)
{
    GameObject* go = MakeGameObject("Owner");
    auto* filter = AddRecording<TestMeshFilter>(*go, "filter");
    auto* stray = NewObject<TestBoxCollider>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*stray);
    // Only the component's side of the link is set, the reverse of the cases above: the owner is
    // sound but does not list this component.
    stray->GetGameObjectReference().SetInstanceId(go->GetInstanceId());

    LogContextRecorder recorder;
    stray->CheckConsistency();
    stray->CheckConsistency();  // listed now: nothing more
    EXPECT_EQ(Messages(recorder, go->GetInstanceId()),
              (std::vector<std::string>{"CheckConsistency: GameObject does not reference component BoxCollider. Fixing."}));
    // The order is transform, filter, stray. The stray goes to the end, and the second check adds
    // no duplicate.
    ASSERT_EQ(go->GetComponentCount(), 3);
    EXPECT_EQ(go->GetComponentAt(1), filter);
    EXPECT_EQ(go->GetComponentAt(2), stray);

    // A detached component has nothing to check.
    auto* detached = NewObject<TestBoxCollider>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*detached);
    detached->CheckConsistency();
    // The count is still the one message from the stray, so the detached component logged nothing.
    EXPECT_EQ(recorder.Entries().size(), 1u);
}
