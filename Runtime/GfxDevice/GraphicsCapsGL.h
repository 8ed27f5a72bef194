#pragma once
// Reading the capabilities from the GL context current on the calling
// thread. Devices that run over GL call it once, before they are made; it
// also fills the GL call table (GLES/GLFunctions.h) the GL ES device uses.
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct GraphicsCaps;

/// What a test puts in place of the context's and the machine's answers, so
/// that the rows for other renderers and devices can be reached on Mesa. Every
/// field left empty keeps the real answer. Tests only.
struct GfxCapsOverride
{
    std::optional<std::string> rendererString;
    std::optional<std::string> versionString;
    std::optional<std::string> extensions;  // the whole space-separated list
    std::optional<int> physicalMemoryMB;
    std::optional<int> deviceGeneration;
    std::optional<std::string> systemVersion;
    /// The program binary cache is off on every device; tests turn it on.
    std::optional<bool> programBinaryCache;
    /// glGetIntegerv answers by GL enum (GL_MAX_DRAW_BUFFERS_NV, ...).
    std::vector<std::pair<unsigned, int>> integers;
    /// The render pipeline's technique flags, in place of what the context's
    /// answers give (the light pre-pass flag in place of the post-creation
    /// step's).
    std::optional<bool> renderTextureCapable;
    std::optional<bool> cubeShadowMapsCapable;
    std::optional<bool> shadowCollectionCapable;
    std::optional<bool> noSoftShadows;
    std::optional<bool> noNativeShadowMapFiltering;
    std::optional<bool> noNativeShadowsForSpotLights;
    std::optional<bool> hasPrePassRenderLoop;
    std::optional<bool> usesRGBMLightmaps;
};
/// Installs the override (not owned; null removes it) for every later read.
void InstallGfxCapsOverride(const GfxCapsOverride* override);

/// Fills caps from the current context as the GL ES device needs them:
/// renderer, vendor, version, driver and extension texts, limits, extension
/// flags, texture formats, render-texture formats (probed on a framebuffer of
/// its own), renderer quirks. Prints the renderer, vendor and version lines
/// and the extension list on the console, and loads the GL call table. False,
/// with caps untouched, when no GL context is current.
bool InitializeGfxDeviceCaps(GraphicsCaps& caps);
/// The step after the device exists: whether depth-based techniques and the
/// light pre-pass are allowed, from the limits above and the machine's
/// memory.
void FinishGfxDeviceCaps(GraphicsCaps& caps);
/// InitializeGfxDeviceCaps, under the name devices that only read use.
bool ReadGraphicsCapsFromCurrentGLContext(GraphicsCaps& caps);
