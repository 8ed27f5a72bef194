/*
 * Loads levels and their assets on a loading thread and finishes them on the main thread. Queued
 * operations are performed one at a time; each that has a main-thread part is then published in
 * m_WaitingOperation, and the loading thread sleeps on a semaphore until
 * UpdatePreloadingSingleStep has integrated it. It then goes to the finished list, from which the
 * main thread runs its coroutine and drops the queue's reference. m_QueueMutex guards the queue,
 * the finished list and m_CurrentOperation, while m_IntegrationMutex is held during Perform.
 * Nothing loads until UpdatePreloading or UpdatePreloadingSingleStep runs, since the latter starts
 * the thread.
 */
#include "Runtime/Player/PreloadManager.h"

#include <chrono>
#include <utility>

#include <pthread.h>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Player/LevelLoading.h"
#include "Runtime/Player/PreloadData.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile/SerializedFile.h"

namespace
{
constexpr int kLightmapSettingsClassId = 157;
// The share of an operation's progress that loading covers; the level
// switch on the main thread takes it to 1.
constexpr float kLoadedProgress = 0.9f;

PreloadHooks s_DefaultHooks;
PreloadHooks* s_Hooks = &s_DefaultHooks;
LoadingThreadScripting* s_LoadingThreadScripting = nullptr;

// A plain pointer: the manager ends with DestroyPreloadManager only. A
// process that exits without the engine's clean-up must not stop the
// loading thread from a static destructor, after the clock and the other
// statics it needs are gone.
PreloadManager* s_PreloadManager = nullptr;
}  // namespace

void SetPreloadHooks(PreloadHooks* hooks)
{
    // Null falls back to the default object, so s_Hooks is never null and GetPreloadHooks can
    // dereference it unchecked.
    s_Hooks = hooks ? hooks : &s_DefaultHooks;
}

void SetLoadingThreadScripting(LoadingThreadScripting* scripting)
{
    s_LoadingThreadScripting = scripting;
}

LoadingThreadScripting* GetLoadingThreadScripting()
{
    return s_LoadingThreadScripting;
}

PreloadHooks& GetPreloadHooks()
{
    return *s_Hooks;
}

// --- Operations ---

void PreloadManagerOperation::SetProgressAndDone(float progress)
{
    // The progress is stored before the flag, so a thread that sees the operation done also sees
    // its final progress.
    SetProgress(progress);
    m_Done.store(true, std::memory_order_seq_cst);
}

PreloadLevelOperation::PreloadLevelOperation(const std::string& levelPath, const std::string& sharedAssetsPath,
                                             int levelIndex, int loadingMode, bool mustCompleteNextFrame)
    : m_LevelIndex(levelIndex),
      m_LevelPath(levelPath),
      m_SharedAssetsPath(sharedAssetsPath),
      m_LoadingMode(loadingMode),
      m_MustCompleteNextFrame(mustCompleteNextFrame),
      m_AwakeQueue(kMemSerialization)
{
}

PreloadLevelOperation::~PreloadLevelOperation() = default;

void PreloadLevelOperation::ReadPreloadData()
{
    const int32_t id =
        GetPersistentManager().InstanceIDFromPathAndLocalID(m_SharedAssetsPath, PreloadData::kLocalIdInSharedAssets);
    // On this thread the object is read into the threaded-load queue when it
    // is not loaded yet; it is complete when the call returns.
    const PreloadData* list = ObjectCast<PreloadData>(ResolveInstanceIdThreadSafe(id));
    // Without a list m_PreloadIds stays empty, and Perform goes on with the shared-assets file and
    // the level.
    if (!list)
        return;
    m_PreloadIds.reserve(list->GetAssets().size());
    for (const PPtr<Object>& asset : list->GetAssets())
        m_PreloadIds.push_back(asset.GetInstanceId());
}

// Picks which objects of the level file Perform loads. A file the manager does not know leaves the
// list empty.
void PreloadLevelOperation::CollectKeptLevelObjects()
{
    PersistentManager& manager = GetPersistentManager();
    manager.Lock();
    if (const SerializedFile* file = manager.GetSerializedFileForPath(m_LevelPath))
    {
        dynamic_array<int32_t> localIds(kMemTempAlloc);
        file->CollectLocalIDs(localIds);
        m_KeptLevelLocalIds.reserve(localIds.size());
        const bool keepLevelManagers = m_LoadingMode != kLoadLevelAdditive;
        for (int32_t localId : localIds)
        {
            const int classId = file->GetClassIDOfLocalID(localId);
            // Global managers are left out in every loading mode; the level load does not bring in
            // another set of them.
            if (IsDerivedFrom(classId, GlobalGameManager::kClassId))
                continue;
            // An additive load leaves out the level's own managers, except the lightmap settings:
            // with kLoadLevelAdditive class 157 is kept and any other class derived from
            // LevelGameManager is skipped. The other modes keep them all.
            if (IsDerivedFrom(classId, LevelGameManager::kClassId) && !keepLevelManagers &&
                classId != kLightmapSettingsClassId)
                continue;
            m_KeptLevelLocalIds.push_back(localId);
        }
    }
    manager.Unlock();
}

