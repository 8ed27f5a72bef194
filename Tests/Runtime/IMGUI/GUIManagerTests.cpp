// The GUI manager with native fake behaviours and a recording window set:
// the order of dispatch by depth, the layout pass, used events, focus,
// the locked cursor, the authorization dialog, the queue, repaints, Tab
// navigation and the button mask.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/Platform/GuiEventQueue.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Scene/Behaviour.h"
#include "Tests/Runtime/IMGUI/GUITestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
// Drives the GUI manager with fake behaviours and compares the order of everything it calls.
// FakeRunner adds a line for each pass it is asked to run, and the recording window set adds its
// own lines to the same vector, so one trace shows behaviours and windows interleaved. s_Trace
// points at the running fixture's vector and must be set before anything is dispatched. Most tests
// make behaviours, send an event through Dispatch or call Repaint, and then compare the trace or
// the keyboard state the manager keeps between events.
std::vector<std::string>* s_Trace = nullptr;

/// A behaviour that draws GUI natively: it records each pass and may act.
class FakeGUIBehaviour : public Behaviour
{
public:
    explicit FakeGUIBehaviour(int label) : Behaviour(label) {}

    std::string name;
    bool useLayout = true;
    int32_t depth = 1;   // what its GUI sets as the GUI depth
    bool tracePosition = false;
    // Called in each pass, the layout pass included, once the id list is open and the depth is
    // set. A callback meant for one kind of event has to check the type itself.
    std::function<void(GUIState&)> onGUI;
    // Kept between passes; the runner also hands it to the manager through GetObjectGUIState.
    ObjectGUIState ids;
    // Links back to the behaviour. Destroying the behaviour takes the node out of the ring, which
    // the tests rely on.
    BehaviourListNode node{this};

protected:
    // It joins the GUI's ring by hand, not through the behaviour managers.
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

// The event type is the index into the names, 0 to 12; anything outside that range gives "?"
// instead of reading past the table.
const char* TypeName(int32_t type)
{
    static const char* const kNames[] = {"down", "up", "move", "drag", "key", "keyup", "scroll",
                                         "repaint", "layout", "9", "10", "ignore", "used"};
    return type >= 0 && type <= 12 ? kNames[type] : "?";
}

// Stands between the manager and the fakes. Its static_cast is valid because the behaviours it is
// given, the dialog included, all come from Make.
class FakeRunner final : public GUIBehaviourRunner
{
public:
    bool UsesGUILayout(Behaviour& behaviour) override { return Fake(behaviour).useLayout; }
    bool Run(Behaviour& behaviour, bool useLayout) override
    {
        FakeGUIBehaviour& fake = Fake(behaviour);
        GUIState& state = GetGUIState();
        state.BeginBehaviourGUI(fake.ids);
        InputEventRecord& event = state.GetCurrentEvent();
        std::string line = fake.name + ":" + TypeName(event.type) + (useLayout ? "" : " (no layout)");
        if (fake.tracePosition)
        {
            char text[64];
            std::snprintf(text, sizeof(text), " at %g,%g", event.mousePosition.x, event.mousePosition.y);
            line += text;
        }
        // Recorded before onGUI runs, so the line shows the type as it arrived, even if the
        // callback then marks the event used.
        s_Trace->push_back(line);
        // The manager learns a fake's depth through the GUI state during a run, as it would from a
        // real GUI; Make does not pass it to the manager.
        state.depth = fake.depth;
        if (fake.onGUI)
            fake.onGUI(state);
        state.EndBehaviourGUI(false);
        // True tells the manager that the event is used up, which ends the walk to the behaviours
        // behind.
        return state.GetCurrentEvent().type == kGUIUsed;
    }
    ObjectGUIState* GetObjectGUIState(Behaviour& behaviour) override { return &Fake(behaviour).ids; }

private:
    static FakeGUIBehaviour& Fake(Behaviour& behaviour) { return static_cast<FakeGUIBehaviour&>(behaviour); }
};

// s_Dialog and s_Now are globals because the query functions given to the manager capture nothing.
// They are read at each call, so a test can change them between events.
Behaviour* s_Dialog = nullptr;
double s_Now = 0.0;

class LockingScreen final : public ScreenManager
{
public:
    bool GetLockCursor() const override { return true; }
};

class GUIManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The object model comes first, since the behaviours are objects in it. The manager is
        // created before the runner, the dialog query and the clock are set, because they are
        // stored on it.
        StartTestObjectModel({});
        s_Trace = &trace;
        s_Dialog = nullptr;
        s_Now = 0.0;
        CreateGUIManager();
        InstallGUIWindowServices(&windows);
        Manager().SetBehaviourRunner(&runner);
        Manager().SetDialogQuery([] { return s_Dialog; });
        Manager().SetRealtimeSource([] { return s_Now; });
    }
    void TearDown() override
    {
        // The manager goes first, while the windows and the object model still exist.
        DestroyGUIManager();
        InstallGUIWindowServices(nullptr);
        StopTestObjectModel();
        s_Trace = nullptr;
    }
    static GUIManager& Manager() { return *GetGUIManager(); }

    FakeGUIBehaviour& Make(const std::string& name, int32_t depth, bool useLayout = true, bool join = true)
    {
        auto* behaviour = NewObject<FakeGUIBehaviour>(kMemBaseObject);
        // Registers the object under an id, which FindLoadedObject needs to find it later.
        AllocateInstanceIdAndInsert(*behaviour);
        behaviour->name = name;
        behaviour->depth = depth;
        behaviour->useLayout = useLayout;
        // Without join the behaviour exists but is not in the ring: the dialog reaches the manager
        // through the query instead, and a late joiner is added during a dispatch.
        if (join)
            Manager().AddGUIBehaviour(behaviour->node);
        return *behaviour;
    }
    static InputEventRecord Event(int32_t type, float x = 0, float y = 0)
    {
        InputEventRecord event;
        event.type = type;
        event.mousePosition = Vector2f(x, y);
        return event;
    }
    /// Queues the event, drains the queue; the trace of just that.
    std::vector<std::string> Dispatch(const InputEventRecord& event)
    {
        // The lines are returned as a copy, but trace keeps them until the next clear, so tests
        // may also read further lines from it directly.
        trace.clear();
        Manager().QueueEvent(event);
        Manager().ProcessQueuedEvents();
        return trace;
    }
    std::vector<std::string> Repaint()
    {
        trace.clear();
        // Goes straight to the manager without the queue.
        Manager().Repaint();
        return trace;
    }

    std::vector<std::string> trace;
    guitest::RecordingWindows windows{trace};
    FakeRunner runner;
};

