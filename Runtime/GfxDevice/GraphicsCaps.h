#pragma once
// GraphicsCaps: what the graphics device can do, filled once when the device
// is made (from the GL context, or by hand for a Null device in tests) and
// read-only afterwards. Callers ask the record instead of testing for a
// device kind: if (GetGraphicsCaps().hasSRGB) ...
#include <array>
#include <string>

/// Render-texture colour formats whose numbers this library relies on; the
/// table below holds one flag for each of the kRTFormatCount numbers. The
/// type is fixed so that the texture library can name it without this header.
enum RenderTextureFormat : int
{
    kRTFormatARGB32 = 0,
    kRTFormatDepth = 1,
    kRTFormatARGBHalf = 2,
    kRTFormatShadowMap = 3,
    kRTFormatRGB565 = 4,
    kRTFormatARGB4444 = 5,
    kRTFormatARGB1555 = 6,
    kRTFormatDefault = 7,
    kRTFormatDefaultHDR = 9,
    kRTFormatARGBFloat = 11,
    kRTFormatRGFloat = 12,
    kRTFormatRGHalf = 13,
    kRTFormatRFloat = 14,
    kRTFormatRHalf = 15,
    kRTFormatR8 = 16,
    kRTFormatCount = 25,
};

/// One flag per texture-format number (the texture library's TextureFormat).
inline constexpr int kTextureFormatCount = 60;

/// Non-power-of-two support levels.
enum NPOTSupport
{
    kNPOTNone = 0,
    kNPOTRestricted = 1,  // no mip maps, clamp only
    kNPOTFull = 2,
};

struct GraphicsCaps
{
    std::string rendererString;  // GL_RENDERER; "<unknown>" when GL gave none
    std::string vendorString;
    std::string versionString;
    std::string fullVersionString;    // copy of versionString
    std::string driverVersionString;  // see DeriveDriverVersionString
    std::string extensions;           // GL_EXTENSIONS as read; empty when none

    int shaderCapsLevel = 20;  // 30: GLSL ES programs
    float videoMemoryMB = 16.0f;
    int maxLights = 8;
    int maxAnisotropy = 1;
    int maxTextureUnits = 8;  // GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 1 to 8
    int maxTexCoords = 1;
    int maxTextureImageUnits = 1;
    int maxTextureSize = 256;
    int maxCubeMapSize = 64;
    /// The largest side of a renderbuffer (GL_MAX_RENDERBUFFER_SIZE); render
    /// textures above it in either direction cannot be made.
    int maxRenderBufferSize = 128;
    int maxRenderTargets = 1;  // colour attachments of one framebuffer, 1 to 4

    bool hasAnisoFilter = false;
    bool hasMipLevelBias = false;
    bool hasMipMaxLevel = false;
    bool hasMultiSample = false;
    bool hasMultiSampleAutoResolve = false;
    // Which blend factors and operations a pass may use.
    bool hasBlendSrcColorFactors = false;
    bool hasSeparateAlphaBlend = false;
    bool hasBlendSubtract = false;
    bool hasBlendMinMax = false;
    bool hasBlendLogicOps = false;

    std::array<bool, kTextureFormatCount> textureFormatSupported = DefaultTextureFormats();
    /// One flag per RenderTextureFormat number.
    std::array<bool, kRTFormatCount> renderTextureFormatSupported = DefaultRenderTextureFormats();

