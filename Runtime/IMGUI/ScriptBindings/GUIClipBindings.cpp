// VornaEngine.GUIClip: the GUI state's clip stack and GUI matrix, worked on
// with the event the GUI state is handling.
#include <cstring>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/ScriptBindings/GUIClipHandlers.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

// Takes its rects and offsets by address and reads them only inside the state check, so without a
// GUI state nothing is pushed.
void GUIClip_INTERNAL_CALL_Push(Rectf* screenRect, Vector2f* scrollOffset, Vector2f* renderOffset,
                                ScriptingBool resetOffset)
{
    if (GUIState* state = GetGUIStatePtr())
        state->clip.Push(state->GetCurrentEvent(), *screenRect, *scrollOffset,
                         *renderOffset, ScriptingBoolToBool(resetOffset));
}

void GUIClip_Pop()
{
    if (GUIState* state = GetGUIStatePtr())
        state->clip.Pop(state->GetCurrentEvent());
}

void GUIClip_INTERNAL_CALL_Unclip_Vector2(Vector2f* pos)
{
    // The point is read and written through the same pointer: without a GUI state the caller gets
    // (0, 0) back, not the point it passed in. Clip below does the same.
    GUIState* state = GetGUIStatePtr();
    *pos = state ? state->clip.Unclip(*pos) : Vector2f(0, 0);
}

void GUIClip_INTERNAL_CALL_Clip_Vector2(Vector2f* absolutePos)
{
    GUIState* state = GetGUIStatePtr();
    *absolutePos = state ? state->clip.Clip(*absolutePos) : Vector2f(0, 0);
}

// The managed matrix is only 4-byte aligned: it crosses by bytes.
void GUIClip_GetMatrix(Matrix4x4f* value)
{
    // An aligned local takes the matrix first, and identity stands in when there is no GUI state,
    // so the memcpy below has a full matrix to hand back in either case.
    Matrix4x4f matrix;
    if (GUIState* state = GetGUIStatePtr())
        matrix = state->clip.GetMatrix();
    else
        matrix.SetIdentity();
    std::memcpy(static_cast<void*>(value), matrix.m_Data, sizeof(matrix.m_Data));
}

void GUIClip_INTERNAL_CALL_SetMatrix(Matrix4x4f* m)
{
    GUIState* state = GetGUIStatePtr();
    if (!state)
        return;
    Matrix4x4f matrix;
    // Copied into an aligned matrix because SetMatrix takes a real Matrix4x4f, which the managed
    // memory cannot be read as directly.
    std::memcpy(matrix.m_Data, static_cast<const void*>(m), sizeof(matrix.m_Data));
    state->clip.SetMatrix(state->GetCurrentEvent(), matrix);
}