using Strings = std::vector<std::string>;

TEST_F(GUIManagerTest, EventsGoFrontToBackAndRepaintsBackToFront)
{
    Make("A", -5);
    Make("B", 5);
    // The layout pass visits both behaviours before the real event does. The mouse down then
    // reaches A at -5 before the windows and B at 5 once they have begun.
    EXPECT_EQ(Dispatch(Event(kGUIMouseDown)),
              (Strings{"BeginWindows clip ignoreModal", "A:layout", "B:layout", "EndWindows ignoreModal", "A:down",
                       "BeginWindows clip ignoreModal", "B:down", "EndWindows ignoreModal", "ReleaseScriptReferences"}));
    // The layout order stays front to back. Only the repaint itself is reversed, B before A, so
    // that what is in front is drawn last.
    EXPECT_EQ(Repaint(),
              (Strings{"BeginWindows clip ignoreModal", "A:layout", "B:layout", "EndWindows ignoreModal",
                       "BeginWindows clip ignoreModal", "B:repaint", "EndWindows ignoreModal", "A:repaint",
                       "ReleaseScriptReferences"}));
    // The callbacks, sorted by depth.
    ASSERT_EQ(Manager().GetCallbacks().size(), 2u);
    EXPECT_EQ(Manager().GetCallbacks()[0].depth, -5);
    EXPECT_EQ(Manager().GetCallbacks()[1].depth, 5);
}

