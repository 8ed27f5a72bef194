#include "Runtime/GfxDevice/GfxDevice.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/TextureIdMap.h"

namespace
{
std::atomic<int32_t> s_TextureIDCounter{kTextureIDCounterStart};

std::unique_ptr<GfxDevice> s_Device;
PresentMainSurfaceFunction s_PresentMainSurface = nullptr;

uint32_t s_DefaultFramebufferName = 0;
bool s_DefaultFramebufferNameSet = false;

// The core's view of the published device. It reads s_Device on every call,
// so it needs no refresh when the device changes.
class PublishedDeviceQueries final : public GraphicsDeviceQueries
{
public:
    bool HasSRGBTextureSupport() const override { return s_Device && s_Device->GetCaps().hasSRGB; }
    // Installed only while s_Device is set (SetGfxDevice, DestroyGfxDevice).
    bool IsValidState() override { return s_Device->IsValidState(); }
    bool HandleInvalidState() override { return s_Device->HandleInvalidState(); }
    void BeginFrame() override { s_Device->BeginFrame(); }
    bool IsInsideFrame() const override { return s_Device->IsInsideFrame(); }
    void EndFrame() override { s_Device->EndFrame(); }
    void PresentFrame() override { s_Device->PresentFrame(); }
    void ResetFrameStats() override { s_Device->ResetFrameStats(); }
    void FinishRendering() override { s_Device->FinishRendering(); }
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels) override
    {
        return s_Device->CaptureScreenshot(x, y, width, height, outPixels);
    }
};
PublishedDeviceQueries s_Queries;

double ClockSeconds()
{
    return double(GetClock().NowNanoseconds()) * 1e-9;
}
}  // namespace

GfxDevice::GfxDevice(const GraphicsCaps& caps) : m_Caps(caps)
{
    ResetCommonState();
}

GfxDevice::~GfxDevice()
{
    // Buffers still alive are not ours to delete; they only leave the list,
    // so that their own destructors find nothing to unlink from.
    while (m_VBOList.next != &m_VBOList)
        UnlinkVBO(*m_VBOList.next);
}

void GfxDevice::ResetCommonState()
{
    m_Stats = GfxDeviceStats();
    m_InsideFrame = false;
    for (const BuiltinShaderParamIndices*& indices : m_BuiltinParamIndices)
        indices = &m_EmptyParamIndices;
}

void GfxDevice::SetMaxBufferedFrames(int frameCount)
{
    m_MaxBufferedFrames = frameCount;
}

void GfxDevice::RecordSetBlendState(const DeviceBlendState*, float)
{
    LogError(kGfxRecordingNotSupported);
}

void GfxDevice::RecordSetMaterial(const ColorRGBAf&, const ColorRGBAf&, const ColorRGBAf&, const ColorRGBAf&, float)
{
    LogError(kGfxRecordingNotSupported);
}

void GfxDevice::RecordSetColor(const ColorRGBAf&)
{
    LogError(kGfxRecordingNotSupported);
}

void GfxDevice::RecordEnableFog(const GfxFogParams&)
{
    LogError(kGfxRecordingNotSupported);
}

void GfxDevice::SetWorldMatrixAndType(const Matrix4x4f& matrix, int type)
{
    SetWorldMatrix(matrix);
    SetNormalizationBackface(type & 3, ((type >> 2) & 1) != 0);
}

void GfxDevice::SetInverseScale(float invScale)
{
    GetBuiltinParamValues().SetInstanceVectorParam(Vector4f{0.0f, 0.0f, 0.0f, invScale});
}

void GfxDevice::SetMaterialProperties(const MaterialPropertyBlockView& block)
{
    m_MaterialProperties.clear();
    m_MaterialPropertyValues.clear();
    if (block.properties != nullptr)
        m_MaterialProperties.assign(block.properties, block.properties + block.propertyCount);
    if (block.values != nullptr)
        m_MaterialPropertyValues.assign(block.values, block.values + block.valueCount);
}

GpuProgram* GfxDevice::CreateGpuProgram(const std::string&, GpuProgramCreateInfo&)
{
    return nullptr;
}

