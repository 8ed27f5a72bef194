#include "Runtime/GfxDevice/GraphicsCapsGL.h"

#include <GLES2/gl2.h>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Platform/SystemInfo.h"

namespace
{
std::string GLString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string(kGfxUnknownString);
}

int GLInteger(GLenum name, int fallback)
{
    // A query GL does not know leaves the value alone (and raises an error
    // that belongs to whoever reads the error flag next, so it is not read).
    GLint value = fallback;
    glGetIntegerv(name, &value);
    return value;
}
}  // namespace

bool ReadGraphicsCapsFromCurrentGLContext(GraphicsCaps& caps)
{
    if (HostGLCurrentState::Capture().context == nullptr)
        return false;

    GraphicsCaps filled;
    filled.rendererString = GLString(GL_RENDERER);
    filled.vendorString = GLString(GL_VENDOR);
    filled.versionString = GLString(GL_VERSION);
    filled.fullVersionString = filled.versionString;
    filled.driverVersionString = DeriveDriverVersionString(filled.versionString);
    PrintConsole(kGfxRendererLineFormat, filled.rendererString.c_str());
    PrintConsole(kGfxVendorLineFormat, filled.vendorString.c_str());
    PrintConsole(kGfxVersionLineFormat, filled.versionString.c_str());
    if (const GLubyte* extensions = glGetString(GL_EXTENSIONS))
    {
        filled.extensions = reinterpret_cast<const char*>(extensions);
        PrintLongText(filled.extensions.c_str());
    }
    else
    {
        PrintConsole("%s", kGfxNoExtensionString);
    }
    filled.videoMemoryMB = ComputeVideoMemoryMB(GetPhysicalMemoryMB());

    const bool fullNPOT = filled.HasExtension("GL_OES_texture_npot") ||
                          filled.HasExtension("GL_ARB_texture_non_power_of_two");
    filled.npotTextureSupport = fullNPOT ? kNPOTFull : kNPOTRestricted;
    filled.npotRenderTextureSupport = filled.npotTextureSupport;
    filled.hasSRGB = filled.HasExtension("GL_EXT_sRGB") && filled.HasExtension("GL_NV_sRGB_formats");
    filled.hasNativeDepthTexture =
        filled.HasExtension("GL_OES_depth_texture") || filled.HasExtension("GL_GOOGLE_depth_texture");
    filled.hasShadowSamplers = filled.HasExtension("GL_EXT_shadow_samplers");

    // Formats decided by an extension alone; those that need a framebuffer
    // probe stay as they were until a device that renders into them probes.
    filled.renderTextureFormatSupported[kRTFormatARGB32] = true;
    filled.renderTextureFormatSupported[kRTFormatDepth] = filled.hasNativeDepthTexture;
    filled.renderTextureFormatSupported[kRTFormatShadowMap] = filled.hasShadowSamplers;

    filled.maxVaryings = GLInteger(GL_MAX_VARYING_VECTORS, 0);
    caps = std::move(filled);
    return true;
}
