// Windows through native contents: declaring, ordering, focus, routing of
// events, modal windows and dragging.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Runtime/IMGUI/GUIWindows/GUIWindows.h"
#include "Tests/Runtime/IMGUI/GUIDrawingTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using guitest::GUIDrawingTest;

/// Window contents by id; each call is traced as "id:type".
class FakeContents final : public GUIWindowContents
{
public:
    // The entry is written before the body runs, so it holds the event type the window was given,
    // even when the body then uses the event. A press on window 2 gives "2:0". A window with no
    // entry in bodies is traced and does nothing more.
    void CallWindowDelegate(GUIState& state, GUIWindow& window) override
    {
        trace.push_back(std::to_string(window.id) + ":" + std::to_string(state.GetCurrentEvent().type));
        auto it = bodies.find(window.id);
        if (it != bodies.end())
            it->second(state, window);
    }
    // Grows over the whole test, so a test that checks one event clears it first.
    std::vector<std::string> trace;
    // Looked up at call time, so a test may add or replace a body between two events.
    std::map<int, std::function<void(GUIState&, GUIWindow&)>> bodies;
};

class GUIWindowsTest : public GUIDrawingTest
{
protected:
    // The clip scope left open by the base set-up is closed here, because Layout opens and closes
    // its own one between BeginWindows and EndWindows. The contents are registered before the
    // windows are installed.
    void SetUp() override
    {
        GUIDrawingTest::SetUp();
        State().clip.EndOnGUI(Event());
        SetGUIWindowContents(&contents);
        InstallGUIWindows();
    }
    void TearDown() override
    {
        DestroyGUIState();  // the window set goes through the services
        UninstallGUIWindows();
        // The registered pointer refers to a member of this fixture, so it has to be cleared
        // before the fixture goes away.
        SetGUIWindowContents(nullptr);
        GUIDrawingTest::TearDown();
    }
    /// The event with its pointer, made current.
    void Send(int type, Vector2f mouse = Vector2f(-100, -100))
    {
        // The default pointer (-100, -100) lies outside every rect declared in these tests, so a
        // layout event sent without a position touches no window.
        InputEventRecord event;
        event.type = type;
        event.mousePosition = mouse;
        State().SetEvent(event);
    }
    /// A layout pass that declares the windows: BeginWindows, the
    /// declarations, EndWindows.
    void Layout(const std::vector<std::pair<int, Rectf>>& windows, bool modalFirst = false)
    {
        Send(kGUILayout);
        GUIWindows::BeginWindows(State(), true, false);
        State().clip.BeginOnGUI(Event());
        bool first = true;
        for (const auto& [id, rect] : windows)
        {
            // With modalFirst, just the first pair becomes the modal window; the later ones are
            // declared as ordinary windows.
            GUIWindows::DoWindow(State(), id, rect, nullptr, Content("w"), nullptr, nullptr, nullptr, false,
                                 modalFirst && first);
            first = false;
        }
        // Closed before EndWindows, the reverse of the order in which the two scopes were opened.
        State().clip.EndOnGUI(Event());
        GUIWindows::EndWindows(State(), false);
    }
    /// An event through the windows as the manager sends it around the
    /// behaviours; the event type afterwards.
    int Through(int type, Vector2f mouse)
    {
        Send(type, mouse);
        GUIWindows::BeginWindows(State(), true, false);
        // Read between the two calls, at the point where the behaviours would get the event.
        // kGUIUsed here means a window took it, and kGUIIgnore means a modal window kept it from
        // them.
        const int behind = Event().type;
        GUIWindows::EndWindows(State(), false);
        return behind;
    }
    // Front to back: the window in front is the first element, as the click tests show.
    std::vector<int> Order()
    {
        std::vector<int> ids;
        for (const auto& window : State().windows->windows)
            ids.push_back(window->id);
        return ids;
    }
    // Dereferences the window set without a check, so call it after a window has been declared.
    GUIWindowState& Set() { return *State().windows; }

    FakeContents contents;
};

