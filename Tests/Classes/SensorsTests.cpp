/*
 * Covers the path of motion readings from the host's sensors to the engine, turned into the
 * content orientation. Accelerometer samples arrive on a motion queue and are turned one by one
 * into the accelerometer input, while gyroscope and device motion values are polled by
 * VornaReadMotionSensors and written to the motion state. The plain turning functions are checked
 * first, then starting and stopping, both paths, and finally an orientation that changes while
 * samples arrive. The motion manager, orientation and inputs are global, so the fixture restores
 * them around each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <glm/gtc/quaternion.hpp>
#include <thread>
#include <vector>

#include "Classes/Vorna/ContentOrientation.h"
#include "Classes/Vorna/Sensors.h"
#include "Kits/Host/HostMotion.h"
#include "Runtime/Platform/AccelerometerQueue.h"
#include "Runtime/Platform/MotionState.h"

namespace
{
// The frequency source is a plain function, so the value it returns lives here, where a test can
// change it before starting the sensors.
int s_Frequency = 60;
int TestFrequency()
{
    return s_Frequency;
}

class SensorFixture : public testing::Test
{
protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }

    static void Restore()
    {
        // Stopping comes first because it runs the samples still queued; after the resets below, a
        // late sample would leak into the next test.
        VornaStopMotionSensors();
        HostResetMotionHardware();
        VornaSetContentOrientation(1);
        s_Frequency = 60;
        SetAccelerometerFrequencySource(TestFrequency);
        ResetAccelerometerInput();
        ResetMotionState();
    }
};

// Compares with a small tolerance, and treats -0 and 0 as equal, which matters because turning
// negates components that may be zero.
void ExpectVector(const Vector3f& actual, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(actual.x, x);
    EXPECT_FLOAT_EQ(actual.y, y);
    EXPECT_FLOAT_EQ(actual.z, z);
}

/// GLM keeps w first: glm::quat(w, x, y, z).
glm::quat ToGlm(const OrientedQuaternion& q)
{
    return glm::quat(q.w, q.x, q.y, q.z);
}
}  // namespace

// --- Turning into the content orientation ---

TEST(ContentOrientation, TurnsVectorsPerOrientationCode)
{
    // The turns only swap and negate x and y, so z stays 3: code 2 gives (-x, -y), code 3 gives
    // (-y, x) and code 4 gives (y, -x). For (1, 2, 3), code 3 therefore yields (-2, 1, 3).
    struct Case
    {
        int orientation;
        OrientedVector expected;
    };
    // (1, 2, 3) seen from each content orientation; codes without a turn
    // (0, 5 auto-rotation, out of range) leave it alone.
    const Case kCases[] = {
        {1, {1, 2, 3}}, {2, {-1, -2, 3}}, {3, {-2, 1, 3}}, {4, {2, -1, 3}},
        {0, {1, 2, 3}}, {5, {1, 2, 3}},   {-7, {1, 2, 3}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.orientation);
        const OrientedVector v = OrientVector(1, 2, 3, c.orientation);
        // Exact comparison is enough, since swapping and negating do not round.
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
        EXPECT_EQ(v.z, c.expected.z);
    }
}

TEST(ContentOrientation, StartsInPortraitAndKeepsWhatIsSet)
{
    VornaSetContentOrientation(4);
    EXPECT_EQ(VornaGetContentOrientation(), 4);
    // This test runs without the fixture, so it leaves the shared orientation at 1 for the tests
    // after it.
    VornaSetContentOrientation(1);
    EXPECT_EQ(VornaGetContentOrientation(), 1);
}

TEST(ContentOrientation, AttitudeProductMatchesGlm)
{
    // Written x, y, z, w, so the first entry is the identity.
    const OrientedQuaternion kAttitudes[] = {
        {0, 0, 0, 1},
        {0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f},
        {-0.5f, 0.5f, -0.5f, 0.5f},
        {0.70710677f, 0, 0, 0.70710677f},
        {0.1f, -0.9f, 0.3f, -0.2f},  // not of unit length: the product is plain algebra
        {0, 0, 0, 0},  // a device motion without attitude
    };
    // Includes codes 0 and 5, which have no turn and must leave the attitude as it is.
    for (int orientation = 0; orientation <= 5; ++orientation)
    {
        for (const OrientedQuaternion& q : kAttitudes)
        {
            SCOPED_TRACE(testing::Message()
                         << "orientation " << orientation << " q " << q.x << ' ' << q.y << ' ' << q.z << ' ' << q.w);
            // The attitude stands on the left and the content rotation on the right. Quaternion
            // products do not commute, so swapping them would give a different attitude.
            const glm::quat expected = ToGlm(q) * ToGlm(ContentRotation(orientation));
            const OrientedQuaternion actual = OrientAttitude(q, orientation);
            EXPECT_NEAR(actual.x, expected.x, 1e-6f);
            EXPECT_NEAR(actual.y, expected.y, 1e-6f);
            EXPECT_NEAR(actual.z, expected.z, 1e-6f);
            EXPECT_NEAR(actual.w, expected.w, 1e-6f);
        }
    }
}

TEST(ContentOrientation, RotationsAreTurnsAboutTheScreenNormal)
{
    // Each rotation is a unit quaternion about z: the angles the layout turns
    // through, half, quarter and three-quarter turns (up to sign).
    struct Case
    {
        int orientation;
        float degrees;
    };
    // Codes 3 and 4 turn in opposite directions: 270 and -270 degrees are a quarter turn apart
    // from upright on either side, and the dot product of their quaternions is 0, so mixing them
    // up fails.
    const Case kCases[] = {{1, 0}, {2, 180}, {3, 270}, {4, -270}, {0, 0}, {5, 0}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.orientation);
        const glm::quat expected = glm::angleAxis(glm::radians(c.degrees), glm::vec3(0, 0, 1));
        const glm::quat actual = ToGlm(ContentRotation(c.orientation));
        // A quaternion and its negative describe the same rotation, hence the absolute value.
        EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, 1e-6f);
        // The dot product alone could reach 1 with a quaternion that is too long, so the length is
        // checked as well.
        EXPECT_NEAR(glm::length(actual), 1.0f, 1e-6f);
    }
}

// --- Starting and stopping ---

TEST_F(SensorFixture, StartsAccelerometerOnlyForAFrequencyOfAtLeastOne)
{
    struct Case
    {
        int frequency;
        bool started;
    };
    // 1 is the lowest frequency that starts the accelerometer. The update interval is its
    // reciprocal, so 100 gives 0.01 seconds.
    const Case kCases[] = {{0, false}, {-30, false}, {1, true}, {60, true}, {100, true}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.frequency);
        s_Frequency = c.frequency;
        VornaStartMotionSensors();
        HostMotionManager* manager = GetShellMotionManager();
        // The manager exists even when the frequency keeps the accelerometer off.
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->IsAccelerometerActive(), c.started);
        if (c.started)
        {
            EXPECT_DOUBLE_EQ(manager->GetAccelerometerUpdateInterval(), 1.0 / c.frequency);
        }
        // Stopping releases the manager, so the next case builds a new one and reads the changed
        // frequency.
        VornaStopMotionSensors();
        EXPECT_EQ(GetShellMotionManager(), nullptr);
    }
}

TEST_F(SensorFixture, NeverStartsTheGyroscopeOrDeviceMotion)
{
    // All hardware is present, so an inactive gyroscope cannot be put down to a missing sensor.
    HostSetMotionHardware({true, true, true});
    VornaStartMotionSensors();
    VornaStartMotionSensors();  // a second start goes through the gyroscope step
                                // again
    HostMotionManager* manager = GetShellMotionManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->IsGyroActive());
    EXPECT_FALSE(manager->IsDeviceMotionActive());
}

TEST_F(SensorFixture, NoAccelerometerOnADeviceWithoutOne)
{
    // The first flag is the accelerometer. The frequency is still 60, so only the missing hardware
    // keeps it off.
    HostSetMotionHardware({false, true, true});
    VornaStartMotionSensors();
    ASSERT_NE(GetShellMotionManager(), nullptr);
    EXPECT_FALSE(GetShellMotionManager()->IsAccelerometerActive());
}

TEST_F(SensorFixture, ASecondStartKeepsTheManagerAndDoesNotRestartTheAccelerometer)
{
    VornaStartMotionSensors();
    HostMotionManager* manager = GetShellMotionManager();
    // Stopped directly on the manager, so that a restart by the second VornaStartMotionSensors
    // would show up as an active accelerometer.
    manager->StopAccelerometerUpdates();
    VornaStartMotionSensors();
    EXPECT_EQ(GetShellMotionManager(), manager);
    EXPECT_FALSE(manager->IsAccelerometerActive());
}

TEST_F(SensorFixture, StoppingEndsTheSamplesAndASecondStopIsHarmless)
{
    VornaStartMotionSensors();
    VornaStopMotionSensors();
    VornaStopMotionSensors();
    // Fed after the stop, so nothing is listening and the sample count stays at 0.
    HostFeedAccelerometer({{1, 0, 0}, 1.0});
    EXPECT_EQ(GetAccelerometerSampleCount(), 0);
}

// --- Accelerometer samples from the motion queue ---

TEST_F(SensorFixture, LandscapeRightQueuesDeviceXAsMinusY)
{
    // Code 4 maps (x, y, z) to (y, -x, z): (1, 0, 0) becomes (0, -1, 0) and (0, 0.5, -1) becomes
    // (0.5, 0, -1).
    VornaSetContentOrientation(4);
    VornaStartMotionSensors();
    HostFeedAccelerometer({{1, 0, 0}, 2.0});
    HostFeedAccelerometer({{0, 0.5, -1}, 2.25});
    VornaStopMotionSensors();  // runs what the queue already holds

    const std::vector<AccelerometerSample> samples = GetAccelerometerSamples();
    ASSERT_EQ(samples.size(), 2u);
    ExpectVector(samples[0].acceleration, 0, -1, 0);
    // The first sample has no predecessor to measure from, so its delta is 0; the second gets 2.25
    // - 2.0 = 0.25.
    EXPECT_EQ(samples[0].deltaTimeSeconds, 0.0f);
    ExpectVector(samples[1].acceleration, 0.5f, 0, -1);
    EXPECT_FLOAT_EQ(samples[1].deltaTimeSeconds, 0.25f);
    // The current acceleration is that of the newest sample.
    ExpectVector(GetAcceleration(), 0.5f, 0, -1);
}

TEST_F(SensorFixture, EachOrientationTurnsTheQueuedSample)
{
    struct Case
    {
        int orientation;
        float x, y, z;
    };
    // x and y differ in size, so a swap and a sign change can be told apart in each row.
    const Case kCases[] = {{1, 0.25f, 0.5f, -1}, {2, -0.25f, -0.5f, -1}, {3, -0.5f, 0.25f, -1}, {4, 0.5f, -0.25f, -1}};
    VornaStartMotionSensors();
    HostMotionManager* manager = GetShellMotionManager();
    ASSERT_TRUE(manager->IsAccelerometerActive());
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.orientation);
        ResetAccelerometerInput();
        VornaSetContentOrientation(c.orientation);
        HostFeedAccelerometer({{0.25, 0.5, -1}, 1.0});
        // Runs the queued sample before its result is read and before the next case changes the
        // orientation. It also ends the updates, which is why each round starts the sensors again.
        VornaStopMotionSensors();
        ASSERT_EQ(GetAccelerometerSampleCount(), 1);
        ExpectVector(GetAccelerometerSamples()[0].acceleration, c.x, c.y, c.z);
        VornaStartMotionSensors();
    }
}

TEST_F(SensorFixture, AFailedReadingQueuesZero)
{
    VornaStartMotionSensors();
    HostFeedAccelerometer({{0.5, 0.5, 0.5}, 3.0});
    // A failed reading is not skipped: it adds a zero sample, and the current acceleration drops
    // to zero instead of holding the last good value.
    HostFeedAccelerometerError({7});
    VornaStopMotionSensors();
    const std::vector<AccelerometerSample> samples = GetAccelerometerSamples();
    ASSERT_EQ(samples.size(), 2u);
    ExpectVector(samples[1].acceleration, 0, 0, 0);
    ExpectVector(GetAcceleration(), 0, 0, 0);
}

// --- Per-frame reading ---

TEST_F(SensorFixture, WithoutAManagerTheReadingIsZeroAndTheAttitudeIsTheContentRotation)
{
    // A value left over from before, so the zero expected below shows that the reading overwrote
    // it.
    GetMotionState().gravity = Vector3f(9, 9, 9);
    VornaSetContentOrientation(4);
    VornaReadMotionSensors();
    const MotionState& motion = GetMotionState();
    ExpectVector(motion.rotationRate, 0, 0, 0);
    ExpectVector(motion.rotationRateUnbiased, 0, 0, 0);
    ExpectVector(motion.userAcceleration, 0, 0, 0);
    ExpectVector(motion.gravity, 0, 0, 0);
    // With no device motion the attitude counts as the identity, and the identity times the
    // content rotation is the rotation itself.
    const OrientedQuaternion r = ContentRotation(4);
    EXPECT_FLOAT_EQ(motion.attitude.x, r.x);
    EXPECT_FLOAT_EQ(motion.attitude.y, r.y);
    EXPECT_FLOAT_EQ(motion.attitude.z, r.z);
    EXPECT_FLOAT_EQ(motion.attitude.w, r.w);
}

TEST_F(SensorFixture, StartedSensorsReadZeroBecauseNoGyroscopeRuns)
{
    // The host has values to offer, but starting the sensors does not turn on gyroscope or device
    // motion updates, so none of them may appear in the motion state.
    HostFeedGyro({{1, 2, 3}});
    HostFeedDeviceMotion({HostMotionQuaternion{0.5, 0.5, 0.5, 0.5}, {1, 1, 1}, {2, 2, 2}, {0, -1, 0}});
    VornaStartMotionSensors();
    VornaReadMotionSensors();
    const MotionState& motion = GetMotionState();
    ExpectVector(motion.rotationRate, 0, 0, 0);
    ExpectVector(motion.gravity, 0, 0, 0);
    // In orientation 1 the content rotation is the identity, so w is 1.
    EXPECT_FLOAT_EQ(motion.attitude.w, 1);
}

TEST_F(SensorFixture, DeviceMotionReadingsAreTurnedAndTheAttitudeMultiplied)
{
    // Something else (a later gyroscope binding, say) may run the updates;
    // the reading then hands every value over, turned.
    VornaSetContentOrientation(3);
    VornaStartMotionSensors();
    HostMotionManager* manager = GetShellMotionManager();
    // Started on the manager directly, after VornaStartMotionSensors has created it, because the
    // sensors' own start leaves both off.
    manager->StartGyroUpdates();
    manager->StartDeviceMotionUpdates();
    const HostMotionQuaternion q{0.18257419, 0.36514837, 0.54772256, 0.73029674};
    HostFeedGyro({{1, 2, 3}});
    // In order: attitude, unbiased rotation rate, user acceleration and gravity. The plain
    // rotation rate comes from the gyroscope instead, and the different numbers show which source
    // each field was filled from.
    HostFeedDeviceMotion({q, {4, 5, 6}, {0.5, 0.25, 0}, {0, -1, 0}});
    VornaReadMotionSensors();

    const MotionState& motion = GetMotionState();
    ExpectVector(motion.rotationRate, -2, 1, 3);  // code 3: (-y, x, z)
    ExpectVector(motion.rotationRateUnbiased, -5, 4, 6);
    ExpectVector(motion.userAcceleration, -0.25f, 0.5f, 0);
    // (0, -1, 0) under code 3 gives (1, 0, 0).
    ExpectVector(motion.gravity, 1, 0, 0);
    const glm::quat expected = glm::quat(float(q.w), float(q.x), float(q.y), float(q.z)) * ToGlm(ContentRotation(3));
    EXPECT_NEAR(motion.attitude.x, expected.x, 1e-6f);
    EXPECT_NEAR(motion.attitude.y, expected.y, 1e-6f);
    EXPECT_NEAR(motion.attitude.z, expected.z, 1e-6f);
    EXPECT_NEAR(motion.attitude.w, expected.w, 1e-6f);
}

TEST_F(SensorFixture, DeviceMotionWithoutAttitudeGivesAZeroAttitude)
{
    VornaSetContentOrientation(4);
    VornaStartMotionSensors();
    GetShellMotionManager()->StartDeviceMotionUpdates();
    // A measurement that lacks an attitude is not the same as no measurement: it counts as a zero
    // quaternion, and zero times any rotation stays zero. The other values are still handed over.
    HostFeedDeviceMotion({std::nullopt, {}, {}, {0, 0, -1}});
    VornaReadMotionSensors();
    const MotionState& motion = GetMotionState();
    EXPECT_EQ(motion.attitude.x, 0.0f);
    EXPECT_EQ(motion.attitude.y, 0.0f);
    EXPECT_EQ(motion.attitude.z, 0.0f);
    EXPECT_EQ(motion.attitude.w, 0.0f);
    ExpectVector(motion.gravity, 0, 0, -1);
}

TEST_F(SensorFixture, DeviceMotionStartedButNotYetMeasuredReadsAsNone)
{
    VornaStartMotionSensors();
    // Updates are active but no value has arrived, so the reading falls back to the identity
    // attitude and not to the zero one of the test above.
    GetShellMotionManager()->StartDeviceMotionUpdates();
    VornaReadMotionSensors();
    EXPECT_FLOAT_EQ(GetMotionState().attitude.w, 1);
}

// Most ticks read what the last one read. Each thing a reading depends on,
// changed alone, must still reach the motion state: the readings, the
// content orientation, and the motion state itself changed by someone else.
TEST_F(SensorFixture, EveryChangeSinceTheLastTickIsHandedOver)
{
    VornaSetContentOrientation(3);
    VornaStartMotionSensors();
    HostMotionManager* manager = GetShellMotionManager();
    manager->StartGyroUpdates();
    manager->StartDeviceMotionUpdates();
    const HostMotionQuaternion q{0.18257419, 0.36514837, 0.54772256, 0.73029674};
    HostFeedGyro({{1, 2, 3}});
    HostFeedDeviceMotion({q, {4, 5, 6}, {0.5, 0.25, 0}, {0, -1, 0}});
    VornaReadMotionSensors();
    const MotionState first = GetMotionState();
    ExpectVector(first.rotationRate, -2, 1, 3);  // code 3: (-y, x, z)

    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture; the device motion row has to
        // spell out its quaternion again instead of using q.
        void (*change)();
        Vector3f rotationRate;  // in orientation 3 unless the case turns the content
        Vector3f gravity;
    };
    // The rows build on each other. The gyroscope row leaves (7, 8, 9) in place, so later rows
    // expect (-8, 7, 9) in orientation 3 and the untouched (7, 8, 9) in orientation 1. Reordering
    // them changes the expected values.
    const Case kCases[] = {
        {"nothing", [] {}, {-2, 1, 3}, {1, 0, 0}},
        {"the motion state reset", [] { ResetMotionState(); }, {-2, 1, 3}, {1, 0, 0}},
        {"one value overwritten", [] { GetMotionState().gravity = Vector3f(9, 9, 9); }, {-2, 1, 3}, {1, 0, 0}},
        {"the gyroscope", [] { HostFeedGyro({{7, 8, 9}}); }, {-8, 7, 9}, {1, 0, 0}},
        {"the device motion",
         [] {
             // Only gravity differs from the earlier feed, so a change in this one field has to be
             // enough to be noticed.
             HostFeedDeviceMotion({HostMotionQuaternion{0.18257419, 0.36514837, 0.54772256, 0.73029674},
                                   {4, 5, 6},
                                   {0.5, 0.25, 0},
                                   {0, 0, -1}});
         },
         {-8, 7, 9},
         {0, 0, -1}},
        {"the orientation", [] { VornaSetContentOrientation(1); }, {7, 8, 9}, {0, 0, -1}},
        {"the orientation back", [] { VornaSetContentOrientation(3); }, {-8, 7, 9}, {0, 0, -1}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        c.change();
        VornaReadMotionSensors();
        const MotionState& motion = GetMotionState();
        ExpectVector(motion.rotationRate, c.rotationRate.x, c.rotationRate.y, c.rotationRate.z);
        ExpectVector(motion.gravity, c.gravity.x, c.gravity.y, c.gravity.z);
        // Read after the change, because a row may have turned the content. The unbiased rate,
        // user acceleration and attitude keep the same input in all rows, so what is expected of
        // them depends on the orientation alone.
        const int orientation = VornaGetContentOrientation();
        const OrientedVector unbiased = OrientVector(4, 5, 6, orientation);
        ExpectVector(motion.rotationRateUnbiased, unbiased.x, unbiased.y, unbiased.z);
        const OrientedVector user = OrientVector(0.5f, 0.25f, 0, orientation);
        ExpectVector(motion.userAcceleration, user.x, user.y, user.z);
        const OrientedQuaternion expected =
            OrientAttitude(OrientedQuaternion{float(q.x), float(q.y), float(q.z), float(q.w)},
                           VornaGetContentOrientation());
        EXPECT_FLOAT_EQ(motion.attitude.x, expected.x);
        EXPECT_FLOAT_EQ(motion.attitude.w, expected.w);
    }
}

// --- Threads ---

using SensorsStress = SensorFixture;

// The orientation changes on the main thread while samples arrive on the
// motion queue; every queued sample is its input in one of the orientations.
TEST_F(SensorsStress, OrientationChangesWhileSamplesArrive)
{
    VornaStartMotionSensors();
    // Atomic because the feeder sets it while the main thread polls it.
    std::atomic<bool> done{false};
    std::thread feeder(
        [&]
        {
            // One sample per millisecond of sensor time, all with the same acceleration, so the
            // orientation is the only thing that can make results differ.
            for (int i = 0; i < 2000; ++i)
                HostFeedAccelerometer({{1, 0, 0}, 1.0 + i * 0.001});
            done = true;
        });
    int orientation = 1;
    while (!done)
    {
        // Cycles through 1, 2, 3, 4 and back to 1: 4 % 4 + 1 is 1.
        orientation = orientation % 4 + 1;
        VornaSetContentOrientation(orientation);
    }
    // The feeder has to finish before the stop, which then runs the samples still queued; only
    // after that is the list complete.
    feeder.join();
    VornaStopMotionSensors();

    const std::vector<AccelerometerSample> samples = GetAccelerometerSamples();
    ASSERT_FALSE(samples.empty());
    for (const AccelerometerSample& s : samples)
    {
        const Vector3f a = s.acceleration;
        // The four turns of (1, 0, 0) within the plane. A sample whose x and y came from two
        // different orientations could be (0, 0) or (1, 1), which matches none of them.
        const bool turned =
            (a.x == 1 && a.y == 0) || (a.x == -1 && a.y == 0) || (a.x == 0 && a.y == 1) || (a.x == 0 && a.y == -1);
        EXPECT_TRUE(turned) << a.x << ", " << a.y;
        EXPECT_EQ(a.z, 0.0f);
    }
}
