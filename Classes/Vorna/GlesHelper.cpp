/*
 * Builds, rebuilds, presents and tears down the GL objects behind a display, and picks the
 * optional GL calls they use. RecreateSurface compares a request with the surface record, stores
 * the new values, then rebuilds in a fixed order: screen framebuffer, target and multisample
 * framebuffers, depth buffer, engine records. Later steps read names and formats the earlier ones
 * left in the record. A frame then goes through PrepareSurfaceForPresent, PresentSurface and
 * AfterPresentSurface. The extension flags and entry points and the main surface pointer are
 * shared by the whole process, so the flags must be set before the first build.
 */
#include "Classes/Vorna/GlesHelper.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

#include "Classes/Vorna/BlitToScreen.h"
#include "Classes/Vorna/GLView.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Classes/Vorna/ShellGfxEntries.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/DisplaySurfaces.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Classes/Vorna/ShellMessages.h"

namespace
{
GlesExtensionFlags s_Extensions;
GlesExtensionFunctions s_Functions;
// Set once the pointers have been looked up, even when all came out null, so an absent extension
// is not looked up again on each call.
bool s_FunctionsLoaded = false;
// Not owned: the record must stay alive for as long as it is set here.
VornaRenderingSurface* s_MainSurface = nullptr;

// Gives the part after the last slash, so "Classes/Vorna/GlesHelper.cpp" becomes "GlesHelper.cpp".
// A path without a slash comes back whole and null gives an empty string, so the result can go
// straight to a %s. It points into the path and lives no longer than it.
const char* FileNameOf(const char* path)
{
    const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
    return slash != nullptr ? slash + 1 : (path != nullptr ? path : "");
}

// --- The extension entry points EGL gives ---
// Looked up by name only for extensions the string names: EGL hands back a
// stub for any name, so the pointer alone proves nothing.

PFNGLDISCARDFRAMEBUFFEREXTPROC s_GLDiscardFramebuffer = nullptr;
PFNGLRENDERBUFFERSTORAGEMULTISAMPLEAPPLEPROC s_GLRenderbufferStorageMultisample = nullptr;
PFNGLRESOLVEMULTISAMPLEFRAMEBUFFERAPPLEPROC s_GLResolveMultisample = nullptr;

// The GL's resolve call takes no arguments and works on whatever is bound for reading and drawing,
// so this wrapper binds both first. Both bindings stay changed afterwards; a caller that needs
// another framebuffer has to bind it.
void EglResolveMultisample(uint32_t readFB, uint32_t drawFB)
{
    GLES_CHK(glBindFramebuffer(GL_READ_FRAMEBUFFER_APPLE, readFB));
    GLES_CHK(glBindFramebuffer(GL_DRAW_FRAMEBUFFER_APPLE, drawFB));
    if (s_GLResolveMultisample != nullptr)
        GLES_CHK(s_GLResolveMultisample());
}

// Loads the pointers on first use. Flags changed after that have no effect on the pointers until
// ResetGlesExtensionFunctions runs again.
const GlesExtensionFunctions& Functions()
{
    if (!s_FunctionsLoaded)
        ResetGlesExtensionFunctions();
    return s_Functions;
}

// Depth buffers and every colour attachment the engine writes but never shows.
constexpr GLenum kAllAttachments[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
// For the system framebuffer, whose colour still has to reach the screen.
constexpr GLenum kDepthStencilAttachments[] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};

// Tells the GL that the listed attachments of the framebuffer bound to target need not be kept, so
// the right framebuffer must be bound first. Does nothing when there is no entry point.
void Discard(GLenum target, const GLenum* attachments, int count)
{
    if (Functions().discardFramebuffer != nullptr)
        GLES_CHK(Functions().discardFramebuffer(target, count, attachments));
}

// Takes the name by reference and zeroes it, which keeps the rule that 0 means absent and makes a
// second call harmless. The context that owns the name must be current.
void DeleteFramebuffer(uint32_t& name)
{
    if (name == 0)
        return;
    GLES_CHK(glDeleteFramebuffers(1, &name));
    name = 0;
}

void DeleteRenderbuffer(uint32_t& name)
{
    if (name == 0)
        return;
    GLES_CHK(glDeleteRenderbuffers(1, &name));
    name = 0;
}

// The engine renders at the rendering size; the resolve and the screenshot
// read the framebuffer that then holds the picture at that size.
uint32_t ResolvedFramebuffer(const VornaRenderingSurface& surface)
{
    // Unlike RenderingFramebuffer this never gives the multisample framebuffer, as it names the
    // place its samples are resolved into.
    return surface.targetFB != 0 ? surface.targetFB : surface.systemFB;
}

bool UsesMultisample(const VornaRenderingSurface& surface)
{
    // A count of 1 is the same as no multisampling, so it takes at least 2.
    return surface.msaaSamples > 1 && s_Extensions.hasAppleMultisample;
}

// A multisample framebuffer is only made when the GL gives the storage call.
bool CanMakeMultisample(const VornaRenderingSurface& surface)
{
    // The flag and the pointer are tested apart: an extension can be named in the string while the
    // look-up still gives null.
    return UsesMultisample(surface) && Functions().renderbufferStorageMultisample != nullptr;
}
}  // namespace

