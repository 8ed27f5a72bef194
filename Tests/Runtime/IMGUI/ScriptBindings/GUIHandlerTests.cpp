// The handlers behind GUI, GUIUtility, GUIClip, GUISettings and the window
// calls of GUILayoutUtility, called as the runtime calls them: what each
// reads and writes of the GUI state, values crossing by address (a managed
// matrix is only 4-byte aligned), and defaults without a GUI state.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/GUIStateMessages.h"
#include "Runtime/IMGUI/GUIWindows/GUIWindows.h"
#include "Runtime/IMGUI/ScriptBindings/GUIClipHandlers.h"
#include "Runtime/IMGUI/ScriptBindings/GUIHandlers.h"
#include "Runtime/IMGUI/ScriptBindings/GUIUtilityHandlers.h"
#include "Runtime/IMGUI/ScriptBindings/IMGUIInternalCalls.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Tests/Support/LogCapture.h"

namespace
{
constexpr int32_t kFocusNative = 0, kFocusKeyboard = 1, kFocusPassive = 2;

class GUIHandlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateGUIState();
        InstallGUIWindows();
    }
    void TearDown() override
    {
        DestroyGUIState();
        UninstallGUIWindows();
    }
    GUIState& State() { return GetGUIState(); }

    /// Opens a pass over the table for an event of the type.
    void BeginPass(int32_t type)
    {
        State().GetCurrentEvent().type = type;
        State().BeginBehaviourGUI(table);
    }

    ObjectGUIState table;
};

TEST_F(GUIHandlerTest, TintsAndFlagsCrossByAddressIntoTheState)
{
    using Get = void (*)(ColorRGBAf*);
    using Set = void (*)(ColorRGBAf*);
    struct Row
    {
        const char* name;
        Get get;
        Set set;
        ColorRGBAf GUIState::*field;
    };
    const Row rows[] = {
        {"color", GUI_INTERNAL_get_color, GUI_INTERNAL_set_color, &GUIState::color},
        {"background", GUI_INTERNAL_get_backgroundColor, GUI_INTERNAL_set_backgroundColor, &GUIState::backgroundColor},
        {"content", GUI_INTERNAL_get_contentColor, GUI_INTERNAL_set_contentColor, &GUIState::contentColor},
    };
    float value = 0.125f;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ColorRGBAf in(value, value * 2, value * 3, 1.0f);
        row.set(&in);
        EXPECT_EQ(State().*row.field, in);
        ColorRGBAf out(9, 9, 9, 9);
        row.get(&out);
        EXPECT_EQ(out, in);
        value += 0.0625f;
    }
    EXPECT_EQ(State().color, ColorRGBAf(0.125f, 0.25f, 0.375f, 1.0f)) << "each tint is its own";

    GUI_set_changed(1);
    EXPECT_TRUE(State().changed);
    EXPECT_EQ(GUI_get_changed(), 1);
    GUI_set_enabled(0);
    EXPECT_FALSE(State().enabled);
    GUI_set_enabled(2);  // any non-zero byte is true
    EXPECT_TRUE(State().enabled);
    GUI_set_depth(-3);
    EXPECT_EQ(State().depth, -3);
    EXPECT_EQ(GUI_get_depth(), -3);
    GUIUtility_set_keyboardControl(12);
    EXPECT_EQ(State().keyboardControl, 12);
    GUIUtility_Internal_SetHotControl(13);
    EXPECT_EQ(State().controls->hotControl, 13);
    EXPECT_EQ(GUIUtility_Internal_GetHotControl(), 13);
    GUIUtility_Internal_SetHotControl(0);
    GUIUtility_set_mouseUsed(1);
    EXPECT_TRUE(State().mouseUsed);
}

