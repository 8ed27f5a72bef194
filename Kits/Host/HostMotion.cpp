/*
 * Runs queued operations on a worker thread and passes simulated sensor readings to motion
 * managers. Accelerometer samples are pushed: a feed call goes through Dispatch, which queues one
 * handler call per subscriber, and the queue's thread makes that call later. Gyroscope and
 * device-motion readings are stored as the latest value and read back on request, if the manager
 * has its matching updates switched on. Flags, readings and subscribers sit in one process-wide
 * record behind one mutex, while each queue has a mutex of its own.
 */
#include "Kits/Host/HostMotion.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// --- Operation queue ---

struct HostOperationQueue::State
{
    std::mutex mutex;
    std::condition_variable wake;
    // Signalled when the worker finishes an operation and finds nothing left to run.
    std::condition_variable idle;
    std::deque<Operation> operations;
    bool running = false;  // an operation runs outside the lock
    bool stopping = false;
    std::thread thread;

    // The worker's loop. It holds the mutex except while it sleeps or runs an operation.
    void Work()
    {
        std::unique_lock lock(mutex);
        for (;;)
        {
            wake.wait(lock, [&] { return stopping || !operations.empty(); });
            // Only stopping can wake the worker with an empty queue. If stopping is set while
            // three operations wait, the loop still runs all three before it returns here.
            if (operations.empty())
                return;  // stopping, and everything added has run
            Operation operation = std::move(operations.front());
            operations.pop_front();
            // The operation has already left the deque, so without this flag a waiter would see an
            // empty queue and return while the operation still runs.
            running = true;
            // Unlocked so that the operation can add further operations to this queue and other
            // threads are not held up while it runs.
            lock.unlock();
            operation();
            lock.lock();
            running = false;
            // An operation may have added another, in which case the queue is not idle yet and
            // waiters sleep on.
            if (operations.empty())
                idle.notify_all();
        }
    }
};

HostOperationQueue::HostOperationQueue() : m_State(std::make_unique<State>())
{
    // The thread starts only once the state is fully built, and it captures the state's address,
    // which stays fixed on the heap.
    m_State->thread = std::thread([state = m_State.get()] { state->Work(); });
}

HostOperationQueue::~HostOperationQueue()
{
    {
        // Set under the mutex so the worker cannot miss the wake-up between testing its condition
        // and going to sleep.
        std::lock_guard lock(m_State->mutex);
        m_State->stopping = true;
    }
    m_State->wake.notify_one();
    // Blocks until the remaining operations have run. The queue must not be destroyed from one of
    // its own operations, since a thread cannot join itself.
    m_State->thread.join();
}

void HostOperationQueue::AddOperation(Operation operation)
{
    // An empty function is dropped here, as calling it on the worker would throw.
    if (!operation)
        return;
    {
        std::lock_guard lock(m_State->mutex);
        m_State->operations.push_back(std::move(operation));
    }
    m_State->wake.notify_one();
}

void HostOperationQueue::WaitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(m_State->mutex);
    // Operations added during the wait, by running operations or other threads, prolong it too.
    m_State->idle.wait(lock, [&] { return m_State->operations.empty() && !m_State->running; });
}

bool HostOperationQueue::IsCurrentThread() const
{
    return std::this_thread::get_id() == m_State->thread.get_id();
}

// --- The hardware ---

namespace
{
struct AccelerometerSubscriber
{
    // Serves only as the key for finding the entry and is not dereferenced.
    const HostMotionManager* manager;
    HostOperationQueue* queue;
    HostMotionManager::AccelerometerHandler handler;
};

struct Hardware
{
    // Feeds come from any thread; managers start and stop on the main thread.
    std::mutex mutex;
    HostMotionHardware flags;
    std::optional<HostGyroData> gyro;
    std::optional<HostDeviceMotion> deviceMotion;
    // Holds at most one entry per manager, so a sample reaches a manager's handler once.
    std::vector<AccelerometerSubscriber> subscribers;
};

Hardware& TheHardware()
{
    // Never destroyed: a motion manager that lives in another static object
    // unsubscribes in its destructor at exit, which may run after this
    // file's statics are gone.
    static Hardware* s_Hardware = new Hardware;
    return *s_Hardware;
}

// The caller must hold the hardware mutex, and keep it for as long as it uses the iterator.
std::vector<AccelerometerSubscriber>::iterator FindSubscriber(Hardware& hardware, const HostMotionManager* manager)
{
    return std::find_if(hardware.subscribers.begin(), hardware.subscribers.end(),
                        [&](const AccelerometerSubscriber& s) { return s.manager == manager; });
}

// The member pointer picks which flag to read. This takes the hardware mutex, so it must not be
// called with that mutex held.
bool HasSensor(bool HostMotionHardware::*sensor)
{
    Hardware& hardware = TheHardware();
    std::lock_guard lock(hardware.mutex);
    return hardware.flags.*sensor;
}

/// Hands each running accelerometer update its own call on its own queue.
/// The operations carry copies of the handlers, so a manager that stops
/// (or goes away) while they wait leaves nothing dangling behind.
void Dispatch(const std::optional<HostAccelerometerData>& sample, const std::optional<HostMotionError>& error)
{
    Hardware& hardware = TheHardware();
    // Held for the whole loop, so once a manager's stop call has returned, no later dispatch
    // touches its queue. Handlers run on the queue's thread without this lock and may therefore
    // start or stop updates themselves.
    std::lock_guard lock(hardware.mutex);
    for (const AccelerometerSubscriber& subscriber : hardware.subscribers)
    {
        // Sample and error are copied into the operation, and the handler gets pointers to those
        // copies, valid only during the call.
        subscriber.queue->AddOperation([handler = subscriber.handler, sample, error]
                                       { handler(sample ? &*sample : nullptr, error ? &*error : nullptr); });
    }
}
}  // namespace

