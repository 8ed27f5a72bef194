#pragma once
// Access to Object's private fields for the object model's own files (the
// registry and the event list). Nothing outside Runtime/Core/Object includes
// this.
#include "Runtime/Core/Object/Object.h"

struct ObjectInternals
{
    static void SetInstanceId(Object& object, int32_t id) { object.m_InstanceId = id; }
    static void CacheClassId(Object& object)
    {
        const uint32_t classId = uint32_t(object.GetClassIdVirtual()) & Object::kClassIdMask;
        object.m_Flags = (object.m_Flags & ~(Object::kClassIdMask << Object::kClassIdShift)) |
                         (classId << Object::kClassIdShift);
    }
    static EventListNode*& EventList(Object& object) { return object.m_EventList; }
    static uint32_t& Flags(Object& object) { return object.m_Flags; }
};