TEST_F(GUIHandlerTest, ControlIdsCountAnyFocusButNativeAndPassiveAsKeyboard)
{
    // Per focus type: whether a key-down pass tracks it for tab navigation
    // and whether its rectangle is recorded in a repaint.
    struct Row
    {
        int32_t focus;
        bool focusable;
    };
    const Row rows[] = {{kFocusNative, false}, {kFocusKeyboard, true}, {kFocusPassive, false}, {5, true}, {-1, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.focus);
        table = ObjectGUIState();
        BeginPass(kGUIKeyDown);
        const int32_t id = GUIUtility_Internal_GetControlID(40, row.focus);
        EXPECT_EQ(table.last, row.focusable ? id : -1);
        State().EndBehaviourGUI(false);

        BeginPass(kGUIRepaint);
        Rectf rect(1, 2, 3, 4);
        EXPECT_EQ(GUIUtility_INTERNAL_CALL_Internal_GetNextControlID2(40, row.focus, &rect), id);
        EXPECT_EQ(table.entries[0].rect, row.focusable ? rect : Rectf(-1, -1, -1, -1));
        State().EndBehaviourGUI(false);
    }

    // Layout and used events record no rectangle; used ones give -1.
    table = ObjectGUIState();
    BeginPass(kGUILayout);
    Rectf rect(5, 6, 7, 8);
    const int32_t id = GUIUtility_INTERNAL_CALL_Internal_GetNextControlID2(41, kFocusKeyboard, &rect);
    EXPECT_EQ(table.entries[0].rect, Rectf(-1, -1, -1, -1));
    State().GetCurrentEvent().type = kGUIUsed;
    EXPECT_EQ(GUIUtility_INTERNAL_CALL_Internal_GetNextControlID2(41, kFocusKeyboard, &rect), -1);
    EXPECT_EQ(GUIUtility_Internal_GetControlID(41, kFocusKeyboard), -1);
    EXPECT_EQ(table.position, 1);
    State().EndBehaviourGUI(false);
    EXPECT_GT(id, 0);

    const int32_t permanent = GUIUtility_GetPermanentControlID();
    EXPECT_EQ(GUIUtility_GetPermanentControlID(), permanent + 1);
    EXPECT_GT(permanent, id);
}

TEST_F(GUIHandlerTest, TheGUIMatrixCrossesUnalignedAndASingularOneIsRefused)
{
    // A matrix at an address that is 4 bytes past 16-byte alignment, as
    // the runtime may pass one.
    alignas(16) unsigned char buffer[sizeof(Matrix4x4f) + 16];
    auto* unaligned = reinterpret_cast<Matrix4x4f*>(buffer + 4);
    float scale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1};
    std::memcpy(buffer + 4, scale, sizeof(scale));
    GUIClip_INTERNAL_CALL_SetMatrix(unaligned);
    EXPECT_EQ(State().clip.GetMatrix()[0], 2.0f);
    EXPECT_EQ(State().clip.GetMatrix()[13], 20.0f);

    std::memset(buffer, 0, sizeof(buffer));
    GUIClip_GetMatrix(unaligned);
    float back[16];
    std::memcpy(back, buffer + 4, sizeof(back));
    EXPECT_EQ(0, std::memcmp(back, scale, sizeof(back)));

    LogCapture log;
    float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    std::memcpy(buffer + 4, flat, sizeof(flat));
    GUIClip_INTERNAL_CALL_SetMatrix(unaligned);
    EXPECT_EQ(log.Count(kGUIInvalidMatrix), 1);
    EXPECT_EQ(State().clip.GetMatrix()[0], 2.0f) << "the old matrix stays";
}

TEST_F(GUIHandlerTest, ClipHandlersWorkOnTheStackOfTheCurrentEvent)
{
    Vector2f point(5, 6);
    GUIClip_INTERNAL_CALL_Unclip_Vector2(&point);
    EXPECT_EQ(point, Vector2f(0, 0)) << "an empty stack";

    LogCapture log;
    Rectf rect(10, 20, 30, 40);
    Vector2f scroll(0, 0), render(0, 0);
    GUIClip_INTERNAL_CALL_Push(&rect, &scroll, &render, 0);
    EXPECT_EQ(log.Count(kGUIClipPushEmptyStack), 1);
    EXPECT_EQ(State().clip.GetCount(), 0u);

    State().clip.BeginOnGUI(State().GetCurrentEvent());
    GUIClip_INTERNAL_CALL_Push(&rect, &scroll, &render, 0);
    EXPECT_EQ(State().clip.GetCount(), 2u);
    point = Vector2f(1, 2);
    GUIClip_INTERNAL_CALL_Unclip_Vector2(&point);
    EXPECT_EQ(point, Vector2f(11, 22));
    GUIClip_INTERNAL_CALL_Clip_Vector2(&point);
    EXPECT_EQ(point, Vector2f(1, 2));
    GUIClip_Pop();
    GUIClip_Pop();
    EXPECT_EQ(log.Count(kGUIClipInvalidPop), 1);
    EXPECT_EQ(State().clip.GetCount(), 1u);
}