HostMotionHardware HostGetMotionHardware()
{
    Hardware& hardware = TheHardware();
    std::lock_guard lock(hardware.mutex);
    return hardware.flags;
}

void HostSetMotionHardware(const HostMotionHardware& flags)
{
    Hardware& hardware = TheHardware();
    std::lock_guard lock(hardware.mutex);
    hardware.flags = flags;
}

void HostFeedAccelerometer(const HostAccelerometerData& sample)
{
    Dispatch(sample, std::nullopt);
}

void HostFeedAccelerometerError(const HostMotionError& error)
{
    Dispatch(std::nullopt, error);
}

void HostFeedGyro(const HostGyroData& data)
{
    Hardware& hardware = TheHardware();
    std::lock_guard lock(hardware.mutex);
    hardware.gyro = data;
}

void HostFeedDeviceMotion(const HostDeviceMotion& motion)
{
    Hardware& hardware = TheHardware();
    std::lock_guard lock(hardware.mutex);
    hardware.deviceMotion = motion;
}

void HostResetMotionHardware()
{
    Hardware& hardware = TheHardware();
    std::lock_guard lock(hardware.mutex);
    // Managers keep their own gyroscope and device-motion switches, so one that was active reports
    // nothing until the next feed and then delivers readings again.
    hardware.flags = HostMotionHardware{};
    hardware.gyro.reset();
    hardware.deviceMotion.reset();
    hardware.subscribers.clear();
}

// --- Motion manager ---

HostMotionManager::HostMotionManager() = default;

HostMotionManager::~HostMotionManager()
{
    // The subscriber list holds this object's address, which must be gone before the memory can be
    // reused by another manager.
    StopAccelerometerUpdates();
}

bool HostMotionManager::IsAccelerometerAvailable() const
{
    return HasSensor(&HostMotionHardware::hasAccelerometer);
}

bool HostMotionManager::IsGyroAvailable() const
{
    return HasSensor(&HostMotionHardware::hasGyro);
}

bool HostMotionManager::IsDeviceMotionAvailable() const
{
    return HasSensor(&HostMotionHardware::hasDeviceMotion);
}

void HostMotionManager::StartAccelerometerUpdates(HostOperationQueue& queue, AccelerometerHandler handler)
{
    if (!handler)
        return;
    Hardware& hardware = TheHardware();
    std::lock_guard lock(hardware.mutex);
    // Reads the flag directly because IsAccelerometerAvailable would lock the same non-recursive
    // mutex again.
    if (!hardware.flags.hasAccelerometer)
        return;
    auto it = FindSubscriber(hardware, this);
    if (it != hardware.subscribers.end())
        *it = AccelerometerSubscriber{this, &queue, std::move(handler)};
    else
        hardware.subscribers.push_back(AccelerometerSubscriber{this, &queue, std::move(handler)});
}

void HostMotionManager::StopAccelerometerUpdates()
{
    Hardware& hardware = TheHardware();
    std::lock_guard lock(hardware.mutex);
    // Finding no entry is normal: updates may never have started, or a hardware reset may have
    // cleared the list.
    auto it = FindSubscriber(hardware, this);
    if (it != hardware.subscribers.end())
        hardware.subscribers.erase(it);
}

bool HostMotionManager::IsAccelerometerActive() const
{
    Hardware& hardware = TheHardware();
    std::lock_guard lock(hardware.mutex);
    // Being in the list is the only record of running updates, so a hardware reset turns this
    // false as well.
    return FindSubscriber(hardware, this) != hardware.subscribers.end();
}

void HostMotionManager::StartGyroUpdates()
{
    if (IsGyroAvailable())
        m_GyroActive = true;
}

void HostMotionManager::StopGyroUpdates()
{
    m_GyroActive = false;
}

void HostMotionManager::StartDeviceMotionUpdates()
{
    if (IsDeviceMotionAvailable())
        m_DeviceMotionActive = true;
}

void HostMotionManager::StopDeviceMotionUpdates()
{
    m_DeviceMotionActive = false;
}

std::optional<HostGyroData> HostMotionManager::GetGyroData() const
{
    // The switch is checked first, so a stopped manager returns nothing even when the hardware
    // holds a reading.
    if (!m_GyroActive)
        return std::nullopt;
    Hardware& hardware = TheHardware();
    std::lock_guard lock(hardware.mutex);
    return hardware.gyro;
}

std::optional<HostDeviceMotion> HostMotionManager::GetDeviceMotion() const
{
    if (!m_DeviceMotionActive)
        return std::nullopt;
    Hardware& hardware = TheHardware();
    std::lock_guard lock(hardware.mutex);
    return hardware.deviceMotion;
}

// --- Feed ---

void HostMotionFeed::OnAcceleration(const HostAcceleration& sample)
{
    HostFeedAccelerometer(HostAccelerometerData{{sample.x, sample.y, sample.z}, sample.timestamp});
}
