/*
 * Takes procedural materials through linking and image generation on one worker thread and hands
 * the finished images over in FrameUpdate. A material without a kit handle waits in m_LoadQueue
 * until RunWorkerOnce packs it. Render requests then go from m_Queue through m_Current to
 * m_Results, where FrameUpdate uploads their images and deletes them. Input changes gather in
 * m_Pending until RequestGeneration moves them to m_Queue. The worker sleeps until FrameUpdate
 * signals it, so work advances only while FrameUpdate is being called. Separate locks guard the
 * lists, and nested locks need one fixed order.
 */
#include "Runtime/Textures/SubstanceSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Kits/ProcTex/ProcTexKit.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Textures/SubstanceLinking.h"

namespace
{
// Upper limit on the results one FrameUpdate call uploads; with 100 waiting, three calls take 40,
// 40 and 20.
constexpr size_t kResultsPerFrame = 40;
constexpr double kPollSeconds = 0.001;
// Sides are kept as powers of two: 8 gives 256 pixels and the largest, 11, gives 2048.
constexpr uint32_t kDefaultOutputSideLog2 = 8;
constexpr uint32_t kLargestOutputSideLog2 = 11;

SubstanceSystem* s_System = nullptr;

// Matches by batch stamp when byStamp is set, and then ignores material, so callers may pass null
// for it. The caller must hold the lock of the list.
bool Holds(const std::vector<SubstanceRequest*>& list, const ProceduralMaterial* material, int stamp, bool byStamp)
{
    for (const SubstanceRequest* request : list)
        if (byStamp ? request->material->GetLoadBatchStamp() == stamp : request->material == material)
            return true;
    return false;
}

// Returns the first match, or null if there is none. The request still belongs to the list, so the
// caller keeps that list's lock while using it.
SubstanceRequest* FindRequest(const std::vector<SubstanceRequest*>& list, const ProceduralMaterial& material)
{
    for (SubstanceRequest* request : list)
        if (request->material == &material)
            return request;
    return nullptr;
}

/// The output side from "$outputsize" (log2 of width and height).
void OutputSize(ProceduralMaterial& material, uint32_t& outWidth, uint32_t& outHeight)
{
    uint32_t w = kDefaultOutputSideLog2, h = kDefaultOutputSideLog2;
    if (SubstanceInput* size = material.FindInput("$outputsize"))
    {
        // Clamps before converting, because a float outside the integer's range has no defined
        // conversion. 9.7 becomes 9 and so 512 pixels, -3 becomes 0 and so 1 pixel, and 20 becomes
        // 11 and so 2048. NaN and infinity fall back to 8, since clamping would let NaN through.
        auto side = [](float v) {
            return std::isfinite(v) ? uint32_t(std::clamp(v, 0.0f, float(kLargestOutputSideLog2))) : kDefaultOutputSideLog2;
        };
        w = side(size->value.scalar[0]);
        h = side(size->value.scalar[1]);
    }
    outWidth = 1u << w;
    outHeight = 1u << h;
}
}  // namespace

// Frees the images still attached. FrameUpdate sets pixels to null once it has given a buffer
// back, so that this delete doesn't free a buffer the pool holds.
SubstanceRequest::~SubstanceRequest()
{
    for (auto& entry : images)
        delete[] entry.second.pixels;
}

SubstanceSystem* GetSubstanceSystem() { return s_System; }
// Only stores the pointer; the system is neither created nor deleted here, and null is a state
// that WorkerUsageScope checks for.
void SetSubstanceSystem(SubstanceSystem* system) { s_System = system; }

SubstanceSystem::SubstanceSystem(bool startWorker)
{
    procTexEngineInit(&m_KitEngine);
    if (startWorker)
    {
        m_Worker.SetName("SubstanceWorker");
        m_Worker.Run(WorkerMain, this);
        // Applied after Run so that the thread gets the priority belonging to the initial usage
        // value.
        SetWorkerUsage(m_WorkerUsage);
    }
}

