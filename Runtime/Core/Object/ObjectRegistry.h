#pragma once
// The object registry: the process-wide map from instance id to live object,
// the run-time id counter, and the lock that guards both.
//
// Run-time ids count down by 2 from -12 (-10002 and below once
// ReserveLowInstanceIds has run); ids of objects from files are positive and
// come from the persistent manager. A run-time id is never handed out twice.
//
// Threads: every insertion and erasure takes the registry lock or runs inside
// a caller's locked section. Insertions happen on the main thread, so the
// main thread may look up without the lock (FindLoadedObject,
// ResolveInstanceId). Any thread that might meet another inserting thread
// looks up through ResolveInstanceIdThreadSafe or the *Locked forms.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Object/ObjectServices.h"  // SerializedIdentifier

class InstanceIdMap;
class Mutex;
class Object;
template <class T>
class dynamic_array;

/// Buckets of the map made at start-up: 65,536 objects fit before it grows.
constexpr size_t kInstanceIdMapInitialBuckets = 0x20000;
/// The counter's start; the first run-time id is two below it.
constexpr int32_t kFirstInstanceIdCounter = -10;

// --- Tables ---

/// Makes the instance-id map and the class registry's tables, and starts the
/// id counter at kFirstInstanceIdCounter. Runs as a start-up callback;
/// nothing when the tables exist.
void CreateObjectRegistryTables(size_t bucketHint = kInstanceIdMapInitialBuckets);
/// Frees the tables (the class registry's too). Objects still registered are
/// not destroyed; the engine's clean-up destroys them first.
void DestroyObjectRegistryTables();
/// The map, for diagnostics and tests; null before the tables exist.
const InstanceIdMap* GetInstanceIdMap();

// --- Registration ---

/// Under the lock: hands out the next run-time id, caches the class id in
/// the flag word and inserts the object.
Object* AllocateInstanceIdAndInsert(Object& object);
/// The same for callers that hold the lock.
Object* AllocateInstanceIdAndInsertNoLock(Object& object);
/// Moves the counter to -10000 unless it is already below -9999.
void ReserveLowInstanceIds();
/// Inserts (id, object). An id that is already registered keeps its object:
/// the error is logged and false returned. Not locked.
bool InsertObjectInRegistry(Object& object);
bool InsertObjectInRegistryLocked(Object& object);
/// Makes room for additional registrations in one step. Not locked.
void ReserveObjectRegistry(size_t additional);
/// Caches the class id, then InsertObjectInRegistry (for ids the persistent
/// manager assigned).
bool InsertObjectWithClassId(Object& object);

void LockObjectRegistry();
void UnlockObjectRegistry();
/// The registry lock (recursive), for scoped locking: MutexLock l(GetObjectRegistryMutex());
Mutex& GetObjectRegistryMutex();

// --- Lookup ---

/// Map lookup only; null when absent or before the map exists.
Object* FindLoadedObject(int32_t id);
Object* FindLoadedObjectLocked(int32_t id);
/// 0 → null; a live object; else a positive id is loaded through the
/// persistent manager. Main thread only.
Object* ResolveInstanceId(int32_t id);
/// Ids ≤ 0 → null (gone run-time objects cannot come back); otherwise the
/// persistent manager loads it.
Object* LoadObjectByInstanceId(int32_t id);
/// Any thread: a lookup under the lock; on a miss the main thread loads the
/// object and other threads read it for later integration.
Object* ResolveInstanceIdThreadSafe(int32_t id);
/// True when the id names a live object or one the persistent manager can load.
bool IsInstanceIdAvailable(int32_t id);
/// Sets to 0 every id of the array that names a live object.
void DropAliveInstanceIds(int32_t* ids, size_t count);
/// Forwarded to the persistent manager; (0, 0) and 0 for what it does not hold.
SerializedIdentifier InstanceIdToSerializedIdentifier(int32_t id);
int32_t SerializedIdentifierToInstanceId(SerializedIdentifier identifier);

/// Collects every live object whose class derives from classId (inclusive);
/// sorted orders by ascending instance id, otherwise the map's order. With a
/// null output only counts. Returns the count. Main thread.
int FindInstanceIdsOfType(int classId, dynamic_array<int32_t>* outIds, bool sorted);
int FindObjectsOfType(int classId, dynamic_array<Object*>* outObjects, bool sorted);

// --- Destruction ---

/// Null → nothing. A persistent object is first detached from its file; then,
/// under the lock, DeleteObject.
void DestroySingleObject(Object* object);
/// UnregisterObject, the destructor, and release of the memory under the
/// object's label.
void DeleteObject(Object* object);
/// Sends event 2 to the event list and empties it, erases the object from
/// the map (only if the map holds this very object under its id) and sets its
/// id to 0.
void UnregisterObject(Object& object);
/// Destructor and release only, for callers that unregistered in a pass of
/// their own.
void DeleteObjectNoUnregister(Object* object);
/// Rises with every removal from the map and every destruction, and when the
/// map is torn down. A caller that registered an object and finds the count
/// unchanged later knows the id still names that very object, without a
/// lookup.
uint64_t GetObjectRegistryRemovalCount();

/// Set around script calls during which destroying objects immediately is refused.
void SetDestroyImmediateDisallowed(bool disallowed);
bool IsDestroyImmediateDisallowed();
