/*
 * Keeps the process-wide class records and answers queries about them. RegisterClassCallbacks
 * fills a table indexed by class id; InitializeAllClasses runs its registration callbacks, which
 * can add records through RegisterClass, and then turns the base pointers into the derivation bit
 * matrix. Name lookups use a sorted array beside the records, and CreateObjectFromCode uses a
 * record's factory. The callback table and the class tables live separately: CallClassCleanups
 * frees the first, DestroyClassRegistryTables frees whatever is left of both.
 */
#include "Runtime/Core/Object/ClassRegistry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Object/ObjectInternal.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

// Points into the derivation array of s_Tables, so it must be renewed when that array is rebuilt
// and cleared before it is freed. While it is null, IsDerivedFrom answers false.
const uint32_t* g_ClassDerivationMatrix = nullptr;

namespace
{
struct NameEntry
{
    const char* name;
    int classId;
};

// Owns the ClassInfo blocks behind byId. The names entries point into those same blocks, so a
// block must not be freed while lookups can still happen.
struct ClassTables
{
    ClassInfo* byId[kClassCount] = {};
    dynamic_array<NameEntry> names{kMemPermanent};  // sorted by strcmp
    dynamic_array<uint32_t> registered{kMemPermanent};  // kClassCount bits
    dynamic_array<uint32_t> derivation{kMemPermanent};  // kClassCount² bits, row = derived class
};

// The position in the table is the class id. Ids that were skipped hold four null pointers.
struct ClassCallbacks
{
    ClassRegistrationCallback registration;
    ClassCallback initialize;
    ClassCallback postInitialize;
    ClassCallback cleanup;
};

ClassTables* s_Tables = nullptr;
dynamic_array<ClassCallbacks>* s_Callbacks = nullptr;

// Returns null when the allocation fails. A record made here must go back through DeleteRecord
// with the same label.
template <class T, class... Args>
T* NewRecord(int label, Args&&... args)
{
    void* memory = GetMemoryManager().AllocateMemory(sizeof(T), alignof(T), label, 0, __FILE__, __LINE__);
    return memory ? new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}

template <class T>
void DeleteRecord(T* record, int label)
{
    record->~T();
    GetMemoryManager().FreeMemory(record, label);
}

// Creates the tables on first use, so registration works without an earlier explicit call; null
// when they could not be allocated.
ClassTables* Tables()
{
    CreateClassRegistryTables();
    return s_Tables;
}

void ClearBits(dynamic_array<uint32_t>& bits, size_t count)
{
    // Emptying first makes Resize initialise every word; otherwise words kept from an earlier run
    // would hold old bits. The count rounds up, so 235 bits take 8 words.
    bits.clear();
    bits.Resize((count + 31) / 32);  // value-initialised: all clear
}

void SetBit(dynamic_array<uint32_t>& bits, size_t bit)
{
    // Bit 37 lands in word 1 (37 >> 5) at position 5 (37 & 31).
    bits[bit >> 5] |= 1u << (bit & 31);
}

// Gives the first entry whose name is not less than the key, or the end. That is the insertion
// point for a new name, so callers must still compare for equality.
NameEntry* LowerBound(ClassTables& tables, const char* name)
{
    return std::lower_bound(tables.names.begin(), tables.names.end(), name,
                            [](const NameEntry& entry, const char* key) { return strcmp(entry.name, key) < 0; });
}

// Calls one callback of every entry in ascending class id. The table is read
// again after each call: a callback may register further classes.
template <class Select>
void CallEachClassCallback(Select select)
{
    // The callback is copied out before it is called, so a table that grows or is freed during the
    // call does not disturb the call itself.
    for (size_t i = 0; s_Callbacks && i < s_Callbacks->size(); ++i)
        if (const auto callback = select((*s_Callbacks)[i]))
            callback();
}

void FreeCallbackTable()
{
    if (!s_Callbacks)
        return;
    DeleteRecord(s_Callbacks, kMemBaseObject);
    s_Callbacks = nullptr;
}
}  // namespace

// --- Tables ---