TEST_F(GUIWindowsTest, AClickBringsAWindowToTheFrontAndFocusesItOutsideClearsTheFocus)
{
    // The windows overlap in the square from (50, 50) to (100, 100). The first one declared starts
    // in front.
    Layout({{1, Rectf(0, 0, 100, 100)}, {2, Rectf(50, 50, 100, 100)}});
    EXPECT_EQ(Order(), (std::vector<int>{1, 2}));
    contents.trace.clear();
    // (120, 120) lies in window 2 alone, which covers 50 to 150 on both axes.
    Through(kGUIMouseDown, Vector2f(120, 120));
    EXPECT_EQ(Order(), (std::vector<int>{2, 1}));
    EXPECT_EQ(Set().focusedWindow, 2);
    // Window 1 is not called for a press that lands on window 2.
    EXPECT_EQ(contents.trace, (std::vector<std::string>{"2:0"}));
    // The overlap goes to the front window.
    Through(kGUIMouseDown, Vector2f(75, 75));
    EXPECT_EQ(Set().focusedWindow, 2);
    // (10, 10) is outside window 2, so the window behind takes the click and comes forward.
    Through(kGUIMouseDown, Vector2f(10, 10));
    EXPECT_EQ(Set().focusedWindow, 1);
    EXPECT_EQ(Order(), (std::vector<int>{1, 2}));
    Through(kGUIMouseDown, Vector2f(500, 500));
    // -1 stands for no focused window.
    EXPECT_EQ(Set().focusedWindow, -1);
}

TEST_F(GUIWindowsTest, AWindowNotDeclaredInALayoutPassDisappearsWithItsFocus)
{
    Layout({{1, Rectf(0, 0, 100, 100)}, {2, Rectf(200, 0, 100, 100)}});
    Through(kGUIMouseDown, Vector2f(250, 50));
    ASSERT_EQ(Set().focusedWindow, 2);
    // Declaring the same windows again must not disturb the focus; leaving one out, as the next
    // pass does, must.
    Layout({{1, Rectf(0, 0, 100, 100)}, {2, Rectf(200, 0, 100, 100)}});
    EXPECT_EQ(Set().focusedWindow, 2);
    Layout({{1, Rectf(0, 0, 100, 100)}});
    EXPECT_EQ(Order(), (std::vector<int>{1}));
    EXPECT_EQ(Set().focusedWindow, -1);
    // Asking for an id that is no longer there gives an empty rect.
    EXPECT_EQ(GUIWindows::GetWindowRect(State(), 2), Rectf(0, 0, 0, 0));
}

TEST_F(GUIWindowsTest, TwoModalWindowsAtOnceAreRefused)
{
    LogCapture log;
    Send(kGUILayout);
    GUIWindows::DoWindow(State(), 1, Rectf(0, 0, 10, 10), nullptr, Content("a"), nullptr, nullptr, nullptr, false,
                         true);
    const Rectf client(5, 6, 7, 8);
    // The refused window hands back the very rect it was given, so the caller's layout goes on
    // with usable numbers.
    EXPECT_EQ(GUIWindows::DoWindow(State(), 2, client, nullptr, Content("b"), nullptr, nullptr, nullptr, false, true),
              client);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, kGUITwoModalWindows);
    EXPECT_EQ(Set().modalWindow->id, 1);
    // The modal window lives in its own slot, apart from the list, and the refused one was not
    // added to either.
    EXPECT_TRUE(Set().windows.empty());
    // A listed window asked to be modal while another is stays listed.
    GUIWindows::DoWindow(State(), 3, client, nullptr, Content("c"), nullptr, nullptr, nullptr, false, false);
    // Window 3 is already listed here, which gives a different message from the refusal of a new
    // window above.
    GUIWindows::DoWindow(State(), 3, client, nullptr, Content("c"), nullptr, nullptr, nullptr, false, true);
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[1].message, kGUIModalWindowsAtOnce);
    EXPECT_EQ(Order(), (std::vector<int>{3}));
    EXPECT_EQ(Set().modalWindow->id, 1);
    // Without a modal window a listed one leaves the list for the slot.
    Set().modalWindow.reset();
    GUIWindows::DoWindow(State(), 3, client, nullptr, Content("c"), nullptr, nullptr, nullptr, false, true);
    EXPECT_EQ(Set().modalWindow->id, 3);
    // The window is moved rather than copied: it must not be in the slot and in the list at once.
    EXPECT_TRUE(Set().windows.empty());
    EXPECT_TRUE(GUIWindows::HasModalWindow(State()));
}

