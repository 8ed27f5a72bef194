// GUI windows on the real runtime: windows a script behaviour declares from
// its GUI method get their contents through the managed GUI's
// CallWindowDelegate, with the window current, in each pass of the GUI
// manager; a click brings its window to the front; a window's exception
// ends through the managed GUI.
#include <gtest/gtest.h>

#include <mono/metadata/loader.h>

#include <string>
#include <vector>

#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIWindows/GUIWindows.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Support/LogCapture.h"

// Called by the fixture's window functions.
extern "C" __attribute__((visibility("default"))) int GUIWindowTestCurrentWindow()
{
    GUIWindowServices* services = GetGUIWindowServices();
    return services ? services->GetCurrentWindowId() : -2;
}

extern "C" __attribute__((visibility("default"))) int GUIWindowTestEventType()
{
    return GetGUIState().GetCurrentEvent().type;
}

namespace
{
using behaviour_test::AddScript;
using behaviour_test::BehaviourWorld;
using behaviour_test::MakeGameObject;
using behaviour_test::MakeScript;
using behaviour_test::ReportsOf;
using Strings = std::vector<std::string>;

// The fixture's declaration, as the managed GUI's window binding makes it.
void DeclareWindow(int32_t id, float x, float y, float width, float height, MonoObject* func, int32_t forceRect)
{
    GUIWindows::DoWindow(GetGUIState(), id, Rectf(x, y, width, height), func, GUIContent(), nullptr, nullptr,
                         nullptr, forceRect != 0, false);
}

class GUIWindowDelegateTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        mono_add_internal_call("LifeCycle.GUIWindowProbe::DeclareWindow",
                               reinterpret_cast<const void*>(&DeclareWindow));
    }
    void SetUp() override
    {
        InstallGUIWindows();
        CreateGUIManager();
        GetGUIManager()->SetDialogQuery([]() -> Behaviour* { return nullptr; });
    }
    void TearDown() override
    {
        DestroyGUIManager();  // its window set goes through the window services
        UninstallGUIWindows();
    }

    MonoBehaviour* Add(const char* script)
    {
        MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript(script));
        EXPECT_NE(behaviour, nullptr);
        return behaviour;
    }
    static void Send(int type, Vector2f mouse)
    {
        InputEventRecord event;
        event.type = type;
        event.mousePosition = mouse;
        GetGUIManager()->QueueEvent(event);
        GetGUIManager()->ProcessQueuedEvents();
    }
    /// What the windows reported, without the behaviour's own pass.
    static Strings WindowReports(int instanceId)
    {
        Strings lines;
        for (const std::string& line : ReportsOf(instanceId))
            if (line != "OnGUI")
                lines.push_back(line);
        return lines;
    }
    static GUIWindowState& Windows() { return *GetGUIManager()->GetKeyboardState().windows; }
    static std::vector<int> Order()
    {
        std::vector<int> ids;
        for (const auto& window : Windows().windows)
            ids.push_back(window->id);
        return ids;
    }
    static Strings Call(int id, const char* event)
    {
        return {"Window " + std::to_string(id) + " current " + std::to_string(id) + " event " + event};
    }
    static Strings Concat(std::initializer_list<Strings> parts)
    {
        Strings all;
        for (const Strings& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    BehaviourWorld world;
};

TEST_F(GUIWindowDelegateTest, DeclaredWindowsRunTheirFunctionsWithTheirIdsAndAClickBringsOneToTheFront)
{
    MonoBehaviour* owner = Add("GUIDeclaresWindows");
    ASSERT_NE(owner, nullptr);
    const int id = owner->GetInstanceId();
    // The click lies in window 2 only. The layout pass runs both windows
    // front to back, in declaration order; the click runs window 2 alone.
    Send(kGUIMouseDown, Vector2f(160, 120));
    EXPECT_EQ(WindowReports(id), Concat({Call(1, "8"), Call(2, "8"), Call(2, "0")}));
    EXPECT_EQ(Order(), (std::vector<int>{2, 1}));
    EXPECT_EQ(Windows().focusedWindow, 2);
    // The script references went after the event.
    for (const auto& window : Windows().windows)
        EXPECT_EQ(window->delegate, 0u);

    // The repaint's layout pass goes front to back, its drawing back to
    // front: window 2 is now drawn last, over window 1.
    behaviour_test::ClearReports();
    GetGUIManager()->Repaint();
    EXPECT_EQ(WindowReports(id), Concat({Call(2, "8"), Call(1, "8"), Call(1, "7"), Call(2, "7")}));

    // Where the windows overlap the front one takes the click; outside both
    // the focus goes.
    behaviour_test::ClearReports();
    Send(kGUIMouseDown, Vector2f(75, 75));
    EXPECT_EQ(WindowReports(id), Concat({Call(2, "8"), Call(1, "8"), Call(2, "0")}));
    EXPECT_EQ(Windows().focusedWindow, 2);
    Send(kGUIMouseDown, Vector2f(10, 10));
    EXPECT_EQ(Order(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Windows().focusedWindow, 1);
    Send(kGUIMouseDown, Vector2f(400, 400));
    EXPECT_EQ(Windows().focusedWindow, -1);
    EXPECT_EQ(GetGUIState().clip.GetCount(), 0u);
}

TEST_F(GUIWindowDelegateTest, AWindowsExceptionEndsThroughTheManagedGUIAndIsLoggedUnlessItTakesIt)
{
    MonoBehaviour* owner = Add("GUIWindowThrows");
    ASSERT_NE(owner, nullptr);
    const int id = owner->GetInstanceId();
    LogCapture log;
    Send(kGUIKeyDown, Vector2f(-100, -100));
    EXPECT_EQ(WindowReports(id),
              (Strings{"Window 3 current 3 event 8", "Window 4 current 4 event 8"}));
    EXPECT_EQ(log.Count("the window failed"), 1) << "logged, since the managed GUI did not take it";
    EXPECT_EQ(log.Count("GUIAbortException"), 0);
    // Dispatch went on: the behaviour saw the key down after its windows.
    const Strings all = ReportsOf(id);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "OnGUI");
    EXPECT_EQ(GetGUIState().clip.GetCount(), 0u);
    EXPECT_EQ(GetGUIState().onGUIDepth, 0);
    ASSERT_NE(GetGUIManager()->GetKeyboardState().windows, nullptr);
    EXPECT_EQ(Windows().currentWindow, nullptr);
}
}  // namespace
