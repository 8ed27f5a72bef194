/*
 * Gives devices their shared behaviour and keeps the one published device with the process-wide
 * state around it. SetGfxDevice takes ownership and then installs the queries object, through
 * which core code reaches the device; DestroyGfxDevice undoes this in reverse. The base class
 * keeps statistics, parameter tables, material properties and the list of live buffers, and builds
 * some operations from virtual ones, such as SetRenderTarget from SetRenderTargets. Texture ids
 * come from a counter here, and the texture-id map ties them to GL names. The present hook and the
 * default framebuffer name are independent of the device and outlive it.
 */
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
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/TextureIdMap.h"

namespace
{
// Process-wide, not per device, so ids stay unique when one device replaces another.
std::atomic<int32_t> s_TextureIDCounter{kTextureIDCounterStart};

std::unique_ptr<GfxDevice> s_Device;
PresentMainSurfaceFunction s_PresentMainSurface = nullptr;

uint32_t s_DefaultFramebufferName = 0;
// Kept apart from the name because 0 is itself a valid framebuffer name.
bool s_DefaultFramebufferNameSet = false;

// The core's view of the published device. It reads s_Device on every call,
// so it needs no refresh when the device changes.
class PublishedDeviceQueries final : public GraphicsDeviceQueries
{
public:
    // This query copes with a missing device by answering false; the others dereference s_Device
    // unchecked.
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
    // The pointers start out null and GetBuiltinParamIndices dereferences them, so the constructor
    // must run this before a lookup. Tables set earlier through SetBuiltinParamIndices are
    // dropped.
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
    // Type 6 gives mode 2 with odd negative scale; type 1 gives mode 1 without it.
    SetNormalizationBackface(type & 3, ((type >> 2) & 1) != 0);
}

void GfxDevice::SetInverseScale(float invScale)
{
    // Written through GetBuiltinParamValues, so a device that shares another's values writes into
    // those.
    GetBuiltinParamValues().SetInstanceVectorParam(Vector4f{0.0f, 0.0f, 0.0f, invScale});
}

void GfxDevice::SetMaterialProperties(const MaterialPropertyBlockView& block)
{
    // Both lists are emptied first, so a block with null pointers clears what an earlier one left.
    m_MaterialProperties.clear();
    m_MaterialPropertyValues.clear();
    if (block.properties != nullptr)
        m_MaterialProperties.assign(block.properties, block.properties + block.propertyCount);
    if (block.values != nullptr)
        m_MaterialPropertyValues.assign(block.values, block.values + block.valueCount);
}

GpuProgram* GfxDevice::CreateGpuProgram(const std::string& source, GpuProgramCreateInfo& outInfo)
{
    return CreateGpuProgramFromSource(source, outInfo, GetRendererKind());
}

// --- Render targets ---

void GfxDevice::SetRenderTarget(RenderSurfaceGLES* colorSurface, RenderSurfaceGLES* depthSurface, int mipLevel,
                                int face)
{
    // A null colour surface still counts as one target, with a null entry.
    RenderSurfaceGLES* colorSurfaces[1] = {colorSurface};
    SetRenderTargets(1, colorSurfaces, depthSurface, mipLevel, face);
}

bool GfxDevice::IsRenderTextureSizeSupported(int width, int height) const
{
    // A side equal to the limit passes; no lower bound is tested here.
    return width <= m_Caps.maxRenderBufferSize && height <= m_Caps.maxRenderBufferSize;
}

// --- Immediate mode: ImmediateShapes.cpp ---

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
    // The pointer is kept, not a copy, so the table must stay alive for as long as it is bound.
    m_BuiltinParamIndices[kind] = indices != nullptr ? indices : &m_EmptyParamIndices;
}

void GfxDevice::LinkVBO(VBOListNode& node)
{
    // The node goes in just before the head, which is the tail of the circle. The old last node,
    // still held in m_VBOList.prev, must be linked forward before that field is overwritten. In an
    // empty list the old last node is the head itself, so no special case is needed.
    node.prev = m_VBOList.prev;
    node.next = &m_VBOList;
    m_VBOList.prev->next = &node;
    m_VBOList.prev = &node;
}

