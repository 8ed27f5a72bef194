#pragma once
// The engine object behind a managed constructor (the Internal_Create
// handlers): the constructor passes its fresh wrapper, and the handler makes
// the object, gives it a run-time id, brings it to its defaults, applies the
// class's own set-up, binds the wrapper and wakes the object with mode 4.
//
// A set-up step that fails destroys the new object, so that nothing is left
// in the id map, and raises the engine's exception with the step's text.
#include <string>

#include <mono/metadata/object-forward.h>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"

/// How the new object reaches its defaults.
enum class CreationDefaults
{
    /// Object::Reset, then the set-up, the binding and FinishLoad(4).
    Reset,
    /// The set-up and the binding only: the class's set-up resets and wakes
    /// the object itself.
    SetupOnly,
};

/// Runs the frame for T. setup(T&) answers "" on success, else the text of
/// the exception. Returns the bound object; does not return after a failed
/// set-up or when no memory is left.
template <class T, class Setup>
T& CreateEngineObjectForWrapper(MonoObject* wrapper, Setup&& setup, CreationDefaults defaults = CreationDefaults::Reset)
{
    T* object = NewObject<T>(kMemBaseObject);
    if (!object)
        RaiseNullReferenceExceptionEmpty();
    AllocateInstanceIdAndInsert(*object);
    if (defaults == CreationDefaults::Reset)
        object->Reset();
    std::string failure = setup(*object);
    if (!failure.empty())
    {
        DestroySingleObject(object);
        RaiseVornaException(failure);
    }
    BindScriptingObjectLocked(wrapper, object);
    if (defaults == CreationDefaults::Reset)
        object->FinishLoad(kFinishLoadMadeAtRunTime);
    return *object;
}

/// The frame without a set-up step of its own.
template <class T>
T& CreateEngineObjectForWrapper(MonoObject* wrapper)
{
    return CreateEngineObjectForWrapper<T>(wrapper, [](T&) { return std::string(); });
}
