/*
 * Creates render surfaces, makes them the current GL target, and copies their pixels into textures
 * and images. A surface is a record backed by a texture, a renderbuffer or nothing; framebuffers
 * are made on the first switch to a pair of first colour and depth surface, then kept in a cache
 * that remembers what is attached, so only differences go to GL. The active-target members mirror
 * the last switch, and discards, clears, mip regeneration and destruction work from them. A
 * surface must therefore leave both the active members and the cache before its record is freed.
 * The copy methods borrow two framebuffers from their caller to resolve a multisampled display
 * first.
 */
#include "Runtime/GfxDevice/GLES/RenderSurfacesGLES.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/DisplaySurfaces.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/ImageReadback.h"
#include "Runtime/GfxDevice/TextureIdMap.h"

namespace
{
// Values of dimensionOrStencil in a colour surface. A depth surface uses the same field as a
// stencil flag of 0 or 1, so colorSurface decides how it is to be read.
constexpr int kDimension2D = 2;
constexpr int kDimensionCube = 4;

// Format and type as glTexImage2D and glReadPixels take them. A format of 0 tells the callers that
// there is no such layout.
struct ColorStorage
{
    GLenum format = 0;  // also the internal format
    GLenum type = 0;
};

// The texture storage of a colour format; none (format 0) for the formats
// that have no colour storage of their own.
ColorStorage ColorStorageFor(int format, bool sRGB)
{
    switch (format)
    {
        case kRTFormatARGB32:
            // Only this format honours the sRGB request; the others ignore it.
            return {GLenum(sRGB ? GL_SRGB_ALPHA_EXT : GL_RGBA), GL_UNSIGNED_BYTE};
        case kRTFormatARGBHalf:
            return {GL_RGBA, GL_HALF_FLOAT_OES};
        case kRTFormatRGB565:
            return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        case kRTFormatARGB4444:
            return {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
        case kRTFormatARGB1555:
            return {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
        case 11:
            return {GL_RGBA, GL_FLOAT};
        case kRTFormatRGFloat:
            return {GL_RG_EXT, GL_FLOAT};
        case kRTFormatRGHalf:
            return {GL_RG_EXT, GL_HALF_FLOAT_OES};
        case kRTFormatRFloat:
            return {GL_RED_EXT, GL_FLOAT};
        case kRTFormatRHalf:
            return {GL_RED_EXT, GL_HALF_FLOAT_OES};
        case kRTFormatR8:
            return {GL_RED_EXT, GL_UNSIGNED_BYTE};
        default:
            return {};
    }
}

// A texture-less colour surface is a renderbuffer of one of two formats.
GLenum ColorRenderbufferFormatFor(int format)
{
    switch (format)
    {
        case kRTFormatARGB32:
            return GL_RGBA8_OES;
        case kRTFormatRGB565:
            return GL_RGB565;
        default:
            // With 0, CreateColorSurface makes the renderbuffer name but gives it no storage.
            return 0;
    }
}

// These formats sit in a colour slot but hold no colour: CreateColorSurface makes no GL object for
// them, and AttachColor never attaches a texture for them.
bool IsDepthColorFormat(int format)
{
    return format == kRTFormatDepth || format == kRTFormatShadowMap;
}

// A renderbuffer takes the sized format, while a texture takes the unsized one, both as internal
// and as external format. stencil says whether the storage also carries stencil bits.
struct DepthStorage
{
    GLenum renderbufferFormat = 0;
    GLenum textureFormat = 0;
    GLenum textureType = 0;
    bool stencil = false;
};

DepthStorage DepthStorageFor(int depthFormat, const GraphicsCaps& caps)
{
    // Tried from best to plainest: 24 bits with stencil, 24 bits alone, then 16 bits. A 24-bit
    // request on a device with neither capability thus ends up with 16 bits and no stencil, and so
    // does any other depthFormat passed in.
    if (depthFormat == kDepthFormat24 && caps.hasPackedDepthStencil)
        return {GL_DEPTH24_STENCIL8_OES, GL_DEPTH_STENCIL_OES, GL_UNSIGNED_INT_24_8_OES, true};
    // A 24-bit depth texture is made of 32-bit values; bytes are not a depth
    // type GL takes.
    if (depthFormat == kDepthFormat24 && caps.hasDepth24)
        return {GL_DEPTH_COMPONENT24_OES, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false};
    return {GLenum(caps.hasNvDepthNonlinear ? GL_DEPTH_COMPONENT16_NONLINEAR_NV : GL_DEPTH_COMPONENT16),
            GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false};
}

// GL numbers the six faces in a row, so face 2 is positive Y. Out-of-range values are clamped: -1,
// the value for no face, gives positive X, and 6 or more gives negative Z.
GLenum CubeFaceTarget(int face)
{
    if (face < 0)
        return GL_TEXTURE_CUBE_MAP_POSITIVE_X;
    if (face >= 6)
        return GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
    return GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
}

GLenum TextureTarget(const RenderSurfaceGLES& surface)
{
    // A depth surface holds 0 or 1 in this field, so it falls to the 2D target as it should.
    return surface.dimensionOrStencil == kDimensionCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

GLuint BoundFramebuffer()
{
    // Asked from GL, not from the active-target members, because the copy methods bind
    // framebuffers that those members do not record.
    GLint bound = 0;
    GL().glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    return GLuint(bound);
}

// The GL format and type glReadPixels writes an image format in; none for
// the formats GL has no layout of (ARGB32).
ColorStorage ReadLayoutFor(int imageFormat)
{
    switch (imageFormat)
    {
        case kReadbackAlpha8:
            return {GL_ALPHA, GL_UNSIGNED_BYTE};
        case kReadbackRGB24:
            return {GL_RGB, GL_UNSIGNED_BYTE};
        case kReadbackRGBA32:
            return {GL_RGBA, GL_UNSIGNED_BYTE};
        case kReadbackRGB565:
            return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        default:
            return {};
    }
}
}  // namespace

// The two records made here stand for the display. Their backBuffer flag makes SetRenderTargets
// bind the default framebuffer and makes DestroySurface leave them alone. This object owns them,
// while the device gets plain pointers.
RenderSurfacesGLES::RenderSurfacesGLES(GfxDeviceGLES20& device, GLESRenderState& state)
    : m_Device(device), m_Caps(device.GetCaps())
{
    m_BackBufferColor = std::make_unique<RenderSurfaceGLES>();
    m_BackBufferColor->colorSurface = 1;
    m_BackBufferColor->backBuffer = 1;
    m_BackBufferColor->samples = 1;
    m_BackBufferDepth = std::make_unique<RenderSurfaceGLES>();
    m_BackBufferDepth->backBuffer = 1;
    m_BackBufferDepth->samples = 1;
    m_Device.SetBackBufferColorSurface(m_BackBufferColor.get());
    m_Device.SetBackBufferDepthSurface(m_BackBufferDepth.get());
    m_ActiveColors[0] = m_BackBufferColor.get();
    m_ActiveColorCount = 1;
    m_ActiveDepth = m_BackBufferDepth.get();
    state.SetActiveTarget(this);
}

RenderSurfacesGLES::~RenderSurfacesGLES()
{
    // The device's pointers are cleared only while they still name these records; a surface set by
    // someone else in the meantime stays.
    if (m_Device.GetBackBufferColorSurface() == m_BackBufferColor.get())
        m_Device.SetBackBufferColorSurface(nullptr);
    if (m_Device.GetBackBufferDepthSurface() == m_BackBufferDepth.get())
        m_Device.SetBackBufferDepthSurface(nullptr);
}

// --- Surfaces ---

RenderSurfaceGLES* RenderSurfacesGLES::MakeRecord(bool color, TextureID texture, int width, int height, int samples,
                                                  uint32_t flags, int format)
{
    // Colour formats are checked against the device here. Depth formats are not, since
    // DepthStorageFor falls back to one the device has.
    if (!m_Caps.hasFramebufferObjects || (color && !m_Caps.SupportsRenderTextureFormat(format)))
        return nullptr;
    // The caller owns the record from here on; DestroySurface frees it.
    auto* surface = new RenderSurfaceGLES();
    surface->textureID = texture;
    surface->width = width;
    surface->height = height;
    // Without multisample extensions the maximum is 0, which must still read
    // as one sample.
    surface->samples = std::max(1, std::min(samples, m_Caps.maxSamples));
    // The creation flags stay with the record because SetRenderTargets reads the mipmap ones when
    // the surface stops being the target.
    surface->flags = int32_t(flags);
    surface->colorSurface = color ? 1 : 0;
    surface->format = format;
    // Makes sure a GL name exists now: AttachColor and AttachDepth only look names up, and take 0
    // to mean that the surface has no texture.
    if (texture.IsValid())
        TextureNameFor(texture);
    return surface;
}

// Returns the GL name behind an engine texture ID, making and registering one on first use. An
// invalid ID that has no entry gives 0 and creates nothing.
uint32_t RenderSurfacesGLES::TextureNameFor(TextureID texture)
{
    uint32_t name = GetTextureIdMap().Find(texture);
    if (name == 0 && texture.IsValid())
    {
        GLuint made = 0;
        GL().glGenTextures(1, &made);
        GetTextureIdMap().Update(texture, made);
        name = made;
    }
    return name;
}

void RenderSurfacesGLES::BindTextureOnUnit0(const RenderSurfaceGLES& surface)
{
    // Through the device's records only: a bind behind their back would
    // leave them naming another active unit, and the next SetTexture would
    // bind on the wrong one.
    const int dimension = surface.colorSurface != 0 ? surface.dimensionOrStencil : kDimension2D;
    // The dimension is passed on only for colour surfaces. In a depth record the field is the
    // stencil flag, and a depth texture is 2D in any case.
    m_Device.BindTextureForEditing(surface.textureID, dimension);
}

// Ends in one of three ways: a record alone for a depth-like format, a renderbuffer when texture
// is invalid, or storage in the given texture. Null means the device has no framebuffer objects or
// does not support the format; nothing has been allocated then.
RenderSurfaceGLES* RenderSurfacesGLES::CreateColorSurface(TextureID texture, int width, int height, int dimension,
                                                          uint32_t flags, int format, int samples)
{
    RenderSurfaceGLES* surface = MakeRecord(true, texture, width, height, samples, flags, format);
    if (surface == nullptr)
        return nullptr;
    surface->dimensionOrStencil = dimension;
    if (IsDepthColorFormat(format))
        return surface;

    GLFunctions& gl = GL();
    const ColorStorage storage = ColorStorageFor(format, (flags & kSurfaceCreateSRGB) != 0);
    if (!texture.IsValid())
    {
        const GLenum renderbufferFormat = ColorRenderbufferFormatFor(format);
        gl.glGenRenderbuffers(1, &surface->renderBuffer);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, surface->renderBuffer);
        if (renderbufferFormat != 0)
        {
            // Both the capability and the entry point are needed. In this method a colour
            // renderbuffer gets more than one sample only by this route; for textures, AttachColor
            // asks for the samples at attachment time.
            if (surface->samples > 1 && m_Caps.hasAppleMultisample && gl.glRenderbufferStorageMultisampleAPPLE)
                gl.glRenderbufferStorageMultisampleAPPLE(GL_RENDERBUFFER, surface->samples, renderbufferFormat,
                                                         width, height);
            else
                gl.glRenderbufferStorage(GL_RENDERBUFFER, renderbufferFormat, width, height);
        }
        return surface;
    }

    BindTextureOnUnit0(*surface);
    if (dimension == kDimensionCube)
    {
        if (storage.format != 0)
        {
            // A cube map is complete only when all six faces have storage of the same size and
            // format, and GL takes a face only if width equals height. Null data leaves the
            // contents undefined until something is rendered.
            for (int face = 0; face < 6; ++face)
                gl.glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GLint(storage.format), width,
                                height, 0, storage.format, storage.type, nullptr);
        }
    }
    else
    {
        // GL's default minifying filter wants mipmaps, and ES 2.0 samples sizes that are not
        // powers of two only with edge clamping and a filter without mipmaps. Without these four
        // settings a texture with level 0 alone could read as black.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (storage.format != 0)
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(storage.format), width, height, 0, storage.format, storage.type,
                            nullptr);
    }
    // Nothing has been rendered yet, so this only gives the smaller levels their storage.
    // SetRenderTargets fills them later when the flags also ask for automatic generation.
    if ((flags & kSurfaceCreateMipmap) != 0)
        gl.glGenerateMipmap(TextureTarget(*surface));
    return surface;
}

