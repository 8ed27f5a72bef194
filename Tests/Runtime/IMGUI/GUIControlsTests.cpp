// The native label, button and toggle: the mouse capture, clicks, the
// space key, tooltips and the disabled GUI.
#include <gtest/gtest.h>

#include "Runtime/IMGUI/GUIControls.h"
#include "Tests/Runtime/IMGUI/GUIDrawingTestSupport.h"

namespace
{
using guitest::GUIDrawingTest;

// Sends the native button, toggle and label one event at a time and checks the returned value, the
// hot control and whether the event ends up used. A simulated pass sets the event, opens the
// object's id list, calls the control and closes the list again. The same ObjectGUIState is kept
// from pass to pass, which lets a release find the id its press captured. The keyboard tests need
// that id beforehand, so they first take it in a layout pass with the same hint and focus type.
class GUIControlsTest : public GUIDrawingTest
{
protected:
    void SetUp() override
    {
        GUIDrawingTest::SetUp();
        // The base fixture leaves a screen clip open through BeginClip. It is closed here, so that
        // the passes made by Begin do not start inside it.
        State().clip.EndOnGUI(Event());
        m_Background = NewTexture();
        style.m_States[GUIStyle::kNormal].background.instanceId = m_Background->GetInstanceId();
    }
    /// One pass of a behaviour's GUI for the event: the button's result.
    bool Button(int type, Vector2f mouse, uint16_t character = 0)
    {
        Begin(type, mouse, character);
        const bool clicked = GUIControls::DoButton(State(), kRect, Content("OK"), style);
        End();
        return clicked;
    }
    bool Toggle(int type, Vector2f mouse, bool value, uint16_t character = 0)
    {
        Begin(type, mouse, character);
        // DoToggle is handed its id, whereas DoButton takes its own. The hint 0 and the focus type
        // must match those of the test that focuses the toggle by hand, or the ids would differ.
        const int32_t id = State().GetControlID(0, kGUIFocusKeyboard, kRect);
        const bool result = GUIControls::DoToggle(State(), kRect, id, value, Content("T"), style);
        End();
        return result;
    }
    void Begin(int type, Vector2f mouse, uint16_t character = 0)
    {
        InputEventRecord event;
        event.type = type;
        event.mousePosition = mouse;
        event.character = character;
        State().SetEvent(event);
        State().BeginBehaviourGUI(m_Object);
    }
    void End() { State().EndBehaviourGUI(false); }
    /// The id the button gets in this object's list.
    int32_t ButtonId()
    {
        Begin(kGUILayout, Vector2f());
        // Asks with the hint and focus type the button uses, so the next Button() pass gets this
        // same id from m_Object.
        const int32_t id = State().GetControlID(GUIControls::kButtonHint, kGUIFocusKeyboard);
        End();
        return id;
    }

