// Texture2D. Sections: helpers, life cycle, initialization and size,
// upload preparation, upload and reload, pixel access, the loading queue,
// serialization.
#include "Runtime/Textures/Texture2D.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TextureImageServices.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/Texture2DInternal.h"
#include "Runtime/Textures/TexturesMessages.h"

namespace
{
// --- Helpers -------------------------------------------------------------------------

constexpr size_t kImageAlignment = 32;
constexpr uint32_t kMetaSizeField = 16;
constexpr uint32_t kMetaHide = 1;

// Never throws: a size too large for the platform or a failed allocation gives null. A request for
// 0 bytes still allocates one byte, so null means failure and not an empty image.
uint8_t* AllocateImageBuffer(uint64_t size)
{
    // Checked before the narrowing to size_t. With a 32-bit size_t, a 5 GB request would otherwise
    // wrap to about 1 GB and succeed with a buffer far too small.
    if (size > uint64_t(SIZE_MAX / 2))
        return nullptr;
    return static_cast<uint8_t*>(::operator new(size_t(std::max<uint64_t>(size, 1)),
                                                std::align_val_t(kImageAlignment), std::nothrow));
}

// The counterpart of AllocateImageBuffer: memory from the aligned operator new has to go back
// through the aligned operator delete with the same alignment. Null is accepted.
void FreeImageBuffer(uint8_t* buffer)
{
    if (buffer != nullptr)
        ::operator delete(buffer, std::align_val_t(kImageAlignment));
}

bool IsPowerOfTwoSide(int value)
{
    // value & (value - 1) clears the lowest set bit, so it is 0 when there was just one: 64 & 63
    // is 0, while 96 & 95 is 64. Zero is ruled out first, so an empty texture does not count as a
    // power of two.
    return value > 0 && (value & (value - 1)) == 0;
}

int NextPowerOfTwo(int value)
{
    // Starts at 1, so 0 and negative values give 1. A power of two is returned unchanged: 100
    // gives 128, and 128 gives 128.
    int result = 1;
    // The second condition stops at 1 << 30, the largest power of two an int holds; one more shift
    // would overflow.
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

int FloorLog2(int value)
{
    // Rounds down, 300 and 256 both giving 8. Values of 1 or less give 0, so an empty side does
    // not loop.
    int log = 0;
    while (value > 1)
    {
        value >>= 1;
        ++log;
    }
    return log;
}

int LevelSide(int side, int level)
{
    // Sides halve rounding down and stop at 1: a side of 5 is 2 at level 1 and 1 at level 3. The
    // level is capped at 31 because shifting a 32-bit int by 32 or more is undefined.
    return std::max(side >> std::min(level, 31), 1);
}

/// Bytes of one image of w x h with levelCount levels (1 without mips).
uint64_t ImageBytes(int width, int height, TextureFormat format, int levelCount)
{
    // The offset of level n is the total size of the levels before it. The same call therefore
    // gives both the size of n levels and the place where level n starts inside an image, and
    // callers use it both ways.
    return CalculateMipMapOffset(width, height, format, levelCount);
}

/// The slack of an uncompressed buffer: one pixel, so that a filter that
/// reads one past the last pixel stays inside.
uint64_t BufferSlack(TextureFormat format)
{
    return IsCompressedTextureFormat(format) ? 0 : uint64_t(GetBytesPerPixel(format));
}

/// One of the two images an upload hands the device.
struct UploadImage
{
    // Either a buffer made for the upload or a borrowed pointer to the texture's own pixels; the
    // owned flag tells which.
    uint8_t* data = nullptr;
    uint64_t bytes = 0;     // all images
    uint64_t imageBytes = 0;  // one image, all its levels
    int width = 0;
    int height = 0;
    TextureFormat format = kTexFormatARGB32;
    bool owned = false;

    UploadImage() = default;
    // Copying is forbidden because two records owning the same buffer would free it twice.
    UploadImage(const UploadImage&) = delete;
    UploadImage& operator=(const UploadImage&) = delete;
    ~UploadImage()
    {
        // Borrowed pixels belong to the texture and must outlive this record, so they are left
        // alone.
        if (owned)
            FreeImageBuffer(data);
    }
};

// The loading thread's queue. The mutex is recursive, so a texture queued
// from the main thread (a main-thread load) does not deadlock.
Mutex& QueueMutex()
{
    static Mutex mutex;
    return mutex;
}

// Holds plain pointers and owns nothing. Read or change it with QueueMutex held, and take a
// texture out before it dies.
std::vector<Texture2D*>& Queue()
{
    static std::vector<Texture2D*> queue;
    return queue;
}
}  // namespace

Mutex& GetLoadedTextureQueueMutex()
{
    return QueueMutex();
}

size_t GetLoadedTextureQueueLength()
{
    MutexLock lock(QueueMutex());
    return Queue().size();
}

// The side the device gets for a stored side: first rounded up to the format's alignment, then to
// a power of two unless the device takes other sizes. With an alignment of 4, a side of 50 becomes
// 52, and then 64 where powers of two are required. Width and height are treated separately.
int GetGLDimension(int size, bool hasMipMap, TextureFormat format)
{
    const int alignment = GetTextureSizeAlignment(format);
    const int rounded = (size + alignment - 1) / alignment * alignment;
    return IsNPOTTextureAllowed(hasMipMap) ? rounded : NextPowerOfTwo(rounded);
}

// --- Life cycle ----------------------------------------------------------------------

Texture2D::Texture2D(int memoryLabel) : Texture(memoryLabel)
{
    // Without a device the ID stays as default constructed, which is why CleanupOnDestroy tests it
    // before handing it back.
    if (GfxDevice* device = GetGfxDevice())
        m_UnscaledTextureID = device->CreateTextureID();
}

Texture2D::~Texture2D()
{
    // Comes first because the queue holds a plain pointer to this object, which must not be found
    // there once the pixels and IDs are gone.
    RemoveFromLoadQueue();
    Texture2D::CleanupOnDestroy();
}

bool Texture2D::CleanupOnDestroy()
{
    ReleaseImageData();
    // Must precede the release of the unscaled ID below, since deleting the unscaled device
    // texture still needs that ID.
    DeleteDeviceTextures();
    if (m_UnscaledTextureID.IsValid())
    {
        if (GfxDevice* device = GetGfxDevice())
            device->FreeTextureID(m_UnscaledTextureID);
        m_UnscaledTextureID = TextureID();
    }
    return Texture::CleanupOnDestroy();
}

// Drops the pixels but leaves size, format and image count as they are. The pointer is nulled
// because the other methods test it to learn whether pixels are in memory.
void Texture2D::ReleaseImageData()
{
    FreeImageBuffer(m_ImageData);
    m_ImageData = nullptr;
}

// Deletes the device copies but keeps both texture IDs for a later upload. The flags are cleared
// even without a device, so the next UploadTexture asks for a full upload.
void Texture2D::DeleteDeviceTextures()
{
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr && m_IsUploaded)
        device->DeleteTexture(GetTextureID());
    if (device != nullptr && m_IsUnscaledUploaded)
        device->DeleteTexture(m_UnscaledTextureID);
    m_IsUploaded = false;
    m_IsUnscaledUploaded = false;
}

