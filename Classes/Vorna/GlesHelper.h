#pragma once
// The GL ES surfaces of a display: a system framebuffer on the view's layer,
// an optional target-texture framebuffer when the engine renders at another
// size than the screen, an optional multisample framebuffer, one depth
// buffer, and the engine's colour and depth surface records that let the
// graphics device render into them.
//
// Every operation runs in the surface's own context (EAGLContextScope), so
// the caller's current context is the same afterwards, and checks the GL
// error after each call in debug builds (GLES_CHK). GL errors are printed and
// otherwise ignored. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "Classes/Vorna/RenderingSurface.h"
#include "Kits/Host/HostGLContext.h"

class EAGLLayer;
struct RenderSurfaceGLES;

// --- Error checks ---------------------------------------------------------------

/// Reads the GL error of the current context; when there is one, prints
/// "OpenGLES error 0x%04X in %s:%i\n" with the code, the file's name (without
/// its folders) and the line on the console. Returns the error (0: none).
unsigned CheckGLError(const char* file, int line);

#ifdef NDEBUG
#define GLES_CHK(call) (call)
#else
/// Issues a GL call and reports the error it raised, naming the call's line.
#define GLES_CHK(call)                          \
    do                                          \
    {                                           \
        call;                                   \
        CheckGLError(__FILE__, __LINE__);       \
    } while (0)
#endif

// --- Contexts -----------------------------------------------------------------

/// The display's GL context. The host's contexts are OpenGL ES 2.0 only.
using EAGLContext = HostGLContext;

/// With a share context: a new context of the same API level in its share
/// group. Without: a new OpenGL ES 2.0 context when the engine accepts API
/// level 2, else null.
std::unique_ptr<EAGLContext> CreateEAGLContext(const EAGLContext* shareContext);

/// Makes context current for the scope and puts back whatever was current
/// before (also when an exception passes). A null context changes nothing.
class EAGLContextScope
{
public:
    /// Our contexts are only ever current on their own pbuffer, so the
    /// context alone says whether a switch is needed; a frame opens several
    /// scopes, and this check asks EGL nothing.
    explicit EAGLContextScope(EAGLContext* context)
    {
        if (context == nullptr)
            return;
        if (context->IsCurrent())
            m_AlreadyCurrent = true;
        else
            m_Scope.emplace(*context);
    }
    ~EAGLContextScope() = default;
    EAGLContextScope(const EAGLContextScope&) = delete;
    EAGLContextScope& operator=(const EAGLContextScope&) = delete;

    /// Whether the scope's context is current (false for null, or when EGL refused).
    bool IsCurrent() const { return m_AlreadyCurrent || (m_Scope.has_value() && m_Scope->IsCurrent()); }

private:
    std::optional<HostGLContextScope> m_Scope;  // only when a switch was needed
    bool m_AlreadyCurrent = false;
};

// --- The graphics device's records -------------------------------------------
// The device keeps what each texture unit holds and which unit is active, and
// skips calls that its records say are done. The shell's own texture calls go
// around it, so each puts back what it found, or, where it deleted a texture,
// has the device forget its records.

/// Puts back, when it goes, the active texture unit and the 2D texture bound
/// on it, as they were when it was made (in the context then current).
class GlesTextureBindingScope
{
public:
    GlesTextureBindingScope();
    ~GlesTextureBindingScope();
    GlesTextureBindingScope(const GlesTextureBindingScope&) = delete;
    GlesTextureBindingScope& operator=(const GlesTextureBindingScope&) = delete;

private:
    int m_ActiveUnit = 0;
    int m_Texture2D = 0;
};

// --- Extensions ---------------------------------------------------------------

