#include "Runtime/Scene/DelayedCallManager.h"

#include <atomic>
#include <cmath>
#include <algorithm>
#include <iterator>
#include <map>
#include <new>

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
    bool erased;            // a slot left behind in its run; skipped, reclaimed later
    void* userData;
    DelayedCallFunction callback;
    DelayedCallCleanupFunction cleanup;  // may be null
};

void RunCleanup(const DelayedCall& call)
{
    if (call.cleanup && call.userData)
        call.cleanup(call.userData);
}

/// The calls of one due time, in the order they were queued: a ring of
/// slots addressed by ever-growing positions, so that a position held by a
/// pass stays valid while the ring grows under it. Erased calls leave their
/// slot behind until the head passes it or the run is compacted.
struct CallRun
{
    DelayedCall* slots = nullptr;
    uint64_t capacity = 0;  // a power of two, or 0
    uint64_t head = 0;      // the first position that may hold a queued call
    uint64_t tail = 0;      // one past the last call
    size_t live = 0;        // calls still queued between head and tail

    DelayedCall& At(uint64_t position) { return slots[position & (capacity - 1)]; }
    size_t Erased() const { return size_t(tail - head) - live; }
};

// A run is compacted once it holds more erased slots than calls (and not
// just a few): the copy is paid for by the erasures.
constexpr size_t kCompactMinErased = 64;
constexpr uint64_t kFirstRunCapacity = 8;
// Slot arrays of emptied runs kept for the next runs: each frame empties the
// run of the calls due at its start and fills the run of the next frame's.
constexpr int kSpareSlotArrays = 4;
}  // namespace

// The queue is ordered by due time, and equal due times keep queuing order
// (a new call goes after the calls already queued with that time): each due
// time has one run of calls in a map keyed by the time, so a call is queued
// and taken by a push and a step, where a tree of calls rebalanced on every
// one. A pass walks the runs in time order and each run front to back,
// re-reading the run's end after each callback: a call queued at or after
// the pass's position is visited in this pass, one queued before it is not,
// exactly as in a single ordered sequence.
struct DelayedCallManager::Queue
{
    using Runs = std::map<double, CallRun, std::less<double>, NodeAllocator<std::pair<const double, CallRun>>>;
    Runs runs;
    Runs::iterator lastUsed = runs.end();  // the run the last call went into: most calls follow one another there
    CallRun* passRun = nullptr;            // the run the running pass walks: never compacted or dropped under it
    size_t count = 0;
    bool inPass = false;

    struct Spare
    {
        DelayedCall* slots = nullptr;
        uint64_t capacity = 0;
    };
    Spare spares[kSpareSlotArrays];

    Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    ~Queue()
    {
        for (auto& [dueTime, run] : runs)
            FreeSlots(run.slots);
        for (Spare& spare : spares)
            FreeSlots(spare.slots);
    }

    static void FreeSlots(DelayedCall* slots)
    {
        if (slots)
            FreeObjectMemory(slots, kMemManager);
    }

    /// An array for at least capacity slots: the smallest spare that fits,
    /// else a new one. Null when there is no memory.
    DelayedCall* TakeSlots(uint64_t& inOutCapacity)
    {
        Spare* best = nullptr;
        for (Spare& spare : spares)
            if (spare.slots && spare.capacity >= inOutCapacity && (!best || spare.capacity < best->capacity))
                best = &spare;
        if (best)
        {
            DelayedCall* slots = best->slots;
            inOutCapacity = best->capacity;
            *best = Spare{};
            return slots;
        }
        return static_cast<DelayedCall*>(
            AllocateObjectMemory(size_t(inOutCapacity) * sizeof(DelayedCall), alignof(DelayedCall), kMemManager));
    }

