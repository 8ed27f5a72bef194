#pragma once
// PreloadManager: the loading thread "VornaPreload" and its queue of
// operations. The thread performs one operation at a time (highest priority
// first, queue order among equals) and, for a level load, waits until the
// main thread has integrated it; the main thread integrates loaded objects
// a few milliseconds per frame (UpdatePreloading, once per frame) and runs
// the completion callbacks of finished operations.
//
// Locks, always in this order: the integration mutex (held by the loading
// thread while it performs an operation), then the queue mutex or the
// persistent manager's loading lock.
//
// Main thread only, except where an operation's member says otherwise.
#include <atomic>
#include <condition_variable>  // the idle loading thread's wake-up
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Player/AsyncOperation.h"

/// An operation the preload manager performs on its thread.
class PreloadManagerOperation : public AsyncOperation
{
public:
    bool IsDone() override { return m_Done.load(std::memory_order_acquire); }
    float GetProgress() override { return std::atomic_ref<float>(m_Progress).load(std::memory_order_acquire); }
    int GetPriority() override { return m_Priority.load(std::memory_order_relaxed); }
    void SetPriority(int priority) override { m_Priority.store(priority, std::memory_order_relaxed); }
    bool GetAllowSceneActivation() override { return m_AllowSceneActivation.load(std::memory_order_acquire); }
    void SetAllowSceneActivation(bool allow) override { m_AllowSceneActivation.store(allow, std::memory_order_release); }

    /// Loading thread.
    virtual void Perform() = 0;
    /// Main thread, while the loading thread waits.
    virtual void IntegrateMainThread() {}
    virtual bool HasIntegrateMainThread() { return false; }
    /// When true, the next frame waits until the whole queue is done.
    virtual bool MustCompleteNextFrame() { return false; }

protected:
    ~PreloadManagerOperation() override = default;
    /// The progress first, then done, so that a reader that sees done sees
    /// the final progress.
    void SetProgressAndDone(float progress);
    void SetProgress(float progress) { std::atomic_ref<float>(m_Progress).store(progress, std::memory_order_release); }

    std::atomic<int> m_Priority{0};
    std::atomic<bool> m_Done{false};
    // A plain float so that the persistent manager's progress record can
    // write it; every access goes through std::atomic_ref.
    alignas(std::atomic_ref<float>::required_alignment) float m_Progress = 0.0f;
    std::atomic<bool> m_AllowSceneActivation{true};
};

/// How a level operation switches levels on the main thread.
enum LevelLoadingMode : int
{
    kLoadLevelSingle = 0,
    kLoadLevelAdditive = 1,
    kLoadFirstLevelMainData = 2,  // the global settings file's first level
};

/// Loads a level's preload list, its shared assets and its objects on the
/// loading thread, then switches levels on the main thread.
class PreloadLevelOperation : public PreloadManagerOperation
{
public:
    PreloadLevelOperation(const std::string& levelPath, const std::string& sharedAssetsPath, int levelIndex,
                          int loadingMode, bool mustCompleteNextFrame);

    void Perform() override;
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() override { return !m_LevelPath.empty(); }
    bool MustCompleteNextFrame() override { return m_MustCompleteNextFrame; }

    const std::string& GetLevelPath() const { return m_LevelPath; }
    const std::string& GetSharedAssetsPath() const { return m_SharedAssetsPath; }
    int GetLevelIndex() const { return m_LevelIndex; }
    int GetLoadingMode() const { return m_LoadingMode; }
    /// After Perform: the ids of the shared assets' PreloadData list.
    const std::vector<int32_t>& GetPreloadIds() const { return m_PreloadIds; }
    /// After Perform: the local ids of the level objects that are loaded,
    /// in file order.
    const std::vector<int32_t>& GetKeptLevelLocalIds() const { return m_KeptLevelLocalIds; }

protected:
    ~PreloadLevelOperation() override;
    /// What Perform loaded, until IntegrateMainThread has switched levels.
    LoadedObjectAwakeQueue& GetAwakeQueue() { return m_AwakeQueue; }

private:
    void ReadPreloadData();
    void CollectKeptLevelObjects();

    std::vector<int32_t> m_PreloadIds;
    std::vector<int32_t> m_KeptLevelLocalIds;
    int m_LevelIndex = -1;
    std::string m_LevelPath;
    std::string m_SharedAssetsPath;
    int m_LoadingMode = kLoadLevelSingle;
    bool m_MustCompleteNextFrame = false;
    LoadedObjectAwakeQueue m_AwakeQueue;
};

/// Creates a level operation and queues it. The caller owns the creation
/// reference and releases it.
PreloadLevelOperation* CreateLevelLoadOperation(const std::string& levelPath, const std::string& sharedAssetsPath,
                                                int levelIndex, int loadingMode, bool mustCompleteNextFrame);