// Gives the depth surface a texture, a renderbuffer or, for kDepthFormatNone without a texture, no
// GL object at all. The record's format holds the depth format that was asked for, which may be
// better than the one DepthStorageFor chose.
RenderSurfaceGLES* RenderSurfacesGLES::CreateDepthSurface(TextureID texture, int width, int height, uint32_t flags,
                                                          int depthFormat, int samples)
{
    RenderSurfaceGLES* surface = MakeRecord(false, texture, width, height, samples, flags, depthFormat);
    if (surface == nullptr)
        return nullptr;
    const DepthStorage storage = DepthStorageFor(depthFormat, m_Caps);
    GLFunctions& gl = GL();
    if (texture.IsValid())
    {
        BindTextureOnUnit0(*surface);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(storage.textureFormat), width, height, 0, storage.textureFormat,
                        storage.textureType, nullptr);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if ((flags & kSurfaceCreateShadowMap) != 0)
        {
            // In this mode a texture read returns the result of a comparison, not the depth. With
            // GL_LEQUAL a reference of 0.4 against a stored 0.5 passes, and 0.6 fails.
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_EXT, GL_COMPARE_REF_TO_TEXTURE_EXT);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC_EXT, GL_LEQUAL);
        }
        // AttachDepth reads this flag to decide whether the same texture also goes to the stencil
        // attachment.
        surface->dimensionOrStencil = storage.stencil ? 1 : 0;
        return surface;
    }
    // The record alone is enough: it can be passed as a depth target, and AttachDepth then
    // attaches nothing.
    if (depthFormat == kDepthFormatNone)
        return surface;

    gl.glGenRenderbuffers(1, &surface->renderBuffer);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, surface->renderBuffer);
    // Stays true only if one of the storage calls below is made, so that the record never claims
    // stencil bits without storage. The Apple call is preferred when both multisample extensions
    // are there.
    bool stored = true;
    if (surface->samples < 2)
        gl.glRenderbufferStorage(GL_RENDERBUFFER, storage.renderbufferFormat, width, height);
    else if (m_Caps.hasAppleMultisample && gl.glRenderbufferStorageMultisampleAPPLE)
        gl.glRenderbufferStorageMultisampleAPPLE(GL_RENDERBUFFER, surface->samples, storage.renderbufferFormat, width,
                                                 height);
    else if (m_Caps.hasImgMultisampleToTexture && gl.glRenderbufferStorageMultisampleIMG)
        gl.glRenderbufferStorageMultisampleIMG(GL_RENDERBUFFER, surface->samples, storage.renderbufferFormat, width,
                                               height);
    else
        stored = false;
    surface->dimensionOrStencil = stored && storage.stencil ? 1 : 0;
    return surface;
}

