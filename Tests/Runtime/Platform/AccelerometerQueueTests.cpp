#include "Runtime/Platform/AccelerometerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Tests/Runtime/Platform/TouchTestSupport.h"

namespace
{
using AccelerometerQueueTest = TouchInputFixture;
}  // namespace

TEST_F(AccelerometerQueueTest, HoldsTheSamplesOfOneInputFrame)
{
    QueueAccelerometerSample(0.1f, 0.2f, -1.0f, 10.0);
    QueueAccelerometerSample(0.3f, 0.2f, -1.0f, 10.25);
    std::vector<AccelerometerSample> samples = GetAccelerometerSamples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].acceleration, Vector3f(0.1f, 0.2f, -1.0f));
    EXPECT_EQ(samples[0].deltaTimeSeconds, 0.0f);  // the first sample after start
    EXPECT_EQ(samples[1].deltaTimeSeconds, 0.25f);
    EXPECT_EQ(GetAcceleration(), Vector3f(0.3f, 0.2f, -1.0f));

    // A sample in a new frame empties the queue first; the time since the
    // previous sample still counts.
    UpdateTouches();
    EXPECT_EQ(GetAccelerometerSampleCount(), 2);  // emptied lazily, by the next sample
    QueueAccelerometerSample(0.0f, 1.0f, 0.0f, 10.5);
    samples = GetAccelerometerSamples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].acceleration, Vector3f(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(samples[0].deltaTimeSeconds, 0.25f);
}

// Time never runs backwards between samples: one stamped before the previous
// sample (a failed reading is stamped 0) has a delta time of 0.
TEST_F(AccelerometerQueueTest, AnEarlierTimestampGivesNoNegativeDeltaTime)
{
    QueueAccelerometerSample(0.0f, 0.0f, -1.0f, 10.0);
    QueueAccelerometerSample(0.0f, 0.0f, -1.0f, 9.5);
    QueueAccelerometerSample(0.0f, 0.0f, -1.0f, 0.0);
    QueueAccelerometerSample(0.0f, 0.0f, -1.0f, 0.5);
    const std::vector<AccelerometerSample> samples = GetAccelerometerSamples();
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[1].deltaTimeSeconds, 0.0f);
    EXPECT_EQ(samples[2].deltaTimeSeconds, 0.0f);
    // After the zero-stamped sample the next counts as a first one again.
    EXPECT_EQ(samples[3].deltaTimeSeconds, 0.0f);
}

TEST_F(AccelerometerQueueTest, ClearingZeroesTheAcceleration)
{
    QueueAccelerometerSample(0.5f, 0.5f, 0.5f, 1.0);
    ClearAccelerometerQueue();
    EXPECT_EQ(GetAccelerometerSampleCount(), 0);
    EXPECT_EQ(GetAcceleration(), Vector3f());
    // Clearing keeps the previous sample's time.
    QueueAccelerometerSample(0.5f, 0.5f, 0.5f, 1.5);
    EXPECT_EQ(GetAccelerometerSamples()[0].deltaTimeSeconds, 0.5f);

    ShutdownInput();
    EXPECT_EQ(GetAccelerometerSampleCount(), 0);
    EXPECT_EQ(GetAcceleration(), Vector3f());

    // InitInput starts over: the next sample is a first one again.
    QueueAccelerometerSample(0.5f, 0.5f, 0.5f, 2.0);
    InitInput();
    EXPECT_EQ(GetAccelerometerSampleCount(), 0);
    QueueAccelerometerSample(0.5f, 0.5f, 0.5f, 3.0);
    EXPECT_EQ(GetAccelerometerSamples()[0].deltaTimeSeconds, 0.0f);
}

TEST_F(AccelerometerQueueTest, KeepsOnlyTheLatestSamplesWhilePaused)
{
    // While the player is paused no tick runs, so every sample lands in the
    // same input frame.
    constexpr int kSampleCount = 10000;
    for (int i = 0; i < kSampleCount; ++i)
        QueueAccelerometerSample(float(i), 0.0f, -1.0f, 1.0 + 0.01 * i);

    const std::vector<AccelerometerSample> samples = GetAccelerometerSamples();
    ASSERT_EQ(samples.size(), size_t(kMaxAccelerometerSamples));
    EXPECT_EQ(kMaxAccelerometerSamples, 64);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        EXPECT_EQ(samples[i].acceleration.x, float(kSampleCount - kMaxAccelerometerSamples + int(i)));
        EXPECT_NEAR(samples[i].deltaTimeSeconds, 0.01f, 1e-5f);
    }
    EXPECT_EQ(GetAcceleration(), Vector3f(float(kSampleCount - 1), 0.0f, -1.0f));

    // Resuming: the next frame's first sample starts a fresh queue.
    UpdateTouches();
    QueueAccelerometerSample(1.0f, 2.0f, 3.0f, 200.0);
    EXPECT_EQ(GetAccelerometerSampleCount(), 1);
}

// A sensor thread queues samples while the main thread runs input frames.
// Each frame's snapshot must be a run of consecutive samples, no longer than
// the bound, with the time step of the sensor.
TEST(AccelerometerQueueStress, SensorThreadQueuesWhileFramesRun)
{
    InitInput();
    constexpr int kSampleCount = 20000;
    constexpr double kStepSeconds = 1.0 / 64.0;  // exact in binary, so deltas compare exactly
    std::atomic<bool> done{false};
    std::thread sensor([&] {
        for (int i = 0; i < kSampleCount; ++i)
            QueueAccelerometerSample(float(i), float(-i), 1.0f, 1.0 + kStepSeconds * i);
        done.store(true);
    });

    int frames = 0;
    int lastSeen = -1;
    while (!done.load() || frames < 10)
    {
        UpdateTouches();
        const std::vector<AccelerometerSample> samples = GetAccelerometerSamples();
        ASSERT_LE(samples.size(), size_t(kMaxAccelerometerSamples));
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const int index = int(samples[i].acceleration.x);
            ASSERT_EQ(samples[i].acceleration.y, -float(index));
            if (i > 0)
            {
                ASSERT_EQ(index, int(samples[i - 1].acceleration.x) + 1);
            }
            ASSERT_EQ(samples[i].deltaTimeSeconds, index == 0 ? 0.0f : float(kStepSeconds));
        }
        if (!samples.empty())
        {
            const int last = int(samples.back().acceleration.x);
            ASSERT_GE(last, lastSeen) << "a snapshot went back in time";
            lastSeen = last;
        }
        const Vector3f current = GetAcceleration();
        ASSERT_EQ(current.y, -current.x);
        ++frames;
    }
    sensor.join();
    EXPECT_EQ(GetAcceleration(), Vector3f(float(kSampleCount - 1), float(-(kSampleCount - 1)), 1.0f));
    InitInput();
}
