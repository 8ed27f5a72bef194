/*
 * Ties engine objects to their managed wrappers and creates the managed objects and GC handles the
 * native side needs. Binding depends on VerifyWrapperLayout having succeeded, since the wrapper's
 * fields are written at raw offsets. An engine object gets its wrapper lazily: an unlocked look at
 * the cached one, then an allocation, then a bind under the registry mutex that settles races
 * between threads.
 */
#include "Runtime/Mono/ScriptingWrappers.h"

#include <atomic>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMessages.h"

namespace scripting_detail
{
size_t g_WrapperInstanceIdOffset = kExpectedWrapperInstanceIdOffset;
size_t g_WrapperCachedPtrOffset = kExpectedWrapperCachedPtrOffset;
}  // namespace scripting_detail

namespace
{
constexpr int kMonoBehaviourClassId = 114;
constexpr size_t kObjectHeaderSize = 2 * sizeof(void*);

// Written on the main thread while the engine assembly loads, before any
// other thread binds; read by binders on any attached thread.
std::atomic<bool> s_LayoutVerified{false};

// Accepts native integers, signed or unsigned, and raw pointers; a field of another type is
// refused as the cached pointer.
bool IsPointerWide(MonoType* type)
{
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_I:
    case MONO_TYPE_U:
    case MONO_TYPE_PTR:
        return true;
    default:
        return false;
    }
}
}  // namespace

bool VerifyWrapperLayout(MonoImage* engineImage)
{
    // Cleared first, so a failed second verification turns binding off and does not leave the
    // earlier result standing.
    s_LayoutVerified = false;
    MonoClass* objectClass = engineImage ? mono_class_from_name(engineImage, kEngineNamespace, "Object") : nullptr;
    MonoClassField* idField = objectClass ? mono_class_get_field_from_name(objectClass, kWrapperInstanceIdField) : nullptr;
    MonoClassField* ptrField = objectClass ? mono_class_get_field_from_name(objectClass, kWrapperCachedPtrField) : nullptr;
    // The && order keeps the type queries from running on a field that was not found.
    bool valid = idField && ptrField && mono_type_get_type(mono_field_get_type(idField)) == MONO_TYPE_I4 &&
                 IsPointerWide(mono_field_get_type(ptrField));
    size_t idOffset = 0;
    size_t ptrOffset = 0;
    if (valid)
    {
        idOffset = mono_field_get_offset(idField);
        ptrOffset = mono_field_get_offset(ptrField);
        // Whichever field comes first must end before the other starts. An id at 16 ends at 20, so
        // a pointer at 24 is fine; a pointer at 16 ends at 24 and would cover an id at 20.
        const bool overlaps = idOffset < ptrOffset ? idOffset + sizeof(int32_t) > ptrOffset
                                                   : ptrOffset + sizeof(void*) > idOffset;
        valid = idOffset >= kObjectHeaderSize && ptrOffset >= kObjectHeaderSize && !overlaps &&
                ptrOffset % alignof(void*) == 0;
    }
    if (!valid)
    {
        LogError(kWrapperLayoutInvalid);
        return false;
    }
    // Both offsets are stored before the flag goes up, so a binder on another thread that sees the
    // flag also sees the offsets.
    scripting_detail::g_WrapperInstanceIdOffset = idOffset;
    scripting_detail::g_WrapperCachedPtrOffset = ptrOffset;
    s_LayoutVerified = true;
    return true;
}

bool IsWrapperLayoutVerified()
{
    return s_LayoutVerified;
}

void ResetWrapperLayoutForTesting()
{
    s_LayoutVerified = false;
    scripting_detail::g_WrapperInstanceIdOffset = kExpectedWrapperInstanceIdOffset;
    scripting_detail::g_WrapperCachedPtrOffset = kExpectedWrapperCachedPtrOffset;
}

// --- Wrappers of engine objects ---

MonoObject* ObjectToScriptingObject(Object* object)
{
    if (!object)
        return nullptr;
    // Read without the lock: a thread that sees no wrapper yet makes one, and
    // the locked bind below keeps whichever wrapper was bound first.
    if (ScriptingObject* wrapper = object->GetCachedScriptingObject())
        return reinterpret_cast<MonoObject*>(wrapper);
    // Tested after the cached wrapper, so a script behaviour that already has its managed object
    // still gets it; only an unbound one answers null.
    if (object->GetClassId() == kMonoBehaviourClassId)
        return nullptr;
    MonoObject* fresh = NewObjectForClassId(object->GetClassId());
    if (!fresh)
        return nullptr;
    return BindScriptingObjectLocked(fresh, object);
}