TEST_F(GUIManagerTest, WindowsSlotInByDepth)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> depths;
        bool modal;
        Strings event;    // after the layout pass
        Strings repaint;  // after the layout pass
    };
    // In the first case b0 at -2 gets the event before the windows begin, and b1 at 0 after that.
    // In the second both depths are positive, so the windows begin first. With a modal window they
    // begin first even though b0 is at -1, and the repaint ends with EndModalWindow.
    const Case cases[] = {
        {"all in front of the windows", {-2, 0}, false,
         {"b0:down", "BeginWindows clip ignoreModal", "b1:down", "EndWindows ignoreModal"},
         {"BeginWindows clip ignoreModal", "b1:repaint", "EndWindows ignoreModal", "b0:repaint"}},
        {"all behind the windows", {1, 3}, false,
         {"BeginWindows clip ignoreModal", "b0:down", "EndWindows ignoreModal", "b1:down"},
         {"BeginWindows clip ignoreModal", "b1:repaint", "b0:repaint", "EndWindows ignoreModal"}},
        {"a modal window takes the event first", {-1, 2}, true,
         {"BeginWindows clip", "b0:down", "EndWindows", "b1:down"},
         {"BeginWindows clip", "b1:repaint", "EndWindows", "b0:repaint", "EndModalWindow"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new manager starts with an empty ring, so the behaviours of the previous case take no
        // part. The runner and the dialog query were set on the old manager and have to be set
        // again.
        DestroyGUIManager();
        CreateGUIManager();
        Manager().SetBehaviourRunner(&runner);
        Manager().SetDialogQuery([] { return s_Dialog; });
        windows.hasModal = c.modal;
        for (size_t i = 0; i < c.depths.size(); ++i)
            Make("b" + std::to_string(i), c.depths[i]);
        // The length of the layout pass: BeginWindows, one line per behaviour and EndWindows, so 4
        // lines for two behaviours. The comparisons below skip these and the final
        // ReleaseScriptReferences.
        const size_t layout = 2 + c.depths.size();
        Strings event = Dispatch(Event(kGUIMouseDown));
        // Guards the iterator range below, which would be invalid for a shorter trace.
        ASSERT_GE(event.size(), layout + 1);
        EXPECT_EQ(Strings(event.begin() + long(layout), event.end() - 1), c.event);
        Strings repaint = Repaint();
        EXPECT_EQ(Strings(repaint.begin() + long(layout), repaint.end() - 1), c.repaint);
    }
    windows.hasModal = false;
}

TEST_F(GUIManagerTest, BehavioursWithoutLayoutRunFirstAndCanStopTheWalk)
{
    Make("A", 0);
    // Made after A with the same depth, yet it runs first: a behaviour without layout comes ahead
    // of the layout pass.
    FakeGUIBehaviour& plain = Make("P", 0, false);
    EXPECT_EQ(Dispatch(Event(kGUIKeyDown)),
              (Strings{"P:key (no layout)", "BeginWindows clip ignoreModal", "A:layout", "EndWindows ignoreModal",
                       "BeginWindows clip ignoreModal", "A:key", "EndWindows ignoreModal", "ReleaseScriptReferences"}));
    EXPECT_EQ(Repaint()[0], "P:repaint (no layout)");

    plain.onGUI = [](GUIState& state) { state.GetCurrentEvent().type = kGUIUsed; };
    Manager().GetKeyboardState().keyboardControl = 42;
    // P uses the mouse down. A still gets its layout pass, but no "A:down" follows.
    EXPECT_EQ(Dispatch(Event(kGUIMouseDown)),
              (Strings{"P:down (no layout)", "BeginWindows clip ignoreModal", "A:layout", "EndWindows ignoreModal",
                       "ReleaseScriptReferences"}));
    EXPECT_EQ(Manager().GetKeyboardState().keyboardControl, 42) << "a used mouse down keeps the focus";
    EXPECT_TRUE(Manager().GetMouseUsedByGUI());
}

TEST_F(GUIManagerTest, AMouseDownNothingUsesDropsTheKeyboardFocus)
{
    FakeGUIBehaviour& a = Make("A", 0);
    Manager().GetKeyboardState().keyboardControl = 42;
    // An unused mouse up keeps the focus at 42; the unused mouse down after it sets it to 0.
    Dispatch(Event(kGUIMouseUp));
    EXPECT_EQ(Manager().GetKeyboardState().keyboardControl, 42);
    EXPECT_FALSE(Manager().GetMouseUsedByGUI());
    Dispatch(Event(kGUIMouseDown));
    EXPECT_EQ(Manager().GetKeyboardState().keyboardControl, 0);

    // A control that uses the mouse up leaves the mouse marked used.
    a.onGUI = [](GUIState& state) {
        // The type is checked because the callback also runs in the layout pass, where marking the
        // event used is not what this test is about.
        if (state.GetCurrentEvent().type == kGUIMouseUp)
            state.GetCurrentEvent().type = kGUIUsed;
    };
    Dispatch(Event(kGUIMouseUp));
    EXPECT_TRUE(Manager().GetMouseUsedByGUI());
    ASSERT_NE(GetPlayerLoopHooks().getGUIMouseUsed, nullptr);
    EXPECT_TRUE(GetPlayerLoopHooks().getGUIMouseUsed());
    Repaint();
    EXPECT_FALSE(Manager().GetMouseUsedByGUI()) << "a repaint clears it";
}

TEST_F(GUIManagerTest, ALockedCursorPutsEveryEventFarAway)
{
    Make("A", 0).tracePosition = true;
    SetScreenManagerFactory([]() -> std::unique_ptr<ScreenManager> { return std::make_unique<LockingScreen>(); });
    InitScreenManager();
    EXPECT_EQ(Dispatch(Event(kGUIMouseDown, 12, 34))[1], "A:layout at -10000,-10000");
    EXPECT_EQ(trace[4], "A:down at -10000,-10000");
    // The move would otherwise give the repaint its position, 50,60. The lock overrides that too.
    Manager().QueueEvent(Event(kGUIMouseMove, 50, 60));
    EXPECT_EQ(Repaint()[4], "A:repaint at -10000,-10000");
    // Releasing the screen manager unlocks the cursor, so the next event arrives at its own 12,34.
    ReleaseScreenManager();
    SetScreenManagerFactory(nullptr);
    EXPECT_EQ(Dispatch(Event(kGUIMouseDown, 12, 34))[4], "A:down at 12,34");
}

TEST_F(GUIManagerTest, APendingAuthorizationDialogAloneSeesEvents)
{
    Make("A", 0);
    Make("P", 0, false);
    // Not in the ring, so the passes it gets below can come from the dialog query alone.
    FakeGUIBehaviour& dialog = Make("Dialog", 0, true, false);
    s_Dialog = &dialog;
    // P is shut out as well, although it would normally run before the layout pass.
    EXPECT_EQ(Dispatch(Event(kGUIMouseDown)),
              (Strings{"BeginWindows clip ignoreModal", "Dialog:layout", "EndWindows ignoreModal",
                       "BeginWindows clip ignoreModal", "Dialog:down", "EndWindows ignoreModal",
                       "ReleaseScriptReferences"}));
    EXPECT_EQ(Repaint()[4], "Dialog:repaint");
    // Seven lines are the dialog's layout, its repaint and the closing release, which leaves no
    // room for A or P.
    EXPECT_EQ(trace.size(), 7u);
    s_Dialog = nullptr;
    EXPECT_EQ(Dispatch(Event(kGUIMouseDown))[0], "P:down (no layout)");
}

TEST_F(GUIManagerTest, WithoutBehavioursNothingIsTouched)
{
    FakeGUIBehaviour& a = Make("A", 0);
    a.onGUI = [](GUIState& state) { state.GetCurrentEvent().type = kGUIUsed; };
    Dispatch(Event(kGUIMouseDown));
    // The flag must be true at this point, or the check below that it is cleared would prove
    // nothing.
    ASSERT_TRUE(Manager().GetMouseUsedByGUI());
    DestroySingleObject(&a);  // leaves the ring

    GUIKeyboardState& saved = Manager().GetKeyboardState();
    saved.keyboardControl = 17;
    saved.showKeyboardFocus = false;
    saved.namedControls = std::make_unique<GUINamedControls>();
    (*saved.namedControls)["name"] = GUINamedControl{17, -1};
    // The addresses are compared at the end, so names that were moved out, or replaced by an equal
    // map, would be noticed.
    const GUINamedControls* names = saved.namedControls.get();
    auto* windowSet = reinterpret_cast<GUIWindowState*>(&saved);  // a token the fake never reads
    saved.windows = windowSet;

    EXPECT_EQ(Dispatch(Event(kGUIMouseDown)), Strings{});
    EXPECT_EQ(Repaint(), Strings{});
    EXPECT_FALSE(Manager().GetMouseUsedByGUI());
    EXPECT_EQ(saved.keyboardControl, 17);
    EXPECT_FALSE(saved.showKeyboardFocus);
    EXPECT_EQ(saved.namedControls.get(), names);
    EXPECT_EQ(saved.windows, windowSet);
    // The saved window pointer was not moved into the GUI state: with no behaviours, the exchange
    // around an event does not take place.
    EXPECT_EQ(GetGUIState().windows, nullptr);
    // The token does not point at a window state, so it is taken out before TearDown destroys the
    // manager.
    saved.windows = nullptr;
}

TEST_F(GUIManagerTest, TheKeyboardStateMovesInAndOutAroundEachEvent)
{
    FakeGUIBehaviour& a = Make("A", 0);
    GUIKeyboardState& saved = Manager().GetKeyboardState();
    saved.keyboardControl = 5;
    saved.showKeyboardFocus = false;
    int32_t seen = -1;
    bool focusShown = true;
    a.onGUI = [&](GUIState& state) {
        // The callback runs again for the key up, when the state already holds 6. Without this
        // test, seen would end up as 6 instead of the 5 that was moved in.
        if (seen < 0)  // the layout pass comes first
        {
            seen = state.keyboardControl;
            focusShown = state.showKeyboardFocus;
        }
        state.keyboardControl = 6;
        // The name goes to the next id requested, so it has to come before GetControlID.
        state.SetNextControlName("field");
        state.GetControlID(1, kGUIFocusKeyboard);
    };
    // A key up rather than a mouse down, since an unused mouse down would clear the focus and hide
    // the 6 written by the callback.
    Dispatch(Event(kGUIKeyUp));
    EXPECT_EQ(seen, 5);
    EXPECT_FALSE(focusShown);
    EXPECT_EQ(saved.keyboardControl, 6);
    ASSERT_NE(saved.namedControls, nullptr);
    EXPECT_EQ(saved.namedControls->count("field"), 1u);
    // The map of names is back with the manager and no longer in the GUI state: it is moved, not
    // shared.
    EXPECT_EQ(GetGUIState().namedControls, nullptr);
}

TEST_F(GUIManagerTest, TheQueueAndTheRepaint)
{
    FakeGUIBehaviour& a = Make("A", 0);
    a.tracePosition = true;
    // A move is never queued, but the next repaint is made from it.
    Manager().QueueEvent(Event(kGUIMouseMove, 30, 40));
    // An ignored event is not queued and does not replace the last event either, so the repaint is
    // at 30,40 and not 70,80.
    Manager().QueueEvent(Event(kGUIIgnore, 70, 80));
    EXPECT_EQ(Manager().GetQueuedEventCount(), 0u);
    EXPECT_EQ(Repaint()[4], "A:repaint at 30,40");
    EXPECT_EQ(Manager().GetLastEvent().type, kGUIMouseMove) << "the repaint was a copy";

    // Events queued during the drain are dispatched in it.
    int queued = 0;
    a.onGUI = [&](GUIState& state) {
        // The type check leaves out the layout passes, and the counter lets just the first key
        // down queue another event, so the drain comes to an end.
        if (state.GetCurrentEvent().type == kGUIKeyDown && queued++ == 0)
            Manager().QueueEvent(Event(kGUIKeyUp, 1, 2));
    };
    const Strings drained = Dispatch(Event(kGUIKeyDown, 9, 9));
    EXPECT_EQ(drained[4], "A:key at 9,9");
    EXPECT_EQ(drained[11], "A:keyup at 1,2");
    EXPECT_EQ(Manager().GetQueuedEventCount(), 0u);

    // A repaint clears the text-field flag.
    auto* input = NewObject<InputManager>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*input);
    // The manager finds the input manager through its slot in the table. The slot is emptied again
    // at the end, before the object model stops.
    SetManagerByIndex(kInputManagerSlot, input);
    input->SetTextFieldInput(true);
    Manager().Repaint();
    EXPECT_FALSE(input->GetTextFieldInput());
    SetManagerByIndex(kInputManagerSlot, nullptr);
}