// Makes a 0 x 0 texture without images or mips. It keeps m_TextureFormat, which must be a valid
// format here because UpdateDerivedSize computes alignment from it. Device copies are not touched.
void Texture2D::ClearToEmpty()
{
    ReleaseImageData();
    m_Width = m_Height = 0;
    m_CompleteImageSize = 0;
    m_ImageCount = 0;
    m_MipMap = false;
    UpdateDerivedSize();
}

void Texture2D::Reset()
{
    Texture::Reset();
    m_TextureSettings = GLTextureSettings();
}

TextureID Texture2D::GetUnscaledTextureID() const
{
    // A separate unscaled copy exists just when the device size differs from the stored size;
    // otherwise the main texture already shows the stored pixels.
    return m_IsUnscaledUploaded ? m_UnscaledTextureID : GetTextureID();
}

// Levels of the device image, down to 1 x 1: for 256 x 64 the longer side gives 8 + 1 = 9.
int Texture2D::CountMipmaps() const
{
    return m_MipMap ? FloorLog2(std::max(m_GLWidth, m_GLHeight)) + 1 : 1;
}

// Levels present in m_ImageData, which can be fewer than on the device. A 100 x 100 texture stores
// 7 levels, but raised to 128 x 128 it has 8 there. Use this count for anything that addresses
// stored pixels.
int Texture2D::CountStoredMipmaps() const
{
    return m_MipMap ? FloorLog2(std::max(m_Width, m_Height)) + 1 : 1;
}

void Texture2D::ApplySettings()
{
    m_TextureSettings.Apply(GetTextureID(), GetDimension(), m_MipMap);
    if (m_IsUnscaledUploaded)
        m_TextureSettings.Apply(m_UnscaledTextureID, GetDimension(), m_MipMap);
    NotifyTexEnvUsers();
}

void Texture2D::FinishLoad(int mode)
{
    Texture::FinishLoad(mode);
    if (m_ReadRefused)
        return;  // the read said why; there is nothing to upload
    // A texture made in code may have no pixels yet. Returning here keeps UploadTexture from
    // logging that as an error.
    if ((mode == kFinishLoadCreatedFromCode || mode == kFinishLoadMadeAtRunTime) && m_ImageData == nullptr)
        return;
    // Integrated loads were uploaded by IntegrateLoadedTextures already.
    if ((mode & 2) != 0 && m_IsUploaded)
        return;
    UploadTexture(false);
}

// --- Initialization and size ---------------------------------------------------------

void Texture2D::UpdateDerivedSize()
{
    // Recomputes what follows from width, height, format and mip flag, so it must run after any of
    // the four changes and after m_TextureSettings has been read.
    m_IsPowerOfTwo = IsPowerOfTwoSide(m_Width) && IsPowerOfTwoSide(m_Height);
    // Restricted support for sizes that are not powers of two covers only clamped textures without
    // mips, so the wrap mode is overwritten in the settings themselves.
    if (!m_IsPowerOfTwo && !m_MipMap && GetGraphicsCaps().npotTextureSupport == kNPOTRestricted)
        m_TextureSettings.m_WrapMode = kTexWrapClamp;
    m_GLWidth = GetGLDimension(m_Width, m_MipMap, m_TextureFormat);
    m_GLHeight = GetGLDimension(m_Height, m_MipMap, m_TextureFormat);
    // Assumes the device size; UploadTexture sets the texel size again from the stored size when
    // it uploads the stored pixels directly.
    SetTexelSizeFromSize(m_GLWidth, m_GLHeight);
}

