/*
 * Registers engine objects under instance ids, finds them again and removes them when they die.
 * One map, one id counter, one recursive lock and one removal count are shared by all of it.
 * Registration gives the object its id first and then inserts it, since the insert reads the id
 * from the object. Resolving an id tries the map and turns to the installed ObjectLoader on a
 * miss. Destruction unregisters the object while it is still whole, and only then runs the
 * destructor and releases the memory.
 */
#include "Runtime/Core/Object/ObjectRegistry.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EventList.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectInternal.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/ThreadUtility.h"

namespace
{
// Constructed by a static initialiser; lives for the process.
Mutex s_RegistryMutex;
InstanceIdMap* s_InstanceIdMap = nullptr;
int32_t s_InstanceIdCounter = kFirstInstanceIdCounter;
unsigned char s_DestroyImmediateDisallowed = 0;
// Atomic because GetObjectRegistryRemovalCount reads it without the registry lock.
std::atomic<uint64_t> s_RemovalCount{0};

// The lambda supplies the default bucketHint, as start-up functions are called without arguments.
// The leading 0 is merely handed back to initialise this constant.
[[maybe_unused]] const int s_RegistryTablesRegistered =
    RegisterStartupShutdownPair(0, [] { CreateObjectRegistryTables(); }, DestroyObjectRegistryTables, 0);

InstanceIdMap& Map()
{
    // An object registered ahead of the start-up callback still gets a map. Creation takes the
    // registry lock again, which works for callers already holding it because the lock is
    // recursive.
    if (!s_InstanceIdMap)
        CreateObjectRegistryTables();
    return *s_InstanceIdMap;
}

// The two overloads let one sort comparison order both ids and object pointers by instance id.
int32_t KeyId(int32_t id)
{
    return id;
}

int32_t KeyId(Object* object)
{
    return object->GetInstanceId();
}

// Shared body of the two Find...OfType functions; key picks what is stored for each match, the id
// or the pointer.
template <class T, class Key>
int CollectObjectsOfType(int classId, dynamic_array<T>* out, bool sorted, Key key)
{
    // Unlike Map(), a query does not create the tables; without them nothing is registered and the
    // count is 0.
    if (!s_InstanceIdMap)
        return 0;
    // Matches are appended, and only they are sorted: if out already holds 3 elements, sorting
    // starts at index 3 and those 3 stay in place.
    const size_t first = out ? out->size() : 0;
    int count = 0;
    s_InstanceIdMap->ForEach([&](int32_t id, Object* object) {
        if (!IsDerivedFrom(object->GetClassId(), classId))
            return;
        ++count;
        if (out)
            out->PushBack(key(id, object));
    });
    if (out && sorted)
        std::sort(out->begin() + first, out->end(), [](const T& a, const T& b) {
            return KeyId(a) < KeyId(b);
        });
    return count;
}
}  // namespace

// --- Tables ---

void CreateObjectRegistryTables(size_t bucketHint)
{
    MutexLock lock(s_RegistryMutex);
    if (s_InstanceIdMap)
        return;
    // Raw memory plus placement new, so DestroyObjectRegistryTables must call the destructor
    // itself and free under the same label, kMemBaseObject.
    void* memory = GetMemoryManager().AllocateMemory(sizeof(InstanceIdMap), alignof(InstanceIdMap),
                                                     kMemBaseObject, 0, __FILE__, __LINE__);
    if (!memory)
        return;
    s_InstanceIdMap = new (memory) InstanceIdMap(bucketHint);
    s_InstanceIdCounter = kFirstInstanceIdCounter;
    CreateClassRegistryTables();
}

void DestroyObjectRegistryTables()
{
    MutexLock lock(s_RegistryMutex);
    DestroyClassRegistryTables();
    // Raised before the null check, so tearing down always changes the count, even when there is
    // no map.
    s_RemovalCount.fetch_add(1);
    if (!s_InstanceIdMap)
        return;
    s_InstanceIdMap->~InstanceIdMap();
    GetMemoryManager().FreeMemory(s_InstanceIdMap, kMemBaseObject);
    s_InstanceIdMap = nullptr;
}

const InstanceIdMap* GetInstanceIdMap()
{
    return s_InstanceIdMap;
}

// --- Registration ---

Object* AllocateInstanceIdAndInsert(Object& object)
{
    MutexLock lock(s_RegistryMutex);
    return AllocateInstanceIdAndInsertNoLock(object);
}

Object* AllocateInstanceIdAndInsertNoLock(Object& object)
{
    // Steps of 2 from an even start keep run-time ids even. TaggedReference depends on that,
    // because it marks an unresolved id in bit 0: -12 is stored as -11 and masked back to -12.
    s_InstanceIdCounter -= 2;
    // The id must be set before the insert, which uses it as the map key.
    ObjectInternals::SetInstanceId(object, s_InstanceIdCounter);
    ObjectInternals::CacheClassId(object);
    InsertObjectInRegistry(object);
    return &object;
}

void ReserveLowInstanceIds()
{
    MutexLock lock(s_RegistryMutex);
    // Only ever lowers the counter. At -9998 it becomes -10000 and the next id is -10002; at
    // -10020 it stays, since raising it would hand out used ids again.
    if (s_InstanceIdCounter >= -9999)
        s_InstanceIdCounter = -10000;
}

bool InsertObjectInRegistry(Object& object)
{
    const int32_t id = object.GetInstanceId();
    if (Map().Insert(id, &object))
        return true;
    // Keeping the old object is the only safe answer; the new one must not
    // take its place, nor later erase it when it is destroyed.
    LogError(FormatLogText(kInstanceIdAlreadyRegistered, id), id);
    return false;
}

