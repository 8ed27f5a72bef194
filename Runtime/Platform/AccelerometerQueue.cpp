#include "Runtime/Platform/AccelerometerQueue.h"

#include <array>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Platform/TouchInput.h"

namespace
{
// Recursive: the first sample of a frame clears the queue while it holds
// the lock.
Mutex s_InputMutex;

// A ring over a fixed array, so the sensor thread never allocates and a
// long pause costs nothing but the oldest samples.
struct SampleRing
{
    std::array<AccelerometerSample, kMaxAccelerometerSamples> samples;
    int first = 0;  // index of the oldest sample
    int count = 0;

    void Clear()
    {
        first = 0;
        count = 0;
    }
    void Push(const AccelerometerSample& sample)
    {
        if (count < kMaxAccelerometerSamples)
        {
            samples[size_t((first + count) % kMaxAccelerometerSamples)] = sample;
            ++count;
            return;
        }
        samples[size_t(first)] = sample;
        first = (first + 1) % kMaxAccelerometerSamples;
    }
};

SampleRing s_Queue;
Vector3f s_Acceleration;
uint32_t s_QueueFrame = 0;
double s_PreviousSampleTime = 0.0;  // 0 until the first sample
}  // namespace

void QueueAccelerometerSample(float x, float y, float z, double timestampSeconds)
{
    MutexLock lock(s_InputMutex);
    const uint32_t frame = GetInputFrameCount();
    if (s_QueueFrame != frame)
        ClearAccelerometerQueue();

    AccelerometerSample sample;
    sample.acceleration = Vector3f(x, y, z);
    // The first sample has no previous one; a sample stamped before the
    // previous one (a failed reading comes with time 0) has no time since it.
    const double sinceLast = timestampSeconds - s_PreviousSampleTime;
    sample.deltaTimeSeconds = s_PreviousSampleTime > 0.0 && sinceLast > 0.0 ? float(sinceLast) : 0.0f;
    s_Queue.Push(sample);
    s_Acceleration = sample.acceleration;
    s_PreviousSampleTime = timestampSeconds;
    s_QueueFrame = frame;
}

void ClearAccelerometerQueue()
{
    MutexLock lock(s_InputMutex);
    s_Queue.Clear();
    s_Acceleration = Vector3f();
}

void ResetAccelerometerInput()
{
    MutexLock lock(s_InputMutex);
    ClearAccelerometerQueue();
    s_PreviousSampleTime = 0.0;
}

Vector3f GetAcceleration()
{
    // Under the lock, so a reader on the main thread never sees half of a
    // sample the sensor thread is writing.
    MutexLock lock(s_InputMutex);
    return s_Acceleration;
}

std::vector<AccelerometerSample> GetAccelerometerSamples()
{
    MutexLock lock(s_InputMutex);
    std::vector<AccelerometerSample> copy;
    copy.reserve(size_t(s_Queue.count));
    for (int i = 0; i < s_Queue.count; ++i)
        copy.push_back(s_Queue.samples[size_t((s_Queue.first + i) % kMaxAccelerometerSamples)]);
    return copy;
}

int GetAccelerometerSampleCount()
{
    MutexLock lock(s_InputMutex);
    return s_Queue.count;
}
