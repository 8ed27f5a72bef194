#include "Kits/Host/HostWindow.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Kits/Host/HostFormat.h"
#include "Kits/Host/HostGLMessages.h"

namespace
{
template <class... Args>
void SetError(std::string* error, const char* format, Args... args)
{
    if (error != nullptr)
        *error = HostFormatText(format, args...);
}

// --- Input ---

enum Arrow : uint8_t
{
    kArrowLeft = 1u << 0,
    kArrowRight = 1u << 1,
    kArrowUp = 1u << 2,
    kArrowDown = 1u << 3,
};

uint8_t ArrowForScancode(int scancode)
{
    switch (scancode)
    {
        case SDL_SCANCODE_LEFT: return kArrowLeft;
        case SDL_SCANCODE_RIGHT: return kArrowRight;
        case SDL_SCANCODE_UP: return kArrowUp;
        case SDL_SCANCODE_DOWN: return kArrowDown;
        default: return 0;
    }
}

float Axis(uint8_t held, uint8_t negative, uint8_t positive)
{
    return ((held & positive) ? kHostWindowTiltPerKey : 0.0f) - ((held & negative) ? kHostWindowTiltPerKey : 0.0f);
}
}  // namespace

HostWindowInput::HostWindowInput(float scale, uint32_t windowID)
    : m_Scale(scale > 0.0f ? scale : 1.0f), m_WindowID(windowID)
{
}

void HostWindowInput::SendTilt(HostWindowEventSink& sink) const
{
    const float x = Axis(m_HeldArrows, kArrowLeft, kArrowRight);
    const float y = Axis(m_HeldArrows, kArrowDown, kArrowUp);
    sink.OnAcceleration(x, y, -std::sqrt(std::fmax(0.0f, 1.0f - x * x - y * y)));
}

bool HostWindowInput::TranslateArrow(int scancode, bool down, HostWindowEventSink& sink)
{
    const uint8_t arrow = ArrowForScancode(scancode);
    if (arrow == 0)
        return false;
    const uint8_t held = down ? uint8_t(m_HeldArrows | arrow) : uint8_t(m_HeldArrows & ~arrow);
    if (held == m_HeldArrows)
        return false;
    m_HeldArrows = held;
    SendTilt(sink);
    return true;
}

bool HostWindowInput::Translate(const SDL_Event& event, HostWindowEventSink& sink)
{
    switch (event.type)
    {
        case SDL_QUIT:
            sink.OnQuit();
            return true;

        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            const SDL_MouseButtonEvent& button = event.button;
            if (button.button != SDL_BUTTON_LEFT || !ForWindow(button.windowID))
                return false;
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            // A press while the finger is down (a lost release) or a release
            // without a press (pressed outside the window) has no touch to
            // begin or end.
            if (down == m_FingerDown)
                return false;
            m_FingerDown = down;
            m_TapCount = button.clicks > 0 ? button.clicks : 1;
            m_LastX = float(button.x) / m_Scale;
            m_LastY = float(button.y) / m_Scale;
            sink.OnTouch(0, down ? HostWindowTouchPhase::Began : HostWindowTouchPhase::Ended, m_LastX, m_LastY,
                         m_TapCount);
            return true;
        }

        case SDL_MOUSEMOTION:
        {
            const SDL_MouseMotionEvent& motion = event.motion;
            if (!m_FingerDown || !ForWindow(motion.windowID))
                return false;
            const float x = float(motion.x) / m_Scale;
            const float y = float(motion.y) / m_Scale;
            if (x == m_LastX && y == m_LastY)
                return false;
            m_LastX = x;
            m_LastY = y;
            sink.OnTouch(0, HostWindowTouchPhase::Moved, x, y, m_TapCount);
            return true;
        }

        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (event.key.repeat != 0 || !ForWindow(event.key.windowID))
                return false;
            return TranslateArrow(event.key.keysym.scancode, event.type == SDL_KEYDOWN, sink);

        case SDL_WINDOWEVENT:
        {
            if (!ForWindow(event.window.windowID))
                return false;
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            {
                sink.OnQuit();
                return true;
            }
            if (event.window.event != SDL_WINDOWEVENT_FOCUS_LOST)
                return false;
            // Releases that happen elsewhere never reach us: end what is held,
            // or the finger stays down and the device stays tilted for good.
            bool meant = false;
            if (m_FingerDown)
            {
                m_FingerDown = false;
                sink.OnTouch(0, HostWindowTouchPhase::Cancelled, m_LastX, m_LastY, m_TapCount);
                meant = true;
            }
            if (m_HeldArrows != 0)
            {
                m_HeldArrows = 0;
                SendTilt(sink);
                meant = true;
            }
            return meant;
        }

        default:
            return false;
    }
}

