#pragma once
// RenderSurfacesGLES: the GL ES device's render surfaces and render targets.
// It makes the GL storage of colour and depth surfaces (textures,
// renderbuffers, cube maps, multisampled renderbuffers), binds a set of
// colour surfaces and a depth surface through a cache of framebuffer objects
// (FramebufferCacheGLES.h), discards and clears targets for tile-based GPUs,
// resolves multisampled surfaces, copies the screen into render textures and
// reads pixels back into images.
//
// It owns the two back-buffer records, which stand for the display's own
// buffers: binding them binds the display framebuffer
// (GetDefaultFramebufferName), and they are never destroyed through
// DestroySurface. The device that owns this object publishes them as its
// back-buffer surfaces.
//
// Main thread, with the device's context current.
#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/GfxDevice/GLES/FramebufferCacheGLES.h"
#include "Runtime/GfxDevice/GLES/GLESRenderState.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurface.h"

class GfxDevice;
class GfxDeviceGLES20;
class ImageDescriptor;

class RenderSurfacesGLES final : public GLESActiveTarget
{
public:
    static constexpr int kMaxColorTargets = FramebufferCacheGLES::kMaxColorAttachments;

    /// Makes the back-buffer records, publishes them on device and makes
    /// them the active targets; state learns about the active target from
    /// this object. Both must outlive it. No GL call is made.
    RenderSurfacesGLES(GfxDeviceGLES20& device, GLESRenderState& state);
    ~RenderSurfacesGLES() override;
    RenderSurfacesGLES(const RenderSurfacesGLES&) = delete;
    RenderSurfacesGLES& operator=(const RenderSurfacesGLES&) = delete;

    // --- Surfaces ---
    /// Null without framebuffer objects or for a colour format the GPU cannot
    /// render to. A texture id gets its GL texture (made when the id has
    /// none); without one the surface is a renderbuffer. samples is kept
    /// between 1 and the GPU's maximum. flags: RenderSurfaceFlags.
    RenderSurfaceGLES* CreateColorSurface(TextureID texture, int width, int height, int dimension, uint32_t flags,
                                          int format, int samples);
    /// depthFormat: DepthBufferFormat. With a texture id the depth is a
    /// texture (a shadow map with kSurfaceCreateShadowMap), else a
    /// renderbuffer; kDepthFormatNone without a texture gets no storage.
    RenderSurfaceGLES* CreateDepthSurface(TextureID texture, int width, int height, uint32_t flags, int depthFormat,
                                          int samples);
    /// Deletes the surface's texture and renderbuffer and every cached
    /// framebuffer that holds it, and clears the reference. An active
    /// surface first gives way to the back buffer (with an error). Back-
    /// buffer records and null are left alone.
    void DestroySurface(RenderSurfaceGLES*& surface);
    /// Before the shell releases a record it made over the display's own
    /// buffers: the back buffer takes over when the record is active, and no
    /// cached framebuffer keeps it. The shell may release it with another
    /// context current, so those framebuffers are deleted at the next switch
    /// of targets, which runs in the device's context.
    void ForgetExternalSurface(const RenderSurfaceGLES* surface);

    // --- Targets ---
    /// Binds the surfaces (count colour surfaces, up to kMaxColorTargets).
    /// False, with no GL call at all, when they are the active ones already.
    bool SetRenderTargets(int count, RenderSurfaceGLES* const* colorSurfaces, RenderSurfaceGLES* depthSurface,
                          int mipLevel, int face);
    /// The back buffer becomes active (with a colour count of 0) and the
    /// display framebuffer is bound.
    void BindBackBuffer();
    /// The first time only: when no display framebuffer is known yet, the one
    /// bound now is it.
    void RecordDisplayFramebuffer();

    RenderSurfaceGLES* GetActiveColorSurface() const { return m_ActiveColors[0]; }
    RenderSurfaceGLES* GetActiveColorSurface(int index) const;
    int GetActiveColorCount() const { return m_ActiveColorCount; }
    RenderSurfaceGLES* GetActiveDepthSurface() const { return m_ActiveDepth; }
    int GetActiveMipLevel() const { return m_ActiveMipLevel; }
    int GetActiveFace() const { return m_ActiveFace; }
    RenderSurfaceGLES* GetBackBufferColor() const { return m_BackBufferColor.get(); }
    RenderSurfaceGLES* GetBackBufferDepth() const { return m_BackBufferDepth.get(); }

    /// The back buffer answers what the shell says of the main display.
    bool IsActiveTargetMultisampled() const;
    /// False only for a render texture of a depth format.
    bool IsActiveColorTargetColor() const;
    /// The active surface's format; for the back buffer, the one the bound
    /// framebuffer's bit depths make.
    RenderTextureFormat GetActiveColorFormat() const;

