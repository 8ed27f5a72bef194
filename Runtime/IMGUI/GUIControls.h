#pragma once
// The label, the button and the toggle, run natively because scripts call
// them very often: one call per event and control, which reads the event
// through the control's type filter, takes or releases the mouse capture,
// uses the event it consumes, and draws with the control's style during the
// repaint.
#include <cstdint>

#include "Runtime/Math/Rect.h"

class GUIState;
class GUIStyle;
struct GUIContent;

namespace GUIControls
{
/// The button's control-id hint.
inline constexpr int32_t kButtonHint = 2001146706;

void DoLabel(GUIState& state, const Rectf& rect, const GUIContent& content, const GUIStyle& style);
/// True on a click (or space on the focused button).
bool DoButton(GUIState& state, const Rectf& rect, const GUIContent& content, const GUIStyle& style);
/// The new value.
bool DoToggle(GUIState& state, const Rectf& rect, int32_t id, bool value, const GUIContent& content,
              const GUIStyle& style);
}  // namespace GUIControls
