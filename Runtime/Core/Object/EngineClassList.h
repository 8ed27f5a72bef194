#pragma once
// The engine's class list, and how each class's code attaches to it.
//
// The list is data: every class this engine registers, with its id, base,
// name and abstractness (EngineClassList.cpp). The code of a class lives in
// its own subsystem, which hands a ClassBinding (size, factory, callbacks)
// to RegisterAllClasses; the player passes the bindings of every linked
// subsystem. A listed class without a binding is still registered, so type
// tests and names work, but it cannot be created (no factory).
//
// Each class id takes one binding. A stand-in binding (the field-less shells
// of the manager table's managers) only fills a gap: a library that binds
// its own class for the id replaces it. Two bindings of one id that are not
// stand-ins, or two stand-ins, are a start-up error.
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
    bool isStandIn = false;  // gives way to any other binding of the id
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

/// The same as a stand-in, for a shell that a later library replaces.
template <class T>
constexpr ClassBinding BindStandInClass()
{
    ClassBinding binding = BindClass<T>();
    binding.isStandIn = true;
    return binding;
}

/// Every listed class, in ascending class id.
std::span<const EngineClassEntry> GetEngineClassList();
/// The bindings of the classes this library defines (Object,
/// EditorExtension, NamedObject, GameObject, Component, Transform, the game
/// manager bases), and stand-ins for the managers of ManagerClasses.h.
std::span<const ClassBinding> GetCoreClassBindings();

/// Enters every listed class into the callback table; InitializeAllClasses
/// then registers them (bases first) with the bindings' sizes and
/// factories. The bindings must outlive InitializeAllClasses (static tables).
/// A second binding of one class id logs an error naming both and is
/// ignored; false when that happened.
bool RegisterAllClasses(std::span<const ClassBinding> bindings);
