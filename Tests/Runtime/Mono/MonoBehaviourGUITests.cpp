// A script behaviour's GUI pass through the GUI manager on the real
// runtime: the managed GUI's begin and end around OnGUI, with their
// arguments, and what a throwing OnGUI leaves behind. The fixtures' engine
// assembly carries a stand-in for the managed GUI that reports each call.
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
    static Strings Pass(int id, int layout)
    {
        const std::string begin = "BeginGUI 0 " + std::to_string(id) + " " + std::to_string(layout);
        return {begin, "OnGUI", "EndGUI " + std::to_string(layout)};
    }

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
    Strings twice = Pass(layout->GetInstanceId(), 1);
    const Strings once = Pass(layout->GetInstanceId(), 1);
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(ReportsOf(layout->GetInstanceId()), twice);
    EXPECT_EQ(ReportsOf(plain->GetInstanceId()), Pass(plain->GetInstanceId(), 0));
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
    EXPECT_EQ(ReportsOf(id), (Strings{"BeginGUI 0 " + std::to_string(id) + " 0", "OnGUI",
                                      "EndGUIFromException InvalidOperationException"}));
    EXPECT_EQ(log.Count("the GUI failed"), 1) << "logged, since the managed GUI did not handle it";
    // The clip it left pushed went without a word.
    EXPECT_EQ(GetGUIState().clip.GetCount(), 0u);
    EXPECT_EQ(log.Count("GUIClips"), 0);
    EXPECT_EQ(GetGUIState().onGUIDepth, 0);
    EXPECT_EQ(ReportsOf(after->GetInstanceId()), Pass(after->GetInstanceId(), 0));
}

TEST_F(MonoBehaviourGUITest, AnExceptionTheManagedGUIHandlesIsNotLogged)
{
    MonoBehaviour* aborting = Add("GUIAborts");
    ASSERT_NE(aborting, nullptr);
    aborting->SetUseGUILayout(false);
    LogCapture log;
    KeyDown();
    const int id = aborting->GetInstanceId();
    EXPECT_EQ(ReportsOf(id), (Strings{"BeginGUI 0 " + std::to_string(id) + " 0", "OnGUI",
                                      "EndGUIFromException GUITestAbortException"}));
    EXPECT_EQ(log.Count("aborted"), 0);
    for (const LogCapture::Entry& entry : log.Entries())
        ADD_FAILURE() << entry.message;
}
}  // namespace
