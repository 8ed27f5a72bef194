/*
 * Turns the answers of the current GL context into a filled GraphicsCaps record. The readers run
 * in a fixed order because later ones use what earlier ones stored: strings, limits and extension
 * flags, render-texture formats, renderer quirks, pipeline flags. Extension tests search the list
 * stored in the record, so an overridden list steers them as well. A single file-wide override
 * pointer is consulted along the way, and a value it holds wins over GL or the machine. The depth
 * techniques are decided in a separate later step that reads the finished record.
 */
#include "Runtime/GfxDevice/GraphicsCapsGL.h"

#include <algorithm>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Platform/SystemInfo.h"

namespace
{
// Borrowed, so the installer must keep the object alive until it is replaced or removed:
// FinishGfxDeviceCaps still reads through it after the record is filled.
const GfxCapsOverride* s_Override = nullptr;

// A null answer is replaced before the string is built, because constructing std::string from a
// null pointer is undefined.
std::string GLString(GLenum name)
{
    const GLubyte* text = GL().glGetString(name);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string(kGfxUnknownString);
}

// Overrides are searched front to back and the first match returns without asking GL. The value
// comes back raw, so range limits are the caller's job: an overridden draw-buffer count of 8
// leaves here as 8 and is cut to 4 in ReadLimitsAndFlags.
int GLInteger(GLenum name, int fallback)
{
    if (s_Override != nullptr)
    {
        for (const auto& [overridden, value] : s_Override->integers)
        {
            if (overridden == name)
                return value;
        }
    }
    // A query GL does not know leaves the value alone (and raises an error
    // that belongs to whoever reads the error flag next, so it is not read).
    GLint value = fallback;
    GL().glGetIntegerv(name, &value);
    return value;
}

int PhysicalMemoryMB()
{
    // The test is for a value being present, not for it being non-zero, so a test can pass 0 to
    // stand for an unknown memory size.
    return s_Override != nullptr && s_Override->physicalMemoryMB ? *s_Override->physicalMemoryMB
                                                                 : GetPhysicalMemoryMB();
}

bool IsColorMaskQuirkDevice()
{
    // The second-generation iPad ("iPad2,1" to "iPad2,4") on systems from 4.3
    // up to, but not including, 5.0.
    constexpr int kSecondGenerationIPad = 10;
    const int generation =
        s_Override != nullptr && s_Override->deviceGeneration ? *s_Override->deviceGeneration : GetDeviceGeneration();
    // The generation is settled first; on other devices the system version plays no part.
    if (generation != kSecondGenerationIPad)
        return false;
    if (s_Override != nullptr && s_Override->systemVersion)
    {
        const std::string& version = *s_Override->systemVersion;
        // An overridden but empty version counts as outside the range and is not compared.
        return !version.empty() && CompareSystemVersions(version, "4.3") >= 0 &&
               CompareSystemVersions(version, "5.0") < 0;
    }
    return IsSystemVersionInRange("4.3", "5.0");
}

// The framebuffer, depth buffer and texture the render-texture formats are
// tried on, with the bindings they replace put back when it goes.
class RenderTextureProbe
{
public:
    // Shared by the texture and the depth buffer: ES 2.0 calls a framebuffer incomplete when its
    // attachments differ in size, which would fail the formats for the wrong reason.
    static constexpr int kSize = 8;

