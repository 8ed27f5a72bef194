/*
 * Exercises the host's operation queue and motion sensors. Fed readings go through free functions
 * such as HostFeedAccelerometer into state shared by the whole process, and from there to the
 * managers whose updates are running. Accelerometer readings arrive as handler calls on the queue
 * given at the start, so the tests wait for that queue before they look at results. Gyro and
 * device motion are polled instead, through getters that return an optional.
 */
#include "Kits/Host/HostMotion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Sensor state outlives each manager, so a test that switched the hardware off or left a reading
// behind would change what the next one sees; hence the reset on both sides.
class HostMotionFixture : public testing::Test
{
protected:
    void SetUp() override { HostResetMotionHardware(); }
    void TearDown() override { HostResetMotionHardware(); }
};

/// Collects what an accelerometer handler receives, and on which thread.
struct Received
{
    // Guards the vectors and the flag while a handler writes them. The tests read them without the
    // lock, but only after waiting for the queue to finish.
    std::mutex mutex;
    std::vector<double> xs;  // NaN for a reading without sample
    // Grows in step with xs, one entry per call; 0 marks a call without an error.
    std::vector<int> errors;
    // Once one call arrives on a wrong thread this stays false, whatever later calls do.
    bool allOnQueueThread = true;

    // The returned handler refers to this object and to the queue, so both must stay alive until
    // the last queued call has run.
    HostMotionManager::AccelerometerHandler Handler(HostOperationQueue& queue)
    {
        return [this, &queue](const HostAccelerometerData* sample, const HostMotionError* error)
        {
            std::lock_guard lock(mutex);
            // An error call comes without a sample. Pushing NaN for it keeps xs and errors at
            // matching indexes.
            xs.push_back(sample ? sample->acceleration.x : std::numeric_limits<double>::quiet_NaN());
            errors.push_back(error ? error->code : 0);
            allOnQueueThread = allOnQueueThread && queue.IsCurrentThread();
        };
    }
};
}  // namespace

TEST(HostOperationQueue, RunsOperationsInOrderOnItsOwnThread)
{
    // Needs no lock: the main thread reads it only after a wait or after the queue's destruction,
    // when no operation can be writing.
    std::vector<int> order;
    std::atomic<bool> onOtherThread{true};
    const std::thread::id caller = std::this_thread::get_id();
    {
        HostOperationQueue queue;
        EXPECT_FALSE(queue.IsCurrentThread());
        for (int i = 0; i < 50; ++i)
        {
            queue.AddOperation(
                [&, i]
                {
                    order.push_back(i);
                    if (std::this_thread::get_id() == caller)
                        onOtherThread = false;
                });
        }
        queue.AddOperation(nullptr);  // ignored
        queue.WaitUntilAllOperationsAreFinished();
        ASSERT_EQ(order.size(), 50u);
        // Operations added after a wait still run, and destruction finishes them.
        queue.AddOperation([&] { order.push_back(50); });
    }
    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(onOtherThread);
}

