#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/GfxDevice/TextureIdMap.h"

namespace
{
constexpr int kMatrixDirtyWorld = 1;
constexpr int kMatrixDirtyView = 2;
constexpr int kMatrixDirtyProjection = 4;
// Vertex attribute slots: 0 position, 1 colour, 2 normal, 3 onwards one
// texture coordinate per unit.
constexpr int kFirstTexCoordAttribute = 3;

std::vector<GpuResourceReloader>& Reloaders()
{
    static std::vector<GpuResourceReloader> s_Reloaders;
    return s_Reloaders;
}

Matrix4x4f Identity()
{
    Matrix4x4f matrix;
    matrix.SetIdentity();
    return matrix;
}
}  // namespace

GfxDeviceGLES20::GfxDeviceGLES20(const GraphicsCaps& caps) : GfxThreadableDevice(caps), m_State(m_Caps)
{
    // The immediate-mode buffers are made here once immediate mode exists.
    PrintConsole("%s", kGfxCreatingGLES20Device);
    InvalidateState();
    m_RendererKind = kGfxRendererOpenGLES20;
    m_NeverFlipsRenderTextures = true;
    m_UsesHalfTexelOffset = false;
    // The back buffer's surface records come from the framebuffer code; until
    // it exists the shell's records (SetBackBuffer...Surface) stand for it.
    m_ActiveColorSurface = m_BackBufferColorSurface;
    m_ActiveDepthSurface = m_BackBufferDepthSurface;
}

GfxDeviceGLES20::~GfxDeviceGLES20()
{
    // The dynamic buffer and the immediate-mode index buffer are deleted here
    // once they exist; the state-object caches go with m_State.
    if (m_AuxFramebuffers[0] != 0 || m_AuxFramebuffers[1] != 0)
    {
        if (HostGLCurrentState::Capture().context != nullptr)
            GL().glDeleteFramebuffers(2, m_AuxFramebuffers);
    }
}

void GfxDeviceGLES20::FinishCaps()
{
    FinishGfxDeviceCaps(m_Caps);
}

// --- State ---

void GfxDeviceGLES20::InvalidateState()
{
    m_FogParams.mode = kFogUnknown;
    std::fill(std::begin(m_FogParams.color), std::end(m_FogParams.color), -1.0f);
    m_FogParams.start = -1.0f;
    m_FogParams.end = -1.0f;
    m_FogParams.density = -1.0f;

    m_World = Identity();
    m_View = Identity();
    m_Projection = Identity();
    m_WorldView = Identity();
    m_MatrixDirty = kMatrixDirtyWorld | kMatrixDirtyView | kMatrixDirtyProjection;
    m_NormalizationMode = -1;

    // The shadow state, the current state objects, the viewport and scissor
    // rects, and the front face (issued again).
    m_State.Invalidate();

    // Slots of the parts still to come, in this order: lighting, material and
    // fixed-function colour unknown; the 8 texture units and their combiners,
    // texgen and matrices unknown; no user program and no GL program in use;
    // the immediate-mode buffers reset; the built-in fixed-function vectors
    // (material, alpha reference, fog, stage colours) to their reset values.

    // No vertex array stays enabled from before: position, colour, normal and
    // one texture coordinate per unit.
    const int attributes = std::min(kFirstTexCoordAttribute + m_Caps.maxTexCoords, m_Caps.maxVertexAttributes);
    for (int attribute = 0; attribute < attributes; ++attribute)
        GL().glDisableVertexAttribArray(GLuint(attribute));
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

// --- Transforms ---

void GfxDeviceGLES20::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    m_MatrixDirty |= kMatrixDirtyWorld;
}

void GfxDeviceGLES20::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    m_World = Identity();
    m_MatrixDirty |= kMatrixDirtyWorld | kMatrixDirtyView;
}

void GfxDeviceGLES20::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_Projection = matrix;
    m_MatrixDirty |= kMatrixDirtyProjection;
}

void GfxDeviceGLES20::GetWorldViewMatrix(Matrix4x4f& outMatrix) const
{
    if ((m_MatrixDirty & (kMatrixDirtyWorld | kMatrixDirtyView)) != 0)
    {
        m_WorldView = m_View * m_World;
        m_MatrixDirty &= ~(kMatrixDirtyWorld | kMatrixDirtyView);
    }
    outMatrix = m_WorldView;
}

void GfxDeviceGLES20::SetNormalizationBackface(int mode, bool oddNegativeScale)
{
    m_NormalizationMode = mode;
    m_State.SetOddNegativeScale(oddNegativeScale);
}

// --- Fixed-function stages ---

