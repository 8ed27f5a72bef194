/*
 * Lends out render textures and takes them back for reuse. A request first settles its formats,
 * colour space and size, then scans the idle list from its oldest end, and makes a texture when
 * nothing matches. Handing out records the instance id in a sorted vector; a release moves the id
 * to the tail of the idle list, stamped with the current frame counter. Collection advances that
 * counter and destroys the idle textures that have grown too old. Both containers hold ids, not
 * pointers, so a texture is looked up again at each use and may turn out to be gone.
 */
#include "Runtime/Textures/TempRenderTexturePool.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/GrabPassServices.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TexturesMessages.h"

namespace
{
constexpr size_t kEntryBubbleBytes = 32768;
constexpr int kPoolHideFlags = 4;

std::unique_ptr<TempRenderTexturePool> s_Pool;

// A power of two has a single bit set, so clearing its lowest bit leaves 0: 64 & 63 is 0, while 96
// & 95 is 64. The first test is needed because 0 would pass the second.
bool IsPowerOfTwoSide(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// Null when the object is gone or the id now names something that is not a RenderTexture.
RenderTexture* FindRenderTexture(int32_t instanceId)
{
    return dynamic_cast<RenderTexture*>(FindLoadedObject(instanceId));
}
}  // namespace

TempRenderTexturePool::TempRenderTexturePool()
    : m_EntryPool(false, "mempoolalloc", sizeof(IdleEntry), kEntryBubbleBytes, kMemPoolAlloc)
{
}

TempRenderTexturePool::~TempRenderTexturePool()
{
    // Must run here, while m_EntryPool still exists, because the idle entries are given back to
    // it.
    DestroyAll();
}

// --- Containers ----------------------------------------------------------------------

void TempRenderTexturePool::AppendIdle(int32_t frameStamp, int32_t instanceId)
{
    auto* entry = static_cast<IdleEntry*>(m_EntryPool.Allocate());
    if (entry == nullptr)
        return;  // the pool logged it; the buffer is left to whoever destroys everything
    *entry = IdleEntry{m_IdleTail, nullptr, frameStamp, instanceId};
    // Appending at the tail keeps the list in release order, which lets a request find the oldest
    // match first.
    if (m_IdleTail != nullptr)
        m_IdleTail->next = entry;
    else
        m_IdleHead = entry;
    m_IdleTail = entry;
    ++m_IdleCount;
}

// Each conditional picks the link to patch: the neighbour's, or the list's own head or tail when
// there is no neighbour. The entry's memory is given back here, so a caller must read its next
// pointer and id beforehand.
void TempRenderTexturePool::RemoveIdle(IdleEntry* entry)
{
    (entry->prev != nullptr ? entry->prev->next : m_IdleHead) = entry->next;
    (entry->next != nullptr ? entry->next->prev : m_IdleTail) = entry->prev;
    m_EntryPool.Deallocate(entry);
    --m_IdleCount;
}

bool TempRenderTexturePool::IsTaken(int32_t instanceId) const
{
    return std::binary_search(m_Taken.begin(), m_Taken.end(), instanceId);
}

void TempRenderTexturePool::AddTaken(int32_t instanceId)
{
    auto at = std::lower_bound(m_Taken.begin(), m_Taken.end(), instanceId);
    // Keeps the ids ascending and unique; IsTaken and RemoveTaken search by halves and would miss
    // ids in an unsorted vector.
    if (at == m_Taken.end() || *at != instanceId)
        m_Taken.insert(at, instanceId);
}

void TempRenderTexturePool::RemoveTaken(int32_t instanceId)
{
    auto at = std::lower_bound(m_Taken.begin(), m_Taken.end(), instanceId);
    if (at != m_Taken.end() && *at == instanceId)
        m_Taken.erase(at);
}

// --- Requests ------------------------------------------------------------------------

RenderTexture* TempRenderTexturePool::GetTempBuffer(int width, int height, int depthFormat,
                                                    RenderTextureFormat colorFormat, uint32_t flags,
                                                    int readWriteMode, int antiAliasing)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return nullptr;
    // The two placeholder formats are resolved before the search, since the idle textures are
    // compared by the concrete format they were made with.
    if (colorFormat == kRTFormatDefault)
        colorFormat = device->GetDefaultRTFormat();
    else if (colorFormat == kRTFormatDefaultHDR)
        colorFormat = device->GetDefaultHDRRTFormat();
    // Outside a linear project the flag comes out false even for kTempBufferSRGB, and the device's
    // default HDR format never gets it.
    const bool linear = IsLinearColorSpaceActive();
    // Only a linear project stores the sRGB flag (SetSRGBReadWrite), so a
    // request is matched against what a new buffer would store.
    const bool sRGB = (readWriteMode == kTempBufferSRGB || (readWriteMode == kTempBufferFollowProject && linear)) &&
                      colorFormat != device->GetDefaultHDRRTFormat() && linear;
    const bool cube = (flags & kTempBufferCubemap) != 0;
    const int dimension = cube ? kTexDimCube : kTexDim2D;
    const bool poolFlag = (flags & kTempBufferPoolFlag) != 0;