SubstanceSystem::~SubstanceSystem()
{
    if (m_Worker.IsRunning())
    {
        // The flag is set before the signal, so the woken worker already sees it. Waiting for the
        // exit comes before the deletes below, because the worker uses the lists, the buffers and
        // the kit engine. A request being rendered is pushed to m_Results before the worker
        // leaves, so the loop below finds it there.
        m_Quit.store(true);
        m_WakeUp.Signal();
        m_Worker.WaitForExit(true);
    }
    for (std::vector<SubstanceRequest*>* list : {&m_Pending, &m_Queue, &m_Results})
        for (SubstanceRequest* request : *list)
            delete request;
    for (const auto& buffer : m_FreeBuffers)
        delete[] buffer.first;
    procTexEngineRelease(m_KitEngine);
}

int SubstanceSystem::WorkerMain(void* self)
{
    auto* system = static_cast<SubstanceSystem*>(self);
    for (;;)
    {
        system->m_WakeUp.WaitForSignal();
        if (system->m_Quit.load())
            return 0;
        // One signal may stand for several pieces of work, so the worker goes on until a pass
        // finds nothing to do. Quit is checked between passes, which lets a running render finish
        // first.
        while (system->RunWorkerOnce() && !system->m_Quit.load())
        {
        }
    }
}

void SubstanceSystem::SetWorkerUsage(int usage)
{
    m_WorkerUsage = usage;
    // Usage values 2 and 3 give thread priority 2; other values give 0.
    m_Worker.SetPriority(usage == 2 || usage == 3 ? 2 : 0);
}

// Remembers the usage in force and puts it back on destruction, so nested scopes restore their
// values in reverse order. Without a system the scope does nothing.
WorkerUsageScope::WorkerUsageScope(int usage)
{
    if (SubstanceSystem* system = GetSubstanceSystem())
    {
        m_Previous = system->GetWorkerUsage();
        system->SetWorkerUsage(usage);
    }
}

WorkerUsageScope::~WorkerUsageScope()
{
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->SetWorkerUsage(m_Previous);
}

bool SubstanceSystem::HasNoWork()
{
    {
        MutexLock lock(m_LoadLock);
        if (!m_LoadQueue.empty())
            return false;
    }
    {
        MutexLock lock(m_PendingLock);
        if (!m_Pending.empty())
            return false;
    }
    {
        MutexLock lock(m_QueueLock);
        if (!m_Queue.empty())
            return false;
    }
    {
        MutexLock lock(m_ResultLock);
        if (!m_Results.empty())
            return false;
    }
    MutexLock lock(m_CurrentLock);
    return m_Current == nullptr;
}

// Looks through the stages in the order work passes them: load queue, pending, queue, current,
// results. The worker enters a request in its next stage before taking it out of the last, so one
// that moves on during the check is met at a later stage. Checking results before current could
// miss a request that finishes in between.
bool SubstanceSystem::IsCurrentBatchFinished()
{
    const int stamp = m_LoadBatch;
    {
        MutexLock lock(m_LoadLock);
        for (const ProceduralMaterial* material : m_LoadQueue)
            if (material->GetLoadBatchStamp() == stamp)
                return false;
    }
    {
        MutexLock lock(m_PendingLock);
        if (Holds(m_Pending, nullptr, stamp, true))
            return false;
    }
    {
        MutexLock lock(m_QueueLock);
        if (Holds(m_Queue, nullptr, stamp, true))
            return false;
    }
    {
        MutexLock lock(m_CurrentLock);
        if (m_Current && m_Current->material->GetLoadBatchStamp() == stamp)
            return false;
    }
    MutexLock lock(m_ResultLock);
    return !Holds(m_Results, nullptr, stamp, true);
}

void SubstanceSystem::WaitForCurrentBatch(SubstanceProgress* progress)
{
    // Keeps FrameUpdate from advancing animated materials during the wait.
    m_Waiting = true;
    size_t count = GetLoadQueueSize();
    if (progress)
        progress->AddExpected(int(count));
    while (!IsCurrentBatchFinished())
    {
        // Results leave m_Results only through FrameUpdate, so the main thread has to call it here
        // or its own wait would not end. Another thread relies on FrameUpdate being called
        // elsewhere.
        if (CurrentThreadIsMainThread())
            FrameUpdate(0);
        if (progress)
        {
            const size_t now = GetLoadQueueSize();
            // Reports how far the load queue shrank since the last look: from 5 to 3 is a step of
            // 2. Both sizes are converted to int first because the queue can also grow, and 3 to 4
            // must give -1 rather than wrap around.
            progress->Step(int(count) - int(now));
            count = now;
        }
        SleepSeconds(kPollSeconds);
    }
    m_Waiting = false;
}