// --- Skinning and batching ---

void GfxDevice::BeginSkinning(int)
{
}

bool GfxDevice::SkinMesh(const SkinMeshInfo&, GpuSkinningInfo*)
{
    return false;
}

void GfxDevice::EndSkinning()
{
}

uint32_t GetPrimitiveCount(uint32_t count, int primitiveType)
{
    switch (primitiveType)
    {
        case kPrimitiveTriangles: return count / 3;
        case kPrimitiveTriangleStrip: return count >= 2 ? count - 2 : 0;
        case kPrimitiveQuads: return count / 4 * 2;
        case kPrimitiveLines: return count / 2;
        case kPrimitiveLineStrip: return count >= 1 ? count - 1 : 0;
        case kPrimitivePoints: return count;
        default: return 0;
    }
}

bool GfxDevice::BeginDynamicBatching(const ChannelBindings&, int primitiveType)
{
    m_Batch = BatchState();
    m_Batch.active = true;
    m_Batch.primitiveType = primitiveType;
    m_Batch.lowestVertex = UINT32_MAX;
    m_Batch.startNanoseconds = GetClock().NowNanoseconds();
    return true;
}

int GfxDevice::DynamicBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t*, uint32_t indexCount)
{
    m_Batch.vertexCount += vertexCount;
    m_Batch.lowestVertex = std::min(m_Batch.lowestVertex, firstVertex);
    m_Batch.highestVertex = std::max(m_Batch.highestVertex, firstVertex + vertexCount);
    m_Batch.indexCount += indexCount;
    return ++m_Batch.meshCount;
}

void GfxDevice::CloseBatch()
{
    m_Stats.batches += 1;
    m_Stats.batchedDrawCalls += m_Batch.meshCount;
    m_Stats.batchedTriangles += int(GetPrimitiveCount(m_Batch.indexCount, m_Batch.primitiveType));
    m_Stats.batchedVertices += int(m_Batch.vertexCount);
    m_Stats.batchTicks += int64_t(GetClock().NowNanoseconds() - m_Batch.startNanoseconds);
    m_Batch.active = false;
}

void GfxDevice::EndDynamicBatching(VBO*, const Matrix4x4f& matrix, int transformType)
{
    SetWorldMatrixAndType(matrix, transformType);
    CloseBatch();
}

bool GfxDevice::BeginStaticBatching(const ChannelBindings&, uint32_t, uint32_t, uint32_t, int primitiveType)
{
    m_Batch = BatchState();
    m_Batch.active = true;
    m_Batch.primitiveType = primitiveType;
    m_Batch.lowestVertex = UINT32_MAX;
    m_Batch.startNanoseconds = GetClock().NowNanoseconds();
    return true;
}

int GfxDevice::StaticBatchMesh(uint32_t, uint32_t vertexCount, const uint16_t*, uint32_t indexCount, const void*,
                               uint32_t)
{
    // Quads reach the chunk as two triangles each.
    const uint32_t written = m_Batch.primitiveType == kPrimitiveQuads ? indexCount / 4 * 6 : indexCount;
    m_Batch.vertexCount += vertexCount;
    m_Batch.indexCount += written;
    return ++m_Batch.meshCount;
}

void GfxDevice::EndStaticBatching(int transformType)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    SetWorldMatrixAndType(identity, transformType);
    // The chunk holds triangles even for quads.
    if (m_Batch.primitiveType == kPrimitiveQuads)
        m_Batch.primitiveType = kPrimitiveTriangles;
    CloseBatch();
}

int GfxDevice::DynamicBatchSprite(const Matrix4x4f*, const void*, uint32_t vertexCount, const uint16_t*,
                                  uint32_t indexCount)
{
    m_Batch.vertexCount += vertexCount;
    m_Batch.indexCount += indexCount;
    return ++m_Batch.meshCount;
}

void GfxDevice::AddBatchingStats(int triangles, int vertices, int drawCalls)
{
    m_Stats.batches += 1;
    m_Stats.batchedDrawCalls += drawCalls;
    m_Stats.batchedTriangles += triangles;
    m_Stats.batchedVertices += vertices;
}

