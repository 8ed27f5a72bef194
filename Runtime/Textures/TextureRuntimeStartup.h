#pragma once
// Where the texture library hooks into the layers below it: the quality
// settings' texture options, the preload step that uploads what the loading
// thread read, level loading's lightmap merge, and the device's recovery,
// which makes every texture again after the GL context was re-created.
// Main thread, at start-up and shut-down.

/// Installs every hook; installing twice is once.
void InstallTextureRuntime();
/// Removes the hooks this library installed.
void RemoveTextureRuntime();
/// The device recovery's texture step: every texture unloaded and uploaded.
void ReloadTexturesForDevice();