// --- Error checks ---

unsigned CheckGLError(const char* file, int line)
{
    // glGetError also clears the error it returns, so the next check does not report it again. An
    // invalid operation, 0x0502, prints as "OpenGLES error 0x0502 in GlesHelper.cpp:" and the
    // line.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        PrintConsole(kOpenGLESErrorFormat, unsigned(error), FileNameOf(file), line);
    return error;
}

// --- The graphics device's records ---

GlesTextureBindingScope::GlesTextureBindingScope()
{
    // The 2D binding is kept per texture unit, so the value read next is that of this active unit;
    // bindings on other units are not saved.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &m_ActiveUnit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_Texture2D);
}

GlesTextureBindingScope::~GlesTextureBindingScope()
{
    // The active unit may have changed in between; the binding belongs to
    // the unit that was active.
    glActiveTexture(GLenum(m_ActiveUnit));
    glBindTexture(GL_TEXTURE_2D, GLuint(m_Texture2D));
}

// --- Contexts ---

std::unique_ptr<EAGLContext> CreateEAGLContext(const EAGLContext* shareContext)
{
    // A shared context takes its level from the one it shares with, so the engine is asked about
    // the API level only when there is no share context.
    if (shareContext != nullptr)
        return HostGLContext::Create(shareContext->GetAPILevel(), shareContext);
    if (!VornaIsRenderingAPISupported(HostGLContext::kAPILevel))
        return nullptr;
    return HostGLContext::Create(HostGLContext::kAPILevel);
}

// --- Extensions ---

GlesExtensionFlags& GetGlesExtensions()
{
    return s_Extensions;
}

// Reads the flags first and then looks the entry points up again, since the look-up goes by the
// flags. Any entry point replaced through GetGlesExtensionFunctions is lost here.
void QueryGLESExtensions()
{
    s_Extensions.hasDiscardFramebuffer = VornaHasGLExtension("GL_EXT_discard_framebuffer");
    s_Extensions.hasAppleMultisample = VornaHasGLExtension("GL_APPLE_framebuffer_multisample");
    s_Extensions.hasPackedDepthStencil = VornaHasGLExtension("GL_OES_packed_depth_stencil");
    ResetGlesExtensionFunctions();
}

GlesExtensionFunctions& GetGlesExtensionFunctions()
{
    // Loading comes before the reference is handed out; otherwise the first later use would load
    // and overwrite whatever the caller had put in.
    Functions();
    return s_Functions;
}

void ResetGlesExtensionFunctions()
{
    s_FunctionsLoaded = true;
    s_GLDiscardFramebuffer = s_Extensions.hasDiscardFramebuffer
                                 ? reinterpret_cast<PFNGLDISCARDFRAMEBUFFEREXTPROC>(
                                       eglGetProcAddress("glDiscardFramebufferEXT"))
                                 : nullptr;
    s_GLRenderbufferStorageMultisample =
        s_Extensions.hasAppleMultisample ? reinterpret_cast<PFNGLRENDERBUFFERSTORAGEMULTISAMPLEAPPLEPROC>(
                                               eglGetProcAddress("glRenderbufferStorageMultisampleAPPLE"))
                                         : nullptr;
    s_GLResolveMultisample = s_Extensions.hasAppleMultisample
                                 ? reinterpret_cast<PFNGLRESOLVEMULTISAMPLEFRAMEBUFFERAPPLEPROC>(
                                       eglGetProcAddress("glResolveMultisampleFramebufferAPPLE"))
                                 : nullptr;
    // Discards run every frame: the GL's own entry point, not a wrapper.
    s_Functions.discardFramebuffer = s_GLDiscardFramebuffer;
    s_Functions.renderbufferStorageMultisample = s_GLRenderbufferStorageMultisample;
    // Chosen by the flag alone; the wrapper tests the GL's own pointer itself before it resolves.
    s_Functions.resolveMultisample = s_Extensions.hasAppleMultisample ? EglResolveMultisample : nullptr;
}

