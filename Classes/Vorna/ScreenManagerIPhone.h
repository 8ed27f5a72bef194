#pragma once
// ScreenManagerIPhone: the player's screen manager on this platform. It knows
// the main surface's native size (set once the main GL context exists), keeps
// the rendering size in step with the orientation, refuses sizes the device
// cannot render into, and maps the scripts' sleep timeout onto the idle
// timer. Installed as the player's screen-manager class at start-up.
//
// Main thread only.
#include "Runtime/Player/ScreenManager.h"

class ScreenManagerIPhone : public ScreenManager
{
public:
    /// The sleep timeout reported while the idle timer runs, in seconds.
    static constexpr int kIdleTimerSleepTimeout = 15;
    /// The display's refresh rate.
    static constexpr int kRefreshRate = 60;

    /// Native and current size both become width x height. Called when the
    /// main GL context is created.
    void SetNativeSize(int width, int height);
    int GetNativeWidth() const { return m_NativeWidth; }
    int GetNativeHeight() const { return m_NativeHeight; }

    /// Takes the larger side as the width in landscape, the smaller in
    /// portrait; in any other orientation the size stays. Either way the
    /// render window rect becomes the current size. A size other than the
    /// native one (in either orientation) is refused, with a console line,
    /// when the device has no non-power-of-two render textures.
    bool SetResolutionImmediate(int width, int height, bool fullscreen, int refreshRate) override;
    /// The current size at 60 Hz.
    Resolution GetCurrentResolution() const override;
    /// 15 while the idle timer runs, -1 (never dims) while it is disabled.
    int GetSleepTimeout() const override;
    /// -1 disables the idle timer; any other value enables it.
    void SetSleepTimeout(int timeout) override;
    int GetWidth() const override { return m_Width; }
    int GetHeight() const override { return m_Height; }
    /// The shell's screen density.
    float GetDPI() const override;
    /// Ignores codes outside 0 to 5 and the current orientation; otherwise
    /// takes the orientation and applies the pending size (the current one
    /// where none is pending) again, full screen at 60 Hz.
    void SetScreenOrientation(int orientation) override;

private:
    bool IsNativeSize(int width, int height) const;

    int32_t m_NativeWidth = 0;   // 0 until the main surface exists
    int32_t m_NativeHeight = 0;
};

/// Makes ScreenManagerIPhone the class InitScreenManager creates.
void InstallScreenManagerIPhone();
/// The global screen manager when it is this platform's; null otherwise.
ScreenManagerIPhone* GetScreenManagerIPhone();