// The checks and the allocation, which are the steps that can fail, come before any member
// changes. A false answer therefore leaves the texture with its former size, format and pixels.
bool Texture2D::InitTexture(int width, int height, TextureFormat format, uint32_t creationFlags, int imageCount,
                            uint32_t nativeTexture)
{
    // The unsigned casts turn a negative side into a huge one, -1 into 4294967295, so one
    // comparison rejects both negative and oversized values.
    if (uint32_t(width) > uint32_t(kMaxTextureSide) || uint32_t(height) > uint32_t(kMaxTextureSide))
    {
        LogError(kTextureOutOfRangeSize, GetInstanceId());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        LogError(kTextureFormatInvalid, GetInstanceId());
        return false;
    }
    const bool mipMap = (creationFlags & kTextureCreateMipMaps) != 0;
    const uint64_t imageSize =
        mipMap ? CalculateImageMipMapSize(width, height, format) : CalculateImageSize(width, height, format);
    const uint64_t total = imageSize * uint64_t(std::max(imageCount, 0));
    // One image must fit the signed 32-bit m_CompleteImageSize, and all images plus slack must fit
    // 32 bits because serialization stores the byte count in a uint32_t. The sums are done in 64
    // bits so that they do not wrap before the test. This refusal logs nothing.
    if (imageCount < 0 || imageSize > uint64_t(INT32_MAX) || total + BufferSlack(format) > uint64_t(UINT32_MAX))
        return false;

    uint8_t* data = nullptr;
    // A texture wrapping a native one gets no pixels in memory: data stays null and m_ImageData
    // with it.
    if (nativeTexture != 0)
    {
        if (GfxDevice* device = GetGfxDevice())
            device->SetNativeTextureForID(GetTextureID(), device->RegisterNativeTexture(nativeTexture));
    }
    else
    {
        const uint64_t allocated = total + BufferSlack(format);
        data = AllocateImageBuffer(allocated);
        if (data == nullptr)
            return false;
        // Gives pixels the caller has not written yet a fixed value instead of leftover heap
        // contents; the slack after the last pixel is filled too.
        std::memset(data, 0xCD, size_t(allocated));
    }

    if ((creationFlags & kTextureCreateKeepPrevious) == 0)
    {
        ReleaseImageData();
        DeleteDeviceTextures();
    }
    m_TextureDimension = kTexDim2D;
    m_TextureFormat = format;
    m_CompleteImageSize = int32_t(imageSize);
    m_ImageData = data;
    m_Width = width;
    m_Height = height;
    m_MipMap = mipMap;
    m_CreationFlags = creationFlags;
    m_ImageCount = imageCount;
    // The new contents replace whatever an earlier read refused, so FinishLoad must no longer stop
    // on that account.
    m_ReadRefused = false;
    UpdateDerivedSize();
    return true;
}

// Does not carry pixels over: InitTexture makes a fresh buffer with its fill pattern, and the
// result has exactly one image. A refusal keeps the old contents.
bool Texture2D::Resize(int width, int height, TextureFormat format, uint32_t creationFlags)
{
    if (!m_IsReadable)
    {
        LogError(kTextureNotReadable);
        return false;
    }
    if (IsCompressedTextureFormat(format))
    {
        LogError(kTextureResizeToCompressed, GetInstanceId());
        return false;
    }
    return InitTexture(width, height, format, creationFlags, 1);
}

// --- Upload preparation --------------------------------------------------------------

namespace
{
/// The stored level whose size best fits a destination of the given size.
int SourceLevelFor(int width, int height, int storedLevels, int destinationWidth, int destinationHeight)
{
    // Sides are raised to powers of two before comparing, so a stored 100 and a destination of 128
    // meet at level 0. For 100 x 60 into 32 x 16 the differences are 7 - 5 and 6 - 4, giving level
    // 2.
    const int byWidth = FloorLog2(NextPowerOfTwo(width)) - FloorLog2(NextPowerOfTwo(destinationWidth));
    const int byHeight = FloorLog2(NextPowerOfTwo(height)) - FloorLog2(NextPowerOfTwo(destinationHeight));
    // The larger difference wins, 0 covers destinations bigger than the source, and the cap covers
    // levels that are not stored: a 100 x 100 texture asked for 1 x 1 computes level 7 but uses 6,
    // its last.
    return std::min(storedLevels - 1, std::max({byWidth, byHeight, 0}));
}

// With scale the source is stretched over the whole destination. Without it the pixels keep their
// size in the corner, and the rest is filled from their borders.
bool BlitLevel(const ImageDescriptor& destination, const ImageDescriptor& source, bool scale)
{
    if (scale)
        return destination.BlitImage(source, kImageBlitBilinearScale);
    if (!destination.BlitImage(source, kImageBlitCopy))
        return false;
    // The area already filled is the smaller of both sizes, since a source larger than the
    // destination is cut off at its edge.
    PadImageBorders(destination, std::min(source.GetWidth(), destination.GetWidth()),
                    std::min(source.GetHeight(), destination.GetHeight()));
    return true;
}
}  // namespace

// Picks the stored level nearest in size to the destination, decodes it if compressed, and scales
// or copies it in. On false the destination may hold nothing useful; PrepareUpload then fills that
// level with zeros.
bool Texture2D::ExtractImageInternal(const ImageDescriptor& destination, bool scale, int imageIndex) const
{
    if (m_ImageData == nullptr)
    {
        LogError(kTextureNotAccessible);
        return false;
    }
    if (destination.IsEmpty() || imageIndex < 0 || imageIndex >= m_ImageCount)
        return false;
    const int level =
        SourceLevelFor(m_Width, m_Height, CountStoredMipmaps(), destination.GetWidth(), destination.GetHeight());
    const int levelWidth = LevelSide(m_Width, level);
    const int levelHeight = LevelSide(m_Height, level);
    // Images lie one after another, m_CompleteImageSize bytes apart, each with its own chain of
    // levels; the second term steps to the level inside the image.
    const uint8_t* pixels = m_ImageData + uint64_t(imageIndex) * uint64_t(m_CompleteImageSize) +
                            ImageBytes(m_Width, m_Height, m_TextureFormat, level);

    if (!IsCompressedTextureFormat(m_TextureFormat))
    {
        const int rowBytes = GetRowBytesFromWidthAndFormat(levelWidth, m_TextureFormat);
        // The cast is there because a descriptor takes a writable pointer; here it serves only as
        // the source of a blit.
        const ImageDescriptor source(levelWidth, levelHeight, rowBytes, m_TextureFormat, const_cast<uint8_t*>(pixels));
        return BlitLevel(destination, source, scale);
    }

    TextureImageServices* services = GetTextureImageServices();
    if (services == nullptr)
        return false;
    // The decoder produces whole units of its alignment (PVRTC 8 or 16
    // pixels, 4 x 4 blocks otherwise); the level is the top-left part.
    const int alignment = GetDecompressionAlignment(m_TextureFormat);
    // Rounded up to whole units: with an alignment of 4 a level 10 pixels wide is decoded 12 wide,
    // and one 2 wide becomes 4.
    Image decoded((levelWidth + alignment - 1) / alignment * alignment,
                  (levelHeight + alignment - 1) / alignment * alignment, kTexFormatRGBA32);
    if (decoded.IsEmpty())
        return false;
    // A level the stored image does not hold whole (a 0 x 0 texture still
    // names a 1 x 1 level) is not decoded: its blocks would be read past
    // the image's bytes.
    const uint64_t levelBytes = CalculateImageSize(levelWidth, levelHeight, m_TextureFormat);
    const uint64_t levelOffset = ImageBytes(m_Width, m_Height, m_TextureFormat, level);
    if (levelOffset + levelBytes > uint64_t(m_CompleteImageSize))
        return false;
    if (!services->DecompressNativeTextureFormat(m_TextureFormat, levelWidth, levelHeight, pixels, size_t(levelBytes),
                                                 decoded.GetWidth(), decoded.GetHeight(), decoded.GetImageData()))
        return false;
    // Has the level's true size but the row bytes of the decoded image, so each row steps over the
    // padding columns and they never reach the destination.
    const ImageDescriptor part(levelWidth, levelHeight, decoded.GetRowBytes(), kTexFormatRGBA32,
                               decoded.GetImageData());
    return BlitLevel(destination, part, scale);
}