// --- Layer storage ---

bool AllocateRenderbufferStorageFromLayer(EAGLContext& context, EAGLLayer& layer)
{
    return layer.AttachStorage(context);
}

void DeallocateRenderbufferStorage(EAGLContext& context, EAGLLayer* layer)
{
    // Without a layer there is no storage to detach.
    if (layer != nullptr)
        layer->DetachStorage(context);
}

// --- Screen framebuffer ---

void CreateScreenFramebuffer(VornaRenderingSurface& surface)
{
    EAGLContextScope scope(surface.context);
    // Returns before anything is destroyed, so a surface that cannot be rebuilt keeps what it had.
    if (!scope.IsCurrent() || surface.layer == nullptr)
        return;
    // The old storage must be off the layer and the old names freed before new ones overwrite them
    // in the record.
    DestroyScreenFramebuffer(surface);

    // The layer's format is settled before storage is taken from it below.
    surface.layer->opaque = true;
    surface.layer->retainedBacking = false;
    surface.layer->colorFormatRGBA8 = surface.use32bitColor;
    // CreateTargetFramebuffers uses this format for the multisample colour buffer too, so that
    // both ends of a resolve agree; this is one reason the screen framebuffer is built first.
    surface.colorFormat = surface.use32bitColor ? GL_RGBA8_OES : GL_RGB565;

    GLES_CHK(glGenRenderbuffers(1, &surface.systemColorRB));
    // The layer gives its storage to the bound renderbuffer, so this bind has to come before the
    // allocation.
    GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, surface.systemColorRB));
    // A failed allocation leaves a framebuffer without storage; it shows
    // nothing, and the next rebuild tries again.
    AllocateRenderbufferStorageFromLayer(*surface.context, *surface.layer);

    GLES_CHK(glGenFramebuffers(1, &surface.systemFB));
    GLES_CHK(glBindFramebuffer(GL_FRAMEBUFFER, surface.systemFB));
    GLES_CHK(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, surface.systemColorRB));
}

void DestroyScreenFramebuffer(VornaRenderingSurface& surface)
{
    EAGLContextScope scope(surface.context);
    if (!scope.IsCurrent())
        return;
    // Nothing about to be deleted should stay bound.
    GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, 0));
    GLES_CHK(glBindFramebuffer(GL_FRAMEBUFFER, 0));
    if (surface.systemColorRB != 0)
    {
        // Detaching works on the bound renderbuffer, so it is bound once more, and its storage
        // goes back to the layer before the name is deleted.
        GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, surface.systemColorRB));
        DeallocateRenderbufferStorage(*surface.context, surface.layer);
        GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, 0));
        DeleteRenderbuffer(surface.systemColorRB);
    }
    // Without a target or multisample framebuffer the depth buffer was the
    // system framebuffer's, and goes with it.
    if (surface.depthRB != 0 && surface.targetFB == 0 && surface.msaaFB == 0)
        DeleteRenderbuffer(surface.depthRB);
    DeleteFramebuffer(surface.systemFB);
}

// --- Target and multisample framebuffers ---

