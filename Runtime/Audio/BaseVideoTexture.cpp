/*
 * Keeps the CPU copy of a live video frame and its device texture in step, and runs the live video
 * textures as a group. InitVideoMemory settles the sizes, allocates the buffer and calls
 * CreateGfxTexture; after that a source writes each frame into the buffer and calls
 * UploadTextureData, which pads and uploads it. The constructor and destructor maintain the shared
 * list that UpdateAll, PauseAll and StopAll walk, and the first constructor also fills the shared
 * colour tables. CopyPixelBufferToImage writes camera rows in the same padded layout, so its pitch
 * must match the one InitVideoMemory chose.
 */
#include "Runtime/Audio/BaseVideoTexture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Audio/AudioMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
constexpr uint32_t kFillPixel = 255;
// The first upload's filled scratch lives on the stack up to this size.
constexpr size_t kStackScratchBytes = 1999;
// A buffer of 2^30 pixels or more is refused.
constexpr uint64_t kMaxBufferPixels = uint64_t(1) << 30;

std::vector<BaseVideoTexture*>& Registry()
{
    // Constructed on first use, so even a video texture made during static initialisation finds a
    // live list.
    static std::vector<BaseVideoTexture*> registry;
    return registry;
}

VideoYuvTables s_Tables;
bool s_TablesBuilt = false;

void BuildYuvTables()
{
    // Each chroma offset is -128 times its factor plus 128 for rounding, so entry 128 is 0: (409 *
    // 128 - 52224) >> 8 = 128 >> 8 = 0. Luma is zero at 16 and has no rounding term: entry 235 is
    // 65262 >> 8 = 254.
    for (int i = 0; i < 256; ++i)
    {
        // >> on a negative int is an arithmetic shift: it rounds toward
        // minus infinity, as the tables need.
        s_Tables.redFromV[i] = (409 * i - 52224) >> 8;
        s_Tables.greenFromV[i] = (208 * i - 26496) >> 8;
        s_Tables.greenFromU[i] = (100 * i - 12672) >> 8;
        s_Tables.blueFromU[i] = (516 * i - 65920) >> 8;
        s_Tables.luma[i] = (298 * i - 4768) >> 8;
    }
    // Three runs fill the 1024 entries: 384 zeros, 256 identity values, 384 of 255. The extreme
    // sums of luma and blue, -277 and 534, land on entries 107 and 918.
    std::memset(s_Tables.clamp, 0, 384);
    for (int i = 0; i < 256; ++i)
        s_Tables.clamp[384 + i] = uint8_t(i);
    std::memset(s_Tables.clamp + 640, 255, 384);
    s_TablesBuilt = true;
}

/// The next power of two at or above value (value itself when it is one).
int64_t NextPowerOfTwo(int64_t value)
{
    // 64 bits, because the answer for a large int can be 2^31, which int32_t cannot hold. 640
    // gives 1024; anything below 1 gives 1.
    int64_t power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

bool IsPowerOfTwo(int value)
{
    // The mask clears the lowest set bit, so 640 & 639 leaves 512 but 512 & 511 leaves 0. Zero
    // would pass the mask test, hence the first condition.
    return value > 0 && (value & (value - 1)) == 0;
}

bool DeviceTakesAnyTextureSize()
{
    return IsNPOTTextureAllowed(false);
}
}  // namespace

BaseVideoTexture::BaseVideoTexture(int memoryLabel) : Texture(memoryLabel)
{
    Registry().push_back(this);
    if (!s_TablesBuilt)
        BuildYuvTables();
}

BaseVideoTexture::~BaseVideoTexture()
{
    ReleaseImageBuffer();
    ReleaseRetiredImageBuffer();
    std::vector<BaseVideoTexture*>& registry = Registry();
    const auto found = std::find(registry.begin(), registry.end(), this);
    if (found != registry.end())
        registry.erase(found);  // the others keep their order
    if (GfxDevice* device = GetGfxDevice(); device && GetTextureID().IsValid())
        device->DeleteTexture(GetTextureID());
}

int BaseVideoTexture::GetMemorySize() const
{
    return m_TextureWidth * m_TextureHeight * 4;
}

bool BaseVideoTexture::ExtractImage(const ImageDescriptor& destination, int) const
{
    if (!m_ImageBuffer)
        return false;
    // Video size with the padded row pitch, so the blit steps over the border column and leaves
    // out the border row.
    const ImageDescriptor frame(m_VideoWidth, m_VideoHeight, m_PaddedWidth * 4, TextureFormat(GetBufferFormat()),
                                m_ImageBuffer);
    destination.BlitImage(frame);
    return true;
}

// --- Memory and uploads ---

