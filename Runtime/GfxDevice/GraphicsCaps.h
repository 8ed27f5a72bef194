#pragma once
// GraphicsCaps: what the graphics device can do, filled once when the device
// is made (from the GL context, or by hand for a Null device in tests) and
// read-only afterwards. Callers ask the record instead of testing for a
// device kind: if (GetGraphicsCaps().hasSRGB) ...
#include <array>
#include <string>

/// Render-texture colour formats whose numbers this library relies on; the
/// table below holds one flag for each of the kRTFormatCount numbers.
enum RenderTextureFormat
{
    kRTFormatARGB32 = 0,
    kRTFormatDepth = 1,
    kRTFormatShadowMap = 3,
    kRTFormatRGB565 = 4,
    kRTFormatDefault = 7,
    kRTFormatCount = 25,
};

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

    float videoMemoryMB = 16.0f;
    /// The largest side of a renderbuffer (GL_MAX_RENDERBUFFER_SIZE); render
    /// textures above it in either direction cannot be made.
    int maxRenderBufferSize = 128;
    int maxVaryings = 0;  // GL_MAX_VARYING_VECTORS
    int npotTextureSupport = kNPOTNone;
    int npotRenderTextureSupport = kNPOTNone;
    bool hasNativeDepthTexture = false;  // depth textures can be sampled
    bool hasShadowSamplers = false;      // depth comparison in the sampler
    bool hasSRGB = false;
    /// Whether passes written with fixed-function stages can be drawn: the
    /// GL ES device draws them through programs it generates; a Null or
    /// recording device says whatever its test configures.
    bool hasFixedFunction = false;
    /// One flag per RenderTextureFormat number.
    std::array<bool, kRTFormatCount> renderTextureFormatSupported = DefaultRenderTextureFormats();

    /// Whether the extension list names the extension as a whole word: at the
    /// start or after a space, and followed by a space or the end. A null or
    /// empty name, or one holding a space, is never present.
    bool HasExtension(const char* name) const;
    /// The format's flag; false for a number outside the table.
    bool SupportsRenderTextureFormat(int format) const;

    static std::array<bool, kRTFormatCount> DefaultRenderTextureFormats();
};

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