void CreateTargetFramebuffers(VornaRenderingSurface& surface)
{
    EAGLContextScope scope(surface.context);
    if (!scope.IsCurrent())
        return;
    // Runs even when no new target is needed, so going back to the screen's size also removes the
    // old texture and framebuffers.
    DestroyTargetFramebuffers(surface);

    // One differing side is enough. A 1280x720 target on a 1920x1080 screen gets a texture that is
    // later stretched over the screen; at equal sizes, without a cache request, the engine renders
    // straight into the system framebuffer or its multisample buffer.
    const bool otherSize = surface.systemW != surface.targetW || surface.systemH != surface.targetH;
    if (otherSize || surface.useCVTextureCache)
    {
        // The texture is made on the active unit; what the device bound
        // there comes back.
        GlesTextureBindingScope keepBinding;
        // The host has no video texture cache, so a cache request gets a
        // plain texture: the same pixels, only not shared with a video frame.
        GLES_CHK(glGenTextures(1, &surface.targetColorRT));
        GLES_CHK(glBindTexture(GL_TEXTURE_2D, surface.targetColorRT));
        GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
        // The default minifying filter reads mipmaps, and this texture has only level 0. ES 2.0
        // also promises sampling of sides that are not powers of two, such as 1280x720, only
        // without mipmaps and with edge clamping.
        GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
        GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
        const GLenum format = surface.use32bitColor ? GL_RGBA : GL_RGB;
        const GLenum type = surface.use32bitColor ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT_5_6_5;
        // ES 2.0 wants the internal format equal to the format, hence the same value twice. The
        // null pointer reserves the pixels without filling them.
        GLES_CHK(glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(surface.targetW), GLsizei(surface.targetH), 0,
                              format, type, nullptr));

        GLES_CHK(glGenFramebuffers(1, &surface.targetFB));
        GLES_CHK(glBindFramebuffer(GL_FRAMEBUFFER, surface.targetFB));
        GLES_CHK(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface.targetColorRT, 0));
    }

    // Independent of the texture above: the samples resolve into the target framebuffer when there
    // is one, else into the system framebuffer. Both have the rendering size, because without a
    // target the two sizes are equal.
    if (CanMakeMultisample(surface))
    {
        GLES_CHK(glGenRenderbuffers(1, &surface.msaaColorRB));
        GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, surface.msaaColorRB));
        GLES_CHK(glGenFramebuffers(1, &surface.msaaFB));
        GLES_CHK(glBindFramebuffer(GL_FRAMEBUFFER, surface.msaaFB));
        GLES_CHK(Functions().renderbufferStorageMultisample(GL_RENDERBUFFER, surface.msaaSamples,
                                                            surface.colorFormat, int(surface.targetW),
                                                            int(surface.targetH)));
        GLES_CHK(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, surface.msaaColorRB));
    }
}

void DestroyTargetFramebuffers(VornaRenderingSurface& surface)
{
    EAGLContextScope scope(surface.context);
    if (!scope.IsCurrent())
        return;
    // A cache texture's name belongs to the cache.
    if (surface.targetColorRT != 0 && surface.cvTextureCache == nullptr)
    {
        GLES_CHK(glDeleteTextures(1, &surface.targetColorRT));
        // The device may have bound the texture (it stands behind the colour
        // surface's id) and would take a later texture of the same name for
        // bound: it forgets what its units hold. (In a display context of
        // the share group this also re-issues a little state there, which
        // the device does not track.)
        VornaInvalidateGfxState();
    }
    // Cleared outside the condition, so a name that was not deleted here is forgotten as well.
    surface.targetColorRT = 0;
    // No cache objects exist on the host; the fields only ever hold null.
    surface.cvTextureCacheTexture = nullptr;
    surface.cvPixelBuffer = nullptr;
    surface.cvTextureCache = nullptr;
    DeleteFramebuffer(surface.targetFB);
    DeleteRenderbuffer(surface.msaaColorRB);
    DeleteFramebuffer(surface.msaaFB);
}

// --- Depth buffer ---

