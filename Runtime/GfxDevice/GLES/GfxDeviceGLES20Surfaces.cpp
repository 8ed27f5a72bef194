#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include <limits>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"

void GfxDeviceGLES20::RecreateSurfaceObjects()
{
    // The auxiliary framebuffers belonged to the old context.
    m_AuxFramebuffers[0] = 0;
    m_AuxFramebuffers[1] = 0;
}

void GfxDeviceGLES20::DestroySurfaceObjects()
{
    if (m_AuxFramebuffers[0] != 0 || m_AuxFramebuffers[1] != 0)
    {
        if (HostGLCurrentState::Capture().context != nullptr)
            GL().glDeleteFramebuffers(2, m_AuxFramebuffers);
        m_AuxFramebuffers[0] = 0;
        m_AuxFramebuffers[1] = 0;
    }
}

RenderSurfaceGLES* GfxDeviceGLES20::CreateRenderColorSurface(TextureID, int, int, int, int, int, uint32_t)
{
    return nullptr;
}

RenderSurfaceGLES* GfxDeviceGLES20::CreateRenderDepthSurface(TextureID, int, int, int, int, uint32_t)
{
    return nullptr;
}

void GfxDeviceGLES20::DestroyRenderSurface(RenderSurfaceGLES*& surface)
{
    // Surfaces of the framebuffer code are destroyed here once it exists;
    // this device makes none yet.
    surface = nullptr;
    InvalidateState();
}

void GfxDeviceGLES20::SetRenderTargets(int count, RenderSurfaceGLES* const* colorSurfaces,
                                       RenderSurfaceGLES* depthSurface, int mipLevel, int face)
{
    RenderSurfaceGLES* color = count > 0 && colorSurfaces != nullptr ? colorSurfaces[0] : nullptr;
    // Only the back buffer has a framebuffer so far.
    if ((color != nullptr && color != m_BackBufferColorSurface) ||
        (depthSurface != nullptr && depthSurface != m_BackBufferDepthSurface))
        return;
    BindBackBuffer();
    m_ActiveColorSurface = color;
    m_ActiveDepthSurface = depthSurface;
    // The next blend state must set its colour mask for the new target.
    m_State.ForgetBlendState();
}

void GfxDeviceGLES20::BindBackBuffer()
{
    GLFunctions& gl = GL();
    if (!IsDefaultFramebufferNameSet())
    {
        GLint bound = 0;
        gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        SetDefaultFramebufferName(GLuint(bound));
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebufferName());
    m_ActiveColorSurface = m_BackBufferColorSurface;
    m_ActiveDepthSurface = m_BackBufferDepthSurface;
}

void GfxDeviceGLES20::ResolveColorSurface(RenderSurfaceGLES*, RenderSurfaceGLES*) {}

void GfxDeviceGLES20::DiscardContents(RenderSurfaceGLES*&) {}

// --- Read-back ---

bool GfxDeviceGLES20::CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels)
{
    if (outPixels == nullptr || width <= 0 || height <= 0)
        return false;
    // The buffer holds width x height x 4 bytes; a rect whose byte count does
    // not fit an int cannot be a framebuffer's.
    if (width > std::numeric_limits<int>::max() / 4 / height)
        return false;
    GLFunctions& gl = GL();
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    gl.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, outPixels);
    return true;
}

bool GfxDeviceGLES20::ReadbackImage(ImageDescriptor&, int, int, int, int, int, int)
{
    return false;
}

void GfxDeviceGLES20::GrabIntoRenderTexture(RenderSurfaceGLES*, RenderSurfaceGLES*, int, int, int, int) {}

RenderTextureFormat GfxDeviceGLES20::GetDefaultRTFormat() const
{
    // The framebuffer code's preferred colour format is ARGB32 on this device.
    return m_Caps.SupportsRenderTextureFormat(kRTFormatARGB32) ? kRTFormatARGB32 : RenderTextureFormat(0);
}

RenderTextureFormat GfxDeviceGLES20::GetDefaultHDRRTFormat() const
{
    return m_Caps.SupportsRenderTextureFormat(kRTFormatARGBHalf) ? kRTFormatARGBHalf : GetDefaultRTFormat();
}
