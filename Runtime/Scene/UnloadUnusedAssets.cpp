#include "Runtime/Scene/UnloadUnusedAssets.h"

#include <algorithm>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/InstanceIdMap.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Runtime/Scene/UnloadMessages.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"

namespace
{
constexpr int kGameObjectClassId = 1;
constexpr int kComponentClassId = 2;
constexpr int kTransformClassId = 4;
constexpr int kMonoBehaviourClassId = 114;
// Objects of this class are roots wherever they come from.
constexpr int kAlwaysRootClassId = 142;
// Hide-flag value of objects that survive by request.
constexpr int kSurviveUnloadHideFlag = 4;

// The reference pass's options: the two bits that tell class walks that
// only the collector of unused assets is looking.
constexpr uint32_t kCollectorRemapOptions = 0x2000u | 0x2000000u;

// Positive ids below this are looked up in a table indexed by id; from it
// on (and for every id that is not positive) through the hash map.
constexpr int32_t kDirectTableIdLimit = 64000;

// Entries popped and traversed together (see MarkObjects).
constexpr size_t kTraversalBatch = 16;

// The entry word: class id, marked (the roots; the others are marked in
// their slot of the id lookup), persistent.
constexpr uint32_t kEntryClassIdMask = 0x1fffffffu;
constexpr uint32_t kEntryMarkedBit = 1u << 29;
constexpr uint32_t kEntryPersistentBit = 1u << 30;
// While the roots are found only: the hide flags hold the survive value.
constexpr uint32_t kEntrySurvivesBit = 1u << 31;

// Classes that are marked when reached but never traversed: nothing they
// reference has to stay alive on their account. The collector's own list,
// compared by exact class id.
constexpr int kLeafClassIds[] = {27, 28, 43, 78, 84, 89, 94, 115, 117, 142, 147, 149, 150, 158};

struct LeafClassTable
{
    bool isLeaf[kClassCount] = {};
    constexpr LeafClassTable()
    {
        for (int classId : kLeafClassIds)
            isLeaf[classId] = true;
    }
};
constexpr LeafClassTable kLeafClasses;

inline bool IsLeafClass(uint32_t classId)
{
    return classId < uint32_t(kClassCount) && kLeafClasses.isLeaf[classId];
}

/// One object of the registry as the pass found it. The id is kept so that
/// nothing but a traversal reads the object itself.
struct LiveObjectEntry
{
    Object* object;
    uint32_t word;  // class id | marked | persistent
    int32_t instanceId;
};

// What the id lookup stores per id: the entry index, whether its class is a
// leaf, and its mark. An entry the lookup holds is marked in its slot only:
// marking then never reads or writes the entries, which lie far apart.
constexpr uint32_t kSlotIndexMask = 0x1fffffffu;
constexpr uint32_t kSlotLeafBit = 1u << 29;
constexpr uint32_t kSlotMarkedBit = 1u << 30;
constexpr uint32_t kNoSlot = 0xffffffffu;

/// Instance id -> slot word, for the ids the direct table does not cover.
/// The instance-id map's hash and triangular probing over a power-of-two
/// bucket count, -1 marking empty buckets (-2, deleted, never occurs: the
/// pass erases nothing, so the table never shrinks either). It stays at
/// most half full.
class EntryIndexMap
{
public:
    static constexpr int32_t kEmptyKey = InstanceIdMap::kEmptyKey;

    EntryIndexMap() : m_Buckets(kMemGarbageCollector) {}

    /// Sizes the table the way growing it entry by entry would for count
    /// entries, so that building it never rehashes.
    void Reserve(size_t count)
    {
        size_t size = InstanceIdMap::kMinBuckets;
        while (size / 2 <= count)
            size *= 2;
        Rehash(size);
    }