/// Which optional GL ES extensions the surfaces use. Process-wide; set from
/// the extension string by QueryGLESExtensions, and writable so that tests
/// can take an extension away.
struct GlesExtensionFlags
{
    bool hasDiscardFramebuffer = false;   // "GL_EXT_discard_framebuffer"
    bool hasAppleMultisample = false;     // "GL_APPLE_framebuffer_multisample"
    bool hasPackedDepthStencil = false;   // "GL_OES_packed_depth_stencil"
};
GlesExtensionFlags& GetGlesExtensions();
/// Sets the flags from the extension string (the published device's, else
/// the current context's).
void QueryGLESExtensions();

/// The extension entry points the surfaces call. Filled on first use from
/// EGL for the extensions the flags name; tests may replace them to watch
/// the calls or to stand in for an extension the GL lacks.
struct GlesExtensionFunctions
{
    /// glDiscardFramebufferEXT.
    void (*discardFramebuffer)(uint32_t target, int count, const uint32_t* attachments) = nullptr;
    /// glRenderbufferStorageMultisampleAPPLE on the bound renderbuffer.
    void (*renderbufferStorageMultisample)(uint32_t target, int samples, uint32_t format, int width,
                                           int height) = nullptr;
    /// Binds readFB and drawFB as the read and draw framebuffers and resolves
    /// the first into the second.
    void (*resolveMultisample)(uint32_t readFB, uint32_t drawFB) = nullptr;
};
GlesExtensionFunctions& GetGlesExtensionFunctions();
/// Puts back the entry points EGL gives (tests).
void ResetGlesExtensionFunctions();

// --- The surface record -------------------------------------------------------------

/// The rendering surface of one display connection. All zero when the
/// connection is made; GL names are 0 when absent.
struct VornaRenderingSurface
{
    EAGLLayer* layer = nullptr;       // the view's drawable; not owned
    EAGLContext* context = nullptr;   // the connection's context; not owned

    // Texture-cache objects; the host has no video texture cache, so they stay null.
    void* cvTextureCache = nullptr;
    void* cvTextureCacheTexture = nullptr;
    void* cvPixelBuffer = nullptr;

    RenderSurfaceGLES* vornaColorBuffer = nullptr;  // the engine's records, see CreateEngineSurfaces
    RenderSurfaceGLES* vornaDepthBuffer = nullptr;

    uint32_t systemFB = 0;       // the framebuffer on the layer
    uint32_t systemColorRB = 0;  // its colour renderbuffer, storage from the layer
    uint32_t targetFB = 0;       // only when the rendering size differs from the screen's
    uint32_t targetColorRT = 0;  // its colour texture
    uint32_t msaaFB = 0;         // only with at least 2 samples
    uint32_t msaaColorRB = 0;
    uint32_t depthRB = 0;        // depth (or packed depth-stencil), shared by whichever framebuffer renders

    uint32_t systemW = 0;  // the layer's size, pixels
    uint32_t systemH = 0;
    uint32_t targetW = 0;  // the rendering size, pixels
    uint32_t targetH = 0;

    uint32_t colorFormat = 0;  // GL enum of the colour renderbuffers
    uint32_t depthFormat = 0;  // GL enum of depthRB
    int32_t msaaSamples = 0;   // 0 when multisampling is unavailable

    bool use32bitColor = false;
    bool use24bitDepth = false;
    bool allowScreenshot = false;
    bool useCVTextureCache = false;
};

// --- Surface operations ------------------------------------------------------------

/// The layer's storage for the bound GL_RENDERBUFFER; true when it succeeds.
bool AllocateRenderbufferStorageFromLayer(EAGLContext& context, EAGLLayer& layer);
/// Detaches the layer's storage from the bound renderbuffer again.
void DeallocateRenderbufferStorage(EAGLContext& context, EAGLLayer* layer);

