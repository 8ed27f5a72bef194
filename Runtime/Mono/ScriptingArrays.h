#pragma once
// Managed one-dimensional arrays, addressed in place, and native stores of
// managed references into managed memory.
//
// Element accessors are split by kind, since elements differ in width (a
// reference is pointer-wide, an int32 and a float four bytes) and a store of
// a reference must go through SGen's write barrier: without it a young
// object that only an old array refers to is freed by the next nursery
// collection. The index is never checked; the caller keeps it below the
// length, and the array must not be null unless stated.
#include <cstdint>

#include <mono/metadata/object-forward.h>

#include "Runtime/Mono/ScriptingTypes.h"

typedef struct _MonoArray MonoArray;
typedef struct _MonoClassField MonoClassField;

/// 0 for a null array.
int GetScriptingArrayLength(MonoArray* array);
int GetScriptingArrayLengthUnchecked(MonoArray* array);
/// The start of the element storage plus index times elementSize.
void* GetScriptingArrayElementAddress(MonoArray* array, int index, int elementSize);

MonoObject* GetScriptingArrayObjectElement(MonoArray* array, int index);
/// Through the write barrier.
void SetScriptingArrayObjectElement(MonoArray* array, int index, MonoObject* value);
int32_t GetScriptingArrayInt32Element(MonoArray* array, int index);
void SetScriptingArrayInt32Element(MonoArray* array, int index, int32_t value);
float GetScriptingArrayFloatElement(MonoArray* array, int index);
void SetScriptingArrayFloatElement(MonoArray* array, int index, float value);

/// A new array of the element class in the current domain; null for a null
/// class or a negative length.
MonoArray* CreateScriptingArray(ScriptingClassPtr elementClass, int length);

/// Stores a managed reference into a reference field of an object, through
/// the write barrier.
void SetScriptingObjectReferenceField(MonoObject* object, MonoClassField* field, MonoObject* value);
