#pragma once
// Where the texture library hooks into the layers below it: the quality
// settings' texture options, the preload step that uploads what the loading
// thread read, level loading's lightmap merge, the device's recovery, which
// releases every render texture and makes every texture again after the GL
// context was re-created, the frame loop's collection of temporary render
// textures, the default texture of each dimension and the render-texture
// half of the grab passes. Main thread, at start-up and shut-down.

namespace Pennaform
{
class GrabPassServices;
}

/// Installs every hook; installing twice is once.
void InstallTextureRuntime();
/// Removes the hooks this library installed.
void RemoveTextureRuntime();
/// The device recovery's texture step: every render texture released, then
/// every texture unloaded and uploaded.
void ReloadTexturesForDevice();
/// The grab passes' render-texture services (installed by
/// InstallTextureRuntime unless others were installed first).
Pennaform::GrabPassServices& GetTextureGrabPassServices();