// Runs on the loading thread: first the listed assets, then the rest of the shared-assets file,
// then the level's kept objects, which end up in m_AwakeQueue for IntegrateMainThread. An empty
// path skips its part.
void PreloadLevelOperation::Perform()
{
    PreloadHooks& hooks = GetPreloadHooks();
    // Asked once and remembered, so that the batch begun here is matched by
    // LoadQueuedProceduralMaterials at the end even if the hook's answer changes meanwhile.
    const bool proceduralMaterials = hooks.HasProceduralMaterials();
    if (proceduralMaterials)
        hooks.BeginProceduralLoadBatch();
    if (!m_SharedAssetsPath.empty())
        ReadPreloadData();
    if (!m_LevelPath.empty())
        CollectKeptLevelObjects();

    PersistentManager& manager = GetPersistentManager();
    LoadProgress progress;
    progress.output = &m_Progress;
    progress.maximumFraction = kLoadedProgress;
    // Both counted loads report into this one record, so the total is their sum: 30 listed assets
    // and 70 level objects give 100. The shared-assets load between them gets no progress record
    // and is not counted.
    progress.total = float(m_PreloadIds.size() + m_KeptLevelLocalIds.size());

    manager.LoadObjectsThreaded(m_PreloadIds.data(), int(m_PreloadIds.size()), &progress);

    if (!m_SharedAssetsPath.empty())
        manager.LoadFileCompletelyThreaded(m_SharedAssetsPath, nullptr, nullptr, -1, false, nullptr);
    manager.AllowIntegrationAndWait();
    if (!m_LevelPath.empty())
    {
        // One hold of the lock covers both the load and the move, so no other holder of it comes
        // between them. The move runs even when no object was kept.
        manager.Lock();
        if (!m_KeptLevelLocalIds.empty())
            manager.LoadFileCompletelyThreaded(m_LevelPath, m_KeptLevelLocalIds.data(), nullptr,
                                               int(m_KeptLevelLocalIds.size()), true, &progress);
        manager.MoveQueueToAwakeQueue(m_AwakeQueue);
        manager.Unlock();
    }

    if (proceduralMaterials)
        hooks.LoadQueuedProceduralMaterials();
    // Brings the progress to 0.9 even when there was nothing to count.
    SetProgress(kLoadedProgress);
}

void PreloadLevelOperation::IntegrateMainThread()
{
    // Textures still queued are uploaded before the level switch, which may wake objects that use
    // them.
    GetPreloadHooks().UploadQueuedTextures();
    switch (m_LoadingMode)
    {
        case kLoadLevelSingle:
            LoadLevel(m_LevelIndex, m_LevelPath, m_AwakeQueue);
            break;
        case kLoadLevelAdditive:
            LoadLevelAdditive(m_LevelPath, m_AwakeQueue);
            break;
        case kLoadFirstLevelMainData:
            LoadFirstLevelMainData(m_AwakeQueue);
            break;
        default:
            break;
    }
    // Swapping with an empty vector gives the memory back, which clear() would not; the operation
    // itself may live on with whoever still holds it.
    std::vector<int32_t>().swap(m_PreloadIds);
    m_AwakeQueue.Clear();
    SetProgressAndDone(1.0f);
}

PreloadLevelOperation* CreateLevelLoadOperation(const std::string& levelPath, const std::string& sharedAssetsPath,
                                                int levelIndex, int loadingMode, bool mustCompleteNextFrame)
{
    auto* operation =
        new PreloadLevelOperation(levelPath, sharedAssetsPath, levelIndex, loadingMode, mustCompleteNextFrame);
    GetPreloadManager().AddToQueue(operation);
    return operation;
}

// --- The manager ---

PreloadManager::PreloadManager()
{
    m_Thread.SetName(kThreadName);
}

PreloadManager::~PreloadManager()
{
    Stop();
}

// Takes a reference for the queue, which ProcessFinishedOperations or Stop releases. Null is
// ignored.
void PreloadManager::AddToQueue(PreloadManagerOperation* operation)
{
    if (!operation)
        return;
    MutexLock queue(m_QueueMutex);
    operation->Retain();
    m_Queue.push_back(operation);
    m_QueueChanged.notify_one();
}

