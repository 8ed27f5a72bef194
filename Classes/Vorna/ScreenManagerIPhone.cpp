/*
 * Keeps the native and the current rendering size and fits the current one to the orientation.
 * SetNativeSize has to come first, since sizes are judged against the native one. After that, a
 * requested size and a change of orientation both pass through SetResolutionImmediate, which
 * checks the size, orders its sides and sets the render window rect. The sleep timeout is not
 * stored here but mapped to and from the idle timer.
 */
#include "Classes/Vorna/ScreenManagerIPhone.h"

#include <algorithm>

#include "Classes/Vorna/DeviceInfo.h"
#include "Classes/Vorna/RenderWindowRect.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Platform/SystemInfo.h"

namespace
{
constexpr int kSleepTimeoutNever = -1;

std::unique_ptr<ScreenManager> MakeScreenManagerIPhone()
{
    return std::make_unique<ScreenManagerIPhone>();
}
}  // namespace

void ScreenManagerIPhone::SetNativeSize(int width, int height)
{
    m_NativeWidth = width;
    m_NativeHeight = height;
    m_Width = width;
    m_Height = height;
}

bool ScreenManagerIPhone::IsNativeSize(int width, int height) const
{
    // The surface turned by the orientation is still the native surface: a
    // turn back to portrait must not count as a change of size.
    return (width == m_NativeWidth && height == m_NativeHeight) ||
           (width == m_NativeHeight && height == m_NativeWidth);
}

bool ScreenManagerIPhone::SetResolutionImmediate(int width, int height, bool /*fullscreen*/, int /*refreshRate*/)
{
    // With a native size of 640 x 960, 960 x 640 passes on any device, while 480 x 720 needs
    // non-power-of-two support. A refusal leaves the size and the window rect as they were.
    if (!IsNativeSize(width, height) && GetGraphicsCaps().npotRenderTextureSupport == kNPOTNone)
    {
        PrintConsole("%s", kNPOTResolutionRefused);
        return false;
    }
    switch (m_Orientation)
    {
        case kLandscapeLeft:
        case kLandscapeRight:
            // The caller's order of the sides does not matter: 640 x 960 becomes 960 x 640 here.
            m_Width = std::max(width, height);
            m_Height = std::min(width, height);
            break;
        case kPortrait:
        case kPortraitUpsideDown:
            m_Width = std::min(width, height);
            m_Height = std::max(width, height);
            break;
        default:
            break;
    }
    SetRenderWindowRect(Rectf(0.0f, 0.0f, float(m_Width), float(m_Height)));
    return true;
}

Resolution ScreenManagerIPhone::GetCurrentResolution() const
{
    return Resolution{m_Width, m_Height, kRefreshRate};
}

int ScreenManagerIPhone::GetSleepTimeout() const
{
    // A timeout of 30 set by a script therefore reads back as 15.
    return IsIdleTimerEnabled() ? kIdleTimerSleepTimeout : kSleepTimeoutNever;
}

void ScreenManagerIPhone::SetSleepTimeout(int timeout)
{
    SetIdleTimerEnabled(timeout != kSleepTimeoutNever);
}

float ScreenManagerIPhone::GetDPI() const
{
    return VornaGetScreenDPI();
}

void ScreenManagerIPhone::SetScreenOrientation(int orientation)
{
    if (orientation < kScreenOrientationUnknown || orientation > kAutoRotation || orientation == m_Orientation)
        return;
    // Must be set before the size is applied, because SetResolutionImmediate orders the sides by
    // m_Orientation.
    m_Orientation = orientation;
    // -1 marks a side without a pending request; each side falls back separately.
    const int width = m_RequestedWidth != -1 ? m_RequestedWidth : m_Width;
    const int height = m_RequestedHeight != -1 ? m_RequestedHeight : m_Height;
    SetResolutionImmediate(width, height, true, kRefreshRate);
}

void InstallScreenManagerIPhone()
{
    SetScreenManagerFactory(&MakeScreenManagerIPhone);
}

ScreenManagerIPhone* GetScreenManagerIPhone()
{
    return dynamic_cast<ScreenManagerIPhone*>(GetScreenManager());
}
