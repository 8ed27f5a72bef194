#pragma once
// HostWindow: the window the player shows its frames in when it runs with a
// window, over SDL2 with an OpenGL ES 2.0 context on EGL. The engine renders
// in the host's own contexts (HostGLContext), which live on another EGL
// display and cannot share objects with the window's; presentation therefore
// copies a frame's pixels into the window, draws them scaled onto its whole
// drawable and swaps.
//
// The window also stands in for the device's touch screen and tilt sensor:
// the left mouse button is one finger, and the arrow keys tilt the device.
// Everything here runs on the main thread (SDL's video thread).
#include <cstdint>
#include <memory>
#include <string>

#include "Kits/Host/HostGLContext.h"

union SDL_Event;
struct SDL_Window;

enum class HostWindowTouchPhase
{
    Began,
    Moved,
    Ended,
    /// The window lost the input focus while the finger was down.
    Cancelled,
};

/// Where the window's input goes. Positions are in points from the window's
/// top-left corner (window pixels divided by the window's scale).
class HostWindowEventSink
{
public:
    virtual ~HostWindowEventSink() = default;
    /// finger is 0, the mouse's one finger; tapCount is 1 for a single click,
    /// 2 for a double click and so on.
    virtual void OnTouch(int finger, HostWindowTouchPhase phase, float xPoints, float yPoints, int tapCount) = 0;
    /// Acceleration in units of gravity, device axes (x to the right, y to the
    /// top edge, z out of the screen): (0, 0, -1) lies level, face up.
    virtual void OnAcceleration(float x, float y, float z) = 0;
    /// The user asked the application to end (the window's close button).
    virtual void OnQuit() = 0;
};

/// The tilt an arrow key gives on its axis: left -x, right +x, up +y (as if
/// the top edge were lowered), down -y. z takes the rest of one gravity, so
/// the vector stays of length 1: one key gives z = -0.866, two (up and left,
/// say) give z = -0.707. Opposite keys cancel; no key is level, (0, 0, -1).
inline constexpr float kHostWindowTiltPerKey = 0.5f;

/// Turns SDL events into touches, tilt and quit requests. It keeps what it
/// needs between events: whether the finger is down, which arrows are held.
/// Pure translation: no window or video subsystem is needed to use it.
class HostWindowInput
{
public:
    /// scale: window pixels per point. windowID: the SDL window whose events
    /// count; 0 takes every window's.
    explicit HostWindowInput(float scale = 1.0f, uint32_t windowID = 0);

    /// Hands what the event means to the sink; false for an event that means
    /// nothing here (a key repeat, a motion with no button down, another
    /// window's event).
    bool Translate(const SDL_Event& event, HostWindowEventSink& sink);

    bool IsFingerDown() const { return m_FingerDown; }

private:
    bool TranslateArrow(int scancode, bool down, HostWindowEventSink& sink);
    void SendTilt(HostWindowEventSink& sink) const;
    bool ForWindow(uint32_t windowID) const { return m_WindowID == 0 || windowID == m_WindowID; }

    float m_Scale;
    uint32_t m_WindowID;
    bool m_FingerDown = false;
    int m_TapCount = 0;          // of the touch in progress
    float m_LastX = 0.0f;        // points, the touch's latest position
    float m_LastY = 0.0f;
    uint8_t m_HeldArrows = 0;    // one bit per arrow key, see the .cpp
};

struct HostWindowOptions
{
    std::string title = "Vorna";
    int widthPixels = 640;
    int heightPixels = 960;
    /// Pixels per point, for the touch positions.
    float scale = 2.0f;
    bool visible = true;
};

class HostWindow
{
public:
    /// Starts SDL's video subsystem (SDL_VIDEODRIVER picks the driver, e.g.
    /// "offscreen" for tests) and opens the window with its context. Null,
    /// with the reason in error, when any step fails.
    static std::unique_ptr<HostWindow> Open(const HostWindowOptions& options, std::string* error = nullptr);
    /// Closes the window and stops the video subsystem again (SDL counts).
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    int GetWidthPixels() const { return m_Width; }
    int GetHeightPixels() const { return m_Height; }
    float GetScale() const { return m_Scale; }
    uint32_t GetWindowID() const;
    SDL_Window* GetSDLWindow() const { return m_Window; }

    /// Makes the window's context current on the calling thread; afterwards
    /// GL draws into the window's back buffer.
    bool MakeCurrent();
    /// The thread state MakeCurrent sets up.
    const HostGLCurrentState& GetCurrentState() const { return m_State; }

    /// Shows a frame: rgba holds width x height pixels, 4 bytes each, rows
    /// from the bottom up as glReadPixels gives them. They are drawn scaled
    /// onto the whole window, and the window swaps. The calling thread's
    /// current context is the same afterwards.
    bool PresentPixels(const uint8_t* rgba, int width, int height);
    /// Shows what a framebuffer of the source context holds (0 for its
    /// pbuffer): reads width x height pixels from it in that context, then
    /// PresentPixels.
    bool PresentFramebuffer(HostGLContext& source, uint32_t framebuffer, int width, int height);
    /// Swaps what the window's context drew itself.
    bool Swap();

    /// Takes every waiting SDL event and hands those of this window to the
    /// sink; returns how many meant something.
    int PumpEvents(HostWindowEventSink& sink);

private:
    HostWindow() = default;
    bool CreateBlitResources(std::string* error);
    void DestroyBlitResources();

    SDL_Window* m_Window = nullptr;
    void* m_GLContext = nullptr;  // SDL_GLContext, an EGLContext
    HostGLCurrentState m_State;
    int m_Width = 0;
    int m_Height = 0;
    float m_Scale = 1.0f;
    HostWindowInput m_Input;
    // The blit: one program drawing one texture over the whole drawable.
    uint32_t m_Program = 0;
    uint32_t m_Texture = 0;
    uint32_t m_VertexBuffer = 0;
    int m_TextureWidth = 0;
    int m_TextureHeight = 0;
    bool m_VideoStarted = false;
};
