#include "Classes/Vorna/Sensors.h"

#include <memory>

#include "Classes/Vorna/AccelerometerFrequency.h"
#include "Classes/Vorna/ContentOrientation.h"
#include "Classes/Vorna/Location.h"
#include "Kits/Host/HostMotion.h"
#include "Runtime/Platform/InputEntryPoints.h"

namespace
{
// The scripts of this player never ask for the gyroscope, and its updates
// cost power on every frame, so the start-up leaves them off.
constexpr bool kUseGyroscope = false;

struct SensorState
{
    // The queue outlives the manager's updates: the manager goes first.
    std::unique_ptr<HostOperationQueue> queue;
    std::unique_ptr<HostMotionManager> manager;
    float gyroUpdateIntervalSeconds = 0.0f;
    int (*frequencySource)() = nullptr;
};

SensorState& State()
{
    static SensorState s_State;
    return s_State;
}

int AccelerometerFrequency()
{
    int (*source)() = State().frequencySource;
    return source ? source() : VornaGetAccelerometerFrequency();
}

/// Runs on the motion queue's thread.
void VornaAccelerometerHandler(const HostAccelerometerData* sample, const HostMotionError* /*error*/)
{
    const HostAccelerometerData data = sample ? *sample : HostAccelerometerData{};
    const OrientedVector a = OrientVector(float(data.acceleration.x), float(data.acceleration.y),
                                          float(data.acceleration.z), VornaGetContentOrientation());
    VornaQueueAccelerometerSample(a.x, a.y, a.z, data.timestamp);
}

OrientedVector Narrow(const HostMotionVector& v)
{
    return {float(v.x), float(v.y), float(v.z)};
}

using VectorEntry = void (*)(float, float, float);

void SetOriented(VectorEntry entry, const OrientedVector& v, int orientation)
{
    const OrientedVector turned = OrientVector(v.x, v.y, v.z, orientation);
    entry(turned.x, turned.y, turned.z);
}
}  // namespace

void VornaInitSensorDefaults()
{
    ResetLocationState();
}

void VornaStartMotionSensors()
{
    SensorState& state = State();
    if (!state.queue)
        state.queue = std::make_unique<HostOperationQueue>();
    const bool managerExisted = state.manager != nullptr;
    if (!managerExisted)
        state.manager = std::make_unique<HostMotionManager>();
    HostMotionManager& manager = *state.manager;

    if (kUseGyroscope)
    {
        if (manager.IsGyroAvailable())
        {
            manager.SetGyroUpdateInterval(state.gyroUpdateIntervalSeconds);
            manager.StartGyroUpdates();
        }
        if (manager.IsDeviceMotionAvailable())
        {
            manager.SetDeviceMotionUpdateInterval(state.gyroUpdateIntervalSeconds);
            manager.StartDeviceMotionUpdates();
        }
    }
    if (managerExisted)
        return;

    const int frequency = AccelerometerFrequency();
    if (manager.IsAccelerometerAvailable() && frequency >= 1)
    {
        manager.StartAccelerometerUpdates(*state.queue, VornaAccelerometerHandler);
        manager.SetAccelerometerUpdateInterval(1.0 / frequency);
    }
}

void VornaStopMotionSensors()
{
    SensorState& state = State();
    if (state.manager)
    {
        state.manager->StopGyroUpdates();
        state.manager->StopDeviceMotionUpdates();
        state.manager->StopAccelerometerUpdates();
    }
    state.manager.reset();
    state.queue.reset();
}

void VornaReadMotionSensors()
{
    OrientedVector gyroRate{0, 0, 0};
    OrientedVector motionRate{0, 0, 0};
    OrientedVector userAcceleration{0, 0, 0};
    OrientedVector gravity{0, 0, 0};
    OrientedQuaternion attitude{0, 0, 0, 1};

    if (const HostMotionManager* manager = State().manager.get())
    {
        if (const auto gyro = manager->GetGyroData())
            gyroRate = Narrow(gyro->rotationRate);
        if (const auto motion = manager->GetDeviceMotion())
        {
            // A motion without a reference frame yet has no attitude at all,
            // not the identity.
            attitude = OrientedQuaternion{0, 0, 0, 0};
            if (motion->attitude)
            {
                const HostMotionQuaternion& q = *motion->attitude;
                attitude = OrientedQuaternion{float(q.x), float(q.y), float(q.z), float(q.w)};
            }
            motionRate = Narrow(motion->rotationRate);
            userAcceleration = Narrow(motion->userAcceleration);
            gravity = Narrow(motion->gravity);
        }
    }

    const int orientation = VornaGetContentOrientation();
    SetOriented(VornaSetGyroRotationRate, gyroRate, orientation);
    SetOriented(VornaSetGyroRotationRateUnbiased, motionRate, orientation);
    SetOriented(VornaSetUserAcceleration, userAcceleration, orientation);
    SetOriented(VornaSetGravity, gravity, orientation);
    const OrientedQuaternion turned = OrientAttitude(attitude, orientation);
    VornaSetAttitude(turned.x, turned.y, turned.z, turned.w);
}

HostMotionManager* GetShellMotionManager()
{
    return State().manager.get();
}

void SetAccelerometerFrequencySource(int (*source)())
{
    State().frequencySource = source;
}