// Wakes the worker, drops unclaimed input changes, advances animated materials and uploads
// finished images. Mode 0 is the one that advances animation, and mode 1 also empties the
// generation queue at the end.
void SubstanceSystem::FrameUpdate(int mode)
{
    if (!HasNoWork())
        m_WakeUp.Signal();
    {
        MutexLock lock(m_PendingLock);
        // Requests still here were not claimed by RequestGeneration or RequestLinking, and their
        // values go with them. A caller of PostInputChange therefore has to request generation
        // before the next FrameUpdate for the change to show.
        while (!m_Pending.empty())
        {
            delete m_Pending.back();
            m_Pending.pop_back();
        }
    }
    if (!m_Waiting && mode == 0)
    {
        MutexLock lock(m_AnimatedLock);
        const float now = m_FrameTime ? float(m_FrameTime()) : 0.0f;
        for (size_t i = 0; i < m_Animated.size(); ++i)
            m_Animated[i]->AdvanceTime(now);
    }
    for (size_t integrated = 0; integrated < kResultsPerFrame; ++integrated)
    {
        SubstanceRequest* request = nullptr;
        {
            // The lock covers just the removal of one request, so the worker can push new results
            // while images are uploaded.
            MutexLock lock(m_ResultLock);
            if (m_Results.empty())
                break;
            request = m_Results.front();
            m_Results.erase(m_Results.begin());
        }
        for (auto& entry : request->images)
            entry.first->UploadGeneratedImage(entry.second);
        // The buffers go to the next images rather than back to the system.
        for (auto& entry : request->images)
        {
            ReturnImageBuffer(entry.second.pixels, entry.second.capacity);
            // The pool or the system has the buffer now; without this the request's destructor
            // would delete it a second time.
            entry.second.pixels = nullptr;
        }
        delete request;
    }
    if (mode == 1)
    {
        MutexLock lock(m_QueueLock);
        for (SubstanceRequest* request : m_Queue)
            delete request;
        m_Queue.clear();
    }
}

// Finds the place where a new value will still be picked up. Without a kit handle, or while the
// material is in the load queue, it goes straight into the material; otherwise it joins a queued
// or pending request, or starts a new pending one. Values are keyed by name, so setting one input
// to 1 and then to 2 leaves a single entry of 2.
void SubstanceSystem::PostInputChange(ProceduralMaterial& material, const std::string& name, const SubstanceValue& value)
{
    if (material.IsBroken())
        return;
    if (material.GetKitHandle() == nullptr)
    {
        material.StoreInputValue(name, value);
        return;
    }
    {
        MutexLock lock(m_QueueLock);
        if (SubstanceRequest* queued = FindRequest(m_Queue, material))
        {
            queued->pendingValues[name] = value;
            return;
        }
    }
    {
        MutexLock lock(m_PendingLock);
        if (SubstanceRequest* pending = FindRequest(m_Pending, material))
        {
            pending->pendingValues[name] = value;
            return;
        }
    }
    {
        MutexLock lock(m_LoadLock);
        if (std::find(m_LoadQueue.begin(), m_LoadQueue.end(), &material) != m_LoadQueue.end())
        {
            material.StoreInputValue(name, value);
            return;
        }
    }
    auto* request = new SubstanceRequest(&material);
    request->pendingValues[name] = value;
    MutexLock lock(m_PendingLock);
    m_Pending.push_back(request);
}