namespace
{
// The two failures differ in effect: after conversionFailed the upload still goes ahead with
// zeroed levels, while a lack of memory ends it.
struct UploadPreparation
{
    UploadImage device;
    UploadImage unscaled;
    bool conversionFailed = false;
    bool outOfMemory = false;
};

/// Whether a level of w x h is stored as whole 4x4 blocks. The ETC and EAC
/// sizes count bits per pixel, so their levels whose sides are not
/// multiples of 4 hold fewer bytes than a block-by-block copy would touch.
bool HoldsWholeBlocks(int width, int height, TextureFormat format)
{
    // At 4 bits a pixel, a 2 x 2 level counted by bits has 2 bytes, while the single block
    // covering it takes 8, so the answer is false. A 4 x 4 level has its 8 bytes and passes.
    const uint64_t blocks = uint64_t((width + 3) / 4) * uint64_t((height + 3) / 4);
    return CalculateImageSize(width, height, format) >= blocks * CalculateImageSize(4, 4, format);
}

bool AllocateUploadImage(UploadImage& image, int width, int height, TextureFormat format, int levels,
                         int imageCount)
{
    image.width = width;
    image.height = height;
    image.format = format;
    image.imageBytes = ImageBytes(width, height, format, levels);
    image.bytes = image.imageBytes * uint64_t(imageCount);
    image.data = AllocateImageBuffer(image.bytes);
    // Set even when the allocation failed, as freeing null does nothing. If the second image of a
    // pair cannot be had, the first is freed by its destructor.
    image.owned = true;
    return image.data != nullptr;
}
}  // namespace

// Fills both records; answers false (with nothing to upload) when the
// buffers cannot be had.
static bool PrepareUpload(Texture2D& texture, const uint8_t* data, int width, int height, TextureFormat format,
                          int imageCount, uint64_t completeImageSize, bool powerOfTwo, bool mipMap, int mipCount,
                          UploadPreparation& out)
{
    const int alignment = GetTextureSizeAlignment(format);
    // The stored pixels can go to the device as they are when both sides fit the format's
    // alignment and the device takes the size. A 100 x 60 image with an alignment of 4 qualifies
    // only where sizes other than powers of two are allowed.
    if (width % alignment == 0 && height % alignment == 0 && (powerOfTwo || IsNPOTTextureAllowed(mipMap)))
    {
        // Both records borrow the texture's buffer and owned stays false, so nothing is copied or
        // freed. UploadTexture recognizes this case by comparing the pointers.
        for (UploadImage* image : {&out.device, &out.unscaled})
        {
            image->data = const_cast<uint8_t*>(data);
            image->imageBytes = completeImageSize;
            image->bytes = completeImageSize * uint64_t(imageCount);
            image->width = width;
            image->height = height;
            image->format = format;
        }
        return true;
    }

    const bool compressed = IsCompressedTextureFormat(format);
    // Blocks cannot be resampled, so a compressed texture is scaled as RGBA32. The unscaled image
    // keeps the block format, and each image is sized by the alignment of its own format.
    const TextureFormat deviceFormat = compressed ? kTexFormatRGBA32 : format;
    const int levels = mipCount;
    if (!AllocateUploadImage(out.device, GetGLDimension(width, mipMap, deviceFormat),
                             GetGLDimension(height, mipMap, deviceFormat), deviceFormat, levels, imageCount) ||
        !AllocateUploadImage(out.unscaled, GetGLDimension(width, mipMap, format),
                             GetGLDimension(height, mipMap, format), format, levels, imageCount))
    {
        out.outOfMemory = true;
        return false;
    }

    // Can be lower than levels, which counts the device image: 7 against 8 for 100 x 100 raised to
    // 128 x 128. The extra device levels are then made from the last stored one.
    const int storedLevels = mipMap ? FloorLog2(std::max(width, height)) + 1 : 1;
    for (int image = 0; image < imageCount; ++image)
    {
        for (int level = 0; level < levels; ++level)
        {
            // The device image: resampled, decoded first when compressed.
            UploadImage& device = out.device;
            const int dw = LevelSide(device.width, level);
            const int dh = LevelSide(device.height, level);
            uint8_t* deviceLevel = device.data + uint64_t(image) * device.imageBytes +
                                   ImageBytes(device.width, device.height, deviceFormat, level);
            const ImageDescriptor deviceTarget(dw, dh, GetRowBytesFromWidthAndFormat(dw, deviceFormat), deviceFormat,
                                               deviceLevel);
            if (!texture.ExtractImageInternal(deviceTarget, true, image))
            {
                // The buffer is fresh from the heap, so a level that could not be made is zeroed
                // rather than uploaded with stray contents. The loop continues, and the remaining
                // levels are still prepared.
                std::memset(deviceLevel, 0, size_t(CalculateImageSize(dw, dh, deviceFormat)));
                out.conversionFailed = true;
            }

            // The unscaled image: the level in the corner, edges repeated;
            // for block formats the blocks, and zero blocks around them.
            UploadImage& unscaled = out.unscaled;
            const int uw = LevelSide(unscaled.width, level);
            const int uh = LevelSide(unscaled.height, level);
            uint8_t* unscaledLevel = unscaled.data + uint64_t(image) * unscaled.imageBytes +
                                     ImageBytes(unscaled.width, unscaled.height, format, level);
            const uint64_t unscaledLevelBytes = CalculateImageSize(uw, uh, format);
            if (!compressed)
            {
                const ImageDescriptor unscaledTarget(uw, uh, GetRowBytesFromWidthAndFormat(uw, format), format,
                                                     unscaledLevel);
                // Passing false for scale keeps the stored pixels at their own size, with borders
                // repeated up to the device size.
                if (!texture.ExtractImageInternal(unscaledTarget, false, image))
                {
                    std::memset(unscaledLevel, 0, size_t(unscaledLevelBytes));
                    out.conversionFailed = true;
                }
            }
            else
            {
                // Whole 4x4 blocks are re-laid out row by row, zeros around
                // them; other block layouts cannot be.
                const int sourceLevel = SourceLevelFor(width, height, storedLevels, uw, uh);
                const int sw = LevelSide(width, sourceLevel);
                const int sh = LevelSide(height, sourceLevel);
                // Comes before the copy: it supplies the zero blocks around the source, and the
                // whole level when the blocks cannot be copied.
                std::memset(unscaledLevel, 0, size_t(unscaledLevelBytes));
                // Both sides are tested because the copy works in whole blocks: a short source
                // would be read past its bytes and a short destination written past its own.
                if (GetTextureSizeAlignment(format) == 4 && HoldsWholeBlocks(uw, uh, format) &&
                    HoldsWholeBlocks(sw, sh, format))
                {
                    const uint8_t* source = data + uint64_t(image) * completeImageSize +
                                            ImageBytes(width, height, format, sourceLevel);
                    BlitCompressedImage(format, source, sw, sh, unscaledLevel, uw, uh, true);
                }
                else
                    out.conversionFailed = true;
            }
        }
    }
    // True even if some levels failed to convert; the caller learns of that from conversionFailed.
    return true;
}