TEST_F(GUIWindowsTest, WithAModalWindowEveryClickGoesToItAndNothingBehindSeesIt)
{
    // The modal window 9 covers 100 to 150 on both axes, while the clicks below at (10, 10) lie
    // inside window 1.
    Layout({{9, Rectf(100, 100, 50, 50)}, {1, Rectf(0, 0, 80, 80)}}, true);
    ASSERT_TRUE(GUIWindows::HasModalWindow(State()));
    contents.trace.clear();
    EXPECT_EQ(Through(kGUIMouseDown, Vector2f(10, 10)), kGUIIgnore);
    // Window 1 is under the pointer but is not called; the modal window gets the press and the
    // focus.
    EXPECT_EQ(contents.trace, (std::vector<std::string>{"9:0"}));
    EXPECT_EQ(Set().focusedWindow, 9);
    EXPECT_EQ(Through(kGUIScrollWheel, Vector2f(10, 10)), kGUIIgnore);
    EXPECT_EQ(Through(kGUIMouseUp, Vector2f(10, 10)), kGUIIgnore);
    // A control holding the capture still sees its mouse up.
    State().controls->hotControl = 5;
    // Same event as the ignored mouse up above; the non-zero hotControl is the one difference.
    // Swallowing it would leave the control without its release.
    EXPECT_EQ(Through(kGUIMouseUp, Vector2f(10, 10)), kGUIMouseUp);
    State().controls->hotControl = 0;
    // The repaint: no hover for anything behind.
    Send(kGUIRepaint, Vector2f(500, 500));
    GUIWindows::BeginWindows(State(), true, false);
    EXPECT_FALSE(State().controls->hoverAllowed);
    // This test does not go on to EndWindows, so the flag is put back by hand.
    State().controls->hoverAllowed = true;
}

TEST_F(GUIWindowsTest, DraggingUnderAScaledMatrixMovesTheWindowInItsOwnCoordinates)
{
    Matrix4x4f scale;
    scale.SetIdentity();
    scale.Get(0, 0) = 2;
    scale.Get(1, 1) = 2;
    auto declare = [&] {
        Send(kGUILayout);
        GUIWindows::BeginWindows(State(), true, false);
        State().clip.BeginOnGUI(Event());
        // The matrix has to be set before DoWindow, since the window works in the coordinates in
        // force when it is declared.
        State().clip.SetMatrix(Event(), scale);
        GUIWindows::DoWindow(State(), 1, Rectf(10, 10, 50, 20), nullptr, Content("w"), nullptr, nullptr, nullptr,
                             false, false);
        State().clip.EndOnGUI(Event());
        GUIWindows::EndWindows(State(), false);
    };
    contents.bodies[1] = [](GUIState& state, GUIWindow&) {
        // The drag area is far larger than the window, so a press anywhere inside the window
        // starts a drag.
        GUIWindows::DragWindow(state, Rectf(0, 0, 10000, 10000));
    };
    declare();
    // (30, 30) on screen is (15, 15) in the window's coordinates: inside.
    EXPECT_EQ(Through(kGUIMouseDown, Vector2f(30, 30)), kGUIUsed);
    // The press takes the capture, which is given up again at the mouse up below.
    EXPECT_NE(State().controls->hotControl, 0);
    // On screen the window covers y from 20 to 60, so the pointer at y 70 has already left it; the
    // captured drag still arrives.
    EXPECT_EQ(Through(kGUIMouseDrag, Vector2f(50, 70)), kGUIUsed);
    // The pointer moved by (20, 40) on screen, which is (10, 20) at scale 2, so (10, 10) becomes
    // (20, 30). The size stays.
    EXPECT_EQ(GUIWindows::GetWindowRect(State(), 1), Rectf(20, 30, 50, 20));
    EXPECT_EQ(Through(kGUIMouseUp, Vector2f(50, 70)), kGUIUsed);
    EXPECT_EQ(State().controls->hotControl, 0);
    // Moved: the next declaration keeps the dragged rect.
    declare();
    EXPECT_EQ(GUIWindows::GetWindowRect(State(), 1), Rectf(20, 30, 50, 20));
    // The dragged rect outlives one declaration. That one used up the mark, so this one goes back
    // to the declared rect.
    declare();
    EXPECT_EQ(GUIWindows::GetWindowRect(State(), 1), Rectf(10, 10, 50, 20));
}

TEST_F(GUIWindowsTest, DragWindowOutsideADelegateIsAnError)
{
    LogCapture log;
    Send(kGUIMouseDown, Vector2f(1, 1));
    GUIWindows::DragWindow(State(), Rectf(0, 0, 100, 100));
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, kGUIDragWindowOutsideCallback);
    // The call is reported and leaves the event unused.
    EXPECT_EQ(Event().type, kGUIMouseDown);
}

