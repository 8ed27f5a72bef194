/*
 * Keeps one connection per host screen and builds its view, window, GL context and surface in that
 * order, mostly on first need. The engine's bindings at the end turn a handle into a connection,
 * make sure its surface exists, then read sizes or buffers from it. The other displays' contexts
 * are created to share with the main display's, which therefore has to outlive them. Screen events
 * add and remove connections, but the main one stays until the manager is destroyed.
 */
#include "Classes/Vorna/DisplayManager.h"

#include <cmath>
#include <utility>

#include "Classes/Vorna/DisplayMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
MainViewFactory s_MainViewFactory;
DisplayDisconnectedFunction s_DisplayDisconnected = nullptr;
std::unique_ptr<DisplayManager> s_Instance;

// Null until the main display has a context. The main display's own first context is therefore
// created with nothing to share, and later ones share with it.
EAGLContext* MainDisplayContext()
{
    DisplayManager* manager = DisplayManager::Existing();
    if (manager == nullptr || manager->MainDisplay() == nullptr)
        return nullptr;
    return manager->MainDisplay()->GetContext();
}

void EngineSurfaceFormats(bool& use32bitColor, bool& use24bitDepth)
{
    // Before the player settings load, the settings' own defaults.
    const PlayerSettings* settings = GetPlayerSettings();
    use32bitColor = settings != nullptr ? settings->use32BitDisplayBuffer : true;
    use24bitDepth = settings != nullptr ? settings->use24BitDepthBuffer : true;
}
}  // namespace

void InstallMainViewFactory(MainViewFactory factory)
{
    s_MainViewFactory = std::move(factory);
}

void InstallDisplayDisconnected(DisplayDisconnectedFunction function)
{
    s_DisplayDisconnected = function;
}

// --- DisplayConnection ---

DisplayConnection::DisplayConnection(const HostScreen& screen)
    : m_Screen(screen),
      m_ScreenWidth(screen.widthPoints * screen.scale),
      m_ScreenHeight(screen.heightPoints * screen.scale)
{
}

DisplayConnection::~DisplayConnection()
{
    // Teardown runs against the order of creation: the surface goes while its context still
    // exists, and the view goes after both because the surface points to its layer.
    if (m_Surface.context != nullptr)
    {
        DestroySurface(m_Surface);
        m_Surface = VornaRenderingSurface();
        m_Context.reset();
    }
    m_View.reset();
    m_Window.reset();
}

void DisplayConnection::MeasureScreen()
{
    if (m_View == nullptr)
        return;
    const float scale = m_View->GetContentScale();
    // Points are rounded before scaling, so the result is a whole number of points times the
    // scale: 100.4 points at scale 2 give 200 pixels, not 200.8.
    m_ScreenWidth = std::round(m_View->GetWidthPoints()) * scale;
    m_ScreenHeight = std::round(m_View->GetHeightPoints()) * scale;
    m_View->GetLayer().SetPixelSize(uint32_t(m_ScreenWidth), uint32_t(m_ScreenHeight));
}

void DisplayConnection::CreateView(bool useGLView, bool showRightAway)
{
    if (m_View != nullptr)
        return;
    std::unique_ptr<GLView> view;
    if (IsMainScreen())
    {
        if (s_MainViewFactory)
            view = s_MainViewFactory(m_Screen);
        // A missing factory, a null result and a view of another type all end here, since
        // dynamic_cast of null is null. Nothing has been stored yet, so a later call can try
        // again.
        if (dynamic_cast<VornaView*>(view.get()) == nullptr)
        {
            LogError(kMainViewNotVornaView);
            return;
        }
    }
    else
    {
        // The host draws every display through a GL layer, so a plain view is
        // a GL view nobody renders into.
        (void)useGLView;
        view = std::make_unique<GLView>(m_Screen.widthPoints, m_Screen.heightPoints, m_Screen.scale);
    }

    // The window is made only once a view is in hand, so a connection has both or neither.
    m_Window = std::make_unique<DisplayWindow>();
    m_Window->widthPoints = m_Screen.widthPoints;
    m_Window->heightPoints = m_Screen.heightPoints;
    m_Window->screenId = m_Screen.id;
    m_View = std::move(view);
    if (showRightAway)
    {
        m_Window->visible = true;
        m_Window->key = true;
    }
    // Has to follow the assignment of m_View, without which MeasureScreen returns at once.
    MeasureScreen();
}