// --- Render targets ---

void GfxDevice::SetRenderTarget(RenderSurfaceGLES* colorSurface, RenderSurfaceGLES* depthSurface, int mipLevel,
                                int face)
{
    RenderSurfaceGLES* colorSurfaces[1] = {colorSurface};
    SetRenderTargets(1, colorSurfaces, depthSurface, mipLevel, face);
}

bool GfxDevice::IsRenderTextureSizeSupported(int width, int height) const
{
    return width <= m_Caps.maxRenderBufferSize && height <= m_Caps.maxRenderBufferSize;
}

// --- Immediate mode ---

void GfxDevice::ImmediateShape(float, float, float, float, int)
{
}

// --- Frame statistics ---

void GfxDevice::ResetFrameStats()
{
    m_Stats = GfxDeviceStats();
}

void GfxDevice::BeginFrameStats()
{
    m_StatsTimingActive = true;
    m_StatsStartSeconds = ClockSeconds();
}

void GfxDevice::EndFrameStats()
{
    if (m_StatsTimingActive)
        m_StatsAccumulatedSeconds += ClockSeconds() - m_StatsStartSeconds;
    m_StatsTimingActive = false;
}

void GfxDevice::SaveFrameStats()
{
    m_SavedStats = m_Stats;
    m_SavedStatsAccumulatedSeconds = m_StatsAccumulatedSeconds;
}

void GfxDevice::RestoreFrameStats()
{
    m_Stats = m_SavedStats;
    m_StatsAccumulatedSeconds = m_SavedStatsAccumulatedSeconds;
}

// --- Common data ---

const BuiltinShaderParamIndices& GfxDevice::GetBuiltinParamIndices(int kind) const
{
    if (kind < 0 || kind >= kGpuProgramKindCount)
        return m_EmptyParamIndices;
    return *m_BuiltinParamIndices[kind];
}

void GfxDevice::SetBuiltinParamIndices(int kind, const BuiltinShaderParamIndices* indices)
{
    if (kind < 0 || kind >= kGpuProgramKindCount)
        return;
    m_BuiltinParamIndices[kind] = indices != nullptr ? indices : &m_EmptyParamIndices;
}

void GfxDevice::LinkVBO(VBOListNode& node)
{
    node.prev = m_VBOList.prev;
    node.next = &m_VBOList;
    m_VBOList.prev->next = &node;
    m_VBOList.prev = &node;
}

void GfxDevice::UnlinkVBO(VBOListNode& node)
{
    node.prev->next = node.next;
    node.next->prev = node.prev;
    node.prev = &node;
    node.next = &node;
}

void GfxDevice::PresentFrame()
{
    if (s_PresentMainSurface != nullptr)
        s_PresentMainSurface();
}

void GfxDevice::InvalidateStateKeepingMatrices()
{
    const Matrix4x4f view = GetViewMatrix();
    const Matrix4x4f world = GetWorldMatrix();
    const Matrix4x4f projection = GetProjectionMatrix();
    InvalidateState();
    SetViewMatrix(view);
    SetWorldMatrix(world);
    SetProjectionMatrix(projection);
}

TextureID GfxDevice::CreateTextureID()
{
    return TextureID(s_TextureIDCounter.fetch_add(1, std::memory_order_seq_cst) + 1);
}

void GfxDevice::SetNativeTextureForID(TextureID id, uint32_t nativeName)
{
    GetTextureIdMap().Update(id, nativeName);
}

uint32_t GfxDevice::GetNativeTexturePointer(TextureID id) const
{
    return GetTextureIdMap().Find(id);
}

uint32_t GfxDevice::GetNativeTextureID(TextureID id) const
{
    return GetTextureIdMap().Find(id);
}

