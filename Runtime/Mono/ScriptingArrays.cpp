/*
 * Puts Mono's array macros and calls behind plain functions with int indexes, with one load and
 * one store for each element kind. Reference stores go through the runtime's write barrier, while
 * int32 and float elements are written directly. Creation refuses a missing class or a negative
 * length, whereas the element accessors test nothing.
 */
#include "Runtime/Mono/ScriptingArrays.h"

#include <cstring>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

int GetScriptingArrayLength(MonoArray* array)
{
    return array ? int(mono_array_length(array)) : 0;
}

int GetScriptingArrayLengthUnchecked(MonoArray* array)
{
    return int(mono_array_length(array));
}

void* GetScriptingArrayElementAddress(MonoArray* array, int index, int elementSize)
{
    // Index 3 of 12-byte elements lies 36 bytes past the first. elementSize must be the array's
    // real element width, since nothing compares the two.
    return mono_array_addr_with_size(array, elementSize, uintptr_t(index));
}

MonoObject* GetScriptingArrayObjectElement(MonoArray* array, int index)
{
    return mono_array_get(array, MonoObject*, uintptr_t(index));
}

void SetScriptingArrayObjectElement(MonoArray* array, int index, MonoObject* value)
{
    mono_array_setref(array, uintptr_t(index), value);
}

int32_t GetScriptingArrayInt32Element(MonoArray* array, int index)
{
    return mono_array_get(array, int32_t, uintptr_t(index));
}

void SetScriptingArrayInt32Element(MonoArray* array, int index, int32_t value)
{
    mono_array_set(array, int32_t, uintptr_t(index), value);
}

float GetScriptingArrayFloatElement(MonoArray* array, int index)
{
    return mono_array_get(array, float, uintptr_t(index));
}

void SetScriptingArrayFloatElement(MonoArray* array, int index, float value)
{
    mono_array_set(array, float, uintptr_t(index), value);
}

MonoArray* CreateScriptingArray(ScriptingClassPtr elementClass, int length)
{
    // Tested before the cast, which would turn -1 into the largest uintptr_t.
    if (!elementClass || length < 0)
        return nullptr;
    return mono_array_new(mono_domain_get(), elementClass, uintptr_t(length));
}

void SetScriptingObjectReferenceField(MonoObject* object, MonoClassField* field, MonoObject* value)
{
    // The offset counts from the start of the object, header included.
    void* address = reinterpret_cast<char*>(object) + mono_field_get_offset(field);
    mono_gc_wbarrier_set_field(object, address, value);
}
