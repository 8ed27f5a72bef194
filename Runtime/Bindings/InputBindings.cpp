// Keys, axes, buttons, the mouse, touches and the acceleration for scripts;
// and the native side of managed GUI events.
#include <cstring>
#include <string>
#include <string_view>

#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Bindings/BindingServices.h"
#include "Runtime/Bindings/InputEventRecord.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Platform/AccelerometerQueue.h"
#include "Runtime/Platform/TouchInput.h"
#include "Runtime/Player/InputManager.h"

// The managed Touch has the native record's layout: seven 4-byte fields and
// three two-float vectors.
static_assert(sizeof(Touch) == 40);

namespace
{
/// The key code a script passed, checked before any state is read.
int CheckedKeyCode(int32_t key)
{
    // Valid codes run from 0 to kKeyCodeCount - 1. The raise does not come back, so callers can
    // use the returned code without testing it again.
    if (key < 0 || key >= kKeyCodeCount)
        RaiseVornaException("%s", kInvalidKeyCode);
    return key;
}

/// Mouse buttons reach as far as the last key code; any other button names
/// no key of the mouse's and answers false.
bool IsMouseButtonInRange(int32_t button)
{
    // The last button accepted is kKeyCodeCount - kFirstMouseButtonKey - 1; counted on from
    // kFirstMouseButtonKey it lands on kKeyCodeCount - 1, the last valid key code.
    return button >= 0 && button < kKeyCodeCount - kFirstMouseButtonKey;
}

// The Event accessors below reach their fields through here, so a null event, or one whose record
// has been cleaned up, raises instead of reading through null. The reference lasts only until a
// Cleanup or another Init frees the record, so don't keep it past the call.
InputEventRecord& EventOf(MonoObject* self)
{
    return NativeRecordOrRaise<InputEventRecord>(self);
}
}  // namespace

// --- VornaEngine.Input ---

ScriptingBool Input_GetKeyInt(int32_t key)
{
    // The check comes before the manager is fetched, so a bad code raises even when there is no
    // input manager. Code 0 passes the check but names no key, and answers false below.
    const int code = CheckedKeyCode(key);
    const InputManager* input = GetInputManager();
    return BoolToScriptingBool(code != 0 && input && input->GetKey(code));
}

ScriptingBool Input_GetKeyDownInt(int32_t key)
{
    const int code = CheckedKeyCode(key);
    const InputManager* input = GetInputManager();
    return BoolToScriptingBool(code != 0 && input && input->GetKeyDown(code));
}

ScriptingBool Input_GetKeyDownString(MonoString* name)
{
    ScriptingUTF8Text text(name);
    const int code = StringToKeyCode(text.View());
    // Code 0 here means the name was not recognised. That raises, while the integer overloads
    // quietly answer false for 0. The view is copied into a std::string because %s needs a
    // terminating zero, which a string_view does not promise.
    if (code == 0)
        RaiseVornaException(kUnknownKeyNameFormat, std::string(text.View()).c_str());
    const InputManager* input = GetInputManager();
    return BoolToScriptingBool(input && input->GetKeyDown(code));
}

float Input_GetAxis(MonoString* axisName)
{
    const InputManager* input = GetInputManager();
    // Without a manager the axis rests at 0, and the name is not even converted.
    if (!input)
        return 0.0f;
    ScriptingUTF8Text text(axisName);
    return input->GetAxis(text.View());
}

float Input_GetAxisRaw(MonoString* axisName)
{
    const InputManager* input = GetInputManager();
    if (!input)
        return 0.0f;
    ScriptingUTF8Text text(axisName);
    return input->GetAxisRaw(text.View());
}

ScriptingBool Input_GetButton(MonoString* buttonName)
{
    const InputManager* input = GetInputManager();
    if (!input)
        return 0;
    ScriptingUTF8Text text(buttonName);
    return BoolToScriptingBool(input->GetButton(text.View()));
}

ScriptingBool Input_GetButtonDown(MonoString* buttonName)
{
    const InputManager* input = GetInputManager();
    if (!input)
        return 0;
    ScriptingUTF8Text text(buttonName);
    return BoolToScriptingBool(input->GetButtonDown(text.View()));
}

ScriptingBool Input_GetMouseButton(int32_t button)
{
    const InputManager* input = GetInputManager();
    // The range test must stay ahead of the manager's call, so that the manager is asked only
    // about buttons in range. A bad button answers false here, where a bad key code raises.
    return BoolToScriptingBool(input && IsMouseButtonInRange(button) && input->GetMouseButton(button));
}

ScriptingBool Input_GetMouseButtonDown(int32_t button)
{
    const InputManager* input = GetInputManager();
    return BoolToScriptingBool(input && IsMouseButtonInRange(button) && input->GetMouseButtonDown(button));
}

void Input_ResetInputAxes()
{
    // Scripts on this platform cannot reset the axes; the call stays so that
    // scripts written for others run unchanged.
}

void Input_get_mousePosition(Vector3f* value)
{
    const InputManager* input = GetInputManager();
    const Vector2f position = input ? input->GetMousePosition() : Vector2f();
    *value = Vector3f(position.x, position.y, 0.0f);
}

ScriptingBool Input_get_anyKeyDown()
{
    const InputManager* input = GetInputManager();
    return BoolToScriptingBool(input && input->GetAnyKeyDown());
}

void Input_get_acceleration(Vector3f* value)
{
    *value = GetAcceleration();
}

int32_t Input_get_touchCount()
{
    return GetScriptTouchSource().GetTouchCount();
}

