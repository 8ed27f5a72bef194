/*
 * Forwards questions about the main display to two installed callbacks, held in one record for the
 * whole process, and copies a rebuilt display's renderbuffer name and size into the device's
 * back-buffer records.
 */
#include "Runtime/GfxDevice/DisplaySurfaces.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/RenderSurface.h"

namespace
{
DisplaySurfaceHooks s_Hooks;

void TakeDisplayBuffer(RenderSurfaceGLES* backBuffer, const RenderSurfaceGLES* display)
{
    if (backBuffer == nullptr || display == nullptr)
        return;
    // Values are copied and the display pointer is not kept, so another rebuild needs another
    // call; anything else in the back-buffer record stays.
    backBuffer->renderBuffer = display->renderBuffer;
    backBuffer->width = display->width;
    backBuffer->height = display->height;
}
}  // namespace

void InstallDisplaySurfaceHooks(const DisplaySurfaceHooks& hooks)
{
    s_Hooks = hooks;
}

bool IsMainDisplayMultisampled()
{
    return s_Hooks.isMainDisplayMultisampled != nullptr && s_Hooks.isMainDisplayMultisampled();
}

RenderSurfaceGLES* GetMainDisplayRenderSurface()
{
    return s_Hooks.getMainDisplaySurface != nullptr ? s_Hooks.getMainDisplaySurface() : nullptr;
}

void UpdateBackBufferSurfaces(GfxDevice& device, const RenderSurfaceGLES* displayColor,
                              const RenderSurfaceGLES* displayDepth)
{
    TakeDisplayBuffer(device.GetBackBufferColorSurface(), displayColor);
    TakeDisplayBuffer(device.GetBackBufferDepthSurface(), displayDepth);
}