// Frees the texture, the framebuffers holding the surface, the renderbuffer and the record, then
// sets the caller's pointer to null. For null and for the display's records it does nothing, and
// the pointer keeps its value.
void RenderSurfacesGLES::DestroySurface(RenderSurfaceGLES*& surface)
{
    if (surface == nullptr || surface->backBuffer != 0)
        return;
    if (surface->textureID.IsValid())
        m_Device.DeleteTexture(surface->textureID);

    RenderSurfaceGLES* backColor = m_BackBufferColor.get();
    // The display becomes the target before the record is freed; otherwise the active members
    // would point at freed memory and the next switch would read it.
    if (IsActiveColor(surface))
    {
        LogError(kGfxDestroyingActiveRenderTexture);
        SetRenderTargets(1, &backColor, m_BackBufferDepth.get(), 0, -1);
    }
    // If the surface was an active colour, the switch above has already replaced the active depth
    // as well, so the error is not logged twice for one surface.
    if (surface == m_ActiveDepth)
    {
        LogError(kGfxDestroyingActiveRenderTexture);
        SetRenderTargets(1, &backColor, m_BackBufferDepth.get(), 0, -1);
    }

    // Has to come before the delete, because the cache finds the framebuffers through NameOf on
    // the record. An entry left behind could be found again with attachments that no longer exist.
    DeleteFramebuffersHolding(*surface);
    if (surface->renderBuffer != 0)
        GL().glDeleteRenderbuffers(1, &surface->renderBuffer);
    delete surface;
    surface = nullptr;
}

// For a record that someone else destroys: it drops every reference to it here but frees neither
// the record nor its GL objects. The framebuffers holding it are only queued, since deleting them
// takes GL calls in the device's context; SetRenderTargets does that at its next real switch.
void RenderSurfacesGLES::ForgetExternalSurface(const RenderSurfaceGLES* surface)
{
    if (surface == nullptr || surface->backBuffer != 0)
        return;
    if (IsActiveColor(surface) || surface == m_ActiveDepth)
    {
        // The display framebuffer is bound at the next switch, in the
        // device's context; until then nothing may name the record.
        std::fill(std::begin(m_ActiveColors), std::end(m_ActiveColors), nullptr);
        m_ActiveColors[0] = m_BackBufferColor.get();
        // A count of 0 differs from any switch with a colour surface, so SetRenderTargets does not
        // take a request for the display as unchanged and really binds it.
        m_ActiveColorCount = 0;
        m_ActiveDepth = m_BackBufferDepth.get();
        m_ActiveMipLevel = 0;
        m_ActiveFace = -1;
    }
    const std::vector<uint32_t> framebuffers =
        m_Framebuffers.TakeFramebuffersHolding(FramebufferCacheGLES::NameOf(surface));
    m_FramebuffersToDelete.insert(m_FramebuffersToDelete.end(), framebuffers.begin(), framebuffers.end());
}

