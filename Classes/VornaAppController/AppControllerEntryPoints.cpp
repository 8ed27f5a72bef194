/*
 * Connects the engine to the shell's main display, display link and application controller.
 * InstallAppControllerEntryPoints registers function pointers and three static hook objects,
 * through which the engine calls back to create the context, finish the surface, present frames
 * and set the frame interval. The accessors look up the current controller or display connection
 * on each call instead of keeping it, and return null while there is none. Requests such as an
 * autorotation check or a pending orientation are only recorded in the shared application state.
 */
#include "Classes/VornaAppController/AppControllerEntryPoints.h"

#include <GLES2/gl2.h>

#include <cstdlib>

#include "Classes/PluginBase/RenderDelegateEvents.h"
#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/DeviceInfo.h"
#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Classes/Vorna/HardwareStatisticsReport.h"
#include "Classes/VornaAppController/VornaAppController.h"
#include "Kits/Host/HostScreens.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Textures/TempRenderTexturePool.h"

namespace
{
constexpr double kRefreshesPerSecond = 60.0;

/// The device's creation over the main display's context.
bool CreateMainContextForDevice(MainContextInfo* outInfo)
{
    int width = 0;
    int height = 0;
    int api = 0;
    // On failure outInfo is left untouched, so the caller must go by the result before reading it.
    // The window is not asked for, as nothing here passes it on.
    if (!VornaCreateMainContext(nullptr, &width, &height, &api))
        return false;
    // The connection needs no null test: VornaCreateMainContext has already returned false if it
    // or its context was missing.
    outInfo->context = GetMainDisplayConnection()->GetContext();
    outInfo->width = width;
    outInfo->height = height;
    outInfo->renderingAPI = api;
    return true;
}

// Both stay null until InstallManagedRuntime is called, so the hooks below test them at the time
// of each call.
ManagedRuntimeStart s_StartRuntime = nullptr;
ManagedRuntimeShutdown s_ShutdownRuntime = nullptr;

class AppControllerStartupHooks final : public ApplicationStartupHooks
{
public:
    bool StartManagedRuntime(const std::vector<std::string>& assemblyFolders, const std::string& configFolder) override
    {
        return s_StartRuntime ? s_StartRuntime(assemblyFolders, configFolder) : true;
    }
    void InitMainDisplaySurface(int width, int height) override { (void)VornaInitMainDisplaySurface(width, height); }
    /// The displays go first: at exit the host's screens, which the display
    /// manager still observes, may already be destroyed.
    void ExitProcess(int status) override
    {
        DisplayManager::DestroyInstance();
        ApplicationStartupHooks::ExitProcess(status);
    }
};

class AppControllerPlayerHooks final : public PlayerStartupHooks
{
public:
    // The leading :: picks the free function. Without it the name would find this method first and
    // call itself without end; the same holds for DestroyTempRenderTexturePool below.
    void CreateTempRenderTexturePool() override { ::CreateTempRenderTexturePool(); }
    void ReleaseAllTempRenderTextures() override { GetTempRenderTexturePool().DestroyAll(); }
    void DestroyTempRenderTexturePool() override { ::DestroyTempRenderTexturePool(); }
    void InitializeShaderState() override { InitializeShaderRuntime(); }
    void LoadDefaultShader() override { LoadDefaultShaderObject(); }
    void CleanupShaderState() override { CleanupShaderRuntime(); }
    // The hook carries no rate, so the current target is read from the engine each time and turned
    // into an interval by VornaSetDisplayLinkFrameRate.
    void UpdateDisplayLinkFrameInterval() override { VornaSetDisplayLinkFrameRate(VornaGetTargetFrameRate()); }
    void StartHardwareStatisticsReport() override { StartHardwareStatisticsRequest(); }
    void SetDefaultGUIFont() override { ::SetDefaultGUIFont(nullptr); }
    void ReleaseHardwareStatisticsReport() override { ReleaseHardwareStatisticsRequest(); }
    void ShutdownManagedRuntime() override
    {
        if (s_ShutdownRuntime)
            s_ShutdownRuntime();
    }
};

/// Level loading's side of the engine libraries that sit above the player.
class AppControllerLevelLoadingHooks final : public LevelLoadingHooks
{
public:
    void GarbageCollectTempRenderTextures(int framesUnused) override
    {
        GetTempRenderTexturePool().GarbageCollect(framesUnused);
    }
    /// An additive level's renderers move past the current lightmaps.
    bool GetRendererLightmapIndex(Object& renderer, int& outIndex) override
    {
        // Qualified with :: because the method has the same name and parameters; an unqualified
        // call would recurse. The setter below follows the same rule.
        return ::GetRendererLightmapIndex(renderer, outIndex);
    }
    void SetRendererLightmapIndex(Object& renderer, int index) override
    {
        ::SetRendererLightmapIndex(renderer, index);
    }
};

// The engine is given the addresses of these three objects, so they have static storage and stay
// valid while installed.
AppControllerStartupHooks s_StartupHooks;
AppControllerPlayerHooks s_PlayerHooks;
AppControllerLevelLoadingHooks s_LevelLoadingHooks;

HostDisplayLink* CurrentDisplayLink()
{
    // Goes from controller to application to display link and stops at the first null, so a frame
    // rate set before the link exists is a no-op and not a crash.
    VornaAppController* controller = GetCurrentAppController();
    HostApplication* application = controller != nullptr ? controller->GetApplication() : nullptr;
    return application != nullptr ? application->GetDisplayLink() : nullptr;
}
}  // namespace

