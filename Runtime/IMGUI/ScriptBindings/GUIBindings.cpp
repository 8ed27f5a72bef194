// VornaEngine.GUI and GUISettings: what the managed GUI reads and writes of
// the one GUI state (tints, flags, tooltips, named controls), the controls
// that run natively, the GUI's materials and the windows. No handler raises:
// misuse inside the GUI (two modal windows, a drag outside a window) is
// logged by the operations themselves.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/IMGUI/GUIControls.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/GUIWindows/GUIWindows.h"
#include "Runtime/IMGUI/ScriptBindings/GUIHandlers.h"
#include "Runtime/IMGUI/ScriptBindings/GUIRecords.h"
#include "Runtime/IMGUI/UTF16String.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// The text cursor blinks at this rate on every device.
constexpr float kCursorFlashSpeed = 2.0f;

/// The state outside its lifetime (before the GUI manager, after it) is
/// answered with defaults rather than a crash.
GUIState* State()
{
    // Looked up again on each call and never cached here, so every caller has to test the result
    // for null before using it.
    return GetGUIStatePtr();
}

// A null text becomes a null managed string, not an empty one, so script can tell the two apart.
MonoString* ToScripting(const UTF16String* text)
{
    return text ? text->GetScriptingString() : nullptr;
}

// A managed style holds its native record in a field: NativeRecordField gives the address of that
// field, and the dereference reads the pointer in it. The result is null for a null style and also
// for a wrapper whose field is still null.
const GUIStyle* StyleRecord(MonoObject* style)
{
    return style ? static_cast<const GUIStyle*>(*NativeRecordField(style)) : nullptr;
}

// Shared by the plain and the modal window handlers. Without a state the caller's rectangle comes
// back unchanged, so a script that stores the result keeps its window where it was.
Rectf DoWindow(int32_t id, const Rectf& clientRect, MonoObject* func, MonoObject* title, MonoObject* style,
               MonoObject* skin, bool forceRect, bool modal)
{
    GUIState* state = State();
    if (!state)
        return clientRect;
    const GUIContent& content = MonoGUIContentToTempNative(title);
    // The style goes in twice, as the native record and as the managed object it was read from;
    // both must come from the same argument.
    return GUIWindows::DoWindow(*state, id, clientRect, func, content, StyleRecord(style), style, skin, forceRect,
                                modal);
}
}  // namespace

// --- Tints ---

void GUI_INTERNAL_get_color(ColorRGBAf* value)
{
    // Without a state nothing is written, so the caller's variable keeps what it held before the
    // call. The other two tint getters do the same.
    if (GUIState* state = State())
        *value = state->color;
}

void GUI_INTERNAL_set_color(ColorRGBAf* value)
{
    // The value is read only when there is a state to receive it; otherwise the assignment is
    // dropped, and a later read will not return it.
    if (GUIState* state = State())
        state->color = *value;
}

void GUI_INTERNAL_get_backgroundColor(ColorRGBAf* value)
{
    if (GUIState* state = State())
        *value = state->backgroundColor;
}

void GUI_INTERNAL_set_backgroundColor(ColorRGBAf* value)
{
    if (GUIState* state = State())
        state->backgroundColor = *value;
}

void GUI_INTERNAL_get_contentColor(ColorRGBAf* value)
{
    if (GUIState* state = State())
        *value = state->contentColor;
}

void GUI_INTERNAL_set_contentColor(ColorRGBAf* value)
{
    if (GUIState* state = State())
        state->contentColor = *value;
}

// --- Flags ---

ScriptingBool GUI_get_changed()
{
    GUIState* state = State();
    // No state counts as "nothing changed".
    return BoolToScriptingBool(state && state->changed);
}

void GUI_set_changed(ScriptingBool value)
{
    if (GUIState* state = State())
        state->changed = ScriptingBoolToBool(value);
}

ScriptingBool GUI_get_enabled()
{
    GUIState* state = State();
    // The test is inverted compared with the changed flag: no state reads as enabled, so the
    // result is false only when a state exists and its flag is off.
    return BoolToScriptingBool(!state || state->enabled);
}

void GUI_set_enabled(ScriptingBool value)
{
    if (GUIState* state = State())
        state->enabled = ScriptingBoolToBool(value);
}

int32_t GUI_get_depth()
{
    GUIState* state = State();
    return state ? state->depth : 0;
}

void GUI_set_depth(int32_t value)
{
    if (GUIState* state = State())
        state->depth = value;
}

// --- Tooltips ---

MonoString* GUI_Internal_GetTooltip()
{
    GUIState* state = State();
    // Null has two sources here: no state, or a state whose tooltip pointer is null.
    return state ? ToScripting(state->GetTooltip()) : nullptr;
}

void GUI_Internal_SetTooltip(MonoString* value)
{
    GUIState* state = State();
    if (!state)
        return;
    // The managed string passes through UTF-8 on its way to UTF-16. Only a char pointer is handed
    // over, without a length, so the text ends at its first zero character.
    const UTF16String text(ScriptingStringToUTF8(value).c_str());
    state->SetTooltip(text);
}

MonoString* GUI_Internal_GetMouseTooltip()
{
    GUIState* state = State();
    return state ? ToScripting(state->GetMouseTooltip()) : nullptr;
}

// --- The native controls ---

void GUI_INTERNAL_CALL_DoLabel(Rectf* position, MonoObject* content, void* style)
{
    GUIState* state = State();
    // Here the style is already the native pointer, not a managed wrapper, so StyleRecord is not
    // involved. It must be tested because it is turned into a reference below.
    if (!state || !style)
        return;
    GUIControls::DoLabel(*state, *position, MonoGUIContentToTempNative(content), *static_cast<GUIStyle*>(style));
}

