#pragma once
// Managed wrappers of engine objects, and the GC handles that keep managed
// objects alive from native code.
//
// A wrapper is an object of a class derived from VornaEngine.Object. Its
// first two instance fields, right after the runtime's object header, are
// the engine object's instance id (int32) and the cached native pointer.
// Their offsets come from the runtime when the engine assembly loads
// (VerifyWrapperLayout); until a layout was verified no wrapper is bound.
//
// SGen moves objects: a bound wrapper is held by a pinned GC handle, which
// the engine object owns (Object::SetCachedScriptingObject takes it through
// the bridge's binding). These functions run on the caller's thread, which
// must be attached to the runtime; they never log and never raise.
#include <cstddef>
#include <cstdint>

#include <mono/metadata/object-forward.h>

#include "Runtime/Mono/ScriptingTypes.h"

class Object;
typedef struct _MonoImage MonoImage;

/// A runtime GC handle; 0 is no handle.
using ScriptingGCHandle = uint32_t;

/// Where the two fields sit on x86_64: after the class-table pointer and
/// the lock word; the pointer is aligned after the int32.
inline constexpr size_t kExpectedWrapperInstanceIdOffset = 2 * sizeof(void*);
inline constexpr size_t kExpectedWrapperCachedPtrOffset = kExpectedWrapperInstanceIdOffset + sizeof(void*);

namespace scripting_detail
{
// Set by VerifyWrapperLayout; read on every binding call.
extern size_t g_WrapperInstanceIdOffset;
extern size_t g_WrapperCachedPtrOffset;
}  // namespace scripting_detail

/// Reads VornaEngine.Object's two fields from the engine image and keeps
/// their offsets. False (with an error logged) when either is missing, has
/// the wrong type, or overlaps the header or the other: no wrapper is bound
/// then, since a store at a guessed offset would corrupt managed memory.
bool VerifyWrapperLayout(MonoImage* engineImage);
/// True once a layout was verified.
bool IsWrapperLayoutVerified();
/// Tests: forget the verified layout (and back to the expected offsets).
void ResetWrapperLayoutForTesting();

// --- Wrapper fields ---------------------------------------------------------------

/// 0 for null.
inline int32_t ScriptingObjectGetInstanceId(MonoObject* wrapper)
{
    return wrapper ? *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(wrapper) +
                                                       scripting_detail::g_WrapperInstanceIdOffset)
                   : 0;
}
/// Null for null.
inline Object* ScriptingObjectGetCachedPtr(MonoObject* wrapper)
{
    return wrapper ? *reinterpret_cast<Object* const*>(reinterpret_cast<const char*>(wrapper) +
                                                       scripting_detail::g_WrapperCachedPtrOffset)
                   : nullptr;
}
/// The wrapper must not be null. The pointer is a native address, not a
/// managed reference, so no write barrier is involved.
inline void ScriptingObjectSetInstanceId(MonoObject* wrapper, int32_t instanceId)
{
    *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(wrapper) + scripting_detail::g_WrapperInstanceIdOffset) =
        instanceId;
}
inline void ScriptingObjectSetCachedPtr(MonoObject* wrapper, Object* object)
{
    *reinterpret_cast<Object**>(reinterpret_cast<char*>(wrapper) + scripting_detail::g_WrapperCachedPtrOffset) =
        object;
}

// --- Wrappers of engine objects ---------------------------------------------------------

/// The object's wrapper, made and bound on first use. Null for null, for a
/// script behaviour (class id 114: its managed object is its script
/// instance), and for a class id without a managed class.
MonoObject* ObjectToScriptingObject(Object* object);
/// Binds a wrapper that was just allocated, under the object-registry lock.
/// When the object got a wrapper meanwhile, that one stays and the fresh one
/// is left unbound. Returns the wrapper bound afterwards (null for a null
/// object, or before a wrapper layout was verified).
MonoObject* BindScriptingObjectLocked(MonoObject* freshWrapper, Object* object);
/// ResolveInstanceId, then ObjectToScriptingObject. Main thread.
MonoObject* ResolveInstanceIdToScriptingObject(int32_t instanceId);
/// The managed API's null test: a bound wrapper is alive; an unbound one is
/// alive when its id still resolves (an asset in a file loads again) to
/// something other than a script behaviour. Main thread.
bool IsScriptingObjectAlive(MonoObject* wrapper);
/// The managed API's equality: a dead object equals null and any other
/// dead object; live ones are equal when their instance ids are.
bool CompareBaseObjects(MonoObject* a, MonoObject* b);

// --- Managed objects -----------------------------------------------------------------

/// A new object of the class in the current domain; no constructor runs.
MonoObject* ScriptingNewObject(ScriptingClassPtr klass);
/// The same; null for a null class.
MonoObject* ScriptingNewObjectOrNull(ScriptingClassPtr klass);
inline MonoObject* ScriptingNull()
{
    return nullptr;
}
/// True for a boxed System.Boolean holding true.
bool ScriptingObjectIsBoxedTrue(MonoObject* object);
/// The class's System.Type object; null for null.
MonoObject* ScriptingClassToSystemType(ScriptingClassPtr klass);

// --- GC handles -------------------------------------------------------------------

/// A new pinned handle: the object neither moves nor dies while it exists.
ScriptingGCHandle ScriptingGCHandleNew(MonoObject* object);
void ScriptingGCHandleFree(ScriptingGCHandle handle);
/// Null when the handle's target was collected (a weak handle) or for 0.
MonoObject* ScriptingGCHandleGetTarget(ScriptingGCHandle handle);

/// Managed objects that belong to a native record without being engine
/// objects. The record's first word is the slot: a handle, 0 when empty.
struct ScriptingObjectCache
{
    /// The slot's object; a new object of the class when the slot is empty
    /// or its target is gone. The new object's first field receives the
    /// slot's address. Null for a null slot or class.
    static MonoObject* GetOrCreate(ScriptingGCHandle* slot, ScriptingClassPtr klass);
};
