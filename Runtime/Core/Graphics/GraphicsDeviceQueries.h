#pragma once
// What code below the graphics device may ask of it. The device lives in a
// library above the player, so it installs an implementation of this
// interface when it is created (and removes it, with null, when destroyed);
// until then every query answers as if there were no device. Main thread.
class GraphicsDeviceQueries
{
public:
    virtual ~GraphicsDeviceQueries() = default;
    /// sRGB textures: both "GL_EXT_sRGB" and "GL_NV_sRGB_formats" present.
    virtual bool HasSRGBTextureSupport() const = 0;
};

/// Installs the device's answers (not owned); null when the device goes.
void InstallGraphicsDeviceQueries(GraphicsDeviceQueries* queries);
/// True while a graphics device is installed.
bool HasGraphicsDevice();
/// The device's sRGB capability; false without a device.
bool HasSRGBTextureSupport();
