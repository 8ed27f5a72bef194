// The persistent manager's threaded loading: objects read on a loading
// thread wait in the threaded-load queue, invisible to the object registry,
// until the main thread integrates them.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <set>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/Object.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Persistence/PersistentManagerMessages.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"

namespace
{
void Step(LoadProgress* progress)
{
    if (progress)
        progress->Step();
}
}  // namespace

// --- Queue bookkeeping ---

ThreadedLoadEntry& PersistentManager::AppendToQueueLocked(int32_t instanceId)
{
    ThreadedLoadEntry& entry = m_ThreadedQueue.push_back(ThreadedLoadEntry{instanceId, 0, nullptr, 0, 0, 0});
    // Whole files are read in rising id order: appending at the end then
    // skips the search.
    if (m_QueueIndexHead == m_QueueIndex.size() || m_QueueIndex.back().instanceId < instanceId)
    {
        m_QueueIndex.push_back(QueueIndexSlot{instanceId, &entry});
        return entry;
    }
    auto at = std::lower_bound(m_QueueIndex.begin() + ptrdiff_t(m_QueueIndexHead), m_QueueIndex.end(), instanceId,
                               [](const QueueIndexSlot& slot, int32_t id) { return slot.instanceId < id; });
    if (at != m_QueueIndex.end() && at->instanceId == instanceId)
    {
        // A newer entry of the id takes the slot over.
        if (!at->entry)
            --m_QueueIndexRemoved;
        at->entry = &entry;
    }
    else
        m_QueueIndex.insert(at, QueueIndexSlot{instanceId, &entry});
    return entry;
}

ThreadedLoadEntry* PersistentManager::FindInQueueLocked(int32_t instanceId)
{
    auto at = std::lower_bound(m_QueueIndex.begin() + ptrdiff_t(m_QueueIndexHead), m_QueueIndex.end(), instanceId,
                               [](const QueueIndexSlot& slot, int32_t id) { return slot.instanceId < id; });
    return at != m_QueueIndex.end() && at->instanceId == instanceId ? at->entry : nullptr;
}

void PersistentManager::EraseFromIndexLocked(const ThreadedLoadEntry& entry)
{
    auto at = std::lower_bound(m_QueueIndex.begin() + ptrdiff_t(m_QueueIndexHead), m_QueueIndex.end(),
                               entry.instanceId,
                               [](const QueueIndexSlot& slot, int32_t id) { return slot.instanceId < id; });
    // The slot may belong to a newer entry of the same id by now.
    if (at == m_QueueIndex.end() || at->instanceId != entry.instanceId || at->entry != &entry)
        return;
    at->entry = nullptr;
    ++m_QueueIndexRemoved;
    while (m_QueueIndexHead < m_QueueIndex.size() && !m_QueueIndex[m_QueueIndexHead].entry)
    {
        ++m_QueueIndexHead;
        --m_QueueIndexRemoved;
    }
    if (m_QueueIndexHead == m_QueueIndex.size())
    {
        m_QueueIndex.clear();
        m_QueueIndexHead = 0;
        m_QueueIndexRemoved = 0;
        return;
    }
    // Out-of-order integration leaves holes behind the head: squeeze them
    // out once they outnumber the live slots, so each removal stays cheap
    // on average and lookups search no more than twice the live slots.
    const size_t slots = m_QueueIndex.size() - m_QueueIndexHead;
    if (m_QueueIndexHead + m_QueueIndexRemoved > slots - m_QueueIndexRemoved + 64)
    {
        auto kept = std::remove_if(m_QueueIndex.begin() + ptrdiff_t(m_QueueIndexHead), m_QueueIndex.end(),
                                   [](const QueueIndexSlot& slot) { return slot.entry == nullptr; });
        m_QueueIndex.erase(kept, m_QueueIndex.end());
        m_QueueIndex.erase(m_QueueIndex.begin(), m_QueueIndex.begin() + ptrdiff_t(m_QueueIndexHead));
        m_QueueIndexHead = 0;
        m_QueueIndexRemoved = 0;
    }
}

