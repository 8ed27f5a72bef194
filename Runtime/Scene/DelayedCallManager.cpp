#include "Runtime/Scene/DelayedCallManager.h"

#include <atomic>
#include <cmath>
#include <iterator>
#include <set>

#include "Runtime/Core/Containers/MemoryPool.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Scene/DelayedCallMessages.h"
#include "Runtime/Scene/DestroyObject.h"

// --- Time source ---

namespace
{
class StoppedTimeSource : public DelayedCallTimeSource
{
public:
    double GetCurrentTime() override { return 0.0; }
    int GetFrameCount() override { return 0; }
};

StoppedTimeSource s_StoppedTime;
DelayedCallTimeSource* s_TimeSource = &s_StoppedTime;
// Whether queuing on the stopped clock has been reported since the source
// last changed: once is enough to point at the missing set-up.
bool s_ReportedNoTimeSource = false;
std::atomic<DelayedCallPassHook> s_PassHook{nullptr};

void ReportIfNoTimeSource()
{
    if (s_TimeSource != &s_StoppedTime || s_ReportedNoTimeSource)
        return;
    s_ReportedNoTimeSource = true;
    LogError(kDelayedCallNoTimeSource);
}
}  // namespace

void SetDelayedCallTimeSource(DelayedCallTimeSource* source)
{
    s_TimeSource = source ? source : &s_StoppedTime;
    s_ReportedNoTimeSource = false;
}

DelayedCallTimeSource& GetDelayedCallTimeSource()
{
    return *s_TimeSource;
}

// --- Node pool ---

namespace
{
constexpr size_t kNodePoolBubbleBytes = 32768;

// One pool for the nodes of every manager. Its block size is the node size
// the container asks for, which only the container knows, so the pool is
// made on the first allocation; the last manager to go releases it (no node
// can outlive the managers that hold them).
MemoryPool* s_NodePool = nullptr;
int s_LiveManagers = 0;

MemoryPool& NodePool(size_t nodeBytes)
{
    if (!s_NodePool)
    {
        void* memory = AllocateObjectMemory(sizeof(MemoryPool), alignof(MemoryPool), kMemPoolAlloc);
        s_NodePool = new (memory) MemoryPool(false, "mempoolalloc", nodeBytes, kNodePoolBubbleBytes, kMemPoolAlloc);
    }
    return *s_NodePool;
}

void ReleaseNodePool()
{
    if (!s_NodePool)
        return;
    s_NodePool->~MemoryPool();
    FreeObjectMemory(s_NodePool, kMemPoolAlloc);
    s_NodePool = nullptr;
}

template <class T>
struct NodeAllocator
{
    using value_type = T;
    NodeAllocator() = default;
    template <class U>
    NodeAllocator(const NodeAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        // The tree only ever asks for one node at a time.
        if (n != 1 || alignof(T) > alignof(void*))
            throw std::bad_alloc();
        void* block = NodePool(sizeof(T)).Allocate(sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, size_t) noexcept { s_NodePool->Deallocate(p); }

    template <class U>
    bool operator==(const NodeAllocator<U>&) const noexcept
    {
        return true;
    }
};
}  // namespace

size_t GetDelayedCallNodePoolBlockSize()
{
    return s_NodePool ? s_NodePool->GetBlockSize() : 0;
}

// --- Queue ---

namespace
{
struct DelayedCall
{
    double dueTime;         // seconds on the time source's clock
    int32_t earliestFrame;  // -1: any frame
    int32_t mode;           // DelayedCallMode bits
    float repeatRate;       // seconds added after each run; 0 for a single call
    int32_t objectId;       // the object the call is bound to
    int32_t passStamp;      // the call does not run in this pass (scheduled or deferred during it)
    int32_t runsPass;       // the pass that runsInPass counts for
    int32_t runsInPass;     // runs of a repeating call in pass runsPass
    bool repeat;
    void* userData;
    DelayedCallFunction callback;
    DelayedCallCleanupFunction cleanup;  // may be null
};

struct EarlierDue
{
    bool operator()(const DelayedCall& a, const DelayedCall& b) const { return a.dueTime < b.dueTime; }
};

void RunCleanup(const DelayedCall& call)
{
    if (call.cleanup && call.userData)
        call.cleanup(call.userData);
}
}  // namespace

// A multiset keeps equal due times in insertion order (a new element goes
// to the end of its equal range) and keeps positions valid across the
// erasure of other elements, which is all a pass needs.
struct DelayedCallManager::Queue
{
    using Calls = std::multiset<DelayedCall, EarlierDue, NodeAllocator<DelayedCall>>;
    Calls calls;
    Calls::iterator next = calls.end();  // the call the running pass visits next; end() outside a pass
    bool inPass = false;

