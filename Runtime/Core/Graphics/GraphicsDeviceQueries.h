#pragma once
// What code below the graphics device may ask of it. The device lives in a
// library above the player, so it installs an implementation of this
// interface when it is created (and removes it, with null, when destroyed);
// until then every query answers as if there were no device. Main thread.
//
// The frame operations are the device's own, passed through unchanged: the
// player loop opens, validates, ends and presents frames with them, and the
// screenshot capture reads the frame back.
#include <cstdint>

class GraphicsDeviceQueries
{
public:
    virtual ~GraphicsDeviceQueries() = default;
    /// sRGB textures: both "GL_EXT_sRGB" and "GL_NV_sRGB_formats" present.
    virtual bool HasSRGBTextureSupport() const = 0;

    // --- Frame operations of the device ---
    // The defaults are those of a device that is always valid and draws
    // nothing, so that a stand-in answers only what its test asks.
    virtual bool IsValidState() { return true; }
    virtual bool HandleInvalidState() { return true; }
    virtual void BeginFrame() {}
    virtual bool IsInsideFrame() const { return false; }
    virtual void EndFrame() {}
    virtual void PresentFrame() {}
    virtual void ResetFrameStats() {}
    virtual void FinishRendering() {}
    /// Reads the rect of the bound framebuffer (width x height x 4 bytes,
    /// RGBA, rows from the bottom up); false when there is nothing to read.
    virtual bool CaptureScreenshot(int /*x*/, int /*y*/, int /*width*/, int /*height*/, uint8_t* /*outPixels*/)
    {
        return false;
    }
};

/// Installs the device's answers (not owned); null when the device goes.
void InstallGraphicsDeviceQueries(GraphicsDeviceQueries* queries);
/// The installed answers; null without a device.
GraphicsDeviceQueries* GetGraphicsDeviceQueries();
/// True while a graphics device is installed.
bool HasGraphicsDevice();
/// The device's sRGB capability; false without a device.
bool HasSRGBTextureSupport();
