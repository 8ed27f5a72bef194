/*
 * Checks that one install call redirects both the core's and the scene's script queries, and that
 * installing null brings the built-in defaults back. The first test drives the engine by binding a
 * wrapper, waking a batch and destroying objects, and reads from RecordingBridge's log which slots
 * were reached. The second asks the defaults directly. Calls pile up in one list until it is
 * cleared, so the order of the steps is part of what is expected.
 */
#include "Runtime/Scene/ScriptingBridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Scene/SceneTestSupport.h"

using Vorna::Component;
using Vorna::GameObject;

namespace
{
// Records what each slot of the bridge was asked, so that a test can see
// which slots one install reached.
class RecordingBridge : public ScriptingBridge
{
public:
    uint32_t NewPinnedHandle(ScriptingObject*) override
    {
        calls.push_back("pin");
        // The default returns 0, so a handle of 77 can only have come from here.
        return 77;
    }
    int GetExecutionOrder(Object& behaviour) override
    {
        calls.push_back("order");
        // The object named by lateId gets the higher order and wakes after those with 0.
        return behaviour.GetInstanceId() == lateId ? 10 : 0;
    }
    bool IsBehaviourBeingDestroyed(Component&) override
    {
        calls.push_back("beingDestroyed");
        return false;
    }
    void OnGameObjectDestroyed(GameObject& gameObject) override
    {
        calls.push_back(std::string("destroyed ") + gameObject.GetName());
    }

    std::vector<std::string> calls;
    int32_t lateId = 0;
};

class ScriptingBridgeTest : public SceneTest
{
protected:
    // Two behaviours in one awake batch: the order their game objects' names
    // wake in. With a bridge, the first made gets the later execution order.
    std::vector<std::string> WakeTwoBehaviours(RecordingBridge* bridge)
    {
        // The game objects are inactive, so the waking under test is left to the queue.
        Component* first = Attach(*MakeGameObject("first", false), TestBehaviour::kClassId);
        Component* second = Attach(*MakeGameObject("second", false), TestBehaviour::kClassId);
        // Set before the behaviours are queued, because the bridge compares against it when asked
        // for their orders.
        if (bridge)
            bridge->lateId = first->GetInstanceId();
        // Drops what making and attaching the two may have logged, leaving just the batch.
        SceneJournal().clear();
        LoadedObjectAwakeQueue queue(kMemTempAlloc);
        queue.Add(*first);
        queue.Add(*second);
        queue.AwakeAll(kFinishLoadActivation);
        std::vector<std::string> woken;
        // Cuts an entry at its first dot: "first.MonoBehaviour:load0" would give "first". The
        // names used here must therefore contain no dot.
        for (const std::string& entry : SceneJournal())
            woken.push_back(entry.substr(0, entry.find('.')));
        return woken;
    }
};
}  // namespace

TEST_F(ScriptingBridgeTest, OneInstallReachesEverySlotAndNullRestoresTheDefaults)
{
    RecordingBridge bridge;
    InstallScriptingBridge(&bridge);
    EXPECT_EQ(&GetScriptingBridge(), &bridge);

    // The core's slots: wrapper binding and the awake order.
    EditorExtension* wrapped = NewRegistered();
    // A made-up address that serves as a token; nothing may read through it.
    wrapped->SetCachedScriptingObject(reinterpret_cast<ScriptingObject*>(0x4000));
    EXPECT_EQ(wrapped->GetScriptingGCHandle(), 77u);
    wrapped->SetCachedScriptingObject(nullptr);
    // "first" has order 10 and "second" 0, so they wake against the order of creation, the reverse
    // of the result with the defaults below.
    EXPECT_EQ(WakeTwoBehaviours(&bridge), (std::vector<std::string>{"second", "first"}));

    // The scene's: a destroyed hierarchy is announced to the bridge.
    GameObject* doomed = MakeGameObject("Doomed");
    Attach(*doomed, TestBehaviour::kClassId);
    // Index 0 is the transform, so this destroys just the behaviour. "Doomed" itself stays alive
    // and is not announced.
    DestroyObjectHighLevel(doomed->GetComponentAt(1));
    DestroyObjectHighLevel(MakeGameObject("Gone"));
    // The full log in order: one pin, one order query for each queued behaviour, then one entry
    // from each of the two destructions.
    EXPECT_EQ(bridge.calls, (std::vector<std::string>{"pin", "order", "order", "beingDestroyed", "destroyed Gone"}));

    // The bridge is a local object, so it has to be uninstalled before the test returns.
    InstallScriptingBridge(nullptr);
    bridge.calls.clear();
    EXPECT_NE(&GetScriptingBridge(), &bridge);
    wrapped->SetCachedScriptingObject(reinterpret_cast<ScriptingObject*>(0x5000));
    EXPECT_EQ(wrapped->GetScriptingGCHandle(), 0u);
    wrapped->SetCachedScriptingObject(nullptr);
    // Equal orders wake in descending instance id, and ids count down.
    EXPECT_EQ(WakeTwoBehaviours(nullptr), (std::vector<std::string>{"first", "second"}));
    DestroyObjectHighLevel(MakeGameObject("Unheard"));
    // Binding, waking and destroying were all repeated since the list was cleared, and none of
    // them reached the removed bridge.
    EXPECT_TRUE(bridge.calls.empty());
}

