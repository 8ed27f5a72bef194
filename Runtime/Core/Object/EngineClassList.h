#pragma once
// The engine's class list, and how each class's code attaches to it.
//
// The list is data: every class this engine registers, with its id, base,
// name and abstractness (EngineClassList.cpp). The code of a class lives in
// its own subsystem, which hands a ClassBinding (size, factory, callbacks)
// to RegisterAllClasses; the player passes the bindings of every linked
// subsystem. A listed class without a binding is still registered, so type
// tests and names work, but it cannot be created (no factory).
#include <cstdint>
#include <span>
#include <type_traits>

#include "Runtime/Core/Object/ClassRegistry.h"

struct EngineClassEntry
{
    int16_t classId;
    int16_t baseClassId;  // -1 for Object
    const char* name;
    bool isAbstract;
};

struct ClassBinding
{
    int classId;
    const char* name;  // must equal the list's name for classId
    int instanceSize;
    ObjectFactory factory;
    ClassCallback initialize;
    ClassCallback postInitialize;
    ClassCallback cleanup;
};

/// The binding of a class declared with VORNA_OBJECT_CLASS. The factory is
/// dropped for classes the list marks abstract.
template <class T>
constexpr ClassBinding BindClass(ClassCallback initialize = nullptr, ClassCallback postInitialize = nullptr,
                                 ClassCallback cleanup = nullptr)
{
    static_assert(std::is_base_of_v<Object, T>, "registered classes derive from Object");
    return ClassBinding{T::kClassId, T::kClassName, int(sizeof(T)), &ProduceObject<T>, initialize, postInitialize,
                        cleanup};
}

/// Every listed class, in ascending class id.
std::span<const EngineClassEntry> GetEngineClassList();
/// The bindings of the classes this library defines (Object,
/// EditorExtension, NamedObject, GameObject, Component, Transform, the game
/// manager bases and the managers of ManagerClasses.h).
std::span<const ClassBinding> GetCoreClassBindings();

/// Enters every listed class into the callback table; InitializeAllClasses
/// then registers them (bases first) with the bindings' sizes and
/// factories. The bindings must outlive InitializeAllClasses (static tables).
void RegisterAllClasses(std::span<const ClassBinding> bindings);
