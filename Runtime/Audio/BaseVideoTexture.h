#pragma once
// BaseVideoTexture: the abstract base of textures fed by a live video
// source (the camera texture). It keeps every live video texture in one
// registry that the audio module updates, pauses and stops from the player
// loop, owns the CPU copy of the frame, and makes and uploads the device
// texture.
//
// The CPU buffer is one pixel larger than the frame in each direction
// (limited to the texture size): the right column and the bottom row repeat
// the frame's last ones, so bilinear filtering at the frame's edge does not
// blend in the rest of a power-of-two texture. The allocation holds one
// spare row before the buffer's first row.
//
// Main thread only.
#include <cstdint>
#include <span>

#include "Runtime/Textures/Texture.h"

class BaseVideoTexture : public Texture
{
public:
    explicit BaseVideoTexture(int memoryLabel);
    ~BaseVideoTexture() override;

    // --- Texture ---
    int GetMemorySize() const override;
    int GetDimension() const override { return 2; }
    /// The video-sized image into destination; false without a buffer.
    bool ExtractImage(const ImageDescriptor& destination, int imageIndex = 0) const override;
    int GetDataWidth() const override { return m_VideoWidth; }
    int GetDataHeight() const override { return m_VideoHeight; }
    int GetGLWidth() const override { return m_VideoWidth; }
    int GetGLHeight() const override { return m_VideoHeight; }
    bool HasMipMap() const override { return false; }
    int CountMipmaps() const override { return 1; }
    // A video texture's device copy is remade from the next frame, not from
    // a stored image.
    void UnloadFromGfxDevice(bool forceUnloadAll) override { ReleaseDeviceTexture(forceUnloadAll); }
    void UploadToGfxDevice() override { RestoreDeviceTexture(); }
    virtual void ReleaseDeviceTexture(bool /*forceUnloadAll*/) {}
    virtual void RestoreDeviceTexture() {}

    // --- The source ---
    /// Fetches and uploads a frame (the subclass's source).
    virtual void Update() = 0;
    virtual void Play() { m_IsPlaying = true; }
    virtual void Pause() { m_IsPlaying = false; }
    virtual void Stop() { m_IsPlaying = false; }
    virtual bool IsPlaying() const { return m_IsPlaying; }
    virtual int GetVideoRotationAngle() const { return 0; }
    virtual bool IsVideoVerticallyMirrored() const { return false; }
    /// The pixel format of the buffer and of every upload.
    virtual int GetBufferFormat() const { return kTexFormatARGB32; }
    /// The readable setting accepted for the request.
    virtual bool CanSetReadable(bool readable) { return readable; }

    // --- Memory and uploads ---
    /// Sizes the texture, the buffer and the device texture for frames of
    /// that size. A size whose buffer would pass 30 bits of pixels logs the
    /// overflow and makes nothing. A buffer it replaces is kept until
    /// ReleaseRetiredImageBuffer: the source may still write into it.
    void InitVideoMemory(int videoWidth, int videoHeight);
    /// Makes the device texture (filled, or the buffer itself when it covers
    /// the texture) and sets its sampling and texel scale.
    void CreateGfxTexture(bool uploadFrame);
    /// After the subclass wrote a frame into the buffer: pads it and uploads
    /// the padded rectangle.
    void UploadTextureData();
    void ReleaseImageBuffer();
    /// Frees the buffer InitVideoMemory replaced, once the source writes the
    /// new one.
    void ReleaseRetiredImageBuffer();

    uint32_t* GetImageBuffer() const { return m_ImageBuffer; }
    int GetVideoWidth() const { return m_VideoWidth; }
    int GetVideoHeight() const { return m_VideoHeight; }
    int GetTextureWidth() const { return m_TextureWidth; }
    int GetTextureHeight() const { return m_TextureHeight; }
    int GetPaddedWidth() const { return m_PaddedWidth; }
    int GetPaddedHeight() const { return m_PaddedHeight; }
    bool DidUpdateThisFrame() const { return m_DidUpdateThisFrame; }
    bool IsReadable() const { return m_IsReadable; }
    void SetReadable(bool readable) { m_IsReadable = CanSetReadable(readable); }

    // --- The registry (the audio module's video slots) ---
    /// Clears every texture's update flag, then updates the playing ones.
    static void UpdateAll();
    static void PauseAll();
    /// Stops each, then releases and restores its device texture.
    static void StopAll();
    /// The live video textures in construction order.
    static std::span<BaseVideoTexture* const> GetAll();

protected:
    uint32_t* m_ImageBuffer = nullptr;  // m_PaddedWidth pixels a row; one spare row precedes it
    int32_t m_VideoWidth = 16;
    int32_t m_VideoHeight = 16;
    int32_t m_TextureWidth = 16;
    int32_t m_TextureHeight = 16;
    int32_t m_PaddedWidth = 0;
    int32_t m_PaddedHeight = 0;
    bool m_IsPlaying = false;
    bool m_DidUpdateThisFrame = false;
    bool m_IsReadable = true;

private:
    void UploadWholeTexture(const uint8_t* pixels);

    uint32_t* m_ImageAllocation = nullptr;    // the buffer's allocation: the spare row, then the buffer
    uint32_t* m_RetiredAllocation = nullptr;  // the allocation of a replaced buffer
};

/// The BT.601 conversion tables, built at the first video texture: 256
/// entries each, and a clamp table whose entry x + 384 is x held to 0..255.
struct VideoYuvTables
{
    int32_t redFromV[256];
    int32_t greenFromV[256];
    int32_t greenFromU[256];
    int32_t blueFromU[256];
    int32_t luma[256];
    uint8_t clamp[1024];
};
/// Null until the first video texture was made.
const VideoYuvTables* GetVideoYuvTables();

/// A platform pixel buffer, as a camera hands it over.
class VideoPixelBuffer
{
public:
    virtual ~VideoPixelBuffer() = default;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual size_t GetBytesPerRow() const = 0;
    /// The first row's address while locked; null when it cannot be locked.
    virtual const uint8_t* LockBaseAddress() = 0;
    virtual void UnlockBaseAddress() = 0;
};
/// Reports the buffer's size; with a destination, copies its rows bottom row
/// first (flipping the image) into rows of the padded pitch, each copy the
/// smaller of the source's row bytes and that pitch.
void CopyPixelBufferToImage(VideoPixelBuffer& buffer, int* outWidth, int* outHeight, uint8_t* destination);
