/*
 * Gives a view's layer its pixel storage and decides when the main surface must be rebuilt. The
 * layer allocates storage for the renderbuffer the caller has bound and wraps it in a framebuffer
 * of its own, through which frames are later copied to a window or read back. A change of bounds
 * updates the layer's pixel size first and then reaches layout, which only raises a flag. The end
 * of a rotation or the settings check turns that flag into a rebuild, which runs through the host
 * between the render delegate's two events.
 */
#include "Classes/Vorna/GLView.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cmath>

#include "Classes/PluginBase/RenderDelegateEvents.h"
#include "Classes/Vorna/ContentOrientation.h"
#include "Classes/Vorna/GlesHelper.h"
#include "Kits/Host/HostWindow.h"

namespace
{
// Puts back the framebuffer binding the caller had.
class FramebufferBindingScope
{
public:
    FramebufferBindingScope() { glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_Previous); }
    ~FramebufferBindingScope() { glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_Previous)); }
    FramebufferBindingScope(const FramebufferBindingScope&) = delete;
    FramebufferBindingScope& operator=(const FramebufferBindingScope&) = delete;

private:
    GLint m_Previous = 0;
};

// Fresh storage holds undefined pixels; a layer shows opaque black until the
// first frame arrives. Clearing must not be cut by the caller's scissor or
// colour mask, and leaves both (and the clear colour) as it found them.
void ClearToOpaqueBlack()
{
    GLfloat clearColor[4];
    GLboolean colorMask[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}
}  // namespace

// --- EAGLLayer ---

EAGLLayer::~EAGLLayer() = default;

// Only records the size; glRenderbufferStorage sees it at the next AttachStorage.
void EAGLLayer::SetPixelSize(uint32_t width, uint32_t height)
{
    m_Width = width;
    m_Height = height;
}

// The caller binds the surface's colour renderbuffer, with its context current, before calling.
// With nothing bound the call fails before it touches any storage attached earlier.
bool EAGLLayer::AttachStorage(HostGLContext& context)
{
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    if (bound == 0)
        return false;
    // Detaching has to come before the allocation below: when the same renderbuffer is attached
    // again, DetachStorage shrinks it to 0 by 0 and would otherwise wipe out the new storage.
    if (m_Renderbuffer != 0)
        DetachStorage(context);

    const GLenum format = colorFormatRGBA8 ? GL_RGBA8_OES : GL_RGB565;
    GLES_CHK(glRenderbufferStorage(GL_RENDERBUFFER, format, GLsizei(m_Width), GLsizei(m_Height)));

    // Declared before the new framebuffer is bound, so both the failure return and the successful
    // one give the caller its old binding back.
    FramebufferBindingScope binding;
    GLuint framebuffer = 0;
    GLES_CHK(glGenFramebuffers(1, &framebuffer));
    GLES_CHK(glBindFramebuffer(GL_FRAMEBUFFER, framebuffer));
    GLES_CHK(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, GLuint(bound)));
    // A layer of zero width or height ends here too, since an attachment without area is never
    // complete. The members are set only after this check, so HasStorage stays false on failure.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        GLES_CHK(glDeleteFramebuffers(1, &framebuffer));
        return false;
    }
    ClearToOpaqueBlack();
    m_Context = &context;
    m_Renderbuffer = GLuint(bound);
    m_ReadFramebuffer = framebuffer;
    return true;
}

void EAGLLayer::DetachStorage(HostGLContext& context)
{
    if (m_Renderbuffer == 0)
        return;
    // Framebuffer names are not shared between contexts, even within one share group, so the
    // deletion must happen in the context that created the name, whichever one the caller passes.
    HostGLContextScope scope(m_Context != nullptr ? *m_Context : context);
    GLES_CHK(glDeleteFramebuffers(1, &m_ReadFramebuffer));
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    // glRenderbufferStorage acts on whatever is bound. The comparison keeps a different
    // renderbuffer, bound there in the meantime, from losing its storage.
    if (GLuint(bound) == m_Renderbuffer)
        GLES_CHK(glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB565, 0, 0));
    m_ReadFramebuffer = 0;
    m_Renderbuffer = 0;
    m_Context = nullptr;
}

bool EAGLLayer::Present(HostGLContext& context)
{
    if (m_Renderbuffer == 0)
        return false;
    // Counted before the outcome is known, so headless presentations and ones the window turns
    // down are included.
    ++m_PresentCount;
    if (m_Window == nullptr)
    {
        // A display takes the frame and with it the context's queued work,
        // and the next frame waits for the one shown. With none, the frame
        // is finished here: left queued, the driver keeps frames' draws
        // behind the next ones, as many as the render threads lag behind.
        HostGLContextScope scope(m_Context != nullptr ? *m_Context : context);
        glFinish();
        return true;
    }
    // The read framebuffer exists only in m_Context, so that context goes to the window rather
    // than the caller's.
    return m_Window->PresentFramebuffer(*m_Context, m_ReadFramebuffer, int(m_Width), int(m_Height));
}

bool EAGLLayer::ReadPixels(std::vector<uint8_t>& outPixels)
{
    if (m_Renderbuffer == 0)
        return false;
    HostGLContextScope scope(*m_Context);
    FramebufferBindingScope binding;
    // Four bytes a pixel whatever the storage format, as the read below asks for RGBA bytes: 640
    // by 480 takes 1,228,800 bytes. The widening to size_t comes first, so the product is not
    // computed in 32 bits.
    outPixels.assign(size_t(m_Width) * m_Height * 4, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_ReadFramebuffer);
    glReadPixels(0, 0, GLsizei(m_Width), GLsizei(m_Height), GL_RGBA, GL_UNSIGNED_BYTE, outPixels.data());
    return glGetError() == GL_NO_ERROR;
}

