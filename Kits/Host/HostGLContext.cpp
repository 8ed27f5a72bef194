#include "Kits/Host/HostGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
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

void SetErrorText(std::string* error, const char* text)
{
    if (error != nullptr)
        *error = text;
}

// The display is opened once and kept for the process: Mesa hands back the
// same display for the same platform anyway, and terminating it under a
// context another part of the process still holds would pull the rug.
struct Display
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    std::string failure;  // empty when the display is usable
};

EGLConfig ChooseConfig(EGLDisplay display)
{
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                 EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                                 EGL_DEPTH_SIZE,   24,              EGL_STENCIL_SIZE,    8,
                                 EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, nullptr, 0, &count) || count <= 0)
        return nullptr;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (!eglChooseConfig(display, attributes, configs.data(), count, &count) || count <= 0)
        return nullptr;
    // The list comes deepest colour first; read-backs expect exactly 8 bits a
    // channel, so prefer that over a 10-bit config.
    for (EGLint i = 0; i < count; ++i)
    {
        EGLint red = 0, green = 0, blue = 0, alpha = 0;
        eglGetConfigAttrib(display, configs[size_t(i)], EGL_RED_SIZE, &red);
        eglGetConfigAttrib(display, configs[size_t(i)], EGL_GREEN_SIZE, &green);
        eglGetConfigAttrib(display, configs[size_t(i)], EGL_BLUE_SIZE, &blue);
        eglGetConfigAttrib(display, configs[size_t(i)], EGL_ALPHA_SIZE, &alpha);
        if (red == 8 && green == 8 && blue == 8 && alpha == 8)
            return configs[size_t(i)];
    }
    return configs[0];
}