MonoObject* BindScriptingObjectLocked(MonoObject* freshWrapper, Object* object)
{
    if (!object || !s_LayoutVerified)
        return nullptr;
    MutexLock lock(GetObjectRegistryMutex());
    // Looked up again under the lock. If two threads each allocated a wrapper, the second finds
    // the first one's here and returns it, and its own is left to the collector.
    if (ScriptingObject* bound = object->GetCachedScriptingObject())
        return reinterpret_cast<MonoObject*>(bound);
    // Comes after the look at the bound wrapper, so a null fresh wrapper still answers one that
    // exists.
    if (!freshWrapper)
        return nullptr;
    // The fields are filled before the object publishes the wrapper, because
    // ObjectToScriptingObject reads the published pointer without the lock.
    ScriptingObjectSetCachedPtr(freshWrapper, object);
    ScriptingObjectSetInstanceId(freshWrapper, object->GetInstanceId());
    object->SetCachedScriptingObject(reinterpret_cast<ScriptingObject*>(freshWrapper));
    return freshWrapper;
}

MonoObject* ResolveInstanceIdToScriptingObject(int32_t instanceId)
{
    return ObjectToScriptingObject(ResolveInstanceId(instanceId));
}

bool IsScriptingObjectAlive(MonoObject* wrapper)
{
    if (!wrapper)
        return false;
    if (ScriptingObjectGetCachedPtr(wrapper))
        return true;
    Object* object = ResolveInstanceId(ScriptingObjectGetInstanceId(wrapper));
    return object && object->GetClassId() != kMonoBehaviourClassId;
}

bool CompareBaseObjects(MonoObject* a, MonoObject* b)
{
    const bool aDead = !IsScriptingObjectAlive(a);
    const bool bDead = !IsScriptingObjectAlive(b);
    // Null against a dead wrapper gives true, and a dead one against a live one gives false,
    // before any id is compared.
    if (aDead || bDead)
        return aDead && bDead;
    return ScriptingObjectGetInstanceId(a) == ScriptingObjectGetInstanceId(b);
}

// --- Managed objects ---

MonoObject* ScriptingNewObject(ScriptingClassPtr klass)
{
    return mono_object_new(mono_domain_get(), klass);
}

MonoObject* ScriptingNewObjectOrNull(ScriptingClassPtr klass)
{
    return klass ? ScriptingNewObject(klass) : nullptr;
}

bool ScriptingObjectIsBoxedTrue(MonoObject* object)
{
    // The class is compared before the value is read, so a boxed integer 1 is not taken for true.
    return object && mono_object_get_class(object) == mono_get_boolean_class() &&
           *static_cast<const uint8_t*>(mono_object_unbox(object)) != 0;
}

MonoObject* ScriptingClassToSystemType(ScriptingClassPtr klass)
{
    return klass ? reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)))
                 : nullptr;
}

// --- GC handles ---

ScriptingGCHandle ScriptingGCHandleNew(MonoObject* object)
{
    // The second argument asks for a pinned handle, which is what lets native code keep the raw
    // address.
    return mono_gchandle_new(object, true);
}

void ScriptingGCHandleFree(ScriptingGCHandle handle)
{
    if (handle)
        mono_gchandle_free(handle);
}

MonoObject* ScriptingGCHandleGetTarget(ScriptingGCHandle handle)
{
    return handle ? mono_gchandle_get_target(handle) : nullptr;
}

MonoObject* ScriptingObjectCache::GetOrCreate(ScriptingGCHandle* slot, ScriptingClassPtr klass)
{
    if (!slot)
        return nullptr;
    // A handle whose target is gone is freed and the slot zeroed before the class is tested, so a
    // null class leaves an empty slot and no stale handle.
    if (*slot)
    {
        if (MonoObject* target = mono_gchandle_get_target(*slot))
            return target;
        mono_gchandle_free(*slot);
        *slot = 0;
    }
    if (!klass)
        return nullptr;
    // When the allocation fails the slot stays 0, and the next call tries again.
    MonoObject* object = ScriptingNewObject(klass);
    if (!object)
        return nullptr;
    *slot = ScriptingGCHandleNew(object);
    // The slot's address is a native pointer, not a managed reference: a
    // plain store, no barrier. A class too small for the field gets none.
    if (mono_class_instance_size(klass) >= int(kObjectHeaderSize + sizeof(void*)))
        *reinterpret_cast<ScriptingGCHandle**>(reinterpret_cast<char*>(object) + kObjectHeaderSize) = slot;
    return object;
}
