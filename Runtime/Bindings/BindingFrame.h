#pragma once
// The frame every native handler of the managed API follows.
//
// A handler's body is plain C++: it converts `this` and its arguments, calls
// the engine and returns. Misuse that the managed caller can correct throws
// a ScriptingRaise; the thunk that the runtime calls (BindingThunk) catches
// it once the body's frame is gone, so every destructor has run, and raises
// the managed exception as its very last act. The runtime's raise never
// returns into native code.
#include <cstdint>
#include <type_traits>

#include <mono/metadata/object-forward.h>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"

template <auto Body>
struct BindingThunk;

template <class Result, class... Arguments, Result (*Body)(Arguments...)>
struct BindingThunk<Body>
{
    static Result Call(Arguments... arguments)
    {
        // Stays a plain record: nothing in this frame needs a destructor when
        // the runtime unwinds it.
        struct
        {
            const char* namespaceName;
            const char* className;
            char message[kScriptingExceptionMessageBytes];
        } pending;
        try
        {
            if constexpr (std::is_void_v<Result>)
            {
                Body(arguments...);
                return;
            }
            else
                return Body(arguments...);
        }
        catch (const ScriptingRaise& raise)
        {
            pending.namespaceName = raise.namespaceName;
            pending.className = raise.className;
            const size_t length = raise.message.size() < sizeof(pending.message) - 1 ? raise.message.size()
                                                                                     : sizeof(pending.message) - 1;
            raise.message.copy(pending.message, length);
            pending.message[MakeValidUTF8(pending.message, length, length)] = '\0';
        }
        // The caught exception and the handler's frames are gone: nothing
        // here needs a destructor when the runtime unwinds it.
        RaiseScriptingExceptionInRuntime(pending.namespaceName, pending.className, pending.message);
    }
};

// --- Engine objects -----------------------------------------------------------------

/// The engine object of class T (or derived) behind the wrapper, or null.
template <class T>
T* ScriptingObjectToObject(MonoObject* wrapper)
{
    if (!wrapper)
        return nullptr;
    // The cached pointer takes the same class test as a resolved id: a
    // stale or mistyped wrapper must not reach a handler as the wrong class.
    Object* object = ScriptingObjectGetCachedPtr(wrapper);
    if (!object)
        object = ResolveInstanceId(ScriptingObjectGetInstanceId(wrapper));
    if (!object)
        return nullptr;
    if constexpr (T::kClassId == Object::kClassId)
        return object;
    else
        return IsDerivedFrom(object->GetClassId(), T::kClassId) ? static_cast<T*>(object) : nullptr;
}

/// The same, never null: a missing object raises NullReferenceException.
template <class T>
T& ScriptingObjectToReference(MonoObject* wrapper)
{
    T* object = ScriptingObjectToObject<T>(wrapper);
    if (!object)
        RaiseNullReferenceExceptionEmpty();
    return *object;
}

/// The engine object behind the wrapper when its class derives from
/// classId, as T (a base of that class); for classes whose C++ type this
/// library does not see (script behaviours, class id 114).
template <class T>
T* ScriptingObjectToObjectOfClass(MonoObject* wrapper, int classId)
{
    if (!wrapper)
        return nullptr;
    Object* object = ScriptingObjectGetCachedPtr(wrapper);
    if (!object)
        object = ResolveInstanceId(ScriptingObjectGetInstanceId(wrapper));
    return object && IsDerivedFrom(object->GetClassId(), classId) ? static_cast<T*>(object) : nullptr;
}
template <class T>
T& ScriptingObjectToReferenceOfClass(MonoObject* wrapper, int classId)
{
    T* object = ScriptingObjectToObjectOfClass<T>(wrapper, classId);
    if (!object)
        RaiseNullReferenceExceptionEmpty();
    return *object;
}

/// The object itself when its class derives from T's, else null; null in
/// gives null.
template <class T>
T* CastTo(Object* object)
{
    return object && IsDerivedFrom(object->GetClassId(), T::kClassId) ? static_cast<T*>(object) : nullptr;
}
/// The same test against a class id.
inline Object* CastToClassId(Object* object, int classId)
{
    return object && IsDerivedFrom(object->GetClassId(), classId) ? object : nullptr;
}

// --- Values --------------------------------------------------------------------------

/// A managed bool's byte as a C++ bool: any non-zero byte is true.
inline bool ScriptingBoolToBool(uint8_t value)
{
    return value != 0;
}
/// A C++ bool as the managed bool's byte: 0 or 1.
inline uint8_t BoolToScriptingBool(bool value)
{
    return value ? 1 : 0;
}