void DisplayConnection::ShouldShowWindow(bool show)
{
    if (m_Window == nullptr)
        return;
    m_Window->visible = show;
    m_Window->screenId = show ? m_Screen.id : -1;
}

void DisplayConnection::CreateContext(EAGLContext* shareContext)
{
    // A second call keeps the existing context, whatever shareContext it brings. Without a view
    // there is no layer to attach, so the connection stays without a context.
    if (m_Surface.context != nullptr || m_View == nullptr)
        return;
    m_Context = CreateEAGLContext(shareContext);
    m_Surface.layer = &m_View->GetLayer();
    m_Surface.context = m_Context.get();
}

void DisplayConnection::RecreateSurface(const RenderingSurfaceParams& params)
{
    CreateContext(MainDisplayContext());
    if (m_Surface.context == nullptr)
        return;
    // Measured again on each rebuild, because the view's size or scale may have changed since it
    // was created.
    MeasureScreen();

    ::RecreateSurface(m_Surface, params, uint32_t(m_ScreenWidth), uint32_t(m_ScreenHeight));
}

void DisplayConnection::Present()
{
    if (m_Surface.context == nullptr)
        return;
    PrepareSurfaceForPresent(m_Surface, MainDisplayContext());
    PresentSurface(m_Surface);
    AfterPresentSurface(m_Surface);

    // A requested size waits until the finished frame has been presented, so the buffers are not
    // replaced while they still hold a frame to show.
    if (m_NeedRecreateSurface)
    {
        RenderingSurfaceParams params;
        // Apart from the render size, the settings are copied from the current surface, so a
        // resize keeps its sample count and formats.
        params.msaaSampleCount = m_Surface.msaaSamples;
        params.renderW = int(m_RequestedWidth);
        params.renderH = int(m_RequestedHeight);
        params.use32bitColor = m_Surface.use32bitColor;
        params.use24bitDepth = m_Surface.use24bitDepth;
        params.useCVTextureCache = m_Surface.cvTextureCache != nullptr;
        RecreateSurface(params);
        m_NeedRecreateSurface = false;
        // The request is overwritten with the size the surface really got, which may differ from
        // the one asked for.
        m_RequestedWidth = float(m_Surface.targetW);
        m_RequestedHeight = float(m_Surface.targetH);
    }
}

void DisplayConnection::RequestRenderingResolution(float width, float height)
{
    // Only records the size; the next Present with a context applies it. Of several requests
    // before that, the last wins.
    m_RequestedWidth = width;
    m_RequestedHeight = height;
    m_NeedRecreateSurface = true;
}

void EnsureDisplaySurface(DisplayConnection& connection)
{
    if (connection.GetView() == nullptr)
        connection.CreateView(true, true);
    // A nonzero systemFB marks a surface already built, so repeated calls from the bindings cost
    // little and leave the current context alone.
    if (connection.GetSurface().systemFB != 0)
        return;

    RenderingSurfaceParams params;
    params.msaaSampleCount = 0;
    params.renderW = -1;
    params.renderH = -1;
    EngineSurfaceFormats(params.use32bitColor, params.use24bitDepth);
    params.useCVTextureCache = false;
    connection.RecreateSurface(params);

    // The engine called in with its own context current and expects to
    // render into the main display's framebuffer afterwards.
    DisplayManager* manager = DisplayManager::Existing();
    DisplayConnection* main = manager != nullptr ? manager->MainDisplay() : nullptr;
    if (main != nullptr && main->GetContext() != nullptr)
    {
        main->GetContext()->MakeCurrent();
        AfterPresentSurface(main->GetSurface());
    }
}

