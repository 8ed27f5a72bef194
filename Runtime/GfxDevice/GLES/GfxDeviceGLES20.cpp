#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include <algorithm>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GLES/GLESTextureMemory.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"

namespace
{
std::vector<GpuResourceReloader>& Reloaders()
{
    static std::vector<GpuResourceReloader> s_Reloaders;
    return s_Reloaders;
}
}  // namespace

GfxDeviceGLES20::GfxDeviceGLES20(const GraphicsCaps& caps) : GfxThreadableDevice(caps), m_State(m_Caps)
{
    // The immediate-mode buffers are made here once immediate mode exists.
    PrintConsole("%s", kGfxCreatingGLES20Device);
    // Records left by an earlier device name objects of its context.
    ForgetAllGLESVideoMemory();
    InvalidateState();
    m_RendererKind = kGfxRendererOpenGLES20;
    InstallGlslProgramBuilder(&BuildGlslGpuProgramGLES20);
    m_NeverFlipsRenderTextures = true;
    m_UsesHalfTexelOffset = false;
    // The back-buffer surface records were made, and made active, with the
    // render-surface code (m_Surfaces).
}

GfxDeviceGLES20::~GfxDeviceGLES20()
{
    // The state-object caches go with m_State.
    DestroyBufferObjects();
    DestroySurfaceObjects();
    // What the engine still holds goes with the context.
    ForgetAllGLESVideoMemory();
}

void GfxDeviceGLES20::FinishCaps()
{
    FinishGfxDeviceCaps(m_Caps);
}

bool GfxDeviceGLES20::IsNativeTexture(uint32_t nativeName) const
{
    return nativeName != 0 && glIsTexture(nativeName) == GL_TRUE;
}

int64_t GfxDeviceGLES20::GetUsedVideoMemoryBytes() const
{
    return m_Stats.screenBytes + int64_t(GetGLESVideoMemoryBytes());
}

// --- State ---

void GfxDeviceGLES20::InvalidateState()
{
    // The transforms and fog; lighting, material and fixed-function colour
    // unknown; the texture units, their combiners, texgen and matrices
    // unknown.
    InvalidateTransformsAndUnits();

    // The shadow state, the current state objects, the viewport and scissor
    // rects, and the front face (issued again).
    m_State.Invalidate();

    // No user program and no GL program in use; the built-in fixed-function
    // vectors to their reset values.
    InvalidateProgramState();
    ForgetCurrentGlslProgram();
    InvalidateFixedFunctionState();
    // The immediate-mode buffers reset, and no vertex array enabled.
    InvalidateBufferState();
}

void GfxDeviceGLES20::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, int stencil)
{
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    m_State.Clear(int(clearFlags & kClearAll), rgba, depth, stencil);
}

const DeviceBlendState* GfxDeviceGLES20::CreateBlendState(const GfxBlendState& state)
{
    return m_State.CreateBlendState(state);
}

const DeviceDepthState* GfxDeviceGLES20::CreateDepthState(const GfxDepthState& state)
{
    return m_State.CreateDepthState(state);
}

const DeviceStencilState* GfxDeviceGLES20::CreateStencilState(const GfxStencilState& state)
{
    return m_State.CreateStencilState(state);
}

const DeviceRasterState* GfxDeviceGLES20::CreateRasterState(const GfxRasterState& state)
{
    return m_State.CreateRasterState(state);
}

void GfxDeviceGLES20::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
    m_State.SetBlendState(state, alphaRef);
}

void GfxDeviceGLES20::SetRasterState(const DeviceRasterState* state)
{
    m_State.SetRasterState(state);
}

void GfxDeviceGLES20::SetDepthState(const DeviceDepthState* state)
{
    m_State.SetDepthState(state);
}

void GfxDeviceGLES20::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    m_State.SetStencilState(state, stencilRef);
}

void GfxDeviceGLES20::SetUserBackfaceMode(bool enable)
{
    m_State.SetUserBackface(enable);
}

void GfxDeviceGLES20::SetViewport(int x, int y, int width, int height)
{
    m_State.SetViewport(x, y, width, height);
}

void GfxDeviceGLES20::GetViewport(int outRect[4]) const
{
    m_State.GetViewport(outRect);
}

void GfxDeviceGLES20::SetScissorRect(int x, int y, int width, int height)
{
    m_State.SetScissorRect(x, y, width, height);
}

void GfxDeviceGLES20::DisableScissor()
{
    m_State.DisableScissor();
}

bool GfxDeviceGLES20::IsScissorEnabled() const
{
    return m_State.IsScissorEnabled();
}

void GfxDeviceGLES20::GetScissorRect(int outRect[4]) const
{
    m_State.GetScissorRect(outRect);
}

void GfxDeviceGLES20::DisableDepthTest()
{
    m_State.DisableDepthTest();
}

// --- Frame ---

void GfxDeviceGLES20::BeginFrame()
{
    m_InsideFrame = true;
    if (!m_Caps.isTiledGpu)
        return;
    BindBackBuffer();
    m_State.ForgetBlendState();
    Clear(kClearAll, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
}

void GfxDeviceGLES20::FinishRendering()
{
    GL().glFinish();
}

void GfxDeviceGLES20::RecreateGpuResources()
{
    // 1. Each vertex buffer forgets its GL names (made again on next use),
    //    and 2. the dynamic buffer makes new ones for every ring.
    RecreateBufferObjects();
    // 3. Textures, render textures and shaders, whose code sits above the
    //    device, unload and load again.
    for (GpuResourceReloader reloader : std::vector<GpuResourceReloader>(Reloaders()))
        reloader();
    BindBackBuffer();
    // 4. The fixed-function program caches and the framebuffer cache; 5. the
    //    auxiliary framebuffers belonged to the old context.
    RecreateFixedFunctionObjects();
    RecreateSurfaceObjects();
    // 6.
    InvalidateState();
}

// --- Creation ---

std::unique_ptr<GfxDevice> CreateGfxDeviceGLES20()
{
    GraphicsCaps caps;
    if (!InitializeGfxDeviceCaps(caps))
        return nullptr;
    // Fixed-function passes are drawn through generated programs.
    caps.hasFixedFunction = true;
    return std::make_unique<GfxDeviceGLES20>(caps);
}

void InstallGpuResourceReloader(GpuResourceReloader reloader)
{
    std::vector<GpuResourceReloader>& reloaders = Reloaders();
    if (reloader != nullptr && std::find(reloaders.begin(), reloaders.end(), reloader) == reloaders.end())
        reloaders.push_back(reloader);
}

void RemoveGpuResourceReloader(GpuResourceReloader reloader)
{
    std::vector<GpuResourceReloader>& reloaders = Reloaders();
    reloaders.erase(std::remove(reloaders.begin(), reloaders.end(), reloader), reloaders.end());
}