    void Insert(int32_t id, uint32_t slot)
    {
        if (m_Buckets.empty() || (m_Count + 1) * 2 > m_Buckets.size())
            Rehash(std::max(InstanceIdMap::kMinBuckets, m_Buckets.size() * 2));
        const size_t mask = m_Buckets.size() - 1;
        size_t bucket = JenkinsHash32(uint32_t(id)) & mask;
        for (size_t step = 1; m_Buckets[bucket].key != kEmptyKey; ++step)
        {
            if (m_Buckets[bucket].key == id)
                return;  // ids are unique in the registry; keep the first
            bucket = (bucket + step) & mask;
        }
        m_Buckets[bucket] = Bucket{id, slot};
        ++m_Count;
    }

    /// The first bucket a lookup of id reads.
    size_t HomeBucket(int32_t id) const { return JenkinsHash32(uint32_t(id)) & (m_Buckets.size() - 1); }
    /// Asks for that bucket ahead of a lookup; false (nothing to look up)
    /// while the table is empty.
    bool Prefetch(size_t bucket) const
    {
        if (m_Buckets.empty())
            return false;
        __builtin_prefetch(&m_Buckets[bucket]);
        return true;
    }

    /// The slot word of id, or null.
    uint32_t* Find(int32_t id)
    {
        return m_Buckets.empty() ? nullptr : FindFrom(id, HomeBucket(id));
    }
    /// The same, from the id's home bucket computed before.
    uint32_t* FindFrom(int32_t id, size_t bucket)
    {
        const size_t mask = m_Buckets.size() - 1;
        for (size_t step = 1;; ++step)
        {
            Bucket& b = m_Buckets[bucket];
            if (b.key == id)
                return &b.slot;
            if (b.key == kEmptyKey)
                return nullptr;
            bucket = (bucket + step) & mask;
        }
    }

    /// Calls function(slot) for every id held, in bucket order.
    template <class Function>
    void ForEachSlot(Function&& function) const
    {
        for (const Bucket& b : m_Buckets)
            if (b.key != kEmptyKey)
                function(b.slot);
    }

private:
    struct Bucket
    {
        int32_t key;
        uint32_t slot;
    };

    void Rehash(size_t bucketCount)
    {
        if (bucketCount <= m_Buckets.size())
            return;
        dynamic_array<Bucket> old(std::move(m_Buckets));
        m_Buckets = dynamic_array<Bucket>(kMemGarbageCollector);
        m_Buckets.ResizeUninitialized(bucketCount);
        std::fill(m_Buckets.begin(), m_Buckets.end(), Bucket{kEmptyKey, kNoSlot});
        m_Count = 0;
        for (const Bucket& b : old)
            if (b.key != kEmptyKey)
                Insert(b.key, b.slot);
    }

    dynamic_array<Bucket> m_Buckets;
    size_t m_Count = 0;
};

class CollectionState;

/// The reference pass's functor: every reference it is shown is marked and
/// left as it is.
class GenericSlowGarbageCollector : public GenerateIDFunctor
{
public:
    explicit GenericSlowGarbageCollector(CollectionState& state) : m_State(state) {}
    int32_t GenerateID(int32_t instanceId, uint32_t metaFlags) override;

private:
    CollectionState& m_State;
};

class CollectionState
{
public:
    explicit CollectionState(bool includeManaged)
        : m_Objects(kMemGarbageCollector),
          m_DirectTable(kMemGarbageCollector),
          m_MarkStack(kMemGarbageCollector),
          m_Reported(kMemGarbageCollector),
          m_HeldObjects(kMemGarbageCollector),
          m_IncludeManaged(includeManaged),
          m_Bridge(GetScriptingBridge()),
          m_Collector(*this),
          m_Remap(kCollectorRemapOptions, false)
    {
        m_Remap.SetGenerateIDFunctor(&m_Collector);
    }

    void FindLiveObjects();
    void CreateObjectMapping();
    void MarkObjects();
    /// Destroys every unmarked entry, running the pre-unload step of script
    /// behaviours first.
    void DeleteObjects();