    /// Keeps an array for later runs in place of the smallest spare, or
    /// frees it.
    void GiveSlots(DelayedCall* slots, uint64_t capacity)
    {
        if (!slots)
            return;
        Spare* smallest = &spares[0];
        for (Spare& spare : spares)
            if (spare.capacity < smallest->capacity)
                smallest = &spare;
        if (smallest->capacity >= capacity)
        {
            FreeSlots(slots);
            return;
        }
        FreeSlots(smallest->slots);
        *smallest = Spare{slots, capacity};
    }

    /// Moves the run's calls into an array of newCapacity slots at the same
    /// positions (erased slots with them when keepErased, for a run a pass
    /// stands in), or packed from the head otherwise.
    void Relayout(CallRun& run, uint64_t newCapacity, bool keepErased)
    {
        DelayedCall* slots = TakeSlots(newCapacity);
        if (!slots)
            throw std::bad_alloc();
        const uint64_t mask = newCapacity - 1;
        uint64_t tail = run.head;
        for (uint64_t position = run.head; position < run.tail; ++position)
        {
            const DelayedCall& call = run.At(position);
            if (keepErased)
                slots[position & mask] = call;
            else if (!call.erased)
                slots[tail++ & mask] = call;
        }
        if (keepErased)
            tail = run.tail;
        GiveSlots(run.slots, run.capacity);
        run.slots = slots;
        run.capacity = newCapacity;
        run.tail = tail;
    }

    /// The slot of a new call due at dueTime, after the calls queued with
    /// that time; the caller fills it in whole before anything else touches
    /// the queue.
    DelayedCall& Emplace(double dueTime)
    {
        Runs::iterator it = lastUsed;
        if (it == runs.end() || it->first < dueTime || dueTime < it->first)
            it = runs.try_emplace(runs.end(), dueTime);  // the end first: later calls come last
        CallRun& run = it->second;
        if (run.tail - run.head == run.capacity)
            Relayout(run, run.capacity ? run.capacity * 2 : kFirstRunCapacity, true);
        ++run.live;
        ++count;
        lastUsed = it;
        return run.At(run.tail++);
    }

    /// Takes the call at position out of its run; no clean-up.
    void MarkErased(CallRun& run, uint64_t position)
    {
        --run.live;
        --count;
        // Slots before the head are never read again, so the usual case,
        // the head's own call, leaves its slot untouched.
        if (position != run.head)
        {
            run.At(position).erased = true;
            return;
        }
        ++run.head;
        while (run.head < run.tail && run.At(run.head).erased)
            ++run.head;
    }

    /// Drops an emptied run, or compacts one that holds mostly erased
    /// slots; never the run a pass stands in.
    void Tidy(Runs::iterator it)
    {
        CallRun& run = it->second;
        if (&run == passRun)
            return;
        if (run.live == 0)
        {
            if (it == lastUsed)
                lastUsed = runs.end();
            GiveSlots(run.slots, run.capacity);
            runs.erase(it);
        }
        else if (run.Erased() >= kCompactMinErased && run.Erased() > run.live)
            Relayout(run, run.capacity, false);
    }

    /// Erases the object's calls that match, in queue order; their
    /// clean-ups run once all of them are out, so that a clean-up which
    /// schedules or cancels calls cannot pull the walk's position away.
    template <class Match>
    void EraseMatching(int32_t objectId, Match match)
    {
        dynamic_array<DelayedCall> erased(kMemTempAlloc);
        for (auto it = runs.begin(); it != runs.end();)
        {
            auto following = std::next(it);
            CallRun& run = it->second;
            bool any = false;
            for (uint64_t position = run.head; position < run.tail; ++position)
            {
                const DelayedCall& call = run.At(position);
                if (!call.erased && call.objectId == objectId && match(call))
                {
                    erased.PushBack(call);
                    MarkErased(run, position);
                    any = true;
                }
            }
            if (any)
                Tidy(it);
            it = following;
        }
        for (const DelayedCall& call : erased)
            RunCleanup(call);
    }

