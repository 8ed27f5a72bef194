#pragma once
// LoadedObjectAwakeQueue: a batch of freshly loaded or activated objects
// whose FinishLoad runs in a fixed class order. Each object goes into one of
// seven buckets by its class:
//   0 game managers           4 animators
//   1 assets                  5 terrain data
//   2 rigid bodies (2D, 3D)   6 script behaviours
//   3 game objects and other components
// Buckets are woken in ascending order. Items are resolved again by instance
// id before they are woken, so an object destroyed in the meantime is skipped.
//
// A queue lives on its user's stack for one batch. Main thread only (the
// script order of bucket 6 resolves scripts).
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class Object;

/// The scripting bridge's part of the awake order: the execution order of a
/// script behaviour's script, asked on the main thread while a batch is woken.
/// The default answers 0 for every behaviour. It is installed with the rest
/// of the bridge by InstallScriptingBridge (Runtime/Scene/ScriptingBridge.h).
class ScriptExecutionOrderSource
{
public:
    virtual ~ScriptExecutionOrderSource() = default;
    /// 0 when the behaviour or its script is missing.
    virtual int GetExecutionOrder(Object& scriptBehaviour);
};

/// The installed source, or the default (ScriptingSlots.h).
ScriptExecutionOrderSource& GetScriptExecutionOrderSource();

class LoadedObjectAwakeQueue
{
public:
    static constexpr int kBucketCount = 7;
    static constexpr int kGameManagerBucket = 0;
    static constexpr int kScriptBehaviourBucket = 6;

    struct Item
    {
        Object* object;
        int32_t instanceId;
        /// Class ids are small; the bit beside them keeps an item at 16
        /// bytes, which a level's worth of items walks several times.
        int32_t classId : 31;
        /// Set by ForEachQueued when object went into the registry under
        /// instanceId: while nothing has left the registry since, waking it
        /// needs no lookup.
        bool registered : 1 = false;
    };
    static_assert(sizeof(Item) == 16, "the flag shares the class id's word");

    /// Seven empty buckets whose storage comes from label.
    explicit LoadedObjectAwakeQueue(int label);
    LoadedObjectAwakeQueue(const LoadedObjectAwakeQueue&) = delete;
    LoadedObjectAwakeQueue& operator=(const LoadedObjectAwakeQueue&) = delete;

    /// The bucket of a class id (see the top of this file).
    static int BucketForClass(int classId);

    /// Reserves count items in buckets 1 to 6 (bucket 0 is left alone).
    void Reserve(size_t count);
    /// Appends {object, its instance id, its class id} to its class's bucket.
    void Add(Object& object);
    /// The same for a caller that knows the object's id and class already,
    /// without touching the object.
    void Add(Object& object, int32_t instanceId, int classId)
    {
        AddToBucket(BucketForClass(classId), object, instanceId, classId);
    }
    /// For a caller that sorted its objects into buckets already: room for
    /// count more items in one bucket, and an item appended to it.
    void ReserveBucket(int bucket, size_t count) { m_Buckets[bucket].Reserve(m_Buckets[bucket].size() + count); }
    void AddToBucket(int bucket, Object& object, int32_t instanceId, int classId)
    {
        dynamic_array<Item>& items = m_Buckets[bucket];
        if (!items.empty() && instanceId < items.back().instanceId)
            m_SortedById[bucket] = false;
        items.PushBack(Item{&object, instanceId, classId});
    }
    /// Under the object-registry lock, enters every queued object into the
    /// registry, caching its class id first.
    void ForEachQueued();

    /// Buckets 0 to 6 in order, insertion order within a bucket, except that
    /// bucket 6 is first sorted by ascending script execution order and, for
    /// equal orders, descending instance id. Each item is resolved by its id
    /// and, when alive, gets FinishLoad(mode).
    void AwakeAll(int mode);
    /// Every bucket sorted by ascending instance id, then woken.
    void AwakeAllSortedByInstanceId(int mode);
    void AwakeBucketSortedByInstanceId(int bucket, int mode);
    /// Empties one bucket, keeping its storage.
    void ClearBucket(int bucket);
    /// Releases all seven buckets.
    void Clear();

    size_t GetBucketSize(int bucket) const { return m_Buckets[bucket].size(); }
    const Item& GetItem(int bucket, size_t index) const { return m_Buckets[bucket][index]; }

private:
    void AwakeBucket(int bucket, int mode);
    /// An item's object when it is alive under the item's id, else what the
    /// id resolves to now.
    Object* ResolveItem(const Item& item) const;
    void SortBucketByInstanceId(int bucket);
    /// Before a loaded batch wakes: every queued transform's father chain
    /// made loop-free (Transform::BreakFatherLoop).
    void CutFatherLoops();
    void SortBucketByExecutionOrder(int bucket);

    dynamic_array<Item> m_Buckets[kBucketCount];
    /// Whether each bucket is known to be in rising id order (a whole file
    /// read in order queues it so): sorting it then needs no pass at all.
    bool m_SortedById[kBucketCount] = {true, true, true, true, true, true, true};
    /// The registry's removal count when ForEachQueued last registered.
    uint64_t m_RegisteredAtRemovalCount = 0;
};
