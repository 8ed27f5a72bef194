#pragma once
// Texture2D (class 28): the texture that owns its pixels. One or more images
// lie one after the other in one buffer, each a complete mip chain in any
// TextureFormat; image i starts at i x "m_CompleteImageSize".
//
// Its characteristic work is the upload. The device may not take the
// stored size (a non-power-of-two image, a block format whose sides are not
// whole blocks), so the upload prepares a device-sized copy and, when the
// sizes differ, a second copy at the image's own size that goes into a
// second device texture (the unscaled texture id). It skips the largest mip
// levels the master texture limit asks it to skip, and it releases the
// pixels afterwards when the texture is not readable; the device copy of
// such a texture is made again by reloading it from its file.
//
// Textures read on the loading thread queue themselves; the main thread
// uploads them in IntegrateLoadedTextures. Everything else: main thread.
#include <cstddef>
#include <cstdint>

#include "Runtime/Textures/Texture.h"

struct ColorRGBAf;
class BinaryReadTransfer;
class BinaryWriteTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;

/// Bits of the creation flags of InitTexture.
enum TextureCreationFlags : uint32_t
{
    kTextureCreateMipMaps = 1u << 0,
    /// Re-initialization keeps the previous data and device copy (the
    /// caller has taken care of them).
    kTextureCreateKeepPrevious = 1u << 2,
    /// Passed on to the device upload as its flag bit 1.
    kTextureCreateUploadFlag = 1u << 3,
};

/// Device upload flags.
enum TextureUploadFlags : uint32_t
{
    kUploadTextureFullUpload = 1u << 0,
    kUploadTextureCreationFlag = 1u << 1,
};

/// The largest side InitTexture and reading accept.
inline constexpr int kMaxTextureSide = 10000;
/// Queued bytes up to which IntegrateLoadedTextures lets the loading thread
/// go on while it uploads.
inline constexpr uint64_t kIntegrateUnlockedBytes = 512 * 1024;

/// size rounded up to whole blocks of the format, and then to a power of two
/// unless the device takes non-power-of-two textures (with or without mips).
int GetGLDimension(int size, bool hasMipMap, TextureFormat format);

class Texture2D : public Texture
{
    VORNA_OBJECT_CLASS(Texture2D, 28)
public:
    explicit Texture2D(int memoryLabel);
    ~Texture2D() override;

    // --- Texture ---
    int GetDimension() const override { return m_TextureDimension; }
    bool ExtractImage(const ImageDescriptor& destination, int imageIndex) const override
    {
        return ExtractImageInternal(destination, true, imageIndex);
    }
    TextureID GetUnscaledTextureID() const override;
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    int GetGLWidth() const override { return m_GLWidth; }
    int GetGLHeight() const override { return m_GLHeight; }
    bool HasMipMap() const override { return m_MipMap; }
    int CountMipmaps() const override;
    void ApplySettings() override;
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override;
    bool CleanupOnDestroy() override;

    // --- Object ---
    void FinishLoad(int mode) override;
    /// Loading thread: queues the texture for IntegrateLoadedTextures.
    void FinishLoadThreaded() override;
    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;

    // --- Texture2D's own operations ---
    /// Sends the image to the device (see the file comment); forceFullUpload
    /// asks the device for a complete re-creation.
    virtual void UploadTexture(bool forceFullUpload);
    /// New storage of width x height (each at most kMaxTextureSide) in the
    /// format for imageCount images, filled with 0xCD; with nativeTexture the
    /// id stands for that platform texture instead and no data are made.
    /// False, changing nothing, for a bad size or format or a size overflow.
    virtual bool InitTexture(int width, int height, TextureFormat format, uint32_t creationFlags, int imageCount,
                             uint32_t nativeTexture = 0);
    virtual void RebuildMipmapsAndUpload();
    virtual void UploadKeepingMipmaps() { UploadTexture(false); }
    /// Rebuilds every image's mip chain from its level 0.
    virtual void RebuildMipMap();

