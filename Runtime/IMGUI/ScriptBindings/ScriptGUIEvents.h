#pragma once
// How the GUI state sees an event, as the Event handlers ask it. The GUI
// state itself comes with the GUI's rendering; until then a hook stands in
// for it, and without one an event's type reads as stored and no event
// becomes the current one.
//
// FIXME: the handlers call the GUI state directly once it exists; this hook
// then goes.
//
// Main thread only.
struct InputEventRecord;

class ScriptGUIEvents
{
public:
    virtual ~ScriptGUIEvents() = default;
    /// The type as the GUI currently sees the event.
    virtual int FilterEventType(const InputEventRecord& event) = 0;
    /// The type as the given control sees the event.
    virtual int FilterEventTypeForControl(const InputEventRecord& event, int controlID) = 0;
    /// Makes the event the GUI state's current event.
    virtual void SetCurrentEvent(InputEventRecord* event) = 0;
};
/// Not owned; null removes it.
void InstallScriptGUIEvents(ScriptGUIEvents* events);
ScriptGUIEvents* GetScriptGUIEvents();
