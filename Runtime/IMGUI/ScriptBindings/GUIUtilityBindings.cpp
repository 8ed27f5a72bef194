// VornaEngine.GUIUtility and GUILayoutUtility's window calls: control ids,
// the hot and keyboard controls, the pass's depth, the copy buffer, the
// built-in skins and the flags the GUI shares with the rest of the engine.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIWindows/GUIWindows.h"
#include "Runtime/IMGUI/ScriptBindings/GUIUtilityHandlers.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/InputManager.h"

namespace
{
GUIState* State()
{
    return GetGUIStatePtr();
}
}  // namespace

// --- Control ids ---

// Registered raw: no transition out of managed code, so it must never
// raise, allocate, block or call out. GetKnownControlID only reads the
// table and moves its position; 0 sends the managed caller to the full call.
int32_t GUIUtility_Internal_GetKnownControlID(int32_t hint, int32_t focus) noexcept
{
    GUIState* state = State();
    return state ? state->GetKnownControlID(hint, focus) : 0;
}

// Every case: a new control grows the table, a key-down pass tracks the
// focus, a pending name goes into the named controls.
int32_t GUIUtility_Internal_GetControlID(int32_t hint, int32_t focus)
{
    GUIState* state = State();
    return state ? state->GetControlID(hint, focus) : 0;
}

int32_t GUIUtility_INTERNAL_CALL_Internal_GetNextControlID2(int32_t hint, int32_t focusType, Rectf* rect)
{
    GUIState* state = State();
    return state ? state->GetControlID(hint, focusType, *rect) : 0;
}

int32_t GUIUtility_GetPermanentControlID()
{
    GUIState* state = State();
    return state ? state->GetPermanentControlID() : 0;
}

// --- Hot and keyboard control ---

int32_t GUIUtility_Internal_GetHotControl()
{
    GUIState* state = State();
    return state ? state->controls->hotControl : 0;
}

void GUIUtility_Internal_SetHotControl(int32_t value)
{
    if (GUIState* state = State())
        state->controls->hotControl = value;
}

void GUIUtility_UpdateUndoName()
{
    // No undo in the player.
}

int32_t GUIUtility_get_keyboardControl()
{
    GUIState* state = State();
    return state ? state->keyboardControl : 0;
}

void GUIUtility_set_keyboardControl(int32_t value)
{
    if (GUIState* state = State())
        state->keyboardControl = value;
}

void GUIUtility_SetDidGUIWindowsEatLastEvent(ScriptingBool value)
{
    if (GUIManager* manager = GetGUIManager())
        manager->SetDidGUIWindowsEatLastEvent(ScriptingBoolToBool(value));
}

// --- Copy buffer ---

MonoString* GUIUtility_get_systemCopyBuffer()
{
    return CreateScriptingString(GetCopyBuffer());
}

void GUIUtility_set_systemCopyBuffer(MonoString* value)
{
    SetCopyBuffer(ScriptingStringToUTF8(value));
}

// --- Skins ---

// Games have the one built-in skin whatever the mode.
MonoObject* GUIUtility_Internal_GetDefaultSkin(int32_t /*skinMode*/)
{
    return ObjectToScriptingObject(GetDefaultSkin());
}

MonoObject* GUIUtility_Internal_GetBuiltinSkin(int32_t skin)
{
    return ObjectToScriptingObject(GetBuiltinSkin(skin));
}

// --- The pass ---

void GUIUtility_Internal_ExitGUI()
{
    // The managed unwinding is the whole of leaving a pass early.
}

// Raw: every laid-out control checks it, and it only reads the state.
int32_t GUIUtility_Internal_GetGUIDepth() noexcept
{
    GUIState* state = State();
    return state ? state->onGUIDepth : 0;
}

// --- Flags ---

ScriptingBool GUIUtility_get_mouseUsed()
{
    GUIState* state = State();
    return BoolToScriptingBool(state && state->mouseUsed);
}

void GUIUtility_set_mouseUsed(ScriptingBool value)
{
    if (GUIState* state = State())
        state->mouseUsed = ScriptingBoolToBool(value);
}

ScriptingBool GUIUtility_get_hasModalWindow()
{
    GUIState* state = State();
    return BoolToScriptingBool(state && GUIWindows::HasModalWindow(*state));
}

ScriptingBool GUIUtility_get_textFieldInput()
{
    InputManager* input = GetInputManager();
    return BoolToScriptingBool(input && input->GetTextFieldInput());
}

void GUIUtility_set_textFieldInput(ScriptingBool value)
{
    if (InputManager* input = GetInputManager())
        input->SetTextFieldInput(ScriptingBoolToBool(value));
}

// --- GUILayoutUtility's windows ---

void GUILayoutUtility_Internal_GetWindowRect(int32_t windowID, Rectf* value)
{
    GUIState* state = State();
    *value = state ? GUIWindows::GetWindowRect(*state, windowID) : Rectf(0, 0, 0, 0);
}

void GUILayoutUtility_INTERNAL_CALL_Internal_MoveWindow(int32_t windowID, Rectf* r)
{
    if (GUIState* state = State())
        GUIWindows::MoveWindow(*state, windowID, *r);
}