int PreloadManager::LoadingThreadEntry(void* self)
{
    return static_cast<PreloadManager*>(self)->RunLoadingThread();
}

int PreloadManager::RunLoadingThread()
{
    pthread_setname_np(pthread_self(), kThreadName);
    // The runtime stays installed while this thread runs: it stops the
    // thread before it ends.
    LoadingThreadScripting* scripting = m_ManagedDomain ? GetLoadingThreadScripting() : nullptr;
    const bool attached = scripting && scripting->AttachLoadingThread(m_ManagedDomain);

    // The flag is looked at between operations only: one that has started is carried through, and
    // those still queued are left for Stop to drop.
    while (!m_QuitRequested.load(std::memory_order_acquire))
    {
        m_QueueMutex.Lock();
        if (m_Queue.empty())
        {
            // Woken by AddToQueue and Stop. The time-out only bounds the
            // wait, should a wake-up ever be missed; a poll alone would make
            // every load and every stop wait for its next turn.
            std::unique_lock<Mutex> queue(m_QueueMutex, std::adopt_lock);
            m_QueueChanged.wait_for(queue, std::chrono::duration<double>(kEmptyQueueSleepSeconds), [this] {
                return !m_Queue.empty() || m_QuitRequested.load(std::memory_order_acquire);
            });
            continue;  // unlocks the queue
        }
        // The highest priority wins; among equals the earliest queued.
        size_t chosen = 0;
        // The strict comparison keeps the earlier entry on a tie: priorities 0, 5, 5 choose index
        // 1.
        for (size_t k = 1; k < m_Queue.size(); ++k)
            if (m_Queue[k]->GetPriority() > m_Queue[chosen]->GetPriority())
                chosen = k;
        PreloadManagerOperation* operation = m_Queue[chosen];
        m_Queue.erase(m_Queue.begin() + std::ptrdiff_t(chosen));
        // Set in the same hold of the mutex as the removal, so IsLoadingOrQueued cannot find the
        // operation in neither place.
        m_CurrentOperation = operation;
        m_QueueMutex.Unlock();

        m_IntegrationMutex.Lock();
        operation->Perform();
        if (operation->HasIntegrateMainThread())
        {
            // From here the main thread may take the operation. m_CurrentOperation stays set
            // during the wait, so the manager still counts as loading although the integration
            // mutex is free.
            m_WaitingOperation.store(operation, std::memory_order_seq_cst);
            m_IntegrationMutex.Unlock();
            m_IntegrationSemaphore.WaitForSignal();
            m_IntegrationMutex.Lock();
        }

        m_QueueMutex.Lock();
        // Listing the operation and clearing m_CurrentOperation happen under one lock: whoever
        // sees the manager idle also finds the operation in the finished list.
        m_FinishedList.push_back(operation);
        m_CurrentOperation = nullptr;
        m_QueueMutex.Unlock();
        m_IntegrationMutex.Unlock();
    }

    if (attached)
        scripting->DetachLoadingThread();
    return 0;
}

// One main-thread turn: starts the thread if there is work, uploads textures, integrates loaded
// objects within the time budget, finishes a waiting operation and completes the finished ones.
// With force, an operation is integrated even if its scene activation is being held back.
void PreloadManager::UpdatePreloadingSingleStep(bool force)
{
    PreloadHooks& hooks = GetPreloadHooks();
    if (!m_Thread.IsRunning())
    {
        bool hasWork;
        {
            MutexLock queue(m_QueueMutex);
            hasWork = !m_Queue.empty();
        }
        // While Stop runs, a thread that has just ended is not started again.
        if (hasWork && !m_QuitRequested.load(std::memory_order_acquire))
        {
            LoadingThreadScripting* scripting = GetLoadingThreadScripting();
            // Read before the thread starts, because RunLoadingThread uses it to decide whether to
            // attach.
            m_ManagedDomain = scripting ? scripting->GetCurrentManagedDomain() : nullptr;
            m_Thread.Run(&PreloadManager::LoadingThreadEntry, this, kThreadStackSize);
        }
    }

    hooks.UploadQueuedTextures();
    if (hooks.HasProceduralMaterials() && !hooks.AreQueuedProceduralGenerationsDone())
        hooks.UpdateProceduralMaterials(force);

    if (PersistentManager* manager = GetPersistentManagerPtr())
        manager->IntegrateThreadedObjects(GetIntegrationBudgetSeconds());

    PreloadManagerOperation* waiting = m_WaitingOperation.load(std::memory_order_seq_cst);
    if (waiting && (waiting->GetAllowSceneActivation() || force))
    {
        // Cleared before the signal, since the loading thread may then publish its next operation
        // here, which a later clear would lose. Clearing it before the integration also keeps a
        // nested step from taking the same operation twice.
        m_WaitingOperation.store(nullptr, std::memory_order_seq_cst);
        waiting->IntegrateMainThread();
        m_IntegrationSemaphore.Signal();
    }

    ProcessFinishedOperations();
}

