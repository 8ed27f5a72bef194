#pragma once
#include <cstdint>

// Durations of long operations are measured in the platform's monotonic
// ticks and converted to nanoseconds by one shared function. On Linux a tick
// is one nanosecond of CLOCK_MONOTONIC, so the timebase is 1/1.

/// Tick-to-nanosecond ratio.
struct AbsoluteTimebase
{
    uint64_t numerator;
    uint64_t denominator;
};

/// The monotonic tick counter.
uint64_t GetAbsoluteTime();

/// ticks * numerator / denominator of the platform's timebase (fetched on the
/// first call, then cached); the product wraps modulo 2^64.
uint64_t AbsoluteTimeToNanoseconds(uint64_t ticks);
/// The same conversion with an explicit timebase.
uint64_t AbsoluteTimeToNanoseconds(uint64_t ticks, AbsoluteTimebase timebase);

/// The platform's timebase.
AbsoluteTimebase GetAbsoluteTimebase();