void PersistentManager::TrimQueueEndsLocked()
{
    while (!m_ThreadedQueue.empty() && m_ThreadedQueue.front().taken)
        m_ThreadedQueue.pop_front();
    while (!m_ThreadedQueue.empty() && m_ThreadedQueue.back().taken)
        m_ThreadedQueue.pop_back();
}

void PersistentManager::TakeFromQueueLocked(ThreadedLoadEntry& entry)
{
    EraseFromIndexLocked(entry);
    // Other entries are being filled outside the lock: nothing in the
    // middle moves, the entry only stops counting.
    entry.taken = 1;
    entry.object = nullptr;
    TrimQueueEndsLocked();
}

void PersistentManager::PublishQueuedObject(ThreadedLoadEntry& entry, Object* object, bool typeTreeChanged)
{
    // Without the integration lock: every reader of an incomplete entry
    // holds the loading lock, which the reading thread holds throughout,
    // except FindQueuedObject, which loads the pointer atomically. Others
    // look only at complete entries, marked so under the lock.
    entry.typeTreeChanged = typeTreeChanged ? 1 : 0;
    // The flag word's class id is not cached yet for objects read on the
    // loading thread; the virtual answer always is.
    entry.classId = object ? object->GetClassIdVirtual() : 0;
    std::atomic_ref<Object*>(entry.object).store(object, std::memory_order_release);
}

void PersistentManager::ReadIntoQueue(SerializedFile& file, int32_t localId, int32_t instanceId, bool persistent,
                                      LoadProgress* progress)
{
    ThreadedLoadEntry* node;
    {
        MutexLock integration(m_IntegrationMutex);
        node = &AppendToQueueLocked(instanceId);
    }
    // Only complete entries are ever removed, and the queue keeps the others
    // in place, so node stays valid while the read runs outside the lock.
    Object* object = nullptr;
    bool typeTreeChanged = false;
    {
        ScopedObjectRead reading(*this);
        file.ReadObject(localId, instanceId, kCreateObjectFromLoadingThread, persistent, &typeTreeChanged, object);
    }
    PublishQueuedObject(*node, object, typeTreeChanged);
    Step(progress);
    if (object)
        object->FinishLoadThreaded();
    MutexLock integration(m_IntegrationMutex);
    node->completed = 1;
}

bool PersistentManager::IsLoadedInBatch(int32_t instanceId)
{
    MutexLock integration(m_IntegrationMutex);
    return m_LoadedInBatch.count(instanceId) != 0;
}

bool PersistentManager::IsQueuedOrLoadedInBatch(int32_t instanceId)
{
    MutexLock integration(m_IntegrationMutex);
    return FindInQueueLocked(instanceId) != nullptr || m_LoadedInBatch.count(instanceId) != 0;
}

bool PersistentManager::HasObjectsToIntegrate()
{
    MutexLock integration(m_IntegrationMutex);
    return !m_ThreadedQueue.empty();
}

Object* PersistentManager::FindQueuedObject(int32_t instanceId)
{
    MutexLock integration(m_IntegrationMutex);
    ThreadedLoadEntry* found = FindInQueueLocked(instanceId);
    return found ? std::atomic_ref<Object*>(found->object).load(std::memory_order_acquire) : nullptr;
}

void PersistentManager::DropLoadedInstanceIDs(int32_t* ids, size_t count)
{
    {
        MutexLock integration(m_IntegrationMutex);
        for (size_t i = 0; i < count; ++i)
            if (ids[i] != 0 && FindInQueueLocked(ids[i]))
                ids[i] = 0;
    }
    MutexLock registry(GetObjectRegistryMutex());
    DropAliveInstanceIds(ids, count);
}

void PersistentManager::EndBatch()
{
    MutexLock integration(m_IntegrationMutex);
    m_LoadedInBatch.clear();
}