ScriptingBool GUI_INTERNAL_CALL_DoButton(Rectf* position, MonoObject* content, void* style)
{
    GUIState* state = State();
    // Without a state or a style the button reports no click.
    if (!state || !style)
        return BoolToScriptingBool(false);
    return BoolToScriptingBool(GUIControls::DoButton(*state, *position, MonoGUIContentToTempNative(content),
                                                     *static_cast<GUIStyle*>(style)));
}

ScriptingBool GUI_INTERNAL_CALL_DoToggle(Rectf* position, int32_t id, ScriptingBool value, MonoObject* content,
                                         void* style)
{
    GUIState* state = State();
    const bool current = ScriptingBoolToBool(value);
    // The incoming value is returned, not false: a script that writes the result back, as in "on =
    // Toggle(on)", keeps true as true when the control cannot run.
    if (!state || !style)
        return BoolToScriptingBool(current);
    return BoolToScriptingBool(GUIControls::DoToggle(*state, *position, id, current,
                                                     MonoGUIContentToTempNative(content),
                                                     *static_cast<GUIStyle*>(style)));
}

// --- Drawing resources ---

void GUI_InitializeGUIClipTexture()
{
    InitializeGUIClipTexture();
}

MonoObject* GUI_get_blendMaterial()
{
    // The blend material that script sees is the GUI clip material.
    return ObjectToScriptingObject(GetGUIClipMaterial());
}

MonoObject* GUI_get_blitMaterial()
{
    return ObjectToScriptingObject(GetGUIBlitMaterial());
}

// --- Focus by name ---

void GUI_SetNextControlName(MonoString* name)
{
    if (GUIState* state = State())
        state->SetNextControlName(ScriptingStringToUTF8(name).c_str());
}

MonoString* GUI_GetNameOfFocusedControl()
{
    GUIState* state = State();
    // Without a state an empty string is converted, where the tooltip getters return null.
    return CreateScriptingString(state ? state->GetNameOfFocusedControl() : std::string());
}

void GUI_FocusControl(MonoString* name)
{
    if (GUIState* state = State())
        state->FocusControl(ScriptingStringToUTF8(name).c_str());
}

// --- Scroll bars and repaints ---

ScriptingBool GUI_get_usePageScrollbars()
{
    return BoolToScriptingBool(true);
}

void GUI_InternalRepaintEditorWindow()
{
    // The player repaints every frame: a request has nothing to add.
}

// --- Windows ---

void GUI_INTERNAL_CALL_DoWindow(int32_t id, Rectf* clientRect, MonoObject* func, MonoObject* title,
                                MonoObject* style, MonoObject* skin, ScriptingBool forceRectOnLayout, Rectf* value)
{
    *value = DoWindow(id, *clientRect, func, title, style, skin, ScriptingBoolToBool(forceRectOnLayout), false);
}

// A modal window has no forceRectOnLayout argument: the shared helper gets true for it, and true
// again for modal.
void GUI_INTERNAL_CALL_DoModalWindow(int32_t id, Rectf* clientRect, MonoObject* func, MonoObject* content,
                                     MonoObject* style, MonoObject* skin, Rectf* value)
{
    *value = DoWindow(id, *clientRect, func, content, style, skin, true, true);
}

void GUI_INTERNAL_CALL_DragWindow(Rectf* position)
{
    // The rectangle is dereferenced only when a state exists.
    if (GUIState* state = State())
        GUIWindows::DragWindow(*state, *position);
}

void GUI_BringWindowToFront(int32_t windowID)
{
    if (GUIState* state = State())
        GUIWindows::BringWindowToFront(*state, windowID);
}

void GUI_BringWindowToBack(int32_t windowID)
{
    if (GUIState* state = State())
        GUIWindows::BringWindowToBack(*state, windowID);
}

void GUI_FocusWindow(int32_t windowID)
{
    if (GUIState* state = State())
        GUIWindows::FocusWindow(*state, windowID);
}

void GUI_UnfocusWindow()
{
    // Removing focus is focusing id -1, so GUI_FocusWindow(-1) from script takes the same path.
    if (GUIState* state = State())
        GUIWindows::FocusWindow(*state, -1);
}

void GUI_Internal_BeginWindows()
{
    if (GUIState* state = State())
        GUIWindows::BeginWindows(*state, false, true);
}

void GUI_Internal_EndWindows()
{
    // Tests the state for itself and does not know whether the matching begin call found one.
    if (GUIState* state = State())
        GUIWindows::EndWindows(*state, true);
}

// --- GUISettings ---

float GUISettings_Internal_GetCursorFlashSpeed()
{
    return kCursorFlashSpeed;
}

// --- Graphics ---

namespace
{
// Null means no hook is installed, which is the initial value.
GraphicsDrawTextureHook s_DrawTextureHook = nullptr;
}

void SetGraphicsDrawTextureHookForTests(GraphicsDrawTextureHook hook)
{
    // There is one slot: a new hook replaces the previous one, and null removes it. The hook stays
    // installed until the next call.
    s_DrawTextureHook = hook;
}

void Graphics_DrawTexture(ScriptingDrawTextureArguments* arguments)
{
    // The hook runs before the draw and does not replace it; the texture is drawn either way.
    if (s_DrawTextureHook)
        s_DrawTextureHook(*arguments);
    // The borders go in the order left, right, top, bottom. Texture and material arrive as managed
    // objects and are resolved to native ones here.
    DrawGUITexture(arguments->screenRect, ScriptingObjectToObject<Texture>(arguments->texture), arguments->sourceRect,
                   arguments->leftBorder, arguments->rightBorder, arguments->topBorder, arguments->bottomBorder,
                   arguments->color, ScriptingObjectToObject<Vorna::Material>(arguments->mat));
}
