// VornaTests.GUIHost: the engine's GUI manager for the GUI tests, which
// dispatches events to the fixtures' script behaviours, and the native GUI
// state read back directly, as the oracle of what the managed GUI set.
#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/InputEventRecord.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIWindows/GUIWindows.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Player/InputManager.h"
#include "Tests/Managed/Host/ManagedTestHost.h"

namespace managed_tests
{
namespace
{
bool s_OwnsManager = false;

void StartGUIManager()
{
    if (GetGUIManager())
        return;
    CreateGUIManager();
    GetGUIManager()->SetDialogQuery([]() -> Behaviour* { return nullptr; });
    GetGUIManager()->SetRealtimeSource([]() { return 0.0; });
    InstallGUIWindows();
    s_OwnsManager = true;
}

/// Back to a lone GUI state, as the other tests have it.
void StopGUIManager()
{
    if (!s_OwnsManager)
        return;
    DestroyGUIManager();
    UninstallGUIWindows();
    s_OwnsManager = false;
    CreateGUIState();
}

void SendGUIEvent(int32_t type, float x, float y, int32_t keyCode, int32_t modifiers)
{
    GUIManager* manager = GetGUIManager();
    if (!manager)
        return;
    InputEventRecord event;
    event.type = type;
    event.mousePosition = Vector2f(x, y);
    event.keyCode = uint16_t(keyCode);
    event.modifiers = modifiers;
    manager->QueueEvent(event);
    manager->ProcessQueuedEvents();
}

void SetUseGUILayout(MonoObject* behaviour, uint8_t on)
{
    if (auto* script = dynamic_cast<MonoBehaviour*>(ScriptingObjectGetCachedPtr(behaviour)))
        script->SetUseGUILayout(on != 0);
}

void RepaintGUI()
{
    if (GUIManager* manager = GetGUIManager())
        manager->Repaint();
}

// --- The native state ---

int32_t NativeDepth()
{
    return GetGUIState().depth;
}

uint8_t NativeChanged()
{
    return GetGUIState().changed ? 1 : 0;
}

int32_t NativeOnGUIDepth()
{
    return GetGUIState().onGUIDepth;
}

void NativeColor(int32_t which, ColorRGBAf* colour)
{
    const GUIState& state = GetGUIState();
    *colour = which == 0 ? state.color : which == 1 ? state.backgroundColor : state.contentColor;
}

int32_t NativeKeyboardControl()
{
    return GetGUIState().keyboardControl;
}

void SetNativeKeyboardControl(int32_t id)
{
    GetGUIState().keyboardControl = id;
}

int32_t NativeFocusedWindow()
{
    const GUIState& state = GetGUIState();
    return state.windows ? state.windows->focusedWindow : -1;
}

void SetNativeFocusedWindow(int32_t id)
{
    GUIState& state = GetGUIState();
    if (!state.windows)
        state.windows = new GUIWindowState();
    state.windows->focusedWindow = id;
}

/// The running pass's tab fields: scan state, first, previous, next, last;
/// all 0 outside a pass.
void NativeTabFields(int32_t* scan, int32_t* first, int32_t* previous, int32_t* next, int32_t* last)
{
    const ObjectGUIState* table = GetGUIState().objectState;
    *scan = table ? table->focusSearch : 0;
    *first = table ? table->first : 0;
    *previous = table ? table->previous : 0;
    *next = table ? table->next : 0;
    *last = table ? table->last : 0;
}

/// The running pass's table: its cursor, and the rectangle of entry index
/// (x of -2 when there is no such entry).
int32_t NativeTableCursor()
{
    const ObjectGUIState* table = GetGUIState().objectState;
    return table ? table->position : -1;
}

void NativeEntryRect(int32_t index, Rectf* rect)
{
    const ObjectGUIState* table = GetGUIState().objectState;
    if (!table || index < 0 || size_t(index) >= table->entries.size())
        *rect = Rectf(-2, -2, -2, -2);
    else
        *rect = table->entries[size_t(index)].rect;
}

int32_t NativeNextId()
{
    return GetGUIState().controls->nextPermanentId;
}

/// Makes every GUIClip call of a test see a fresh stack: the screen entry
/// alone (withBase) or nothing at all, and the identity matrix.
void ResetClip(uint8_t withBase)
{
    GUIState& state = GetGUIState();
    state.clip = GUIClipState();
    if (withBase)
        state.clip.BeginOnGUI(state.GetCurrentEvent());
}

int32_t NativeClipCount()
{
    return int32_t(GetGUIState().clip.GetCount());
}

uint8_t InputTextFieldFlag()
{
    const InputManager* input = GetInputManager();
    return input && input->GetTextFieldInput() ? 1 : 0;
}

void SetInputTextFieldFlag(uint8_t on)
{
    if (InputManager* input = GetInputManager())
        input->SetTextFieldInput(on != 0);
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.GUIHost::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

void RegisterGUIHostCalls()
{
    Add("StartGUIManager", &StartGUIManager);
    Add("StopGUIManager", &StopGUIManager);
    Add("SendGUIEvent", &SendGUIEvent);
    Add("RepaintGUI", &RepaintGUI);
    Add("SetUseGUILayout", &SetUseGUILayout);
    Add("NativeDepth", &NativeDepth);
    Add("NativeChanged", &NativeChanged);
    Add("NativeOnGUIDepth", &NativeOnGUIDepth);
    Add("NativeColor", &NativeColor);
    Add("NativeKeyboardControl", &NativeKeyboardControl);
    Add("SetNativeKeyboardControl", &SetNativeKeyboardControl);
    Add("NativeFocusedWindow", &NativeFocusedWindow);
    Add("SetNativeFocusedWindow", &SetNativeFocusedWindow);
    Add("NativeTabFields", &NativeTabFields);
    Add("NativeTableCursor", &NativeTableCursor);
    Add("NativeEntryRect", &NativeEntryRect);
    Add("NativeNextId", &NativeNextId);
    Add("ResetClip", &ResetClip);
    Add("NativeClipCount", &NativeClipCount);
    Add("InputTextFieldFlag", &InputTextFieldFlag);
    Add("SetInputTextFieldFlag", &SetInputTextFieldFlag);
}
}  // namespace managed_tests