void CreateDepthRenderbuffer(VornaRenderingSurface& surface)
{
    EAGLContextScope scope(surface.context);
    if (!scope.IsCurrent())
        return;
    DestroyDepthRenderbuffer(surface);

    // Stencil comes only with the packed format. A 16-bit request, or a 24-bit one without the
    // extension, gives depth alone.
    const bool packed = surface.use24bitDepth && s_Extensions.hasPackedDepthStencil;
    // With 4 samples requested but no multisample framebuffer made, the plain storage below is
    // used: attachments of one framebuffer must agree in sample count, or it is incomplete.
    surface.depthFormat = packed                  ? GL_DEPTH24_STENCIL8_OES
                          : surface.use24bitDepth ? GL_DEPTH_COMPONENT24_OES
                                                  : GL_DEPTH_COMPONENT16;

    GLES_CHK(glGenRenderbuffers(1, &surface.depthRB));
    GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, surface.depthRB));
    // The depth buffer must match the framebuffer it joins: multisampled
    // only when a multisample framebuffer was made.
    if (surface.msaaSamples < 2 || surface.msaaFB == 0)
    {
        GLES_CHK(glRenderbufferStorage(GL_RENDERBUFFER, surface.depthFormat, GLsizei(surface.targetW),
                                       GLsizei(surface.targetH)));
    }
    else
    {
        GLES_CHK(Functions().renderbufferStorageMultisample(GL_RENDERBUFFER, surface.msaaSamples,
                                                            surface.depthFormat, int(surface.targetW),
                                                            int(surface.targetH)));
    }

    // The attachment calls act on the bound framebuffer, so the target and multisample
    // framebuffers must already exist when the depth buffer is made.
    BindRenderingFramebuffer(surface);
    GLES_CHK(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, surface.depthRB));
    // ES 2.0 has no combined attachment point, so the one packed buffer is attached twice.
    if (packed)
        GLES_CHK(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, surface.depthRB));
}

void DestroyDepthRenderbuffer(VornaRenderingSurface& surface)
{
    EAGLContextScope scope(surface.context);
    if (!scope.IsCurrent())
        return;
    // Does nothing when DestroyScreenFramebuffer has already taken the depth buffer along.
    DeleteRenderbuffer(surface.depthRB);
}

// --- Binding and the engine's records ---

uint32_t RenderingFramebuffer(const VornaRenderingSurface& surface)
{
    // The multisample framebuffer wins even when a target exists, since the target then only
    // receives the resolve.
    if (surface.msaaFB != 0)
        return surface.msaaFB;
    return surface.targetFB != 0 ? surface.targetFB : surface.systemFB;
}

void BindRenderingFramebuffer(VornaRenderingSurface& surface)
{
    EAGLContextScope scope(surface.context);
    // Leaves the device's default framebuffer name alone too, so name and binding change together
    // or not at all.
    if (!scope.IsCurrent())
        return;
    const uint32_t framebuffer = RenderingFramebuffer(surface);
    SetDefaultFramebufferName(framebuffer);
    GLES_CHK(glBindFramebuffer(GL_FRAMEBUFFER, framebuffer));
}

void CreateEngineSurfaces(VornaRenderingSurface& surface)
{
    if (surface.context == nullptr)
        return;
    const int api = surface.context->GetAPILevel();
    // At most one of the two names is passed on as nonzero, in the same order of choice as
    // RenderingFramebuffer: multisample renderbuffer, target texture, system renderbuffer. The
    // records would otherwise describe a buffer the engine does not render into.
    uint32_t texture = 0;
    uint32_t renderbuffer = surface.systemColorRB;
    if (surface.msaaFB != 0)
    {
        renderbuffer = surface.msaaColorRB;
    }
    else if (surface.targetFB != 0)
    {
        texture = surface.targetColorRT;
        renderbuffer = 0;
    }
    // The previous record is passed in and the result stored over it; on a first build it is null.
    surface.vornaColorBuffer = VornaCreateRenderColorSurface(api, surface.vornaColorBuffer, texture, renderbuffer,
                                                             int(surface.targetW), int(surface.targetH),
                                                             surface.use32bitColor);
    surface.vornaDepthBuffer = VornaCreateRenderDepthSurface(api, surface.vornaDepthBuffer, 0, surface.depthRB,
                                                             int(surface.targetW), int(surface.targetH),
                                                             surface.use24bitDepth);
    // The device's back buffer is the main display's: its records follow
    // the buffers just made.
    if (GfxDevice* device = GetGfxDevice(); device != nullptr && &surface == s_MainSurface)
        UpdateBackBufferSurfaces(*device, surface.vornaColorBuffer, surface.vornaDepthBuffer);
}

void DestroyEngineSurfaces(VornaRenderingSurface& surface)
{
    EAGLContextScope scope(surface.context);
    // There is no early return here as in the other destroy functions: the engine's records are
    // released even without a context, with the host's level in place of the context's.
    const int api = surface.context != nullptr ? surface.context->GetAPILevel() : HostGLContext::kAPILevel;
    if (surface.vornaColorBuffer != nullptr)
    {
        VornaDestroyRenderColorSurface(api, surface.vornaColorBuffer);
        surface.vornaColorBuffer = nullptr;
    }
    if (surface.vornaDepthBuffer != nullptr)
    {
        VornaDestroyRenderDepthSurface(api, surface.vornaDepthBuffer);
        surface.vornaDepthBuffer = nullptr;
    }
}

