/*
 * Creates, loads, uploads and saves a volume texture whose pixels sit in one owned buffer. Pixels
 * enter through Init, after which a caller fills the buffer and calls Apply, or through
 * TransferRead, after which FinishLoad uploads; both routes end in Upload. Replacing the storage
 * also deletes the device texture, so the first upload of a new shape is a full one. Init and
 * TransferRead take the byte count from the same size function, so both agree on the layout of the
 * levels.
 */
#include "Runtime/Textures/Texture3D.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/Texture2D.h"  // the upload flags
#include "Runtime/Textures/TexturesMessages.h"

namespace
{
constexpr size_t kDataAlignment = 32;
constexpr uint32_t kMetaSizeField = 16;
constexpr uint32_t kMetaHide = 1;

bool IsPowerOfTwoSide(int value)
{
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64.
    // Zero would pass that test, so it is excluded first.
    return value > 0 && (value & (value - 1)) == 0;
}

int FloorLog2(int value)
{
    int log = 0;
    while (value > 1)
    {
        value >>= 1;
        ++log;
    }
    return log;
}

bool IsVolumeFormat(TextureFormat format)
{
    // The bound relies on the numeric order of TextureFormat: a valid format placed below
    // kTexFormatAlpha16 is accepted here.
    return format <= kTexFormatAlpha16 && IsValidTextureFormat(format);
}

uint8_t* AllocateData(uint64_t size)
{
    // Keeps the cast to size_t below from cutting a 64-bit size short. A size of zero is raised to
    // one byte, so null stands only for failure.
    if (size > uint64_t(SIZE_MAX / 2))
        return nullptr;
    return static_cast<uint8_t*>(
        ::operator new(size_t(std::max<uint64_t>(size, 1)), std::align_val_t(kDataAlignment), std::nothrow));
}

// Memory from AllocateData must come back through here, because an aligned operator new needs the
// delete with the same alignment.
void FreeData(uint8_t* data)
{
    if (data != nullptr)
        ::operator delete(data, std::align_val_t(kDataAlignment));
}
}  // namespace

int CountTexture3DMipmaps(int width, int height, int depth, bool mipMaps)
{
    // The longest side alone decides: 64 x 16 x 4 has 7 levels. The 1 in the list gives an empty
    // volume one level.
    return mipMaps ? FloorLog2(std::max({width, height, depth, 1})) + 1 : 1;
}

uint64_t CalculateTexture3DSize(int width, int height, int depth, TextureFormat format, bool mipMaps)
{
    // The sum is kept in 64 bits because 1024 x 1024 x 1024 pixels of 4 bytes already need 2^32.
    // With mips, a 4 x 2 x 1 volume has levels of 8, 2 and 1 pixels, which makes 44 bytes at 4
    // bytes a pixel.
    const uint64_t bytesPerPixel = uint64_t(GetBytesPerPixel(format));
    uint64_t total = 0;
    const int levels = CountTexture3DMipmaps(width, height, depth, mipMaps);
    for (int level = 0; level < levels; ++level)
        total += bytesPerPixel * uint64_t(std::max(width >> level, 1)) * uint64_t(std::max(height >> level, 1)) *
                 uint64_t(std::max(depth >> level, 1));
    return total;
}

ClassBinding Texture3DClassBinding()
{
    return BindClass<Texture3D>();
}

// --- Life cycle ----------------------------------------------------------------------

Texture3D::Texture3D(int memoryLabel) : Texture(memoryLabel)
{
}

Texture3D::~Texture3D()
{
    ReleaseData();
    Texture3D::CleanupOnDestroy();
}

bool Texture3D::CleanupOnDestroy()
{
    DeleteDeviceTexture();
    return Texture::CleanupOnDestroy();
}

void Texture3D::ReleaseData()
{
    FreeData(m_Data);
    m_Data = nullptr;
}

void Texture3D::DeleteDeviceTexture()
{
    if (!m_Uploaded)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTexture(GetTextureID());
    // Cleared even without a device. The next Upload is then a full one, and a second call, as
    // from the destructor after CleanupOnDestroy, deletes nothing.
    m_Uploaded = false;
}

void Texture3D::Reset()
{
    Texture::Reset();
    m_TextureSettings = GLTextureSettings();
}

