// A run on Mesa instead of the Null device (vorna_managed_tests --gl
// WIDTHxHEIGHT): the main context is a headless EGL context drawing into a
// framebuffer object of that size, the main screen's, and VornaTests.GLHost
// reads its pixels back.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <memory>
#include <string>

#include <mono/metadata/loader.h>

#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Color.h"
#include "Tests/Managed/Host/ManagedTestHost.h"

namespace managed_tests
{
namespace
{
int s_Width = 0;
int s_Height = 0;

std::unique_ptr<HostGLContext> s_Context;
GLuint s_Framebuffer = 0;

bool CreateGLMainContext(MainContextInfo* info)
{
    if (s_Width <= 0 || s_Height <= 0)
    {
        std::fprintf(stderr, "--gl wants WIDTHxHEIGHT\n");
        return false;
    }
    std::string error;
    HostGLContext::ClearCurrent();
    s_Context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
    if (!s_Context || !s_Context->MakeCurrent(&error))
    {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return false;
    }
    GLuint colour = 0;
    glGenFramebuffers(1, &s_Framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, s_Width, s_Height);
    glBindFramebuffer(GL_FRAMEBUFFER, s_Framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    SetDefaultFramebufferName(s_Framebuffer);
    info->context = s_Context.get();
    info->width = s_Width;
    info->height = s_Height;
    info->renderingAPI = s_Context->GetAPILevel();
    return true;
}

uint8_t HasFrame()
{
    return s_Context != nullptr && IsGfxDevicePresent() ? 1 : 0;
}

/// The whole frame in one colour, the viewport over all of it.
void ClearFrame(float r, float g, float b)
{
    if (!HasFrame())
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, s_Framebuffer);
    GetGfxDevice()->SetViewport(0, 0, s_Width, s_Height);
    GetGfxDevice()->Clear(1, ColorRGBAf(r, g, b, 1.0f), 1.0f, 0);
}

/// The pixel at (x, y) from the top left as 0xRRGGBB; -1 off the frame or
/// without GL.
int32_t FramePixel(int32_t x, int32_t y)
{
    if (!HasFrame() || x < 0 || y < 0 || x >= s_Width || y >= s_Height)
        return -1;
    glBindFramebuffer(GL_FRAMEBUFFER, s_Framebuffer);
    uint8_t rgba[4] = {};
    glReadPixels(x, s_Height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return int32_t(uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]));
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.GLHost::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

void InstallGLMainContext(const char* size)
{
    if (std::sscanf(size, "%dx%d", &s_Width, &s_Height) != 2)
        s_Width = s_Height = 0;
    InstallCreateMainContext(&CreateGLMainContext);
    InstallGLES20DeviceCreator(nullptr);
}

void ReleaseGLMainContext()
{
    // The device's GL objects go while their context is current, and before
    // the engine's allocators are gone at exit.
    if (!s_Context)
        return;
    DestroyGfxDevice();
    s_Context.reset();
    HostGLContext::ClearCurrent();
}

void RegisterGLHostCalls()
{
    Add("HasFrame", &HasFrame);
    Add("ClearFrame", &ClearFrame);
    Add("FramePixel", &FramePixel);
}
}  // namespace managed_tests