void GfxDevice::UnlinkVBO(VBOListNode& node)
{
    node.prev->next = node.next;
    node.next->prev = node.prev;
    // Pointing the node at itself makes a second unlink harmless: it then rewrites just its own
    // links.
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
    // Held by value: the getters return references, and InvalidateState may reset the matrices
    // behind them.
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
    // fetch_add returns the value before the addition, so adding 1 gives this caller its own new
    // number: from 10, the first id is 11.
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
    // A new record belongs to the caller until ReleaseRenderSurface deletes it.
    RenderSurfaceGLES* surface = existing != nullptr ? existing : new RenderSurfaceGLES();
    // The id survives a refresh: whatever already refers to the surface's
    // texture by id keeps seeing it after the display is rebuilt.
    const TextureID id = surface->textureID.IsValid() ? surface->textureID : CreateTextureID();
    *surface = RenderSurfaceGLES();
    // The assignment above wiped the id with the other fields, which is why it was saved
    // beforehand.
    surface->textureID = id;
    surface->width = width;
    surface->height = height;
    surface->renderBuffer = nativeRenderBuffer;
    // On a refresh this replaces the GL name the id had before.
    SetNativeTextureForID(id, nativeTexture);
    return surface;
}

RenderSurfaceGLES* GfxDevice::CreateRenderSurfaceForNativeColor(RenderSurfaceGLES* existing, uint32_t nativeTexture,
                                                                uint32_t nativeRenderBuffer, int width, int height,
                                                                bool fullColor)
{
    RenderSurfaceGLES* surface = FillNativeSurface(existing, nativeTexture, nativeRenderBuffer, width, height);
    // The colour fields are set after FillNativeSurface, which resets the whole record.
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

void GfxDevice::AddShadowCasterStats(int casterCount)
{
    m_Stats.shadowCasters += casterCount;
}

void GfxDevice::AddClearTimeStats(int64_t ticks)
{
    // Adds up over several clears until the statistics are reset.
    m_Stats.clearTicks += ticks;
}

void GfxDevice::ReleaseRenderSurface(RenderSurfaceGLES* surface)
{
    if (surface == nullptr)
        return;
    // The native names belong to the shell; only our id's entry goes, so the
    // id cannot go on answering a name the shell is about to delete.
    GetTextureIdMap().Remove(surface->textureID);
    // Comes after the map removal, which still reads the id from the record. The caller's pointer
    // dangles from here on.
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
    // Tests presence alone: a lost device still counts, and its IsValidState tells that apart.
    return s_Device != nullptr;
}

void SetGfxDevice(std::unique_ptr<GfxDevice> device)
{
    // The old device is gone before the new one is published, so its destructor cannot reach the
    // new one through GetGfxDevice.
    DestroyGfxDevice();
    if (device == nullptr)
        return;
    s_Device = std::move(device);
    // Comes last, since the queries dereference s_Device.
    InstallGraphicsDeviceQueries(&s_Queries);
}

void DestroyGfxDevice()
{
    // Queries go first, so nothing below the device can reach it mid-way
    // through its destructor.
    InstallGraphicsDeviceQueries(nullptr);
    // Moving the pointer out first makes GetGfxDevice answer null while the destructor runs.
    // Without a device the reset does nothing, so a repeated call is harmless.
    std::unique_ptr<GfxDevice> device = std::move(s_Device);
    device.reset();
}

const GraphicsCaps& GetGraphicsCaps()
{
    static const GraphicsCaps s_DefaultCaps;
    // The reference points into the device and ends with it, so it must not be kept across
    // SetGfxDevice or DestroyGfxDevice.
    return s_Device ? s_Device->GetCaps() : s_DefaultCaps;
}

bool QueryGLExtension(const char* name)
{
    // Extension names are separated by spaces in the GL string, so a name containing one cannot be
    // a single extension.
    if (name == nullptr || *name == '\0' || std::strchr(name, ' ') != nullptr)
        return false;
    if (s_Device)
        return s_Device->GetCaps().HasExtension(name);
    return HostGLHasExtension(name);
}

void InstallPresentMainSurface(PresentMainSurfaceFunction present)
{
    // Destroying or replacing the device leaves this hook in place.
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
    // Setting the name 0 counts as set too.
    s_DefaultFramebufferNameSet = true;
}

bool IsDefaultFramebufferNameSet()
{
    return s_DefaultFramebufferNameSet;
}

void ClearDefaultFramebufferName()
{
    // Both go back together, so the getter answers 0 while no name is set.
    s_DefaultFramebufferName = 0;
    s_DefaultFramebufferNameSet = false;
}