    /// The stored pixels of one level of one image (no copy); false without
    /// data or for a compressed format.
    bool GetPixels(ImageDescriptor& outImage, int imageIndex, int mipLevel) const;
    /// Fills destination from image imageIndex: scaled to its size, or
    /// copied into its corner with the last row and column repeated.
    bool ExtractImageInternal(const ImageDescriptor& destination, bool scale, int imageIndex) const;
    /// Level mipLevel of image 0 as RGBA32 at destination, which holds the
    /// level's sides raised to the decompression alignment.
    bool ExtractMipLevelRGBA32(int mipLevel, uint8_t* destination) const;
    void SetPixels(int x, int y, int blockWidth, int blockHeight, int colorCount, const ColorRGBAf* colors,
                   int mipLevel, int imageIndex);
    /// makeNoLongerReadable drops the pixels after this upload for good.
    void Apply(bool updateMipmaps, bool makeNoLongerReadable);
    bool Resize(int width, int height, TextureFormat format, uint32_t creationFlags);
    /// Decodes JPEG or PNG bytes (bytes may be null) into the texture, or
    /// makes it the 8 x 8 missing-image picture when neither decoder takes
    /// them, and uploads it. True in both cases: callers recognise a failed
    /// decode by the picture. No device compresses on load, so compress is
    /// not acted on.
    bool ReadImageFile(const uint8_t* bytes, size_t count, bool compress, bool makeNoLongerReadable);
    /// True with data; otherwise names the reason and answers false.
    bool CheckReadable() const;

    /// Main thread: uploads what the loading thread queued.
    static void IntegrateLoadedTextures();

    // --- State ---
    TextureFormat GetTextureFormat() const { return m_TextureFormat; }
    const uint8_t* GetImageData() const { return m_ImageData; }
    uint8_t* GetImageDataForWrite() { return m_ImageData; }
    int GetCompleteImageSize() const { return m_CompleteImageSize; }
    int GetImageCount() const { return m_ImageCount; }
    bool IsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    bool IsUnreloadable() const { return m_IsUnreloadable; }
    void SetIsUnreloadable(bool unreloadable) { m_IsUnreloadable = unreloadable; }
    bool IsUploaded() const { return m_IsUploaded; }
    bool IsUnscaledUploaded() const { return m_IsUnscaledUploaded; }
    bool IsPowerOfTwo() const { return m_IsPowerOfTwo; }
    uint32_t GetCreationFlags() const { return m_CreationFlags; }

protected:
    // The cube map shares the storage and its upkeep.
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void ReleaseImageData();
    void DeleteDeviceTextures();
    void ClearToEmpty();
    /// Power-of-two status, GL size and texel size from the stored size;
    /// an NPOT texture the device can only clamp is made to clamp.
    void UpdateDerivedSize();
    /// The checks reading applies before any byte of image data is kept.
    bool ValidateStoredShape(uint32_t storedBytes) const;
    int CountStoredMipmaps() const;
    void RemoveFromLoadQueue();

    uint8_t* m_ImageData = nullptr;  // owned; null on a native texture and after a non-readable upload
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    TextureFormat m_TextureFormat = kTexFormatARGB32;
    int32_t m_CompleteImageSize = 0;  // bytes of one image with all its levels
    TextureID m_UnscaledTextureID;
    int32_t m_ImageCount = 0;
    int32_t m_TextureDimension = 0;
    int32_t m_GLWidth = 0;
    int32_t m_GLHeight = 0;
    uint32_t m_CreationFlags = 0;
    bool m_MipMap = false;
    bool m_IsPowerOfTwo = true;
    bool m_IsUploaded = false;
    bool m_IsUnscaledUploaded = false;
    bool m_IsReadable = true;
    bool m_ReadAllowed = true;  // stored, not interpreted
    bool m_IsUnreloadable = false;
    bool m_ReadRefused = false;  // the last read found damage: nothing to upload
    bool m_IsQueued = false;     // in the loading thread's queue (guarded by its mutex)
};
