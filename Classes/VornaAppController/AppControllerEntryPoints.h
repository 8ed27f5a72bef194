#pragma once
#include <string>
#include <vector>
// The shell's C functions around the main display and the frame driver: the
// engine reaches them while it creates its graphics device, finishes the
// main surface, presents each frame and changes its frame rate; the SDK glue
// and the script bindings reach the rest. Main thread only.
#include "Runtime/GfxDevice/GfxDeviceStats.h"

class AppViewController;
class VornaView;
struct DisplayWindow;

extern "C"
{
    /// The main display connection makes its context (no share group) at the
    /// target surface size and makes it current; reports its window, the
    /// size in pixels and the context's API level (any output may be null).
    /// False when the connection or its context is missing.
    bool VornaCreateMainContext(const DisplayWindow** outWindow, int* outWidth, int* outHeight, int* outApi);
    /// Right after the graphics device exists: the extension flags, the main
    /// display ready, the render delegate attached and told, the surface
    /// built, screenshots allowed, its framebuffer bound and the viewport set.
    /// The sizes are not used. Returns true.
    bool VornaInitMainDisplaySurface(int width, int height);
    /// The main display presents unless presentation is suppressed or the
    /// application is paused.
    void VornaPresentMainDisplay(const GfxDeviceStats& stats);
    /// Interval 1 below 1 frame per second, else the whole part of 60 / rate,
    /// at least 1; set on the display link when it exists.
    void VornaSetDisplayLinkFrameRate(int framesPerSecond);
    void VornaRequestAutorotationCheck();
    const DisplayWindow* VornaGetMainWindow();
    AppViewController* VornaGetRootViewController();
    VornaView* VornaGetMainView();
    /// For the next frame's orientation check; 0 clears it.
    void VornaSetPendingOrientation(int orientation);
    float VornaGetMainScreenScale();
    /// An unhandled script exception on the main thread: the process ends at
    /// once with kUnhandledExceptionExitStatus, running no further frame.
    [[noreturn]] void VornaAbortOnUnhandledException();
}

inline constexpr int kUnhandledExceptionExitStatus = 3;

/// The display-link interval for a frame rate, as VornaSetDisplayLinkFrameRate
/// takes it.
int DisplayLinkFrameIntervalForRate(int framesPerSecond);

/// Installs the shell's parts of start-up: VornaCreateMainContext for the
/// device's creation, VornaPresentMainDisplay for its presentation,
/// VornaInitMainDisplaySurface as the start-up hook that finishes the main
/// display, and the display-link interval as the player's frame-rate hook.
void InstallAppControllerEntryPoints();

/// The managed runtime's start and shutdown, which the player program links
/// (the shell does not, so that its tests never start a runtime). Until they
/// are installed the runtime counts as started and nothing runs scripts.
using ManagedRuntimeStart = bool (*)(const std::vector<std::string>& assemblyFolders, const std::string& configFolder);
using ManagedRuntimeShutdown = void (*)();
void InstallManagedRuntime(ManagedRuntimeStart start, ManagedRuntimeShutdown shutdown);
/// Takes them out again (tests).
void RemoveAppControllerEntryPoints();