void BaseVideoTexture::InitVideoMemory(int videoWidth, int videoHeight)
{
    if (videoWidth <= 0 || videoHeight <= 0)
        return;
    m_VideoWidth = videoWidth;
    m_VideoHeight = videoHeight;
    const bool anySize = DeviceTakesAnyTextureSize();
    const int64_t textureWidth = anySize ? videoWidth : NextPowerOfTwo(videoWidth);
    const int64_t textureHeight = anySize ? videoHeight : NextPowerOfTwo(videoHeight);
    // Where powers of two are needed, 640 by 480 gets a 1024 by 512 texture and a 641 by 481
    // buffer, while 512 by 512 has no room for a border and gets none. Where any size is taken,
    // the buffer matches the frame.
    const int64_t paddedWidth = std::min<int64_t>(int64_t(videoWidth) + 1, textureWidth);
    const int64_t paddedHeight = std::min<int64_t>(int64_t(videoHeight) + 1, textureHeight);
    // The frame size comes from the camera: check the buffer's size before
    // anything is allocated or any field holds a size that does not fit.
    const uint64_t pixels = uint64_t(paddedWidth) * uint64_t(paddedHeight + 1);
    // The texture needs its own test, since rounding up can reach the limit when the buffer does
    // not: 20000 by 20000 needs 400060002 buffer pixels, but its 32768 by 32768 texture is exactly
    // 2^30.
    if (pixels >= kMaxBufferPixels || uint64_t(textureWidth) * uint64_t(textureHeight) >= kMaxBufferPixels)
    {
        LogError(kVideoSizeOverflow, GetInstanceId());
        return;
    }
    m_TextureWidth = int32_t(textureWidth);
    m_TextureHeight = int32_t(textureHeight);
    m_PaddedWidth = int32_t(paddedWidth);
    m_PaddedHeight = int32_t(paddedHeight);

    if (m_IsReadable)
    {
        auto* allocation = static_cast<uint32_t*>(GetMemoryManager().AllocateMemory(
            size_t(pixels) * 4, 16, GetMemoryLabel(), kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__));
        if (!allocation)
            return;
        // The source may still be writing into the old buffer: it goes only
        // once the source has been handed the new one.
        if (m_ImageAllocation)
        {
            // Only one retired allocation can be held; one left from an earlier resize is freed
            // here, or its pointer would be lost.
            ReleaseRetiredImageBuffer();
            m_RetiredAllocation = m_ImageAllocation;
        }
        m_ImageAllocation = allocation;
        // Skips the spare row, so this pointer must never be passed to FreeMemory;
        // m_ImageAllocation is the one to free. The fill below leaves the spare row unset.
        m_ImageBuffer = allocation + m_PaddedWidth;
        std::fill_n(m_ImageBuffer, size_t(m_PaddedWidth) * size_t(m_PaddedHeight), kFillPixel);
    }
    CreateGfxTexture(false);
}

void BaseVideoTexture::UploadWholeTexture(const uint8_t* pixels)
{
    GfxDevice* device = GetGfxDevice();
    if (!device)
        return;
    device->UploadTexture2D(GetTextureID(), 2, pixels, size_t(m_TextureWidth) * size_t(m_TextureHeight) * 4,
                            m_TextureWidth, m_TextureHeight, GetBufferFormat(), 1, kUploadTextureFullUpload, 0,
                            GetDeviceColorSpace());
}

void BaseVideoTexture::CreateGfxTexture(bool uploadFrame)
{
    if (m_IsReadable)
    {
        // The buffer can be uploaded directly only when its rows are as long as the texture's;
        // 641-pixel rows read as 1024-pixel ones would shear the image.
        if (m_TextureWidth == m_PaddedWidth && m_TextureHeight == m_PaddedHeight && m_ImageBuffer)
            UploadWholeTexture(reinterpret_cast<const uint8_t*>(m_ImageBuffer));
        else
        {
            const size_t count = size_t(m_TextureWidth) * size_t(m_TextureHeight);
            // Admits up to 499 pixels, exactly the array's 1999 / 4 elements: 16 by 16 needs 1027
            // bytes and fits, 32 by 16 needs 2051 and goes to the heap.
            if (4 * count + 3 <= kStackScratchBytes)
            {
                uint32_t scratch[kStackScratchBytes / 4];
                std::fill_n(scratch, count, kFillPixel);
                UploadWholeTexture(reinterpret_cast<const uint8_t*>(scratch));
            }
            else
            {
                std::vector<uint32_t> scratch(count, kFillPixel);
                UploadWholeTexture(reinterpret_cast<const uint8_t*>(scratch.data()));
            }
            if (uploadFrame)
                UploadTextureData();
        }
        m_DidUpdateThisFrame = true;
    }
    if (GfxDevice* device = GetGfxDevice())
        device->SetTextureParams(GetTextureID(), 2, kTexFilterBilinear, kTexWrapClamp, 1, false);
    SetTexelSizeFromSize(m_TextureWidth, m_TextureHeight);
    // Limits sampling to the part the frame covers: 640 by 480 in 1024 by 512 gives 0.625 and
    // 0.9375.
    SetUVScale(float(m_VideoWidth) / float(m_TextureWidth), float(m_VideoHeight) / float(m_TextureHeight));
}

