/*
 * Keeps pending screen changes as plain fields until ApplyRequestedResolution turns them into
 * calls on the virtual operations, which a derived class can override to reach the device. Cursor
 * and orientation changes take effect at once in the stored flags, and each accepted change to the
 * allowed orientations also calls an installed hook. The factory, the hook and the single instance
 * are file-level state, so a factory has to be set before InitScreenManager runs to have any
 * effect on the instance it makes.
 */
#include "Runtime/Player/ScreenManager.h"

#include <iterator>

#include "Runtime/Player/PlayerSettings.h"

namespace
{
std::unique_ptr<ScreenManager> s_ScreenManager;
ScreenManagerFactory s_Factory = nullptr;
AutorotationCheckRequestHook s_AutorotationCheckRequest = nullptr;

void RequestAutorotationCheck()
{
    if (s_AutorotationCheckRequest != nullptr)
        s_AutorotationCheckRequest();
}
}  // namespace

// --- Requests ---

void ScreenManager::RequestResolution(int width, int height, int fullscreen, int refreshRate)
{
    m_RequestedWidth = width;
    m_RequestedHeight = height;
    m_RequestedFullscreen = fullscreen;
    m_RequestedRefreshRate = refreshRate;
}

void ScreenManager::ApplyRequestedResolution()
{
    if (m_RequestedWidth != -1 && m_RequestedHeight != -1)
    {
        // Cleared before the call, and whatever it answers: a refused size
        // must not be retried every frame.
        const int width = m_RequestedWidth;
        const int height = m_RequestedHeight;
        const bool fullscreen = m_RequestedFullscreen == 1;
        const int refreshRate = m_RequestedRefreshRate;
        m_RequestedWidth = -1;
        m_RequestedHeight = -1;
        m_RequestedFullscreen = -1;
        m_RequestedRefreshRate = -1;
        SetResolutionImmediate(width, height, fullscreen, refreshRate);
    }
    // After a size request this field is already -1, so the same request does not switch the mode
    // a second time. If only one dimension was given, say 800 and -1, the mode still changes here
    // and the 800 stays pending.
    if (m_RequestedFullscreen != -1)
    {
        const bool fullscreen = m_RequestedFullscreen != 0;
        m_RequestedFullscreen = -1;
        SetFullscreen(fullscreen);
    }
}

void ScreenManager::SetFullscreen(bool fullscreen)
{
    // Skipping an unchanged state avoids a needless resolution change. The result is dropped, and
    // m_FullScreen is not written here.
    if (IsFullScreen() != fullscreen)
        SetResolutionImmediate(GetWidth(), GetHeight(), fullscreen, 0);
}

bool ScreenManager::SetResolutionImmediate(int /*width*/, int /*height*/, bool /*fullscreen*/, int /*refreshRate*/)
{
    return false;
}

Resolution ScreenManager::GetCurrentResolution() const
{
    return Resolution{GetWidth(), GetHeight(), 0};
}

// --- Cursor ---

void ScreenManager::SetCursorInWindow(bool inWindow)
{
    m_CursorInWindow = inWindow;
    // The flag is stored first, so an override of SetShowCursor that reads it sees the new value.
    SetShowCursor(GetShowCursor());
}

void ScreenManager::SetAllowCursorLock(bool allow)
{
    m_AllowCursorLock = allow;
    // Allowing the lock again does not restore a lock released here.
    if (!allow)
        SetLockCursor(false);
}

bool ScreenManager::IsMousePositionInside(float x, float y) const
{
    return x >= 0.0f && x <= float(GetWidth()) && y >= 0.0f && y <= float(GetHeight());
}

void ScreenManager::UpdateCursorInWindow(float mouseX, float mouseY)
{
    SetCursorInWindow(IsMousePositionInside(mouseX, mouseY));
}

// --- Orientation ---

void ScreenManager::EnableOrientationsFromPlayerSettings()
{
    // The settings' own order, in which landscape right comes before
    // landscape left.
    static constexpr int kOrientationOfSetting[] = {kPortrait, kPortraitUpsideDown, kLandscapeRight, kLandscapeLeft};
    const PlayerSettings* settings = GetPlayerSettings();
    if (settings == nullptr)
        return;  // nothing loaded to take them from: keep what the shell set
    // Index 2, for example, is landscape right, code 4, and so controls bit 8.
    for (int index = 0; index < int(std::size(kOrientationOfSetting)); ++index)
        SetAllowedOrientation(kOrientationOfSetting[index], settings->GetAutorotationAllowed(index));
}

void ScreenManager::SetAllowedOrientation(int orientation, bool allowed)
{
    // Code 0 would shift by -1, which is undefined, and code 5 would set bit 16, which belongs to
    // no single orientation.
    if (orientation < kPortrait || orientation > kLandscapeRight)
        return;
    if (allowed)
        m_AllowedOrientations |= OrientationBit(orientation);
    else
        m_AllowedOrientations &= ~OrientationBit(orientation);
    // Sent even when the bit already had this value.
    RequestAutorotationCheck();
}

bool ScreenManager::IsOrientationAllowed(int orientation) const
{
    if (orientation < kPortrait || orientation > kLandscapeRight)
        return false;
    return (m_AllowedOrientations & OrientationBit(orientation)) != 0;
}

void ScreenManager::SetRequestedOrientationFromSettings(int defaultOrientation)
{
    // The settings list landscape right before landscape left; the
    // orientation codes have them the other way round.
    switch (defaultOrientation)
    {
        case 0: m_RequestedOrientation = kPortrait; break;
        case 1: m_RequestedOrientation = kPortraitUpsideDown; break;
        case 2: m_RequestedOrientation = kLandscapeRight; break;
        case 3: m_RequestedOrientation = kLandscapeLeft; break;
        default: break;
    }
}

// --- The global instance ---

void SetScreenManagerFactory(ScreenManagerFactory factory)
{
    s_Factory = factory;
}

void InitScreenManager()
{
    // The old instance is destroyed before the factory runs, so two never exist together and
    // GetScreenManager returns null meanwhile.
    s_ScreenManager.reset();
    s_ScreenManager = s_Factory != nullptr ? s_Factory() : std::make_unique<ScreenManager>();
}

void ReleaseScreenManager()
{
    s_ScreenManager.reset();
}

ScreenManager* GetScreenManager()
{
    return s_ScreenManager.get();
}

void SetAutorotationCheckRequestHook(AutorotationCheckRequestHook hook)
{
    s_AutorotationCheckRequest = hook;
}