float PreloadManager::GetIntegrationBudgetSeconds() const
{
    return PersistentManager::IntegrationBudgetForPriority(GetThreadPriority());
}

void PreloadManager::ProcessFinishedOperations()
{
    std::vector<PreloadManagerOperation*> finished;
    {
        // The list is taken out under the lock and worked through without it, so a coroutine that
        // queues another load does not block on m_QueueMutex.
        MutexLock queue(m_QueueMutex);
        finished.swap(m_FinishedList);
    }
    for (PreloadManagerOperation* operation : finished)
    {
        operation->InvokeCoroutine();
        operation->Release();
    }
}

void PreloadManager::UpdatePreloading()
{
    bool mustComplete = false;
    {
        MutexLock queue(m_QueueMutex);
        // One operation that must complete, whether running or queued, makes this call finish all
        // of them. The wait starts after the lock is released, as it takes the same mutex.
        if (m_CurrentOperation && m_CurrentOperation->MustCompleteNextFrame())
            mustComplete = true;
        for (PreloadManagerOperation* operation : m_Queue)
            mustComplete = mustComplete || operation->MustCompleteNextFrame();
    }
    if (mustComplete)
        WaitForAllOperations();
    else
        UpdatePreloadingSingleStep(false);
}

void PreloadManager::WaitForAllOperations()
{
    while (IsLoadingOrQueued())
    {
        UpdatePreloadingSingleStep(false);
        // Sleeps only when no loaded objects are left to integrate; otherwise the next step
        // follows at once.
        PersistentManager* manager = GetPersistentManagerPtr();
        if (!manager || !manager->HasObjectsToIntegrate())
            GetClock().Sleep(kWaitForAllSleepSeconds);
    }
    // Nothing is performed or queued any more, so whatever finished is in
    // the finished list: complete it now rather than a frame later.
    ProcessFinishedOperations();
}

bool PreloadManager::IsLoadingOrQueued()
{
    // The mutex is held elsewhere while the loading thread performs an operation; the queue and
    // m_CurrentOperation cover the times it is free.
    if (m_IntegrationMutex.IsLockedElsewhere())
        return true;
    MutexLock queue(m_QueueMutex);
    return m_CurrentOperation != nullptr || !m_Queue.empty();
}

void PreloadManager::Stop()
{
    {
        // Under the queue mutex, so that an idle thread either sees the flag
        // before it waits or is waiting when the wake-up comes.
        MutexLock queue(m_QueueMutex);
        m_QuitRequested.store(true, std::memory_order_release);
    }
    m_QueueChanged.notify_all();
    while (m_Thread.IsRunning())
    {
        // The steps must go on, and with force: the loading thread may be asleep on the semaphore
        // until its operation is integrated, and could not otherwise reach the quit check.
        UpdatePreloadingSingleStep(true);
        GetClock().Sleep(kStopSleepSeconds);
    }
    m_Thread.WaitForExit(false);
    ProcessFinishedOperations();

    std::vector<PreloadManagerOperation*> dropped;
    {
        MutexLock queue(m_QueueMutex);
        dropped.swap(m_Queue);
        // Empty after the processing above; kept for symmetry with the
        // queue, so that no reference is left behind.
        for (PreloadManagerOperation* operation : m_FinishedList)
            dropped.push_back(operation);
        m_FinishedList.clear();
    }
    for (PreloadManagerOperation* operation : dropped)
    {
        // These operations were never performed, so their coroutines are cleaned up rather than
        // invoked before the queue's reference goes.
        operation->CleanupCoroutine();
        operation->Release();
    }
    m_ManagedDomain = nullptr;
    // Reset last, so that the manager can be used again: a later step with queued work starts a
    // new thread.
    m_QuitRequested.store(false, std::memory_order_release);
}

PreloadManager& GetPreloadManager()
{
    if (!s_PreloadManager)
        s_PreloadManager = new PreloadManager();
    return *s_PreloadManager;
}

PreloadManager* GetPreloadManagerPtr()
{
    return s_PreloadManager;
}

void DestroyPreloadManager()
{
    if (!s_PreloadManager)
        return;
    // Stopped while the pointer is still set, so that code run by the last integrations and
    // coroutines reaches this manager through GetPreloadManager instead of creating a second one.
    s_PreloadManager->Stop();
    delete std::exchange(s_PreloadManager, nullptr);
}
