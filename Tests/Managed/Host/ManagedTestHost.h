#pragma once
// The native half of the managed test runner: the test-only internal calls
// of VornaTests.Host and the log they read.
class HostVirtualClock;

namespace managed_tests
{
/// The script assembly that holds the fixtures and the runner.
inline constexpr const char kTestAssemblyName[] = "VornaEngine.Tests";

/// The clock RunFrames and AdvanceRefreshes move; null before start-up.
void SetHostClock(HostVirtualClock* clock);
/// Records every log entry (text, mode, context) from here on.
void StartLogCapture();
/// What was logged so far becomes the start-up log the tests can read.
void KeepStartupLog();
/// Registers the VornaTests.Host internal calls; after the runtime started.
void RegisterHostCalls();
}  // namespace managed_tests
