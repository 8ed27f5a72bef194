#pragma once
// The engine's screen and graphics entry points for the shell, and the hooks
// through which the graphics device creates itself over the shell's main GL
// context and presents through the shell.
//
// The shell functions these reach (creating the main context, presenting the
// main display) and the scripts' display-list call are installed hooks; until
// the application controller and the engine's start-up install theirs, the
// device cannot be created and the display list reaches nobody.
// Main thread only.
#include <cstdint>
#include <memory>
#include <span>

#include "Runtime/GfxDevice/GfxDeviceStats.h"

class GfxDevice;

extern "C"
{
    /// Prints "Requesting Resolution: WxH" and leaves a request for the end of
    /// the frame with the screen manager: that size, full screen, no refresh
    /// rate. Sides beyond the int range are taken as the largest int.
    void VornaRequestRenderingResolution(unsigned width, unsigned height);
    /// The screen manager's current size; 0 x 0 while there is none. Either
    /// pointer may be null.
    void VornaGetRenderingSize(int* outWidth, int* outHeight);
    /// Whether the orientation bit is set in the screen manager's allowed
    /// orientations; false without a screen manager.
    bool VornaIsOrientationAllowed(int orientationBit);
    /// The screen manager's requested orientation; 0 (not yet known) without
    /// one.
    int VornaGetRequestedOrientation();
    /// Hands the orientation (0 to 5) to the screen manager.
    void VornaSetScreenOrientation(int orientation);
    /// The current quality level's anti-aliasing when quality settings exist,
    /// else fallback; clamped to 0 to 4.
    int VornaGetAntiAliasing(int fallback);
    /// What the main surface is built from, each answered as its own entry
    /// point answers it (the rendering size, VornaUse32BitDisplayBuffer,
    /// VornaUse24BitDepthBuffer, VornaGetAntiAliasing(0)), with one look at
    /// each manager. The anti-aliasing is asked only when outAntiAliasing is
    /// not null; the other pointers must not be null.
    void VornaGetMainSurfaceSettings(int* outWidth, int* outHeight, bool* out32bitColor, bool* out24bitDepth,
                                     int* outAntiAliasing);
    /// Drops the device's cached GL state, keeping its matrices.
    void VornaInvalidateGfxState();
    /// Raises the displays-updated flag and hands the scripts the handles of
    /// the available screens, in the host's order.
    void VornaUpdateDisplayList();
}

// --- The displays-updated flag ---------------------------------------------

void SetDisplaysUpdatedFlag();
/// Whether the flag was raised since the last call; clears it.
bool ConsumeDisplaysUpdatedFlag();

// --- The scripts' display list -----------------------------------------------

/// Each handle is the address of the host's record of one available screen.
using DisplayHandle = intptr_t;

/// The managed Display class's RecreateDisplayList, as the scripting bridge
/// exposes it.
class DisplayListReceiver
{
public:
    virtual ~DisplayListReceiver() = default;
    virtual void RecreateDisplayList(std::span<const DisplayHandle> handles) = 0;
};
/// Installs the receiver (not owned; null removes it).
void InstallDisplayListReceiver(DisplayListReceiver* receiver);
DisplayListReceiver* GetDisplayListReceiver();

// --- The shell's main context and presentation -------------------------------

/// What the shell's creation of the main GL context yields.
struct MainContextInfo
{
    void* context = nullptr;  // the shell's context object
    int width = 0;            // surface size in pixels
    int height = 0;
    int renderingAPI = 0;     // 2: OpenGL ES 2.0
};
/// Creates the main GL context and makes it current; false when it could not.
using CreateMainContextFunction = bool (*)(MainContextInfo* outInfo);
/// Presents the main display; the statistics are the device's frame's.
using PresentMainDisplayFunction = void (*)(const GfxDeviceStats& stats);
void InstallCreateMainContext(CreateMainContextFunction create);
void InstallPresentMainDisplay(PresentMainDisplayFunction present);
/// The context the last device creation asked the shell for; null before.
void* GetMainGLContext();

/// Makes the OpenGL ES 2.0 device over the current context. The default is
/// CreateGfxDeviceGLES20; tests install others. Null when it cannot.
using GLES20DeviceCreator = std::unique_ptr<GfxDevice> (*)();
/// Null puts the default back.
void InstallGLES20DeviceCreator(GLES20DeviceCreator creator);

/// The graphics device's creation over the shell's main context: asks the
/// shell for the context, records its size as the screen manager's native
/// size and as the render window rect, and for OpenGL ES 2.0 makes the device
/// and publishes it. The published device, or null (no context, another API,
/// or no device could be made), which start-up reports as a failure.
GfxDevice* PlatformCreateGfxDevice();
/// The engine's start-up step: PlatformCreateGfxDevice, true when a device
/// was published (start-up fails otherwise).
bool InitializeGfxDevice();
/// The device's present: hands the shell's main-display presentation the
/// device's frame statistics. Nothing without an installed presenter.
void PresentMainSurface();
/// Makes PresentMainSurface the device's present hook.
void InstallPresentMainSurfaceHook();