    void MarkInstanceID(int32_t id)
    {
        if (id == 0)
            return;
        if (id > 0 && m_UseDirectTable)
            MarkSlot(size_t(id) < m_DirectTable.size() ? &m_DirectTable[size_t(id)] : nullptr);
        else
            MarkSlot(m_Map.Find(id));
    }
    void MarkObject(Object* object)
    {
        if (object)
            MarkInstanceID(object->GetInstanceId());
    }
    /// Marks the id with the other references of the traversals running
    /// now, before the next entry is taken from the mark stack.
    void ReportInstanceID(int32_t id)
    {
        if (id == 0)
            return;
        if (id > 0 && m_UseDirectTable)
        {
            // Found right away; the slot is read when the batch is marked.
            if (size_t(id) < m_DirectTable.size())
            {
                uint32_t* slot = &m_DirectTable[size_t(id)];
                __builtin_prefetch(slot);
                m_Reported.PushBack(ReportedId{id, slot, 0});
            }
            return;
        }
        const size_t bucket = m_Map.HomeBucket(id);
        if (m_Map.Prefetch(bucket))
            m_Reported.PushBack(ReportedId{id, nullptr, bucket});
    }
    void MarkReportedIds()
    {
        for (const ReportedId& reported : m_Reported)
            MarkSlot(reported.slot ? reported.slot : m_Map.FindFrom(reported.id, reported.bucket));
        m_Reported.ClearKeepingMemory();
    }

private:
    /// Marks a root (found before the lookup exists).
    void MarkRoot(uint32_t index)
    {
        uint32_t& word = m_Objects[index].word;
        word |= kEntryMarkedBit;
        if (!IsLeafClass(word & kEntryClassIdMask))
            PushForTraversal(index);
    }
    void PushForTraversal(uint32_t index) { m_MarkStack.PushBack(index); }
    /// Marks the entry of a slot of the id lookup; null (unknown id) or a
    /// marked slot do nothing.
    void MarkSlot(uint32_t* slot)
    {
        if (!slot || (*slot & kSlotMarkedBit))
            return;  // kNoSlot has every bit
        *slot |= kSlotMarkedBit;
        if (!(*slot & kSlotLeafBit))
            PushForTraversal(*slot & kSlotIndexMask);
    }
    void Traverse(uint32_t index);
    bool TraverseGameObject(Object& object);
    bool TraverseTransform(Object& object);
    bool TraverseScriptBehaviour(Object& object);
    static void OnLiveManagedObjects(ScriptingObject* const* objects, int count, void* userData);

