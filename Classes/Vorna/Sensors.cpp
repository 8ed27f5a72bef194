#include "Classes/Vorna/Sensors.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "Classes/Vorna/AccelerometerFrequency.h"
#include "Classes/Vorna/ContentOrientation.h"
#include "Classes/Vorna/Location.h"
#include "Kits/Host/HostMotion.h"
#include "Runtime/Platform/InputEntryPoints.h"
#include "Runtime/Platform/MotionState.h"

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

/// One tick's readings, before they are turned into the content orientation.
struct MotionReadings
{
    OrientedVector gyroRate{0, 0, 0};
    OrientedVector motionRate{0, 0, 0};
    OrientedVector userAcceleration{0, 0, 0};
    OrientedVector gravity{0, 0, 0};
    OrientedQuaternion attitude{0, 0, 0, 1};
    int orientation = 0;
};
static_assert(std::is_trivially_copyable_v<MotionReadings> && std::is_trivially_copyable_v<MotionState>,
              "readings and motion state are compared bit for bit");

/// What the last tick handed over, and from which readings. Most ticks read
/// the same values again (no sensor runs, or it has not updated): when the
/// readings and the orientation are unchanged and the motion state still
/// holds what was handed over, the tick has nothing to do.
struct LastHandOver
{
    bool valid = false;
    MotionReadings readings;
    MotionState handedOver;
};

LastHandOver s_Last;

/// Bit for bit, eight bytes at a time (and a last word): small enough to
/// compare inline, where a library memcmp would cost more than the values
/// do. Word by word, an odd count of words does not vectorise.
template <class T>
bool SameBits(const T& a, const T& b)
{
    static_assert(sizeof(T) % sizeof(uint32_t) == 0, "compared as whole words");
    const auto* bytesA = reinterpret_cast<const unsigned char*>(&a);
    const auto* bytesB = reinterpret_cast<const unsigned char*>(&b);
    uint64_t differ = 0;
    size_t at = 0;
    for (; at + sizeof(uint64_t) <= sizeof(T); at += sizeof(uint64_t))
    {
        uint64_t wordA;
        uint64_t wordB;
        std::memcpy(&wordA, bytesA + at, sizeof(wordA));
        std::memcpy(&wordB, bytesB + at, sizeof(wordB));
        differ |= wordA ^ wordB;
    }
    if constexpr (sizeof(T) % sizeof(uint64_t) != 0)
    {
        uint32_t wordA;
        uint32_t wordB;
        std::memcpy(&wordA, bytesA + at, sizeof(wordA));
        std::memcpy(&wordB, bytesB + at, sizeof(wordB));
        differ |= wordA ^ wordB;
    }
    return differ == 0;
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
    MotionReadings readings;
    if (const HostMotionManager* manager = State().manager.get())
    {
        if (const auto gyro = manager->GetGyroData())
            readings.gyroRate = Narrow(gyro->rotationRate);
        if (const auto motion = manager->GetDeviceMotion())
        {
            // A motion without a reference frame yet has no attitude at all,
            // not the identity.
            readings.attitude = OrientedQuaternion{0, 0, 0, 0};
            if (motion->attitude)
            {
                const HostMotionQuaternion& q = *motion->attitude;
                readings.attitude = OrientedQuaternion{float(q.x), float(q.y), float(q.z), float(q.w)};
            }
            readings.motionRate = Narrow(motion->rotationRate);
            readings.userAcceleration = Narrow(motion->userAcceleration);
            readings.gravity = Narrow(motion->gravity);
        }
    }
    readings.orientation = VornaGetContentOrientation();
    if (s_Last.valid && SameBits(readings, s_Last.readings) && SameBits(GetMotionState(), s_Last.handedOver))
        return;

    const int orientation = readings.orientation;
    SetOriented(VornaSetGyroRotationRate, readings.gyroRate, orientation);
    SetOriented(VornaSetGyroRotationRateUnbiased, readings.motionRate, orientation);
    SetOriented(VornaSetUserAcceleration, readings.userAcceleration, orientation);
    SetOriented(VornaSetGravity, readings.gravity, orientation);
    const OrientedQuaternion turned = OrientAttitude(readings.attitude, orientation);
    VornaSetAttitude(turned.x, turned.y, turned.z, turned.w);
    s_Last.valid = true;
    s_Last.readings = readings;
    s_Last.handedOver = GetMotionState();
}

HostMotionManager* GetShellMotionManager()
{
    return State().manager.get();
}

void SetAccelerometerFrequencySource(int (*source)())
{
    State().frequencySource = source;
}