TEST(HostOperationQueue, AnOperationMayAddAnother)
{
    HostOperationQueue queue;
    std::atomic<int> runs{0};
    queue.AddOperation(
        [&]
        {
            ++runs;
            // Added from the queue's own thread while an operation is running, so AddOperation
            // must not wait for that operation. The wait below has to cover this late addition
            // too, or runs could still be 1.
            queue.AddOperation([&] { ++runs; });
        });
    queue.WaitUntilAllOperationsAreFinished();
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(HostMotionFixture, AccelerometerSamplesReachRunningUpdatesOnTheirQueue)
{
    HostOperationQueue queue;
    HostMotionManager manager;
    Received received;
    HostFeedAccelerometer({{9, 0, 0}, 0.5});  // before the start: nobody hears it
    manager.StartAccelerometerUpdates(queue, received.Handler(queue));
    EXPECT_TRUE(manager.IsAccelerometerActive());
    HostFeedAccelerometer({{1, 0, 0}, 1.0});
    HostFeedAccelerometerError({3});
    // Waiting before the stop settles both deliveries first, so the result doesn't depend on what
    // a stop does to calls still queued.
    queue.WaitUntilAllOperationsAreFinished();
    manager.StopAccelerometerUpdates();
    EXPECT_FALSE(manager.IsAccelerometerActive());
    HostFeedAccelerometer({{2, 0, 0}, 2.0});
    queue.WaitUntilAllOperationsAreFinished();

    // The sample with x 9 came before the start and the one with x 2 after the stop, which leaves
    // x 1 and then the error with code 3.
    ASSERT_EQ(received.xs.size(), 2u);
    EXPECT_EQ(received.xs[0], 1.0);
    EXPECT_EQ(received.errors[0], 0);
    EXPECT_TRUE(std::isnan(received.xs[1]));
    EXPECT_EQ(received.errors[1], 3);
    EXPECT_TRUE(received.allOnQueueThread);
}

TEST_F(HostMotionFixture, EachManagerHearsEverySampleAndDestructionStopsIt)
{
    HostOperationQueue queue;
    Received first, second;
    HostMotionManager a;
    a.StartAccelerometerUpdates(queue, first.Handler(queue));
    {
        HostMotionManager b;
        b.StartAccelerometerUpdates(queue, second.Handler(queue));
        // Starting again replaces the handler instead of adding a second one.
        b.StartAccelerometerUpdates(queue, second.Handler(queue));
        // Both managers hear this one. Had the second start added a handler, second.xs would hold
        // 1 twice.
        HostFeedAccelerometer({{1, 0, 0}, 1.0});
    }
    HostFeedAccelerometer({{2, 0, 0}, 2.0});
    queue.WaitUntilAllOperationsAreFinished();
    EXPECT_EQ(first.xs, (std::vector<double>{1, 2}));
    // The wait comes after b is destroyed, so the first sample may still have been queued at that
    // moment; it must arrive all the same, while x 2 must not.
    EXPECT_EQ(second.xs, (std::vector<double>{1}));
}

TEST_F(HostMotionFixture, SensorsTheDeviceLacksDoNotStart)
{
    HostSetMotionHardware({false, false, false});
    HostOperationQueue queue;
    HostMotionManager manager;
    Received received;
    EXPECT_FALSE(manager.IsAccelerometerAvailable());
    EXPECT_FALSE(manager.IsGyroAvailable());
    EXPECT_FALSE(manager.IsDeviceMotionAvailable());
    // Starting an absent sensor is a permitted call that simply leaves its updates inactive.
    manager.StartAccelerometerUpdates(queue, received.Handler(queue));
    manager.StartGyroUpdates();
    manager.StartDeviceMotionUpdates();
    EXPECT_FALSE(manager.IsAccelerometerActive());
    EXPECT_FALSE(manager.IsGyroActive());
    EXPECT_FALSE(manager.IsDeviceMotionActive());
}

TEST_F(HostMotionFixture, GyroAndDeviceMotionAreReportedOnlyWhileTheirUpdatesRun)
{
    HostMotionManager manager;
    // Nothing is reported yet, but the same values appear after the starts below: the last reading
    // is stored even while no updates run.
    HostFeedGyro({{1, 2, 3}});
    HostFeedDeviceMotion({std::nullopt, {4, 5, 6}, {}, {0, -1, 0}});
    EXPECT_FALSE(manager.GetGyroData().has_value());
    EXPECT_FALSE(manager.GetDeviceMotion().has_value());

    manager.StartGyroUpdates();
    manager.StartDeviceMotionUpdates();
    ASSERT_TRUE(manager.GetGyroData().has_value());
    EXPECT_EQ(manager.GetGyroData()->rotationRate.z, 3.0);
    ASSERT_TRUE(manager.GetDeviceMotion().has_value());
    // The reading was fed with std::nullopt as its attitude, so callers must check that member
    // even when the reading itself is there.
    EXPECT_FALSE(manager.GetDeviceMotion()->attitude.has_value());
    EXPECT_EQ(manager.GetDeviceMotion()->gravity.y, -1.0);

    manager.StopGyroUpdates();
    manager.StopDeviceMotionUpdates();
    EXPECT_FALSE(manager.GetGyroData().has_value());
    EXPECT_FALSE(manager.GetDeviceMotion().has_value());

    // A running update before the first measurement has nothing to report.
    HostResetMotionHardware();
    // The reset has dropped the stored gyro reading; otherwise {1, 2, 3} would show up again here,
    // as it did after the first start.
    manager.StartGyroUpdates();
    EXPECT_FALSE(manager.GetGyroData().has_value());
}

TEST_F(HostMotionFixture, TheFeedPlaysTheHostsAccelerationWithItsTime)
{
    HostOperationQueue queue;
    HostMotionManager manager;
    std::vector<HostAccelerometerData> samples;
    // The sample is dereferenced without a null check, which relies on this test feeding no
    // errors.
    manager.StartAccelerometerUpdates(queue, [&](const HostAccelerometerData* sample, const HostMotionError*)
                                      { samples.push_back(*sample); });
    // The feed is given neither manager nor queue; it reaches them through the shared sensor
    // state.
    HostMotionFeed feed;
    feed.OnAcceleration(HostAcceleration{0.5f, -0.25f, -1.0f, 12.5});
    queue.WaitUntilAllOperationsAreFinished();
    ASSERT_EQ(samples.size(), 1u);
    // 0.5, -0.25 and -1 are exact in binary, so the floats widen to double without error and can
    // be compared for equality.
    EXPECT_EQ(samples[0].acceleration.x, 0.5);
    EXPECT_EQ(samples[0].acceleration.y, -0.25);
    EXPECT_EQ(samples[0].acceleration.z, -1.0);
    EXPECT_EQ(samples[0].timestamp, 12.5);
}

using HostMotionStress = HostMotionFixture;

// Four threads feed 500 samples each, so exactly 4 * 500 = 2000 handler calls must arrive, none
// lost or doubled, although the main thread keeps restarting the gyro on the same manager.
TEST_F(HostMotionStress, FeedersOnManyThreads)
{
    HostOperationQueue queue;
    HostMotionManager manager;
    std::atomic<int> count{0};
    manager.StartAccelerometerUpdates(queue, [&](const HostAccelerometerData*, const HostMotionError*) { ++count; });
    std::vector<std::thread> feeders;
    for (int t = 0; t < 4; ++t)
    {
        feeders.emplace_back(
            []
            {
                for (int i = 0; i < 500; ++i)
                {
                    HostFeedAccelerometer({{1, 0, 0}, i * 0.01});
                    HostFeedGyro({{double(i), 0, 0}});
                }
            });
    }
    // Meanwhile the main thread reads and restarts.
    for (int i = 0; i < 200; ++i)
    {
        manager.StartGyroUpdates();
        (void)manager.GetGyroData();
        (void)manager.IsAccelerometerActive();
    }
    // The join has to come before the wait: only then has each sample been fed, so that the wait
    // covers them all and the count is final.
    for (std::thread& feeder : feeders)
        feeder.join();
    queue.WaitUntilAllOperationsAreFinished();
    EXPECT_EQ(count.load(), 2000);
}