TEST_F(GUIHandlerTest, WindowHandlersAnswerForUnknownWindowsAndUnfocusToMinusOne)
{
    Rectf rect(1, 1, 1, 1);
    GUILayoutUtility_Internal_GetWindowRect(99, &rect);
    EXPECT_EQ(rect, Rectf(0, 0, 0, 0));
    EXPECT_EQ(GUIUtility_get_hasModalWindow(), 0);
    State().windows = new GUIWindowState();
    State().windows->focusedWindow = 4;
    GUI_UnfocusWindow();
    EXPECT_EQ(State().windows->focusedWindow, -1);
    GUI_FocusWindow(7);
    EXPECT_EQ(State().windows->focusedWindow, 7);
}

TEST_F(GUIHandlerTest, TheNativeControlsTakeTheStyleRecordsAddressAndTheEvent)
{
    GUIStyle style;
    Rectf rect(0, 0, 10, 10);
    LogCapture log;  // a null content warns and reads as empty
    // A press and a release over the button is a click; a toggle clicked
    // the same way flips its value.
    struct Row
    {
        int32_t type;
        bool button;   // what the button answers
        bool toggled;  // what the toggle answers for true
    };
    const Row rows[] = {{kGUIMouseDown, false, true}, {kGUIMouseUp, true, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.type);
        BeginPass(row.type);
        State().GetCurrentEvent().mousePosition = Vector2f(5, 5);
        State().clip.BeginOnGUI(State().GetCurrentEvent());
        EXPECT_EQ(GUI_INTERNAL_CALL_DoButton(&rect, nullptr, &style), row.button ? 1 : 0);
        State().EndBehaviourGUI(false);
    }
    EXPECT_EQ(State().controls->hotControl, 0) << "the release gave the capture back";
    for (const Row& row : rows)
    {
        BeginPass(row.type);
        State().GetCurrentEvent().mousePosition = Vector2f(5, 5);
        State().clip.BeginOnGUI(State().GetCurrentEvent());
        EXPECT_EQ(GUI_INTERNAL_CALL_DoToggle(&rect, 77, 1, nullptr, &style), row.toggled ? 1 : 0);
        State().EndBehaviourGUI(false);
    }
    // Without a style record nothing runs: the toggle keeps its value.
    BeginPass(kGUIMouseDown);
    EXPECT_EQ(GUI_INTERNAL_CALL_DoToggle(&rect, 78, 1, nullptr, nullptr), 1);
    EXPECT_EQ(GUI_INTERNAL_CALL_DoButton(&rect, nullptr, nullptr), 0);
    State().EndBehaviourGUI(false);
}

TEST_F(GUIHandlerTest, FixedAnswers)
{
    EXPECT_EQ(GUISettings_Internal_GetCursorFlashSpeed(), 2.0f);
    EXPECT_EQ(GUI_get_usePageScrollbars(), 1);
    EXPECT_EQ(GUIUtility_Internal_GetDefaultSkin(0), nullptr);
    for (int32_t slot : {1, 2, 3, -1})
        EXPECT_EQ(GUIUtility_Internal_GetBuiltinSkin(slot), nullptr) << slot;
    BeginPass(kGUIRepaint);
    EXPECT_EQ(GUIUtility_Internal_GetGUIDepth(), 1);
    State().EndBehaviourGUI(false);
    EXPECT_EQ(GUIUtility_Internal_GetGUIDepth(), 0);
}

