/*
 * Keeps a singly linked list of callbacks on each object, with nodes drawn from one shared pool.
 * Adding pushes at the head, and sending walks from there. While a send runs, the object's send
 * bit is set, and removing or clearing only nulls a node's callback. The outermost send then
 * unlinks those nodes, so the walk never steps onto a freed one.
 */
#include "Runtime/Core/Object/EventList.h"

#include "Runtime/Core/Containers/MemoryPool.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Object/ObjectInternal.h"
#include "Runtime/Core/Startup/StartupRegistry.h"

namespace
{
MemoryPool* s_EventManager = nullptr;

[[maybe_unused]] const int s_EventManagerRegistered =
    RegisterStartupShutdownPair(0, CreateEventManager, DestroyEventManager, 0);

bool IsSending(Object& object)
{
    return (ObjectInternals::Flags(object) & Object::kEventSendBit) != 0;
}

void FreeNode(EventListNode* node)
{
    // Without a pool there is nothing to return the node to, so the call does nothing.
    if (s_EventManager)
        s_EventManager->Deallocate(node);
}

// Unlinks the nodes that were removed while a send ran.
void UnlinkRemovedNodes(Object& object)
{
    // The link is the pointer that leads to the current node, so the head needs no special case.
    // With A, removed B, C, it stops at A's next field, points that at C and tests C from the same
    // place.
    EventListNode** link = &ObjectInternals::EventList(object);
    while (EventListNode* node = *link)
    {
        if (node->callback)
        {
            link = &node->next;
            continue;
        }
        *link = node->next;
        FreeNode(node);
    }
}
}  // namespace

void CreateEventManager()
{
    if (s_EventManager)
        return;
    void* memory = GetMemoryManager().AllocateMemory(sizeof(MemoryPool), alignof(MemoryPool), kMemManager, 0,
                                                     __FILE__, __LINE__);
    if (memory)
        s_EventManager = new (memory) MemoryPool(true, "EventManager", sizeof(EventListNode), 4096, kMemPoolAlloc);
}

void DestroyEventManager()
{
    if (!s_EventManager)
        return;
    s_EventManager->~MemoryPool();
    GetMemoryManager().FreeMemory(s_EventManager, kMemManager);
    // Null lets a later CreateEventManager build a new pool.
    s_EventManager = nullptr;
}

void EventListAddCallback(Object& object, EventCallback callback, void* userData)
{
    if (!callback)
        return;
    CreateEventManager();
    if (!s_EventManager)
        return;
    EventListNode* node = static_cast<EventListNode*>(s_EventManager->Allocate());
    if (!node)
        return;  // the pool has logged it
    EventListNode*& head = ObjectInternals::EventList(object);
    *node = EventListNode{userData, head, callback};
    head = node;
}

void EventListRemoveCallback(Object& object, EventCallback callback, void* userData)
{
    if (!callback)
        return;
    for (EventListNode** link = &ObjectInternals::EventList(object); *link; link = &(*link)->next)
    {
        EventListNode* node = *link;
        if (node->callback != callback || node->userData != userData)
            continue;
        if (IsSending(object))
            node->callback = nullptr;  // the running send may hold this node as its next one
        else
        {
            *link = node->next;
            FreeNode(node);
        }
        return;
    }
}

bool EventListHasCallback(Object& object, EventCallback callback, void* userData)
{
    for (EventListNode* node = ObjectInternals::EventList(object); node; node = node->next)
        if (callback && node->callback == callback && node->userData == userData)
            return true;
    return false;
}

void InvokeEvent(Object& object, int eventCode)
{
    // A callback may send another event on the same object. That inner send finds the bit set and
    // leaves both the bit and the unlinking to the outer one, which may still hold removed nodes.
    const bool outermost = !IsSending(object);
    ObjectInternals::Flags(object) |= Object::kEventSendBit;
    for (EventListNode* node = ObjectInternals::EventList(object); node;)
    {
        EventListNode* next = node->next;
        if (node->callback)
            node->callback(node->userData, &object, eventCode);
        node = next;
    }
    if (!outermost)
        return;
    // The bit is cleared only after the walk, when no send on this object holds a node pointer.
    ObjectInternals::Flags(object) &= ~Object::kEventSendBit;
    UnlinkRemovedNodes(object);
}

void EventListClear(Object& object)
{
    EventListNode*& head = ObjectInternals::EventList(object);
    if (IsSending(object))
    {
        // The nodes stay linked for the running send, which skips null callbacks and frees the
        // nodes at its end.
        for (EventListNode* node = head; node; node = node->next)
            node->callback = nullptr;
        return;
    }
    while (EventListNode* node = head)
    {
        head = node->next;
        FreeNode(node);
    }
}