    // One missing side replaces both: 512 x 0 takes the camera's width as well as its height. A
    // cube has no such fallback.
    if (width <= 0 || height <= 0)
    {
        if (cube)
            return nullptr;
        Pennaform::GrabPassServices* services = Pennaform::GetGrabPassServices();
        if (services == nullptr || !services->HasCurrentCamera())
            return nullptr;
        float rect[4] = {};
        services->GetCameraPixelRect(rect);
        // Rounds to the nearest pixel: 1279.6 becomes 1280, where a plain cast would give 1279.
        width = int(std::lround(rect[2]));
        height = int(std::lround(rect[3]));
    }
    if (cube && (!IsPowerOfTwoSide(width) || width != height))
        return nullptr;
    if (antiAliasing != 1 && antiAliasing != 2 && antiAliasing != 4 && antiAliasing != 8)
        return nullptr;

    // The oldest idle match wins, so buffers come back in release order.
    for (IdleEntry* entry = m_IdleHead; entry != nullptr; entry = entry->next)
    {
        // An entry whose texture was destroyed elsewhere is passed over and stays listed until
        // collection finds it too old.
        RenderTexture* texture = FindRenderTexture(entry->instanceId);
        if (texture == nullptr)
            continue;
        if (texture->GetDepthFormat() != depthFormat || texture->GetColorFormat() != colorFormat ||
            texture->GetDimension() != dimension || texture->GetSRGBReadWrite() != sRGB ||
            texture->GetAntiAliasing() != antiAliasing || texture->GetPoolFlag() != poolFlag ||
            texture->GetWidth() != width || texture->GetHeight() != height)
            continue;
        // The id is read before RemoveIdle, which gives the entry's memory back.
        AddTaken(entry->instanceId);
        RemoveIdle(entry);
        // The last user may have changed the sampling settings, so they return to the defaults
        // with clamping. Writing through GetSettingsForWrite sends nothing to the device; the one
        // ApplySettings call does.
        texture->GetSettingsForWrite() = GLTextureSettings();
        texture->GetSettingsForWrite().m_WrapMode = kTexWrapClamp;
        texture->ApplySettings();
        const bool discard = (flags & kTempBufferDiscardContents) != 0;
        // Set on every reuse, also to false, so that a hint from the previous user does not
        // linger.
        texture->SetSurfaceHint(discard);
        if (discard)
            texture->DiscardContents();
        return texture;
    }

    // Counted before the allocation, so a failed one uses up a number too. The first texture is
    // numbered 1.
    ++m_CreatedCount;
    auto* texture = NewObject<RenderTexture>(kMemTexture);
    if (texture == nullptr)
        return nullptr;
    // The texture needs its instance id before AddTaken can record it.
    AllocateInstanceIdAndInsert(*texture);
    texture->Reset();
    texture->SetHideFlags(kPoolHideFlags);
    texture->SetName(FormatLogText(kTempBufferName, m_CreatedCount).c_str());
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(colorFormat);
    texture->SetDepthFormat(depthFormat);
    texture->SetDimension(dimension);
    texture->SetSRGBReadWrite(sRGB);
    texture->SetAntiAliasing(antiAliasing);
    texture->SetPoolFlag(poolFlag);
    texture->FinishLoad(kFinishLoadMadeAtRunTime);
    AddTaken(texture->GetInstanceId());
    return texture;
}

void TempRenderTexturePool::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    // This also catches a second release of the same texture: the first one removed the id.
    // Without the test the texture would be idle twice and could be handed to two users at once.
    if (!IsTaken(texture->GetInstanceId()))
    {
        LogError(kTempBufferNotFromPool, texture->GetInstanceId());
        return;
    }
    RemoveTaken(texture->GetInstanceId());
    AppendIdle(m_FrameCounter, texture->GetInstanceId());
}

// The counter moves before the ages are taken. With maximumAge 15, a buffer released at frame 10
// is kept at 25 (age 15) and destroyed at 26 (age 16).
void TempRenderTexturePool::GarbageCollect(int maximumAge)
{
    ++m_FrameCounter;
    for (IdleEntry* entry = m_IdleHead; entry != nullptr;)
    {
        // Read now, because RemoveIdle may give this entry back before the loop moves on.
        IdleEntry* next = entry->next;
        // Widened to 64 bits so that the subtraction cannot overflow. A stamp ahead of the counter
        // gives a negative age, and that buffer goes as well.
        const int64_t age = int64_t(m_FrameCounter) - int64_t(entry->frameStamp);
        if (age > maximumAge || age < 0)
        {
            RenderTexture* texture = FindRenderTexture(entry->instanceId);
            RemoveIdle(entry);
            DestroySingleObject(texture);
        }
        entry = next;
    }
}

void TempRenderTexturePool::DestroyAll()
{
    std::vector<int32_t> taken;
    // The ids move to a local vector first, so the loop does not depend on m_Taken while objects
    // are being destroyed.
    taken.swap(m_Taken);
    for (int32_t id : taken)
        DestroySingleObject(FindRenderTexture(id));
    while (m_IdleHead != nullptr)
    {
        // Copied out before the entry is given back. The loop reads the head afresh each time, so
        // it ends when the list is empty.
        const int32_t id = m_IdleHead->instanceId;
        RemoveIdle(m_IdleHead);
        DestroySingleObject(FindRenderTexture(id));
    }
}

// --- The program's pool ------------------------------------------------------------------

TempRenderTexturePool& GetTempRenderTexturePool()
{
    if (!s_Pool)
        s_Pool = std::make_unique<TempRenderTexturePool>();
    return *s_Pool;
}

void CreateTempRenderTexturePool()
{
    GetTempRenderTexturePool();
}

void DestroyTempRenderTexturePool()
{
    // The pool's destructor destroys every buffer it still lists. A later GetTempRenderTexturePool
    // makes a new, empty pool whose counters start at 0.
    s_Pool.reset();
}