// What the managed GetControlID does: the raw known-control call first, the
// full call when it answers 0. Against the full call alone over the same
// table, every case must give the same id and leave the same state, and a 0
// from the raw call must have changed nothing (else the full call would
// move the position twice).
struct ControlIdSnapshot
{
    std::vector<std::tuple<int32_t, int32_t, bool>> entries;
    std::vector<int32_t> search;  // position, focus search, first, last, previous, next, has keyboard control
    int32_t nextId = 0;
    std::vector<std::pair<std::string, int32_t>> named;

    bool operator==(const ControlIdSnapshot&) const = default;
};

ControlIdSnapshot Snapshot(GUIState& state, const ObjectGUIState& table)
{
    ControlIdSnapshot made;
    for (const ObjectGUIState::Entry& entry : table.entries)
        made.entries.emplace_back(entry.hint, entry.id, entry.focusable);
    made.search = {table.position, table.focusSearch, table.first,   table.last,
                   table.previous, table.next,        table.hasKeyboardControl};
    made.nextId = state.controls->nextPermanentId;
    if (state.namedControls)
        for (const auto& [name, control] : *state.namedControls)
            made.named.emplace_back(name, control.id);
    return made;
}

TEST_F(GUIHandlerTest, KnownControlCallAnswersOnlyWhatTheFullCallWouldWithoutChangingMore)
{
    struct Case
    {
        const char* name;
        bool inPass;
        int32_t type;
        int before;  // requests of the pass before this one, in table order
        int32_t hint;
        int32_t focus;
        const char* pendingName;
        bool known;  // whether the raw call answers
    };
    const Case cases[] = {
        {"met again in repaint", true, kGUIRepaint, 0, 10, kFocusKeyboard, nullptr, true},
        {"met again later in the pass", true, kGUIMouseDown, 2, 30, kFocusNative, nullptr, true},
        {"another hint at the position", true, kGUIRepaint, 1, 30, kFocusKeyboard, nullptr, false},
        {"past the table's end", true, kGUIRepaint, 3, 10, kFocusPassive, nullptr, false},
        {"used event", true, kGUIUsed, 0, 10, kFocusPassive, nullptr, false},
        {"key-down tracks the focus", true, kGUIKeyDown, 1, 20, kFocusKeyboard, nullptr, false},
        {"a pending name for a keyboard control", true, kGUIRepaint, 0, 10, kFocusKeyboard, "field", false},
        {"a pending name for a native control", true, kGUIRepaint, 0, 10, kFocusNative, "field", false},
        {"a passive control leaves the name pending", true, kGUIRepaint, 0, 10, kFocusPassive, "field", true},
        {"outside a pass", false, kGUIRepaint, 0, 10, kFocusKeyboard, nullptr, false},
    };
    const int32_t hints[] = {10, 20, 30};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> results[2];
        ControlIdSnapshot after[2];
        for (int split = 0; split < 2; ++split)
        {
            table = ObjectGUIState();
            State().namedControls.reset();
            State().keyboardControl = 0;
            State().controls->nextPermanentId = 100;
            BeginPass(kGUILayout);
            for (int32_t hint : hints)
                GUIUtility_Internal_GetControlID(hint, kFocusKeyboard);
            State().EndBehaviourGUI(false);
            State().keyboardControl = 101;  // the second control has the focus

            if (c.inPass)
                BeginPass(c.type);
            for (int i = 0; i < c.before; ++i)
                GUIUtility_Internal_GetControlID(hints[i], kFocusKeyboard);
            if (c.pendingName)
                State().SetNextControlName(c.pendingName);
            int32_t id = 0;
            if (split)
            {
                const ControlIdSnapshot before = Snapshot(State(), table);
                id = GUIUtility_Internal_GetKnownControlID(c.hint, c.focus);
                EXPECT_EQ(id != 0, c.known);
                if (id == 0)
                {
                    EXPECT_TRUE(Snapshot(State(), table) == before) << "a 0 changed the state";
                    id = GUIUtility_Internal_GetControlID(c.hint, c.focus);
                }
            }
            else
                id = GUIUtility_Internal_GetControlID(c.hint, c.focus);
            results[split].push_back(id);
            // A name left pending, or a position moved wrongly, shows in the
            // next keyboard request.
            results[split].push_back(GUIUtility_Internal_GetControlID(20, kFocusKeyboard));
            after[split] = Snapshot(State(), table);
            if (c.inPass)
                State().EndBehaviourGUI(false);
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_TRUE(after[1] == after[0]) << "the state differs from the full call's";
        EXPECT_NE(results[0][0], 0);
        // The name goes to the first control that takes names: this one
        // unless it is passive, else the keyboard request after it.
        if (c.pendingName)
        {
            const int32_t namedId = c.focus != kFocusPassive ? results[1][0] : results[1][1];
            const std::vector<std::pair<std::string, int32_t>> expected = {{c.pendingName, namedId}};
            EXPECT_EQ(after[1].named, expected);
        }
    }
}