void RenderSurfacesGLES::DeleteFramebuffersHolding(const RenderSurfaceGLES& surface)
{
    DeleteFramebuffers(m_Framebuffers.TakeFramebuffersHolding(FramebufferCacheGLES::NameOf(&surface)));
}

// Takes everything off each framebuffer before deleting it. The attachment calls act on the bound
// framebuffer, so each one is bound first, and the earlier binding is looked up beforehand.
void RenderSurfacesGLES::DeleteFramebuffers(const std::vector<uint32_t>& framebuffers)
{
    if (framebuffers.empty())
        return;
    GLFunctions& gl = GL();
    const GLuint previous = BoundFramebuffer();
    // At least slot 0 is cleared, even where the device reports 0 render targets, and never more
    // slots than the cache records.
    const int colorSlots = std::clamp(m_Caps.maxRenderTargets, 1, kMaxColorTargets);
    for (GLuint framebuffer : framebuffers)
    {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // Name 0 detaches whatever is at the point, be it a texture or a renderbuffer. The same
        // holds for the two calls after the loop.
        for (int slot = 0; slot < colorSlots; ++slot)
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + slot), GL_TEXTURE_2D, 0, 0);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        gl.glDeleteFramebuffers(1, &framebuffer);
        // A deleted framebuffer that was bound leaves 0 bound; the display's
        // then stands in for it.
        gl.glBindFramebuffer(GL_FRAMEBUFFER, previous == framebuffer ? GetDefaultFramebufferName() : previous);
    }
}

// Deletes the cached framebuffers together with those queued by ForgetExternalSurface. Surfaces
// and the active members stay as they are; a later switch to offscreen surfaces makes new
// framebuffers.
void RenderSurfacesGLES::DeleteCachedFramebuffers()
{
    for (GLuint framebuffer : m_Framebuffers.Framebuffers())
        GL().glDeleteFramebuffers(1, &framebuffer);
    for (GLuint framebuffer : m_FramebuffersToDelete)
        GL().glDeleteFramebuffers(1, &framebuffer);
    m_Framebuffers.Clear();
    m_FramebuffersToDelete.clear();
}

// --- Targets ---

RenderSurfaceGLES* RenderSurfacesGLES::GetActiveColorSurface(int index) const
{
    return index >= 0 && index < kMaxColorTargets ? m_ActiveColors[index] : nullptr;
}

bool RenderSurfacesGLES::IsActiveColor(const RenderSurfaceGLES* surface) const
{
    // BindBackBuffer and ForgetExternalSurface set the count to 0 while slot 0 still names the
    // display's record, so slot 0 is looked at in any case.
    const int count = std::max(m_ActiveColorCount, 1);
    return std::find(m_ActiveColors, m_ActiveColors + count, surface) != m_ActiveColors + count;
}

// Runs once and takes the framebuffer bound at that moment as the display's, unless a name was set
// before. It must therefore come ahead of the first bind made here; the display's framebuffer is
// not 0 on every platform.
void RenderSurfacesGLES::RecordDisplayFramebuffer()
{
    if (m_DisplayRecorded)
        return;
    m_DisplayRecorded = true;
    GLFunctions& gl = GL();
    const GLuint bound = BoundFramebuffer();
    if (!IsDefaultFramebufferNameSet())
        SetDefaultFramebufferName(bound);
    // GL_DEPTH_BITS describes the bound framebuffer, so the answer counts for the display only
    // while that one is bound.
    if (bound == GetDefaultFramebufferName())
    {
        GLint depthBits = 0;
        gl.glGetIntegerv(GL_DEPTH_BITS, &depthBits);
        // 0 bits give no depth, 1 to 16 the 16-bit format, and more, such as 24 or 32, the 24-bit
        // one.
        m_Device.SetBackBufferDepthFormat(depthBits == 0 ? kDepthFormatNone
                                                         : depthBits <= 16 ? kDepthFormat16 : kDepthFormat24);
    }
}

// Makes the display current without comparing, and without running pending discards, clears or mip
// generation. The count is left at 0, so a following SetRenderTargets with one colour surface is
// carried out in full.
void RenderSurfacesGLES::BindBackBuffer()
{
    std::fill(std::begin(m_ActiveColors), std::end(m_ActiveColors), nullptr);
    m_ActiveColors[0] = m_BackBufferColor.get();
    m_ActiveColorCount = 0;
    m_ActiveDepth = m_BackBufferDepth.get();
    m_ActiveMipLevel = 0;
    m_ActiveFace = -1;
    // Before the bind below, because it reads which framebuffer is bound.
    RecordDisplayFramebuffer();
    GL().glBindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebufferName());
}

