#pragma once
// SubstanceSystem: the one object between procedural materials, the player
// loop and the level preloader, and the worker thread that links packages
// and generates output images with the procedural-texture kit. Materials
// post requests; the worker takes work from the queues; the main thread
// integrates finished images once per frame with FrameUpdate.
//
// None is created in the player, so GetSubstanceSystem answers null and the
// loop and the preloader skip the procedural step.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Textures/ProceduralMaterial.h"
#include "Runtime/Textures/ProceduralTexture.h"

struct ProcTexEngine;

struct SubstanceRequest
{
    ProceduralMaterial* material = nullptr;
    std::map<std::string, SubstanceValue> pendingValues;
    std::map<ProceduralTexture*, GeneratedImage> images;

    explicit SubstanceRequest(ProceduralMaterial* m) : material(m) {}
    ~SubstanceRequest();
    SubstanceRequest(const SubstanceRequest&) = delete;
    SubstanceRequest& operator=(const SubstanceRequest&) = delete;
};

/// What WaitForCurrentBatch reports to a level load.
class SubstanceProgress
{
public:
    virtual ~SubstanceProgress() = default;
    virtual void AddExpected(int count) = 0;
    virtual void Step(int count) = 0;
};

class SubstanceSystem
{
public:
    /// With startWorker false the system runs no thread: tests step the
    /// worker with RunWorkerOnce.
    explicit SubstanceSystem(bool startWorker);
    ~SubstanceSystem();
    SubstanceSystem(const SubstanceSystem&) = delete;
    SubstanceSystem& operator=(const SubstanceSystem&) = delete;

    ProcTexEngine* GetKitEngine() const { return m_KitEngine; }
    int GetLoadBatch() const { return m_LoadBatch; }
    void BeginLoadBatch() { ++m_LoadBatch; }

    void SetWorkerUsage(int usage);
    int GetWorkerUsage() const { return m_WorkerUsage; }
    bool HasNoWork();
    bool IsCurrentBatchFinished();
    void WaitForCurrentBatch(SubstanceProgress* progress);
    void FrameUpdate(int mode);
    void PostInputChange(ProceduralMaterial& material, const std::string& name, const SubstanceValue& value);
    void RequestGeneration(ProceduralMaterial& material);
    void RequestLinking(ProceduralMaterial& material);
    void TrackAnimated(ProceduralMaterial& material);
    void ForgetMaterial(ProceduralMaterial& material);
    void ForgetTextureMaterial(ProceduralTexture& texture);

    /// One pass of the worker: links what waits in the load queue, then
    /// generates the request at the front of the generation queue. True when
    /// it did anything.
    bool RunWorkerOnce();

    // Inspection for tests and the loaders.
    size_t GetLoadQueueSize();
    size_t GetGenerationQueueSize();
    size_t GetResultCount();
    size_t GetPendingChangeCount();
    const SubstanceRequest* FindQueuedRequest(const ProceduralMaterial& material);
    const std::vector<ProceduralMaterial*>& GetAnimated() const { return m_Animated; }
    /// The scripts' frame time that FrameUpdate feeds animated materials.
    void SetFrameTimeSource(double (*frameTime)()) { m_FrameTime = frameTime; }
    /// Takes over a finished request as if the worker had made it.
    void PushResultForTests(SubstanceRequest* request);

    /// A buffer for a generated image of bytes: one given back by an image
    /// already integrated when one fits (at most twice the size), else a new
    /// one; null when none can be had. outCapacity is what it holds.
    uint8_t* TakeImageBuffer(size_t bytes, size_t& outCapacity);
    /// Keeps a buffer for the next image, up to kMaxFreeImageBufferBytes in
    /// all; frees it past that or when its capacity is unknown (0).
    void ReturnImageBuffer(uint8_t* pixels, size_t capacity);
    size_t GetFreeImageBufferBytes();
    static constexpr size_t kMaxFreeImageBufferBytes = size_t(16) << 20;

private:
    static int WorkerMain(void* self);
    void GenerateRequest(SubstanceRequest& request);

    ProcTexEngine* m_KitEngine = nullptr;
    std::atomic<int> m_LoadBatch{0};
    Mutex m_PendingLock;
    std::vector<SubstanceRequest*> m_Pending;
    Mutex m_QueueLock;
    std::vector<SubstanceRequest*> m_Queue;
    Mutex m_ResultLock;
    std::vector<SubstanceRequest*> m_Results;
    Mutex m_LoadLock;
    std::vector<ProceduralMaterial*> m_LoadQueue;
    Thread m_Worker;
    Mutex m_CurrentLock;
    SubstanceRequest* m_Current = nullptr;
    Mutex m_SecondSlotLock;
    ProceduralMaterial* m_SecondSlot = nullptr;
    Mutex m_AnimatedLock;
    std::vector<ProceduralMaterial*> m_Animated;
    int m_WorkerUsage = 0;
    Mutex m_ForgetLock;
    std::atomic<bool> m_Waiting{false};
    Semaphore m_WakeUp;
    std::atomic<bool> m_Quit{false};
    double (*m_FrameTime)() = nullptr;
    // Taken last: nothing else is locked while it is held.
    Mutex m_BufferLock;
    std::vector<std::pair<uint8_t*, size_t>> m_FreeBuffers;
    size_t m_FreeBufferBytes = 0;
};

/// The system, or null when none was created.
SubstanceSystem* GetSubstanceSystem();
void SetSubstanceSystem(SubstanceSystem* system);

/// Sets a worker usage for the scope and restores the previous one.
class WorkerUsageScope
{
public:
    explicit WorkerUsageScope(int usage);
    ~WorkerUsageScope();

private:
    int m_Previous = 0;
};