// Leaves at most one waiting request per material: an existing queued one is enough, and a pending
// one moves over with its values. A material that isn't linked yet goes to RequestLinking instead.
void SubstanceSystem::RequestGeneration(ProceduralMaterial& material)
{
    if (material.IsBroken())
        return;
    if (material.GetKitHandle() == nullptr)
    {
        // RunWorkerOnce requests no images after linking when the loading behavior is 0, so the
        // flag records on the material that they were asked for.
        if (IsSubstancePlaying() && material.GetLoadingBehavior() == 0)
            material.AddFlags(kSubstanceGenerateOnDemand);
        RequestLinking(material);
        return;
    }
    {
        MutexLock lock(m_QueueLock);
        if (FindRequest(m_Queue, material))
            return;
    }
    {
        MutexLock lock(m_PendingLock);
        auto it = std::find_if(m_Pending.begin(), m_Pending.end(), [&](SubstanceRequest* r) { return r->material == &material; });
        if (it != m_Pending.end())
        {
            SubstanceRequest* moved = *it;
            m_Pending.erase(it);
            // Taken while the pending lock is still held, so that IsCurrentBatchFinished can't
            // find the request missing from both lists. Code that needs both locks must take them
            // in this order, or two threads could block each other.
            MutexLock queueLock(m_QueueLock);
            m_Queue.push_back(moved);
            return;
        }
    }
    // A request without pending values still renders all outputs, from the values the material
    // already has.
    auto* request = new SubstanceRequest(&material);
    MutexLock lock(m_QueueLock);
    m_Queue.push_back(request);
}

void SubstanceSystem::RequestLinking(ProceduralMaterial& material)
{
    if (material.IsBroken() || material.GetKitHandle() != nullptr)
        return;
    {
        MutexLock lock(m_PendingLock);
        auto it = std::find_if(m_Pending.begin(), m_Pending.end(), [&](SubstanceRequest* r) { return r->material == &material; });
        if (it != m_Pending.end())
        {
            SubstanceRequest* pending = *it;
            m_Pending.erase(it);
            // The material has no handle yet, so changes that waited in a request are written to
            // its own inputs and the request isn't needed any more.
            for (const auto& entry : pending->pendingValues)
                material.StoreInputValue(entry.first, entry.second);
            delete pending;
        }
    }
    MutexLock lock(m_LoadLock);
    // The load queue holds a material once, however often linking is requested.
    if (std::find(m_LoadQueue.begin(), m_LoadQueue.end(), &material) == m_LoadQueue.end())
        m_LoadQueue.push_back(&material);
}

void SubstanceSystem::TrackAnimated(ProceduralMaterial& material)
{
    if ((material.GetFlags() & kSubstanceAnimated) == 0)
        return;
    if (std::find(m_Animated.begin(), m_Animated.end(), &material) == m_Animated.end())
        m_Animated.push_back(&material);
}

void SubstanceSystem::ForgetMaterial(ProceduralMaterial& material)
{
    if ((material.GetFlags() & kSubstanceAnimated) != 0)
    {
        MutexLock lock(m_AnimatedLock);
        m_Animated.erase(std::remove(m_Animated.begin(), m_Animated.end(), &material), m_Animated.end());
    }
    {
        MutexLock animated(m_AnimatedLock);
        // RunWorkerOnce holds this lock for the whole linking step, so getting it means no packing
        // is under way. Images that step requested are in m_Queue by then and are removed next.
        MutexLock forget(m_ForgetLock);
        MutexLock load(m_LoadLock);
        m_LoadQueue.erase(std::remove(m_LoadQueue.begin(), m_LoadQueue.end(), &material), m_LoadQueue.end());
    }
    {
        MutexLock lock(m_QueueLock);
        for (auto it = m_Queue.begin(); it != m_Queue.end();)
            if ((*it)->material == &material)
            {
                delete *it;
                it = m_Queue.erase(it);
            }
            else
                ++it;
    }
    for (;;)
    {
        {
            MutexLock lock(m_CurrentLock);
            // Compares linked data rather than materials, because materials packed together share
            // one kit handle: a render for another material of the group is waited for too.
            if (m_Current == nullptr || m_Current->material->GetLinkedData() != material.GetLinkedData())
                break;
        }
        SleepSeconds(kPollSeconds);
    }
    {
        MutexLock lock(m_ResultLock);
        // Searched after the wait, since the worker pushes a finished request here before it
        // clears m_Current.
        auto it = std::find_if(m_Results.begin(), m_Results.end(), [&](SubstanceRequest* r) { return r->material == &material; });
        if (it != m_Results.end())
        {
            delete *it;
            m_Results.erase(it);
        }
    }
    MutexLock lock(m_SecondSlotLock);
    if (m_SecondSlot == &material)
        m_SecondSlot = nullptr;
}

void SubstanceSystem::ForgetTextureMaterial(ProceduralTexture& texture)
{
    if (ProceduralMaterial* material = texture.GetMaterial())
        ForgetMaterial(*material);
}

