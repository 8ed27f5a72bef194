// The GUI state: control ids, the keyboard-focus search, Tab navigation,
// named controls, tooltips and the event types scripts see.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/ScriptBindings/ScriptGUIEvents.h"
#include "Runtime/IMGUI/UTF16String.h"
#include "Tests/Runtime/IMGUI/GUITestSupport.h"

namespace
{
using guitest::GUIStateTest;

// --- The event record ---

TEST(InputEventRecord, DefaultsAndOwnershipOfTheCommandName)
{
    // Type 11 is the number the filter tests further down expect for an ignored event. A record
    // nobody has filled in therefore does not pass for a mouse down, whose number is 0.
    const InputEventRecord fresh;
    EXPECT_EQ(fresh.type, 11);
    EXPECT_EQ(fresh.mousePosition, Vector2f(0, 0));
    EXPECT_EQ(fresh.delta, Vector2f(0, 0));
    EXPECT_EQ(fresh.button, 0);
    EXPECT_EQ(fresh.modifiers, 0);
    EXPECT_EQ(fresh.pressure, 0.0f);
    EXPECT_EQ(fresh.clickCount, 0);
    EXPECT_EQ(fresh.character, 0);
    EXPECT_EQ(fresh.keyCode, 0);
    EXPECT_EQ(fresh.commandName, nullptr);

    // The source lives on the heap so that it can be destroyed before the copy is read. A copy
    // that shared the name pointer would then read freed memory and later free it a second time.
    InputEventRecord* source = new InputEventRecord();
    source->SetCommandName("SelectAll");
    source->clickCount = 2;
    const InputEventRecord copy(*source);
    delete source;  // the copy keeps a text of its own
    EXPECT_STREQ(copy.GetCommandName(), "SelectAll");
    EXPECT_EQ(copy.clickCount, 2);

    // Assigning a record without a name releases the target's (a leak
    // otherwise, which the leak checker reports at exit).
    InputEventRecord target;
    // The target needs a name first, since a record that never had one would pass the null check
    // whatever the assignment did.
    target.SetCommandName("Copy");
    const InputEventRecord nameless;
    target = nameless;
    EXPECT_EQ(target.commandName, nullptr);

    // Self-assignment goes through a reference because some compilers warn about a plain self =
    // self. An assignment that released the old name before copying it would lose "Paste" here.
    InputEventRecord self;
    self.SetCommandName("Paste");
    InputEventRecord& alias = self;
    self = alias;
    EXPECT_STREQ(self.GetCommandName(), "Paste");
}

// --- Control ids ---

TEST_F(GUIStateTest, ControlIdsAreStableFromEventToEvent)
{
    // Both passes share this record. The entries that the first pass leaves in it let the second
    // pass hand out the same ids.
    ObjectGUIState ids;
    Event().type = kGUIMouseDown;
    State().BeginGUI(ids);
    // Equal hints do not mean equal ids. Each call in a pass takes an entry of its own, so the two
    // controls with hint 77 are told apart by their place in the order of calls.
    const int32_t a = State().GetControlID(77, kGUIFocusKeyboard);
    const int32_t b = State().GetControlID(77, kGUIFocusKeyboard);
    const int32_t c = State().GetControlID(5, kGUIFocusNative);
    State().EndGUI();
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_GT(a, 0);

    // The event type changes between the passes but the ids must not, because state such as
    // keyboardControl is kept as an id and compared with the ids of later passes.
    Event().type = kGUIRepaint;
    State().BeginGUI(ids);
    EXPECT_EQ(State().GetControlID(77, kGUIFocusKeyboard), a);
    EXPECT_EQ(State().GetControlID(77, kGUIFocusKeyboard), b);
    EXPECT_EQ(State().GetControlID(5, kGUIFocusNative), c);
    State().EndGUI();
    // Three entries after six calls show that the second pass found the old ones and added none.
    EXPECT_EQ(ids.entries.size(), 3u);
}

// Once an event is used, GetControlID answers -1 and leaves the position alone. The test switches
// the type to used in the middle of a pass and back again, and the same call then still finds the
// entry it would have found before.
TEST_F(GUIStateTest, AUsedEventGivesMinusOneAndKeepsThePosition)
{
    ObjectGUIState ids;
    Event().type = kGUIMouseDown;
    State().BeginGUI(ids);
    const int32_t a = State().GetControlID(1, kGUIFocusKeyboard);
    const int32_t b = State().GetControlID(2, kGUIFocusKeyboard);
    State().EndGUI();

    State().BeginGUI(ids);
    EXPECT_EQ(State().GetControlID(1, kGUIFocusKeyboard), a);
    Event().type = kGUIUsed;
    EXPECT_EQ(State().GetControlID(2, kGUIFocusKeyboard), -1);
    // One id has been handed out, so the position is 1. Had the call on the used event moved it to
    // 2, the next lookup of hint 2 would start behind its entry and could not give b.
    EXPECT_EQ(ids.position, 1);
    Event().type = kGUIMouseUp;
    EXPECT_EQ(State().GetControlID(2, kGUIFocusKeyboard), b);
    State().EndGUI();
    EXPECT_EQ(ids.entries.size(), 2u);
}

// No BeginGUI has run, so there is no record to look hints up in. The same hint gives a new number
// on each call, and the numbers run on consecutively with those of GetPermanentControlID.
TEST_F(GUIStateTest, OutsideAnyGUIIdsArePermanent)
{
    const int32_t first = State().GetControlID(3, kGUIFocusKeyboard);
    const int32_t second = State().GetControlID(3, kGUIFocusKeyboard);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(State().GetPermanentControlID(), first + 2);
}

// A rectangle is kept when two conditions hold together: the event is not a layout event and the
// focus type is keyboard. The first three cases each miss one of them, and the last meets both.
TEST_F(GUIStateTest, TheRectangleIsStoredOutsideLayoutForFocusableControls)
{
    ObjectGUIState ids;
    const Rectf rect(1, 2, 3, 4);
    struct Case
    {
        int32_t type;
        int32_t focus;
        bool stored;
    } cases[] = {
        {kGUILayout, kGUIFocusKeyboard, false},
        {kGUIMouseDown, kGUIFocusNative, false},
        {kGUIMouseDown, kGUIFocusPassive, false},
        {kGUIRepaint, kGUIFocusKeyboard, true},
    };
    for (const Case& c : cases)
    {
        // Clearing makes entries[0] the entry of this case, so that a rectangle stored by an
        // earlier case cannot be mistaken for it.
        ids.entries.clear();
        Event().type = c.type;
        State().BeginGUI(ids);
        State().GetControlID(9, c.focus, rect);
        State().EndGUI();
        ASSERT_EQ(ids.entries.size(), 1u);
        EXPECT_EQ(ids.entries[0].rect == rect, c.stored) << c.type << " " << c.focus;
    }
}

// --- The focus search of a key down ---

struct FocusExpectation
{
    // -1 stands for "none" in all four ids, the same value BeginGUI writes into the record before
    // a search.
    int32_t first = -1, last = -1, previous = -1, next = -1;
    bool hasKeyboardControl = false;
};

/// What the search must find, from the plain list of focusable ids.
FocusExpectation ExpectedFocus(const std::vector<int32_t>& focusable, int32_t keyboardControl)
{
    FocusExpectation e;
    if (focusable.empty())
        return e;
    // First and last depend on the list alone, not on which control has the focus.
    e.first = focusable.front();
    e.last = focusable.back();
    auto at = std::find(focusable.begin(), focusable.end(), keyboardControl);
    if (at == focusable.end())
    {
        // When the focus is on none of the listed controls, previous is the last one and next
        // stays empty. For the ids 1, 3, 5, 6 and a focus on 2 the answer is first 1, last 6,
        // previous 6, next -1.
        e.previous = focusable.back();
        return e;
    }
    e.hasKeyboardControl = true;
    // The neighbours do not wrap round within one list. With the ids 1, 3, 5, 6, a focus on 3
    // gives 1 and 5, a focus on 1 has no previous, and a focus on 6 has no next. Wrapping is left
    // to NextKeyboardControl, which sees all the lists.
    e.previous = at == focusable.begin() ? -1 : *(at - 1);
    e.next = at + 1 == focusable.end() ? -1 : *(at + 1);
    return e;
}

// The search takes place inside the GetControlID calls of a key down pass and leaves its results
// in the record. The test learns the ids in a repaint pass, then repeats the same calls under a
// key down for each possible focus and compares with ExpectedFocus.
TEST_F(GUIStateTest, AKeyDownFindsFirstPreviousNextAndLast)
{
    // Focus types of the controls of one pass, in order.
    const std::vector<int32_t> sequence = {kGUIFocusKeyboard, kGUIFocusNative, kGUIFocusKeyboard,
                                           kGUIFocusPassive,  kGUIFocusKeyboard, kGUIFocusKeyboard};
    // The ids are not known in advance, so this pass creates them and notes which belong to
    // focusable controls.
    ObjectGUIState ids;
    Event().type = kGUIRepaint;
    State().BeginGUI(ids);
    std::vector<int32_t> all, focusable;
    for (size_t i = 0; i < sequence.size(); ++i)
    {
        all.push_back(State().GetControlID(int32_t(100 + i), sequence[i]));
        if (sequence[i] == kGUIFocusKeyboard)
            focusable.push_back(all.back());
    }
    State().EndGUI();

    // No focus, each focusable control, a control that cannot take focus.
    std::vector<int32_t> keyboardControls = {0, all[1]};
    // With 0 and the native control all[1] already in the list, this adds the first, the inner and
    // the last focusable controls, so every branch of ExpectedFocus but the empty list is reached.
    keyboardControls.insert(keyboardControls.end(), focusable.begin(), focusable.end());
    for (int32_t keyboard : keyboardControls)
    {
        SCOPED_TRACE(keyboard);
        // The focus has to be set before the controls go by, because the search compares against
        // it as each id is handed out.
        State().keyboardControl = keyboard;
        Event().type = kGUIKeyDown;
        State().BeginGUI(ids);
        for (size_t i = 0; i < sequence.size(); ++i)
            State().GetControlID(int32_t(100 + i), sequence[i]);
        State().EndGUI();
        const FocusExpectation e = ExpectedFocus(focusable, keyboard);
        EXPECT_EQ(ids.first, e.first);
        EXPECT_EQ(ids.last, e.last);
        EXPECT_EQ(ids.previous, e.previous);
        EXPECT_EQ(ids.next, e.next);
        EXPECT_EQ(ids.hasKeyboardControl, e.hasKeyboardControl);
    }

    // Only a key down with the GUI enabled searches.
    for (bool keyDown : {false, true})
    {
        // focusable[1] has a neighbour on either side. A search that ran by mistake would
        // therefore set first, next and the flag, and all three checks would notice.
        State().keyboardControl = focusable[1];
        Event().type = keyDown ? kGUIKeyDown : kGUIKeyUp;
        State().BeginGUI(ids);
        // BeginGUI switches the GUI back on, so enabled has to be set after it. The two rounds are
        // a key up with the GUI enabled and a key down with it disabled, each missing one of the
        // two conditions.
        State().enabled = !keyDown;
        for (size_t i = 0; i < sequence.size(); ++i)
            State().GetControlID(int32_t(100 + i), sequence[i]);
        State().EndGUI();
        EXPECT_EQ(ids.first, -1);
        EXPECT_EQ(ids.next, -1);
        EXPECT_FALSE(ids.hasKeyboardControl);
    }
}

// --- Tab navigation ---

ObjectGUIState List(int32_t first, int32_t last, int32_t previous, int32_t next, bool hasKeyboardControl)
{
    // Builds the result of a finished search by hand, without any entries. NextKeyboardControl is
    // tested on these five values alone.
    ObjectGUIState list;
    list.first = first;
    list.last = last;
    list.previous = previous;
    list.next = next;
    list.hasKeyboardControl = hasKeyboardControl;
    return list;
}

// Tab asks the list that has the focus for its next or previous control. If that is -1, it walks
// on through the other lists in the given direction, round the end, and takes the first control
// going forwards or the last going backwards.
TEST(GUIStateTab, NextKeyboardControlAcrossListsIsCyclic)
{
    struct Case
    {
        const char* name;
        std::vector<ObjectGUIState> lists;
        int forward;
        int32_t expected;
    };
    // In "wraps to the first list" the second list has the focus but its next is -1. The walk
    // passes the end and reaches the first list, whose first is 1. In "comes back round" the only
    // focusable list is the current one, so the walk ends there with 4. Where nothing can take
    // focus the result is 0, the value keyboardControl has without a focus.
    const Case cases[] = {
        {"next in the current list", {List(1, 3, -1, -1, false), List(4, 6, 4, 6, true)}, 1, 6},
        {"the following list's first", {List(1, 3, -1, -1, false), List(4, 6, 5, -1, true), List(7, 9, -1, -1, false)}, 1, 7},
        {"wraps to the first list", {List(1, 3, -1, -1, false), List(4, 6, 5, -1, true)}, 1, 1},
        {"skips lists without focusable controls", {List(-1, -1, -1, -1, false), List(4, 6, 5, -1, true), List(-1, -1, -1, -1, false), List(8, 8, -1, -1, false)}, 1, 8},
        {"comes back round to the current list", {List(-1, -1, -1, -1, false), List(4, 6, 5, -1, true)}, 1, 4},
        {"no current list starts at the first", {List(-1, -1, -1, -1, false), List(4, 6, -1, -1, false)}, 1, 4},
        {"previous in the current list", {List(1, 3, -1, -1, false), List(4, 6, 5, -1, true)}, -1, 5},
        {"the list before's last", {List(1, 3, -1, -1, false), List(4, 6, -1, 5, true)}, -1, 3},
        {"wraps backwards to the last list", {List(1, 3, -1, 2, true), List(4, 6, -1, -1, false), List(7, 9, -1, -1, false)}, -1, 9},
        {"no current list starts at the last", {List(1, 3, -1, -1, false), List(-1, -1, -1, -1, false)}, -1, 3},
        {"nothing focusable forwards", {List(-1, -1, -1, -1, false), List(-1, -1, -1, -1, false)}, 1, 0},
        {"nothing focusable backwards", {List(-1, -1, -1, -1, false)}, -1, 0},
        {"no lists", {}, 1, 0},
    };
    for (const Case& c : cases)
    {
        // The cases are const and the function takes pointers to non-const lists, so each case
        // works on a copy. The pointers are taken once the copy is complete and stay valid because
        // the vector does not grow afterwards.
        std::vector<ObjectGUIState> lists = c.lists;
        std::vector<ObjectGUIState*> pointers;
        for (ObjectGUIState& list : lists)
            pointers.push_back(&list);
        EXPECT_EQ(GUIState::NextKeyboardControl(pointers, c.forward), c.expected) << c.name;
    }
}

// --- Named controls ---

TEST_F(GUIStateTest, NamedControlsAndFocus)
{
    ObjectGUIState ids;
    Event().type = kGUIRepaint;
    State().BeginGUI(ids);
    // A pending name waits for the next control that can take it. The passive control passes it
    // on, so "passive" ends up on ok, which is what the later lookup checks.
    State().SetNextControlName("passive");
    const int32_t passive = State().GetControlID(1, kGUIFocusPassive);  // takes no name
    const int32_t ok = State().GetControlID(2, kGUIFocusKeyboard);
    // The window current while the id is requested is recorded with the name. Only the two
    // controls made before the reset to -1 belong to window 7.
    windows.currentWindow = 7;
    State().SetNextControlName("cancel");
    const int32_t cancel = State().GetControlID(3, kGUIFocusNative);
    State().SetNextControlName("again");
    const int32_t again = State().GetControlID(4, kGUIFocusKeyboard);
    windows.currentWindow = -1;
    State().SetNextControlName("again");  // a later control takes the name over
    const int32_t later = State().GetControlID(5, kGUIFocusKeyboard);
    State().EndGUI();
    (void)again;

    ASSERT_NE(State().namedControls, nullptr);
    const GUINamedControls& names = *State().namedControls;
    // Four names were set but "again" was set twice, so the map holds three, and the later id has
    // replaced the earlier one.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names.at("passive").id, ok);
    EXPECT_EQ(names.at("passive").windowId, -1);
    EXPECT_EQ(names.at("cancel").id, cancel);
    EXPECT_EQ(names.at("cancel").windowId, 7);
    EXPECT_EQ(names.at("again").id, later);
    EXPECT_NE(passive, ok);

    State().keyboardControl = cancel;
    EXPECT_EQ(State().GetNameOfFocusedControl(), "cancel");
    // The focus may rest on a control without a name. The answer is then an empty string, not the
    // name that passed this control by.
    State().keyboardControl = passive;
    EXPECT_EQ(State().GetNameOfFocusedControl(), "");

    // Focusing by name sets the keyboard control and also focuses the window recorded with it. An
    // unknown name drops the focus and unfocuses the window instead of leaving things as they
    // were, and the trace shows both steps in order.
    State().FocusControl("cancel");
    EXPECT_EQ(State().keyboardControl, cancel);
    State().FocusControl("unknown");
    EXPECT_EQ(State().keyboardControl, 0);
    EXPECT_EQ(trace, (std::vector<std::string>{"FocusWindow 7", "UnfocusWindow"}));
}

// A name must reach a control whose entry already exists, not only one that is being created. The
// first pass makes the entries without names, and the second finds them and names them.
TEST_F(GUIStateTest, ControlsFoundAgainInALaterPassTakeNames)
{
    ObjectGUIState ids;
    Event().type = kGUILayout;
    State().BeginGUI(ids);
    const int32_t first = State().GetControlID(1, kGUIFocusPassive);
    const int32_t second = State().GetControlID(2, kGUIFocusKeyboard);
    const int32_t third = State().GetControlID(3, kGUIFocusNative);
    State().EndGUI();

    // The same controls again: each is the one at the position.
    Event().type = kGUIMouseDown;
    State().BeginGUI(ids);
    State().SetNextControlName("kept");
    EXPECT_EQ(State().GetControlID(1, kGUIFocusPassive), first);  // passes the name on
    EXPECT_EQ(State().GetControlID(2, kGUIFocusKeyboard), second);
    State().SetNextControlName("native");
    EXPECT_EQ(State().GetControlID(3, kGUIFocusNative), third);
    State().EndGUI();
    EXPECT_EQ(ids.entries.size(), 3u);

    ASSERT_NE(State().namedControls, nullptr);
    const GUINamedControls& names = *State().namedControls;
    // Three controls but two names, because the passive one takes none.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.at("kept").id, second);
    EXPECT_EQ(names.at("native").id, third);
}

// Two names point to the same id. "b" arrives through GetControlID and "a" is put into the map
// afterwards, so an answer of "a" shows that the order of the names decides and not the order of
// insertion.
TEST_F(GUIStateTest, TheFocusedNameIsTheFirstInNameOrder)
{
    ObjectGUIState ids;
    Event().type = kGUIRepaint;
    State().BeginGUI(ids);
    State().SetNextControlName("b");
    const int32_t id = State().GetControlID(1, kGUIFocusKeyboard);
    State().EndGUI();
    (*State().namedControls)["a"] = GUINamedControl{id, -1};
    State().keyboardControl = id;
    EXPECT_EQ(State().GetNameOfFocusedControl(), "a");
}

// --- Tooltips ---

TEST_F(GUIStateTest, TooltipsAndTheirEnd)
{
    EXPECT_EQ(State().GetTooltip(), nullptr);
    // A keyboard tooltip is visible through GetTooltip but not through GetMouseTooltip, while one
    // set with SetTooltip shows up in the mouse query too.
    State().SetKeyboardTooltip(UTF16String("keys"));
    ASSERT_NE(State().GetTooltip(), nullptr);
    EXPECT_EQ(State().GetTooltip()->length, 4);
    EXPECT_EQ(State().GetMouseTooltip(), nullptr);
    State().SetTooltip(UTF16String("both"));
    ASSERT_NE(State().GetMouseTooltip(), nullptr);
    EXPECT_EQ(State().GetMouseTooltip()->text[0], 'b');

    ObjectGUIState ids;
    // An empty pass is enough to end the tooltips. It also leaves a name that no control has
    // claimed, to show that EndGUI drops it.
    State().BeginGUI(ids);
    State().SetNextControlName("pending");
    State().EndGUI();
    EXPECT_EQ(State().GetTooltip(), nullptr);
    EXPECT_EQ(State().onGUIDepth, 0);
    // The pending name went with the end.
    State().BeginGUI(ids);
    Event().type = kGUIRepaint;
    // This control can take focus, so it would have picked up "pending" if the name had survived.
    State().GetControlID(1, kGUIFocusKeyboard);
    State().EndGUI();
    // The map is still null because no control in this test has taken a name.
    EXPECT_EQ(State().namedControls, nullptr);
}

// Every field is first given a value that differs from the one expected after BeginGUI, so a reset
// that is left out shows up as a failure.
TEST_F(GUIStateTest, BeginGUIResetsTheTintsAndFlags)
{
    ObjectGUIState ids;
    ids.first = ids.last = ids.previous = ids.next = 4;
    ids.position = 3;
    ids.focusSearch = 3;
    ids.hasKeyboardControl = true;
    State().color = ColorRGBAf(0, 0, 0, 0);
    State().contentColor = ColorRGBAf(0.5f, 0, 0, 1);
    State().enabled = false;
    State().changed = true;
    State().depth = -4;
    State().BeginGUI(ids);
    EXPECT_EQ(State().color.r, 1.0f);
    EXPECT_EQ(State().contentColor.g, 1.0f);
    EXPECT_TRUE(State().enabled);
    EXPECT_FALSE(State().changed);
    EXPECT_EQ(State().depth, 1);
    // The state keeps a pointer to the caller's record, not a copy, so the record has to live
    // until EndGUI, which sets the pointer back to null.
    EXPECT_EQ(State().objectState, &ids);
    EXPECT_EQ(State().onGUIDepth, 1);
    EXPECT_EQ(ids.focusSearch, 1);
    EXPECT_EQ(ids.first, -1);
    EXPECT_EQ(ids.next, -1);
    EXPECT_EQ(ids.position, 0);
    EXPECT_FALSE(ids.hasKeyboardControl);
    State().EndGUI();
    EXPECT_EQ(State().objectState, nullptr);
}

// --- Event types ---

TEST_F(GUIStateTest, EventTypesAsScriptsSeeThem)
{
    // The pointer is inside the screen entry, outside a pushed rectangle.
    auto placePointer = [this](bool inside) {
        // The pointer at (5, 5) lies outside the pushed rectangle, which begins at (100, 100).
        // BeginOnGUI starts the clip stack afresh for each case, so the push needs no matching
        // pop. A failed assertion leaves only the lambda, and the loop over the cases goes on.
        Event().type = kGUIMouseMove;
        Event().mousePosition = Vector2f(5, 5);
        State().clip.BeginOnGUI(Event());
        if (!inside)
            State().clip.Push(Event(), Rectf(100, 100, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
        ASSERT_EQ(State().clip.IsPointerInside(), inside);
    };
    struct Case
    {
        bool enabled;
        bool inside;
        int32_t type;
        int32_t expected;
    };
    // With the GUI disabled, repaint, layout and used events pass and the mouse and key events
    // become 11. With it enabled but the pointer outside, mouse down, mouse up, 9 and 10 become
    // 11, while drags, keys, the wheel and repaints pass.
    const Case cases[] = {
        {false, true, kGUIMouseDown, 11}, {false, true, kGUIRepaint, 7},  {false, true, kGUILayout, 8},
        {false, true, kGUIUsed, 12},      {false, true, kGUIKeyDown, 11}, {false, false, kGUIRepaint, 7},
        {true, true, kGUIMouseDown, 0},   {true, true, 9, 9},             {true, true, kGUIKeyDown, 4},
        {true, false, kGUIMouseDown, 11}, {true, false, kGUIMouseUp, 11}, {true, false, 9, 11},
        {true, false, 10, 11},            {true, false, kGUIMouseDrag, 3}, {true, false, kGUIKeyDown, 4},
        {true, false, kGUIScrollWheel, 6}, {true, false, kGUIRepaint, 7},
    };
    for (const Case& c : cases)
    {
        placePointer(c.inside);
        State().enabled = c.enabled;
        // The filter judges a record of its own. The current event, still a mouse move, has served
        // only to place the pointer.
        InputEventRecord event;
        event.type = c.type;
        EXPECT_EQ(State().GetEventType(event), c.expected) << c.enabled << c.inside << " type " << c.type;
        // Without a hot control the per-control filter is the same.
        EXPECT_EQ(State().GetEventTypeForControl(event, 3), c.expected) << c.enabled << c.inside << " type " << c.type;
    }
}

// With a hot control set, the per-control filter follows other rules than GetEventType. Type 9 now
// passes even when disabled and outside, and a drag or a wheel event outside depends on which
// control asks.
TEST_F(GUIStateTest, TheHotAndTheKeyboardControlKeepTheirTypes)
{
    // The ids are made up, because the filter only compares numbers and no control needs to exist.
    constexpr int32_t kHot = 40, kKeyboard = 41, kOther = 42;
    struct Case
    {
        bool enabled;
        bool inside;
        int32_t type;
        int32_t control;
        int32_t expected;
    };
    // Outside the clip, the keyboard control keeps a key down (4) but loses a mouse up (11), while
    // the hot control keeps both kinds. Disabling the GUI outranks both roles: even the hot
    // control gets 11 for a mouse down.
    const Case cases[] = {
        // Mouse codes: inside, or the hot control.
        {true, false, kGUIMouseDown, kHot, 0},   {true, false, kGUIMouseDrag, kHot, 3},
        {true, false, kGUIMouseUp, kKeyboard, 11}, {true, false, kGUIMouseMove, kOther, 11},
        {true, true, kGUIMouseUp, kOther, 1},    {false, true, kGUIMouseDown, kHot, 11},
        // Keys and the wheel: inside, the hot or the keyboard control.
        {true, false, kGUIKeyDown, kKeyboard, 4}, {true, false, kGUIKeyUp, kHot, 5},
        {true, false, kGUIScrollWheel, kOther, 11}, {true, true, kGUIScrollWheel, kOther, 6},
        {false, true, kGUIKeyDown, kKeyboard, 11},
        // Everything else as it is, even with the GUI disabled.
        {false, false, kGUIRepaint, kOther, 7}, {false, false, kGUILayout, kOther, 8},
        {false, false, 9, kOther, 9},            {false, false, kGUIIgnore, kOther, 11},
    };
    State().controls->hotControl = kHot;
    State().keyboardControl = kKeyboard;
    for (const Case& c : cases)
    {
        Event().type = kGUIMouseMove;
        Event().mousePosition = Vector2f(5, 5);
        State().clip.BeginOnGUI(Event());
        if (!c.inside)
            State().clip.Push(Event(), Rectf(100, 100, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
        State().enabled = c.enabled;
        InputEventRecord event;
        event.type = c.type;
        EXPECT_EQ(State().GetEventTypeForControl(event, c.control), c.expected)
            << c.enabled << c.inside << " type " << c.type << " control " << c.control;
    }
    // The hot control is reached through a pointer, so it is cleared here to leave nothing held
    // once the test is over.
    State().controls->hotControl = 0;
}

// The bindings hold no state of their own that matters here. Disabling this GUIState changes their
// answers, and an event set through them becomes its current event.
TEST_F(GUIStateTest, TheEventBindingsAskThisState)
{
    ScriptGUIEvents* events = GetScriptGUIEvents();
    ASSERT_NE(events, nullptr);
    State().enabled = false;
    InputEventRecord down;
    down.type = kGUIMouseDown;
    EXPECT_EQ(events->FilterEventType(down), 11);
    EXPECT_EQ(events->FilterEventTypeForControl(down, 1), 11);
    InputEventRecord own;
    // The address is compared, so the state refers to the caller's record itself. It has to be
    // taken out again with null before that record goes out of scope.
    events->SetCurrentEvent(&own);
    EXPECT_EQ(&State().GetCurrentEvent(), &own);
    events->SetCurrentEvent(nullptr);
    EXPECT_NE(&State().GetCurrentEvent(), &own);
}

// SetEvent writes into the record that is current and does not make its argument current. A script
// holding that record therefore sees the new values.
TEST_F(GUIStateTest, SetEventCopiesIntoTheCurrentRecord)
{
    InputEventRecord script;
    State().SetCurrentEvent(&script);
    InputEventRecord event;
    event.type = kGUIKeyDown;
    event.character = 'x';
    event.SetCommandName("Find");
    State().SetEvent(event);
    EXPECT_EQ(script.type, kGUIKeyDown);
    EXPECT_EQ(script.character, 'x');
    EXPECT_STREQ(script.GetCommandName(), "Find");
    // Equal text at different addresses means that each record owns its name, so both can be
    // destroyed without freeing it twice.
    EXPECT_NE(script.commandName, event.commandName);
    State().SetCurrentEvent(nullptr);
}
}  // namespace
