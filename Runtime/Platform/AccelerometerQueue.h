#pragma once
// The accelerometer samples of one input frame, filled from the motion-sensor
// thread, and the current acceleration.
//
// The queue holds the samples that arrived during one input frame: the first
// sample of a later frame empties it before it is appended. While the player
// is paused no frame advances, so a bound keeps the queue from growing for
// as long as the pause lasts: it keeps the latest kMaxAccelerometerSamples.
//
// Every function may be called from any thread; one recursive mutex guards
// the queue, the current acceleration and the previous sample's time.
#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector3.h"

inline constexpr int kMaxAccelerometerSamples = 64;

struct AccelerometerSample
{
    Vector3f acceleration;  // in units of gravity, device axes
    float deltaTimeSeconds = 0.0f;  // since the previous sample; 0 for the first
};

/// Appends a sample to the current input frame's queue (emptying it first
/// when it holds an earlier frame's samples) and makes it the current
/// acceleration. timestampSeconds is the sensor's clock.
void QueueAccelerometerSample(float x, float y, float z, double timestampSeconds);
/// Empties the queue and zeroes the current acceleration.
void ClearAccelerometerQueue();
/// ClearAccelerometerQueue, and forgets the previous sample's time so that
/// the next sample is again a first one.
void ResetAccelerometerInput();

/// The latest sample's acceleration; zero after a clear.
Vector3f GetAcceleration();
/// A copy of the queued samples, oldest first.
std::vector<AccelerometerSample> GetAccelerometerSamples();
int GetAccelerometerSampleCount();