    /// Every queued call in queue order.
    template <class Visit>
    void ForEach(Visit visit)
    {
        for (auto& [dueTime, run] : runs)
            for (uint64_t position = run.head; position < run.tail; ++position)
                if (!run.At(position).erased)
                    visit(run.At(position));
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
    std::unique_ptr<Queue> queue = std::move(m_Queue);
    m_Queue = std::make_unique<Queue>();
    queue->ForEach([](const DelayedCall& call) { RunCleanup(call); });
    queue.reset();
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
    // everything: one stored NaN breaks the ordering of the whole queue, and
    // every later call may then wait behind the longest wait. So a delay
    // that is not finite counts as 0, and a NaN repeat rate as no repeat.
    if (!std::isfinite(delaySeconds))
        delaySeconds = 0.0f;
    if (std::isnan(repeatRateSeconds))
        repeatRateSeconds = 0.0f;
    const double dueTime = time.GetCurrentTime() + (delaySeconds == 0.0f ? -1.0 : double(delaySeconds));
    const int32_t earliestFrame = (mode & kWaitForNextFrame) ? time.GetFrameCount() + 1 : -1;
    DelayedCall& call = m_Queue->Emplace(dueTime);
    call.dueTime = dueTime;
    call.earliestFrame = earliestFrame;
    call.mode = mode;
    call.repeatRate = repeatRateSeconds;
    call.objectId = object ? object->GetInstanceId() : 0;
    call.passStamp = m_PassCounter;
    call.runsPass = -1;
    call.runsInPass = 0;
    call.repeat = repeatRateSeconds != 0.0f;
    call.erased = false;
    call.userData = userData;
    call.callback = callback;
    call.cleanup = cleanup;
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
    const int32_t pass = ++m_PassCounter;
    queue.inPass = true;

    auto runIt = queue.runs.begin();
    // Every later run is later still once one is not due.
    while (runIt != queue.runs.end() && !(now < runIt->first))
    {
        CallRun& run = runIt->second;
        queue.passRun = &run;
        // Callbacks may queue calls into this run (it grows, its slots move)
        // and erase any call: the run is read afresh at every step. Slots
        // before the head are all erased. A call that joins this run during
        // the pass is one queued now or a repeat whose time did not advance:
        // both wait for the next pass, so the walk stops at the run's end as
        // the pass found it.
        const uint64_t end = run.tail;
        for (uint64_t position = run.head; position < end; position = std::max(position + 1, run.head))
        {
            const DelayedCall& slot = run.At(position);
            if (slot.erased || (slot.mode & mask) == 0 || slot.passStamp == pass || frame < slot.earliestFrame)
                continue;
            DelayedCall call = slot;
            queue.MarkErased(run, position);
            Object* object = FindLoadedObject(call.objectId);
            if (!object)
            {
                RunCleanup(call);
                continue;
            }
            if (call.repeat)
            {
                if (call.runsPass != pass)
                {
                    call.runsPass = pass;
                    call.runsInPass = 0;
                }
                ++call.runsInPass;
                const double previousDue = call.dueTime;
                call.dueTime = previousDue + double(call.repeatRate);
                if (call.mode & kWaitForNextFrame)
                    call.earliestFrame = frame + 1;
                // Catch-up: a call still due runs again in this pass (its
                // copy lands in a later run), as long as its due time
                // advanced (a rate that does not move it, negative or too
                // small for the clock, would repeat forever) and it has not
                // used up its runs for the pass. Otherwise it waits for the
                // next pass, owing the runs it missed.
                if (!(call.dueTime > previousDue) || call.runsInPass >= kMaxRunsPerPass)
                    call.passStamp = pass;
                queue.Emplace(call.dueTime) = call;
                call.callback(object, call.userData);
            }
            else
            {
                call.callback(object, call.userData);
                RunCleanup(call);
            }
        }
        queue.passRun = nullptr;
        // Runs queued during the pass after this one are visited too.
        auto following = std::next(runIt);
        queue.Tidy(runIt);
        runIt = following;
    }
    queue.inPass = false;
}

size_t DelayedCallManager::GetQueuedCallCount() const
{
    return m_Queue->count;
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
