#pragma once
// The displays: one connection per usable screen (the main one and any
// external ones), each with a window on its screen, a view, a GL context and
// a rendering surface. The manager keeps the connections, follows screens
// connecting and disconnecting, publishes the display list to the scripts
// and presents every surface. External displays' contexts share the main
// display's group, so the engine's resources are visible to all of them.
//
// The C functions at the end are what the engine's display bindings call; a
// display is named by the handle the display list published for its screen.
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "Classes/Vorna/GLView.h"
#include "Classes/Vorna/GlesHelper.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Kits/Host/HostScreens.h"

// --- What a rebuild changes --------------------------------------------------

// --- Hooks -------------------------------------------------------------------

/// The application delegate's view for the main screen; it must be a
/// VornaView. Until one is installed the main screen gets no view.
using MainViewFactory = std::function<std::unique_ptr<GLView>(const HostScreen& screen)>;
void InstallMainViewFactory(MainViewFactory factory);

/// The engine's side of a display going away (colour and depth records of
/// its surface): it waits for the GPU and sends the cameras that rendered
/// into them back to the back buffer. Null removes it.
using DisplayDisconnectedFunction = void (*)(RenderSurfaceGLES* colorBuffer, RenderSurfaceGLES* depthBuffer);
void InstallDisplayDisconnected(DisplayDisconnectedFunction function);

// --- Connections ---------------------------------------------------------------

/// A window on one screen; the host shows a display's frames through its
/// view's layer, so the window only records what it was told.
struct DisplayWindow
{
    float widthPoints = 0.0f;
    float heightPoints = 0.0f;
    int screenId = -1;  // -1: assigned to no screen
    bool visible = false;
    bool key = false;
};

class DisplayConnection
{
public:
    /// Takes the screen's pixel size; no window, view or surface yet.
    explicit DisplayConnection(const HostScreen& screen);
    /// Tears the surface down in its context, then the context, the view and
    /// the window.
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    int GetScreenId() const { return m_Screen.id; }
    bool IsMainScreen() const { return m_Screen.id == 0; }

    /// Once: a window on the screen and a view (the main screen's from the
    /// installed factory, else a GLView at the screen's scale), shown when
    /// asked. Measures the screen from the view.
    void CreateView(bool useGLView, bool showRightAway = true);
    void ShouldShowWindow(bool show);
    /// Once: the surface's layer and a new context in shareContext's group
    /// (or a group of its own without one). Needs the view.
    void CreateContext(EAGLContext* shareContext);
    /// Rebuilds what the request changes; the context comes first (sharing
    /// the main display's group).
    void RecreateSurface(const RenderingSurfaceParams& params);
    /// Presents the surface, then carries out a waiting rendering-resolution
    /// request. Nothing without a context.
    void Present();
    /// The request takes effect after the next presentation.
    void RequestRenderingResolution(float width, float height);

    GLView* GetView() { return m_View.get(); }
    const DisplayWindow* GetWindow() const { return m_Window.get(); }
    VornaRenderingSurface& GetSurface() { return m_Surface; }
    EAGLContext* GetContext() { return m_Surface.context; }
    float GetScreenWidth() const { return m_ScreenWidth; }
    float GetScreenHeight() const { return m_ScreenHeight; }
    bool NeedsRecreateSurface() const { return m_NeedRecreateSurface; }
    float GetRequestedRenderingWidth() const { return m_RequestedWidth; }
    float GetRequestedRenderingHeight() const { return m_RequestedHeight; }

private:
    void MeasureScreen();

    HostScreen m_Screen;
    std::unique_ptr<DisplayWindow> m_Window;
    std::unique_ptr<GLView> m_View;
    std::unique_ptr<EAGLContext> m_Context;
    float m_ScreenWidth = 0.0f;  // pixels
    float m_ScreenHeight = 0.0f;
    VornaRenderingSurface m_Surface;
    bool m_NeedRecreateSurface = false;
    float m_RequestedWidth = -1.0f;
    float m_RequestedHeight = -1.0f;
};

/// The surface a display binding needs: the view first when there is none,
/// then a surface at the screen's size with the engine's formats, after
/// which the main display's context is current with its rendering
/// framebuffer bound.
void EnsureDisplaySurface(DisplayConnection& connection);

// --- The manager ---------------------------------------------------------------

class DisplayManager
{
public:
    /// Creates the instance; refused, with an error, when one exists.
    static void Initialize();
    /// The instance, created on first use.
    static DisplayManager& Instance();
    /// The instance without creating it; null when there is none.
    static DisplayManager* Existing();
    /// Drops the instance and its connections: at the process's end, before
    /// the host's screen list goes, and between tests.
    static void DestroyInstance();

    ~DisplayManager();
    DisplayManager(const DisplayManager&) = delete;
    DisplayManager& operator=(const DisplayManager&) = delete;

    int DisplayCount() const { return int(m_Connections.size()); }
    DisplayConnection* MainDisplay() { return m_MainDisplay; }
    bool DisplayAvailable(int screenId) const { return m_Connections.count(screenId) != 0; }
    /// Null when the screen has no connection.
    DisplayConnection* Display(int screenId);
    void UpdateDisplayListInVorna();
    void PresentAll();
    /// Every display but the main one, after the main one was presented.
    void PresentAllButMain();

    void ScreenDidConnect(const HostScreen& screen);
    void ScreenDidDisconnect(const HostScreen& screen);

private:
    DisplayManager();
    void RegisterScreen(const HostScreen& screen);

    std::map<int, std::unique_ptr<DisplayConnection>> m_Connections;  // by screen id
    DisplayConnection* m_MainDisplay = nullptr;
    int m_ObserverToken = 0;
};

/// The display a published handle names; null for a handle of no current
/// screen or a screen without a connection.
DisplayConnection* FindDisplay(DisplayHandle screen);

// --- The engine's display bindings ------------------------------------------------

extern "C"
{
    bool VornaIsDisplayAvailable(DisplayHandle screen);
    /// The surface's system size in pixels (both may be null); returns the
    /// height. 0 for an unknown display.
    int VornaGetDisplaySize(DisplayHandle screen, int* outWidth, int* outHeight);
    /// The surface's engine colour and depth records (either may be null).
    void VornaGetDisplayBuffers(DisplayHandle screen, RenderSurfaceGLES** outColor, RenderSurfaceGLES** outDepth);
    /// The main screen: the engine's rendering-resolution request; another
    /// screen: a rebuild after its next presentation.
    void VornaSetDisplayRenderingResolution(DisplayHandle screen, int width, int height);

    // The host has no video texture caches: these answer nothing.
    bool VornaCanUseTextureCache();
    void* VornaCreateTextureCache();
    void VornaFlushTextureCache(void* cache);
    void* VornaCreateTextureFromCache(void* cache, void* image, int width, int height, unsigned format,
                                      unsigned internalFormat, unsigned type);
    unsigned VornaGetTextureCacheTextureName(void* cacheTexture);
    void* VornaCreatePixelBufferForTexture(int width, int height);
    void* VornaCreateTextureCacheTargetTexture(void* cache, int width, int height, void** outPixelBuffer);
}
