#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Tests/Runtime/Core/GameObject/GameObjectTestSupport.h"

using Vorna::GameObject;
using Strings = std::vector<std::string>;

namespace
{
Strings& Calls()
{
    static Strings calls;
    return calls;
}

// A script behaviour (MonoBehaviour's id) that enters one manager under an
// execution order, records its calls, and may act from inside them.
class ProbeBehaviour : public Behaviour
{
public:
    static constexpr int kClassId = 114;
    explicit ProbeBehaviour(int label) : Behaviour(label) {}
    int GetClassIdVirtual() const override { return kClassId; }

    void Update() override { Called("update"); }
    void FixedUpdate() override { Called("fixed"); }
    void LateUpdate() override { Called("late"); }

    std::string name;
    int executionOrder = 0;
    BaseBehaviourManager* (*manager)() = &GetBehaviourManager;
    std::function<void(ProbeBehaviour&)> onCall;
    int adds = 0;
    int removes = 0;
    BehaviourListNode node{this};

protected:
    void AddToManager() override
    {
        ++adds;
        if (BaseBehaviourManager* m = manager())
            m->AddBehaviour(node, executionOrder);
    }
    void RemoveFromManager() override
    {
        ++removes;
        BaseBehaviourManager::RemoveBehaviour(node);
    }

private:
    void Called(const char* what)
    {
        Calls().push_back(name + ":" + what);
        // The hook may destroy this behaviour: take it out first.
        if (auto hook = std::exchange(onCall, nullptr))
            hook(*this);
    }
};

class BehaviourTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        InitializeBehaviourManagers();
        Calls().clear();
    }
    void TearDown() override
    {
        GameObjectTest::TearDown();  // destroys the behaviours first
        CleanupBehaviourManagers();
        Calls().clear();
    }

    /// A behaviour on its own active game object, unless one is given.
    static ProbeBehaviour& Make(const char* name, int executionOrder = 0, GameObject* gameObject = nullptr,
                                bool enabled = true)
    {
        if (!gameObject)
            gameObject = MakeGameObject(name);
        auto* behaviour = NewObject<ProbeBehaviour>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*behaviour);
        behaviour->name = name;
        behaviour->executionOrder = executionOrder;
        behaviour->EnabledField() = enabled ? 1 : 0;
        gameObject->AttachComponent(*behaviour);
        return *behaviour;
    }

    static Strings Pass(BaseBehaviourManager* (*manager)() = &GetBehaviourManager)
    {
        Calls().clear();
        manager()->Update();
        return Calls();
    }
};
}  // namespace

// --- The registration rule ---

TEST_F(BehaviourTest, RegisteredExactlyWhileEnabledAndActive)
{
    ProbeBehaviour& b = Make("B");
    EXPECT_TRUE(b.IsRegistered());
    EXPECT_EQ(b.adds, 1);
    GameObject& gameObject = *b.GetGameObject();

    struct Step
    {
        const char* name;
        std::function<void()> action;
        bool enabled;
        bool registered;
        int adds;
        int removes;
    };
    const Step steps[] = {
        {"enabling again changes nothing", [&] { b.SetEnabled(true); }, true, true, 1, 0},
        {"disable", [&] { b.SetEnabled(false); }, false, false, 1, 1},
        {"disabling again changes nothing", [&] { b.SetEnabled(false); }, false, false, 1, 1},
        {"deactivate while disabled", [&] { gameObject.Deactivate(0); }, false, false, 1, 1},
        {"enable while inactive stores the flag only", [&] { b.SetEnabled(true); }, true, false, 1, 1},
        {"activating registers", [&] { gameObject.Activate(); }, true, true, 2, 1},
        {"deactivate", [&] { gameObject.Deactivate(0); }, true, false, 2, 2},
        {"activate", [&] { gameObject.Activate(); }, true, true, 3, 2},
        {"a load while registered changes nothing", [&] { b.FinishLoad(kFinishLoadActivation); }, true, true, 3, 2},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.action();
        EXPECT_EQ(b.GetEnabled(), step.enabled);
        EXPECT_EQ(b.IsRegistered(), step.registered);
        EXPECT_EQ(b.adds, step.adds);
        EXPECT_EQ(b.removes, step.removes);
        EXPECT_EQ(GetBehaviourManager()->GetMemberCount(), step.registered ? 1 : 0);
    }
}

TEST_F(BehaviourTest, AnInactiveFatherKeepsABehaviourUnregistered)
{
    GameObject& father = *MakeGameObject("Father");
    GameObject& child = *MakeGameObject("Child");
    ASSERT_TRUE(child.GetTransform()->SetParent(father.GetTransform()));
    father.Deactivate(0);
    ProbeBehaviour& b = Make("B", 0, &child);
    EXPECT_FALSE(b.IsRegistered());
    EXPECT_EQ(b.adds, 0);
    father.Activate();
    EXPECT_TRUE(b.IsRegistered());
    EXPECT_EQ(Pass(), Strings{"B:update"});
}