// --- DisplayManager ---

void DisplayManager::Initialize()
{
    if (s_Instance != nullptr)
    {
        LogError(kDisplayManagerInitializedTwice);
        return;
    }
    s_Instance.reset(new DisplayManager());
}

DisplayManager& DisplayManager::Instance()
{
    // Creates the manager on demand, so an Initialize call after this one logs an error and keeps
    // the existing manager.
    if (s_Instance == nullptr)
        s_Instance.reset(new DisplayManager());
    return *s_Instance;
}

DisplayManager* DisplayManager::Existing()
{
    // Creates nothing, so it gives null before start-up, after DestroyInstance and while the
    // constructor is still running.
    return s_Instance.get();
}

void DisplayManager::DestroyInstance()
{
    s_Instance.reset();
}

DisplayManager::DisplayManager()
{
    // The callback captures this, so the destructor removes the observer before it takes anything
    // else apart.
    m_ObserverToken = HostAddScreenObserver([this](HostScreenEvent event, const HostScreen& screen) {
        if (event == HostScreenEvent::Connected)
            ScreenDidConnect(screen);
        else
            ScreenDidDisconnect(screen);
    });
    for (const HostScreen& screen : HostGetScreens())
        RegisterScreen(screen);
    // With an empty screen list the main screen is still registered, so the lookup below finds a
    // main display.
    if (m_Connections.empty())
        RegisterScreen(HostGetMainScreen());
    m_MainDisplay = Display(HostGetMainScreen().id);
    if (m_MainDisplay != nullptr)
        SetMainDisplaySurface(&m_MainDisplay->GetSurface());
}

DisplayManager::~DisplayManager()
{
    HostRemoveScreenObserver(m_ObserverToken);
    // Cleared only while it still points at this manager's surface; one that someone else has set
    // since is left in place.
    if (m_MainDisplay != nullptr && GetMainDisplayRenderingSurface() == &m_MainDisplay->GetSurface())
        SetMainDisplaySurface(nullptr);
    // The other displays share the main display's group: they go first.
    std::unique_ptr<DisplayConnection> main;
    if (m_MainDisplay != nullptr)
    {
        // Moving the main connection out of the map keeps it alive through clear(). m_MainDisplay
        // stays valid for the erase below because the local now owns the object.
        main = std::move(m_Connections[m_MainDisplay->GetScreenId()]);
        m_Connections.erase(m_MainDisplay->GetScreenId());
    }
    m_Connections.clear();
    main.reset();
}

void DisplayManager::RegisterScreen(const HostScreen& screen)
{
    // Assigning over an existing id destroys the old connection and its surface, which is why
    // ScreenDidConnect checks for one first.
    m_Connections[screen.id] = std::make_unique<DisplayConnection>(screen);
}

DisplayConnection* DisplayManager::Display(int screenId)
{
    auto found = m_Connections.find(screenId);
    return found != m_Connections.end() ? found->second.get() : nullptr;
}

void DisplayManager::UpdateDisplayListInVorna()
{
    VornaUpdateDisplayList();
}

void DisplayManager::PresentAll()
{
    for (auto& [id, connection] : m_Connections)
        connection->Present();
}

void DisplayManager::PresentAllButMain()
{
    // Every tick asks; most of the time the main display is the only one.
    if (m_Connections.size() == 1 && m_Connections.begin()->second.get() == m_MainDisplay)
        return;
    for (auto& [id, connection] : m_Connections)
    {
        if (connection.get() != m_MainDisplay)
            connection->Present();
    }
}

void DisplayManager::ScreenDidConnect(const HostScreen& screen)
{
    if (!DisplayAvailable(screen.id))
        RegisterScreen(screen);
    UpdateDisplayListInVorna();
}

