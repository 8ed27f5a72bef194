#pragma once
// The native half of the managed test runner: the test-only internal calls
// of VornaTests.Host and the log they read.
class HostVirtualClock;
struct MainContextInfo;

namespace managed_tests
{
/// The script assembly that holds the fixtures and the runner.
inline constexpr const char kTestAssemblyName[] = "VornaEngine.Tests";

/// The clock RunFrames and AdvanceRefreshes move; null before start-up.
void SetHostClock(HostVirtualClock* clock);
/// One display refresh of the clock, then one frame as the frame driver runs
/// it (the tick's input, its processing, the player loop); nothing without
/// a clock. A frame in which a script asked to quit ends the process.
void RunFrame();
/// Records every log entry (text, mode, context) from here on.
void StartLogCapture();
/// What was logged so far becomes the start-up log the tests can read.
void KeepStartupLog();
/// Registers the VornaTests.Host internal calls; after the runtime started.
void RegisterHostCalls();

// --- Input (HostInputCalls.cpp) ---

/// The scripted input of the frame about to run, stamped at timestamp
/// (seconds); each call is one tick of the script.
void PlayScriptedInputFrame(double timestamp);
/// The shell's input hooks, the game controllers and the GUI-state stand-in.
void InstallTestInput();
/// After a test: no script, the stand-in's defaults, no controllers.
void ResetTestInput();
/// Registers the input calls of VornaTests.Host.
void RegisterInputHostCalls();

// --- Screens and child runs (HostRunCalls.cpp) ---

/// The bundle child runs play.
void SetChildRunBundle(const char* bundle);
/// Registers the screen and child-run calls of VornaTests.Host.
void RegisterRunHostCalls();
/// Registers VornaTests.FontHost.
void RegisterFontHostCalls();
/// Registers VornaTests.TextureHost.
void RegisterTextureHostCalls();
/// Registers VornaTests.WaterHost (HostWaterCalls.cpp).
void RegisterWaterHostCalls();
/// Registers VornaTests.GUIHost (HostGUICalls.cpp).
void RegisterGUIHostCalls();
/// Registers the frame calls of VornaTests.GUIHost (HostPixelCalls.cpp).
void RegisterPixelHostCalls();
/// The main context of a run with --gl SIZE ("WIDTHxHEIGHT"): a real GL
/// context rendering into a framebuffer of that size. False when it cannot.
bool CreatePixelContext(const char* size, MainContextInfo* info);
/// Ends that context, after the engine's device is gone.
void DestroyPixelContext();
/// Registers VornaTests.RenderHost.
void RegisterRenderHostCalls();
}  // namespace managed_tests