/// What later subsystems add to loading. Every member does nothing by
/// default; install one with SetPreloadHooks.
class PreloadHooks
{
public:
    virtual ~PreloadHooks() = default;

    /// Main thread: hands textures prepared by the loading thread to the
    /// graphics device.
    virtual void UploadQueuedTextures() {}

    // Procedural materials: answered only when HasProceduralMaterials.
    virtual bool HasProceduralMaterials() { return false; }
    /// Loading thread: a new load batch starts.
    virtual void BeginProceduralLoadBatch() {}
    /// Loading thread: the procedural textures of what was loaded.
    virtual void LoadQueuedProceduralMaterials() {}
    /// Main thread.
    virtual bool AreQueuedProceduralGenerationsDone() { return true; }
    virtual void UpdateProceduralMaterials(bool force) { (void)force; }
};

/// Installs the hooks (null: the defaults). Main thread, while the loading
/// thread is not running.
void SetPreloadHooks(PreloadHooks* hooks);
PreloadHooks& GetPreloadHooks();

/// How the loading thread joins the managed runtime: it attaches to the
/// domain of the thread that started it, so that script behaviours read
/// while loading get their managed instances and their fields. The runtime
/// installs it while it runs; without it the loading thread stays outside.
class LoadingThreadScripting
{
public:
    virtual ~LoadingThreadScripting() = default;
    /// Main thread: the calling thread's managed domain (null: none).
    virtual void* GetCurrentManagedDomain() = 0;
    /// Loading thread, once at start, with the recorded domain (not null).
    /// False when the thread could not attach.
    virtual bool AttachLoadingThread(void* domain) = 0;
    /// Loading thread, once at exit, when it attached.
    virtual void DetachLoadingThread() = 0;
};

/// Installs the runtime's side (null: none). Main thread, while the loading
/// thread is not running.
void SetLoadingThreadScripting(LoadingThreadScripting* scripting);
LoadingThreadScripting* GetLoadingThreadScripting();

class PreloadManager
{
public:
    static constexpr const char* kThreadName = "VornaPreload";
    static constexpr size_t kThreadStackSize = 512 * 1024;
    /// The longest the idle loading thread waits before it looks at the
    /// queue again; AddToQueue and Stop wake it at once.
    static constexpr double kEmptyQueueSleepSeconds = 0.1;
    /// WaitForAllOperations, while nothing is there to integrate.
    static constexpr double kWaitForAllSleepSeconds = 0.02;
    /// Stop, while the thread runs.
    static constexpr double kStopSleepSeconds = 0.01;

    PreloadManager();
    ~PreloadManager();
    PreloadManager(const PreloadManager&) = delete;
    PreloadManager& operator=(const PreloadManager&) = delete;

    /// Takes a reference of the operation and appends it to the queue.
    void AddToQueue(PreloadManagerOperation* operation);
    /// Once per frame: waits for the whole queue when a queued or current
    /// operation must complete next frame, else one step.
    void UpdatePreloading();
    /// Starts the thread when there is work, integrates for the priority's
    /// budget, integrates a waiting operation (when it allows activation, or
    /// always with force) and finishes the finished ones.
    void UpdatePreloadingSingleStep(bool force);
    void WaitForAllOperations();
    /// True while an operation is performed, current or queued.
    bool IsLoadingOrQueued();
    /// Ends the thread after integrating what waits; still queued operations
    /// get their clean-up and never their completion.
    void Stop();

    int GetThreadPriority() const { return m_Thread.GetPriority(); }
    /// Changes the priority only while the thread runs.
    void SetThreadPriority(int priority) { m_Thread.SetPriority(priority); }
    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    /// What one step integrates: the persistent manager's budget for the
    /// thread priority.
    float GetIntegrationBudgetSeconds() const;

private:
    static int LoadingThreadEntry(void* self);
    int RunLoadingThread();
    void ProcessFinishedOperations();

    Thread m_Thread;
    Semaphore m_IntegrationSemaphore;
    Mutex m_QueueMutex;
    Mutex m_IntegrationMutex;
    std::condition_variable_any m_QueueChanged;              // with the queue mutex
    std::vector<PreloadManagerOperation*> m_Queue;           // queue mutex
    std::vector<PreloadManagerOperation*> m_FinishedList;    // queue mutex
    PreloadManagerOperation* m_CurrentOperation = nullptr;   // queue mutex
    std::atomic<PreloadManagerOperation*> m_WaitingOperation{nullptr};
    std::atomic<bool> m_QuitRequested{false};
    void* m_ManagedDomain = nullptr;
};

/// The process's manager, made on first use.
PreloadManager& GetPreloadManager();
/// Null when none exists.
PreloadManager* GetPreloadManagerPtr();
/// Stops and destroys the manager (engine shut-down).
void DestroyPreloadManager();