void PersistentManager::ClearQueueLocked()
{
    m_QueueIndex.clear();
    m_QueueIndexHead = 0;
    m_QueueIndexRemoved = 0;
    m_ThreadedQueue.clear();
}

// --- Reading on the loading thread ---

Object* PersistentManager::ReadObject(int32_t instanceId)
{
    MutexLock loading(m_LoadingMutex);
    {
        MutexLock integration(m_IntegrationMutex);
        if (const ThreadedLoadEntry* found = FindInQueueLocked(instanceId))
            return found->object;
    }
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceId, identifier) || identifier.fileIndex == -1)
        return nullptr;
    SerializedFile* file = LoadStreamOnDemand(identifier.fileIndex);
    if (!file)
        return nullptr;

    m_ActiveNameSpace.push_back(identifier.fileIndex);
    {
        MutexLock integration(m_IntegrationMutex);
        m_LoadedInBatch.insert(instanceId);
    }
    const bool persistent = !m_Remapper->IsInPreallocatedRange(instanceId);
    ReadIntoQueue(*file, identifier.localId, instanceId, persistent, nullptr);
    m_ActiveNameSpace.pop_back();
    return FindQueuedObject(instanceId);
}

void PersistentManager::LoadObjectsThreaded(const int32_t* instanceIds, int count, LoadProgress* progress)
{
    if (count <= 0 || !instanceIds)
        return;
    MutexLock loading(m_LoadingMutex);
    std::vector<int32_t> ids(instanceIds, instanceIds + count);
    // A repeat would be read a second time into an entry whose index slot
    // the first one already took: it would never be integrated. Keep the
    // first of each id.
    {
        std::set<int32_t> seen;
        for (int32_t& id : ids)
            if (id != 0 && !seen.insert(id).second)
                id = 0;
    }
    DropLoadedInstanceIDs(ids.data(), ids.size());

    for (int32_t id : ids)
    {
        if (id == 0 || IsLoadedInBatch(id))
        {
            Step(progress);
            continue;
        }
        SerializedObjectIdentifier identifier;
        SerializedFile* file = nullptr;
        if (m_Remapper->InstanceIDToSerializedObjectIdentifier(id, identifier) && identifier.fileIndex != -1)
            file = LoadStreamOnDemand(identifier.fileIndex);
        if (!file)
        {
            Step(progress);
            continue;
        }
        m_ActiveNameSpace.push_back(identifier.fileIndex);
        ReadIntoQueue(*file, identifier.localId, id, true, progress);
        m_ActiveNameSpace.pop_back();
    }
    EndBatch();
}

