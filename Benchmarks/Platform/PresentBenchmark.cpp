// Present.MainSurface: what the shell does around one presentation of the
// main display at 960 x 640 on headless Mesa: preparing the surface (the
// discards of what is not shown), presenting its colour renderbuffer through
// the layer, and the after-present step that binds the rendering
// framebuffer again. vorna goes through the surface operations (context
// scopes, extension flags, the default-framebuffer name); gl issues the same
// GL calls inline on the same framebuffers. Neither reads pixels back or
// waits for the GPU, so the ratio is the surface code's own overhead.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <memory>

#include "Classes/Vorna/GLView.h"
#include "Classes/Vorna/GlesHelper.h"
#include "Runtime/GfxDevice/GfxDevice.h"

namespace
{
constexpr uint32_t kWidth = 960;
constexpr uint32_t kHeight = 640;

struct MainSurface
{
    std::unique_ptr<EAGLContext> context;
    EAGLLayer layer;
    VornaRenderingSurface surface;

    bool Build()
    {
        context = CreateEAGLContext(nullptr);
        if (context == nullptr || !context->MakeCurrent())
            return false;
        QueryGLESExtensions();
        layer.SetPixelSize(kWidth, kHeight);
        surface.layer = &layer;
        surface.context = context.get();
        RenderingSurfaceParams params;
        params.use32bitColor = true;
        params.use24bitDepth = true;
        RecreateSurface(surface, params, kWidth, kHeight);
        return surface.systemFB != 0 && layer.HasStorage();
    }
    ~MainSurface()
    {
        if (context != nullptr)
            DestroySurface(surface);
        HostGLContext::ClearCurrent();
    }
};

void Present_MainSurface_vorna(benchmark::State& state)
{
    MainSurface main;
    if (!main.Build())
    {
        state.SkipWithError("no GL ES context");
        return;
    }
    for (auto _ : state)
    {
        PrepareSurfaceForPresent(main.surface, main.context.get());
        PresentSurface(main.surface);
        AfterPresentSurface(main.surface);
    }
    benchmark::DoNotOptimize(main.layer.GetPresentCount());
}

void Present_MainSurface_gl(benchmark::State& state)
{
    MainSurface main;
    if (!main.Build())
    {
        state.SkipWithError("no GL ES context");
        return;
    }
    auto discard = reinterpret_cast<PFNGLDISCARDFRAMEBUFFEREXTPROC>(eglGetProcAddress("glDiscardFramebufferEXT"));
    const bool hasDiscard = GetGlesExtensions().hasDiscardFramebuffer && discard != nullptr;
    const GLenum depthStencil[] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    const VornaRenderingSurface& s = main.surface;
    int presents = 0;
    for (auto _ : state)
    {
        if (hasDiscard)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, s.systemFB);
            discard(GL_FRAMEBUFFER, 2, depthStencil);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, s.systemColorRB);
        ++presents;
        SetDefaultFramebufferName(s.systemFB);
        glBindFramebuffer(GL_FRAMEBUFFER, s.systemFB);
    }
    benchmark::DoNotOptimize(presents);
}
}  // namespace

BENCHMARK(Present_MainSurface_vorna)->Name("Present.MainSurface/vorna");
BENCHMARK(Present_MainSurface_gl)->Name("Present.MainSurface/gl");
