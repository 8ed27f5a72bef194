// A run on Mesa instead of the Null device (vorna_managed_tests --gl): the
// main context is a headless EGL context drawing into a framebuffer object
// of the main screen's size, and VornaTests.GLHost reads its pixels back.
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
constexpr int kWidth = 640;
constexpr int kHeight = 960;

std::unique_ptr<HostGLContext> s_Context;
GLuint s_Framebuffer = 0;

bool CreateGLMainContext(MainContextInfo* info)
{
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
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kWidth, kHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, s_Framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    SetDefaultFramebufferName(s_Framebuffer);
    info->context = s_Context.get();
    info->width = kWidth;
    info->height = kHeight;
    info->renderingAPI = s_Context->GetAPILevel();
    return true;
}

uint8_t HasGL()
{
    return s_Context != nullptr && IsGfxDevicePresent() ? 1 : 0;
}

/// The whole frame in one colour, the viewport over all of it.
void ClearFrame(float r, float g, float b)
{
    if (!HasGL())
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, s_Framebuffer);
    GetGfxDevice()->SetViewport(0, 0, kWidth, kHeight);
    GetGfxDevice()->Clear(1, ColorRGBAf(r, g, b, 1.0f), 1.0f, 0);
}

/// The pixel at (x, y) from the top left as r | g << 8 | b << 16 | a << 24;
/// -1 off the frame or without GL.
int32_t Pixel(int32_t x, int32_t y)
{
    if (!HasGL() || x < 0 || y < 0 || x >= kWidth || y >= kHeight)
        return -1;
    glBindFramebuffer(GL_FRAMEBUFFER, s_Framebuffer);
    uint8_t rgba[4] = {};
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return int32_t(uint32_t(rgba[0]) | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]) << 16 | uint32_t(rgba[3]) << 24);
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.GLHost::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

void InstallGLMainContext()
{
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
    Add("HasGL", &HasGL);
    Add("ClearFrame", &ClearFrame);
    Add("Pixel", &Pixel);
}
}  // namespace managed_tests