// Switches to the given surfaces and returns true, or returns false without a GL call when they
// are current already. Work on the old target (discards, mips) relies on the active members still
// naming it, and work on the new one (clears) on their having been replaced, so the order of the
// steps matters.
bool RenderSurfacesGLES::SetRenderTargets(int count, RenderSurfaceGLES* const* colorSurfaces,
                                          RenderSurfaceGLES* depthSurface, int mipLevel, int face)
{
    // A null array counts as no colours, whatever count says.
    count = colorSurfaces != nullptr ? std::clamp(count, 0, kMaxColorTargets) : 0;
    // Face and mip level count too: rendering the six faces of one cube map uses the same surfaces
    // but needs a new attachment each time.
    bool same = count == m_ActiveColorCount && depthSurface == m_ActiveDepth && face == m_ActiveFace &&
                mipLevel == m_ActiveMipLevel;
    for (int i = 0; same && i < count; ++i)
        same = colorSurfaces[i] == m_ActiveColors[i];
    if (same)
        return false;

    RecordDisplayFramebuffer();
    // A discard acts on the bound framebuffer, so it must run while the old target is still bound.
    RunPendingDiscards();
    if (!m_FramebuffersToDelete.empty())
    {
        // Takes the queue left by ForgetExternalSurface. The clear after the move is needed
        // because a moved-from vector has no guaranteed contents.
        const std::vector<uint32_t> released = std::move(m_FramebuffersToDelete);
        m_FramebuffersToDelete.clear();
        DeleteFramebuffers(released);
    }

    GLFunctions& gl = GL();
    RenderSurfaceGLES* first = count > 0 ? colorSurfaces[0] : nullptr;
    // A depth-only texture has no colour surface: it still renders into a
    // framebuffer of its own, never into the display's.
    const bool display = first != nullptr ? first->backBuffer != 0
                                          : depthSurface == nullptr || depthSurface->backBuffer != 0;
    // Slot 0 alone decides when it is set; the depth surface decides only when there is no first
    // colour.
    if (display)
    {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebufferName());
    }
    else
    {
        // Only the first colour and the depth surface form the key. Switches that differ in the
        // other slots, the mip level or the face share one framebuffer, and the Attach calls below
        // bring it up to date.
        const FramebufferCacheGLES::Key key{FramebufferCacheGLES::NameOf(first),
                                            FramebufferCacheGLES::NameOf(depthSurface)};
        FramebufferCacheGLES::Entry* entry = m_Framebuffers.Find(key);
        if (entry == nullptr)
        {
            GLuint framebuffer = 0;
            gl.glGenFramebuffers(1, &framebuffer);
            entry = &m_Framebuffers.Insert(key, framebuffer);
        }
        gl.glBindFramebuffer(GL_FRAMEBUFFER, entry->framebuffer);
        GLenum drawBuffers[kMaxColorTargets] = {};
        // AttachColor reports GL_NONE for a slot that got no image, so shader output for that slot
        // goes nowhere.
        for (int i = 0; i < count; ++i)
        {
            uint32_t drawBuffer = GL_NONE;
            AttachColor(*entry, i, colorSurfaces[i], mipLevel, face, drawBuffer);
            drawBuffers[i] = drawBuffer;
        }
        // The draw buffer list is part of the framebuffer object in GL, so it is remembered per
        // entry and sent only when its length or contents change.
        if (m_Caps.hasNvDrawBuffers && gl.glDrawBuffersNV &&
            (entry->drawBufferCount != count ||
             !std::equal(drawBuffers, drawBuffers + count, std::begin(entry->drawBuffers))))
        {
            gl.glDrawBuffersNV(count, drawBuffers);
            entry->drawBufferCount = count;
            std::copy(drawBuffers, drawBuffers + count, std::begin(entry->drawBuffers));
        }
        AttachDepth(*entry, depthSurface);
        // An incomplete framebuffer stays bound as it is: the draws into it
        // fail in GL, and the caller sees what it asked for.
    }

    // After rendering into a mipmapped render texture its mips follow.
    RenderSurfaceGLES* previous = m_ActiveColors[0];
    // Both flags are required. The active members still name the old target here, while the new
    // framebuffer is already bound, so the texture is normally no longer being rendered into. Only
    // colour slot 0 is handled.
    const int regenerate = kSurfaceCreateMipmap | kSurfaceCreateAutoGenerateMips;
    if (previous != nullptr && previous->backBuffer == 0 && (previous->flags & regenerate) == regenerate &&
        previous->textureID.IsValid())
    {
        BindTextureOnUnit0(*previous);
        gl.glGenerateMipmap(TextureTarget(*previous));
    }

    // Clearing all slots first leaves null behind the new count, which GetActiveColorSurface hands
    // out for unused slots.
    std::fill(std::begin(m_ActiveColors), std::end(m_ActiveColors), nullptr);
    std::copy(colorSurfaces, colorSurfaces + count, m_ActiveColors);
    m_ActiveColorCount = count;
    m_ActiveDepth = depthSurface;
    m_ActiveMipLevel = mipLevel;
    m_ActiveFace = face;
    // Last, because TakePending looks at the active members and the clear goes to the bound
    // framebuffer; both must be the new target's by now.
    RunPendingClears();
    return true;
}

namespace
{
// Puts wanted at the attachment point unless GL holds it there already.
void Attach(FramebufferCacheGLES::Attached& held, GLenum attachment, const FramebufferCacheGLES::Attached& wanted)
{
    // held mirrors what GL has at this point of the bound framebuffer. It stays right only if
    // attachments of cached framebuffers are changed through this function.
    if (held == wanted)
        return;
    GLFunctions& gl = GL();
    // A target of 0 marks a renderbuffer. A name of 0 also comes this way, whatever its target,
    // and detaches what was there.
    if (wanted.name == 0 || wanted.target == 0)
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, wanted.name);
    else if (wanted.samples > 1)
        gl.glFramebufferTexture2DMultisampleIMG(GL_FRAMEBUFFER, attachment, wanted.target, wanted.name, wanted.level,
                                                wanted.samples);
    else
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, wanted.target, wanted.name, wanted.level);
    held = wanted;
}
}  // namespace

