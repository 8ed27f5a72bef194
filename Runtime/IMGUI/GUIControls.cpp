/*
 * Runs the label, button and toggle for one event per call. The button and the toggle take the
 * event type as filtered for their control id and pass it to a shared press routine. There a press
 * captures the hot control, and a release by the same id frees it and activates the control if the
 * pointer is still inside. Types that routine leaves unhandled fall through to the callers, which
 * draw on the repaint.
 */
#include "Runtime/IMGUI/GUIControls.h"

#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"

namespace
{
bool Inside(const InputEventRecord& event, const Rectf& rect)
{
    return rect.Contains(event.mousePosition.x, event.mousePosition.y);
}

/// The pressing part the button and the toggle share; true when the
/// control was activated.
bool Press(GUIState& state, const Rectf& rect, int32_t id, int32_t type, bool& handled)
{
    InputEventRecord& event = state.GetCurrentEvent();
    int32_t& hot = state.controls->hotControl;
    handled = true;
    switch (type)
    {
    case kGUIMouseDown:
        if (Inside(event, rect))
        {
            hot = id;
            event.type = kGUIUsed;
        }
        return false;
    case kGUIMouseUp:
        // A release belongs to the control that captured the press; any other control leaves the
        // event unused.
        if (hot != id)
            return false;
        hot = 0;
        event.type = kGUIUsed;
        // The capture is already released and the event used, so letting go outside the control
        // cancels the click.
        if (!Inside(event, rect))
            return false;
        state.changed = true;
        return true;
    case kGUIMouseDrag:
        if (hot == id)
            event.type = kGUIUsed;
        return false;
    case kGUIKeyDown:
        // Character 32 is the space; it activates at once and leaves the capture alone.
        if (event.character != 32 || state.keyboardControl != id)
            return false;
        event.type = kGUIUsed;
        state.changed = true;
        return true;
    default:
        handled = false;
        return false;
    }
}
}  // namespace

void GUIControls::DoLabel(GUIState& state, const Rectf& rect, const GUIContent& content, const GUIStyle& style)
{
    const InputEventRecord& event = state.GetCurrentEvent();
    if (event.type != kGUIRepaint)
        return;
    style.Draw(state, rect, content, false, false, false, false);
    // A rect can reach past the clip, so the pointer must be inside both, or the cut-off part of a
    // label would still show its tooltip.
    if (content.tooltip.length != 0 && Inside(event, rect) && state.clip.IsPointerInside())
        state.SetMouseTooltip(content.tooltip);
}

bool GUIControls::DoButton(GUIState& state, const Rectf& rect, const GUIContent& content, const GUIStyle& style)
{
    const int32_t id = state.GetControlID(kButtonHint, kGUIFocusKeyboard, rect);
    const int32_t type = state.GetEventTypeForControl(state.GetCurrentEvent(), id);
    bool handled = false;
    const bool clicked = Press(state, rect, id, type, handled);
    if (!handled && type == kGUIRepaint)
        style.DrawWithControlID(state, rect, content, id, false);
    return clicked;
}

bool GUIControls::DoToggle(GUIState& state, const Rectf& rect, int32_t id, bool value, const GUIContent& content,
                           const GUIStyle& style)
{
    const int32_t type = state.GetEventTypeForControl(state.GetCurrentEvent(), id);
    bool handled = false;
    if (Press(state, rect, id, type, handled))
        return !value;
    if (!handled && type == kGUIRepaint)
        style.DrawWithControlID(state, rect, content, id, value);
    return value;
}