// The raw nothrow row reaches the runtime as the handler itself; the full
// call keeps the binding frame that turns a raise into a managed exception.
TEST(GUIHandlerRegistration, TheKnownControlCallIsRegisteredBareAndRawTheFullCallFramed)
{
    AddIMGUIInternalCalls();
    std::map<std::string, InternalCallEntry> entries;
    for (const InternalCallTable* table : GetInternalCallTables())
        for (const InternalCallEntry& entry : table->entries)
            entries[entry.name] = entry;
    const InternalCallEntry& known = entries["VornaEngine.GUIUtility::Internal_GetKnownControlID"];
    EXPECT_EQ(known.handler, reinterpret_cast<const void*>(&GUIUtility_Internal_GetKnownControlID));
    EXPECT_TRUE(known.raw);
    const InternalCallEntry& full = entries["VornaEngine.GUIUtility::Internal_GetControlID"];
    ASSERT_NE(full.handler, nullptr);
    EXPECT_NE(full.handler, reinterpret_cast<const void*>(&GUIUtility_Internal_GetControlID));
    EXPECT_FALSE(full.raw);
}

TEST(GUIHandlersWithoutState, AnswerDefaultsAndTouchNothing)
{
    ASSERT_EQ(GetGUIStatePtr(), nullptr);
    ColorRGBAf colour(0.5f, 0.5f, 0.5f, 0.5f);
    GUI_INTERNAL_set_color(&colour);
    GUI_INTERNAL_get_color(&colour);
    EXPECT_EQ(colour, ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(GUI_get_changed(), 0);
    EXPECT_EQ(GUI_get_enabled(), 1);
    EXPECT_EQ(GUIUtility_Internal_GetKnownControlID(1, kFocusKeyboard), 0);
    EXPECT_EQ(GUIUtility_Internal_GetControlID(1, kFocusKeyboard), 0);
    Rectf rect(1, 2, 3, 4);
    EXPECT_EQ(GUIUtility_INTERNAL_CALL_Internal_GetNextControlID2(1, kFocusKeyboard, &rect), 0);
    EXPECT_EQ(GUIUtility_Internal_GetGUIDepth(), 0);
    Vector2f point(3, 4);
    GUIClip_INTERNAL_CALL_Clip_Vector2(&point);
    EXPECT_EQ(point, Vector2f(0, 0));
    alignas(16) unsigned char buffer[sizeof(Matrix4x4f) + 16] = {};
    GUIClip_GetMatrix(reinterpret_cast<Matrix4x4f*>(buffer + 4));
    float identity[16];
    std::memcpy(identity, buffer + 4, sizeof(identity));
    EXPECT_EQ(identity[0], 1.0f);
    EXPECT_EQ(identity[15], 1.0f);
    GUIClip_Pop();
    GUI_UnfocusWindow();
    GUILayoutUtility_Internal_GetWindowRect(1, &rect);
    EXPECT_EQ(rect, Rectf(0, 0, 0, 0));
}
}  // namespace