void CreateClassRegistryTables()
{
    if (!s_Tables)
        s_Tables = NewRecord<ClassTables>(kMemBaseObject);
}

void DestroyClassRegistryTables()
{
    FreeCallbackTable();
    if (!s_Tables)
        return;
    // Cleared before the array it points into is destroyed, so IsDerivedFrom does not read freed
    // words.
    g_ClassDerivationMatrix = nullptr;
    // One free per class is enough, because the name copy shares the record's block.
    for (ClassInfo* info : s_Tables->byId)
        if (info)
            GetMemoryManager().FreeMemory(info, kMemPermanent);
    DeleteRecord(s_Tables, kMemBaseObject);
    s_Tables = nullptr;
}

// --- Registration ---

void RegisterClassCallbacks(int classId, ClassRegistrationCallback registration, ClassCallback initialize,
                            ClassCallback postInitialize, ClassCallback cleanup)
{
    if (classId < 0)
        return;
    if (!s_Callbacks && !(s_Callbacks = NewRecord<dynamic_array<ClassCallbacks>>(kMemBaseObject, kMemPermanent)))
        return;
    // Grows the table so that the id can serve as the index: id 114 in an empty table makes 115
    // entries.
    if (size_t(classId) >= s_Callbacks->size())
        s_Callbacks->Resize(size_t(classId) + 1);
    if (size_t(classId) >= s_Callbacks->size())
        return;  // out of memory, logged by the manager
    ClassCallbacks& entry = (*s_Callbacks)[size_t(classId)];
    if (entry.registration || entry.initialize || entry.postInitialize || entry.cleanup)
        ReportLogMessage(FormatLogText(kClassIdAlreadyRegistered, classId).c_str(), 0, "", __LINE__,
                         kLogModeError | kLogModeFatal | kLogModeReportBug);
    entry = ClassCallbacks{registration, initialize, postInitialize, cleanup};
}

void RegisterClass(int classId, int baseClassId, const char* name, int instanceSize, ObjectFactory factory,
                   bool isAbstract)
{
    ClassTables* tables = Tables();
    // A negative id becomes a huge unsigned value, so a single comparison rejects both ends of the
    // range.
    if (!tables || unsigned(classId) >= unsigned(kClassCount) || tables->byId[classId] || !name)
        return;
    // Record and name share one allocation, which makes the name independent of the caller's
    // string.
    const size_t nameBytes = strlen(name) + 1;
    void* memory = GetMemoryManager().AllocateMemory(sizeof(ClassInfo) + nameBytes, alignof(ClassInfo),
                                                     kMemPermanent, 0, __FILE__, __LINE__);
    if (!memory)
        return;
    char* nameCopy = static_cast<char*>(memory) + sizeof(ClassInfo);
    memcpy(nameCopy, name, nameBytes);
    // The base pointer is looked up now and not revisited. If the base is not registered yet it
    // stays null, and the class will not count as derived from it.
    tables->byId[classId] =
        new (memory) ClassInfo{ClassIdToRtti(baseClassId), factory, classId, nameCopy, instanceSize, isAbstract};

    NameEntry* slot = LowerBound(*tables, nameCopy);
    // The later class keeps its record and can be found by id, but not by name.
    if (slot != tables->names.end() && strcmp(slot->name, nameCopy) == 0)
        return;  // a second class under one name: the first keeps it
    // Saved as an index because PushBack may move the storage and leave slot dangling.
    const size_t index = size_t(slot - tables->names.begin());
    tables->names.PushBack(NameEntry{});
    // Shifts the tail up by one. With three names and index 1, elements 1 and 2 move to 2 and 3,
    // and element 1 is then overwritten.
    std::copy_backward(tables->names.begin() + index, tables->names.end() - 1, tables->names.end());
    tables->names[index] = NameEntry{nameCopy, classId};
}