void CreateScreenFramebuffer(VornaRenderingSurface& surface);
void DestroyScreenFramebuffer(VornaRenderingSurface& surface);
void CreateTargetFramebuffers(VornaRenderingSurface& surface);
void DestroyTargetFramebuffers(VornaRenderingSurface& surface);
void CreateDepthRenderbuffer(VornaRenderingSurface& surface);
void DestroyDepthRenderbuffer(VornaRenderingSurface& surface);
/// The framebuffer the engine renders into: msaaFB, else targetFB, else
/// systemFB. It becomes the device's default framebuffer and is bound.
uint32_t RenderingFramebuffer(const VornaRenderingSurface& surface);
void BindRenderingFramebuffer(VornaRenderingSurface& surface);
void CreateEngineSurfaces(VornaRenderingSurface& surface);
void DestroyEngineSurfaces(VornaRenderingSurface& surface);

/// Resolves the multisample framebuffer, takes a requested screenshot, draws
/// a lower-resolution target onto the system framebuffer (in mainContext),
/// and discards what is not presented.
void PrepareSurfaceForPresent(VornaRenderingSurface& surface, EAGLContext* mainContext);
/// Shows the system colour renderbuffer through the layer.
void PresentSurface(VornaRenderingSurface& surface);
/// Run after presentation, so that the next frame renders into the right
/// framebuffer: BindRenderingFramebuffer in the surface's context.
void AfterPresentSurface(VornaRenderingSurface& surface);

/// What a rebuild request changes against a surface's current values.
struct SurfaceChanges
{
    bool screenSize = false;          // the screen's pixel size differs from systemW x systemH
    bool targetSize = false;          // a side of the rendering size differs
    bool sampleCount = false;         // only with the multisample extension
    bool colorFormat = false;
    bool depthFormat = false;
    bool textureCache = false;
    bool noSystemFramebuffer = false; // nothing built yet

    bool RebuildScreenFramebuffer() const { return noSystemFramebuffer || screenSize || colorFormat; }
    bool RebuildTargetFramebuffers() const
    {
        return screenSize || targetSize || sampleCount || colorFormat || textureCache;
    }
    bool RebuildDepthBuffer() const { return screenSize || targetSize || sampleCount || depthFormat; }
    /// The engine's surfaces follow any rebuild.
    bool RebuildEngineSurfaces() const
    {
        return RebuildScreenFramebuffer() || RebuildTargetFramebuffers() || RebuildDepthBuffer();
    }
};

/// Compares a request for a screen of screenW x screenH pixels with the
/// surface. A requested side of 0 or below means the screen's side, so it
/// changes the target when the current target side is not the screen's.
SurfaceChanges DecideSurfaceChanges(const VornaRenderingSurface& surface, const RenderingSurfaceParams& params,
                                    uint32_t screenW, uint32_t screenH, bool hasAppleMultisample);

/// Rebuilds what a request changes, against the surface's current values,
/// for a screen of screenW x screenH pixels: the screen framebuffer when it
/// is missing or the screen size or colour depth changed; the target
/// framebuffers when the screen or target size, the sample count, the colour
/// depth or the texture-cache flag changed; the depth buffer (and then the
/// engine surfaces) when the sizes, the sample count or the depth changed,
/// else the engine surfaces alone when anything was rebuilt. Returns whether
/// anything was. The surface needs its layer and context.
bool RecreateSurface(VornaRenderingSurface& surface, const RenderingSurfaceParams& params, uint32_t screenW,
                     uint32_t screenH);
/// Tears everything down in the order a display connection does when it
/// goes: screen framebuffer, target framebuffers, depth buffer, engine
/// surfaces; then the record is empty again but for its layer and context.
void DestroySurface(VornaRenderingSurface& surface);

// --- Main display ------------------------------------------------------------------

/// The main display's surface, for the queries below; null until set.
void SetMainDisplaySurface(VornaRenderingSurface* surface);
VornaRenderingSurface* GetMainDisplayRenderingSurface();
/// Whether the main surface uses at least 2 samples with the multisample extension.
bool VornaMainDisplayUsesMSAA();
/// The main surface's engine colour record (the device's back buffer); null without one.
RenderSurfaceGLES* GetMainDisplaySurface();