// Puts a texture, a renderbuffer or nothing into one colour slot of the bound framebuffer, and
// tells the caller which draw buffer belongs to it. The mip level and the face matter only for
// textures.
void RenderSurfacesGLES::AttachColor(FramebufferCacheGLES::Entry& entry, int index, const RenderSurfaceGLES* surface,
                                     int mipLevel, int face, uint32_t& outDrawBuffer)
{
    GLFunctions& gl = GL();
    const GLenum attachment = GLenum(GL_COLOR_ATTACHMENT0 + index);
    entry.colors[index] = FramebufferCacheGLES::NameOf(surface);
    const GLuint texture = surface != nullptr ? GetTextureIdMap().Find(surface->textureID) : 0;
    FramebufferCacheGLES::Attached wanted;
    if (surface == nullptr || IsDepthColorFormat(surface->format) || texture == 0)
    {
        // No texture to attach. A missing surface, or one without a renderbuffer, gives name 0,
        // which empties the slot and turns its draw buffer off.
        wanted.name = surface != nullptr ? surface->renderBuffer : 0;
        outDrawBuffer = wanted.name != 0 ? attachment : GL_NONE;
        Attach(entry.colorAttached[index], attachment, wanted);
        return;
    }
    outDrawBuffer = attachment;
    wanted.name = texture;
    wanted.level = mipLevel;
    if (surface->dimensionOrStencil == kDimensionCube)
        wanted.target = CubeFaceTarget(face);
    else
    {
        wanted.target = GL_TEXTURE_2D;
        // With this extension the texture itself stays single-sampled and the driver resolves into
        // it, so the sample count belongs to the attachment, not to the texture.
        if (surface->samples > 1 && m_Caps.hasImgMultisampleToTexture && gl.glFramebufferTexture2DMultisampleIMG)
            wanted.samples = surface->samples;
    }
    Attach(entry.colorAttached[index], attachment, wanted);
}

// Sets the depth and the stencil attachment from one surface. Core ES 2.0 has no combined
// attachment point, so packed storage is attached at both.
void RenderSurfacesGLES::AttachDepth(FramebufferCacheGLES::Entry& entry, const RenderSurfaceGLES* surface)
{
    entry.depth = FramebufferCacheGLES::NameOf(surface);
    const bool stencil = surface != nullptr && m_Caps.hasPackedDepthStencil && surface->dimensionOrStencil != 0;
    const GLuint texture = surface != nullptr ? GetTextureIdMap().Find(surface->textureID) : 0;
    FramebufferCacheGLES::Attached depth;
    FramebufferCacheGLES::Attached stencilPart;
    if (texture != 0)
    {
        depth.name = texture;
        depth.target = GL_TEXTURE_2D;
        // With texture 7 both points get 7 when the surface has stencil and the device can render
        // to such textures. Otherwise the name goes to 0, and Attach empties the stencil point,
        // removing what an earlier switch left there.
        stencilPart = depth;
        if (!(stencil && m_Caps.hasDepthStencilRenderTexture))
            stencilPart.name = 0;
    }
    else
    {
        depth.name = surface != nullptr ? surface->renderBuffer : 0;
        // A renderbuffer needs no further capability than packed storage: the same name serves
        // both points, or stencil gets 0.
        stencilPart.name = stencil ? depth.name : 0;
    }
    Attach(entry.depthAttached, GL_DEPTH_ATTACHMENT, depth);
    Attach(entry.stencilAttached, GL_STENCIL_ATTACHMENT, stencilPart);
}

bool RenderSurfacesGLES::IsActiveTargetMultisampled() const
{
    const RenderSurfaceGLES* color = m_ActiveColors[0];
    // The display's own record always says one sample when made here, so the display is asked
    // instead.
    if (color == nullptr || color->backBuffer != 0)
        return IsMainDisplayMultisampled();
    return color->samples > 1;
}

bool RenderSurfacesGLES::IsActiveColorTargetColor() const
{
    const RenderSurfaceGLES* color = m_ActiveColors[0];
    // False only for an offscreen surface of a depth format in slot 0. An empty slot 0 counts as
    // colour.
    return color == nullptr || color->backBuffer != 0 || !IsDepthColorFormat(color->format);
}

// An offscreen surface answers from its record. For the display, or with no colour surface, the
// format is worked out from the channel sizes of the bound framebuffer, so the active target has
// to be bound when this is called.
RenderTextureFormat RenderSurfacesGLES::GetActiveColorFormat() const
{
    const RenderSurfaceGLES* color = m_ActiveColors[0];
    if (color != nullptr && color->backBuffer == 0)
        return RenderTextureFormat(color->format);
    GLFunctions& gl = GL();
    GLint bits[4] = {0, 0, 0, 0};
    gl.glGetIntegerv(GL_RED_BITS, &bits[0]);
    gl.glGetIntegerv(GL_GREEN_BITS, &bits[1]);
    gl.glGetIntegerv(GL_BLUE_BITS, &bits[2]);
    gl.glGetIntegerv(GL_ALPHA_BITS, &bits[3]);
    auto is = [&bits](int r, int g, int b, int a) { return bits[0] == r && bits[1] == g && bits[2] == b && bits[3] == a; };
    if (is(4, 4, 4, 4))
        return kRTFormatARGB4444;
    if (is(5, 6, 5, 0))
        return kRTFormatRGB565;
    if (is(5, 5, 5, 1))
        return kRTFormatARGB1555;
    // Whatever matches none of the three small formats counts as ARGB32, for instance 8, 8, 8, 0
    // as well as 8, 8, 8, 8.
    return kRTFormatARGB32;
}

// --- Tile-based GPUs ---

void RenderSurfacesGLES::DiscardContents(RenderSurfaceGLES* surface)
{
    if (surface == nullptr)
        return;
    // Nothing is sent to GL here, only noted. The discard is for the target in use and runs when
    // SetRenderTargets leaves it; the clear runs when the surface is next switched to. Each call
    // overwrites both notes.
    surface->discardPending = m_Caps.hasDiscardFramebuffer && surface == m_ActiveColors[0] ? 1 : 0;
    surface->clearPending = m_Caps.isTiledGpu ? 1 : 0;
}

// Reads one of the two flags, chosen by member pointer, from the active colour in slot 0 and the
// active depth surface. It resets the flag as it reads, so each request is carried out once.
void RenderSurfacesGLES::TakePending(uint8_t RenderSurfaceGLES::*flag, bool& outColor, bool& outDepth)
{
    outColor = false;
    outDepth = false;
    if (RenderSurfaceGLES* surface = m_ActiveColors[0])
    {
        outColor = surface->*flag != 0;
        surface->*flag = 0;
    }
    if (m_ActiveDepth != nullptr)
    {
        outDepth = m_ActiveDepth->*flag != 0;
        m_ActiveDepth->*flag = 0;
    }
}