// Does one round of work: links the materials waiting at the start, then renders at most one
// request. Returns true if it did either, which makes WorkerMain call again without a new signal.
bool SubstanceSystem::RunWorkerOnce()
{
    bool worked = false;
    {
        // Linking: the forget lock keeps the materials alive while they are
        // packed; PackSubstances runs under the inputs lock.
        MutexLock forget(m_ForgetLock);
        std::vector<ProceduralMaterial*> waiting;
        {
            MutexLock lock(m_LoadLock);
            // Works on a copy, so the load lock is free during the slow packing and other threads
            // can add materials, which then wait for the next round.
            waiting = m_LoadQueue;
        }
        if (!waiting.empty())
        {
            MutexLock inputs(GetSubstanceInputsLock());
            PackSubstances(waiting);
            // Queued for images before leaving the load queue, so that the
            // batch never looks finished in between.
            for (ProceduralMaterial* material : waiting)
                if (material->GetKitHandle() != nullptr && material->GetLoadingBehavior() != 0)
                    RequestGeneration(*material);
            MutexLock lock(m_LoadLock);
            for (ProceduralMaterial* material : waiting)
                if (material->IsBroken() || material->GetKitHandle() != nullptr)
                    m_LoadQueue.erase(std::remove(m_LoadQueue.begin(), m_LoadQueue.end(), material), m_LoadQueue.end());
            worked = true;
        }
    }

    SubstanceRequest* request = nullptr;
    {
        // Published as the current request before the queue lock is left, so
        // that ForgetMaterial either finds it queued or waits for it.
        MutexLock lock(m_QueueLock);
        if (!m_Queue.empty())
        {
            request = m_Queue.front();
            m_Queue.erase(m_Queue.begin());
            MutexLock current(m_CurrentLock);
            m_Current = request;
        }
    }
    if (request == nullptr)
        return worked;
    // Runs without the queue and current locks, so new requests can be queued during a render. A
    // repeated request for this same material becomes a separate one, because this one has left
    // m_Queue.
    GenerateRequest(*request);
    {
        // Pushed before m_Current is cleared: IsCurrentBatchFinished and ForgetMaterial look at
        // current first and results second, and would otherwise miss the request between the two.
        MutexLock lock(m_ResultLock);
        m_Results.push_back(request);
    }
    MutexLock current(m_CurrentLock);
    m_Current = nullptr;
    return true;
}

// Stores the request's values, sends changed inputs to the kit and renders each output into a
// buffer kept in request.images. The inputs lock is held throughout, so linking and rendering
// don't touch the inputs at once. Without a handle the request ends with no images and FrameUpdate
// just deletes it.
void SubstanceSystem::GenerateRequest(SubstanceRequest& request)
{
    ProceduralMaterial& material = *request.material;
    MutexLock inputs(GetSubstanceInputsLock());
    for (const auto& entry : request.pendingValues)
        material.StoreInputValue(entry.first, entry.second);
    ProcTexHandle* handle = material.GetKitHandle();
    if (handle == nullptr)
        return;
    for (SubstanceInput& input : material.GetInputs())
    {
        // Sends only inputs marked as changed or to be resent. One with index 0xffffffff is
        // skipped with its marks left on, so it is still due once it has an index.
        if ((input.flags & (kSubstanceInputChanged | kSubstanceInputResend)) == 0 || input.internalIndex == 0xffffffffu)
            continue;
        // Types with no components have no scalars to pass, yet their marks are cleared below like
        // the others.
        if (SubstanceComponentCount(input.internalType) > 0)
            procTexHandleSetInputValue(handle, input.internalIndex, input.value.scalar);
        input.flags &= ~(kSubstanceInputChanged | kSubstanceInputResend);
    }
    uint32_t width = 0, height = 0;
    // Read after the pending values are stored, so a new "$outputsize" already counts for this
    // render.
    OutputSize(material, width, height);
    for (ProceduralTexture* output : material.GetOutputs())
    {
        if (output == nullptr)
            continue;
        const uint32_t format = output->GetTextureFormat() == kTexFormatPVRTC_RGBA4 ? kProcTexFormatPVRTC4 : kProcTexFormatRGBA8;
        const size_t bytes = procTexImageByteCount(format, width, height, 0);
        size_t capacity = 0;
        uint8_t* pixels = TakeImageBuffer(bytes, capacity);
        if (pixels == nullptr)
            continue;
        // On failure the buffer goes back and the output gets no entry in images, so FrameUpdate
        // uploads nothing for it; the other outputs are still rendered.
        if (procTexHandleRender(handle, output->GetLinkedUid(), width, height, 0, pixels, bytes) != kProcTexOk)
        {
            ReturnImageBuffer(pixels, capacity);
            continue;
        }
        GeneratedImage& image = request.images[output];
        // If the same output is listed twice, the earlier buffer is given back before the new one
        // replaces it. The size fits 16 bits because a side is at most 2048.
        ReturnImageBuffer(image.pixels, image.capacity);
        image = GeneratedImage{pixels, uint16_t(width), uint16_t(height), 0, capacity};
    }
}