    RenderTextureProbe()
    {
        GLFunctions& gl = GL();
        // The old bindings have to be read before the binds below overwrite them.
        gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_PreviousFramebuffer);
        gl.glGetIntegerv(GL_RENDERBUFFER_BINDING, &m_PreviousRenderbuffer);
        gl.glGenFramebuffers(1, &m_Framebuffer);
        gl.glGenRenderbuffers(1, &m_DepthBuffer);
        gl.glGenTextures(1, &m_Texture);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, m_DepthBuffer);
        // Allocated once and reused by each Test call; only the texture is respecified per format.
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kSize, kSize);
    }
    ~RenderTextureProbe()
    {
        GLFunctions& gl = GL();
        // Attachment calls act on the bound framebuffer, so the detaching comes before the old one
        // is bound again. Deleting comes last, when the probe's framebuffer and renderbuffer are
        // no longer the bound ones.
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_PreviousFramebuffer));
        gl.glBindRenderbuffer(GL_RENDERBUFFER, GLuint(m_PreviousRenderbuffer));
        gl.glDeleteTextures(1, &m_Texture);
        gl.glDeleteRenderbuffers(1, &m_DepthBuffer);
        gl.glDeleteFramebuffers(1, &m_Framebuffer);
    }
    // A copy would delete the same GL names a second time and restore the bindings twice.
    RenderTextureProbe(const RenderTextureProbe&) = delete;
    RenderTextureProbe& operator=(const RenderTextureProbe&) = delete;

    /// Whether an 8 x 8 texture of the format, with the depth buffer, makes a
    /// complete framebuffer.
    bool Test(GLenum internalFormat, GLenum format, GLenum type)
    {
        GLFunctions& gl = GL();
        gl.glBindTexture(GL_TEXTURE_2D, m_Texture);
        // Only level 0 is ever defined, while GL's default minification filter expects a mip
        // chain.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Redefines level 0 of the same texture object for each format. The null pointer allocates
        // storage without uploading pixels.
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), kSize, kSize, 0, format, type, nullptr);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Texture, 0);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_DepthBuffer);
        const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        return complete;
    }

private:
    GLint m_PreviousFramebuffer = 0;
    GLint m_PreviousRenderbuffer = 0;
    GLuint m_Framebuffer = 0;
    GLuint m_DepthBuffer = 0;
    GLuint m_Texture = 0;
};

// Has to run before the other readers: ReadRendererQuirks searches rendererString, and
// HasExtension searches the extension list stored here.
void ReadRendererStrings(GraphicsCaps& caps)
{
    caps.rendererString = s_Override != nullptr && s_Override->rendererString ? *s_Override->rendererString
                                                                              : GLString(GL_RENDERER);
    caps.vendorString = GLString(GL_VENDOR);
    caps.versionString =
        s_Override != nullptr && s_Override->versionString ? *s_Override->versionString : GLString(GL_VERSION);
    caps.fullVersionString = caps.versionString;
    // Derived from the stored version, so an overridden version string carries through to the
    // driver string.
    caps.driverVersionString = DeriveDriverVersionString(caps.versionString);
    PrintConsole(kGfxRendererLineFormat, caps.rendererString.c_str());
    PrintConsole(kGfxVendorLineFormat, caps.vendorString.c_str());
    PrintConsole(kGfxVersionLineFormat, caps.versionString.c_str());

    const GLubyte* extensions = GL().glGetString(GL_EXTENSIONS);
    // With neither an override nor a GL answer the list stays empty and each extension test fails.
    // An override that holds an empty list still counts as a list, so the "no extensions" message
    // is not printed for it.
    if (s_Override != nullptr && s_Override->extensions)
        caps.extensions = *s_Override->extensions;
    else if (extensions != nullptr)
        caps.extensions = reinterpret_cast<const char*>(extensions);
    if (extensions != nullptr || (s_Override != nullptr && s_Override->extensions))
        PrintLongText(caps.extensions.c_str());
    else
        PrintConsole("%s", kGfxNoExtensionString);
    caps.videoMemoryMB = ComputeVideoMemoryMB(PhysicalMemoryMB());
}