// --- Upload and reload -----------------------------------------------------------------

void Texture2D::UploadTexture(bool forceFullUpload)
{
    // The pixels must still be in memory. A non-readable texture loses them at the end of its
    // first upload, so uploading it again needs a reload first.
    if (m_ImageData == nullptr)
    {
        LogError(kTextureNoMemoryToUpload, GetInstanceId());
        return;
    }
    // An empty texture has nothing to upload and is not an error.
    if (m_Width == 0 || m_Height == 0)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;

    if (m_TextureDimension == kTexDim1D)
        m_TextureDimension = kTexDim2D;
    // Counted from the device size, so that it matches the levels PrepareUpload builds.
    const int mipCount = CountMipmaps();
    // Buffers made for the upload belong to this local and are freed on every way out of the
    // function.
    UploadPreparation prepared;
    if (!PrepareUpload(*this, m_ImageData, m_Width, m_Height, m_TextureFormat, m_ImageCount,
                       uint64_t(m_CompleteImageSize), m_IsPowerOfTwo, m_MipMap, mipCount, prepared))
    {
        LogError(kTextureNoMemoryToUpload, GetInstanceId());
        return;
    }
    // The device gets the stored pixels themselves, so a texel is measured by the stored size.
    if (prepared.device.data == m_ImageData)
        SetTexelSizeFromSize(m_Width, m_Height);
    // Logged once per upload however many levels failed, and the upload continues with those
    // levels zeroed.
    if (prepared.conversionFailed)
        LogError(FormatLogText(kTextureUploadConversionFailed, GetName(), int(m_TextureFormat)), GetInstanceId());

    // Keeps at least one level: with 8 levels a limit of 10 skips 7, and without mips nothing is
    // skipped. mipCount is at least 1, so the upper bound never falls below 0.
    const int skip = std::clamp(GetMasterTextureLimit(), 0, mipCount - 1);
    const uint32_t creationFlag =
        (m_CreationFlags & kTextureCreateUploadFlag) != 0 ? uint32_t(kUploadTextureCreationFlag) : 0u;
    const int colorSpace = GetDeviceColorSpace();

    const UploadImage& image = prepared.device;
    // The first upload has to be a full one because the device has no texture under this ID yet;
    // later ones are full only when the caller forces it.
    uint32_t flags = creationFlag | (forceFullUpload || !m_IsUploaded ? uint32_t(kUploadTextureFullUpload) : 0u);
    device->UploadTexture2D(GetTextureID(), GetDimension(), image.data, size_t(image.bytes), image.width,
                            image.height, image.format, mipCount, flags, skip, colorSpace);
    m_TextureSettings.Apply(GetTextureID(), GetDimension(), m_MipMap);
    m_IsUploaded = true;

    // The unscaled copy is needed only when the device size differs from the stored one, as for
    // 100 x 100 raised to 128 x 128. It keeps its own flag because its first upload may come later
    // than the main texture's.
    if (m_Width != m_GLWidth || m_Height != m_GLHeight)
    {
        const UploadImage& unscaled = prepared.unscaled;
        flags = creationFlag | (forceFullUpload || !m_IsUnscaledUploaded ? uint32_t(kUploadTextureFullUpload) : 0u);
        m_IsUnscaledUploaded = true;
        device->UploadTexture2D(m_UnscaledTextureID, GetDimension(), unscaled.data, size_t(unscaled.bytes),
                                unscaled.width, unscaled.height, unscaled.format, mipCount, flags, skip, colorSpace);
        m_TextureSettings.Apply(m_UnscaledTextureID, GetDimension(), m_MipMap);
    }

    // Has to come after both uploads, since the prepared records may point straight into
    // m_ImageData. With the size at 0 as well, the texture would be written with no image bytes.
    if (!m_IsReadable)
    {
        ReleaseImageData();
        m_CompleteImageSize = 0;
    }
}