    static constexpr Rectf kRect{10, 10, 50, 20};
    static constexpr Vector2f kInside{20, 15};
    static constexpr Vector2f kOutside{100, 100};
    GUIStyle style;
    ObjectGUIState m_Object;
    Texture2D* m_Background = nullptr;
};

TEST_F(GUIControlsTest, TheButtonTakesItsOwnKeyboardFocusableId)
{
    Button(kGUILayout, kInside);
    ASSERT_EQ(m_Object.entries.size(), 1u);
    EXPECT_EQ(m_Object.entries[0].hint, 2001146706);
    EXPECT_TRUE(m_Object.entries[0].focusable);
}

TEST_F(GUIControlsTest, AClickIsAPressAndAReleaseInside)
{
    EXPECT_FALSE(Button(kGUIMouseDown, kInside));
    const int32_t id = m_Object.entries.at(0).id;
    EXPECT_EQ(State().controls->hotControl, id);
    // The pointer is far outside, yet the drag is used: the capture decides here, not the
    // position.
    EXPECT_FALSE(Button(kGUIMouseDrag, kOutside));
    EXPECT_EQ(Event().type, kGUIUsed);
    State().changed = false;
    EXPECT_TRUE(Button(kGUIMouseUp, kInside));
    EXPECT_EQ(State().controls->hotControl, 0);
    EXPECT_EQ(Event().type, kGUIUsed);
}

TEST_F(GUIControlsTest, AReleaseOutsideGivesNoClickButFreesTheCapture)
{
    Button(kGUIMouseDown, kInside);
    EXPECT_NE(State().controls->hotControl, 0);
    EXPECT_FALSE(Button(kGUIMouseUp, kOutside));
    EXPECT_EQ(State().controls->hotControl, 0);
    EXPECT_EQ(Event().type, kGUIUsed);
    // A release inside without the capture: nothing.
    EXPECT_FALSE(Button(kGUIMouseUp, kInside));
    // The type is still a mouse up, so the button left the event for others.
    EXPECT_EQ(Event().type, kGUIMouseUp);
    // A press outside takes nothing.
    Button(kGUIMouseDown, kOutside);
    EXPECT_EQ(State().controls->hotControl, 0);
}

TEST_F(GUIControlsTest, SpaceClicksTheFocusedButtonAndTogglesTheFocusedToggleOncePerKeyDown)
{
    const int32_t id = ButtonId();
    // The pointer stays outside in all the key passes, so a click can come from the focus and the
    // character alone.
    EXPECT_FALSE(Button(kGUIKeyDown, kOutside, ' '));  // not focused
    State().keyboardControl = id;
    EXPECT_FALSE(Button(kGUIKeyDown, kOutside, 'a'));
    State().changed = false;
    EXPECT_TRUE(Button(kGUIKeyDown, kOutside, ' '));
    EXPECT_EQ(Event().type, kGUIUsed);

    ObjectGUIState toggles;
    // An empty id list, so that the toggle's id does not follow on from the button's entries.
    m_Object = toggles;
    Begin(kGUILayout, Vector2f());
    const int32_t toggleId = State().GetControlID(0, kGUIFocusKeyboard, kRect);
    End();
    State().keyboardControl = toggleId;
    bool value = false;
    State().changed = false;
    // Begin and End are called by hand because two DoToggle calls must see the same event.
    // Toggle() would set a fresh one each time.
    Begin(kGUIKeyDown, kOutside, ' ');
    value = GUIControls::DoToggle(State(), kRect, toggleId, value, Content("T"), style);
    EXPECT_TRUE(value);
    EXPECT_TRUE(State().changed);
    // The same key down, now used, toggles nothing more.
    value = GUIControls::DoToggle(State(), kRect, toggleId, value, Content("T"), style);
    EXPECT_TRUE(value);
    End();
    // A new key down works again: the value passed in is true and comes back false.
    EXPECT_FALSE(Toggle(kGUIKeyDown, kOutside, true, ' '));
}

TEST_F(GUIControlsTest, TheToggleFlipsOnAClick)
{
    EXPECT_FALSE(Toggle(kGUIMouseDown, kInside, false));
    // The result is the value passed in, flipped on a completed click: false gives true here,
    // while the release outside below returns its true unchanged.
    EXPECT_TRUE(Toggle(kGUIMouseUp, kInside, false));
    EXPECT_TRUE(Toggle(kGUIMouseDown, kInside, true));
    EXPECT_TRUE(Toggle(kGUIMouseUp, kOutside, true));
    EXPECT_EQ(State().controls->hotControl, 0);
    // Drawn on in the repaint.
    Texture2D* onBackground = NewTexture();
    style.m_States[GUIStyle::kOnNormal].background.instanceId = onBackground->GetInstanceId();
    drawn.Clear();
    Toggle(kGUIMouseMove, kOutside, true);
    EXPECT_TRUE(drawn.textures.empty());  // only the repaint draws
    Toggle(kGUIRepaint, kOutside, true);
    ASSERT_EQ(drawn.textures.size(), 1u);
    // The normal state still has m_Background, so this tells the on state's background from the
    // off state's.
    EXPECT_EQ(drawn.textures[0].texture, onBackground);
}

TEST_F(GUIControlsTest, ALabelWithAnEmptyTooltipLeavesTheMouseTooltipAlone)
{
    Begin(kGUIRepaint, kInside);
    State().SetMouseTooltip(UTF16String("before"));
    GUIControls::DoLabel(State(), kRect, Content("label"), style);
    ASSERT_NE(State().GetMouseTooltip(), nullptr);
    // The lengths show which text is held: 6 for "before", 3 for "tip".
    EXPECT_EQ(State().GetMouseTooltip()->length, 6);
    GUIControls::DoLabel(State(), kRect, Content("label", "tip"), style);
    EXPECT_EQ(State().GetMouseTooltip()->length, 3);
    EXPECT_FALSE(drawn.texts.empty());
    End();
}

TEST_F(GUIControlsTest, WithTheGUIDisabledTheButtonNeverClicks)
{
    for (int type : {kGUIMouseDown, kGUIMouseUp})
    {
        Begin(type, kInside);
        State().enabled = false;
        EXPECT_FALSE(GUIControls::DoButton(State(), kRect, Content("OK"), style));
        // Checked after the press as well as the release: a disabled button must not take the
        // capture either, or the release would have something to complete.
        EXPECT_EQ(State().controls->hotControl, 0);
        End();
    }
}
}  // namespace
