/*
 * Passes the device's render-target calls on to m_Surfaces and adds what depends on other device
 * state. That is chiefly a pair of auxiliary framebuffers, made on first use and lent to resolves,
 * read-backs and grabs, and the choice of default formats by the caps. RecreateSurfaceObjects only
 * forgets framebuffer names, while DestroySurfaceObjects deletes them if a context is current.
 */
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include <limits>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"

void GfxDeviceGLES20::RecreateSurfaceObjects()
{
    // The cached framebuffers and the auxiliary ones belonged to the old
    // context, whose names are gone with it.
    m_Surfaces.ClearFramebufferCache();
    m_AuxFramebuffers[0] = 0;
    m_AuxFramebuffers[1] = 0;
}

void GfxDeviceGLES20::DestroySurfaceObjects()
{
    // GL can delete names only with a context current. Without one, the names are just forgotten.
    const bool contextCurrent = HostGLCurrentState::Capture().context != nullptr;
    if (contextCurrent)
        m_Surfaces.DeleteCachedFramebuffers();
    else
        m_Surfaces.ClearFramebufferCache();
    if (m_AuxFramebuffers[0] != 0 || m_AuxFramebuffers[1] != 0)
    {
        // glDeleteFramebuffers ignores zeros, so it does not matter if only one of the two was
        // ever made.
        if (contextCurrent)
            GL().glDeleteFramebuffers(2, m_AuxFramebuffers);
        m_AuxFramebuffers[0] = 0;
        m_AuxFramebuffers[1] = 0;
    }
}

// An index other than 0 selects the second framebuffer. Without framebuffer object support the
// name stays 0.
uint32_t GfxDeviceGLES20::GetAuxFramebuffer(int index)
{
    uint32_t& name = m_AuxFramebuffers[index != 0 ? 1 : 0];
    if (name == 0 && m_Caps.hasFramebufferObjects)
        GL().glGenFramebuffers(1, &name);
    return name;
}

RenderSurfaceGLES* GfxDeviceGLES20::CreateRenderColorSurface(TextureID texture, int width, int height, int samples,
                                                             int dimension, int format, uint32_t flags)
{
    return m_Surfaces.CreateColorSurface(texture, width, height, dimension, flags, format, samples);
}

RenderSurfaceGLES* GfxDeviceGLES20::CreateRenderDepthSurface(TextureID texture, int width, int height, int samples,
                                                             int depthFormat, uint32_t flags)
{
    return m_Surfaces.CreateDepthSurface(texture, width, height, flags, depthFormat, samples);
}

void GfxDeviceGLES20::DestroyRenderSurface(RenderSurfaceGLES*& surface)
{
    if (surface == nullptr)
        return;
    m_Surfaces.DestroySurface(surface);
    // Runs only when there was a surface to destroy; a null surface leaves the cached state alone.
    InvalidateState();
}

void GfxDeviceGLES20::SetRenderTargets(int count, RenderSurfaceGLES* const* colorSurfaces,
                                       RenderSurfaceGLES* depthSurface, int mipLevel, int face)
{
    // The next blend state must set its colour mask for the new target.
    if (m_Surfaces.SetRenderTargets(count, colorSurfaces, depthSurface, mipLevel, face))
        m_State.ForgetBlendState();
}

void GfxDeviceGLES20::BindBackBuffer()
{
    m_Surfaces.BindBackBuffer();
}

void GfxDeviceGLES20::ResolveColorSurface(RenderSurfaceGLES* source, RenderSurfaceGLES* destination)
{
    m_Surfaces.ResolveColorSurface(source, destination, GetAuxFramebuffer(0), GetAuxFramebuffer(1));
}

void GfxDeviceGLES20::DiscardContents(RenderSurfaceGLES*& surface)
{
    m_Surfaces.DiscardContents(surface);
}

// --- Read-back ---

bool GfxDeviceGLES20::CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels)
{
    // Both sizes must be positive before the next test, which divides by height.
    if (outPixels == nullptr || width <= 0 || height <= 0)
        return false;
    // The buffer holds width x height x 4 bytes; a rect whose byte count does
    // not fit an int cannot be a framebuffer's.
    if (width > std::numeric_limits<int>::max() / 4 / height)
        return false;
    GLFunctions& gl = GL();
    // Reading from an incomplete framebuffer raises a GL error and leaves outPixels unfilled, so
    // it is reported as a failure instead.
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    // ES 2.0 always accepts this format and type pair. At four bytes per pixel the rows stay tight
    // under the default pack alignment, and the bottom row comes first.
    gl.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, outPixels);
    return true;
}

bool GfxDeviceGLES20::ReadbackImage(ImageDescriptor& image, int x, int y, int width, int height, int destX,
                                    int destY)
{
    return m_Surfaces.ReadbackImage(image, x, y, width, height, destX, destY, GetAuxFramebuffer(0),
                                    GetAuxFramebuffer(1));
}

void GfxDeviceGLES20::GrabIntoRenderTexture(RenderSurfaceGLES* colorSurface, RenderSurfaceGLES*, int x, int y,
                                            int width, int height)
{
    m_Surfaces.GrabIntoRenderTexture(colorSurface, x, y, width, height, GetAuxFramebuffer(0), GetAuxFramebuffer(1));
}

RenderTextureFormat GfxDeviceGLES20::GetDefaultRTFormat() const
{
    // The format of the active colour target is preferred; ARGB32 is the last resort and is
    // returned without asking the caps.
    const RenderTextureFormat preferred = m_Surfaces.GetActiveColorFormat();
    return m_Caps.SupportsRenderTextureFormat(preferred) ? preferred : kRTFormatARGB32;
}

RenderTextureFormat GfxDeviceGLES20::GetDefaultHDRRTFormat() const
{
    // Without half-float support this gives the same answer as GetDefaultRTFormat.
    return m_Caps.SupportsRenderTextureFormat(kRTFormatARGBHalf) ? kRTFormatARGBHalf : GetDefaultRTFormat();
}

void GfxDeviceGLES20::ReleaseRenderSurface(RenderSurfaceGLES* surface)
{
    // Forgotten before the base class releases it, while the pointer is still good.
    m_Surfaces.ForgetExternalSurface(surface);
    GfxDevice::ReleaseRenderSurface(surface);
}