int DisplayLinkFrameIntervalForRate(int framesPerSecond)
{
    // Also keeps zero and negative rates away from the division below.
    if (framesPerSecond < 1)
        return 1;
    // The cast drops the fraction: 30 gives 2, 25 gives 2.4 and so 2, and 120 gives 0.5, cut to 0
    // and raised to 1 on the next line. Rounding down means the link may fire more often than
    // asked, but not less often, for rates up to 60.
    const int interval = int(kRefreshesPerSecond / double(framesPerSecond));
    return interval < 1 ? 1 : interval;
}

extern "C" bool VornaCreateMainContext(const DisplayWindow** outWindow, int* outWidth, int* outHeight, int* outApi)
{
    int width = 0;
    int height = 0;
    VornaGetTargetSurfaceSize(&width, &height);
    DisplayConnection* main = GetMainDisplayConnection();
    if (main == nullptr)
        return false;
    // Success is judged by what follows: the connection must hand back a context, and that context
    // must become current on this thread.
    main->CreateContext(nullptr);
    EAGLContext* context = main->GetContext();
    if (context == nullptr || !context->MakeCurrent())
        return false;
    // Outputs are written only after the last failure return, so a false result leaves the
    // caller's variables as they were.
    if (outWindow != nullptr)
        *outWindow = main->GetWindow();
    if (outWidth != nullptr)
        *outWidth = width;
    if (outHeight != nullptr)
        *outHeight = height;
    if (outApi != nullptr)
        *outApi = context->GetAPILevel();
    return true;
}

extern "C" bool VornaInitMainDisplaySurface(int width, int height)
{
    (void)width;
    (void)height;
    // Querying GL needs a current context, which VornaCreateMainContext has set up by the time the
    // device exists.
    QueryGLESExtensions();
    GetAppControllerState().mainDisplayReady = true;
    VornaAppController* controller = GetCurrentAppController();
    // Attaching comes before VornaSendMainDisplayInited below, so that the render delegate is in
    // place when that event goes out.
    if (controller != nullptr)
        controller->ShouldAttachRenderDelegate();

    DisplayConnection* main = GetMainDisplayConnection();
    // Without a connection there is no surface to finish; the ready flag and the delegate are
    // already dealt with, and the result is still true.
    if (main == nullptr)
        return true;
    VornaRenderingSurface& surface = main->GetSurface();
    VornaSendMainDisplayInited(&surface);
    // The surface is rebuilt before AfterPresentSurface and the viewport call, so both work on the
    // new one and the viewport takes its current target size.
    if (VornaView* view = VornaGetMainView())
        view->RecreateGLESSurface();
    surface.allowScreenshot = true;
    AfterPresentSurface(surface);
    // GL calls act on whichever context is current, so the viewport is set only if the surface's
    // own context could be made current.
    EAGLContextScope scope(surface.context);
    if (scope.IsCurrent())
        GLES_CHK(glViewport(0, 0, GLsizei(surface.targetW), GLsizei(surface.targetH)));
    return true;
}

