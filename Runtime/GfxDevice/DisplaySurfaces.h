#pragma once
// What the device asks the shell about the main display's own buffers, and
// how the shell hands a rebuilt display to the device's back-buffer records.
// The shell sits above the device, so it installs the two answers at start-up
// (InstallDisplaySurfaceHooks); until it does, the display is not
// multisampled and has no surface record.
#include <cstdint>

class GfxDevice;
struct RenderSurfaceGLES;

struct DisplaySurfaceHooks
{
    /// Whether the main display renders into a multisampled buffer.
    bool (*isMainDisplayMultisampled)() = nullptr;
    /// The record the shell made over the buffer the main display renders
    /// into (its multisample renderbuffer, its target texture or its screen
    /// renderbuffer); null before it has one.
    RenderSurfaceGLES* (*getMainDisplaySurface)() = nullptr;
};
/// Replaces the hooks; a default-constructed value removes them.
void InstallDisplaySurfaceHooks(const DisplaySurfaceHooks& hooks);

bool IsMainDisplayMultisampled();
RenderSurfaceGLES* GetMainDisplayRenderSurface();

/// After the shell rebuilt the main display's buffers: the device's back-
/// buffer records take the renderbuffer names and the size of the shell's
/// records, so that whatever reads the back buffer's records sees the
/// buffers that exist now. A null record, or a device without back-buffer
/// records, leaves that side alone.
void UpdateBackBufferSurfaces(GfxDevice& device, const RenderSurfaceGLES* displayColor,
                              const RenderSurfaceGLES* displayDepth);
