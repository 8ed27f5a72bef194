#pragma once
// HostGLContext: the host's OpenGL ES contexts. They live on one process-wide
// EGL display on Mesa's surfaceless platform, so they need no window system
// and render real pixels (llvmpipe) that can be read back. Each context owns
// a small pbuffer to be current on; renderers draw into framebuffer objects
// of their own. Contexts made with a share context belong to its share group
// and see its textures, buffers, programs and renderbuffers.
//
// EGL state is per thread: a context is current on at most one thread, and
// GL objects are made on the main thread. Nothing here aborts; what cannot be
// made comes back as null with a text from HostGLMessages.h.
#include <memory>
#include <string>

/// The EGL state current on the calling thread: display, context and the draw
/// and read surfaces (EGL handles; all null when nothing is current). It is
/// captured and put back as a whole, so a context made current for a moment
/// hands the thread back exactly as found, whoever made the earlier context
/// current (SDL's window context, say).
struct HostGLCurrentState
{
    void* display = nullptr;
    void* context = nullptr;
    void* drawSurface = nullptr;
    void* readSurface = nullptr;

    static HostGLCurrentState Capture();
    /// Makes this state current again; with no context, releases the thread's
    /// current one. False when EGL refuses (a context destroyed since, say).
    bool Restore() const;
    bool operator==(const HostGLCurrentState&) const = default;
};

/// Whether a space-separated extension list (an EGL or GL extension string)
/// names the extension exactly; "GL_OES_depth" is not "GL_OES_depth24". A null
/// list names nothing.
bool HostExtensionListHas(const char* list, const char* name);

/// Opens the process-wide display the first time it is asked, and answers the
/// same way from then on. False, with the reason in error, when it cannot.
bool HostGLOpenDisplay(std::string* error = nullptr);
/// Whether the process-wide display's EGL extension string names the
/// extension (false when the display cannot be opened).
bool HostEGLHasExtension(const char* name);
/// Whether the GL extension string of the calling thread's current context
/// names the extension (false with no current context).
bool HostGLHasExtension(const char* name);

class HostGLContext
{
public:
    /// The one API level the host's contexts speak: OpenGL ES 2.0.
    static constexpr int kAPILevel = 2;
    /// The side of the square pbuffer each context is current on, in pixels.
    static constexpr int kPbufferSize = 16;

    /// A new context of the API level, in the share group of shareContext when
    /// one is given (it must have the same API level). Null, with the reason
    /// in error, for another API level or when EGL cannot make it.
    static std::unique_ptr<HostGLContext> Create(int apiLevel, const HostGLContext* shareContext = nullptr,
                                                 std::string* error = nullptr);
    /// Releases the context from the calling thread first when it is current
    /// there.
    ~HostGLContext();
    HostGLContext(const HostGLContext&) = delete;
    HostGLContext& operator=(const HostGLContext&) = delete;

    int GetAPILevel() const { return m_APILevel; }
    /// Contexts in one share group answer the same non-null identity.
    const void* GetShareGroup() const;

    /// Makes the context and its pbuffer current on the calling thread.
    /// False, with the reason in error, when EGL refuses.
    bool MakeCurrent(std::string* error = nullptr);
    /// Whether this context is the calling thread's current one. Answered from
    /// the switches made through this kit, without asking EGL; a switch made
    /// by calling EGL directly goes unseen until the next Capture.
    bool IsCurrent() const;
    /// The host context current on the calling thread; null when none is, or
    /// when the current EGL context is not one of ours (SDL's window context).
    static HostGLContext* GetCurrent();
    /// Leaves the calling thread without a current context.
    static void ClearCurrent();

    /// The EGL handles, for code that talks to EGL itself.
    void* GetNativeDisplay() const;
    void* GetNativeContext() const { return m_Context; }
    void* GetNativeSurface() const { return m_Surface; }
    /// The thread state MakeCurrent sets up.
    HostGLCurrentState GetCurrentState() const;

private:
    struct ShareGroup;
    HostGLContext(int apiLevel, void* context, void* surface, std::shared_ptr<ShareGroup> shareGroup);

    int m_APILevel;
    void* m_Context;  // EGLContext, owned
    void* m_Surface;  // EGLSurface (the pbuffer), owned
    std::shared_ptr<ShareGroup> m_ShareGroup;
};

/// Makes a context current for the scope's lifetime: it remembers what was
/// current, switches only when the context is not current already, and on
/// leaving (also while an exception passes) puts back what it found, again
/// only when it switched. Scopes nest.
class HostGLContextScope
{
public:
    explicit HostGLContextScope(HostGLContext& context);
    ~HostGLContextScope();
    HostGLContextScope(const HostGLContextScope&) = delete;
    HostGLContextScope& operator=(const HostGLContextScope&) = delete;

    /// Whether the scope's context is current (false when EGL refused it).
    bool IsCurrent() const { return m_Current; }

private:
    HostGLCurrentState m_Previous;
    bool m_Switched = false;
    bool m_Current = false;
};
