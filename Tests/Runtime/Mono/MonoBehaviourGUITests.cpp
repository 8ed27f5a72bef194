// A script behaviour's GUI pass through the GUI manager on the real
// runtime, with the engine's managed GUI around OnGUI: which behaviours get
// a pass, and what a throwing or aborting OnGUI leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Support/LogCapture.h"

// Called by the throwing fixture script: a clip pushed and never popped.
extern "C" __attribute__((visibility("default"))) void GUIPassPushClip()
{
    GUIState& state = GetGUIState();
    state.clip.Push(state.GetCurrentEvent(), Rectf(0, 0, 10, 10), Vector2f(), Vector2f(), false);
}

namespace
{
using behaviour_test::AddScript;
using behaviour_test::BehaviourWorld;
using behaviour_test::MakeGameObject;
using behaviour_test::MakeScript;
using behaviour_test::ReportsOf;
using Strings = std::vector<std::string>;

class MonoBehaviourGUITest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateGUIManager();
        GetGUIManager()->SetDialogQuery([]() -> Behaviour* { return nullptr; });
    }
    void TearDown() override { DestroyGUIManager(); }

    MonoBehaviour* Add(const char* script)
    {
        MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript(script));
        EXPECT_NE(behaviour, nullptr);
        return behaviour;
    }
    static void KeyDown()
    {
        InputEventRecord event;
        event.type = 4;
        GetGUIManager()->QueueEvent(event);
        GetGUIManager()->ProcessQueuedEvents();
    }
    static Strings Pass() { return {"OnGUI"}; }

    BehaviourWorld world;
};

TEST_F(MonoBehaviourGUITest, OnGUIRunsBetweenTheManagedBeginAndEnd)
{
    MonoBehaviour* layout = Add("GUIDraws");
    MonoBehaviour* plain = Add("GUIDraws");
    ASSERT_TRUE(layout && plain);
    EXPECT_TRUE(layout->GetGUINode().IsLinked());
    plain->SetUseGUILayout(false);
    KeyDown();
    // The layout pass and the key down for one, the key down alone for the
    // other.
    EXPECT_EQ(ReportsOf(layout->GetInstanceId()), (Strings{"OnGUI", "OnGUI"}));
    EXPECT_EQ(ReportsOf(plain->GetInstanceId()), Pass());
    EXPECT_EQ(GetGUIState().onGUIDepth, 0);
    EXPECT_EQ(GetGUIState().clip.GetCount(), 0u);

    // Disabled, it leaves the ring.
    plain->SetEnabled(false);
    EXPECT_FALSE(plain->GetGUINode().IsLinked());
}

TEST_F(MonoBehaviourGUITest, AThrowingOnGUIEndsThroughTheManagedGUIAndDispatchGoesOn)
{
    MonoBehaviour* throwing = Add("GUIThrows");
    MonoBehaviour* after = Add("GUIDraws");
    ASSERT_TRUE(throwing && after);
    throwing->SetUseGUILayout(false);
    after->SetUseGUILayout(false);
    LogCapture log;
    KeyDown();
    const int id = throwing->GetInstanceId();
    EXPECT_EQ(ReportsOf(id), Pass());
    EXPECT_EQ(log.Count("the GUI failed"), 1) << "logged, since the managed GUI did not handle it";
    // The clip it left pushed went without a word.
    EXPECT_EQ(GetGUIState().clip.GetCount(), 0u);
    EXPECT_EQ(log.Count("GUIClips"), 0);
    EXPECT_EQ(GetGUIState().onGUIDepth, 0);
    EXPECT_EQ(ReportsOf(after->GetInstanceId()), Pass());
}

TEST_F(MonoBehaviourGUITest, AnExceptionTheManagedGUIHandlesIsNotLogged)
{
    MonoBehaviour* aborting = Add("GUIAborts");
    ASSERT_NE(aborting, nullptr);
    aborting->SetUseGUILayout(false);
    LogCapture log;
    KeyDown();
    const int id = aborting->GetInstanceId();
    EXPECT_EQ(ReportsOf(id), Pass());
    for (const LogCapture::Entry& entry : log.Entries())
        ADD_FAILURE() << entry.message;
}
}  // namespace
