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
#include <string>
#include <type_traits>

#include <mono/metadata/object-forward.h>

typedef struct _MonoString MonoString;

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/ScriptingInvocation.h"

// --- The wrapper layout ---------------------------------------------------------
// After the runtime's object header (two pointers) a wrapper of a class
// derived from VornaEngine.Object holds the engine object's instance id and
// then the cached native pointer.
inline constexpr size_t kWrapperInstanceIdOffset = 2 * sizeof(void*);
inline constexpr size_t kWrapperCachedPtrOffset = kWrapperInstanceIdOffset + sizeof(void*);

inline int32_t ScriptingObjectGetInstanceId(MonoObject* wrapper)
{
    return wrapper ? *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(wrapper) + kWrapperInstanceIdOffset) : 0;
}
inline Object* ScriptingObjectGetCachedPtr(MonoObject* wrapper)
{
    return wrapper ? *reinterpret_cast<Object**>(reinterpret_cast<char*>(wrapper) + kWrapperCachedPtrOffset)
                   : nullptr;
}

// --- Raising from a handler --------------------------------------------------------

/// Thrown by a handler body; the thunk turns it into the managed exception.
struct ScriptingRaise
{
    const char* namespaceName;  // static texts
    const char* className;
    std::string message;
};

/// System.NullReferenceException with an empty message.
[[noreturn]] void RaiseNullReferenceExceptionEmpty();
/// "VornaException" of namespace "VornaEngine" with the message (at most
/// 5,119 bytes are kept).
[[noreturn]] void RaiseVornaException(std::string message);

/// Creates the managed exception from the texts and raises it; never
/// returns. Only the thunk calls it.
[[noreturn]] void RaisePendingPlain(const char* namespaceName, const char* className, const char* message);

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
            char message[5120];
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
            pending.message[length] = '\0';
        }
        RaisePendingPlain(pending.namespaceName, pending.className, pending.message);
    }
};

// --- Engine objects -----------------------------------------------------------------

/// The engine object of class T (or derived) behind the wrapper, or null.
template <class T>
T* ScriptingObjectToObject(MonoObject* wrapper)
{
    if (!wrapper)
        return nullptr;
    if (Object* cached = ScriptingObjectGetCachedPtr(wrapper))
        return static_cast<T*>(cached);
    Object* object = ResolveInstanceId(ScriptingObjectGetInstanceId(wrapper));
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

// UTF-8 text of a managed string: ScriptingStringToStdString, with the
// runtime's invocation functions.
/// A new managed string in the current domain; never null.
MonoString* CreateScriptingString(const char* text);