void RenderSurfacesGLES::RunPendingDiscards()
{
    bool color = false;
    bool depth = false;
    // SetRenderTargets calls this before it binds anything, so the active members and the bound
    // framebuffer still belong together.
    TakePending(&RenderSurfaceGLES::discardPending, color, depth);
    if (color || depth)
        DiscardSurfaces(color, depth);
}

void RenderSurfacesGLES::RunPendingClears()
{
    bool color = false;
    bool depth = false;
    TakePending(&RenderSurfaceGLES::clearPending, color, depth);
    if (color || depth)
        ClearSurfacesForLoad(color, depth);
}

// Tells the driver that the contents of the bound framebuffer need not be kept, which spares a
// tiled GPU writing them out to memory. Stencil goes along with depth.
void RenderSurfacesGLES::DiscardSurfaces(bool color, bool depth)
{
    GLFunctions& gl = GL();
    if (!m_Caps.hasDiscardFramebuffer || !gl.glDiscardFramebufferEXT || (!color && !depth))
        return;
    const RenderSurfaceGLES* active = m_ActiveColors[0];
    // The window system's own framebuffer names its buffers, not attachments.
    const bool windowFramebuffer = (active == nullptr || active->backBuffer != 0) && BoundFramebuffer() == 0;
    // The attachment names fit any framebuffer object, also a display whose framebuffer is not 0;
    // only framebuffer 0 needs the other set.
    const GLenum names[3] = {
        GLenum(windowFramebuffer ? GL_COLOR_EXT : GL_COLOR_ATTACHMENT0),
        GLenum(windowFramebuffer ? GL_DEPTH_EXT : GL_DEPTH_ATTACHMENT),
        GLenum(windowFramebuffer ? GL_STENCIL_EXT : GL_STENCIL_ATTACHMENT),
    };
    // The three names are in the order colour, depth, stencil. Both flags pass all 3 from index 0,
    // colour alone passes 1, and depth alone passes 2 from index 1.
    const int first = color ? 0 : 1;
    const int count = color ? (depth ? 3 : 1) : 2;
    gl.glDiscardFramebufferEXT(GL_FRAMEBUFFER, count, names + first);
}

// On a tiled GPU a full clear at the start spares loading the old contents from memory into the
// tiles. Other GPUs gain nothing from it, so they skip it.
void RenderSurfacesGLES::ClearSurfacesForLoad(bool color, bool depth)
{
    if (!m_Caps.isTiledGpu || (!color && !depth))
        return;
    // Depth and stencil are cleared together, as packed storage holds both.
    const uint32_t flags = (color ? kClearColor : 0) | (depth ? kClearDepth | kClearStencil : 0);
    m_Device.Clear(flags, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
}

// --- Copies ---

void RenderSurfacesGLES::ResolveMultisampleToTexture(uint32_t destinationTexture, uint32_t sourceRenderbuffer,
                                                     uint32_t drawFramebuffer, uint32_t readFramebuffer)
{
    GLFunctions& gl = GL();
    if (!m_Caps.hasAppleMultisample || !gl.glResolveMultisampleFramebufferAPPLE)
        return;
    // Kept for the end, because the caller goes on rendering into whatever was bound.
    const GLuint previous = BoundFramebuffer();
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER_APPLE, drawFramebuffer);
    gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER_APPLE, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, destinationTexture, 0);
    // The borrowed framebuffer may still hold depth or stencil from earlier use; a size that does
    // not fit the new texture would make it incomplete and the resolve would fail.
    gl.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER_APPLE, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    gl.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER_APPLE, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    // The resolve overwrites the texture, so its old contents need not be loaded. It has to stay
    // ahead of the resolve, or it would wipe the result.
    ClearSurfacesForLoad(true, false);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER_APPLE, readFramebuffer);
    gl.glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER_APPLE, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                 sourceRenderbuffer);
    gl.glResolveMultisampleFramebufferAPPLE();
    // The multisampled source is not discarded: the display's buffer is
    // resolved mid-frame by grabs and keeps being rendered into afterwards,
    // and the resolved texture is what was asked for.
    gl.glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER_APPLE, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    // Binding GL_FRAMEBUFFER sets the draw and the read binding together, which undoes both binds
    // above.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, previous);
}

void RenderSurfacesGLES::ResolveColorSurface(RenderSurfaceGLES* source, RenderSurfaceGLES* destination,
                                             uint32_t drawFramebuffer, uint32_t readFramebuffer)
{
    // Checked only when both surfaces are there; a null one falls through to the warning about
    // missing buffers below.
    if (source != nullptr && destination != nullptr && (source->colorSurface == 0 || destination->colorSurface == 0))
    {
        LogWarning(kGfxResolvingNonColorSurfaces);
        return;
    }
    const GLuint texture = destination != nullptr ? GetTextureIdMap().Find(destination->textureID) : 0;
    // The resolve reads from a renderbuffer and writes into a texture, so each side must have its
    // own kind of storage.
    if (texture == 0 || source == nullptr || source->renderBuffer == 0)
    {
        LogWarning(kGfxResolvingNullBuffers);
        return;
    }
    ResolveMultisampleToTexture(texture, source->renderBuffer, drawFramebuffer, readFramebuffer);
}

// Tells GrabIntoRenderTexture and ReadbackImage whether they must resolve first. On null they read
// straight from the bound framebuffer.
const RenderSurfaceGLES* RenderSurfacesGLES::MultisampledDisplayToResolve() const
{
    if (!IsActiveTargetMultisampled() || !m_Caps.hasAppleMultisample)
        return nullptr;
    const RenderSurfaceGLES* display = GetMainDisplayRenderSurface();
    return display != nullptr && display->renderBuffer != 0 ? display : nullptr;
}