RenderSurfaceGLES* GfxDevice::FillNativeSurface(RenderSurfaceGLES* existing, uint32_t nativeTexture,
                                                uint32_t nativeRenderBuffer, int width, int height)
{
    RenderSurfaceGLES* surface = existing != nullptr ? existing : new RenderSurfaceGLES();
    // The id survives a refresh: whatever already refers to the surface's
    // texture by id keeps seeing it after the display is rebuilt.
    const TextureID id = surface->textureID.IsValid() ? surface->textureID : CreateTextureID();
    *surface = RenderSurfaceGLES();
    surface->textureID = id;
    surface->width = width;
    surface->height = height;
    surface->renderBuffer = nativeRenderBuffer;
    SetNativeTextureForID(id, nativeTexture);
    return surface;
}

RenderSurfaceGLES* GfxDevice::CreateRenderSurfaceForNativeColor(RenderSurfaceGLES* existing, uint32_t nativeTexture,
                                                                uint32_t nativeRenderBuffer, int width, int height,
                                                                bool fullColor)
{
    RenderSurfaceGLES* surface = FillNativeSurface(existing, nativeTexture, nativeRenderBuffer, width, height);
    surface->colorSurface = 1;
    surface->format = fullColor ? kRTFormatARGB32 : kRTFormatRGB565;
    surface->dimensionOrStencil = 2;
    return surface;
}

RenderSurfaceGLES* GfxDevice::CreateRenderSurfaceForNativeDepth(RenderSurfaceGLES* existing, uint32_t nativeTexture,
                                                                uint32_t nativeRenderBuffer, int width, int height,
                                                                bool deepDepth)
{
    RenderSurfaceGLES* surface = FillNativeSurface(existing, nativeTexture, nativeRenderBuffer, width, height);
    surface->colorSurface = 0;
    surface->format = deepDepth ? kDepthFormat24 : kDepthFormat16;
    return surface;
}

void GfxDevice::ReleaseRenderSurface(RenderSurfaceGLES* surface)
{
    if (surface == nullptr)
        return;
    // The native names belong to the shell; only our id's entry goes, so the
    // id cannot go on answering a name the shell is about to delete.
    GetTextureIdMap().Remove(surface->textureID);
    delete surface;
}

// --- The published device ---

GfxDevice* GetGfxDevice()
{
    return s_Device.get();
}

GfxDevice* GetUnderlyingGfxDevice()
{
    return s_Device.get();
}

bool IsGfxDevicePresent()
{
    return s_Device != nullptr;
}

bool IsGfxDeviceValid()
{
    return s_Device != nullptr;
}

void SetGfxDevice(std::unique_ptr<GfxDevice> device)
{
    DestroyGfxDevice();
    if (device == nullptr)
        return;
    s_Device = std::move(device);
    InstallGraphicsDeviceQueries(&s_Queries);
}

void DestroyGfxDevice()
{
    // Queries go first, so nothing below the device can reach it mid-way
    // through its destructor.
    InstallGraphicsDeviceQueries(nullptr);
    std::unique_ptr<GfxDevice> device = std::move(s_Device);
    device.reset();
}

const GraphicsCaps& GetGraphicsCaps()
{
    static const GraphicsCaps s_DefaultCaps;
    return s_Device ? s_Device->GetCaps() : s_DefaultCaps;
}

bool QueryGLExtension(const char* name)
{
    if (name == nullptr || *name == '\0' || std::strchr(name, ' ') != nullptr)
        return false;
    if (s_Device)
        return s_Device->GetCaps().HasExtension(name);
    return HostGLHasExtension(name);
}

void InstallPresentMainSurface(PresentMainSurfaceFunction present)
{
    s_PresentMainSurface = present;
}

// --- The default framebuffer ---

uint32_t GetDefaultFramebufferName()
{
    return s_DefaultFramebufferName;
}

void SetDefaultFramebufferName(uint32_t name)
{
    s_DefaultFramebufferName = name;
    s_DefaultFramebufferNameSet = true;
}

bool IsDefaultFramebufferNameSet()
{
    return s_DefaultFramebufferNameSet;
}

void ClearDefaultFramebufferName()
{
    s_DefaultFramebufferName = 0;
    s_DefaultFramebufferNameSet = false;
}