TEST_F(GUIWindowsTest, OrderingMovingAndHover)
{
    Layout({{1, Rectf(0, 0, 100, 100)}, {2, Rectf(200, 0, 100, 100)}, {3, Rectf(400, 0, 100, 100)}});
    EXPECT_EQ(Order(), (std::vector<int>{1, 2, 3}));
    GUIWindows::BringWindowToFront(State(), 3);
    // The depths were 0, 1 and 2, so going one below the smallest gives -1.
    EXPECT_EQ(Set().FindWindow(3)->depth, -1);
    GUIWindows::BringWindowToBack(State(), 1);
    EXPECT_EQ(Set().FindWindow(1)->depth, 2);  // max(0, largest 1) + 1
    GUIWindows::BringWindowToFront(State(), 42);  // no such window
    Layout({{1, Rectf(0, 0, 100, 100)}, {2, Rectf(200, 0, 100, 100)}, {3, Rectf(400, 0, 100, 100)}});
    // Depths -1, 1 and 2 for windows 3, 2 and 1 sort into this order, and the pass numbers them
    // again from 0.
    EXPECT_EQ(Order(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(Set().FindWindow(3)->depth, 0);
    // Moving marks the window: the next declaration keeps the rect.
    GUIWindows::MoveWindow(State(), 2, Rectf(210, 5, 100, 100));
    EXPECT_TRUE(Set().FindWindow(2)->moved);
    Layout({{1, Rectf(0, 0, 100, 100)}, {2, Rectf(200, 0, 100, 100)}, {3, Rectf(400, 0, 100, 100)}});
    EXPECT_EQ(GUIWindows::GetWindowRect(State(), 2), Rectf(210, 5, 100, 100));
    // The declaration above cleared the mark, so this checks that an equal rect does not set it
    // again.
    GUIWindows::MoveWindow(State(), 2, Rectf(210, 5, 100, 100));  // unchanged: not marked
    EXPECT_FALSE(Set().FindWindow(2)->moved);
    // Focus: only the modal window may be focused while there is one.
    GUIWindows::FocusWindow(State(), 2);
    EXPECT_EQ(Set().focusedWindow, 2);
    GUIWindows::UnfocusWindow(State());
    EXPECT_EQ(Set().focusedWindow, -1);
    // Hover: only the window under the pointer, and only during its call.
    std::map<int, bool> hover;
    for (int id : {1, 2, 3})
        contents.bodies[id] = [&hover](GUIState& state, GUIWindow& window) {
            hover[window.id] = state.controls->hoverAllowed;
        };
    // Window 2 now covers x from 210 to 310 after its move, so the pointer is over it.
    Send(kGUIRepaint, Vector2f(250, 50));
    GUIWindows::BeginWindows(State(), true, false);
    EXPECT_FALSE(State().controls->hoverAllowed);  // the pointer is over a window
    GUIWindows::EndWindows(State(), false);
    EXPECT_EQ(hover, (std::map<int, bool>{{1, false}, {2, true}, {3, false}}));
    // EndWindows gives the permission back once the windows are done.
    EXPECT_TRUE(State().controls->hoverAllowed);
    // x 150 falls in the gap between window 1, which ends at 100, and window 2, which starts at
    // 210.
    Send(kGUIRepaint, Vector2f(150, 50));
    GUIWindows::BeginWindows(State(), true, false);
    EXPECT_TRUE(State().controls->hoverAllowed);
}

TEST_F(GUIWindowsTest, TheWindowServicesServeTheGUIState)
{
    Layout({{4, Rectf(0, 0, 100, 100)}});
    Through(kGUIMouseDown, Vector2f(5, 5));
    GUIWindowServices* services = GetGUIWindowServices();
    ASSERT_NE(services, nullptr);
    // Compares addresses: the service must give the window's own state object and not a copy.
    EXPECT_EQ(services->GetFocusedWindowState(), &Set().FindWindow(4)->objectState);
    EXPECT_EQ(services->GetCurrentWindowId(), -1);
    int inside = 0;
    // The id is read during the call, because outside a delegate the service answers -1.
    contents.bodies[4] = [&](GUIState&, GUIWindow&) { inside = services->GetCurrentWindowId(); };
    Through(kGUIMouseDown, Vector2f(5, 5));
    EXPECT_EQ(inside, 4);
    services->UnfocusWindow();
    EXPECT_EQ(services->GetFocusedWindowState(), nullptr);
}
}  // namespace
