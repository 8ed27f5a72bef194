#pragma once
// Per-object event lists: callbacks that an object calls with an event code,
// most recently added first. Nodes come from the "EventManager" pool.
// Main thread only.
//
// Event codes in use: 0 and 1 a renderer became visible or invisible, 2 the
// object is being destroyed (sent by UnregisterObject), 3 an animator's
// bindings were cleared.
class Object;

using EventCallback = void (*)(void* userData, Object* object, int eventCode);

struct EventListNode
{
    void* userData;
    EventListNode* next;
    EventCallback callback;  // null: removed during a send, unlinked after it
};

enum ObjectEventCode : int
{
    kEventBecameVisible = 0,
    kEventBecameInvisible = 1,
    kEventWillDestroy = 2,
    kEventAnimatorBindingsCleared = 3,
};

/// Pushes a node at the head of the list. No duplicate check.
void EventListAddCallback(Object& object, EventCallback callback, void* userData);
/// Removes the first node from the head whose callback and user data match;
/// nothing when none does. Safe during a send: a removed node that the send
/// has not reached yet is not called.
void EventListRemoveCallback(Object& object, EventCallback callback, void* userData);
bool EventListHasCallback(Object& object, EventCallback callback, void* userData);
/// Calls every callback with (user data, object, code), head first. Nodes
/// added during the send are not called by it. A callback must not destroy
/// the object it is called for.
void InvokeEvent(Object& object, int eventCode);
/// Returns every node to the pool and empties the list (no callback runs).
void EventListClear(Object& object);

/// The pool the nodes come from. Made at start-up (and on first use when a
/// test runs without the start-up callbacks); destroying it frees every node.
void CreateEventManager();
void DestroyEventManager();