// --- Presentation ---

void PrepareSurfaceForPresent(VornaRenderingSurface& surface, EAGLContext* mainContext)
{
    EAGLContextScope scope(surface.context);
    if (!scope.IsCurrent())
        return;
    // Must come first: until the resolve, the framebuffer that the screenshot and the blit read
    // does not hold this frame.
    if (surface.msaaFB != 0 && UsesMultisample(surface) && Functions().resolveMultisample != nullptr)
        GLES_CHK(Functions().resolveMultisample(surface.msaaFB, ResolvedFramebuffer(surface)));
    // Taken before the blit, so the picture has the rendering size: 1280x720 for such a target,
    // even on a 1920x1080 screen.
    if (surface.allowScreenshot && VornaIsScreenshotRequested())
    {
        GLES_CHK(glBindFramebuffer(GL_FRAMEBUFFER, ResolvedFramebuffer(surface)));
        VornaCaptureRequestedScreenshot();
    }

    // Without a target texture the picture is already in the system framebuffer, rendered or
    // resolved there.
    if (surface.targetColorRT != 0)
    {
        // The blit draws with the main display's context (the same one for
        // the main display, a context of its share group for the others).
        EAGLContextScope mainScope(mainContext);
        // The device's default is the screen during the blit; AfterPresentSurface sets it back to
        // the rendering framebuffer.
        SetDefaultFramebufferName(surface.systemFB);
        GLES_CHK(glBindFramebuffer(GL_FRAMEBUFFER, surface.systemFB));
        VornaBlitTextureToScreen(surface.targetColorRT, int(surface.targetW), int(surface.targetH),
                                 int(surface.systemW), int(surface.systemH));
    }

    // Discards come last, after the resolve, screenshot and blit have read what they need.
    if (s_Extensions.hasDiscardFramebuffer)
    {
        if (surface.msaaFB != 0)
            Discard(GL_READ_FRAMEBUFFER_APPLE, kAllAttachments, 3);
        if (surface.targetFB != 0)
        {
            // The blit has already copied the target's picture, so its colour may go as well.
            GLES_CHK(glBindFramebuffer(GL_FRAMEBUFFER, surface.targetFB));
            Discard(GL_FRAMEBUFFER, kAllAttachments, 3);
        }
        // The system framebuffer's colour is what is presented.
        GLES_CHK(glBindFramebuffer(GL_FRAMEBUFFER, surface.systemFB));
        Discard(GL_FRAMEBUFFER, kDepthStencilAttachments, 2);
    }
}

// PrepareSurfaceForPresent has to run before this, since with a target or multisample framebuffer
// the picture reaches the system renderbuffer only there.
void PresentSurface(VornaRenderingSurface& surface)
{
    EAGLContextScope scope(surface.context);
    if (!scope.IsCurrent() || surface.layer == nullptr)
        return;
    GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, surface.systemColorRB));
    surface.layer->Present(*surface.context);
}

// Undoes the switch to the system framebuffer made while preparing; without it the next frame
// would skip the target or multisample framebuffer.
void AfterPresentSurface(VornaRenderingSurface& surface)
{
    BindRenderingFramebuffer(surface);
}

// --- Rebuilds ---

SurfaceChanges DecideSurfaceChanges(const VornaRenderingSurface& surface, const RenderingSurfaceParams& params,
                                    uint32_t screenW, uint32_t screenH, bool hasAppleMultisample)
{
    // Compares with the new screen, not the stored one. With a current side of 1280 and a screen
    // side of 1920, a request of 1280 changes nothing, while a request of 0 means 1920 and is a
    // change.
    auto targetSideChanged = [](int requested, uint32_t current, uint32_t screen) {
        return requested > 0 ? uint32_t(requested) != current : current != screen;
    };
    SurfaceChanges changes;
    changes.screenSize = screenW != surface.systemW || screenH != surface.systemH;
    changes.targetSize = targetSideChanged(params.renderW, surface.targetW, screenW) ||
                         targetSideChanged(params.renderH, surface.targetH, screenH);
    // Without the extension RecreateSurface stores 0 samples, so a request for 4 would differ
    // every time and rebuild without end; the flag keeps it out.
    changes.sampleCount = hasAppleMultisample && params.msaaSampleCount != surface.msaaSamples;
    changes.colorFormat = params.use32bitColor != surface.use32bitColor;
    changes.depthFormat = params.use24bitDepth != surface.use24bitDepth;
    changes.textureCache = params.useCVTextureCache != surface.useCVTextureCache;
    changes.noSystemFramebuffer = surface.systemFB == 0;
    return changes;
}

