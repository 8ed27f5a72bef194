#pragma once
// TaggedReference: a pointer-wide link between objects that is resolved once
// and then followed directly (a component's game object, a game object's
// components, a transform's father and children). The slot holds
//   0                  no object
//   a pointer          bit 0 clear (objects are at least 16-byte aligned)
//   instance id | 1    not resolved yet: read from a file, or set by id
// The first Resolve() looks the id up and overwrites the slot with the
// pointer (0 when the object is gone).
//
// IMPORTANT: once resolved the slot is a plain pointer. The owner of the link
// clears it when the target is destroyed (a game object's components die
// with it); nothing tracks the target for it.
#include <cstdint>

#include "Runtime/Core/Object/PPtr.h"  // ObjectCast, ResolveInstanceId

class TaggedReference
{
public:
    TaggedReference() = default;
    explicit TaggedReference(Object* object) { SetObject(object); }
    static TaggedReference FromInstanceId(int32_t id)
    {
        TaggedReference reference;
        reference.SetInstanceId(id);
        return reference;
    }

    void SetObject(Object* object) { m_Slot = reinterpret_cast<uintptr_t>(object); }
    /// Stores the id unresolved; id 0 stores no object.
    void SetInstanceId(int32_t id) { m_Slot = id == 0 ? 0 : (uintptr_t(intptr_t(id)) | 1u); }

    bool IsResolved() const { return (m_Slot & 1u) == 0; }
    /// The referenced object's id without resolving; 0 for no object.
    int32_t GetInstanceId() const
    {
        if (!IsResolved())
            return int32_t(intptr_t(m_Slot & ~uintptr_t(1)));
        return m_Slot ? reinterpret_cast<Object*>(m_Slot)->GetInstanceId() : 0;
    }

    /// Main thread. Resolves an id once and keeps the answer in the slot.
    Object* Resolve()
    {
        if (IsResolved())
            return reinterpret_cast<Object*>(m_Slot);
        Object* object = ResolveInstanceId(int32_t(intptr_t(m_Slot & ~uintptr_t(1))));
        m_Slot = reinterpret_cast<uintptr_t>(object);
        return object;
    }
    template <class T>
    T* ResolveAs()
    {
        return ObjectCast<T>(Resolve());
    }

    uintptr_t GetSlot() const { return m_Slot; }

private:
    uintptr_t m_Slot = 0;
};
