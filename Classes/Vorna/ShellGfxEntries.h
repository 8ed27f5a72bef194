#pragma once
// The engine's graphics services the shell's GL surface code calls: the API
// level it accepts, extension queries, waiting for the GPU, the device's
// records over the display's own buffers, and the pending-screenshot pair.
// They reach the published graphics device; without one they answer as a
// device that cannot render (no records, nothing to finish). Main thread only.
#include <cstdint>

struct RenderSurfaceGLES;

/// True only for API level 2 (OpenGL ES 2.0).
bool VornaIsRenderingAPISupported(int api);
/// Whether the GL extension string names the extension as a whole word.
bool VornaHasGLExtension(const char* name);
/// Waits until the GPU has finished; nothing without a device.
void VornaFinishRendering();

/// Create (or refresh, when existing is given) the device's colour or depth
/// record over a native texture or renderbuffer. Null without a device, or
/// for an API level other than 2.
RenderSurfaceGLES* VornaCreateRenderColorSurface(int api, RenderSurfaceGLES* existing, uint32_t texture,
                                                 uint32_t renderbuffer, int width, int height, bool use32bitColor);
RenderSurfaceGLES* VornaCreateRenderDepthSurface(int api, RenderSurfaceGLES* existing, uint32_t texture,
                                                 uint32_t renderbuffer, int width, int height, bool use24bitDepth);
/// Release a record; null is ignored.
void VornaDestroyRenderColorSurface(int api, RenderSurfaceGLES* surface);
void VornaDestroyRenderDepthSurface(int api, RenderSurfaceGLES* surface);

/// Whether a script asked for a screenshot, and taking it now into the bound
/// framebuffer: the player's screenshot requests unless a test installs
/// another pair (null puts the player's back).
using ScreenshotRequestedFunction = bool (*)();
using CaptureScreenshotFunction = void (*)();
void InstallScreenshotHooks(ScreenshotRequestedFunction isRequested, CaptureScreenshotFunction capture);
bool VornaIsScreenshotRequested();
void VornaCaptureRequestedScreenshot();
