#pragma once
// PPtr<T>: a reference to an engine object of class T, held as its instance
// id (0 for none). Every dereference resolves the id again (a map lookup,
// else a load for a positive id), so a reference to an object destroyed since
// yields null. Its serialized type name is "PPtr<" + class name + ">".
#include <cstdint>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

/// object as a T, or null when it is null or not of class T (or derived).
/// An id read from a file may name an object of another class.
template <class T>
T* ObjectCast(Object* object)
{
    if constexpr (T::kClassId == Object::kClassId)
        return object;
    else
        return object && IsDerivedFrom(object->GetClassId(), T::kClassId) ? static_cast<T*>(object) : nullptr;
}

template <class T>
class PPtr
{
public:
    PPtr() = default;
    PPtr(const T* object) : m_InstanceId(object ? object->GetInstanceId() : 0) {}
    static PPtr FromInstanceId(int32_t id)
    {
        PPtr reference;
        reference.m_InstanceId = id;
        return reference;
    }

    int32_t GetInstanceId() const { return m_InstanceId; }
    void SetInstanceId(int32_t id) { m_InstanceId = id; }

    /// Main thread: may load the object. Null when it is gone or of another class.
    T* Dereference() const { return ObjectCast<T>(ResolveInstanceId(m_InstanceId)); }
    operator T*() const { return Dereference(); }
    T* operator->() const { return Dereference(); }

    friend bool operator==(PPtr a, PPtr b) { return a.m_InstanceId == b.m_InstanceId; }

private:
    int32_t m_InstanceId = 0;
};