TEST_F(BehaviourTest, AttachedDisabledIsNotRegistered)
{
    ProbeBehaviour& b = Make("B", 0, nullptr, false);
    EXPECT_FALSE(b.IsRegistered());
    EXPECT_EQ(b.adds + b.removes, 0);
    EXPECT_EQ(Pass(), Strings{});
}

TEST_F(BehaviourTest, DestroyingARegisteredBehaviourLeavesItsList)
{
    ProbeBehaviour& b = Make("B");
    Make("C");
    DestroySingleObject(&b);
    EXPECT_EQ(GetBehaviourManager()->GetMemberCount(), 1);
    EXPECT_EQ(Pass(), Strings{"C:update"});
}

// --- The managers ---

TEST_F(BehaviourTest, EachManagerCallsItsOwnOperation)
{
    struct Case
    {
        BaseBehaviourManager* (*manager)();
        const char* call;
    };
    const Case cases[] = {
        {&GetBehaviourManager, "B:update"},
        {&GetFixedBehaviourManager, "B:fixed"},
        {&GetLateBehaviourManager, "B:late"},
        {&GetUpdateManager, "B:update"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        ProbeBehaviour& b = Make("B");
        b.SetEnabled(false);
        b.manager = c.manager;
        b.SetEnabled(true);
        for (const Case& other : cases)
            EXPECT_EQ(Pass(other.manager), other.manager == c.manager ? Strings{c.call} : Strings{});
        DestroySingleObject(&b);
    }
}

TEST_F(BehaviourTest, ManagersExistBetweenTheClassCallbacks)
{
    BaseBehaviourManager* managers[] = {GetBehaviourManager(), GetFixedBehaviourManager(), GetLateBehaviourManager(),
                                        GetUpdateManager()};
    for (BaseBehaviourManager* m : managers)
        EXPECT_NE(m, nullptr);
    EXPECT_NE(managers[0], managers[1]);
    EXPECT_NE(managers[1], managers[2]);
    EXPECT_NE(managers[0], managers[3]);
    CleanupBehaviourManagers();
    EXPECT_EQ(GetBehaviourManager(), nullptr);
    EXPECT_EQ(GetUpdateManager(), nullptr);
    InitializeBehaviourManagers();

    // Behaviour's binding carries them, and no factory: the class is abstract.
    const ClassBinding& binding = GetBehaviourClassBinding();
    EXPECT_EQ(binding.classId, 8);
    EXPECT_STREQ(binding.name, "Behaviour");
    EXPECT_EQ(binding.factory, nullptr);
    EXPECT_EQ(binding.initialize, &InitializeBehaviourManagers);
    EXPECT_EQ(binding.cleanup, &CleanupBehaviourManagers);
}

TEST_F(BehaviourTest, MembersRunByExecutionOrderThenInsertion)
{
    Make("zero-a", 0);
    Make("late", 10);
    Make("early", -1);
    Make("zero-b", 0);
    Make("very-early", -100);
    Make("early-b", -1);
    const Strings expected{"very-early:update", "early:update", "early-b:update", "zero-a:update",
                           "zero-b:update",     "late:update"};
    EXPECT_EQ(Pass(), expected);
    EXPECT_EQ(Pass(), expected) << "a pass keeps the order for the next";
    EXPECT_EQ(GetBehaviourManager()->GetSlotCount(), 4);
}

// A table of what members do to the lists during a pass. Members A, B, C, D
// (order 0, in that order) are registered; the actor does the mutation from
// inside its own call in the first pass.
TEST_F(BehaviourTest, ListsTolerateMutationsDuringAPass)
{
    struct Case
    {
        const char* name;
        const char* actor;
        std::function<void(ProbeBehaviour& actor, ProbeBehaviour* members[4])> mutate;
        Strings firstPass;
        Strings secondPass;
    };
    const Case cases[] = {
        {"a behaviour enabled during the pass waits for the next",
         "A", [](ProbeBehaviour&, ProbeBehaviour**) { Make("E"); },
         {"A", "B", "C", "D"}, {"A", "B", "C", "D", "E"}},
        {"disabled before its turn: not called",
         "A", [](ProbeBehaviour&, ProbeBehaviour** m) { m[2]->SetEnabled(false); },
         {"A", "B", "D"}, {"A", "B", "D"}},
        {"disabled after its turn: called this pass only",
         "C", [](ProbeBehaviour&, ProbeBehaviour** m) { m[0]->SetEnabled(false); },
         {"A", "B", "C", "D"}, {"B", "C", "D"}},
        {"disables itself",
         "B", [](ProbeBehaviour& self, ProbeBehaviour**) { self.SetEnabled(false); },
         {"A", "B", "C", "D"}, {"A", "C", "D"}},
        {"destroys itself; the next member still runs",
         "B", [](ProbeBehaviour& self, ProbeBehaviour**) { DestroySingleObject(&self); },
         {"A", "B", "C", "D"}, {"A", "C", "D"}},
        {"destroys a later member",
         "A", [](ProbeBehaviour&, ProbeBehaviour** m) { DestroySingleObject(m[1]); },
         {"A", "C", "D"}, {"A", "C", "D"}},
        {"destroys an earlier member",
         "D", [](ProbeBehaviour&, ProbeBehaviour** m) { DestroySingleObject(m[0]); },
         {"A", "B", "C", "D"}, {"B", "C", "D"}},
        {"deactivates a later member's game object",
         "A", [](ProbeBehaviour&, ProbeBehaviour** m) { m[3]->GetGameObject()->Deactivate(0); },
         {"A", "B", "C"}, {"A", "B", "C"}},
        {"re-enabling a later member before its turn moves it to pending",
         "A",
         [](ProbeBehaviour&, ProbeBehaviour** m) {
             m[1]->SetEnabled(false);
             m[1]->SetEnabled(true);
         },
         {"A", "C", "D"}, {"A", "C", "D", "B"}},
        {"re-enabling itself runs it last from the next pass",
         "A",
         [](ProbeBehaviour& self, ProbeBehaviour**) {
             self.SetEnabled(false);
             self.SetEnabled(true);
         },
         {"A", "B", "C", "D"}, {"B", "C", "D", "A"}},
        {"a new higher order: its slot is visited, its member waits",
         "B", [](ProbeBehaviour&, ProbeBehaviour**) { Make("High", 7); },
         {"A", "B", "C", "D"}, {"A", "B", "C", "D", "High"}},
        {"a new lower order runs first from the next pass",
         "D", [](ProbeBehaviour&, ProbeBehaviour**) { Make("Low", -7); },
         {"A", "B", "C", "D"}, {"Low", "A", "B", "C", "D"}},
        {"destroys a later member's whole game object",
         "A", [](ProbeBehaviour&, ProbeBehaviour** m) {
             GameObject* gameObject = m[2]->GetGameObject();
             DestroySingleObject(m[2]);
             DestroySingleObject(gameObject);
         },
         {"A", "B", "D"}, {"A", "B", "D"}},
    };
    const auto names = [](const Strings& calls) {
        Strings out;
        for (const std::string& call : calls)
            out.push_back(call.substr(0, call.find(':')));
        return out;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProbeBehaviour* members[4] = {&Make("A"), &Make("B"), &Make("C"), &Make("D")};
        ProbeBehaviour* actor = nullptr;
        for (ProbeBehaviour* m : members)
            if (m->name == c.actor)
                actor = m;
        ASSERT_NE(actor, nullptr);
        const auto mutate = c.mutate;
        actor->onCall = [&members, mutate](ProbeBehaviour& self) { mutate(self, members); };

        EXPECT_EQ(names(Pass()), c.firstPass);
        EXPECT_EQ(names(Pass()), c.secondPass);

        // A fresh manager for the next case.
        DestroyAllRegisteredObjects();
        EXPECT_EQ(GetBehaviourManager()->GetMemberCount(), 0);
        CleanupBehaviourManagers();
        InitializeBehaviourManagers();
    }
}

// The managers may go before the last behaviours (shut-down order): every
// node is unlinked then, so neither a later removal nor the behaviour's
// destruction touches the released heads.
TEST_F(BehaviourTest, DestroyingAManagerUnlinksItsMembers)
{
    ProbeBehaviour& active = Make("Active");
    ProbeBehaviour& other = Make("Other", 3);
    Pass();  // Active and Other move to the active lists
    ProbeBehaviour& pending = Make("Pending");
    ASSERT_TRUE(active.node.IsLinked());
    ASSERT_TRUE(pending.node.IsLinked());

    CleanupBehaviourManagers();
    for (ProbeBehaviour* b : {&active, &other, &pending})
    {
        SCOPED_TRACE(b->name);
        EXPECT_FALSE(b->node.IsLinked());
        EXPECT_EQ(b->node.previous, nullptr);
    }
    active.SetEnabled(false);        // removal of an unlinked node
    DestroySingleObject(&other);     // destruction of an unlinked node
    DestroySingleObject(&pending);
    InitializeBehaviourManagers();
    active.SetEnabled(true);
    EXPECT_EQ(Pass(), Strings{"Active:update"});
}

TEST_F(BehaviourTest, RemovingAnUnlinkedNodeIsHarmless)
{
    ProbeBehaviour& b = Make("B", 0, nullptr, false);
    BaseBehaviourManager::RemoveBehaviour(b.node);
    EXPECT_FALSE(b.node.IsLinked());
    // Adding twice moves rather than duplicates.
    GetBehaviourManager()->AddBehaviour(b.node, 0);
    GetBehaviourManager()->AddBehaviour(b.node, 4);
    EXPECT_EQ(GetBehaviourManager()->GetMemberCount(), 1);
    EXPECT_EQ(Pass(), Strings{"B:update"});
    BaseBehaviourManager::RemoveBehaviour(b.node);
}
