#pragma once
// The device's motion sensors: a motion manager in the platform's shape and
// the simulated hardware behind it.
//
// The hardware is process-wide. Its flags say which sensors the device has;
// what it measures comes from whoever plays the device: the scripted input
// (through HostMotionFeed, an input sink), a window's tilt keys, or a test.
// - Accelerometer samples are pushed: each goes to every motion manager whose
//   accelerometer updates run, and reaches that manager's handler on the
//   operation queue the updates were started with (a background thread).
// - Gyroscope and device-motion readings are pulled: the hardware keeps the
//   latest, and a manager reports it while its matching updates run.
//
// A motion manager is used from the main thread; the feed functions may be
// called from any thread.
#include <functional>
#include <memory>
#include <optional>

#include "Kits/Host/HostApplication.h"

struct HostMotionVector
{
    double x = 0.0, y = 0.0, z = 0.0;
};

struct HostMotionQuaternion
{
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};

/// One accelerometer sample: acceleration in units of gravity, device axes
/// (x to the right, y up the screen, z out of it); the timestamp in seconds
/// of the sensor's clock.
struct HostAccelerometerData
{
    HostMotionVector acceleration;
    double timestamp = 0.0;
};

struct HostGyroData
{
    HostMotionVector rotationRate;  // radians per second, bias included
};

struct HostDeviceMotion
{
    /// None when the sensor fusion has no reference frame yet.
    std::optional<HostMotionQuaternion> attitude;
    HostMotionVector rotationRate;  // radians per second, bias removed
    HostMotionVector userAcceleration;  // units of gravity, gravity removed
    HostMotionVector gravity;  // units of gravity
};

/// Why a sensor delivered no sample.
struct HostMotionError
{
    int code = 0;
};

// --- Operation queue ---

/// Runs operations one at a time, in the order added, on its own thread.
/// Destruction finishes the operations already added, then joins.
class HostOperationQueue
{
public:
    using Operation = std::function<void()>;

    HostOperationQueue();
    ~HostOperationQueue();
    HostOperationQueue(const HostOperationQueue&) = delete;
    HostOperationQueue& operator=(const HostOperationQueue&) = delete;

    /// Any thread.
    void AddOperation(Operation operation);
    /// Blocks until every operation added so far has run. Not from an
    /// operation of this queue.
    void WaitUntilAllOperationsAreFinished();
    /// Whether the calling thread is this queue's thread.
    bool IsCurrentThread() const;

private:
    struct State;
    std::unique_ptr<State> m_State;
};

// --- Motion manager ---

class HostMotionManager
{
public:
    /// Sample or none (then the error says why), and an error or none.
    using AccelerometerHandler = std::function<void(const HostAccelerometerData* sample, const HostMotionError* error)>;

    HostMotionManager();
    /// Stops whatever updates still run.
    ~HostMotionManager();
    HostMotionManager(const HostMotionManager&) = delete;
    HostMotionManager& operator=(const HostMotionManager&) = delete;

    bool IsAccelerometerAvailable() const;
    bool IsGyroAvailable() const;
    bool IsDeviceMotionAvailable() const;

    /// Seconds between samples; the hardware's feed sets the pace, the
    /// interval is kept for whoever reads it back.
    void SetAccelerometerUpdateInterval(double seconds) { m_AccelerometerInterval = seconds; }
    double GetAccelerometerUpdateInterval() const { return m_AccelerometerInterval; }
    void SetGyroUpdateInterval(double seconds) { m_GyroInterval = seconds; }
    double GetGyroUpdateInterval() const { return m_GyroInterval; }
    void SetDeviceMotionUpdateInterval(double seconds) { m_DeviceMotionInterval = seconds; }
    double GetDeviceMotionUpdateInterval() const { return m_DeviceMotionInterval; }

    /// Samples fed from now on reach the handler on the queue (not owned; it
    /// must outlive the updates). Starting again replaces queue and handler.
    /// Does nothing on a device without an accelerometer.
    void StartAccelerometerUpdates(HostOperationQueue& queue, AccelerometerHandler handler);
    void StopAccelerometerUpdates();
    bool IsAccelerometerActive() const;

    /// Do nothing on a device without the sensor.
    void StartGyroUpdates();
    void StopGyroUpdates();
    bool IsGyroActive() const { return m_GyroActive; }
    void StartDeviceMotionUpdates();
    void StopDeviceMotionUpdates();
    bool IsDeviceMotionActive() const { return m_DeviceMotionActive; }

    /// The hardware's latest reading while the matching updates run and the
    /// hardware has measured something; none otherwise.
    std::optional<HostGyroData> GetGyroData() const;
    std::optional<HostDeviceMotion> GetDeviceMotion() const;

private:
    double m_AccelerometerInterval = 0.01;
    double m_GyroInterval = 0.01;
    double m_DeviceMotionInterval = 0.01;
    bool m_GyroActive = false;
    bool m_DeviceMotionActive = false;
};

// --- The hardware ---

struct HostMotionHardware
{
    bool hasAccelerometer = true;
    bool hasGyro = true;
    bool hasDeviceMotion = true;
};

HostMotionHardware HostGetMotionHardware();
/// Sensors a device lacks are not started; updates already running on one
/// keep running.
void HostSetMotionHardware(const HostMotionHardware& hardware);

/// One accelerometer sample to every running accelerometer update. Any thread.
void HostFeedAccelerometer(const HostAccelerometerData& sample);
/// A failed reading: every running accelerometer update's handler gets no
/// sample and the error. Any thread.
void HostFeedAccelerometerError(const HostMotionError& error);
/// The gyroscope's and the sensor fusion's latest readings. Any thread.
void HostFeedGyro(const HostGyroData& data);
void HostFeedDeviceMotion(const HostDeviceMotion& motion);

/// A device with every sensor and no readings; updates of live managers stop
/// receiving samples (tests).
void HostResetMotionHardware();

/// Plays the host's accelerometer input (scripted lines, tilt) into the
/// hardware. Add it to the application's input sinks.
class HostMotionFeed : public HostInputSink
{
public:
    void OnAcceleration(const HostAcceleration& sample) override;
};