// Needs the extension list stored and the extension entries loaded. Where a flag also tests a
// function pointer, both must hold: a driver may name an extension without its entry point being
// found, and the flag tells callers they may call it.
void ReadLimitsAndFlags(GraphicsCaps& caps)
{
    auto has = [&caps](const char* name) { return caps.HasExtension(name); };
    const GLFunctions& gl = GL();

    // FinishGfxDeviceCaps asks for at least this level before it allows depth techniques.
    caps.shaderCapsLevel = 30;
    caps.maxLights = 4;
    caps.hasAnisoFilter = has("GL_EXT_texture_filter_anisotropic");
    // Queried only when the extension is named, since GL rejects the enum otherwise.
    caps.maxAnisotropy = caps.hasAnisoFilter ? GLInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 1) : 1;
    // A driver reporting 32 units gives 8, one reporting 0 gives 1. The two counts below copy the
    // clamped value.
    caps.maxTextureUnits = std::clamp(GLInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 8), 1, 8);
    caps.maxTexCoords = caps.maxTextureUnits;
    caps.maxTextureImageUnits = caps.maxTextureUnits;
    // The record's own default serves as the fallback here and in the next two lines, so an
    // unanswered query leaves the small default limit standing.
    caps.maxTextureSize = GLInteger(GL_MAX_TEXTURE_SIZE, caps.maxTextureSize);
    caps.maxCubeMapSize = GLInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE, caps.maxCubeMapSize);
    caps.maxRenderBufferSize = GLInteger(GL_MAX_RENDERBUFFER_SIZE, caps.maxRenderBufferSize);

    caps.hasNvDrawBuffers =
        has("GL_NV_draw_buffers") && has("GL_NV_fbo_color_attachments") && gl.glDrawBuffersNV != nullptr;
    caps.maxRenderTargets = caps.hasNvDrawBuffers ? std::clamp(GLInteger(GL_MAX_DRAW_BUFFERS_NV, 1), 1, 4) : 1;

    caps.hasMipLevelBias = has("GL_EXT_texture_lod_bias");
    caps.hasMipMaxLevel = has("GL_APPLE_texture_max_level");
    caps.hasAppleMultisample = has("GL_APPLE_framebuffer_multisample");
    caps.hasImgMultisampleToTexture = has("GL_IMG_multisampled_render_to_texture") &&
                                      gl.glRenderbufferStorageMultisampleIMG != nullptr &&
                                      gl.glFramebufferTexture2DMultisampleIMG != nullptr;
    // Either extension provides multisampling, but only the IMG one sets the automatic resolve
    // flag.
    caps.hasMultiSample = caps.hasAppleMultisample || caps.hasImgMultisampleToTexture;
    caps.hasMultiSampleAutoResolve = caps.hasImgMultisampleToTexture;

    caps.hasBlendSrcColorFactors = true;
    caps.hasSeparateAlphaBlend = true;
    caps.hasBlendSubtract = true;
    caps.hasBlendMinMax = has("GL_EXT_blend_minmax");
    caps.hasBlendLogicOps = false;

    std::array<bool, kTextureFormatCount>& formats = caps.textureFormatSupported;
    // Starts from the default table; the lines below overwrite just the entries that this context
    // decides.
    formats = GraphicsCaps::DefaultTextureFormats();
    formats[5] = false;
    formats[8] = false;
    formats[9] = false;
    const bool s3tc = has("GL_EXT_texture_compression_s3tc");
    // The full S3TC extension turns on 10, 11 and 12 together; without it each entry depends on
    // its own narrower extension.
    formats[10] = s3tc || has("GL_EXT_texture_compression_dxt1");
    formats[11] = s3tc || has("GL_CHROMIUM_texture_compression_dxt3");
    formats[12] = s3tc || has("GL_CHROMIUM_texture_compression_dxt5");
    const bool pvrtc = has("GL_IMG_texture_compression_pvrtc");
    for (int format = 30; format <= 33; ++format)
        formats[size_t(format)] = pvrtc;
    formats[34] = has("GL_OES_compressed_ETC1_RGB8_texture");
    const bool atc = has("GL_AMD_compressed_ATC_texture") || has("GL_ATI_texture_compression_atitc");
    formats[35] = atc;
    formats[36] = atc;
    formats[37] = has("GL_APPLE_texture_format_BGRA8888") || has("GL_EXT_texture_format_BGRA8888");

    const bool fullNPOT = has("GL_OES_texture_npot") || has("GL_ARB_texture_non_power_of_two");
    // Core ES 2.0 already accepts such textures without mip maps and with clamping, so the floor
    // is the restricted level and not kNPOTNone.
    caps.npotTextureSupport = fullNPOT ? kNPOTFull : kNPOTRestricted;
    caps.npotRenderTextureSupport = caps.npotTextureSupport;
    caps.hasSRGB = has("GL_EXT_sRGB") && has("GL_NV_sRGB_formats");
    caps.hasFramebufferObjects = true;
    caps.hasPackedDepthStencil = has("GL_OES_packed_depth_stencil");
    caps.hasDepthStencilRenderTexture = caps.hasPackedDepthStencil;
    caps.hasNativeDepthTexture = has("GL_OES_depth_texture") || has("GL_GOOGLE_depth_texture");
    caps.hasShadowSamplers = has("GL_EXT_shadow_samplers");
    // ES 2.0 renders into cube faces through framebuffers and generates mip
    // chains in core; it has no volume textures at all.
    caps.hasRenderToCubemap = true;
    caps.hasAutoMipMapGeneration = true;
    // Needs both halves: a depth texture to render into and a sampler that compares against it.
    caps.hasNativeShadowMap = caps.hasShadowSamplers && caps.hasNativeDepthTexture;
    caps.hasTwoSidedStencil = has("GL_OES_packed_depth_stencil");
    caps.hasVertexHalfFloat = has("GL_OES_vertex_half_float");
    caps.hasDepth24 = has("GL_OES_depth24");
    caps.hasMapBuffer =
        has("GL_OES_mapbuffer") && gl.glMapBufferOES != nullptr && gl.glUnmapBufferOES != nullptr;
    // The range extension has no unmap call of its own and shares glUnmapBufferOES, hence that
    // pointer is tested here too.
    caps.hasMapBufferRange =
        has("GL_EXT_map_buffer_range") && gl.glMapBufferRangeEXT != nullptr && gl.glUnmapBufferOES != nullptr;
    caps.hasDebugMarkers =
        has("GL_EXT_debug_marker") && gl.glPushGroupMarkerEXT != nullptr && gl.glPopGroupMarkerEXT != nullptr;
    caps.hasDiscardFramebuffer = has("GL_EXT_discard_framebuffer") && gl.glDiscardFramebufferEXT != nullptr;
    caps.hasHalfFloatLinearFilter = has("GL_OES_texture_half_float_linear");
    caps.hasNvDepthNonlinear = has("GL_NV_depth_nonlinear");
    caps.hasQcomAlphaTest = has("GL_QCOM_alpha_test") && gl.glAlphaFuncQCOM != nullptr;
    caps.colorMaskQuirk = IsColorMaskQuirkDevice();
    caps.hasGLSL = true;
    caps.useSingleDynamicBuffers = false;
    caps.drawsIndicesFromClientMemory = true;
    caps.hasProgramBinaryCache =
        s_Override != nullptr && s_Override->programBinaryCache ? *s_Override->programBinaryCache : false;
}

