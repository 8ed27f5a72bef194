#pragma once
// Runs a piece of a test in a forked child, where what it costs cannot hurt
// the rest of the run: the memory it takes is measured by the kernel, and
// work that would never end is cut off by a processor-time cap.
#include <functional>

struct ForkedRun
{
    int exitCode = -1;   // body's answer; -1 when the child did not exit normally
    int termSignal = 0;  // the signal that ended the child (SIGXCPU past the cap); 0 when it exited
    long peakGrowthKiB = 0;  // the child's peak resident size during body, less its size when body began
};

/// Runs body in a child that leaves through _exit with body's answer, so that
/// nothing of the parent's (the test framework, the sanitizers' exit work)
/// runs twice. cpuSeconds above 0 caps the child's processor time: a guard
/// against work that does not end, not a measure of speed.
ForkedRun RunForked(const std::function<int()>& body, int cpuSeconds = 0);
