#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"

#include <algorithm>

#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"

namespace
{
// Class ids the bucket order names.
constexpr int kGameObjectClassId = 1;
constexpr int kComponentClassId = 2;
constexpr int kTransformClassId = 4;
constexpr int kGameManagerClassId = 9;
constexpr int kRigidbody2DClassId = 50;
constexpr int kRigidbodyClassId = 54;
constexpr int kAnimatorClassId = 95;
constexpr int kMonoBehaviourClassId = 114;
constexpr int kTerrainDataClassId = 156;
}  // namespace

int ScriptExecutionOrderSource::GetExecutionOrder(Object&)
{
    return 0;
}

LoadedObjectAwakeQueue::LoadedObjectAwakeQueue(int label)
{
    for (dynamic_array<Item>& bucket : m_Buckets)
        bucket = dynamic_array<Item>(label);
}

int LoadedObjectAwakeQueue::BucketForClass(int classId)
{
    switch (classId)
    {
        case kGameObjectClassId: return 3;
        case kAnimatorClassId: return 4;
        case kMonoBehaviourClassId: return 6;
        case kTerrainDataClassId: return 5;
        case kRigidbody2DClassId:
        case kRigidbodyClassId: return 2;
        default: break;
    }
    if (IsDerivedFrom(classId, kComponentClassId))
        return 3;
    if (IsDerivedFrom(classId, kGameManagerClassId))
        return 0;
    return 1;
}

void LoadedObjectAwakeQueue::Reserve(size_t count)
{
    for (int bucket = 1; bucket < kBucketCount; ++bucket)
        m_Buckets[bucket].Reserve(count);
}

void LoadedObjectAwakeQueue::Add(Object& object)
{
    // The flag word's class id is not cached yet for objects read on the
    // loading thread; the virtual answer always is.
    const int classId = object.GetClassIdVirtual();
    Add(object, object.GetInstanceId(), classId);
}

void LoadedObjectAwakeQueue::ForEachQueued()
{
    MutexLock lock(GetObjectRegistryMutex());
    size_t count = 0;
    for (const dynamic_array<Item>& bucket : m_Buckets)
        count += bucket.size();
    // A level brings its objects in all at once: grow the registry once
    // rather than rehash it several times on the way.
    ReserveObjectRegistry(count);
    // An item registered by an earlier pass stays known only while nothing
    // has left the registry since; its insert fails now either way.
    const uint64_t removals = GetObjectRegistryRemovalCount();
    const bool earlierStillHold = removals == m_RegisteredAtRemovalCount;
    for (dynamic_array<Item>& bucket : m_Buckets)
        for (Item& item : bucket)
        {
            const bool inserted = InsertObjectWithClassId(*item.object);
            item.registered = (inserted || (item.registered && earlierStillHold)) &&
                              item.object->GetInstanceId() == item.instanceId;
        }
    // The count from before the pass: should anything leave the registry
    // during it (a log hook, say), no item counts as known.
    m_RegisteredAtRemovalCount = removals;
}

void LoadedObjectAwakeQueue::AwakeAll(int mode)
{
    SortBucketByExecutionOrder(kScriptBehaviourBucket);
    for (int bucket = 0; bucket < kBucketCount; ++bucket)
        AwakeBucket(bucket, mode);
}

void LoadedObjectAwakeQueue::AwakeAllSortedByInstanceId(int mode)
{
    if (mode == kFinishLoadLoaded || mode == kFinishLoadIntegrated)
        CutFatherLoops();
    for (int bucket = 0; bucket < kBucketCount; ++bucket)
        AwakeBucketSortedByInstanceId(bucket, mode);
}

void LoadedObjectAwakeQueue::AwakeBucketSortedByInstanceId(int bucket, int mode)
{
    SortBucketByInstanceId(bucket);
    AwakeBucket(bucket, mode);
}

void LoadedObjectAwakeQueue::CutFatherLoops()
{
    // A loaded file may make transforms each other's fathers. Game objects
    // and components walk up their fathers as they wake (whether they are
    // active, their world pose), before the transforms above them have had
    // their own check; so every loop is cut first, in waking order, by the
    // same step the transform's check runs.
    const int bucket = BucketForClass(kTransformClassId);
    SortBucketByInstanceId(bucket);
    for (size_t i = 0; i < m_Buckets[bucket].size(); ++i)
        if (IsDerivedFrom(m_Buckets[bucket][i].classId, kTransformClassId))
            if (Object* object = ResolveItem(m_Buckets[bucket][i]))
                static_cast<Transform*>(object)->BreakFatherLoop();
}

void LoadedObjectAwakeQueue::ClearBucket(int bucket)
{
    m_Buckets[bucket].ClearKeepingMemory();
    m_SortedById[bucket] = true;
}

void LoadedObjectAwakeQueue::Clear()
{
    for (int bucket = 0; bucket < kBucketCount; ++bucket)
    {
        m_Buckets[bucket].Clear();
        m_SortedById[bucket] = true;
    }
}

void LoadedObjectAwakeQueue::AwakeBucket(int bucket, int mode)
{
    // Indexed, and the size read again each step: a woken object may queue
    // more work.
    for (size_t i = 0; i < m_Buckets[bucket].size(); ++i)
    {
        if (Object* object = ResolveItem(m_Buckets[bucket][i]))
            AwakeObject(*object, mode);
    }
}

Object* LoadedObjectAwakeQueue::ResolveItem(const Item& item) const
{
    // The count is read again for every item: a FinishLoad may destroy
    // objects further down the queue.
    if (item.registered && GetObjectRegistryRemovalCount() == m_RegisteredAtRemovalCount)
        return item.object;
    return ResolveInstanceId(item.instanceId);
}

void LoadedObjectAwakeQueue::SortBucketByInstanceId(int bucket)
{
    dynamic_array<Item>& items = m_Buckets[bucket];
    const auto byId = [](const Item& a, const Item& b) { return a.instanceId < b.instanceId; };
    // A whole file read in order queues its objects by rising id already,
    // which the appends have noted.
    if (!m_SortedById[bucket])
        std::sort(items.begin(), items.end(), byId);
    m_SortedById[bucket] = true;
}

void LoadedObjectAwakeQueue::SortBucketByExecutionOrder(int bucket)
{
    dynamic_array<Item>& items = m_Buckets[bucket];
    if (items.size() < 2)
        return;
    struct Keyed
    {
        int order;
        Item item;
    };
    dynamic_array<Keyed> keyed(kMemTempAlloc);
    keyed.Reserve(items.size());
    ScriptExecutionOrderSource& orders = GetScriptExecutionOrderSource();
    for (const Item& item : items)
    {
        Object* object = FindLoadedObject(item.instanceId);
        keyed.PushBack(Keyed{object ? orders.GetExecutionOrder(*object) : 0, item});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.item.instanceId > b.item.instanceId;
    });
    for (size_t i = 0; i < items.size(); ++i)
        items[i] = keyed[i].item;
    // Equal orders run by descending id.
    m_SortedById[bucket] = std::is_sorted(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.instanceId < b.instanceId;
    });
}