size_t SubstanceSystem::GetLoadQueueSize()
{
    MutexLock lock(m_LoadLock);
    return m_LoadQueue.size();
}
size_t SubstanceSystem::GetGenerationQueueSize()
{
    MutexLock lock(m_QueueLock);
    return m_Queue.size();
}
size_t SubstanceSystem::GetResultCount()
{
    MutexLock lock(m_ResultLock);
    return m_Results.size();
}
size_t SubstanceSystem::GetPendingChangeCount()
{
    MutexLock lock(m_PendingLock);
    return m_Pending.size();
}
// The request stays the system's property; callers must not delete it.
const SubstanceRequest* SubstanceSystem::FindQueuedRequest(const ProceduralMaterial& material)
{
    MutexLock lock(m_QueueLock);
    return FindRequest(m_Queue, material);
}
// Hands out a pooled buffer or a new one, with its real size in outCapacity, which has to come
// back with the buffer to ReturnImageBuffer. Returns null with capacity 0 if memory runs out.
// Reused buffers keep their old contents.
uint8_t* SubstanceSystem::TakeImageBuffer(size_t bytes, size_t& outCapacity)
{
    {
        MutexLock lock(m_BufferLock);
        // The smallest that fits, so that large buffers stay for large images.
        auto best = m_FreeBuffers.end();
        for (auto it = m_FreeBuffers.begin(); it != m_FreeBuffers.end(); ++it)
            if (it->second >= bytes && it->second / 2 <= bytes && (best == m_FreeBuffers.end() || it->second < best->second))
                best = it;
        if (best != m_FreeBuffers.end())
        {
            uint8_t* pixels = best->first;
            outCapacity = best->second;
            // The byte count must stay equal to the sum of the capacities in the list, since
            // ReturnImageBuffer measures its limit by it. Order in the list doesn't matter, so the
            // last entry fills the gap.
            m_FreeBufferBytes -= best->second;
            *best = m_FreeBuffers.back();
            m_FreeBuffers.pop_back();
            return pixels;
        }
    }
    // A request for 0 bytes still allocates 1, so the capacity isn't 0, the value that keeps a
    // buffer out of the pool.
    uint8_t* pixels = new (std::nothrow) uint8_t[std::max<size_t>(bytes, 1)];
    outCapacity = pixels != nullptr ? std::max<size_t>(bytes, 1) : 0;
    return pixels;
}

// Takes over the buffer: it joins the pool if its capacity is known and the total stays within
// kMaxFreeImageBufferBytes, and is deleted otherwise. Null is ignored, so callers can pass an
// image that has no pixels yet.
void SubstanceSystem::ReturnImageBuffer(uint8_t* pixels, size_t capacity)
{
    if (pixels == nullptr)
        return;
    if (capacity != 0)
    {
        MutexLock lock(m_BufferLock);
        if (m_FreeBufferBytes + capacity <= kMaxFreeImageBufferBytes)
        {
            m_FreeBuffers.emplace_back(pixels, capacity);
            m_FreeBufferBytes += capacity;
            return;
        }
    }
    delete[] pixels;
}

size_t SubstanceSystem::GetFreeImageBufferBytes()
{
    MutexLock lock(m_BufferLock);
    return m_FreeBufferBytes;
}

// Takes ownership of the request: FrameUpdate deletes it after uploading its images, or the
// destructor does if it is still waiting.
void SubstanceSystem::PushResultForTests(SubstanceRequest* request)
{
    MutexLock lock(m_ResultLock);
    m_Results.push_back(request);
}
