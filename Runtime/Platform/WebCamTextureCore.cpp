/*
 * Runs a camera capture for a texture and copies its newest frame into the texture's pixel memory.
 * Play makes the capture from the settings of that moment, Pause keeps it and Stop destroys it, so
 * a changed device, size or rate takes effect only with the next capture. Update does the copying
 * and remembers the size the memory was made for.
 */
#include "Runtime/Platform/WebCamTextureCore.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Platform/CameraCapture.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/WebCamDevices.h"

namespace
{
// The engine's screen orientation codes.
constexpr int kPortrait = 1;
constexpr int kPortraitUpsideDown = 2;
constexpr int kLandscapeLeft = 3;
constexpr int kLandscapeRight = 4;
}  // namespace

int WebCamVideoRotationAngle(int screenOrientation, bool frontFacing)
{
    switch (screenOrientation)
    {
    case kPortrait: return 90;
    case kPortraitUpsideDown: return 270;
    case kLandscapeLeft: return frontFacing ? 180 : 0;
    case kLandscapeRight: return frontFacing ? 0 : 180;
    default: return 0;
    }
}

WebCamTextureCore::WebCamTextureCore(WebCamTextureTarget& target, bool textureCachesAvailable)
    : m_Target(target), m_TextureCachesAvailable(textureCachesAvailable)
{
}

WebCamTextureCore::~WebCamTextureCore()
{
    m_Capture.reset();
}

void WebCamTextureCore::InitCapture()
{
    const int index = FindWebCamDevice(m_DeviceName);
    if (index < 0)
        return;
    // The rate loses its fraction here: 29.97 is passed as 29.
    m_Capture = std::make_unique<CameraCapture>(GetCaptureDeviceProvider(), index, m_RequestedWidth,
                                                m_RequestedHeight, int(m_RequestedFPS), m_Readable);
}

bool WebCamTextureCore::Play()
{
    if (!m_Capture)
        InitCapture();
    if (m_Capture)
        m_Capture->Start();
    // Set even when no device was found: SetReadable then refuses until Pause or Stop, and a
    // further Play searches again.
    m_Playing = true;
    return true;
}

void WebCamTextureCore::Pause()
{
    if (m_Capture)
        m_Capture->Pause();
    m_Playing = false;
}

void WebCamTextureCore::Stop()
{
    if (m_Capture)
    {
        m_Capture.reset();  // stops the session first
        // The remembered memory size stays as it was, so after the next Play a frame of the same
        // size gets new memory only through NeedInitTexture.
        m_Target.ReleaseVideoMemory();
    }
    m_Playing = false;
}

bool WebCamTextureCore::SetReadable(bool readable)
{
    if (m_Playing)
    {
        LogError(kWebCamReadableWhilePlaying);
        return false;
    }
    if (!readable && !m_TextureCachesAvailable)
    {
        LogWarning(kWebCamReadableNeedsTextureCache);
        return false;
    }
    // Read only when InitCapture makes a capture; a paused one keeps the value it was made with.
    m_Readable = readable;
    return true;
}

void WebCamTextureCore::Update()
{
    if (!m_Capture)
        return;
    CameraCapture::Frame frame;
    if (!m_Capture->TakeFrame(frame))
        return;
    // The first frame, and any frame of another size, sizes the pixel
    // memory anew before anything is copied into it.
    if (m_Capture->NeedInitTexture() || frame.width != m_MemoryWidth || frame.height != m_MemoryHeight)
    {
        m_Target.InitVideoMemory(frame.width, frame.height);
        m_MemoryWidth = frame.width;
        m_MemoryHeight = frame.height;
        m_Capture->InitTexture();
    }
    // Fetched after the sizing above, which may have replaced the memory.
    uint8_t* pixels = m_Target.GetImageBuffer();
    const size_t rowBytes = size_t(frame.width) * 4;
    // A reported 0 becomes the tight row size. For a width of 100, rowBytes is 400; with 512
    // reported, rows start at bytes 0, 512 and 1024.
    const size_t pitch = std::max(m_Target.GetImageRowBytes(), rowBytes);
    // A frame whose byte count does not match its size is dropped whole, since the copies below
    // would read past its end or leave rows unfilled.
    if (pixels != nullptr && frame.pixels != nullptr && frame.pixels->size() == rowBytes * size_t(frame.height))
    {
        if (pitch == rowBytes)
            std::memcpy(pixels, frame.pixels->data(), rowBytes * size_t(frame.height));
        else
            for (int row = 0; row < frame.height; ++row)
                std::memcpy(pixels + pitch * size_t(row), frame.pixels->data() + rowBytes * size_t(row), rowBytes);
        // Comes after the copy, because the target may now free the memory that was replaced.
        m_Target.FrameHandedOver();
        m_Target.UploadTextureData();
    }
}

int WebCamTextureCore::GetVideoRotationAngle(int screenOrientation) const
{
    // Without a capture the camera counts as a back one, so landscape left gives 0.
    return WebCamVideoRotationAngle(screenOrientation, m_Capture && m_Capture->IsFrontFacing());
}