    dynamic_array<LiveObjectEntry> m_Objects;
    dynamic_array<uint32_t> m_DirectTable;  // slot word by id; kNoSlot for none
    bool m_UseDirectTable = false;
    EntryIndexMap m_Map;
    dynamic_array<uint32_t> m_MarkStack;
    // A reference reported by the running traversals: its slot when the
    // direct table holds it, else its home bucket in the hash map.
    struct ReportedId
    {
        int32_t id;
        uint32_t* slot;
        size_t bucket;
    };
    dynamic_array<ReportedId> m_Reported;
    dynamic_array<ScriptingObject*> m_HeldObjects;
    bool m_IncludeManaged;
    ScriptingBridge& m_Bridge;
    LivenessState* m_Liveness = nullptr;
    GenericSlowGarbageCollector m_Collector;
    PPtrRemapTransfer m_Remap;
};

int32_t GenericSlowGarbageCollector::GenerateID(int32_t instanceId, uint32_t)
{
    m_State.ReportInstanceID(instanceId);
    return instanceId;
}

bool IsAttachedBehaviour(Object& object)
{
    auto* behaviour = dynamic_cast<Vorna::Component*>(&object);
    return behaviour && behaviour->GetGameObjectInstanceId() != 0;
}

void CollectionState::FindLiveObjects()
{
    {
        MutexLock lock(GetObjectRegistryMutex());
        const InstanceIdMap* registry = GetInstanceIdMap();
        if (!registry)
            return;
        m_Objects.Reserve(registry->Size());
        m_MarkStack.Reserve(registry->Size());
        registry->ForEach([&](int32_t id, Object* object) { m_Objects.PushBack(LiveObjectEntry{object, 0, id}); });
    }

    // PERF: the registry lists its objects in hash order, scattered over the
    // heap; reading each one's flags a few entries behind its prefetch keeps
    // several of those misses in flight.
    constexpr size_t kPrefetchDistance = 16;
    const size_t listed = m_Objects.size();
    for (size_t k = 0; k < std::min(listed, kPrefetchDistance); ++k)
        __builtin_prefetch(m_Objects[k].object);
    for (size_t k = 0; k < listed; ++k)
    {
        if (k + kPrefetchDistance < listed)
            __builtin_prefetch(m_Objects[k + kPrefetchDistance].object);
        LiveObjectEntry& entry = m_Objects[k];
        entry.word = uint32_t(entry.object->GetClassId()) & kEntryClassIdMask;
        if (entry.object->IsPersistent())
            entry.word |= kEntryPersistentBit;
        if (entry.object->GetHideFlags() & kSurviveUnloadHideFlag)
            entry.word |= kEntrySurvivesBit;
    }

    size_t count = listed;
    for (size_t k = 0; k < count;)
    {
        LiveObjectEntry& entry = m_Objects[k];
        const int classId = int(entry.word & kEntryClassIdMask);
        const bool persistent = (entry.word & kEntryPersistentBit) != 0;
        if (!persistent && (classId == kGameObjectClassId || classId == kTransformClassId))
        {
            // A scene's game objects and transforms are neither destroyed
            // nor followed; their components are roots of their own.
            entry = m_Objects[count - 1];
            --count;
            continue;
        }
        bool root = classId == kAlwaysRootClassId || (entry.word & kEntrySurvivesBit) != 0;
        if (!root && !persistent)
        {
            if (classId == kMonoBehaviourClassId)
                root = IsAttachedBehaviour(*entry.object);
            else
                root = IsDerivedFrom(classId, kComponentClassId);
        }
        entry.word &= ~kEntrySurvivesBit;
        if (root)
            MarkRoot(uint32_t(k));
        ++k;
    }
    m_Objects.Resize(count);
}

void CollectionState::CreateObjectMapping()
{
    // Roots are marked already and stay out of the mapping.
    int32_t largestPositive = 0;
    size_t unmarked = 0;
    for (const LiveObjectEntry& entry : m_Objects)
    {
        if (entry.word & kEntryMarkedBit)
            continue;
        ++unmarked;
        largestPositive = std::max(largestPositive, entry.instanceId);
    }

    m_UseDirectTable = largestPositive < kDirectTableIdLimit;
    size_t hashed = unmarked;
    if (m_UseDirectTable)
    {
        m_DirectTable.ResizeUninitialized(size_t(largestPositive) + 1);
        std::fill(m_DirectTable.begin(), m_DirectTable.end(), kNoSlot);
        hashed = 0;
        for (const LiveObjectEntry& entry : m_Objects)
            hashed += !(entry.word & kEntryMarkedBit) && entry.instanceId <= 0;
    }
    m_Map.Reserve(hashed);

    constexpr size_t kPrefetchDistance = 8;
    for (size_t k = 0; k < m_Objects.size(); ++k)
    {
        if (k + kPrefetchDistance < m_Objects.size())
            m_Map.Prefetch(m_Map.HomeBucket(m_Objects[k + kPrefetchDistance].instanceId));
        const LiveObjectEntry& entry = m_Objects[k];
        if (entry.word & kEntryMarkedBit)
            continue;
        const uint32_t slot = uint32_t(k) | (IsLeafClass(entry.word & kEntryClassIdMask) ? kSlotLeafBit : 0u);
        if (m_UseDirectTable && entry.instanceId > 0)
            m_DirectTable[size_t(entry.instanceId)] = slot;
        else
            m_Map.Insert(entry.instanceId, slot);
    }
}

void CollectionState::OnLiveManagedObjects(ScriptingObject* const* objects, int count, void* userData)
{
    auto& state = *static_cast<CollectionState*>(userData);
    for (int i = 0; i < count; ++i)
        state.MarkInstanceID(state.m_Bridge.GetScriptingObjectInstanceId(objects[i]));
}

void CollectionState::MarkObjects()
{
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
        MarkObject(GetManagerFromTable(slot));

    if (m_IncludeManaged)
    {
        m_Liveness = m_Bridge.LivenessBegin(m_Bridge.GetEngineObjectClass(), int(m_Objects.size()),
                                           &OnLiveManagedObjects, this);
        if (m_Liveness)
            m_Bridge.LivenessFromStatics(m_Liveness);
    }

    // PERF: the objects of a pass lie all over the heap and so do the
    // lookup's buckets; taken one at a time every read is a miss the walk
    // waits for. Entries are therefore popped a batch at a time: their
    // objects are asked for first, then traversed, and the references the
    // traversals report are looked up together once the batch is done.
    uint32_t batch[kTraversalBatch];
    while (!m_MarkStack.empty())
    {
        size_t count = 0;
        while (count < kTraversalBatch && !m_MarkStack.empty())
        {
            batch[count++] = m_MarkStack.back();
            m_MarkStack.PopBack();
        }
        for (size_t i = 0; i < count; ++i)
        {
            const char* object = reinterpret_cast<const char*>(m_Objects[batch[i]].object);
            __builtin_prefetch(object);
            __builtin_prefetch(object + 64);
        }
        for (size_t i = 0; i < count; ++i)
            Traverse(batch[i]);
        MarkReportedIds();
    }

    if (m_Liveness)
    {
        m_Bridge.LivenessEnd(m_Liveness);
        m_Liveness = nullptr;
    }
}

void CollectionState::Traverse(uint32_t index)
{
    Object& object = *m_Objects[index].object;
    switch (m_Objects[index].word & kEntryClassIdMask)
    {
    case kGameObjectClassId:
        if (TraverseGameObject(object))
            return;
        break;
    case kTransformClassId:
        if (TraverseTransform(object))
            return;
        break;
    case kMonoBehaviourClassId:
        if (m_IncludeManaged && TraverseScriptBehaviour(object))
            return;
        break;
    default:
        break;
    }
    object.TransferRemap(m_Remap);
}

bool CollectionState::TraverseGameObject(Object& object)
{
    auto* gameObject = dynamic_cast<Vorna::GameObject*>(&object);
    if (!gameObject)
        return false;
    for (Vorna::ComponentPair& pair : gameObject->GetComponentPairs())
        MarkObject(pair.component.Resolve());
    return true;
}

bool CollectionState::TraverseTransform(Object& object)
{
    auto* transform = dynamic_cast<Transform*>(&object);
    if (!transform)
        return false;
    MarkInstanceID(transform->GetGameObjectInstanceId());
    for (const TaggedReference& child : transform->GetChildrenReferences())
        MarkInstanceID(child.GetInstanceId());
    MarkInstanceID(transform->GetFatherReference().GetInstanceId());
    return true;
}

bool CollectionState::TraverseScriptBehaviour(Object& object)
{
    auto* behaviour = dynamic_cast<Vorna::Component*>(&object);
    if (!behaviour)
        return false;
    MarkInstanceID(behaviour->GetGameObjectInstanceId());
    MarkInstanceID(m_Bridge.GetBehaviourScriptInstanceId(*behaviour));
    if (!m_Liveness)
        return true;
    if (ScriptingObject* instance = m_Bridge.GetBehaviourInstance(*behaviour))
        m_Bridge.LivenessFromRoot(instance, m_Liveness);
    m_HeldObjects.ClearKeepingMemory();
    m_Bridge.GetBehaviourHeldObjects(*behaviour, m_HeldObjects);
    for (ScriptingObject* held : m_HeldObjects)
        if (held)
            m_Bridge.LivenessFromRoot(held, m_Liveness);
    return true;
}

void CollectionState::DeleteObjects()
{
    // Roots are never in the id lookup and every entry it holds has its
    // mark in its slot: the unmarked entries are the lookup's unmarked slots.
    dynamic_array<uint32_t> unmarked(kMemGarbageCollector);
    auto collect = [&](uint32_t slot) {
        if (!(slot & kSlotMarkedBit))  // kNoSlot has every bit
            unmarked.PushBack(slot & kSlotIndexMask);
    };
    if (m_UseDirectTable)
        for (uint32_t slot : m_DirectTable)
            collect(slot);
    m_Map.ForEachSlot(collect);
    std::sort(unmarked.begin(), unmarked.end());  // in entry order

    dynamic_array<int32_t> doomed(kMemGarbageCollector);
    dynamic_array<int32_t> behaviours(kMemGarbageCollector);
    doomed.Reserve(unmarked.size());
    for (uint32_t index : unmarked)
    {
        const LiveObjectEntry& entry = m_Objects[index];
        doomed.PushBack(entry.instanceId);
        if ((entry.word & kEntryClassIdMask) == uint32_t(kMonoBehaviourClassId))
            behaviours.PushBack(entry.instanceId);
    }
    // A script's pre-unload messages may destroy objects: each behaviour is
    // looked up again, and destruction skips what is gone already.
    for (int32_t id : behaviours)
        if (auto* behaviour = dynamic_cast<Vorna::Component*>(FindLoadedObject(id)))
            m_Bridge.WillUnloadScriptableObject(*behaviour);
    DestroyObjectsByInstanceId(doomed.begin(), int(doomed.size()));
}

size_t LiveObjectCount()
{
    const InstanceIdMap* registry = GetInstanceIdMap();
    return registry ? registry->Size() : 0;
}

double Milliseconds(uint64_t from, uint64_t to)
{
    return double(to - from) / 1e6;
}
}  // namespace