bool PersistentManager::LoadFileCompletelyThreaded(std::string_view path, const int32_t* localIds, int32_t* outIds,
                                                   int count, bool sceneFile, LoadProgress* progress)
{
    MutexLock loading(m_LoadingMutex);
    const int fileIndex = InsertPathNameInternal(path, true);
    SerializedFile* file = LoadStreamOnDemand(fileIndex);
    if (!file)
        return true;

    std::vector<int32_t> locals;
    if (count == -1)
    {
        dynamic_array<int32_t> collected(kMemTempAlloc);
        file->CollectLocalIDs(collected);
        locals.assign(collected.begin(), collected.end());
        if (progress)
            progress->total += float(locals.size());
    }
    else if (count > 0 && localIds)
    {
        locals.assign(localIds, localIds + count);
    }
    std::vector<int32_t> ids(locals.size(), 0);

    if (sceneFile)
    {
        // The range must stay inside positive 32-bit ids: past that a file
        // with a huge (or negative) local id would get ids that look like
        // run-time ones, or wrap onto ids already handed out.
        int64_t largest = 0;
        bool corrupt = false;
        for (int32_t local : locals)
        {
            corrupt |= local < 0;
            largest = std::max<int64_t>(largest, local);
        }
        const int64_t first = int64_t(m_Remapper->GetHighestInstanceID()) + 2;
        const int64_t last = first + 2 * largest;
        if (corrupt || last > INT32_MAX)
        {
            LogError(FormatLogText(kSceneIdRangeOverflow, file->GetPathName().c_str(),
                                   locals.empty() ? 0 : *std::max_element(locals.begin(), locals.end())));
            return true;
        }
        m_Remapper->SetPreallocatedRange(int32_t(first), int32_t(last), fileIndex);
        m_Remapper->SetHighestInstanceID(int32_t(last));
        for (size_t k = 0; k < locals.size(); ++k)
            ids[k] = locals[k] == 0 ? 0 : int32_t(first + 2 * int64_t(locals[k]));
    }
    else
    {
        for (size_t k = 0; k < locals.size(); ++k)
            ids[k] = locals[k] == 0 ? 0
                                    : m_Remapper->SerializedObjectIdentifierToInstanceID({fileIndex, locals[k]});
        DropLoadedInstanceIDs(ids.data(), ids.size());
    }

    m_ActiveNameSpace.push_back(fileIndex);
    // ReadIntoQueue for every object, with one integration lock fewer each:
    // an entry is marked complete under the lock that appends the next one
    // (or after the loop). Nothing runs on this thread in between but the
    // skip checks, so the entry is complete as soon as it would have been.
    {
        MutexLock integration(m_IntegrationMutex);
        m_QueueIndex.reserve(m_QueueIndex.size() + locals.size());
    }
    ThreadedLoadEntry* pending = nullptr;
    ScopedObjectRead reading(*this);
    const uint64_t wholeLoads = m_WholeLoads;
    for (size_t k = 0; k < locals.size(); ++k)
    {
        // The batch set changes only under the loading lock, which this
        // thread holds: reading it needs no integration lock per object.
        // An object an earlier read of this loop loaded whole (a behaviour's
        // script) is alive under the same id already: a second copy could
        // never be registered.
        if (ids[k] == 0 || (!m_LoadedInBatch.empty() && m_LoadedInBatch.count(ids[k]) != 0) ||
            (m_WholeLoads != wholeLoads && FindLoadedObjectLocked(ids[k]) != nullptr))
        {
            Step(progress);
            continue;
        }
        const int32_t instanceId = ids[k];
        ThreadedLoadEntry* node;
        {
            MutexLock integration(m_IntegrationMutex);
            if (pending)
                pending->completed = 1;
            node = &AppendToQueueLocked(instanceId);
        }
        pending = nullptr;
        Object* object = nullptr;
        bool typeTreeChanged = false;
        file->ReadObject(locals[k], instanceId, kCreateObjectFromLoadingThread, !sceneFile, &typeTreeChanged,
                         object);
        // Published before FinishLoadThreaded, which may read objects that
        // refer back to this one.
        PublishQueuedObject(*node, object, typeTreeChanged);
        Step(progress);
        if (object)
            object->FinishLoadThreaded();
        pending = node;
    }
    if (pending)
    {
        MutexLock integration(m_IntegrationMutex);
        pending->completed = 1;
    }
    m_ActiveNameSpace.pop_back();
    EndBatch();
    if (sceneFile)
        m_Remapper->ClearPreallocatedRange();
    if (outIds && count > 0)
        std::copy(ids.begin(), ids.end(), outIds);
    return false;
}

void PersistentManager::AllowIntegrationAndWait()
{
    {
        MutexLock integration(m_IntegrationMutex);
        m_IntegrationAllowed = true;
    }
    for (;;)
    {
        bool empty;
        {
            MutexLock integration(m_IntegrationMutex);
            empty = m_ThreadedQueue.empty();
        }
        if (empty)
            break;
        GetClock().Sleep(kIntegrationPollSeconds);
    }
    MutexLock integration(m_IntegrationMutex);
    m_IntegrationAllowed = false;
}

// --- Integration on the main thread ---

