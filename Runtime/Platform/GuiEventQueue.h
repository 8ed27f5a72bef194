#pragma once
// The immediate-mode GUI's queue of pending events, as the input layer feeds
// it with the mouse events it emulates from touches. The GUI manager lives in
// a library above this one and installs itself as the queue; until it does,
// emulated events go nowhere.
//
// Main thread only.
#include <cstdint>

#include "Runtime/Math/Vector2.h"

/// Event types the input layer produces.
enum InputEventType : int32_t
{
    kInputEventMouseDown = 0,
    kInputEventMouseUp = 1,
    kInputEventMouseMove = 2,
    kInputEventMouseDrag = 3,
    /// What a freshly made event holds: nothing for a control to handle.
    kInputEventIgnore = 11,
};

/// One GUI event: the fields the input layer fills.
struct InputEvent
{
    int32_t type = kInputEventIgnore;  // InputEventType
    /// Mouse button; for an emulated drag, bit 0 set means button 1 is held.
    int32_t button = 0;
    /// GUI pixels, origin top left (y down).
    Vector2f mousePosition;
    /// Movement in screen pixels since the last frame, y up.
    Vector2f delta;
    float pressure = 0.0f;
    int32_t clickCount = 0;
};

class GuiEventQueue
{
public:
    virtual ~GuiEventQueue() = default;
    /// Appends a copy of the event to the pending events.
    virtual void QueueEvent(const InputEvent& event) = 0;
};

/// Installs the queue (not owned); null (the default) drops every event.
void InstallGuiEventQueue(GuiEventQueue* queue);
/// The queue in use, or null when none is installed.
GuiEventQueue* GetGuiEventQueue();