void Texture2D::UnloadFromGfxDevice(bool forceUnloadAll)
{
    // An unreloadable texture has no other source for its pixels, so its device copy is dropped
    // only when the caller insists.
    if (m_IsUnreloadable && !forceUnloadAll)
        return;
    DeleteDeviceTextures();
}

// Brings back the device copy from the pixels in memory if there are any, or else by reading the
// object again. Unreloadable textures are left alone, as UnloadFromGfxDevice leaves them by
// default.
void Texture2D::UploadToGfxDevice()
{
    if (m_IsUnreloadable)
        return;
    if (m_ImageData != nullptr || m_IsReadable)
    {
        UploadTexture(true);
        return;
    }
    // The pixels went after the first upload: read them again, keeping what
    // was set at run time.
    PersistentManager* manager = GetPersistentManagerPtr();
    // Only a persistent object has stored data to read again.
    if (manager == nullptr || !IsPersistent())
        return;
    // TransferRead overwrites m_TextureSettings with the stored ones, so the current settings are
    // kept aside, restored, and then applied to the device textures.
    const GLTextureSettings settings = m_TextureSettings;
    manager->ReloadFromDisk(*this);
    m_TextureSettings = settings;
    ApplySettings();
}

void Texture2D::RebuildMipMap()
{
    if (m_ImageData == nullptr || !m_MipMap)
        return;
    if (IsCompressedTextureFormat(m_TextureFormat))
    {
        LogError(kTextureRebuildCompressedMips);
        return;
    }
    // Each image has its own level chain, so each is rebuilt separately from its own start. The
    // new levels stay in memory until the next upload.
    for (int image = 0; image < m_ImageCount; ++image)
        CreateMipMap(m_ImageData + uint64_t(image) * uint64_t(m_CompleteImageSize), m_Width, m_Height, 1,
                     m_TextureFormat);
}

void Texture2D::RebuildMipmapsAndUpload()
{
    RebuildMipMap();
    UploadTexture(false);
}

void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable)
{
    // Must be set before the upload below, because UploadTexture looks at m_IsReadable to decide
    // whether to free the pixels. Marking the texture unreloadable keeps a later device reload
    // from replacing run-time pixels with stored ones.
    if (makeNoLongerReadable)
    {
        m_IsReadable = false;
        m_IsUnreloadable = true;
    }
    // Mips of a compressed texture cannot be rebuilt here, so it is uploaded with the levels it
    // has even when updateMipmaps is set.
    if (IsCompressedTextureFormat(m_TextureFormat) || !updateMipmaps)
        UploadKeepingMipmaps();
    else
        RebuildMipmapsAndUpload();
}

// --- Pixel access ----------------------------------------------------------------------

bool Texture2D::CheckReadable() const
{
    // The pixels decide, not the flag: a texture marked non-readable passes as long as its buffer
    // exists. The flag only selects the message.
    if (m_ImageData != nullptr)
        return true;
    LogError(FormatLogText(m_IsReadable ? kTextureHasNoData : kTextureNotReadableFromScripts, GetName()));
    return false;
}

// Hands out a view and copies nothing: writes through it change the texture's pixels, and it
// dangles once ReleaseImageData runs. On false outImage is untouched. Compressed formats are
// refused because they have no rows of pixels to describe.
bool Texture2D::GetPixels(ImageDescriptor& outImage, int imageIndex, int mipLevel) const
{
    if (m_ImageData == nullptr || IsCompressedTextureFormat(m_TextureFormat) || imageIndex < 0 ||
        imageIndex >= m_ImageCount || mipLevel < 0 || mipLevel >= CountStoredMipmaps())
        return false;
    const int width = LevelSide(m_Width, mipLevel);
    const int height = LevelSide(m_Height, mipLevel);
    uint8_t* pixels = m_ImageData + uint64_t(imageIndex) * uint64_t(m_CompleteImageSize) +
                      ImageBytes(m_Width, m_Height, m_TextureFormat, mipLevel);
    outImage = ImageDescriptor(width, height, GetRowBytesFromWidthAndFormat(width, m_TextureFormat), m_TextureFormat,
                               pixels);
    return true;
}

