#pragma once
// ScreenManager: the player's view of the screen. It holds the size rendering
// uses, a resolution change requested during a frame (applied at the frame's
// end), the full-screen flag, the orientation with the orientations that
// auto-rotation may choose, and the cursor flags.
//
// One instance lives from InitScreenManager to ReleaseScreenManager. The
// base answers as a screen that cannot change anything; the platform derives
// its own class, overrides the virtual operations that touch the device and
// installs a factory for it before engine initialisation.
//
// Main thread only.
#include <cstdint>
#include <memory>

/// Screen orientation codes, as the shell and the scripts use them.
enum ScreenOrientation : int32_t
{
    kScreenOrientationUnknown = 0,
    kPortrait = 1,
    kPortraitUpsideDown = 2,
    kLandscapeLeft = 3,
    kLandscapeRight = 4,
    kAutoRotation = 5,
};

/// The allowed-orientation bit of an orientation code 1 to 4.
constexpr int32_t OrientationBit(int32_t orientation)
{
    return int32_t(1) << (orientation - 1);
}

struct Resolution
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
};

class ScreenManager
{
public:
    ScreenManager() = default;
    virtual ~ScreenManager() = default;
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;

    // --- Virtual operations: the platform's class overrides what touches the device ---

    /// Applies the pending request; the player loop calls it once per frame,
    /// after presentation. A size request is cleared whether or not the size
    /// was accepted; a full-screen request without a size becomes a
    /// SetFullscreen at the current size.
    virtual void ApplyRequestedResolution();
    /// Changes the size now. True when the change was made; the base cannot
    /// change anything and answers false.
    virtual bool SetResolutionImmediate(int width, int height, bool fullscreen, int refreshRate);
    /// The current size; the base knows no refresh rate (0).
    virtual Resolution GetCurrentResolution() const;
    virtual bool GetShowCursor() const { return true; }
    virtual void SetShowCursor(bool /*show*/) {}
    virtual bool GetLockCursor() const { return false; }
    virtual void SetLockCursor(bool /*lock*/) {}
    /// -1: the screen never dims.
    virtual int GetSleepTimeout() const { return -1; }
    virtual void SetSleepTimeout(int /*timeout*/) {}
    virtual bool GetCursorInWindow() const { return m_CursorInWindow; }
    /// Stores the flag and re-applies the cursor's visibility, which a
    /// platform may tie to the window the cursor is in.
    virtual void SetCursorInWindow(bool inWindow);
    virtual int GetWidth() const { return m_Width; }
    virtual int GetHeight() const { return m_Height; }
    /// 0 when the device does not say.
    virtual float GetDPI() const { return 0.0f; }
    virtual bool IsFullScreen() const { return m_FullScreen; }
    virtual int GetScreenOrientation() const { return m_Orientation; }
    virtual void SetScreenOrientation(int orientation) { m_Orientation = orientation; }

    // --- Requests ---

    /// Stores a request for the end of the frame; -1 in a field means "not
    /// requested". Replaces an earlier request of the same frame field by
    /// field. fullscreen: -1 none, 0 windowed, 1 full screen.
    void RequestResolution(int width, int height, int fullscreen, int refreshRate);
    /// Changes only the full-screen state, at the current size, and only
    /// when it differs from the current state.
    void SetFullscreen(bool fullscreen);

    int GetRequestedWidth() const { return m_RequestedWidth; }
    int GetRequestedHeight() const { return m_RequestedHeight; }
    int GetRequestedFullscreen() const { return m_RequestedFullscreen; }
    int GetRequestedRefreshRate() const { return m_RequestedRefreshRate; }

    // --- Cursor ---

    /// Clearing it also unlocks the cursor (pause and shutdown do so).
    void SetAllowCursorLock(bool allow);
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }
    /// Whether a mouse position (in pixels, origin bottom left) lies on the
    /// screen; both edges count as inside.
    bool IsMousePositionInside(float x, float y) const;
    /// The player loop's per-frame check: SetCursorInWindow with whether the
    /// mouse position lies on the screen.
    void UpdateCursorInWindow(float mouseX, float mouseY);

    // --- Orientation ---

    /// Rebuilds the allowed-orientation bits from the player settings'
    /// four auto-rotation flags, telling the shell after each one.
    void EnableOrientationsFromPlayerSettings();
    /// Sets one allowed-orientation bit from a flag and tells the shell that
    /// the allowed orientations changed.
    void SetAllowedOrientation(int orientation, bool allowed);
    /// Maps the player settings' default orientation (0 portrait,
    /// 1 portrait upside down, 2 landscape right, 3 landscape left) to the
    /// requested orientation; other values change nothing.
    void SetRequestedOrientationFromSettings(int defaultOrientation);
    int GetAllowedOrientations() const { return m_AllowedOrientations; }
    bool IsOrientationAllowed(int orientation) const;
    int GetRequestedOrientation() const { return m_RequestedOrientation; }
    void SetRequestedOrientation(int orientation) { m_RequestedOrientation = orientation; }

protected:
    int32_t m_RequestedWidth = -1;        // -1: no request
    int32_t m_RequestedHeight = -1;       // -1: no request
    int32_t m_RequestedFullscreen = -1;   // -1 none, 0 windowed, 1 full screen
    int32_t m_RequestedRefreshRate = -1;  // -1: none
    bool m_AllowCursorLock = true;
    bool m_CursorInWindow = false;
    bool m_FullScreen = false;
    int32_t m_Width = 0;                         // pixels
    int32_t m_Height = 0;                        // pixels
    int32_t m_AllowedOrientations = 0;           // OrientationBit of each allowed orientation
    int32_t m_Orientation = kPortrait;           // ScreenOrientation
    int32_t m_RequestedOrientation = kScreenOrientationUnknown;  // what the shell should present
};

// --- The global instance ---

using ScreenManagerFactory = std::unique_ptr<ScreenManager> (*)();
/// The platform's screen-manager class, made by InitScreenManager. Null (the
/// default) makes the base class.
void SetScreenManagerFactory(ScreenManagerFactory factory);
/// Creates the global instance (replacing any earlier one); engine
/// initialisation calls it before any other manager needs the screen.
void InitScreenManager();
/// Destroys the global instance; engine shutdown calls it.
void ReleaseScreenManager();
/// The global instance; null before InitScreenManager and after
/// ReleaseScreenManager.
ScreenManager* GetScreenManager();

/// The shell's notice that the allowed orientations changed, so that it asks
/// the platform to re-evaluate the interface orientation on its next frame.
/// Installed by the shell at start-up; null (the default) tells nobody.
using AutorotationCheckRequestHook = void (*)();
void SetAutorotationCheckRequestHook(AutorotationCheckRequestHook hook);
