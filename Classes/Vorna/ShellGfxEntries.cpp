/*
 * Forwards the shell's graphics requests to whatever device GetGfxDevice returns at the moment of
 * the call; no device pointer is kept here, so a replaced device is picked up by the next call.
 * Creating a record first passes an API-level check, while finishing and releasing only need a
 * device to be present. The only state held is the swappable pair of screenshot functions.
 */
#include "Classes/Vorna/ShellGfxEntries.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Player/Screenshot.h"

namespace
{
constexpr int kSupportedAPI = 2;

ScreenshotRequestedFunction s_IsScreenshotRequested = IsScreenshotRequested;
CaptureScreenshotFunction s_CaptureScreenshot = CaptureScreenshotIfRequested;

// A record belongs to the device that made it; another API level has none.
GfxDevice* DeviceFor(int api)
{
    // A wrong level and an absent device both come out as null, so the create functions need a
    // single check: level 3 gives null even while a device exists.
    return api == kSupportedAPI ? GetGfxDevice() : nullptr;
}
// The device that draws (behind a recording device too) stops naming the
// record before it goes.
void ReleaseDisplaySurface(RenderSurfaceGLES* surface)
{
    if (GfxDevice* device = GetGfxDevice())
        device->ReleaseRenderSurface(surface);
}
}  // namespace

bool VornaIsRenderingAPISupported(int api)
{
    return api == kSupportedAPI;
}

bool VornaHasGLExtension(const char* name)
{
    return QueryGLExtension(name);
}

void VornaFinishRendering()
{
    if (GfxDevice* device = GetGfxDevice())
        device->FinishRendering();
}

RenderSurfaceGLES* VornaCreateRenderColorSurface(int api, RenderSurfaceGLES* existing, uint32_t texture,
                                                 uint32_t renderbuffer, int width, int height, bool use32bitColor)
{
    GfxDevice* device = DeviceFor(api);
    if (device == nullptr)
        return nullptr;
    return device->CreateRenderSurfaceForNativeColor(existing, texture, renderbuffer, width, height, use32bitColor);
}

RenderSurfaceGLES* VornaCreateRenderDepthSurface(int api, RenderSurfaceGLES* existing, uint32_t texture,
                                                 uint32_t renderbuffer, int width, int height, bool use24bitDepth)
{
    GfxDevice* device = DeviceFor(api);
    if (device == nullptr)
        return nullptr;
    return device->CreateRenderSurfaceForNativeDepth(existing, texture, renderbuffer, width, height, use24bitDepth);
}

void VornaDestroyRenderColorSurface(int api, RenderSurfaceGLES* surface)
{
    // The level is not looked at here: the record goes to the current device whatever api says,
    // and nothing happens when there is no device.
    ReleaseDisplaySurface(surface);
}

void VornaDestroyRenderDepthSurface(int api, RenderSurfaceGLES* surface)
{
    ReleaseDisplaySurface(surface);
}

void InstallScreenshotHooks(ScreenshotRequestedFunction isRequested, CaptureScreenshotFunction capture)
{
    // Each null is replaced on its own, so passing (f, nullptr) installs f as the query and puts
    // the player's own capture back.
    s_IsScreenshotRequested = isRequested != nullptr ? isRequested : IsScreenshotRequested;
    s_CaptureScreenshot = capture != nullptr ? capture : CaptureScreenshotIfRequested;
}

bool VornaIsScreenshotRequested()
{
    return s_IsScreenshotRequested != nullptr && s_IsScreenshotRequested();
}

void VornaCaptureRequestedScreenshot()
{
    if (s_CaptureScreenshot != nullptr)
        s_CaptureScreenshot();
}