void InitializeAllClasses()
{
    for (size_t i = 0; s_Callbacks && i < s_Callbacks->size(); ++i)
        if (const ClassRegistrationCallback registration = (*s_Callbacks)[i].registration)
            registration(int(i));

    ClassTables* tables = Tables();
    if (!tables)
        return;
    // Both sets are rebuilt from nothing, so a repeated run also picks up classes registered since
    // the last one.
    ClearBits(tables->derivation, size_t(kClassCount) * kClassCount);
    ClearBits(tables->registered, kClassCount);
    for (int i = 0; i < kClassCount; ++i)
    {
        if (!tables->byId[i])
            continue;
        SetBit(tables->registered, size_t(i));
        // The walk starts at the class itself, so each registered class derives from itself. With
        // the chain 1, 18, 0, row 1 gets bits 236, 253 and 235.
        for (const ClassInfo* ancestor = tables->byId[i]; ancestor; ancestor = ancestor->base)
            SetBit(tables->derivation, size_t(i) * kClassCount + size_t(ancestor->classId));
    }
    // Taken after the resize, which may have moved the words.
    g_ClassDerivationMatrix = tables->derivation.data();
}

void CallClassInitializers()
{
    CallEachClassCallback([](const ClassCallbacks& entry) { return entry.initialize; });
}

void CallClassPostInitializers()
{
    CallEachClassCallback([](const ClassCallbacks& entry) { return entry.postInitialize; });
}

void CallClassCleanups()
{
    CallEachClassCallback([](const ClassCallbacks& entry) { return entry.cleanup; });
    // Only the callbacks go here; class records stay readable until DestroyClassRegistryTables.
    FreeCallbackTable();
}

// --- Queries ---

const ClassInfo* ClassIdToRtti(int classId)
{
    if (!s_Tables || unsigned(classId) >= unsigned(kClassCount))
        return nullptr;
    return s_Tables->byId[classId];
}

const char* ClassIdToName(int classId)
{
    const ClassInfo* info = ClassIdToRtti(classId);
    return info ? info->name : "";
}

int StringToClassId(const char* name)
{
    if (!s_Tables || !name)
        return -1;
    const NameEntry* slot = LowerBound(*s_Tables, name);
    return slot != s_Tables->names.end() && strcmp(slot->name, name) == 0 ? slot->classId : -1;
}

int GetBaseClassId(int classId)
{
    const ClassInfo* info = ClassIdToRtti(classId);
    return info && info->base ? info->base->classId : 0;
}

bool IsClassRegistered(int classId)
{
    return ClassIdToRtti(classId) != nullptr;
}

void FindAllDerivedClasses(int baseClassId, dynamic_array<int>& outClassIds, bool onlyConcrete)
{
    for (int i = 0; i < kClassCount; ++i)
    {
        const ClassInfo* info = ClassIdToRtti(i);
        // Relies on the matrix, so nothing is appended before InitializeAllClasses has run.
        if (info && IsDerivedFrom(i, baseClassId) && !(onlyConcrete && info->isAbstract))
            outClassIds.PushBack(i);
    }
}

// --- Factory ---

Object* CreateObjectFromCode(int classId, int32_t instanceId, int memoryLabel, int creationMode)
{
    const ClassInfo* info = ClassIdToRtti(classId);
    if (!info || !info->factory || info->isAbstract)
        return nullptr;
    Object* object = info->factory(memoryLabel, creationMode);
    if (!object)
        return nullptr;

    // A fresh id is allocated and inserted in every mode, including
    // kCreateObjectFromLoadingThread, which takes the locking path here.
    if (instanceId == 0)
    {
        if (creationMode == kCreateObjectNoLock)
            AllocateInstanceIdAndInsertNoLock(*object);
        else
            AllocateInstanceIdAndInsert(*object);
        return object;
    }
    ObjectInternals::SetInstanceId(*object, instanceId);
    ObjectInternals::CacheClassId(*object);
    // kCreateObjectFromLoadingThread matches neither branch, so the object is returned with its id
    // set but outside the registry.
    if (creationMode == kCreateObjectDefault)
        InsertObjectInRegistryLocked(*object);
    else if (creationMode == kCreateObjectNoLock)
        InsertObjectInRegistry(*object);
    return object;
}