extern "C" void VornaPresentMainDisplay(const GfxDeviceStats& stats)
{
    (void)stats;
    // Either flag alone holds the frame back. They are read afresh on each call, so presentation
    // resumes with the first call after both are cleared.
    const AppControllerState& state = GetAppControllerState();
    if (state.presentSuppressed || state.appPaused)
        return;
    if (DisplayConnection* main = GetMainDisplayConnection())
        main->Present();
}

extern "C" void VornaSetDisplayLinkFrameRate(int framesPerSecond)
{
    // The rate is not stored when there is no link, so it has to be applied again once one exists.
    if (HostDisplayLink* link = CurrentDisplayLink())
        link->SetFrameInterval(DisplayLinkFrameIntervalForRate(framesPerSecond));
}

extern "C" void VornaRequestAutorotationCheck()
{
    GetAppControllerState().autorotationCheck = true;
}

extern "C" const DisplayWindow* VornaGetMainWindow()
{
    DisplayConnection* main = GetMainDisplayConnection();
    return main != nullptr ? main->GetWindow() : nullptr;
}

extern "C" AppViewController* VornaGetRootViewController()
{
    VornaAppController* controller = GetCurrentAppController();
    return controller != nullptr ? controller->GetRootViewController() : nullptr;
}

extern "C" VornaView* VornaGetMainView()
{
    VornaAppController* controller = GetCurrentAppController();
    return controller != nullptr ? controller->GetVornaView() : nullptr;
}

extern "C" void VornaSetPendingOrientation(int orientation)
{
    GetAppControllerState().pendingOrientation = orientation;
}

extern "C" float VornaGetMainScreenScale()
{
    return HostGetMainScreen().scale;
}

extern "C" void VornaAbortOnUnhandledException()
{
    // At once: no clean-up, no exit handlers, no further frame.
    std::_Exit(kUnhandledExceptionExitStatus);
}

void InstallAppControllerEntryPoints()
{
    // This has to be in place before the engine creates its graphics device, because creation
    // reaches the main display's context through this pointer.
    InstallCreateMainContext(&CreateMainContextForDevice);
    InstallPresentMainDisplay(&VornaPresentMainDisplay);
    InstallPresentMainSurfaceHook();
    InstallApplicationStartupHooks(&s_StartupHooks);
    SetPlayerStartupHooks(&s_PlayerHooks);
    SetLevelLoadingHooks(&s_LevelLoadingHooks);
}

void InstallManagedRuntime(ManagedRuntimeStart start, ManagedRuntimeShutdown shutdown)
{
    // The startup and player hooks read these pointers only when they run, so this may be called
    // before or after InstallAppControllerEntryPoints. Either argument may be null: a null start
    // reports success, and a null shutdown does nothing.
    s_StartRuntime = start;
    s_ShutdownRuntime = shutdown;
}

void RemoveAppControllerEntryPoints()
{
    // Null takes each registration out. The hook objects themselves are static and live on, so
    // they can be installed again.
    InstallCreateMainContext(nullptr);
    InstallPresentMainDisplay(nullptr);
    InstallApplicationStartupHooks(nullptr);
    SetPlayerStartupHooks(nullptr);
    SetLevelLoadingHooks(nullptr);
}