TEST_F(GUIManagerTest, TheShellsEmulatedEventsReachTheQueue)
{
    Make("A", 0).tracePosition = true;
    ASSERT_NE(GetGuiEventQueue(), nullptr);
    InputEvent down;
    down.type = kInputEventMouseDown;
    down.button = 1;
    down.mousePosition = Vector2f(3, 4);
    down.clickCount = 2;
    GetGuiEventQueue()->QueueEvent(down);
    // Button 1 sets bit 1, so the mask is 2. It is already set when the event is queued, before
    // the queue is processed.
    EXPECT_EQ(Manager().GetButtonsDown(), 2u);
    ASSERT_NE(GetPlayerLoopHooks().processQueuedGUIEvents, nullptr);
    trace.clear();
    GetPlayerLoopHooks().processQueuedGUIEvents();
    EXPECT_EQ(trace[4], "A:down at 3,4");
    trace.clear();
    GetPlayerLoopHooks().repaintGUI();
    // The repaint takes its position from the last event, the mouse down at 3,4.
    EXPECT_EQ(trace[4], "A:repaint at 3,4");
}

TEST_F(GUIManagerTest, TabMovesTheKeyboardFocus)
{
    FakeGUIBehaviour& a = Make("A", 0);
    FakeGUIBehaviour& b = Make("B", 0);
    std::vector<int32_t> ids;
    auto controls = [&ids](GUIState& state) {
        for (int hint = 0; hint < 2; ++hint)
        {
            const int32_t id = state.GetControlID(hint, kGUIFocusKeyboard);
            // Collects ids in layout passes, up to four, so later dispatches do not add to them. A
            // is laid out before B, which gives the order A's two controls, then B's two.
            if (state.GetCurrentEvent().type == kGUILayout && ids.size() < 4)
                ids.push_back(id);
        }
    };
    a.onGUI = controls;
    b.onGUI = controls;
    // Run for its layout pass, which fills ids before the cases below use them.
    Dispatch(Event(kGUIRepaint));
    ASSERT_EQ(ids.size(), 4u);

    struct Case
    {
        uint16_t character;
        int32_t modifiers;
        int32_t from;  // index into ids; -1: no focus
        int32_t to;
    };
    // Modifier 1 reverses the direction, and character 25 acts like 9. From 1 to 2 the focus
    // passes from A to B; from 3 it wraps to 0, and backwards from 0 to 3. Without a focus,
    // forward starts at the first control and backward at the last.
    const Case cases[] = {
        {9, 0, 0, 1},  {9, 0, 1, 2},  {9, 0, 3, 0},  {9, 1, 2, 1},  {9, 1, 0, 3},
        {25, 0, 1, 2}, {25, 1, 1, 0}, {9, 0, -1, 0}, {9, 1, -1, 3},
    };
    for (const Case& c : cases)
    {
        Manager().GetKeyboardState().keyboardControl = c.from < 0 ? 0 : ids[size_t(c.from)];
        InputEventRecord key = Event(kGUIKeyDown);
        key.character = c.character;
        key.modifiers = c.modifiers;
        Dispatch(key);
        EXPECT_EQ(Manager().GetKeyboardState().keyboardControl, ids[size_t(c.to)])
            << "character " << c.character << " modifiers " << c.modifiers << " from " << c.from;
    }

    // The focused window's controls alone.
    ObjectGUIState window;
    // The first and last control are the same, so a Tab within this window has 99 as its one
    // possible target. None of the ids of A and B may be chosen.
    window.first = window.last = 99;
    windows.focused = &window;
    InputEventRecord tab = Event(kGUIKeyDown);
    tab.character = 9;
    Dispatch(tab);
    EXPECT_EQ(Manager().GetKeyboardState().keyboardControl, 99);
    windows.focused = nullptr;

    // A used Tab, or another key, moves nothing.
    a.onGUI = [](GUIState& state) { state.GetCurrentEvent().type = kGUIUsed; };
    // The focus is still 99 from the window check, so a Tab that did move it to a control of A or
    // B would show.
    Dispatch(tab);
    EXPECT_EQ(Manager().GetKeyboardState().keyboardControl, 99);
    a.onGUI = controls;
    InputEventRecord other = Event(kGUIKeyDown);
    other.character = 'a';
    Dispatch(other);
    EXPECT_EQ(Manager().GetKeyboardState().keyboardControl, 99);
}