void UnloadUnusedAssets(bool includeManaged)
{
    Clock& clock = GetClock();
    const uint64_t start = clock.NowNanoseconds();
    const size_t countBefore = LiveObjectCount();

    uint64_t findTime, mappingTime, markTime, deleteTime;
    {
        CollectionState state(includeManaged);
        const uint64_t findStart = clock.NowNanoseconds();
        state.FindLiveObjects();
        const uint64_t mappingStart = clock.NowNanoseconds();
        state.CreateObjectMapping();
        const uint64_t markStart = clock.NowNanoseconds();
        state.MarkObjects();
        const uint64_t markEnd = clock.NowNanoseconds();

        // Marking follows ids and must never load; a count that moved means
        // some traversal did.
        if (LiveObjectCount() != countBefore)
            LogError(kUnloadCausedAssetsToLoad, 0, kLogLineUnloadCausedAssetsToLoad);

        const uint64_t deleteStart = clock.NowNanoseconds();
        state.DeleteObjects();
        const uint64_t deleteEnd = clock.NowNanoseconds();

        findTime = mappingStart - findStart;
        mappingTime = markStart - mappingStart;
        markTime = markEnd - markStart;
        deleteTime = deleteEnd - deleteStart;
    }

    // A player always has its manager; without one no file is open.
    if (PersistentManager* manager = GetPersistentManagerPtr())
        manager->UnloadNonDirtyStreams();
    const uint64_t end = clock.NowNanoseconds();

    const size_t countAfter = LiveObjectCount();
    PrintConsole(kUnloadedUnusedAssets, int(countBefore) - int(countAfter), int(countAfter));
    PrintConsole(kUnloadUnusedAssetsTimings, Milliseconds(start, end), Milliseconds(0, findTime),
                 Milliseconds(0, mappingTime), Milliseconds(0, markTime), Milliseconds(0, deleteTime));
}