// Resolves the whole display into a new single-sampled texture and leaves drawFramebuffer bound
// with that texture, so that the caller's next read takes its pixels. The caller must note the
// earlier binding beforehand, bind it again and destroy the returned surface. On null nothing was
// bound.
RenderSurfaceGLES* RenderSurfacesGLES::ResolveMainSurfaceToTemporary(const RenderSurfaceGLES& display, int format,
                                                                     uint32_t drawFramebuffer,
                                                                     uint32_t readFramebuffer)
{
    RenderSurfaceGLES* copy =
        CreateColorSurface(m_Device.CreateTextureID(), display.width, display.height, kDimension2D, 0, format, 1);
    if (copy == nullptr)
        return nullptr;
    const GLuint texture = GetTextureIdMap().Find(copy->textureID);
    ResolveMultisampleToTexture(texture, display.renderBuffer, drawFramebuffer, readFramebuffer);
    GLFunctions& gl = GL();
    // Needed again, since the resolve has put the earlier binding back.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return copy;
}

void RenderSurfacesGLES::GrabIntoRenderTexture(RenderSurfaceGLES* destination, int x, int y, int width, int height,
                                               uint32_t drawFramebuffer, uint32_t readFramebuffer)
{
    // Only a texture can take the copy.
    if (destination == nullptr || destination->backBuffer != 0 || !destination->textureID.IsValid())
        return;
    RenderSurfaceGLES* copy = nullptr;
    GLuint previous = 0;
    if (const RenderSurfaceGLES* display = MultisampledDisplayToResolve())
    {
        // For an 800 by 600 display, a grab of exactly 0, 0, 800, 600 resolves straight into the
        // destination. A smaller or shifted rectangle needs the temporary copy, because the
        // resolve has no source rectangle.
        if (x == 0 && y == 0 && width == display->width && height == display->height)
        {
            ResolveMultisampleToTexture(TextureNameFor(destination->textureID), display->renderBuffer,
                                        drawFramebuffer, readFramebuffer);
            return;
        }
        previous = BoundFramebuffer();
        copy = ResolveMainSurfaceToTemporary(*display, destination->format, drawFramebuffer, readFramebuffer);
    }

    GLFunctions& gl = GL();
    // After the resolve, because making the temporary surface binds its own texture to the unit.
    BindTextureOnUnit0(*destination);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Copies from the framebuffer bound now, which is the temporary one if a copy was made, to the
    // corner 0, 0 of level 0.
    gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);

    if (copy != nullptr)
    {
        DestroySurface(copy);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, previous);
    }
}

// Reads a rectangle of the current target into an image at destX, destY. It returns false, before
// any GL call, when the pixels cannot be reached, the format has no pixel size or the rectangle
// does not fit. The fit test adds in 64 bits, so a huge offset cannot wrap round and pass.
bool RenderSurfacesGLES::ReadbackImage(ImageDescriptor& image, int x, int y, int width, int height, int destX,
                                       int destY, uint32_t drawFramebuffer, uint32_t readFramebuffer)
{
    const ImageReadbackAccess* access = GetImageReadbackAccess();
    ReadbackPixels target;
    if (access == nullptr || !access->GetPixels(image, target))
        return false;
    const int pixelBytes = GetReadbackBytesPerPixel(target.format);
    if (pixelBytes == 0)
        return false;
    // The rectangle must lie inside the image: nothing is clipped, and
    // nothing is written for one that does not fit.
    if (width <= 0 || height <= 0 || destX < 0 || destY < 0 || int64_t(destX) + width > target.width ||
        int64_t(destY) + height > target.height)
        return false;

    GLFunctions& gl = GL();
    RenderSurfaceGLES* copy = nullptr;
    GLuint previous = 0;
    if (const RenderSurfaceGLES* display = MultisampledDisplayToResolve())
    {
        previous = BoundFramebuffer();
        // Always ARGB32, not the image's format: the copy only has to be something glReadPixels
        // can read, and the conversion comes later.
        copy = ResolveMainSurfaceToTemporary(*display, kRTFormatARGB32, drawFramebuffer, readFramebuffer);
    }
    // By default GL pads each row to 4 bytes: a row of 3 RGB24 pixels takes 9 bytes but would
    // advance by 12 and run past its place.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);

    // The start of the rectangle: at destX 2, destY 3 with rows of 64 bytes and 4-byte pixels it
    // is 3 * 64 + 2 * 4 = 200 bytes in.
    uint8_t* destination = target.pixels + int64_t(destY) * target.rowBytes + int64_t(destX) * pixelBytes;
    GLint readFormat = 0;
    GLint readType = 0;
    // ES 2.0 promises only RGBA bytes plus one more pair, which the driver names here for the
    // bound framebuffer; so it is asked after the temporary copy is bound.
    gl.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat);
    gl.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
    const ColorStorage layout = ReadLayoutFor(target.format);
    // ES 2.0 cannot skip bytes between rows, so a direct read needs rows that follow each other
    // without gaps: the full image width and no padding. The fit test then also implies destX is
    // 0.
    const bool direct = layout.format != 0 && GLenum(readFormat) == layout.format &&
                        GLenum(readType) == layout.type && width == target.width &&
                        target.rowBytes == width * pixelBytes;
    if (direct)
    {
        gl.glReadPixels(x, y, width, height, layout.format, layout.type, destination);
    }
    else
    {
        // Reads tightly packed RGBA, the pair every driver takes, and lets Blit convert it to the
        // image's format and row size. 100 by 50 pixels need 20000 bytes.
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
        gl.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        const ReadbackPixels source{rgba.data(), width, height, width * 4, kReadbackRGBA32};
        const ReadbackPixels into{destination, width, height, target.rowBytes, target.format};
        access->Blit(source, into);
    }

    if (copy != nullptr)
    {
        // The caller's framebuffer is bound again before the temporary texture goes.
        gl.glBindFramebuffer(GL_FRAMEBUFFER, previous);
        DestroySurface(copy);
    }
    return true;
}