TEST_F(GUIManagerTest, TheButtonMaskAndTheLastInputTime)
{
    struct Step
    {
        int32_t type;
        int32_t button;
        uint32_t mask;
        bool stamps;
    };
    // The steps build on one another, each mask being what is left after the step. Button 3 adds
    // 0x8 to 0x1 and gives 0x9; button 31 adds the top bit. Buttons 32, -1 and -3 have no bit and
    // change nothing, but still count as input for the time. Key ups, drags, scrolls and moves do
    // not set the time.
    const Step steps[] = {
        {kGUIMouseDown, 0, 0x1, true},   {kGUIMouseDown, 3, 0x9, true},  {kGUIMouseDown, 31, 0x80000009u, true},
        {kGUIMouseDown, 32, 0x80000009u, true}, {kGUIMouseDown, -1, 0x80000009u, true},
        {kGUIMouseUp, 31, 0x9, true},    {kGUIMouseUp, -3, 0x9, true},   {kGUIMouseUp, 0, 0x8, true},
        {kGUIKeyDown, 0, 0x8, true},     {kGUIKeyUp, 0, 0x8, false},     {kGUIMouseDrag, 0, 0x8, false},
        {kGUIScrollWheel, 0, 0x8, false}, {kGUIMouseMove, 0, 0x8, false},
    };
    float expectedTime = 0.0f;
    for (const Step& step : steps)
    {
        // The clock moves before each step, so a time that was wrongly set or left alone differs
        // from the expected one. Multiples of 1.5 this small are exact as floats, which allows the
        // plain equality below.
        s_Now += 1.5;
        InputEventRecord event = Event(step.type);
        event.button = step.button;
        // The events are queued and not dispatched: the mask and the time change at queuing.
        Manager().QueueEvent(event);
        if (step.stamps)
            expectedTime = float(s_Now);
        EXPECT_EQ(Manager().GetButtonsDown(), step.mask) << TypeName(step.type) << " " << step.button;
        EXPECT_EQ(Manager().GetLastInputEventTime(), expectedTime) << TypeName(step.type);
    }
}

TEST_F(GUIManagerTest, BehavioursMayLeaveAndJoinDuringADispatch)
{
    FakeGUIBehaviour& a = Make("A", 0, false);
    FakeGUIBehaviour& b = Make("B", 0, false);
    FakeGUIBehaviour& late = Make("Late", 0, false, false);
    // Runs in the middle of the manager's walk: it destroys B, which is next in line, and adds
    // Late to the ring being walked.
    a.onGUI = [&](GUIState&) {
        if (b.GetInstanceId() != 0 && FindLoadedObject(b.GetInstanceId()))
            DestroySingleObject(&b);
        if (!late.node.IsLinked())
            Manager().AddGUIBehaviour(late.node);
    };
    // B is gone before its turn and must not be run. Late joined during this event and waits for
    // the next one.
    EXPECT_EQ(Dispatch(Event(kGUIKeyDown)), (Strings{"A:key (no layout)", "ReleaseScriptReferences"}));
    // Removed before the second dispatch because the callback refers to b, which no longer exists.
    a.onGUI = nullptr;
    EXPECT_EQ(Dispatch(Event(kGUIKeyDown)),
              (Strings{"A:key (no layout)", "Late:key (no layout)", "ReleaseScriptReferences"}));
}
}  // namespace