// Runs after ReadLimitsAndFlags, whose hasNativeDepthTexture and hasShadowSamplers it copies into
// the table.
void ReadRenderTextureFormats(GraphicsCaps& caps)
{
    auto has = [&caps](const char* name) { return caps.HasExtension(name); };
    std::array<bool, kRTFormatCount>& formats = caps.renderTextureFormatSupported;
    formats = GraphicsCaps::DefaultRenderTextureFormats();

    // Lives until the function returns, when its destructor puts the caller's framebuffer and
    // renderbuffer bindings back.
    RenderTextureProbe probe;
    formats[kRTFormatARGB32] = true;
    formats[kRTFormatDepth] = caps.hasNativeDepthTexture;
    formats[kRTFormatShadowMap] = caps.hasShadowSamplers;
    formats[8] = false;
    formats[10] = false;
    // The float tests ask for "OES_texture_float" without its "GL_" prefix,
    // which no extension string names: half-float targets stand, and the
    // float formats stay off, on every driver.
    const bool textureFloat = has("OES_texture_float");
    bool half = has("GL_EXT_color_buffer_half_float") && has("GL_OES_texture_half_float");
    formats[kRTFormatARGBHalf] = half;
    if (textureFloat)
        formats[kRTFormatARGBHalf] = probe.Test(GL_RGBA, GL_RGBA, GL_FLOAT);
    // The three 16-bit formats are settled by building a framebuffer, so the answer is the
    // driver's own and not read from the extension list.
    formats[kRTFormatRGB565] = probe.Test(GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
    formats[kRTFormatARGB4444] = probe.Test(GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4);
    formats[kRTFormatARGB1555] = probe.Test(GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1);
    const bool textureRG = has("GL_EXT_texture_rg");
    if (textureFloat && textureRG)
    {
        formats[kRTFormatRGFloat] = probe.Test(GL_RG_EXT, GL_RG_EXT, GL_FLOAT);
        formats[kRTFormatRFloat] = probe.Test(GL_RED_EXT, GL_RED_EXT, GL_FLOAT);
    }
    // The half test above, not the float probe that may have replaced it.
    formats[kRTFormatRGHalf] = half && textureRG;
    formats[kRTFormatRHalf] = half && textureRG;
    // Needs no half-float support: a driver with only GL_EXT_texture_rg gets R8 but neither RGHalf
    // nor RHalf.
    formats[kRTFormatR8] = textureRG;
}

// Runs after ReadLimitsAndFlags because it revises hasDepthStencilRenderTexture and reads the
// depth-texture and multisample flags set there.
void ReadRendererQuirks(GraphicsCaps& caps)
{
    // A case-sensitive substring match, so "Mali-400 MP" counts as Mali whatever surrounds the
    // name.
    auto renderer = [&caps](const char* name) { return caps.rendererString.find(name) != std::string::npos; };
    const bool powerVR = renderer("PowerVR");
    caps.isMaliGpu = renderer("Mali");
    caps.isAdrenoGpu = renderer("Adreno");
    caps.isTiledGpu = powerVR || caps.isMaliGpu || caps.isAdrenoGpu;
    caps.alphaTestNearZeroQuirk = caps.isAdrenoGpu || powerVR;
    caps.drawsFromClientMemory = caps.isTiledGpu;
    caps.flushAfterTextureUpload = caps.isAdrenoGpu;
    // Must come before the next two assignments, which pass the flag on. An Adreno with packed
    // depth-stencil but without the cube-map extension drops to false here, and
    // hasDepthStencilTexture and hasSampledDepthBuffer become false with it.
    if (caps.isAdrenoGpu && !caps.HasExtension("GL_OES_depth_texture_cube_map"))
        caps.hasDepthStencilRenderTexture = false;
    caps.hasDepthStencilTexture = caps.hasNativeDepthTexture && caps.hasDepthStencilRenderTexture;
    // A render texture's packed depth-stencil buffer is then made as a
    // texture, which is how the light pre-pass reads the target's depth.
    caps.hasSampledDepthBuffer = caps.hasDepthStencilTexture;

    caps.maxVertexAttributes = GLInteger(GL_MAX_VERTEX_ATTRIBS, 16);
    caps.maxVaryings = GLInteger(GL_MAX_VARYING_VECTORS, 0);
    caps.maxSamples = 0;
    if (caps.hasAppleMultisample)
        caps.maxSamples = GLInteger(GL_MAX_SAMPLES_APPLE, 0);
    // When both extensions are present the IMG answer replaces the Apple one, which remains as the
    // fallback if the query goes unanswered.
    if (caps.hasImgMultisampleToTexture)
        caps.maxSamples = GLInteger(GL_MAX_SAMPLES_IMG, caps.maxSamples);
}

// Takes a pointer to member so that one helper serves all the technique flags. An override can
// force a flag either way; an empty field returns the computed answer.
bool Overridden(const std::optional<bool> GfxCapsOverride::*field, bool answer)
{
    return s_Override != nullptr && s_Override->*field ? *(s_Override->*field) : answer;
}

// What the render pipeline picks its techniques by. The shadow flags are this
// device's choices (no screen-space collection, hard shadows only, native
// maps filtered and used for spot lights too); the others follow the
// context's answers above.
void ReadPipelineFlags(GraphicsCaps& caps)
{
    constexpr int kSmallestCubeShadowMap = 16;
    // Set first because the cube shadow flag reads it: overriding this one to false also turns
    // cube shadow maps off, unless they have an override of their own.
    caps.renderTextureCapable = Overridden(&GfxCapsOverride::renderTextureCapable,
                                           caps.hasFramebufferObjects &&
                                               caps.SupportsRenderTextureFormat(kRTFormatARGB32));
    caps.cubeShadowMapsCapable =
        Overridden(&GfxCapsOverride::cubeShadowMapsCapable,
                   caps.renderTextureCapable && caps.maxCubeMapSize >= kSmallestCubeShadowMap);
    caps.shadowCollectionCapable = Overridden(&GfxCapsOverride::shadowCollectionCapable, false);
    caps.noSoftShadows = Overridden(&GfxCapsOverride::noSoftShadows, true);
    caps.noNativeShadowMapFiltering = Overridden(&GfxCapsOverride::noNativeShadowMapFiltering, false);
    caps.noNativeShadowsForSpotLights = Overridden(&GfxCapsOverride::noNativeShadowsForSpotLights, false);
    caps.usesRGBMLightmaps = Overridden(&GfxCapsOverride::usesRGBMLightmaps, false);
}
}  // namespace