// Writes tightly packed RGBA32 from the first image. For compressed formats the destination must
// hold each side raised to at least the decoder's alignment: with an alignment of 4, a 2 x 2 level
// writes 4 x 4 pixels, 64 bytes.
bool Texture2D::ExtractMipLevelRGBA32(int mipLevel, uint8_t* destination) const
{
    ImageDescriptor level;
    if (GetPixels(level, 0, mipLevel))
    {
        const ImageDescriptor target(level.GetWidth(), level.GetHeight(), level.GetWidth() * 4, kTexFormatRGBA32,
                                     destination);
        return target.BlitImage(level, kImageBlitCopy);
    }
    // GetPixels also fails for missing pixels and bad levels, so these are tested again; only a
    // compressed texture with a valid level goes on.
    if (m_ImageData == nullptr || !IsCompressedTextureFormat(m_TextureFormat) || mipLevel < 0 ||
        mipLevel >= CountStoredMipmaps())
        return false;
    TextureImageServices* services = GetTextureImageServices();
    if (services == nullptr)
        return false;
    const int alignment = GetDecompressionAlignment(m_TextureFormat);
    const int width = LevelSide(m_Width, mipLevel);
    const int height = LevelSide(m_Height, mipLevel);
    const int raisedWidth = std::max(width, alignment);
    const int raisedHeight = std::max(height, alignment);
    const uint8_t* source = m_ImageData + ImageBytes(m_Width, m_Height, m_TextureFormat, mipLevel);
    const size_t sourceSize = size_t(CalculateImageSize(width, height, m_TextureFormat));
    // When the raised sides are whole units, the decoder can write straight into the destination.
    if (raisedWidth % alignment == 0 && raisedHeight % alignment == 0)
        return services->DecompressNativeTextureFormat(m_TextureFormat, width, height, source, sourceSize, raisedWidth,
                                                       raisedHeight, destination);
    // Otherwise whole units are decoded aside and cut down: with an alignment of 4, a 10 x 10
    // level is decoded as 12 x 12, and the 10 x 10 corner, 400 bytes, is copied out.
    Image decoded((raisedWidth + alignment - 1) / alignment * alignment,
                  (raisedHeight + alignment - 1) / alignment * alignment, kTexFormatRGBA32);
    if (decoded.IsEmpty() ||
        !services->DecompressNativeTextureFormat(m_TextureFormat, width, height, source, sourceSize,
                                                 decoded.GetWidth(), decoded.GetHeight(), decoded.GetImageData()))
        return false;
    const ImageDescriptor part(raisedWidth, raisedHeight, decoded.GetRowBytes(), kTexFormatRGBA32,
                               decoded.GetImageData());
    const ImageDescriptor target(raisedWidth, raisedHeight, raisedWidth * 4, kTexFormatRGBA32, destination);
    return target.BlitImage(part, kImageBlitCopy);
}

void Texture2D::SetPixels(int x, int y, int blockWidth, int blockHeight, int colorCount, const ColorRGBAf* colors,
                          int mipLevel, int imageIndex)
{
    // An empty block is tested first, so it returns quietly even when the texture has no pixels.
    // Changes made here stay in memory until the next upload, for instance through Apply.
    if (blockWidth == 0 || blockHeight == 0 || !CheckReadable())
        return;
    // The stored count matters for textures raised to a larger device size: 100 x 100 may have 8
    // device levels but stores 7, so level 7 is refused because it has no memory here.
    if (mipLevel < 0 || mipLevel >= CountMipmaps() || mipLevel >= CountStoredMipmaps())
    {
        LogError(kTextureInvalidMipLevel);
        return;
    }
    if (imageIndex < 0 || imageIndex >= m_ImageCount)
        return;
    uint8_t* pixels = m_ImageData + uint64_t(imageIndex) * uint64_t(m_CompleteImageSize) +
                      ImageBytes(m_Width, m_Height, m_TextureFormat, mipLevel);
    SetImagePixels(pixels, LevelSide(m_Width, mipLevel), LevelSide(m_Height, mipLevel), m_TextureFormat, x, y,
                   blockWidth, blockHeight, colorCount, colors);
}

// --- The loading queue -----------------------------------------------------------------

void Texture2D::FinishLoadThreaded()
{
    Texture::FinishLoadThreaded();
    {
        // The inner scope ends the lock before the sleep; sleeping with the mutex held would keep
        // the main thread out.
        MutexLock lock(QueueMutex());
        // The flag allows one entry per texture, so that a texture finished twice before
        // integration is not uploaded twice. It changes together with the queue, under the mutex.
        if (!m_IsQueued)
        {
            Queue().push_back(this);
            m_IsQueued = true;
        }
    }
    // Gives the main thread a chance at the mutex between textures.
    SleepSeconds(0.001);
}

void Texture2D::RemoveFromLoadQueue()
{
    MutexLock lock(QueueMutex());
    // Also the way out for a texture that IntegrateLoadedTextures has already taken from the
    // queue, since that clears the flag.
    if (!m_IsQueued)
        return;
    std::vector<Texture2D*>& queue = Queue();
    queue.erase(std::remove(queue.begin(), queue.end(), this), queue.end());
    m_IsQueued = false;
}

void Texture2D::IntegrateLoadedTextures()
{
    Mutex& mutex = QueueMutex();
    mutex.Lock();
    std::vector<Texture2D*> loaded;
    // Takes the whole queue in one step, so textures that finish loading during the uploads wait
    // for the next call.
    loaded.swap(Queue());
    uint64_t queuedBytes = 0;
    for (Texture2D* texture : loaded)
    {
        // Cleared while the mutex is still held, to agree with the queue just emptied.
        texture->m_IsQueued = false;
        // Without the lower bound of 0, a negative size would turn into a huge unsigned number.
        queuedBytes += uint64_t(std::max(texture->m_CompleteImageSize, 0));
    }
    // Past the threshold the loading thread waits until these are up, so
    // that it cannot pile up more upload work than a frame can take.
    bool locked = true;
    // A small batch is uploaded with the mutex free, so loading goes on meanwhile. For a larger
    // one it stays locked, and FinishLoadThreaded blocks when it tries to queue its texture.
    if (queuedBytes <= kIntegrateUnlockedBytes)
    {
        mutex.Unlock();
        locked = false;
    }
    for (Texture2D* texture : loaded)
        if (texture->m_ImageData != nullptr)
            texture->UploadTexture(false);
    if (locked)
        mutex.Unlock();
}

// --- Serialization ---------------------------------------------------------------------

