#pragma once
// Managed objects that own or borrow a native record: the record's address
// is the first field after the runtime's object header (an IntPtr), and a
// null address means there is no record.
//
// Init makes the record and stores its address; Cleanup, which the managed
// side calls from both its Dispose and its finaliser, frees the record and
// clears the field, so whichever of the two runs second finds no record
// and does nothing. Every other handler of such a class takes the record
// through NativeRecordOrRaise (the empty NullReferenceException) or, where
// the class answers neutrally, through NativeRecordOf.
#include <new>
#include <utility>

#include <mono/metadata/object-forward.h>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Mono/ScriptingExceptions.h"

/// The address of the record field; the owner must not be null.
inline void** NativeRecordField(MonoObject* owner)
{
    return reinterpret_cast<void**>(reinterpret_cast<char*>(owner) + 2 * sizeof(void*));
}

/// The record; null for a null owner or an owner without one.
template <class Record>
Record* NativeRecordOf(MonoObject* owner)
{
    return owner ? static_cast<Record*>(*NativeRecordField(owner)) : nullptr;
}

/// The record; a null owner or record raises System.NullReferenceException
/// with the empty message.
template <class Record>
Record& NativeRecordOrRaise(MonoObject* owner)
{
    Record* record = NativeRecordOf<Record>(owner);
    if (!record)
        RaiseNullReferenceExceptionEmpty();
    return *record;
}

/// A new record with its defaults, stored in the owner's field (a record
/// already there is freed first). Nothing for a null owner.
template <class Record, class... Arguments>
Record* InitNativeRecord(MonoObject* owner, Arguments&&... arguments)
{
    if (!owner)
        return nullptr;
    void** field = NativeRecordField(owner);
    if (*field)
    {
        Record* previous = static_cast<Record*>(std::exchange(*field, nullptr));
        previous->~Record();
        FreeMemoryWithLabel(previous);
    }
    void* memory = GlobalOperatorNew(sizeof(Record));
    Record* record = new (memory) Record(std::forward<Arguments>(arguments)...);
    *field = record;
    return record;
}

/// Frees the owner's record and clears the field; nothing for a null owner
/// or a cleared field. The field is cleared before the record goes, so a
/// Cleanup reached again from the record's own destructor finds nothing.
template <class Record>
void CleanupNativeRecord(MonoObject* owner)
{
    if (!owner)
        return;
    Record* record = static_cast<Record*>(std::exchange(*NativeRecordField(owner), nullptr));
    if (!record)
        return;
    record->~Record();
    FreeMemoryWithLabel(record);
}