    // GLESActiveTarget
    bool ColorTargetTakesNoColor() const override { return !IsActiveColorTargetColor(); }
    bool ColorTargetIsMultisampled() const override { return IsActiveTargetMultisampled(); }

    // --- Tile-based GPUs ---
    /// Marks the surface's contents as not needed: discarded at the next
    /// switch away from it (with the discard extension, when it is the active
    /// colour surface), and cleared at the next switch to it (tile-based
    /// GPUs), so that the GPU neither stores nor loads its tiles.
    void DiscardContents(RenderSurfaceGLES* surface);
    /// Discards the bound framebuffer's colour and/or depth and stencil.
    void DiscardSurfaces(bool color, bool depth);
    /// On tile-based GPUs, clears colour to (0, 0, 0, 1) and/or depth to 1
    /// and stencil to 0.
    void ClearSurfacesForLoad(bool color, bool depth);

    // --- Copies (drawFramebuffer and readFramebuffer: scratch framebuffers
    // the device owns) ---
    /// Resolves a multisampled colour renderbuffer into a colour texture.
    void ResolveColorSurface(RenderSurfaceGLES* source, RenderSurfaceGLES* destination, uint32_t drawFramebuffer,
                             uint32_t readFramebuffer);
    /// Copies the rectangle of the active target into the destination's
    /// texture (at 0, 0).
    void GrabIntoRenderTexture(RenderSurfaceGLES* destination, int x, int y, int width, int height,
                               uint32_t drawFramebuffer, uint32_t readFramebuffer);
    /// Reads the rectangle of the active target into the image at (destX,
    /// destY). False, with nothing written, for an image format read-back
    /// does not take, a rectangle that does not fit the image, or without an
    /// image access installed (ImageReadback.h).
    bool ReadbackImage(ImageDescriptor& image, int x, int y, int width, int height, int destX, int destY,
                       uint32_t drawFramebuffer, uint32_t readFramebuffer);

    // --- The framebuffer cache ---
    /// Forgets every cached framebuffer without deleting it (its context is
    /// gone).
    void ClearFramebufferCache()
    {
        m_Framebuffers.Clear();
        m_FramebuffersToDelete.clear();
    }
    /// Deletes every cached framebuffer (the context is still current).
    void DeleteCachedFramebuffers();
    const FramebufferCacheGLES& GetFramebufferCache() const { return m_Framebuffers; }

private:
    RenderSurfaceGLES* MakeRecord(bool color, TextureID texture, int width, int height, int samples,
                                  uint32_t flags, int format);
    /// The id's GL texture, made (and entered in the texture-id map) when it
    /// has none.
    uint32_t TextureNameFor(TextureID texture);
    void BindTextureOnUnit0(const RenderSurfaceGLES& surface);
    void AttachColor(FramebufferCacheGLES::Entry& entry, int index, const RenderSurfaceGLES* surface,
                     int mipLevel, int face, uint32_t& outDrawBuffer);
    void AttachDepth(FramebufferCacheGLES::Entry& entry, const RenderSurfaceGLES* surface);
    /// Reads and clears a pending flag of the active colour and depth targets.
    void TakePending(uint8_t RenderSurfaceGLES::*flag, bool& outColor, bool& outDepth);
    void RunPendingDiscards();
    void RunPendingClears();
    void DeleteFramebuffersHolding(const RenderSurfaceGLES& surface);
    void DeleteFramebuffers(const std::vector<uint32_t>& framebuffers);
    bool IsActiveColor(const RenderSurfaceGLES* surface) const;
    void ResolveMultisampleToTexture(uint32_t destinationTexture, uint32_t sourceRenderbuffer,
                                     uint32_t drawFramebuffer, uint32_t readFramebuffer);
    RenderSurfaceGLES* ResolveMainSurfaceToTemporary(const RenderSurfaceGLES& display, int format,
                                                     uint32_t drawFramebuffer, uint32_t readFramebuffer);
    /// The main display's surface when reads of the active target must go
    /// through a resolved copy of it; null otherwise.
    const RenderSurfaceGLES* MultisampledDisplayToResolve() const;

    GfxDeviceGLES20& m_Device;
    const GraphicsCaps& m_Caps;
    std::unique_ptr<RenderSurfaceGLES> m_BackBufferColor;
    std::unique_ptr<RenderSurfaceGLES> m_BackBufferDepth;
    RenderSurfaceGLES* m_ActiveColors[kMaxColorTargets] = {};
    int m_ActiveColorCount = 0;
    RenderSurfaceGLES* m_ActiveDepth = nullptr;
    int m_ActiveMipLevel = 0;
    int m_ActiveFace = -1;
    bool m_DisplayRecorded = false;
    FramebufferCacheGLES m_Framebuffers;
    // Framebuffers of released external surfaces, deleted at the next switch.
    std::vector<uint32_t> m_FramebuffersToDelete;
};