FixedFunctionStagesHandle* GfxDeviceGLES20::CreateFixedFunctionStages(int stageCount,
                                                                      Pennaform::TexEnv* const* stages,
                                                                      const Pennaform::PropertySheet*, bool, bool)
{
    // Position, colour and normal come before the texture coordinates.
    if (stageCount < 0 || stageCount > FixedFunctionStagesHandle::kMaxStages ||
        stageCount + kFirstTexCoordAttribute >= m_Caps.maxVertexAttributes)
        return nullptr;
    auto* handle = new FixedFunctionStagesHandle();
    handle->stageCount = stageCount;
    if (stages != nullptr)
        std::copy(stages, stages + stageCount, handle->stages);
    return handle;
}

void GfxDeviceGLES20::DeleteFixedFunctionStages(FixedFunctionStagesHandle*& handle)
{
    delete handle;
    handle = nullptr;
}

// --- Render targets ---

void GfxDeviceGLES20::DestroyRenderSurface(RenderSurfaceGLES*& surface)
{
    // Surfaces of the framebuffer code are destroyed here once it exists;
    // this device makes none yet.
    surface = nullptr;
    InvalidateState();
}

void GfxDeviceGLES20::SetRenderTargets(int count, RenderSurfaceGLES* const* colorSurfaces,
                                       RenderSurfaceGLES* depthSurface, int mipLevel, int face)
{
    RenderSurfaceGLES* color = count > 0 && colorSurfaces != nullptr ? colorSurfaces[0] : nullptr;
    // Only the back buffer has a framebuffer so far.
    if ((color != nullptr && color != m_BackBufferColorSurface) ||
        (depthSurface != nullptr && depthSurface != m_BackBufferDepthSurface))
        return;
    BindBackBuffer();
    m_ActiveColorSurface = color;
    m_ActiveDepthSurface = depthSurface;
    // The next blend state must set its colour mask for the new target.
    m_State.ForgetBlendState();
}

void GfxDeviceGLES20::BindBackBuffer()
{
    GLFunctions& gl = GL();
    if (!IsDefaultFramebufferNameSet())
    {
        GLint bound = 0;
        gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        SetDefaultFramebufferName(GLuint(bound));
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebufferName());
    m_ActiveColorSurface = m_BackBufferColorSurface;
    m_ActiveDepthSurface = m_BackBufferDepthSurface;
}

// --- Textures ---

void GfxDeviceGLES20::UploadTexture3D(TextureID, const uint8_t*, int, int, int, int, int, uint32_t)
{
    LogError(kGfx3DTexturesNotSupported);
}

void GfxDeviceGLES20::DeleteTexture(TextureID texture)
{
    const uint32_t name = GetTextureIdMap().Find(texture);
    if (name != 0)
    {
        const GLuint glName = name;
        GL().glDeleteTextures(1, &glName);
    }
    GetTextureIdMap().Remove(texture);
    // Forgetting the texture on each unit comes with the texture units.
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

bool GfxDeviceGLES20::CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels)
{
    if (outPixels == nullptr || width <= 0 || height <= 0)
        return false;
    // The buffer holds width x height x 4 bytes; a rect whose byte count does
    // not fit an int cannot be a framebuffer's.
    if (width > std::numeric_limits<int>::max() / 4 / height)
        return false;
    GLFunctions& gl = GL();
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    gl.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, outPixels);
    return true;
}

void GfxDeviceGLES20::RecreateGpuResources()
{
    // 1. Each vertex buffer forgets its GL names (made again on next use),
    //    and 2. the dynamic buffer makes new ones for every ring: both come
    //    with the buffer layer.
    // 3. Textures, render textures and shaders, whose code sits above the
    //    device, unload and load again.
    for (GpuResourceReloader reloader : std::vector<GpuResourceReloader>(Reloaders()))
        reloader();
    BindBackBuffer();
    // 4. The fixed-function program cache and the framebuffer cache are
    //    emptied here once they exist.
    // 5. The auxiliary framebuffers belonged to the old context.
    m_AuxFramebuffers[0] = 0;
    m_AuxFramebuffers[1] = 0;
    // 6.
    InvalidateState();
}

RenderTextureFormat GfxDeviceGLES20::GetDefaultRTFormat() const
{
    // The framebuffer code's preferred colour format is ARGB32 on this device.
    return m_Caps.SupportsRenderTextureFormat(kRTFormatARGB32) ? kRTFormatARGB32 : RenderTextureFormat(0);
}

RenderTextureFormat GfxDeviceGLES20::GetDefaultHDRRTFormat() const
{
    return m_Caps.SupportsRenderTextureFormat(kRTFormatARGBHalf) ? kRTFormatARGBHalf : GetDefaultRTFormat();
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