int Texture3D::CountMipmaps() const
{
    return CountTexture3DMipmaps(m_Width, m_Height, m_Depth, m_MipMap);
}

void Texture3D::FinishLoad(int mode)
{
    Texture::FinishLoad(mode);
    if ((mode == kFinishLoadCreatedFromCode || mode == kFinishLoadMadeAtRunTime) && m_Data == nullptr)
        return;
    Upload(false);
}

void Texture3D::UnloadFromGfxDevice(bool)
{
    DeleteDeviceTexture();
}

// --- Storage ---------------------------------------------------------------------------

bool Texture3D::Init(int width, int height, int depth, TextureFormat format, bool mipMaps)
{
    if (!IsPowerOfTwoSide(width) || !IsPowerOfTwoSide(height) || !IsPowerOfTwoSide(depth))
    {
        LogError(kTexture3DNonPowerOfTwo, GetInstanceId());
        return false;
    }
    if (!IsVolumeFormat(format))
    {
        LogError(kTexture3DInvalidFormat, GetInstanceId());
        return false;
    }
    if (width > kMaxTexture3DSide || height > kMaxTexture3DSide || depth > kMaxTexture3DSide)
    {
        LogError(kTexture3DOutOfRange, GetInstanceId());
        return false;
    }
    const uint64_t size = CalculateTexture3DSize(width, height, depth, format, mipMaps);
    // One spare pixel follows the last level. m_DataSize leaves it out, so it is neither saved nor
    // counted in the memory size.
    const uint64_t allocated = size + uint64_t(GetBytesPerPixel(format));
    if (allocated > uint64_t(UINT32_MAX))
        return false;  // the stored byte count is 32 bits
    uint8_t* data = AllocateData(allocated);
    if (data == nullptr)
        return false;
    std::memset(data, 0xCD, size_t(allocated));

    // The old pixels and device texture go only now, when no check or allocation is left to fail.
    ReleaseData();
    DeleteDeviceTexture();
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    m_MipMap = mipMaps;
    m_Data = data;
    m_DataSize = uint32_t(size);
    SetTexelSizeFromSize(width, height);
    return true;
}

void Texture3D::Apply(bool updateMipmaps)
{
    if (updateMipmaps && m_Data != nullptr && m_MipMap)
    {
        if (IsCompressedTextureFormat(m_Format))
            LogError(kTextureRebuildCompressedMips, GetInstanceId());
        else
            CreateMipMap(m_Data, m_Width, m_Height, m_Depth, m_Format);
    }
    // Runs even when no mips were rebuilt, so changes made through GetImageDataForWrite reach the
    // device either way.
    Upload(false);
}

void Texture3D::Upload(bool forceFullUpload)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !device->GetCaps().has3DTexture || m_Data == nullptr)
        return;
    // Without a device copy there is nothing to update, so the full flag is set whatever the
    // caller asked for.
    const uint32_t flags = forceFullUpload || !m_Uploaded ? uint32_t(kUploadTextureFullUpload) : 0u;
    device->UploadTexture3D(GetTextureID(), m_Data, m_Width, m_Height, m_Depth, m_Format, CountMipmaps(), flags);
    ApplySettings();
    m_Uploaded = true;
}

bool Texture3D::ExtractImage(const ImageDescriptor& destination, int) const
{
    if (m_Data == nullptr || destination.IsEmpty())
        return false;
    // Level 0 lies at the start of the buffer, slice after slice, so a plain 2D descriptor at
    // m_Data covers exactly its first slice.
    const ImageDescriptor slice(m_Width, m_Height, GetRowBytesFromWidthAndFormat(m_Width, m_Format), m_Format,
                                m_Data);
    destination.BlitImage(slice, kImageBlitBilinearScale);
    return true;
}

// --- Serialization ---------------------------------------------------------------------

template <class TransferFunction>
void Texture3D::TransferFields(TransferFunction& transfer)
{
    // TransferRead repeats this order by hand, including the alignment after the bool, so a field
    // added or moved here must be changed there too.
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_Width, "m_Width", kMetaSizeField);
    transfer.Transfer(m_Height, "m_Height", kMetaSizeField);
    transfer.Transfer(m_Depth, "m_Depth", kMetaSizeField);
    uint32_t format = uint32_t(m_Format);
    transfer.Transfer(format, "m_Format", kMetaSizeField);
    transfer.Transfer(m_MipMap, "m_MipMap", kMetaSizeField);
    transfer.Align();
    // Without pixels both byte counts are written as 0, whatever m_DataSize holds.
    uint32_t dataSize = m_Data != nullptr ? m_DataSize : 0u;
    transfer.Transfer(dataSize, "m_DataSize", kMetaSizeField);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.TransferTypelessSize(dataSize, "image data", kMetaHide);
    transfer.TransferTypelessData(dataSize, m_Data);
}