    int npotTextureSupport = kNPOTNone;
    int npotRenderTextureSupport = kNPOTNone;
    // Render-texture kinds and their mip chains.
    bool has3DTexture = false;           // volume textures can be uploaded
    bool hasRenderToCubemap = false;
    bool hasRenderTo3D = false;
    bool hasAutoMipMapGeneration = false;  // render textures can regenerate their mip chain
    bool buggyMipmappedCubemapRT = false;  // ... but not for cube targets
    bool buggyMipmapped3DRT = false;       // ... but not for volume targets
    bool hasNativeShadowMap = false;       // shadow-map render textures render as depth textures
    bool hasSampledDepthBuffer = false;    // a render texture's depth buffer can be a texture
    bool buggySampledDepthBuffer = false;  // ... but the driver gets it wrong
    bool hasSRGB = false;
    bool hasFramebufferObjects = false;
    bool hasPackedDepthStencil = false;
    bool hasDepthStencilRenderTexture = false;
    bool hasNativeDepthTexture = false;  // depth textures can be sampled
    bool hasDepthStencilTexture = false;
    bool hasShadowSamplers = false;  // depth comparison in the sampler
    bool isTiledGpu = false;         // PowerVR, Mali, Adreno: clear at frame start
    bool hasTwoSidedStencil = false;
    bool hasVertexHalfFloat = false;
    /// Depth-based effects (soft particles, depth textures for cameras);
    /// decided after the device is made (FinishGfxDeviceCaps).
    bool allowsDepthTechniques = false;
    int maxVertexAttributes = 0;
    int maxVaryings = 0;  // GL_MAX_VARYING_VECTORS
    int maxSamples = 0;
    /// Alpha test "greater" with a reference near zero is treated as none.
    bool alphaTestNearZeroQuirk = false;
    bool drawsFromClientMemory = false;
    bool hasDepth24 = false;
    bool hasMapBuffer = false;
    bool hasMapBufferRange = false;
    bool hasDebugMarkers = false;
    bool hasDiscardFramebuffer = false;
    bool hasHalfFloatLinearFilter = false;
    bool hasAppleMultisample = false;
    bool hasImgMultisampleToTexture = false;
    /// A partial colour mask with blending on is widened to all channels when
    /// the target is multisampled (a driver of one device generation).
    bool colorMaskQuirk = false;
    bool isMaliGpu = false;
    bool isAdrenoGpu = false;
    bool hasNvDepthNonlinear = false;
    bool hasNvDrawBuffers = false;
    bool hasQcomAlphaTest = false;
    bool hasGLSL = false;
    bool useSingleDynamicBuffers = false;
    bool drawsIndicesFromClientMemory = false;
    bool hasProgramBinaryCache = false;
    bool flushAfterTextureUpload = false;

    // What the render pipeline decides its techniques by.
    /// Render textures can be drawn into (framebuffer objects and an ARGB32
    /// colour target).
    bool renderTextureCapable = false;
    /// Point lights can render cube shadow maps.
    bool cubeShadowMapsCapable = false;
    /// Shadows are collected into a screen-space texture before receivers
    /// read them; clear: receivers sample the shadow map directly.
    bool shadowCollectionCapable = false;
    bool noSoftShadows = false;
    /// Native shadow maps cannot be filtered bilinearly.
    bool noNativeShadowMapFiltering = false;
    /// Spot lights render depth shadow maps even with native shadow maps.
    bool noNativeShadowsForSpotLights = false;
    /// The light pre-pass path can run (decided with the depth techniques, by
    /// FinishGfxDeviceCaps).
    bool hasPrePassRenderLoop = false;
    /// Lightmaps are RGBM-encoded (the "VERTEXLMRGBM" passes); false on
    /// GL ES 2.0.
    bool usesRGBMLightmaps = false;

    /// Whether passes written with fixed-function stages can be drawn: the
    /// GL ES device draws them through programs it generates; a Null or
    /// recording device says whatever its test configures.
    bool hasFixedFunction = false;

    /// Whether the extension list names the extension as a whole word: at the
    /// start or after a space, and followed by a space or the end. A null or
    /// empty name, or one holding a space, is never present.
    bool HasExtension(const char* name) const;
    /// The format's flag; false for a number outside the table.
    bool SupportsRenderTextureFormat(int format) const;
    bool SupportsTextureFormat(int format) const;

    static std::array<bool, kRTFormatCount> DefaultRenderTextureFormats();
    static std::array<bool, kTextureFormatCount> DefaultTextureFormats();
};

/// The device's capabilities record under the name its callers know.
using GfxDeviceCaps = GraphicsCaps;

/// Whole-word extension test on a space-separated list (see HasExtension).
bool ExtensionListHas(const char* list, const char* name);

/// The driver part of a GL version string: the text after the third word
/// when the string reads "OpenGL", "ES", then a word starting with a digit
/// ("OpenGL ES 2.0 Mesa 22.3.6" gives "Mesa 22.3.6"); otherwise "n/a".
std::string DeriveDriverVersionString(const std::string& version);

/// Video memory to report for a machine with physicalMemoryMB of memory: the
/// size rounded up to a power of two, a quarter of it (1,024 and 700 MB both
/// give 256). 16 when the memory size is unknown (0 or less).
float ComputeVideoMemoryMB(int physicalMemoryMB);