void DisplayManager::ScreenDidDisconnect(const HostScreen& screen)
{
    auto found = m_Connections.find(screen.id);
    // The main connection is kept even when its screen goes, because m_MainDisplay is a plain
    // pointer to it and would dangle.
    if (found != m_Connections.end() && found->second.get() != m_MainDisplay)
    {
        VornaRenderingSurface& surface = found->second->GetSurface();
        // Called before the erase, while both buffers still exist. A display whose surface was
        // never built has none to report.
        if (surface.systemFB != 0 && s_DisplayDisconnected != nullptr)
            s_DisplayDisconnected(surface.vornaColorBuffer, surface.vornaDepthBuffer);
        m_Connections.erase(found);
    }
    UpdateDisplayListInVorna();
}

DisplayConnection* FindDisplay(DisplayHandle screen)
{
    DisplayManager* manager = DisplayManager::Existing();
    if (manager == nullptr)
        return nullptr;
    // The handle is only compared, never followed: a stale one names nothing.
    for (const HostScreen& candidate : HostGetScreens())
    {
        // A handle is the address of an entry in the host's screen list, so it matches only while
        // that entry stays where it is.
        if (reinterpret_cast<DisplayHandle>(&candidate) == screen)
            return manager->Display(candidate.id);
    }
    return nullptr;
}

// --- The engine's display bindings ---

bool VornaIsDisplayAvailable(DisplayHandle screen)
{
    return FindDisplay(screen) != nullptr;
}

int VornaGetDisplaySize(DisplayHandle screen, int* outWidth, int* outHeight)
{
    int width = 0;
    int height = 0;
    if (DisplayConnection* display = FindDisplay(screen))
    {
        // Asking for the size is not a plain read: the first call for a display creates its view,
        // context and surface. An unknown handle creates nothing and reports 0 by 0.
        EnsureDisplaySurface(*display);
        width = int(display->GetSurface().systemW);
        height = int(display->GetSurface().systemH);
    }
    if (outWidth != nullptr)
        *outWidth = width;
    if (outHeight != nullptr)
        *outHeight = height;
    return height;
}

void VornaGetDisplayBuffers(DisplayHandle screen, RenderSurfaceGLES** outColor, RenderSurfaceGLES** outDepth)
{
    RenderSurfaceGLES* color = nullptr;
    RenderSurfaceGLES* depth = nullptr;
    if (DisplayConnection* display = FindDisplay(screen))
    {
        // The buffers belong to the display's surface, so pointers handed out here should be
        // fetched again after a resize or disconnect.
        EnsureDisplaySurface(*display);
        color = display->GetSurface().vornaColorBuffer;
        depth = display->GetSurface().vornaDepthBuffer;
    }
    if (outColor != nullptr)
        *outColor = color;
    if (outDepth != nullptr)
        *outDepth = depth;
}

void VornaSetDisplayRenderingResolution(DisplayHandle screen, int width, int height)
{
    DisplayConnection* display = FindDisplay(screen);
    if (display == nullptr)
        return;
    // Present returns early without a context, which would leave the request below pending, so the
    // surface is set up first.
    EnsureDisplaySurface(*display);
    // The main display's request goes through the player-wide function, while another display
    // keeps its own until its next Present.
    if (display->IsMainScreen())
        VornaRequestRenderingResolution(unsigned(width), unsigned(height));
    else
        display->RequestRenderingResolution(float(width), float(height));
}

// Answers false to match the texture cache functions below, which create nothing and return null
// or the name 0.
bool VornaCanUseTextureCache()
{
    return false;
}

void* VornaCreateTextureCache()
{
    return nullptr;
}

void VornaFlushTextureCache(void*) {}

void* VornaCreateTextureFromCache(void*, void*, int, int, unsigned, unsigned, unsigned)
{
    return nullptr;
}

unsigned VornaGetTextureCacheTextureName(void*)
{
    return 0;
}

void* VornaCreatePixelBufferForTexture(int, int)
{
    return nullptr;
}

void* VornaCreateTextureCacheTargetTexture(void*, int, int, void** outPixelBuffer)
{
    // Cleared even though nothing is created, so the caller does not go on with an uninitialized
    // pointer.
    if (outPixelBuffer != nullptr)
        *outPixelBuffer = nullptr;
    return nullptr;
}