template <class TransferFunction>
void Texture2D::TransferFields(TransferFunction& transfer)
{
    // Shared by writing and by building the type tree. TransferRead lists the same fields by hand,
    // so a change in order, name or alignment here has to be made there too.
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_Width, "m_Width", kMetaSizeField);
    transfer.Transfer(m_Height, "m_Height", kMetaSizeField);
    transfer.Transfer(m_CompleteImageSize, "m_CompleteImageSize", kMetaSizeField);
    // Passed through an int32_t so that the stored field has a fixed width whatever the enum's
    // underlying type.
    int32_t format = m_TextureFormat;
    transfer.Transfer(format, "m_TextureFormat", kMetaHide);
    transfer.Transfer(m_MipMap, "m_MipMap", kMetaSizeField);
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Transfer(m_ReadAllowed, "m_ReadAllowed", kMetaSizeField);
    // TransferRead aligns at the same point; the two must agree, or the fields after it would be
    // read from the wrong offset.
    transfer.Align();
    transfer.Transfer(m_ImageCount, "m_ImageCount", kMetaSizeField);
    transfer.Transfer(m_TextureDimension, "m_TextureDimension", kMetaHide);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_LightmapFormat, "m_LightmapFormat");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
    uint32_t byteCount = 0;
    // A texture whose pixels were freed is written with 0 bytes. The slack after the last pixel is
    // not part of the count, so TransferRead adds its own.
    if (m_ImageData != nullptr)
        byteCount = uint32_t(uint64_t(std::max(m_CompleteImageSize, 0)) * uint64_t(std::max(m_ImageCount, 0)));
    transfer.TransferTypelessSize(byteCount, "image data", kMetaHide);
    transfer.TransferTypelessData(byteCount, m_ImageData);
}

void Texture2D::TransferWrite(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}

void Texture2D::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}

void Texture2D::TransferRemap(PPtrRemapTransfer&)
{
    // A texture refers to no other object.
}

// The tests build on each other: the format and sides must be valid before a size is computed from
// them, and that size before the byte count is judged. 0 x 0 passes the shape test, and each
// refusal logs its own message.
bool Texture2D::ValidateStoredShape(uint32_t storedBytes) const
{
    // One side 0 and the other not holds no pixel, while every level's
    // reader takes at least one row of the other side's width.
    const bool oneSideZero = (m_Width == 0) != (m_Height == 0);
    if (!IsValidTextureFormat(m_TextureFormat) || uint32_t(m_Width) > uint32_t(kMaxTextureSide) ||
        uint32_t(m_Height) > uint32_t(kMaxTextureSide) || oneSideZero || m_ImageCount < 1)
    {
        LogError(FormatLogText(kTextureReadBadShape, GetName(), m_Width, m_Height, int(m_TextureFormat), m_ImageCount),
                 GetInstanceId());
        return false;
    }
    const uint64_t expected = m_MipMap ? CalculateImageMipMapSize(m_Width, m_Height, m_TextureFormat)
                                       : CalculateImageSize(m_Width, m_Height, m_TextureFormat);
    // Must match exactly, because m_CompleteImageSize is the distance between images while level
    // offsets are computed from the sides. If the two disagreed, levels would be looked up in the
    // wrong place.
    if (m_CompleteImageSize < 0 || uint64_t(m_CompleteImageSize) != expected)
    {
        LogError(FormatLogText(kTextureReadBadImageSize, GetName(), m_CompleteImageSize,
                               (unsigned long long)expected),
                 GetInstanceId());
        return false;
    }
    const uint64_t needed = expected * uint64_t(m_ImageCount);
    // More bytes than needed are accepted, fewer are not. A 4 x 4 ARGB32 image without mips takes
    // 64 bytes, so 6 of them need 384.
    if (uint64_t(storedBytes) < needed)
    {
        LogError(FormatLogText(kTextureReadTooFewBytes, GetName(), storedBytes, (unsigned long long)needed),
                 GetInstanceId());
        return false;
    }
    return true;
}

void Texture2D::TransferRead(BinaryReadTransfer& transfer)
{
    // A re-read replaces the image; the device copy stays until the next
    // upload replaces it.
    ReleaseImageData();
    // From here the fields go straight into the members before anything is checked, so each
    // failure below must end in refuse, which resets them.
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_CompleteImageSize, "m_CompleteImageSize");
    int32_t format = 0;
    transfer.Transfer(format, "m_TextureFormat");
    // May hold a number that names no format; ValidateStoredShape rejects it before anything is
    // computed from it.
    m_TextureFormat = TextureFormat(format);
    transfer.Transfer(m_MipMap, "m_MipMap");
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Transfer(m_ReadAllowed, "m_ReadAllowed");
    transfer.Align();
    transfer.Transfer(m_ImageCount, "m_ImageCount");
    transfer.Transfer(m_TextureDimension, "m_TextureDimension");
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_LightmapFormat, "m_LightmapFormat");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
    uint32_t byteCount = 0;
    transfer.TransferTypelessSize(byteCount, "image data");

    CacheBlockReader& reader = transfer.GetCachedReader();
    auto refuse = [&] {
        transfer.TransferTypelessData(byteCount, nullptr);
        // Set before ClearToEmpty, which derives the device size from the format and so needs a
        // valid one in place of what was read.
        m_TextureFormat = kTexFormatARGB32;
        ClearToEmpty();
        // Makes FinishLoad stop before it tries to upload a texture without pixels.
        m_ReadRefused = true;
    };
    // A damaged source was reported by the reader already.
    if (reader.HasFailed() || !ValidateStoredShape(byteCount))
    {
        refuse();
        return;
    }
    // Added in 64 bits, so a byte count near 4 GB does not wrap around to a small allocation.
    uint8_t* data = AllocateImageBuffer(uint64_t(byteCount) + BufferSlack(m_TextureFormat));
    if (data == nullptr)
    {
        refuse();
        return;
    }
    transfer.TransferTypelessData(byteCount, data);
    // The stored bytes do not include the slack, so it is cleared here; for compressed formats
    // this sets 0 bytes.
    std::memset(data + byteCount, 0, size_t(BufferSlack(m_TextureFormat)));
    // Tested a second time because the source may fail in the middle of the pixels. The buffer is
    // not yet the texture's, so it has to be freed here.
    if (reader.HasFailed())
    {
        FreeImageBuffer(data);
        refuse();
        return;
    }
    // The texture takes ownership only after the whole read has succeeded, so a partly read buffer
    // never becomes its image.
    m_ImageData = data;
    m_ReadRefused = false;
    UpdateDerivedSize();
}
