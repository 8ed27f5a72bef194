#pragma once
// WebCamTexture (class id 158): the camera's picture as a video texture.
// The core starts, pauses and stops the capture and hands each new frame
// into this texture's padded buffer, which the base then uploads.
#include "Runtime/Audio/BaseVideoTexture.h"
#include "Runtime/Platform/WebCamTextureCore.h"

class WebCamTexture final : public BaseVideoTexture, public WebCamTextureTarget
{
    VORNA_OBJECT_CLASS(WebCamTexture, 158)
public:
    explicit WebCamTexture(int memoryLabel);
    ~WebCamTexture() override;

    WebCamTextureCore& GetCore() { return m_Core; }

    // --- BaseVideoTexture ---
    /// Takes the newest camera frame: sizes the memory for a new size, lets
    /// the core copy the frame in, and uploads it.
    void Update() override;
    void Play() override;
    void Pause() override;
    /// Stops the capture and releases the buffer.
    void Stop() override;
    int GetVideoRotationAngle() const override;
    bool IsVideoVerticallyMirrored() const override { return m_Core.IsVideoVerticallyMirrored(); }
    int GetBufferFormat() const override { return kWebCamTextureFormat; }
    bool CanSetReadable(bool readable) override;

    // --- WebCamTextureTarget ---
    void InitVideoMemory(int width, int height) override { BaseVideoTexture::InitVideoMemory(width, height); }
    uint8_t* GetImageBuffer() override { return reinterpret_cast<uint8_t*>(m_ImageBuffer); }
    size_t GetImageRowBytes() override { return size_t(m_PaddedWidth) * 4; }
    void FrameHandedOver() override { ReleaseRetiredImageBuffer(); }
    void UploadTextureData() override { BaseVideoTexture::UploadTextureData(); }
    void ReleaseVideoMemory() override { ReleaseImageBuffer(); }

private:
    WebCamTextureCore m_Core;
};

const ClassBinding& GetWebCamTextureClassBinding();