bool RecreateSurface(VornaRenderingSurface& surface, const RenderingSurfaceParams& params, uint32_t screenW,
                     uint32_t screenH)
{
    // Refused before any field is written, so the record still describes what exists.
    if (surface.context == nullptr || surface.layer == nullptr)
        return false;
    const bool multisample = s_Extensions.hasAppleMultisample;
    // Must be decided before the assignments below, which overwrite the old values it compares
    // with.
    const SurfaceChanges changes = DecideSurfaceChanges(surface, params, screenW, screenH, multisample);

    surface.use32bitColor = params.use32bitColor;
    surface.use24bitDepth = params.use24bitDepth;
    surface.useCVTextureCache = params.useCVTextureCache;
    surface.systemW = screenW;
    surface.systemH = screenH;
    surface.targetW = params.renderW > 0 ? uint32_t(params.renderW) : screenW;
    surface.targetH = params.renderH > 0 ? uint32_t(params.renderH) : screenH;
    surface.msaaSamples = multisample ? params.msaaSampleCount : 0;

    // Each step relies on the ones before it: the colour format comes from the first, the depth
    // buffer joins the framebuffer chosen by the second, and the engine records take the final
    // names. Going from the screen's size to a 960-wide target on an unchanged 1920 screen skips
    // this first step and runs the other three.
    if (changes.RebuildScreenFramebuffer())
        CreateScreenFramebuffer(surface);
    if (changes.RebuildTargetFramebuffers())
        CreateTargetFramebuffers(surface);
    if (changes.RebuildDepthBuffer())
        CreateDepthRenderbuffer(surface);
    if (changes.RebuildEngineSurfaces())
        CreateEngineSurfaces(surface);
    return changes.RebuildEngineSurfaces();
}

void DestroySurface(VornaRenderingSurface& surface)
{
    DestroyScreenFramebuffer(surface);
    DestroyTargetFramebuffers(surface);
    DestroyDepthRenderbuffer(surface);
    DestroyEngineSurfaces(surface);
    // Sizes and flags go too: the next build must not take the old values
    // for the current ones and skip the depth buffer.
    VornaRenderingSurface empty;
    // Layer and context are not owned and stay, so RecreateSurface can build the same record
    // again; with no system framebuffer left, it starts with the screen framebuffer.
    empty.layer = surface.layer;
    empty.context = surface.context;
    surface = empty;
}

// --- Main display ---

void SetMainDisplaySurface(VornaRenderingSurface* surface)
{
    // Null is allowed and makes the queries below answer false or null.
    s_MainSurface = surface;
    // The device asks about the main display through these.
    DisplaySurfaceHooks hooks;
    // The hooks are functions that read the pointer when called, so they follow a later change of
    // surface or a rebuild.
    hooks.isMainDisplayMultisampled = &VornaMainDisplayUsesMSAA;
    hooks.getMainDisplaySurface = &GetMainDisplaySurface;
    InstallDisplaySurfaceHooks(hooks);
}

VornaRenderingSurface* GetMainDisplayRenderingSurface()
{
    return s_MainSurface;
}

bool VornaMainDisplayUsesMSAA()
{
    // The flag is tested again beside the stored count, because it can be changed after the
    // surface was built.
    return s_MainSurface != nullptr && s_MainSurface->msaaSamples >= 2 && s_Extensions.hasAppleMultisample;
}

RenderSurfaceGLES* GetMainDisplaySurface()
{
    // A rebuild may replace this record and DestroySurface clears it, so ask again rather than
    // keep the result.
    return s_MainSurface != nullptr ? s_MainSurface->vornaColorBuffer : nullptr;
}