    /// Erases a call, keeping the pass's next position valid; the clean-up
    /// runs after the call has left the queue.
    void Erase(Calls::iterator position, bool withCleanup)
    {
        if (position == next)
            ++next;
        const DelayedCall call = *position;
        calls.erase(position);
        if (withCleanup)
            RunCleanup(call);
    }

    /// Erases the object's calls that match, in queue order; their
    /// clean-ups run once all of them are out, so that a clean-up which
    /// schedules or cancels calls cannot pull the walk's position away.
    template <class Match>
    void EraseMatching(int32_t objectId, Match match)
    {
        dynamic_array<DelayedCall> erased(kMemTempAlloc);
        for (auto it = calls.begin(); it != calls.end();)
        {
            auto following = std::next(it);
            if (it->objectId == objectId && match(*it))
            {
                erased.PushBack(*it);
                Erase(it, false);
            }
            it = following;
        }
        for (const DelayedCall& call : erased)
            RunCleanup(call);
    }
};

// --- Manager ---

DelayedCallManager::DelayedCallManager(int memoryLabel)
    : GlobalGameManager(memoryLabel), m_Queue(std::make_unique<Queue>())
{
    ++s_LiveManagers;
}

DelayedCallManager::~DelayedCallManager()
{
    // Take the calls out first: a clean-up that reaches back into this
    // manager finds an empty queue.
    Queue::Calls calls;
    calls.swap(m_Queue->calls);
    m_Queue->next = m_Queue->calls.end();
    for (const DelayedCall& call : calls)
        RunCleanup(call);
    calls.clear();
    m_Queue.reset();
    if (--s_LiveManagers == 0)
        ReleaseNodePool();
}

void DelayedCallManager::CallDelayed(DelayedCallFunction callback, Object* object, float delaySeconds,
                                     void* userData, float repeatRateSeconds, DelayedCallCleanupFunction cleanup,
                                     int mode)
{
    ReportIfNoTimeSource();
    DelayedCallTimeSource& time = GetDelayedCallTimeSource();
    // The queue is ordered by due time, and a NaN compares false with
    // everything: one stored NaN breaks the ordering of the whole set, and
    // every later call may then wait behind the longest wait. So a delay
    // that is not finite counts as 0, and a NaN repeat rate as no repeat.
    if (!std::isfinite(delaySeconds))
        delaySeconds = 0.0f;
    if (std::isnan(repeatRateSeconds))
        repeatRateSeconds = 0.0f;
    DelayedCall call{};
    call.dueTime = time.GetCurrentTime() + (delaySeconds == 0.0f ? -1.0 : double(delaySeconds));
    call.earliestFrame = (mode & kWaitForNextFrame) ? time.GetFrameCount() + 1 : -1;
    call.mode = mode;
    call.repeatRate = repeatRateSeconds;
    call.repeat = repeatRateSeconds != 0.0f;
    call.objectId = object ? object->GetInstanceId() : 0;
    call.passStamp = m_PassCounter;
    call.runsPass = -1;
    call.userData = userData;
    call.callback = callback;
    call.cleanup = cleanup;
    // PERF: new calls are mostly due no earlier than every queued one (next
    // frame's coroutine steps, one after the other): the end as the hint
    // places those without a search. The hint changes no order: a call due
    // earlier is placed as insert() would, and an equal one still goes to
    // the end of its equal range.
    m_Queue->calls.insert(m_Queue->calls.end(), call);
}

void DelayedCallManager::CancelCallDelayed(int32_t objectInstanceId, DelayedCallFunction callback,
                                           DelayedCallPredicate predicate, void* argument)
{
    m_Queue->EraseMatching(objectInstanceId, [&](const DelayedCall& call) {
        return call.callback == callback && (!predicate || predicate(call.userData, argument));
    });
}

void DelayedCallManager::CancelAllCallDelayed(int32_t objectInstanceId, DelayedCallFunction a, DelayedCallFunction b)
{
    m_Queue->EraseMatching(objectInstanceId,
                           [&](const DelayedCall& call) { return call.callback == a || call.callback == b; });
}

void SetDelayedCallPassHook(DelayedCallPassHook hook)
{
    s_PassHook.store(hook, std::memory_order_release);
}

void DelayedCallManager::Update(int mask)
{
    Queue& queue = *m_Queue;
    // A pass started from a callback would move the outer pass's position.
    if (queue.inPass)
        return;
    if (DelayedCallPassHook hook = s_PassHook.load(std::memory_order_acquire))
        hook();
    DelayedCallTimeSource& time = GetDelayedCallTimeSource();
    const double now = time.GetCurrentTime();
    const int frame = time.GetFrameCount();
    ++m_PassCounter;
    queue.inPass = true;

    Queue::Calls& calls = queue.calls;
    auto it = calls.begin();
    while (it != calls.end())
    {
        if (now < it->dueTime)
            break;  // every later call is later still
        queue.next = std::next(it);
        if ((it->mode & mask) == 0 || it->passStamp == m_PassCounter || frame < it->earliestFrame)
        {
            it = queue.next;
            continue;
        }
        Object* object = FindLoadedObject(it->objectId);
        if (!object)
        {
            queue.Erase(it, true);
            it = queue.next;
            continue;
        }

        DelayedCall call = *it;
        queue.Erase(it, false);
        if (call.repeat)
        {
            if (call.runsPass != m_PassCounter)
            {
                call.runsPass = m_PassCounter;
                call.runsInPass = 0;
            }
            ++call.runsInPass;
            const double previousDue = call.dueTime;
            call.dueTime = previousDue + double(call.repeatRate);
            if (call.mode & kWaitForNextFrame)
                call.earliestFrame = frame + 1;
            // Catch-up: a call still due runs again in this pass, as long as
            // its due time advanced (a rate that does not move it, negative
            // or too small for the clock, would repeat forever) and it has
            // not used up its runs for the pass. Otherwise it waits for the
            // next pass, owing the runs it missed.
            if (!(call.dueTime > previousDue) || call.runsInPass >= kMaxRunsPerPass)
                call.passStamp = m_PassCounter;
            const auto inserted = calls.insert(call);
            // Nothing lies between the erased call and the next position, so
            // a copy that landed right before it is the one to visit next.
            if (std::next(inserted) == queue.next)
                queue.next = inserted;
            call.callback(object, call.userData);
        }
        else
        {
            call.callback(object, call.userData);
            RunCleanup(call);
        }
        it = queue.next;
    }
    queue.next = calls.end();
    queue.inPass = false;
}

size_t DelayedCallManager::GetQueuedCallCount() const
{
    return m_Queue->calls.size();
}

DelayedCallManager* GetDelayedCallManager()
{
    return GetManagerByIndexTyped<DelayedCallManager>(kDelayedCallManagerSlot);
}

// --- Delayed destroy ---

namespace
{
void DestroyDelayedCallback(Object* object, void*)
{
    DestroyObjectHighLevel(object, false);
}
}  // namespace

void DestroyObjectDelayed(Object* object, float delaySeconds)
{
    if (DelayedCallManager* manager = GetDelayedCallManager())
        manager->CallDelayed(&DestroyDelayedCallback, object, delaySeconds, nullptr, 0.0f, nullptr,
                             kDelayedDestroyMode);
}

// --- Class binding ---

namespace
{
constexpr ClassBinding kDelayedCallManagerBinding = BindClass<DelayedCallManager>();
}  // namespace

const ClassBinding& GetDelayedCallManagerClassBinding()
{
    return kDelayedCallManagerBinding;
}
