#pragma once
// Texture3D (class 117): a volume texture that owns its pixels, one
// uncompressed image with a depth and, optionally, its mip chain. Level i
// is max(1, w >> i) x max(1, h >> i) x max(1, d >> i) pixels; the levels
// follow each other, level 0 first. It is uploaded only on a device that
// reports volume textures, and always keeps its pixels.
//
// The player's class list does not name it; whoever needs it registers it
// with Texture3DClassBinding. Main thread only.
#include <cstdint>

#include "Runtime/Textures/Texture.h"

class BinaryReadTransfer;
class BinaryWriteTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;

/// The largest side of a volume texture.
inline constexpr int kMaxTexture3DSide = 1024;

class Texture3D : public Texture
{
    VORNA_OBJECT_CLASS(Texture3D, 117)
public:
    explicit Texture3D(int memoryLabel);
    ~Texture3D() override;

    // --- Texture ---
    int GetDimension() const override { return kTexDim3D; }
    /// The first slice of level 0, scaled to the destination.
    bool ExtractImage(const ImageDescriptor& destination, int imageIndex) const override;
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    bool HasMipMap() const override { return m_MipMap; }
    int CountMipmaps() const override;
    /// Deletes the device texture when there is one (whatever the argument).
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override { Upload(true); }
    bool CleanupOnDestroy() override;

    // --- Object ---
    void FinishLoad(int mode) override;
    void Reset() override;
    int GetMemorySize() const override { return int(m_DataSize); }
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;

    // --- Texture3D's own operations ---
    /// New storage filled with 0xCD: power-of-two sides of at most
    /// kMaxTexture3DSide, an uncompressed format up to Alpha16. False after
    /// naming the reason otherwise, changing nothing.
    bool Init(int width, int height, int depth, TextureFormat format, bool mipMaps);
    /// With updateMipmaps the mip chain is rebuilt from level 0 first.
    void Apply(bool updateMipmaps);
    /// Hands the volume to the device when it takes volume textures.
    void Upload(bool forceFullUpload);

    int GetDepth() const { return m_Depth; }
    TextureFormat GetTextureFormat() const { return m_Format; }
    const uint8_t* GetImageData() const { return m_Data; }
    uint8_t* GetImageDataForWrite() { return m_Data; }
    uint32_t GetDataSize() const { return m_DataSize; }
    bool IsUploaded() const { return m_Uploaded; }

private:
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void ReleaseData();
    void DeleteDeviceTexture();
    bool ValidateStoredShape(uint32_t storedBytes, uint64_t bytesLeft) const;

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    TextureFormat m_Format = kTexFormatARGB32;
    uint8_t* m_Data = nullptr;  // owned, 32-byte aligned, one pixel longer than m_DataSize
    uint32_t m_DataSize = 0;
    bool m_MipMap = false;
    bool m_Uploaded = false;
};

/// Level count of a w x h x d volume: floor(log2(max side)) + 1 with mips.
int CountTexture3DMipmaps(int width, int height, int depth, bool mipMaps);
/// Bytes of every level of a volume in the format (an uncompressed one).
uint64_t CalculateTexture3DSize(int width, int height, int depth, TextureFormat format, bool mipMaps);

/// The binding for registering the class.
ClassBinding Texture3DClassBinding();