Display OpenDisplay()
{
    Display result;
    // The platform is chosen by the client extension string; asking
    // eglGetProcAddress would hand back a stub for any name.
    if (!HostExtensionListHas(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless") ||
        !HostExtensionListHas(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_platform_base"))
    {
        result.failure = kHostGLNoSurfacelessPlatform;
        return result;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display =
        getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY)
    {
        SetError(&result.failure, kHostGLNoDisplayFormat, unsigned(eglGetError()));
        return result;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
    {
        SetError(&result.failure, kHostGLInitializeFailedFormat, unsigned(eglGetError()));
        return result;
    }
    result.config = ChooseConfig(display);
    if (result.config == nullptr)
    {
        result.failure = kHostGLNoConfig;
        return result;
    }
    result.display = display;
    return result;
}

const Display& GetDisplay()
{
    static const Display display = OpenDisplay();
    return display;
}

// The live host contexts, so that the current EGL context can be mapped back
// to its owner. Any thread may ask.
std::mutex g_ContextsMutex;
std::vector<HostGLContext*> g_Contexts;

void RegisterContext(HostGLContext* context)
{
    std::lock_guard lock(g_ContextsMutex);
    g_Contexts.push_back(context);
}

void UnregisterContext(HostGLContext* context)
{
    std::lock_guard lock(g_ContextsMutex);
    g_Contexts.erase(std::remove(g_Contexts.begin(), g_Contexts.end(), context), g_Contexts.end());
}

// The calling thread's current EGL context as this file last made or saw it.
// Every EGL entry point costs a system call under the dispatch library (its
// fork check), and the shell asks IsCurrent several times a frame; every
// switch the kit makes goes through the functions below, which keep this up
// to date. Unknown until the thread's first switch or capture.
thread_local void* t_CurrentContext = nullptr;
thread_local bool t_CurrentKnown = false;

void NoteCurrent(void* context)
{
    t_CurrentContext = context;
    t_CurrentKnown = true;
}

void NoteCurrentUnknown()
{
    t_CurrentKnown = false;
}
}  // namespace

// --- Thread state ---

HostGLCurrentState HostGLCurrentState::Capture()
{
    HostGLCurrentState state;
    state.context = eglGetCurrentContext();
    NoteCurrent(state.context);
    if (state.context == EGL_NO_CONTEXT)
        return HostGLCurrentState{};
    state.display = eglGetCurrentDisplay();
    state.drawSurface = eglGetCurrentSurface(EGL_DRAW);
    state.readSurface = eglGetCurrentSurface(EGL_READ);
    return state;
}

bool HostGLCurrentState::Restore() const
{
    bool restored = true;
    if (context == EGL_NO_CONTEXT)
    {
        EGLDisplay current = eglGetCurrentDisplay();
        if (current != EGL_NO_DISPLAY)
            restored = eglMakeCurrent(current, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
    }
    else
    {
        restored = eglMakeCurrent(display, drawSurface, readSurface, context) == EGL_TRUE;
    }
    if (restored)
        NoteCurrent(context);
    else
        NoteCurrentUnknown();
    return restored;
}

// --- Extensions ---

bool HostExtensionListHas(const char* list, const char* name)
{
    if (list == nullptr || name == nullptr || *name == '\0')
        return false;
    const size_t length = std::strlen(name);
    for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length)
    {
        const bool startsToken = at == list || at[-1] == ' ';
        const bool endsToken = at[length] == ' ' || at[length] == '\0';
        if (startsToken && endsToken)
            return true;
    }
    return false;
}

bool HostGLOpenDisplay(std::string* error)
{
    const Display& display = GetDisplay();
    if (!display.failure.empty())
    {
        SetErrorText(error, display.failure.c_str());
        return false;
    }
    return true;
}

bool HostEGLHasExtension(const char* name)
{
    const Display& display = GetDisplay();
    if (display.display == EGL_NO_DISPLAY)
        return false;
    return HostExtensionListHas(eglQueryString(display.display, EGL_EXTENSIONS), name);
}

bool HostGLHasExtension(const char* name)
{
    if (eglGetCurrentContext() == EGL_NO_CONTEXT)
        return false;
    return HostExtensionListHas(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

// --- Contexts ---

struct HostGLContext::ShareGroup
{
};

HostGLContext::HostGLContext(int apiLevel, void* context, void* surface, std::shared_ptr<ShareGroup> shareGroup)
    : m_APILevel(apiLevel), m_Context(context), m_Surface(surface), m_ShareGroup(std::move(shareGroup))
{
    RegisterContext(this);
}

HostGLContext::~HostGLContext()
{
    UnregisterContext(this);
    EGLDisplay display = GetDisplay().display;
    if (IsCurrent())
    {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        NoteCurrent(nullptr);
    }
    eglDestroySurface(display, m_Surface);
    eglDestroyContext(display, m_Context);
}

std::unique_ptr<HostGLContext> HostGLContext::Create(int apiLevel, const HostGLContext* shareContext, std::string* error)
{
    if (apiLevel != kAPILevel)
    {
        SetError(error, kHostGLUnsupportedAPILevelFormat, apiLevel);
        return nullptr;
    }
    if (shareContext != nullptr && shareContext->GetAPILevel() != apiLevel)
    {
        SetError(error, kHostGLShareLevelMismatchFormat, apiLevel, shareContext->GetAPILevel());
        return nullptr;
    }
    // llvmpipe frees its binned scene at every finish and allocates it again
    // at the next draw. glibc's trim threshold moves with the sizes freed, so
    // in some heap states the freed top of the heap goes back to the kernel at
    // each frame and the next frame faults it in again, which then costs more
    // than the drawing. Fixed thresholds keep it mapped: a fixed trim
    // threshold also fixes the mmap threshold, which would otherwise stay at
    // 128 KB and map and unmap every large block of each frame.
    static std::once_flag fixMallocThresholds;
    std::call_once(fixMallocThresholds, [] {
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    });
    if (!HostGLOpenDisplay(error))
        return nullptr;
    const Display& display = GetDisplay();

    // The bound API is per thread; a thread that never asked is on ES, but
    // one that bound desktop GL for something else would get the wrong kind.
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, apiLevel, EGL_NONE};
    EGLContext share = shareContext ? EGLContext(shareContext->m_Context) : EGL_NO_CONTEXT;
    EGLContext context = eglCreateContext(display.display, display.config, share, contextAttributes);
    if (context == EGL_NO_CONTEXT)
    {
        SetError(error, kHostGLCreateContextFailedFormat, unsigned(eglGetError()));
        return nullptr;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, kPbufferSize, EGL_HEIGHT, kPbufferSize, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display.display, display.config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE)
    {
        SetError(error, kHostGLCreateSurfaceFailedFormat, unsigned(eglGetError()));
        eglDestroyContext(display.display, context);
        return nullptr;
    }
    std::shared_ptr<ShareGroup> group = shareContext ? shareContext->m_ShareGroup : std::make_shared<ShareGroup>();
    return std::unique_ptr<HostGLContext>(new HostGLContext(apiLevel, context, surface, std::move(group)));
}

const void* HostGLContext::GetShareGroup() const
{
    return m_ShareGroup.get();
}

void* HostGLContext::GetNativeDisplay() const
{
    return GetDisplay().display;
}

HostGLCurrentState HostGLContext::GetCurrentState() const
{
    return HostGLCurrentState{GetDisplay().display, m_Context, m_Surface, m_Surface};
}

bool HostGLContext::MakeCurrent(std::string* error)
{
    if (eglMakeCurrent(GetDisplay().display, m_Surface, m_Surface, m_Context) == EGL_TRUE)
    {
        NoteCurrent(m_Context);
        return true;
    }
    NoteCurrentUnknown();
    SetError(error, kHostGLMakeCurrentFailedFormat, unsigned(eglGetError()));
    return false;
}

bool HostGLContext::IsCurrent() const
{
    if (!t_CurrentKnown)
        NoteCurrent(eglGetCurrentContext());
    return t_CurrentContext == m_Context;
}

HostGLContext* HostGLContext::GetCurrent()
{
    EGLContext current = eglGetCurrentContext();
    if (current == EGL_NO_CONTEXT)
        return nullptr;
    std::lock_guard lock(g_ContextsMutex);
    for (HostGLContext* context : g_Contexts)
        if (context->m_Context == current)
            return context;
    return nullptr;
}

void HostGLContext::ClearCurrent()
{
    HostGLCurrentState{}.Restore();
}

// --- Scope ---

HostGLContextScope::HostGLContextScope(HostGLContext& context) : m_Previous(HostGLCurrentState::Capture())
{
    if (m_Previous == context.GetCurrentState())
    {
        m_Current = true;
        return;
    }
    m_Switched = true;
    m_Current = context.MakeCurrent();
}

HostGLContextScope::~HostGLContextScope()
{
    if (m_Switched)
        m_Previous.Restore();
}