void ReserveObjectRegistry(size_t additional)
{
    Map().Reserve(additional);
}

bool InsertObjectInRegistryLocked(Object& object)
{
    MutexLock lock(s_RegistryMutex);
    return InsertObjectInRegistry(object);
}

bool InsertObjectWithClassId(Object& object)
{
    ObjectInternals::CacheClassId(object);
    return InsertObjectInRegistry(object);
}

void LockObjectRegistry()
{
    s_RegistryMutex.Lock();
}

void UnlockObjectRegistry()
{
    s_RegistryMutex.Unlock();
}

Mutex& GetObjectRegistryMutex()
{
    return s_RegistryMutex;
}

// --- Lookup ---

Object* FindLoadedObject(int32_t id)
{
    return s_InstanceIdMap ? s_InstanceIdMap->Find(id) : nullptr;
}

Object* FindLoadedObjectLocked(int32_t id)
{
    MutexLock lock(s_RegistryMutex);
    return FindLoadedObject(id);
}

Object* ResolveInstanceId(int32_t id)
{
    // Id 0 stands for no object, so neither the map nor the loader is asked.
    if (id == 0)
        return nullptr;
    if (Object* object = FindLoadedObject(id))
        return object;
    return LoadObjectByInstanceId(id);
}

Object* LoadObjectByInstanceId(int32_t id)
{
    return id > 0 ? GetObjectLoader().LoadObject(id) : nullptr;
}

Object* ResolveInstanceIdThreadSafe(int32_t id)
{
    if (id == 0)
        return nullptr;
    // Locked on the main thread too: a loading thread may be entering objects
    // with fresh ids at this moment, and a growing map frees its old buckets.
    // The load itself runs outside the registry lock.
    if (Object* object = FindLoadedObjectLocked(id))
        return object;
    if (CurrentThreadIsMainThread())
        return LoadObjectByInstanceId(id);
    // This path bypasses LoadObjectByInstanceId and so repeats its test: a run-time id, being
    // negative, has nothing to read from a file.
    return id > 0 ? GetObjectLoader().ReadObject(id) : nullptr;
}

bool IsInstanceIdAvailable(int32_t id)
{
    return FindLoadedObject(id) != nullptr || GetObjectLoader().IsObjectAvailable(id);
}

void DropAliveInstanceIds(int32_t* ids, size_t count)
{
    // What stays non-zero is not loaded yet: with only 5 alive, {5, 8} becomes {0, 8}. The array
    // keeps its length and order.
    for (size_t i = 0; i < count; ++i)
        if (FindLoadedObject(ids[i]))
            ids[i] = 0;
}

SerializedIdentifier InstanceIdToSerializedIdentifier(int32_t id)
{
    return GetObjectLoader().InstanceIdToSerializedIdentifier(id);
}

int32_t SerializedIdentifierToInstanceId(SerializedIdentifier identifier)
{
    return GetObjectLoader().SerializedIdentifierToInstanceId(identifier);
}

int FindInstanceIdsOfType(int classId, dynamic_array<int32_t>* outIds, bool sorted)
{
    return CollectObjectsOfType(classId, outIds, sorted, [](int32_t id, Object*) { return id; });
}

int FindObjectsOfType(int classId, dynamic_array<Object*>* outObjects, bool sorted)
{
    return CollectObjectsOfType(classId, outObjects, sorted, [](int32_t, Object* object) { return object; });
}

// --- Destruction ---

void DestroySingleObject(Object* object)
{
    if (!object)
        return;
    // Must come before DeleteObject, which sets the id to 0 while the loader needs it. It also
    // precedes this function's own locking, so the loader call is not made under the lock taken
    // below.
    if (object->IsPersistent())
        GetObjectLoader().MakeObjectUnpersistent(object->GetInstanceId(), 1);
    MutexLock lock(s_RegistryMutex);
    DeleteObject(object);
}

void DeleteObject(Object* object)
{
    if (!object)
        return;
    UnregisterObject(*object);
    DeleteObjectNoUnregister(object);
}

void UnregisterObject(Object& object)
{
    if (ObjectInternals::EventList(object))
    {
        // Sent while the object is still in the map with its id and before its destructor, so
        // handlers can look it up and use it.
        InvokeEvent(object, kEventWillDestroy);
        EventListClear(object);
    }
    // Read before the reset below, as the erase needs the old id.
    const int32_t id = object.GetInstanceId();
    s_RemovalCount.fetch_add(1);
    if (id != 0 && s_InstanceIdMap)
        s_InstanceIdMap->Erase(id, &object);  // never another object under the same id
    // With id 0, unregistering the same object again skips the map, and a PPtr made from it now
    // refers to nothing.
    ObjectInternals::SetInstanceId(object, 0);
}

void DeleteObjectNoUnregister(Object* object)
{
    if (!object)
        return;
    // Counted as well: a caller destroying a registered object this way
    // must not leave a stale pointer looking current.
    s_RemovalCount.fetch_add(1);
    // The label and the start address both come from the living object, so they are fetched before
    // the destructor runs. The start can differ from the Object pointer when Object is not the
    // first base.
    const int label = object->GetMemoryLabel();
    void* memory = dynamic_cast<void*>(object);  // the start of the most derived object
    object->~Object();
    FreeObjectMemory(memory, label);
}

uint64_t GetObjectRegistryRemovalCount()
{
    return s_RemovalCount.load();
}

void SetDestroyImmediateDisallowed(bool disallowed)
{
    s_DestroyImmediateDisallowed = disallowed ? 1 : 0;
}

bool IsDestroyImmediateDisallowed()
{
    return (s_DestroyImmediateDisallowed & 1) != 0;
}