void Input_GetTouch(int32_t index, Touch* value)
{
    ScriptTouchSource& touches = GetScriptTouchSource();
    // A negative index is refused before the source is asked for its count. With two touches, 0
    // and 1 pass and 2 raises.
    if (index < 0 || index >= touches.GetTouchCount())
        RaiseVornaException("%s", kTouchIndexOutOfBounds);
    Touch touch;
    // The source can still refuse an index that is within the count, and that raises a different
    // message. The touch is filled locally first, so the caller's value stays untouched on either
    // raise.
    if (!touches.GetTouch(index, touch))
        RaiseVornaException("%s", kTouchInternalError);
    *value = touch;
}

MonoString* Input_get_compositionString()
{
    const InputManager* input = GetInputManager();
    // With no manager scripts get an empty string, not null.
    return CreateScriptingString(input ? input->GetCompositionString() : std::string());
}

void Input_INTERNAL_set_compositionCursorPos(Vector2f* value)
{
    // Without a manager the position is dropped; it is not kept for later.
    if (InputManager* input = GetInputManager())
        input->SetCompositionCursorPos(*value);
}

// --- VornaEngine.Event ---

void Event_Init(MonoObject* self)
{
    // A record the event already holds is freed first, so running the constructor again on the
    // same object does not leak it.
    InitNativeRecord<InputEventRecord>(self);
}

void Event_InitCopy(MonoObject* self, MonoObject* other)
{
    // The copy is made before anything is stored, so a missing source leaves
    // the event as it was, and copying an event onto itself reads no freed
    // record.
    InputEventRecord copy(EventOf(other));
    // Moving hands the command name to the new record and leaves the local copy's pointer null, so
    // the name is freed once only, by the new record.
    InitNativeRecord<InputEventRecord>(self, std::move(copy));
}

void Event_InitPtr(MonoObject* self, void* ptr)
{
    // The engine assembly passes the address of a live event that it views
    // without owning; scripts cannot reach this.
    if (self)
        *NativeRecordField(self) = ptr;
}

void Event_Cleanup(MonoObject* self)
{
    // Once the field is cleared, the accessors raise for this event until an Init gives it a
    // record again.
    CleanupNativeRecord<InputEventRecord>(self);
}

int32_t Event_get_rawType(MonoObject* self)
{
    return EventOf(self).type;
}

void Event_Internal_GetMousePosition(MonoObject* self, Vector2f* value)
{
    *value = EventOf(self).mousePosition;
}

void Event_INTERNAL_CALL_Internal_SetMousePosition(MonoObject* self, Vector2f* value)
{
    // The record is changed in place. For an event set up by Event_InitPtr the write therefore
    // lands in the engine's live event, not in a copy; the other setters work the same way.
    EventOf(self).mousePosition = *value;
}

void Event_Internal_GetMouseDelta(MonoObject* self, Vector2f* value)
{
    *value = EventOf(self).delta;
}

void Event_INTERNAL_CALL_Internal_SetMouseDelta(MonoObject* self, Vector2f* value)
{
    EventOf(self).delta = *value;
}

int32_t Event_get_button(MonoObject* self)
{
    return EventOf(self).button;
}

void Event_set_button(MonoObject* self, int32_t value)
{
    EventOf(self).button = value;
}

int32_t Event_get_modifiers(MonoObject* self)
{
    return EventOf(self).modifiers;
}

void Event_set_modifiers(MonoObject* self, int32_t value)
{
    EventOf(self).modifiers = value;
}

float Event_get_pressure(MonoObject* self)
{
    return EventOf(self).pressure;
}

void Event_set_pressure(MonoObject* self, float value)
{
    EventOf(self).pressure = value;
}

int32_t Event_get_clickCount(MonoObject* self)
{
    return EventOf(self).clickCount;
}

void Event_set_clickCount(MonoObject* self, int32_t value)
{
    EventOf(self).clickCount = value;
}

uint16_t Event_get_character(MonoObject* self)
{
    // The field is 16 bits wide, as a managed char is, so the value crosses unchanged.
    return EventOf(self).character;
}

void Event_set_character(MonoObject* self, uint16_t value)
{
    EventOf(self).character = value;
}

int32_t Event_get_keyCode(MonoObject* self)
{
    return EventOf(self).keyCode;
}

void Event_set_keyCode(MonoObject* self, int32_t value)
{
    // The record keeps only the low 16 bits and no range is checked: 65537 is stored as 1, and -1
    // reads back as 65535.
    EventOf(self).keyCode = uint16_t(value);
}

MonoString* Event_get_commandName(MonoObject* self)
{
    // A missing name is passed on as "", so scripts cannot tell it from a name that was set to an
    // empty string.
    return CreateScriptingString(EventOf(self).GetCommandName());
}

void Event_set_commandName(MonoObject* self, MonoString* value)
{
    // The record is taken before the text is converted, so an event without one raises whatever
    // the value is, and with no string yet alive.
    InputEventRecord& event = EventOf(self);
    if (!value)
    {
        // Null frees the old name and leaves none, while an empty string stores an allocated "".
        event.SetCommandName(nullptr);
        return;
    }
    const std::string text = ScriptingStringToUTF8(value);
    // The record duplicates the text, so the local string may go at the end of the call. The
    // duplicate stops at the first zero byte; anything after one is lost.
    event.SetCommandName(text.c_str());
}

void Event_Use(MonoObject* self)
{
    // Only the type is overwritten: the position, button, command name and other fields stay
    // readable, but the type the event had before is gone.
    EventOf(self).type = kInputEventRecordUsed;
}
