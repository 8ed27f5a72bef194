/*
 * Tests how switching a game object on or off spreads through a hierarchy and reaches its
 * components. The fixture builds root, middle and leaf with one recording component each. Those
 * components write to the shared journal, so an exact comparison with it checks who was told, in
 * what order, how often and with which mode. An object's own switch (IsSelfActive) is checked
 * apart from its effective state (IsActive), which also depends on its ancestors. The later tests
 * run code from inside component callbacks, to see that a change in progress refuses interference
 * and still completes.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/CoreMessages.h"
#include "Tests/Runtime/Core/GameObject/GameObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

using Vorna::GameObject;

namespace
{
// root → middle → leaf, each with one recording component.
class ActivationTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        root = MakeGameObject("root");
        middle = MakeGameObject("middle");
        leaf = MakeGameObject("leaf");
        Parent(*middle, *root);
        Parent(*leaf, *middle);
        rootPart = AddRecording<TestMeshFilter>(*root, "root");
        middlePart = AddRecording<TestMeshFilter>(*middle, "middle");
        leafPart = AddRecording<TestMeshFilter>(*leaf, "leaf");
        // The parts are attached to objects that are already active, so each has just logged a
        // load8. Clearing here leaves every test with only the events it causes itself.
        Journal().clear();
    }

    GameObject* root = nullptr;
    GameObject* middle = nullptr;
    GameObject* leaf = nullptr;
    TestMeshFilter* rootPart = nullptr;
    TestMeshFilter* middlePart = nullptr;
    TestMeshFilter* leafPart = nullptr;
};
}  // namespace

TEST_F(ActivationTest, DeactivatingAParentMakesDescendantsInactiveDeepestFirst)
{
    // A mode other than 0 makes the journal entries show that this argument travels down to the
    // leaf.
    root->Deactivate(3);
    for (GameObject* go : {root, middle, leaf})
    {
        SCOPED_TRACE(go->GetName());
        EXPECT_FALSE(go->IsActive());
        EXPECT_FALSE(go->GetTransform()->IsActive());
    }
    // Only the root's own switch moves. The two descendants are inactive through their ancestor,
    // and keeping their switches on is what lets a later activation of the root bring them back.
    EXPECT_FALSE(root->IsSelfActive());
    EXPECT_TRUE(middle->IsSelfActive());
    EXPECT_TRUE(leaf->IsSelfActive());
    // The transforms are told too; the mode is passed on.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"leaf:deactivate3", "middle:deactivate3", "root:deactivate3"}));
}

TEST_F(ActivationTest, ReactivatingWakesEveryComponentOnceWithActivationMode)
{
    root->Deactivate(0);
    Journal().clear();
    root->Activate();
    for (GameObject* go : {root, middle, leaf})
        EXPECT_TRUE(go->IsActive()) << go->GetName();
    // All in bucket 3, in the order the walk queued them: children first.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"leaf:load8", "middle:load8", "root:load8"}));

    Journal().clear();
    root->Activate();  // already active: nothing happens
    EXPECT_TRUE(Journal().empty());
}

TEST_F(ActivationTest, WakingFollowsTheBucketOrderAcrossTheSubtree)
{
    // These parts join while the hierarchy is off, so they log load0 now, which the clear below
    // drops. The script is attached first although it must wake last, so attachment order cannot
    // produce the expected result.
    root->Deactivate(0);
    AddRecording<TestScript>(*leaf, "leafScript");
    AddRecording<TestAnimator>(*root, "rootAnimator");
    AddRecording<TestRigidbody>(*root, "rootBody");
    AddRecording<TestRigidbody>(*leaf, "leafBody");
    Journal().clear();

    root->Activate();
    // Buckets come first and the walk second: both bodies wake before any mesh filter, and inside
    // a bucket the leaf comes before the root.
    EXPECT_EQ(Journal(), (std::vector<std::string>{
                             "leafBody:load8", "rootBody:load8",                       // bucket 2
                             "leaf:load8", "middle:load8", "root:load8",               // bucket 3
                             "rootAnimator:load8",                                     // bucket 4
                             "leafScript:load8",                                       // bucket 6
                         }));
}

TEST_F(ActivationTest, DeactivatingBelowAnInactiveAncestorTellsNoComponent)
{
    root->Deactivate(0);
    Journal().clear();
    // The middle is already inactive through the root, so its effective state does not change.
    // Only its switch goes off, and its components hear nothing.
    middle->SetActiveState(0);
    EXPECT_FALSE(middle->IsSelfActive());
    EXPECT_TRUE(Journal().empty());

    // Reactivating the root now wakes only the root: the middle keeps its own switch off.
    root->SetActiveState(1);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"root:load8"}));
    // The leaf's own switch is still on, but the middle above it is off, and one inactive ancestor
    // is enough.
    EXPECT_FALSE(leaf->IsActive());
}

TEST_F(ActivationTest, AComponentAddedWhileWakingIsWokenOnce)
{
    root->Deactivate(0);
    // The hook runs inside the middle's wake-up and attaches a new component to the object being
    // woken. Its label is set before attaching because AttachComponent triggers the FinishLoad
    // that writes the label to the journal.
    middlePart->onFinishLoad = [](TestMeshFilter& self, int mode) {
        if (mode != kFinishLoadActivation)
            return;
        auto* added = NewObject<TestBoxCollider>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*added);
        added->label = "added";
        self.GetGameObject()->AttachComponent(*added);
        // Removing the hook limits it to one addition, even if this component were woken again.
        self.onFinishLoad = nullptr;
    };
    Journal().clear();
    root->Activate();
    // The new part wakes within AttachComponent, so its entry falls between the middle, whose hook
    // added it, and the root. A second added:load8 would mean that the running walk had picked it
    // up again.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"leaf:load8", "middle:load8", "added:load8", "root:load8"}));
}

TEST_F(ActivationTest, ReentrantActivationIsRefusedAndTheOuterChangeCompletes)
{
    // The middle's component switches the middle back on while it goes off.
    struct Reenter : TestMeshFilter
    {
        using TestMeshFilter::TestMeshFilter;
        void Deactivate(int mode) override
        {
            // The base call comes first so that the journal entry is written before the nested
            // Activate is tried.
            TestMeshFilter::Deactivate(mode);
            GetGameObject()->Activate();
        }
    };
    Reenter* reenter = NewObject<Reenter>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*reenter);
    reenter->label = "reenter";
    middle->AttachComponent(*reenter);
    Journal().clear();

    LogCapture log;
    root->Deactivate(0);
    // One refusal is logged, for the single nested call. The flag that marks a change in progress
    // must then be down on both objects, or later changes to them would be refused as well.
    EXPECT_EQ(log.Count(kGameObjectAlreadyActivating), 1);
    EXPECT_FALSE(middle->IsActivating());
    EXPECT_FALSE(root->IsActivating());
    // The nested Activate must leave no trace: the middle ends inactive like the others, and the
    // journal below holds no load entry.
    for (GameObject* go : {root, middle, leaf})
        EXPECT_FALSE(go->IsActive()) << go->GetName();
    EXPECT_EQ(Journal(), (std::vector<std::string>{"leaf:deactivate0", "middle:deactivate0", "reenter:deactivate0",
                                                   "root:deactivate0"}));
}

TEST_F(ActivationTest, TheHierarchyCannotChangeWhileItsFatherIsActivating)
{
    struct Reparent : TestMeshFilter
    {
        using TestMeshFilter::TestMeshFilter;
        // Runs while the leaf is going off and tries to cut the leaf loose from the middle, which
        // is itself in the middle of its change.
        void Deactivate(int mode) override
        {
            TestMeshFilter::Deactivate(mode);
            result = GetGameObject()->GetTransform()->SetParent(nullptr);
        }
        // Starts as true, so a false afterwards shows both that the callback ran and that
        // SetParent refused.
        bool result = true;
    };
    Reparent* reparent = NewObject<Reparent>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*reparent);
    leaf->AttachComponent(*reparent);

    LogContextRecorder recorder;
    root->Deactivate(0);
    EXPECT_FALSE(reparent->result);
    EXPECT_EQ(leaf->GetTransform()->GetParent(), middle->GetTransform());
    ASSERT_EQ(recorder.Entries().size(), 1u);
    EXPECT_EQ(recorder.Entries()[0].message, kHierarchyChangeDuringActivation);
    // The log context is the transform that was to be moved, not the father that is changing.
    EXPECT_EQ(recorder.Entries()[0].context, leaf->GetTransform()->GetInstanceId());
}

TEST_F(ActivationTest, ReparentingUnderAnInactiveFatherDeactivatesTheSubtree)
{
    GameObject* off = MakeGameObject("off", false);
    Journal().clear();
    // The middle's switch stays on, but its new father is inactive. SetParent therefore has to
    // evaluate the moved subtree again, and it does so deepest first, with mode 0.
    ASSERT_TRUE(middle->GetTransform()->SetParent(off->GetTransform()));
    EXPECT_FALSE(middle->IsActive());
    EXPECT_FALSE(leaf->IsActive());
    EXPECT_EQ(Journal(), (std::vector<std::string>{"leaf:deactivate0", "middle:deactivate0"}));

    Journal().clear();
    // Moving back under the active root wakes the same two objects. The root was active
    // throughout, so it logs nothing.
    ASSERT_TRUE(middle->GetTransform()->SetParent(root->GetTransform()));
    EXPECT_TRUE(leaf->IsActive());
    EXPECT_EQ(Journal(), (std::vector<std::string>{"leaf:load8", "middle:load8"}));
}

TEST_F(ActivationTest, SetParentRefusesCyclesAndMovesToTheEnd)
{
    Transform* rootT = root->GetTransform();
    Transform* middleT = middle->GetTransform();
    // The leaf is a descendant of the root, so accepting it as father would close a loop. An
    // object as its own father is the shortest such loop, and is refused too.
    EXPECT_FALSE(rootT->SetParent(leaf->GetTransform()));
    EXPECT_FALSE(rootT->SetParent(rootT));
    EXPECT_EQ(rootT->GetParent(), nullptr);

    GameObject* second = MakeGameObject("second");
    Parent(*second, *root);
    ASSERT_EQ(rootT->GetChildCount(), 2);
    // The children go from middle, second to second, middle. The leaf travels with the middle and
    // keeps depth 2, counting the root as 0.
    ASSERT_TRUE(middleT->SetParent(rootT));  // the same father: to the end
    EXPECT_EQ(rootT->GetChild(0), second->GetTransform());
    EXPECT_EQ(rootT->GetChild(1), middleT);
    EXPECT_EQ(leaf->GetTransform()->GetDepth(), 2);
    EXPECT_EQ(&leaf->GetTransform()->GetRoot(), rootT);
}

TEST_F(ActivationTest, SetActiveRecursivelySetsEverySwitch)
{
    // With the lower switches off, a plain Activate on the root would wake the root alone. The
    // recursive call has to set all three switches and still wake each component just once.
    middle->Deactivate(0);
    leaf->Deactivate(0);
    root->SetActiveRecursively(false);
    Journal().clear();
    root->SetActiveRecursively(true);
    for (GameObject* go : {root, middle, leaf})
    {
        EXPECT_TRUE(go->IsSelfActive()) << go->GetName();
        EXPECT_TRUE(go->IsActive()) << go->GetName();
    }
    EXPECT_EQ(Journal(), (std::vector<std::string>{"leaf:load8", "middle:load8", "root:load8"}));
}

TEST_F(GameObjectTest, APersistentGameObjectIsNeverActive)
{
    GameObject* go = MakeGameObject("prefab", false);
    // The flag is set before activation, so Activate can turn the switch on while the effective
    // state stays off.
    go->SetPersistentFlag(true);
    go->Activate();
    EXPECT_TRUE(go->IsSelfActive());
    EXPECT_FALSE(go->IsActive());
}

TEST_F(GameObjectTest, RefreshActivationSkipsAnObjectNeverEvaluated)
{
    // Created directly instead of through MakeGameObject, so nothing has evaluated its active
    // state yet. A refresh must leave the cache unknown and not work out a first value.
    GameObject* go = NewObject<GameObject>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*go);
    EXPECT_EQ(go->GetActiveCache(), GameObject::kActiveCacheUnknown);
    go->RefreshActivation();
    EXPECT_EQ(go->GetActiveCache(), GameObject::kActiveCacheUnknown);
}