// --- Window ---

namespace
{
constexpr const char kBlitVertexShader[] = R"(
attribute vec2 a_position;
varying vec2 v_uv;
void main()
{
    v_uv = a_position * 0.5 + 0.5;
    gl_Position = vec4(a_position, 0.0, 1.0);
}
)";

constexpr const char kBlitFragmentShader[] = R"(
precision mediump float;
uniform sampler2D u_frame;
varying vec2 v_uv;
void main()
{
    gl_FragColor = texture2D(u_frame, v_uv);
}
)";

GLuint CompileShader(GLenum kind, const char* source, std::string* error)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return shader;
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    SetError(error, kHostWindowContextFailedFormat, log);
    glDeleteShader(shader);
    return 0;
}

// Makes the window's context current for a scope and puts back what was
// current before, as HostGLContextScope does for the host's contexts.
class WindowContextScope
{
public:
    explicit WindowContextScope(HostWindow& window) : m_Previous(HostGLCurrentState::Capture())
    {
        m_Current = window.MakeCurrent();
    }
    ~WindowContextScope() { m_Previous.Restore(); }
    bool IsCurrent() const { return m_Current; }

private:
    HostGLCurrentState m_Previous;
    bool m_Current = false;
};
}  // namespace

std::unique_ptr<HostWindow> HostWindow::Open(const HostWindowOptions& options, std::string* error)
{
    if (options.widthPixels <= 0 || options.heightPixels <= 0)
    {
        SetError(error, kHostWindowBadSizeFormat, options.widthPixels, options.heightPixels);
        return nullptr;
    }
    // The host's display is opened first: it keeps Mesa's EGL vendor loaded
    // for the process, so that SDL's display comes and goes with the window
    // without loading and tearing down the driver each time. A window can do
    // without it, so its failure is not the window's.
    HostGLOpenDisplay();
    // Our contexts are EGL contexts, and the scopes put back EGL state; GLX
    // would serve the window from a second world they cannot see.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    std::unique_ptr<HostWindow> window(new HostWindow());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        SetError(error, kHostWindowVideoInitFailedFormat, SDL_GetError());
        return nullptr;
    }
    window->m_VideoStarted = true;

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    const Uint32 flags = SDL_WINDOW_OPENGL | (options.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    window->m_Window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        options.widthPixels, options.heightPixels, flags);
    if (window->m_Window == nullptr)
    {
        SetError(error, kHostWindowCreateFailedFormat, SDL_GetError());
        return nullptr;
    }
    window->m_Width = options.widthPixels;
    window->m_Height = options.heightPixels;
    window->m_Scale = options.scale > 0.0f ? options.scale : 1.0f;
    window->m_Input = HostWindowInput(window->m_Scale, SDL_GetWindowID(window->m_Window));

    const HostGLCurrentState previous = HostGLCurrentState::Capture();
    window->m_GLContext = SDL_GL_CreateContext(window->m_Window);
    if (window->m_GLContext == nullptr)
    {
        SetError(error, kHostWindowContextFailedFormat, SDL_GetError());
        previous.Restore();
        return nullptr;
    }
    // SDL leaves the new context current; its EGL state is what MakeCurrent
    // must come back to.
    window->m_State = HostGLCurrentState::Capture();
    if (window->m_State.context != window->m_GLContext)
    {
        SetError(error, "%s", kHostWindowNotEGL);
        previous.Restore();
        return nullptr;
    }
    const bool made = window->CreateBlitResources(error);
    previous.Restore();
    if (!made)
        return nullptr;
    return window;
}