TEST_F(ScriptingBridgeTest, DefaultsAnswerAsAPlayerWithoutScripts)
{
    // Replaces the FakeScripting that SetUp installed, so the reference taken next is to the
    // defaults.
    InstallScriptingBridge(nullptr);
    ScriptingBridge& bridge = GetScriptingBridge();
    GameObject* go = MakeGameObject("Plain");
    Component* behaviour = Attach(*go, TestBehaviour::kClassId);
    // Two distinct made-up addresses: the defaults may compare them but must not read through
    // them.
    ScriptingClass* some = reinterpret_cast<ScriptingClass*>(0x10);
    ScriptingClass* other = reinterpret_cast<ScriptingClass*>(0x20);

    EXPECT_EQ(bridge.FindRuntimeScriptByClassName("Mover"), nullptr);
    EXPECT_EQ(bridge.FindScriptForClass(some), nullptr);
    EXPECT_EQ(bridge.GetScriptClass(*go), nullptr);
    EXPECT_EQ(bridge.GetScriptTypeStatus(*go), -1);
    EXPECT_FALSE(bridge.IsEditorScript(*go));
    dynamic_array<ScriptingClass*> required(kMemTempAlloc);
    bridge.GetRequiredComponents(some, required);
    EXPECT_TRUE(required.empty());

    EXPECT_TRUE(bridge.IsSubclassOf(some, some));
    EXPECT_FALSE(bridge.IsSubclassOf(some, other));
    // Null is not its own subclass, although any equal pair might seem to pass; FakeScripting
    // answers the same.
    EXPECT_FALSE(bridge.IsSubclassOf(nullptr, nullptr));
    EXPECT_STREQ(bridge.GetClassName(some), "");
    EXPECT_STREQ(bridge.GetClassNamespace(some), "");
    // 20 is a registered class id in this fixture, yet the defaults have no managed class for it.
    EXPECT_EQ(bridge.GetEngineClass(20), nullptr);
    EXPECT_EQ(bridge.GetEngineObjectClass(), nullptr);

    EXPECT_EQ(bridge.GetBehaviourScript(*behaviour), nullptr);
    EXPECT_EQ(bridge.GetBehaviourScriptInstanceId(*behaviour), 0);
    EXPECT_FALSE(bridge.IsBehaviourBeingDestroyed(*behaviour));
    EXPECT_EQ(bridge.GetBehaviourInstance(*behaviour), nullptr);
    EXPECT_EQ(bridge.GetBehaviourInstanceClass(*behaviour), nullptr);
    dynamic_array<ScriptingObject*> held(kMemTempAlloc);
    bridge.GetBehaviourHeldObjects(*behaviour, held);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(bridge.GetScriptFullClassName(*behaviour), "");
    EXPECT_TRUE(bridge.WillUnloadScriptableObject(*behaviour));
    EXPECT_EQ(GetBehaviourScriptClass(*behaviour), nullptr);

    int dummy = 0;
    EXPECT_EQ(bridge.LivenessBegin(nullptr, 8, [](ScriptingObject* const*, int, void*) {}, &dummy), nullptr);
    EXPECT_EQ(bridge.GetScriptingObjectInstanceId(reinterpret_cast<ScriptingObject*>(0x30)), 0);
    EXPECT_EQ(bridge.GetExecutionOrder(*behaviour), 0);
    // 0 means no handle, which is also what the wrapper in the first test reports once the bridge
    // is gone.
    EXPECT_EQ(bridge.NewPinnedHandle(reinterpret_cast<ScriptingObject*>(0x30)), 0u);
}