void BaseVideoTexture::UploadTextureData()
{
    if (!m_ImageBuffer)
    {
        m_DidUpdateThisFrame = !m_IsReadable;
        return;
    }
    const size_t pitch = size_t(m_PaddedWidth);
    if (m_VideoHeight < m_PaddedHeight && m_PaddedHeight > 1)
        std::memcpy(m_ImageBuffer + pitch * size_t(m_VideoHeight), m_ImageBuffer + pitch * size_t(m_VideoHeight - 1),
                    pitch * 4);
    // Runs after the row copy and over the padded rows too, so the corner pixel also repeats the
    // frame's last one.
    if (m_VideoWidth < m_PaddedWidth && m_PaddedWidth > 1)
        for (int row = 0; row < m_PaddedHeight; ++row)
        {
            uint32_t* line = m_ImageBuffer + pitch * size_t(row);
            line[m_VideoWidth] = line[m_VideoWidth - 1];
        }
    // Replaces only the padded rectangle at the origin; the rest of a larger texture keeps the
    // fill from CreateGfxTexture.
    if (GfxDevice* device = GetGfxDevice())
        device->UploadTextureSubData2D(GetTextureID(), reinterpret_cast<const uint8_t*>(m_ImageBuffer),
                                       pitch * size_t(m_PaddedHeight) * 4, 0, 0, 0, m_PaddedWidth, m_PaddedHeight,
                                       GetBufferFormat(), GetDeviceColorSpace());
    m_DidUpdateThisFrame = true;
}

void BaseVideoTexture::ReleaseImageBuffer()
{
    if (m_ImageAllocation)
        GetMemoryManager().FreeMemory(m_ImageAllocation, GetMemoryLabel());
    // Both pointers are cleared, so a second release does nothing and ExtractImage reports that
    // there is no image.
    m_ImageAllocation = nullptr;
    m_ImageBuffer = nullptr;
}

void BaseVideoTexture::ReleaseRetiredImageBuffer()
{
    if (m_RetiredAllocation)
        GetMemoryManager().FreeMemory(m_RetiredAllocation, GetMemoryLabel());
    m_RetiredAllocation = nullptr;
}

// --- The registry ---

void BaseVideoTexture::UpdateAll()
{
    // Flags are cleared in a pass of their own, so no Update sees another texture's flag from the
    // previous frame.
    std::vector<BaseVideoTexture*>& registry = Registry();
    for (BaseVideoTexture* texture : registry)
        texture->m_DidUpdateThisFrame = false;
    // By index: an update may make or destroy a video texture.
    for (size_t i = 0; i < registry.size(); ++i)
        if (registry[i]->m_IsPlaying)
            registry[i]->Update();
}

void BaseVideoTexture::PauseAll()
{
    std::vector<BaseVideoTexture*>& registry = Registry();
    for (size_t i = 0; i < registry.size(); ++i)
        registry[i]->Pause();
}

void BaseVideoTexture::StopAll()
{
    std::vector<BaseVideoTexture*>& registry = Registry();
    for (size_t i = 0; i < registry.size(); ++i)
    {
        BaseVideoTexture* texture = registry[i];
        texture->Stop();
        texture->ReleaseDeviceTexture(false);
        texture->RestoreDeviceTexture();
    }
}

std::span<BaseVideoTexture* const> BaseVideoTexture::GetAll()
{
    // The span views the list's own storage: making or destroying a video texture can invalidate
    // it.
    return Registry();
}

const VideoYuvTables* GetVideoYuvTables()
{
    return s_TablesBuilt ? &s_Tables : nullptr;
}

// --- Camera pixel buffers ---

void CopyPixelBufferToImage(VideoPixelBuffer& buffer, int* outWidth, int* outHeight, uint8_t* destination)
{
    const int width = buffer.GetWidth();
    const int height = buffer.GetHeight();
    if (outWidth)
        *outWidth = width;
    if (outHeight)
        *outHeight = height;
    // The sizes are already reported here, so a caller can pass a null destination to learn how
    // much to allocate.
    if (!destination || width <= 0 || height <= 0)
        return;
    const uint8_t* base = buffer.LockBaseAddress();
    if (!base)
        return;
    // Same rule as m_PaddedWidth: one extra pixel a row unless the width is a power of two or the
    // device takes any size. A 640-pixel row then takes 2564 bytes.
    size_t pitch = size_t(width) * 4;
    if (!IsPowerOfTwo(width) && !DeviceTakesAnyTextureSize())
        pitch += 4;
    const size_t sourcePitch = buffer.GetBytesPerRow();
    const size_t copy = std::min(sourcePitch, pitch);
    for (int row = 0; row < height; ++row)
        std::memcpy(destination + pitch * size_t(row), base + sourcePitch * size_t(height - 1 - row), copy);
    buffer.UnlockBaseAddress();
}
