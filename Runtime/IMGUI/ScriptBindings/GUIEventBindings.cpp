// The members of VornaEngine.Event that ask the GUI state: the type as the
// GUI sees it, and the current event.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/InputEventRecord.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/ScriptBindings/GUIEventHandlers.h"
#include "Runtime/IMGUI/ScriptBindings/ScriptGUIEvents.h"

namespace
{
// Not owned. While it is null, the getters below fall back to the type stored in the record.
ScriptGUIEvents* s_GUIEvents = nullptr;

InputEventRecord& EventOf(MonoObject* self)
{
    return NativeRecordOrRaise<InputEventRecord>(self);
}
}  // namespace

void InstallScriptGUIEvents(ScriptGUIEvents* events)
{
    s_GUIEvents = events;
}

ScriptGUIEvents* GetScriptGUIEvents()
{
    return s_GUIEvents;
}

int32_t Event_get_type(MonoObject* self)
{
    InputEventRecord& event = EventOf(self);
    return s_GUIEvents ? s_GUIEvents->FilterEventType(event) : event.type;
}

int64_t Event_Internal_GetTypePair(MonoObject* self, MonoObject* other)
{
    // Both types in one call for Equals: the event's own in the high half.
    const uint32_t first = uint32_t(Event_get_type(self));
    // Both types become unsigned before they are joined, so a negative one cannot spread its sign
    // bits over the other half. Types 1 and 2 give 0x0000000100000002.
    const uint32_t second = uint32_t(Event_get_type(other));
    return int64_t((uint64_t(first) << 32) | second);
}

// Being noexcept, it looks the record up with NativeRecordOf and tests for null instead of going
// through EventOf. -1 means that no OnGUI pass is running or that there is no event to ask.
int32_t Event_Internal_GetTypeInOnGUI(MonoObject* evt) noexcept
{
    const GUIState* state = GetGUIStatePtr();
    if (!state || state->onGUIDepth <= 0 || !evt)
        return -1;
    const InputEventRecord* record = NativeRecordOf<InputEventRecord>(evt);
    if (!record)
        return -1;
    return s_GUIEvents ? s_GUIEvents->FilterEventType(*record) : record->type;
}

void Event_set_type(MonoObject* self, int32_t value)
{
    // Writes the stored type only; Event_get_type may still report another one when the hook
    // filters it.
    EventOf(self).type = value;
}

int32_t Event_GetTypeForControl(MonoObject* self, int32_t controlID)
{
    InputEventRecord& event = EventOf(self);
    return s_GUIEvents ? s_GUIEvents->FilterEventTypeForControl(event, controlID) : event.type;
}

void Event_Internal_SetNativeEvent(void* ptr)
{
    // Without a hook the pointer is dropped, as nothing here keeps a current event.
    if (s_GUIEvents)
        s_GUIEvents->SetCurrentEvent(static_cast<InputEventRecord*>(ptr));
}