void Texture3D::TransferWrite(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}

void Texture3D::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}

void Texture3D::TransferRemap(PPtrRemapTransfer&)
{
    // A volume refers to no other object.
}

bool Texture3D::ValidateStoredShape(uint32_t storedBytes, uint64_t bytesLeft) const
{
    // The shape is checked first because the size calculation below needs bounded sides and an
    // uncompressed format.
    const bool sidesFit = IsPowerOfTwoSide(m_Width) && IsPowerOfTwoSide(m_Height) && IsPowerOfTwoSide(m_Depth) &&
                          m_Width <= kMaxTexture3DSide && m_Height <= kMaxTexture3DSide &&
                          m_Depth <= kMaxTexture3DSide;
    if (!sidesFit || !IsVolumeFormat(m_Format))
    {
        LogError(FormatLogText(kTexture3DReadBadShape, GetName(), m_Width, m_Height, m_Depth, int(m_Format)),
                 GetInstanceId());
        return false;
    }
    const uint64_t needed = CalculateTexture3DSize(m_Width, m_Height, m_Depth, m_Format, m_MipMap);
    // Surplus bytes are accepted and kept, but a count beyond what the reader still holds is
    // refused before any memory is allocated for it.
    if (uint64_t(storedBytes) < needed || uint64_t(storedBytes) > bytesLeft)
    {
        LogError(FormatLogText(kTexture3DReadTooFewBytes, GetName(), storedBytes, (unsigned long long)needed),
                 GetInstanceId());
        return false;
    }
    return true;
}

void Texture3D::TransferRead(BinaryReadTransfer& transfer)
{
    // From here m_Data stays null until the last check has passed, so a refused read leaves an
    // empty volume and not a half-filled one.
    ReleaseData();
    DeleteDeviceTexture();
    m_DataSize = 0;
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Depth, "m_Depth");
    uint32_t format = 0;
    transfer.Transfer(format, "m_Format");
    // A stored value above INT32_MAX would turn negative in the cast and pass the upper bound in
    // IsVolumeFormat; clamped, it fails that bound.
    m_Format = TextureFormat(int32_t(std::min<uint32_t>(format, uint32_t(INT32_MAX))));
    transfer.Transfer(m_MipMap, "m_MipMap");
    transfer.Align();
    uint32_t dataSize = 0;
    // Read to keep the stream in step. The count in front of the image data, byteCount, decides
    // the allocation.
    transfer.Transfer(dataSize, "m_DataSize");
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    uint32_t byteCount = 0;
    transfer.TransferTypelessSize(byteCount, "image data");

    CacheBlockReader& reader = transfer.GetCachedReader();
    // Passes the byte count through with no destination, then empties the shape so that no size is
    // left standing without pixels.
    auto refuse = [&] {
        transfer.TransferTypelessData(byteCount, nullptr);
        m_Width = m_Height = m_Depth = 0;
        m_Format = kTexFormatARGB32;
        m_MipMap = false;
        SetTexelSizeFromSize(0, 0);
    };
    if (reader.HasFailed() || !ValidateStoredShape(byteCount, reader.BytesRemaining()))
    {
        refuse();
        return;
    }
    uint8_t* data = AllocateData(uint64_t(byteCount) + uint64_t(GetBytesPerPixel(m_Format)));
    if (data == nullptr)
    {
        refuse();
        return;
    }
    transfer.TransferTypelessData(byteCount, data);
    std::memset(data + byteCount, 0, size_t(GetBytesPerPixel(m_Format)));
    if (reader.HasFailed())
    {
        // The buffer is not in m_Data yet, so nothing else would free it.
        FreeData(data);
        refuse();
        return;
    }
    m_Data = data;
    m_DataSize = byteCount;
    SetTexelSizeFromSize(m_Width, m_Height);
}
