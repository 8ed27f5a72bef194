/*
 * Runs one camera's capture session and hands its frames from the camera's queue to the main
 * thread. The constructor picks the preset and frame interval, and Start gives this object to the
 * provider as the receiver of frames. DeliverFrame fills the back buffer under m_FrameMutex, and
 * TakeFrame swaps it to the front. Stop is final: it clears m_Attached, after which Start does
 * nothing.
 */
#include "Runtime/Platform/CameraCapture.h"

#include <cstring>

#include "Runtime/Platform/WebCamDevices.h"

CameraCapture::CameraCapture(CaptureDeviceProvider& provider, int deviceIndex, int width, int height, int fps,
                             bool readable)
    : m_Provider(provider), m_DeviceIndex(deviceIndex), m_Readable(readable)
{
    (void)height;  // the presets are chosen by width alone
    const std::vector<CaptureDeviceInfo> devices = provider.GetVideoDevices();
    if (deviceIndex >= 0 && size_t(deviceIndex) < devices.size())
        m_FrontFacing = devices[size_t(deviceIndex)].frontFacing;
    // 30 fps gives 1/30, about 0.033 seconds.
    m_MinFrameDurationSeconds = fps > 0 ? 1.0 / double(fps) : 0.0;
    m_PresetIndex = ChooseCapturePreset(
        width, [&](int preset) { return provider.SessionCanUsePreset(deviceIndex, preset); });
}

CameraCapture::~CameraCapture()
{
    Stop();
}

void CameraCapture::Start()
{
    if (m_Running || !m_Attached)
        return;
    m_Running = true;
    m_Provider.StartRunning(m_DeviceIndex, *this);
}

void CameraCapture::Pause()
{
    if (!m_Running)
        return;
    m_Running = false;
    m_Provider.StopRunning(m_DeviceIndex);
}

void CameraCapture::Stop()
{
    Pause();
    m_Attached = false;
}

void CameraCapture::DeliverFrame(int width, int height, const uint8_t* pixels, size_t bytesPerRow)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t rowBytes = size_t(width) * 4;
    // With width 100 a row needs 400 bytes: a stride of 416 is copied without its last 16, while
    // 399 copies no pixels and only the size is delivered.
    const bool copyPixels = m_Readable && pixels != nullptr && bytesPerRow >= rowBytes;
    std::lock_guard<std::mutex> lock(m_FrameMutex);
    m_BackWidth = width;
    m_BackHeight = height;
    if (copyPixels)
    {
        m_Back.resize(rowBytes * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(m_Back.data() + size_t(y) * rowBytes, pixels + size_t(y) * bytesPerRow, rowBytes);
    }
    else
    {
        m_Back.clear();
    }
    m_FrameUpdated = true;
}

bool CameraCapture::IsFrameUpdated() const
{
    std::lock_guard<std::mutex> lock(m_FrameMutex);
    return m_FrameUpdated;
}

bool CameraCapture::TakeFrame(Frame& out)
{
    {
        std::lock_guard<std::mutex> lock(m_FrameMutex);
        if (!m_FrameUpdated)
            return false;
        // The old front becomes the next back buffer, so pixels handed out by the previous take
        // may be overwritten from here on.
        m_Front.swap(m_Back);
        m_FrontWidth = m_BackWidth;
        m_FrontHeight = m_BackHeight;
        m_FrameUpdated = false;
    }
    out.width = m_FrontWidth;
    out.height = m_FrontHeight;
    out.pixels = &m_Front;
    return true;
}
