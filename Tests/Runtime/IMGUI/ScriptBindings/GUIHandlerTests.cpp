// The handlers behind GUI, GUIUtility, GUIClip, GUISettings and the window
// calls of GUILayoutUtility, called as the runtime calls them: what each
// reads and writes of the GUI state, values crossing by address (a managed
// matrix is only 4-byte aligned), and defaults without a GUI state.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/GUIStateMessages.h"
#include "Runtime/IMGUI/GUIWindows/GUIWindows.h"
#include "Runtime/IMGUI/ScriptBindings/GUIClipHandlers.h"
#include "Runtime/IMGUI/ScriptBindings/GUIHandlers.h"
#include "Runtime/IMGUI/ScriptBindings/GUIUtilityHandlers.h"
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
        const int32_t id = GUIUtility_GetControlID(40, row.focus);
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
    EXPECT_EQ(GUIUtility_GetControlID(41, kFocusKeyboard), -1);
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

TEST(GUIHandlersWithoutState, AnswerDefaultsAndTouchNothing)
{
    ASSERT_EQ(GetGUIStatePtr(), nullptr);
    ColorRGBAf colour(0.5f, 0.5f, 0.5f, 0.5f);
    GUI_INTERNAL_set_color(&colour);
    GUI_INTERNAL_get_color(&colour);
    EXPECT_EQ(colour, ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(GUI_get_changed(), 0);
    EXPECT_EQ(GUI_get_enabled(), 1);
    EXPECT_EQ(GUIUtility_GetControlID(1, kFocusKeyboard), 0);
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