HostWindow::~HostWindow()
{
    if (m_GLContext != nullptr)
    {
        const HostGLCurrentState previous = HostGLCurrentState::Capture();
        {
            WindowContextScope scope(*this);
            if (scope.IsCurrent())
                DestroyBlitResources();
        }
        // SDL releases the thread's context when it believes its own current,
        // which after the scope it does; put back what the caller had.
        SDL_GL_DeleteContext(m_GLContext);
        if (previous.context != m_GLContext)
            previous.Restore();
    }
    if (m_Window != nullptr)
        SDL_DestroyWindow(m_Window);
    if (m_VideoStarted)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

uint32_t HostWindow::GetWindowID() const
{
    return SDL_GetWindowID(m_Window);
}

bool HostWindow::MakeCurrent()
{
    // SDL skips the switch when it believes the context current already, and
    // a restored scope may have changed EGL's state behind its back; so tell
    // SDL (it needs the window current to swap), then make sure of EGL.
    SDL_GL_MakeCurrent(m_Window, m_GLContext);
    if (HostGLCurrentState::Capture() == m_State)
        return true;
    return m_State.Restore();
}

bool HostWindow::CreateBlitResources(std::string* error)
{
    GLuint vertex = CompileShader(GL_VERTEX_SHADER, kBlitVertexShader, error);
    GLuint fragment = vertex ? CompileShader(GL_FRAGMENT_SHADER, kBlitFragmentShader, error) : 0;
    if (fragment == 0)
    {
        glDeleteShader(vertex);
        return false;
    }
    m_Program = glCreateProgram();
    glAttachShader(m_Program, vertex);
    glAttachShader(m_Program, fragment);
    glBindAttribLocation(m_Program, 0, "a_position");
    glLinkProgram(m_Program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(m_Program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        char log[512] = {};
        glGetProgramInfoLog(m_Program, sizeof(log), nullptr, log);
        SetError(error, kHostWindowContextFailedFormat, log);
        return false;
    }
    glUseProgram(m_Program);
    glUniform1i(glGetUniformLocation(m_Program, "u_frame"), 0);

    const float corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    glGenBuffers(1, &m_VertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);

    glGenTextures(1, &m_Texture);
    glBindTexture(GL_TEXTURE_2D, m_Texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return glGetError() == GL_NO_ERROR;
}

void HostWindow::DestroyBlitResources()
{
    glDeleteTextures(1, &m_Texture);
    glDeleteBuffers(1, &m_VertexBuffer);
    glDeleteProgram(m_Program);
    m_Texture = m_VertexBuffer = m_Program = 0;
}

bool HostWindow::PresentPixels(const uint8_t* rgba, int width, int height)
{
    if (rgba == nullptr || width <= 0 || height <= 0)
        return false;
    WindowContextScope scope(*this);
    if (!scope.IsCurrent())
        return false;

    // The window's context is ours alone, so the blit's state stays set
    // between frames; only what a frame changes is set again.
    glBindTexture(GL_TEXTURE_2D, m_Texture);
    if (width != m_TextureWidth || height != m_TextureHeight)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        m_TextureWidth = width;
        m_TextureHeight = height;
    }
    else
    {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(m_Window, &drawableWidth, &drawableHeight);
    glViewport(0, 0, drawableWidth, drawableHeight);
    glUseProgram(m_Program);
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    const bool drawn = glGetError() == GL_NO_ERROR;
    SDL_GL_SwapWindow(m_Window);
    return drawn;
}

bool HostWindow::PresentFramebuffer(HostGLContext& source, uint32_t framebuffer, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    // PERF: a copy through the CPU each frame; the window's display cannot
    // share the frame's texture with the host's contexts.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4u);
    {
        HostGLContextScope scope(source);
        if (!scope.IsCurrent())
            return false;
        // Binding a name the context never made would make it one.
        if (framebuffer != 0 && !glIsFramebuffer(framebuffer))
            return false;
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // Completeness, not glGetError: the error flag is the caller's, who
        // may not have looked at it yet.
        const bool read = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Rows of 4-byte pixels meet any pack alignment, so the context's
        // own setting stays as it is.
        if (read)
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
        if (!read)
            return false;
    }
    return PresentPixels(pixels.data(), width, height);
}

bool HostWindow::Swap()
{
    WindowContextScope scope(*this);
    if (!scope.IsCurrent())
        return false;
    SDL_GL_SwapWindow(m_Window);
    return true;
}

int HostWindow::PumpEvents(HostWindowEventSink& sink)
{
    int meant = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (m_Input.Translate(event, sink))
            ++meant;
    return meant;
}