// --- GLView ---

GLView::GLView(float widthPoints, float heightPoints, float contentScale)
    : m_Width(widthPoints), m_Height(heightPoints), m_Scale(contentScale)
{
    // Points are rounded to whole numbers before scaling, and the product is then cut down to an
    // integer: 375.4 points at scale 1.5 become 375, then 562.5, then 562 pixels.
    m_Layer.SetPixelSize(uint32_t(std::lround(widthPoints) * contentScale),
                         uint32_t(std::lround(heightPoints) * contentScale));
}

// The members and the layer's size change before LayoutSubviews runs, because an override compares
// against the new bounds.
void GLView::SetBounds(float widthPoints, float heightPoints)
{
    m_Width = widthPoints;
    m_Height = heightPoints;
    m_Layer.SetPixelSize(uint32_t(std::lround(widthPoints) * m_Scale), uint32_t(std::lround(heightPoints) * m_Scale));
    LayoutSubviews();
}

// --- VornaViewHost ---

void VornaViewHost::SendBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams& params)
{
    VornaSendBeforeMainDisplaySurfaceRecreate(params);
}

void VornaViewHost::SendAfterMainDisplaySurfaceRecreate()
{
    VornaSendAfterMainDisplaySurfaceRecreate();
}

void VornaViewHost::SendOrientationChange(int orientation)
{
    VornaSendOrientationChange(orientation);
}

// Anti-aliasing reads 0 when it was not asked for, so a caller passing false must not compare it
// with a surface's sample count.
MainSurfaceSettings VornaViewHost::GetMainSurfaceSettings(bool withAntiAliasing)
{
    MainSurfaceSettings settings;
    GetRenderingSize(settings.width, settings.height);
    settings.use32bitColor = Use32BitDisplayBuffer();
    settings.use24bitDepth = Use24BitDepthBuffer();
    settings.antiAliasing = withAntiAliasing ? GetAntiAliasing() : 0;
    return settings;
}

// --- VornaView ---

VornaView::VornaView(VornaViewHost& host, float widthPoints, float heightPoints, float contentScale)
    : GLView(widthPoints, heightPoints, contentScale), m_Host(host), m_SurfaceWidth(widthPoints),
      m_SurfaceHeight(heightPoints)
{
}

// The flag outlives the layout that raised it: going from 320 to 480 points and back before a
// rebuild still leaves one pending.
void VornaView::LayoutSubviews()
{
    if (m_SurfaceWidth != m_Width || m_SurfaceHeight != m_Height)
    {
        m_SurfaceWidth = m_Width;
        m_SurfaceHeight = m_Height;
        m_RecreateView = true;
    }
}

void VornaView::WillRotateTo(int orientation)
{
    m_CurOrientation = orientation;
    m_Host.SendOrientationChange(orientation);
    m_Host.SetScreenOrientation(orientation);
    VornaSetContentOrientation(orientation);
}

// Without a pending size change no frame is rendered. Once the engine has started, the rebuild
// already runs one frame with presentation suppressed, and the PlayerLoop here follows with
// suppression lifted.
void VornaView::DidRotate()
{
    if (!m_RecreateView)
        return;
    RecreateGLESSurface();
    m_Host.PlayerLoop();
}

void VornaView::RecreateGLESSurfaceIfNeeded()
{
    const VornaRenderingSurface* surface = m_Host.GetMainSurface();
    // The sample count matters only with the multisample extension: without
    // it the quality level is not asked at all.
    const bool compareSamples = GetGlesExtensions().hasAppleMultisample;
    const MainSurfaceSettings settings = m_Host.GetMainSurfaceSettings(compareSamples);
    // A missing surface counts as a mismatch, and the null test must stay first because the later
    // terms dereference the pointer.
    const bool matches = surface != nullptr && surface->use32bitColor == settings.use32bitColor &&
                         surface->use24bitDepth == settings.use24bitDepth &&
                         surface->targetW == uint32_t(settings.width) &&
                         surface->targetH == uint32_t(settings.height) &&
                         (!compareSamples || surface->msaaSamples == settings.antiAliasing) && !m_RecreateView;
    if (!matches)
        RecreateGLESSurface();
}

void VornaView::RecreateGLESSurface()
{
    // While the main display is not ready, the host gets no surface calls and only the flag is
    // cleared.
    if (m_Host.IsMainDisplayReady())
    {
        const MainSurfaceSettings settings = m_Host.GetMainSurfaceSettings(true);
        RenderingSurfaceParams params;
        params.msaaSampleCount = settings.antiAliasing;
        params.renderW = settings.width;
        params.renderH = settings.height;
        params.use32bitColor = settings.use32bitColor;
        params.use24bitDepth = settings.use24bitDepth;
        params.useCVTextureCache = false;

        // The delegate receives the parameters by reference before they are used, so its changes
        // to them reach RecreateMainSurface.
        m_Host.SendBeforeMainDisplaySurfaceRecreate(params);
        m_Host.RecreateMainSurface(params);
        m_Host.SendAfterMainDisplaySurfaceRecreate();

        if (m_Host.HasEngineStarted())
        {
            // Suppression has to cover the whole frame, and FinishRendering waits for the GPU
            // before it is lifted.
            m_Host.SetPresentationSuppressed(true);
            m_Host.AfterPresentMainSurface();
            m_Host.PlayerLoop();
            m_Host.FinishRendering();
            m_Host.SetPresentationSuppressed(false);
        }
    }
    m_RecreateView = false;
}
