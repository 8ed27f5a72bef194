#pragma once
// GfxDevice: the one graphics device through which every rendering subsystem
// reaches the GPU. It is abstract and speaks engine types only; the GL ES
// device implements it over OpenGL ES 2.0, and the Null device
// (Null/GfxDeviceNull.h) draws nothing, for headless runs and tests.
//
// One device exists at a time. Whoever creates it publishes it with
// SetGfxDevice, which also answers the core's graphics queries
// (Runtime/Core/Graphics/GraphicsDeviceQueries.h) from its capabilities, and
// ends it with DestroyGfxDevice. Main thread only, except CreateTextureID.
#include <cstdint>
#include <memory>

#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureID.h"
#include "Runtime/Math/Matrix4x4.h"

struct RenderSurfaceGLES;

/// Ids start after this value: the first id handed out is 11.
inline constexpr int32_t kTextureIDCounterStart = 10;

class GfxDevice
{
public:
    explicit GfxDevice(const GraphicsCaps& caps);
    virtual ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    /// Filled before the device was made; never changes afterwards.
    const GraphicsCaps& GetCaps() const { return m_Caps; }

    // --- Frame -----------------------------------------------------------

    /// False while the device cannot render (a lost device).
    virtual bool IsValidState() = 0;
    /// Tries to recover a lost device; true when rendering may be tried again.
    /// Base: true.
    virtual bool HandleInvalidState() { return true; }
    /// Opens a frame. Base: sets the in-frame flag.
    virtual void BeginFrame() { m_InsideFrame = true; }
    /// Closes the frame. Base: clears the in-frame flag.
    virtual void EndFrame() { m_InsideFrame = false; }
    bool IsInsideFrame() const { return m_InsideFrame; }
    /// Shows the rendered frame. Base: asks the shell to present the main
    /// surface (the hook installed with InstallPresentMainSurface).
    virtual void PresentFrame();
    /// Returns once the GPU has finished all submitted work.
    virtual void FinishRendering() = 0;
    /// Reads the rect of the bound framebuffer into outPixels (width x height
    /// x 4 bytes, RGBA, rows from the bottom of the rect upward). False, with
    /// the buffer untouched, when there is nothing to read or the rect is
    /// empty or negative.
    virtual bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels) = 0;

    /// Zeroes the per-frame statistics.
    virtual void ResetFrameStats() { m_Stats = GfxDeviceStats(); }
    const GfxDeviceStats& GetFrameStats() const { return m_Stats; }
    GfxDeviceStats& GetFrameStats() { return m_Stats; }

    // --- State -----------------------------------------------------------

    /// Every cached device state becomes unknown, so the next draws set it
    /// again (after an overlay or a foreign renderer touched the context).
    /// The GL ES device also returns its matrices to identity; callers that
    /// must keep them use InvalidateStateKeepingMatrices.
    virtual void InvalidateState() = 0;
    /// InvalidateState with the world, view and projection matrices put back
    /// afterwards (view first, since setting it resets the world matrix).
    void InvalidateStateKeepingMatrices();
    /// Turns depth testing off for a blit; the cached depth state is marked so
    /// that the next depth state is applied again.
    virtual void DisableDepthTestForBlit() = 0;
    /// When set, the front face of every triangle is flipped.
    virtual void SetUserBackfaceMode(bool enable) = 0;
    virtual bool GetUserBackfaceMode() const = 0;

    // --- Matrices (column-major 4x4) --------------------------------------

    virtual void SetWorldMatrix(const Matrix4x4f& matrix) = 0;
    /// Also resets the world matrix to identity.
    virtual void SetViewMatrix(const Matrix4x4f& matrix) = 0;
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix) = 0;
    virtual const Matrix4x4f& GetWorldMatrix() const = 0;
    virtual const Matrix4x4f& GetViewMatrix() const = 0;
    virtual const Matrix4x4f& GetProjectionMatrix() const = 0;

    // --- Textures ----------------------------------------------------------

    /// A new id from the process-wide counter (atomic; any thread). Ids are
    /// never handed out twice.
    virtual TextureID CreateTextureID();
    /// Base: nothing, ids are never reused.
    virtual void FreeTextureID(TextureID id) {}
    /// Base: inserts or replaces the id's entry in the texture-id map.
    virtual void SetNativeTextureForID(TextureID id, uint32_t nativeName);
    /// Base: the texture-id map's entry; 0 when the id has no native texture.
    virtual uint32_t GetNativeTextureID(TextureID id) const;

    // --- Render surfaces over the display's native buffers -----------------
    // The shell wraps the GL names it owns; no GL storage is made here, and
    // releasing a record deletes no GL object.

    /// A colour surface over a native texture (0 for none) or renderbuffer.
    /// existing (or null) is refreshed in place, keeping its texture id; a
    /// new record takes a new id. The id is mapped to nativeTexture. Format
    /// ARGB32 when fullColor, else RGB565.
    RenderSurfaceGLES* CreateRenderSurfaceForNativeColor(RenderSurfaceGLES* existing, uint32_t nativeTexture,
                                                         uint32_t nativeRenderBuffer, int width, int height,
                                                         bool fullColor);
    /// The depth counterpart: depth format 24 when deepDepth, else 16.
    RenderSurfaceGLES* CreateRenderSurfaceForNativeDepth(RenderSurfaceGLES* existing, uint32_t nativeTexture,
                                                         uint32_t nativeRenderBuffer, int width, int height,
                                                         bool deepDepth);
    /// Releases a record made by the two calls above and forgets its texture
    /// id's map entry; null is ignored.
    void ReleaseRenderSurface(RenderSurfaceGLES* surface);

protected:
    GraphicsCaps m_Caps;
    GfxDeviceStats m_Stats;
    bool m_InsideFrame = false;

private:
    RenderSurfaceGLES* FillNativeSurface(RenderSurfaceGLES* existing, uint32_t nativeTexture,
                                         uint32_t nativeRenderBuffer, int width, int height);
};

// --- The published device ----------------------------------------------------

/// The device; null before one is published.
GfxDevice* GetGfxDevice();
/// True while a device is published.
bool IsGfxDevicePresent();
/// Publishes device (owned from now on), replacing and destroying any earlier
/// one, and installs the core's graphics queries. Null is DestroyGfxDevice.
void SetGfxDevice(std::unique_ptr<GfxDevice> device);
/// Removes the core's graphics queries, then destroys the device.
void DestroyGfxDevice();

/// The published device's capabilities; the defaults without a device.
const GraphicsCaps& GetGraphicsCaps();
/// Whether the GL extension string names the extension as a whole word: the
/// published device's list, else that of the calling thread's current GL
/// context (the shell asks before the device exists); false with neither.
bool QueryGLExtension(const char* name);

// --- Hooks the shell installs --------------------------------------------------

/// Presents the main display surface. Null (the default) presents nothing.
using PresentMainSurfaceFunction = void (*)();
void InstallPresentMainSurface(PresentMainSurfaceFunction present);

// --- The default framebuffer -----------------------------------------------------
// The GL framebuffer a device binds whenever it renders to the back buffer.
// The shell sets it each time it binds the main surface's rendering
// framebuffer, possibly before any device exists; a device that finds it
// unset records the framebuffer bound when it first sets up its render
// targets. The next back-buffer binding uses the latest value.

uint32_t GetDefaultFramebufferName();
void SetDefaultFramebufferName(uint32_t name);
/// Whether a name was set since start-up (or since the last clear).
bool IsDefaultFramebufferNameSet();
void ClearDefaultFramebufferName();