// Records already filled do not change. Install before InitializeGfxDeviceCaps and keep it through
// FinishGfxDeviceCaps, as both consult it.
void InstallGfxCapsOverride(const GfxCapsOverride* override)
{
    s_Override = override;
}

bool InitializeGfxDeviceCaps(GraphicsCaps& caps)
{
    // Checked before anything else, since GL calls without a current context have no defined
    // result.
    if (HostGLCurrentState::Capture().context == nullptr)
        return false;

    // The core entries first, since the strings are read through them; the
    // extension entries once the list is known.
    LoadGLFunctions(GL(), nullptr);
    // Filled locally and moved out at the end, so fields that no reader sets hold their defaults
    // even when the caller passes in a used record.
    GraphicsCaps filled;
    ReadRendererStrings(filled);
    // Given the stored list, which may be the overridden one, and called before ReadLimitsAndFlags
    // tests the pointers it loads.
    LoadGLExtensionFunctions(GL(), filled.extensions.c_str());
    ReadLimitsAndFlags(filled);
    ReadRenderTextureFormats(filled);
    ReadRendererQuirks(filled);
    ReadPipelineFlags(filled);
    caps = std::move(filled);
    return true;
}

// Expects a record that InitializeGfxDeviceCaps has filled; a default one fails at once, its
// shader level being 20.
void FinishGfxDeviceCaps(GraphicsCaps& caps)
{
    // Machines with little memory cannot afford the extra depth targets.
    constexpr int kMinimumMemoryMB = 450;
    const int memoryMB = PhysicalMemoryMB();
    // An unknown memory size (0) is not held against the machine: 0 and 450 pass, 449 fails.
    caps.allowsDepthTechniques = caps.shaderCapsLevel >= 30 && caps.hasFramebufferObjects &&
                                 caps.SupportsRenderTextureFormat(kRTFormatDepth) &&
                                 caps.hasDepthStencilRenderTexture && caps.hasTwoSidedStencil &&
                                 (memoryMB == 0 || memoryMB >= kMinimumMemoryMB);
    // The pre-pass renders depth and normals into a render texture and lights
    // through the stencil: the depth techniques' needs and a colour target.
    caps.hasPrePassRenderLoop = Overridden(&GfxCapsOverride::hasPrePassRenderLoop,
                                           caps.allowsDepthTechniques && caps.renderTextureCapable);
}

// Does not run the finishing step, so allowsDepthTechniques and hasPrePassRenderLoop are false in
// the record it returns.
bool ReadGraphicsCapsFromCurrentGLContext(GraphicsCaps& caps)
{
    return InitializeGfxDeviceCaps(caps);
}