bool PersistentManager::RegisterThreadedObject(Object& object)
{
    MutexLock registry(GetObjectRegistryMutex());
    if (InsertObjectWithClassId(object))
        return true;
    // Another object took the id meanwhile (the registry logged it): this
    // copy would belong to nobody.
    DeleteObject(&object);
    return false;
}

void PersistentManager::IntegrateEntry(const ThreadedLoadEntry& entry)
{
    Object* object = entry.object;
    if (object && !RegisterThreadedObject(*object))
        object = nullptr;
    // Released before the hook: a FinishLoad may load further objects.
    m_IntegrationMutex.Unlock();
    if (object)
        AwakeObject(*object, kFinishLoadIntegrated);
}

void PersistentManager::IntegrateThreadedObjects(float budgetSeconds)
{
    if (!m_IntegrationAllowed)
        return;
    // Only tried: a frame never waits for the loading thread.
    if (!m_IntegrationMutex.TryLock())
        return;
    if (m_ThreadedQueue.empty() || !m_IntegrationAllowed)
    {
        m_IntegrationMutex.Unlock();
        return;
    }
    Clock& clock = GetClock();
    const uint64_t start = clock.NowNanoseconds();
    const double budgetNanoseconds = double(budgetSeconds) * 1e9;
    for (;;)
    {
        ThreadedLoadEntry& front = m_ThreadedQueue.front();
        if (!front.completed)
        {
            LogError(kStallingIntegration);
            break;
        }
        const ThreadedLoadEntry entry = front;
        EraseFromIndexLocked(front);
        m_ThreadedQueue.pop_front();
        TrimQueueEndsLocked();
        IntegrateEntry(entry);  // releases the lock
        if (!m_IntegrationAllowed || !m_IntegrationMutex.TryLock())
            return;
        if (m_ThreadedQueue.empty() || double(clock.NowNanoseconds() - start) > budgetNanoseconds)
            break;
    }
    m_IntegrationMutex.Unlock();
}

void PersistentManager::MoveQueueToAwakeQueue(LoadedObjectAwakeQueue& queue)
{
    // The loading lock first: no read may be filling an entry while the
    // queue is handed over.
    MutexLock loading(m_LoadingMutex);
    MutexLock integration(m_IntegrationMutex);
    // Counted first, so that each bucket gets just the room it needs: room
    // for the whole queue in every bucket is megabytes a scene never fills.
    // A scene holds few classes, mostly in runs: the last class's bucket is
    // remembered.
    int lastClassId = -1;
    int lastBucket = 0;
    const auto bucketOf = [&](int classId) {
        if (classId != lastClassId)
        {
            lastClassId = classId;
            lastBucket = LoadedObjectAwakeQueue::BucketForClass(classId);
        }
        return lastBucket;
    };
    size_t counts[LoadedObjectAwakeQueue::kBucketCount] = {};
    m_ThreadedQueue.ForEach([&](const ThreadedLoadEntry& entry) {
        if (entry.object)
            ++counts[bucketOf(entry.classId)];
    });
    for (int bucket = 0; bucket < LoadedObjectAwakeQueue::kBucketCount; ++bucket)
        if (counts[bucket])
            queue.ReserveBucket(bucket, counts[bucket]);
    m_ThreadedQueue.ForEach([&](const ThreadedLoadEntry& entry) {
        if (entry.object)
            queue.AddToBucket(bucketOf(entry.classId), *entry.object, entry.instanceId, entry.classId);
    });
    ClearQueueLocked();
}

void PersistentManager::AwakeLoadedObjects(LoadedObjectAwakeQueue& queue)
{
    queue.AwakeAllSortedByInstanceId(kFinishLoadIntegrated);
}

void PersistentManager::IntegrateAllThreadedObjects()
{
    LoadedObjectAwakeQueue queue(kMemSerialization);
    MoveQueueToAwakeQueue(queue);
    queue.ForEachQueued();
    queue.AwakeAllSortedByInstanceId(kFinishLoadIntegrated);
    queue.Clear();
}
