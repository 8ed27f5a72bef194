/*
 * Carries the shell from launch to the running frame loop and keeps views, engine and content
 * orientation in step. DidFinishLaunching sets up the displays and launch views and queues
 * StartVorna, which loads the engine, swaps the splash screen for the game view and creates a
 * display link; its ticks run RepaintDisplayLink and, through it, Repaint. The view host, the
 * controller and the free orientation functions share one state record and one current-controller
 * pointer, without a lock. The per-frame orientation check and the controller-driven change both
 * end in VornaOrientView, which calls back into the current controller to turn its views.
 */
#include "Classes/VornaAppController/VornaAppController.h"

#include "Classes/PluginBase/RenderDelegateEvents.h"
#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/ContentOrientation.h"
#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Classes/Vorna/Sensors.h"
#include "Classes/VornaAppController/AppControllerEntryPoints.h"
#include "Classes/VornaAppController/AppControllerHooks.h"
#include "Classes/VornaAppController/AppControllerMessages.h"
#include "Classes/VornaAppController/ProcessEntry.h"
#include "Classes/VornaAppController/Reminders.h"
#include "Classes/VornaAppController/ViewControllers.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostScreens.h"
#include "Kits/Services/LocalNotifications.h"
#include "Kits/Services/ServiceError.h"
#include "Runtime/Core/Log/Log.h"

namespace
{
// The requested orientation that means auto-rotation. Fixed orientations are 1 to 4, so it also
// serves as the exclusive upper bound when a fixed request is checked.
constexpr int kAutoRotation = 5;
// Portrait, upside down and both landscapes, as interface-orientation bits.
constexpr int kAllInterfaceOrientations = 30;

AppControllerState s_State;
// Not owned. The constructor and DidFinishLaunching both set it; the destructor clears it only if
// it still points to the dying controller.
VornaAppController* s_Current = nullptr;
bool s_DefaultViewControllerMethodsAdded = false;

void PrintLifeCycleLine(const char* line)
{
    PrintConsole("%s\n", line);
}

/// Stands in for the splash screen's controller when the launch views have
/// none: the status bar's orientation, which is what the system reports
/// before anything rotated.
const AppViewController& StatusBarController()
{
    static const StatusBarViewController s_Controller;
    return s_Controller;
}

/// The view controllers reach the application controller through these:
/// the movie controller's rotation becomes the next frame's orientation.
class AppControllerViewControllerHooks final : public ViewControllerHooks
{
public:
    void SetPendingOrientation(int orientation) override { VornaSetPendingOrientation(orientation); }
};
// One instance with static lifetime, so the destructor can tell by address whether these hooks are
// still the installed ones.
AppControllerViewControllerHooks s_ViewControllerHooks;

void ReportAssertion(const char* text)
{
    ReportLogMessage(text, 0, __FILE__, __LINE__, kLogModeAssert);
}
}  // namespace

// --- Process-wide state ---

AppControllerState& GetAppControllerState()
{
    return s_State;
}

VornaAppController* GetCurrentAppController()
{
    return s_Current;
}

DisplayConnection* GetMainDisplayConnection()
{
    DisplayManager* manager = DisplayManager::Existing();
    return manager != nullptr ? manager->MainDisplay() : nullptr;
}

// Resets this file's own three variables; the installed view controller hooks and the display
// manager stay as they are.
void ResetAppControllerForTests()
{
    s_State = AppControllerState();
    s_Current = nullptr;
    s_DefaultViewControllerMethodsAdded = false;
}

// --- The view's host ---

void AppControllerViewHost::GetRenderingSize(int& outWidth, int& outHeight)
{
    VornaGetRenderingSize(&outWidth, &outHeight);
}

int AppControllerViewHost::GetAntiAliasing()
{
    return VornaGetAntiAliasing(0);
}

bool AppControllerViewHost::Use32BitDisplayBuffer()
{
    return VornaUse32BitDisplayBuffer();
}

bool AppControllerViewHost::Use24BitDepthBuffer()
{
    return VornaUse24BitDepthBuffer();
}

MainSurfaceSettings AppControllerViewHost::GetMainSurfaceSettings(bool withAntiAliasing)
{
    MainSurfaceSettings settings;
    // Without anti-aliasing the last pointer is null, and settings.antiAliasing keeps the value it
    // was constructed with.
    VornaGetMainSurfaceSettings(&settings.width, &settings.height, &settings.use32bitColor, &settings.use24bitDepth,
                                withAntiAliasing ? &settings.antiAliasing : nullptr);
    return settings;
}

bool AppControllerViewHost::IsMainDisplayReady()
{
    return s_State.mainDisplayReady;
}

bool AppControllerViewHost::HasEngineStarted()
{
    return s_State.engineStarted;
}

VornaRenderingSurface* AppControllerViewHost::GetMainSurface()
{
    DisplayConnection* main = GetMainDisplayConnection();
    return main != nullptr ? &main->GetSurface() : nullptr;
}

void AppControllerViewHost::RecreateMainSurface(const RenderingSurfaceParams& params)
{
    if (DisplayConnection* main = GetMainDisplayConnection())
        main->RecreateSurface(params);
}

void AppControllerViewHost::SetScreenOrientation(int orientation)
{
    GetAppControllerEngine().SetScreenOrientation(orientation);
}

void AppControllerViewHost::SetPresentationSuppressed(bool suppressed)
{
    s_State.presentSuppressed = suppressed;
}

void AppControllerViewHost::AfterPresentMainSurface()
{
    if (DisplayConnection* main = GetMainDisplayConnection())
        AfterPresentSurface(main->GetSurface());
}

void AppControllerViewHost::PlayerLoop()
{
    GetAppControllerEngine().PlayerLoop();
}

void AppControllerViewHost::FinishRendering()
{
    GetAppControllerEngine().FinishRendering();
}

// --- The controller ---

VornaAppController::VornaAppController()
{
    s_Current = this;
    InstallViewControllerHooks(&s_ViewControllerHooks);
}

VornaAppController::~VornaAppController()
{
    VornaStopMotionSensors();
    AppControllerViewHooks& hooks = GetAppControllerViewHooks();
    hooks.HideActivityIndicator();
    hooks.HideSplashScreen();
    // If controller A is made and then B, s_Current is B, and destroying A must leave it
    // registered.
    if (s_Current == this)
        s_Current = nullptr;
    if (&GetViewControllerHooks() == &s_ViewControllerHooks)
        InstallViewControllerHooks(nullptr);
}

RenderPluginDelegate* VornaAppController::GetRenderDelegate() const
{
    return VornaGetRenderDelegate();
}

void VornaAppController::SetRenderDelegate(std::shared_ptr<RenderPluginDelegate> delegate)
{
    VornaSetRenderDelegate(std::move(delegate));
}

std::unique_ptr<VornaView> VornaAppController::InitVornaViewImpl()
{
    const HostScreen& screen = HostGetMainScreen();
    return std::make_unique<VornaView>(m_ViewHost, screen.widthPoints, screen.heightPoints, screen.scale);
}

std::unique_ptr<VornaView> VornaAppController::InitVornaView()
{
    // The view takes the main screen's scale as it is made; it resizes with
    // its window, which here only ever changes through the orientation.
    std::unique_ptr<VornaView> view = InitVornaViewImpl();
    // Only a bare pointer is kept, because ownership goes to the caller with the return value.
    // CreateViewHierarchyImpl later takes it as the root view.
    m_VornaView = view.get();
    return view;
}

// By default one view plays both parts: the root view is the Vorna view itself. InitVornaView must
// have run first, otherwise the root stays null and CreateViewHierarchy logs its assertion.
void VornaAppController::CreateViewHierarchyImpl()
{
    m_RootView = m_VornaView;
    m_RootController = GetAppControllerViewHooks().CreateDefaultViewController();
}

void VornaAppController::CreateViewHierarchy()
{
    CreateViewHierarchyImpl();
    if (m_RootView == nullptr)
    {
        ReportAssertion(kRootViewUnassigned);
        return;
    }
    if (m_RootController == nullptr)
    {
        ReportAssertion(kRootControllerUnassigned);
        return;
    }
    if (m_VornaView != nullptr)
        m_RootController->AdoptRootView(*m_RootView, *m_VornaView);
}

void VornaAppController::ShowGameUI(const DisplayWindow* window)
{
    // The root view joins the window, in front, with its controller as the
    // window's root; the host's window has no view tree to add it to.
    (void)window;
    // Borrowed from m_RootController, so it is valid only until that controller is replaced or
    // destroyed.
    m_GameUIController = m_RootController.get();
}

int VornaAppController::SupportedInterfaceOrientationsForWindow() const
{
    return kAllInterfaceOrientations;
}

// The steps depend on each other: the display manager must exist before the main display can be
// asked for its view, and that view before SetupLaunchViews can build a hierarchy on it.
// StartVorna is left to the run loop, so this returns with the splash screen requested and the
// first level not yet loaded.
bool VornaAppController::DidFinishLaunching(const HostValue& launchOptions)
{
    s_Current = this;
    PrintLifeCycleLine(kDidFinishLaunchingLine);
    ScheduleNotification();

    AppControllerEngine& engine = GetAppControllerEngine();
    if (const HostValue* local = launchOptions.Find(kLaunchOptionsLocalNotificationKey))
        engine.NotificationReceived(LocalNotificationFromValue(*local));
    if (const HostValue* remote = launchOptions.Find(kLaunchOptionsRemoteNotificationKey))
        engine.RemoteNotificationReceived(*remote);
    // The host generates no device-orientation notifications to start.

    DisplayManager::Initialize();
    // m_VornaView is filled when this factory runs, so it is installed before CreateView. It
    // captures this, so the controller must outlive its use. The screen argument is ignored
    // because InitVornaViewImpl asks for the main screen itself.
    InstallMainViewFactory([this](const HostScreen&) -> std::unique_ptr<GLView> { return InitVornaView(); });
    if (DisplayConnection* main = GetMainDisplayConnection())
        main->CreateView(true, false);

    GetAppControllerViewHooks().InitializeKeyboard();
    SetupLaunchViews();
    PreStartVorna();

    // The application's own run loop wins over the host's main one. With neither, nothing is
    // queued and the engine waits until someone calls StartVorna.
    HostRunLoop* loop = m_Application != nullptr ? &m_Application->GetRunLoop() : HostGetMainRunLoop();
    if (loop != nullptr)
        loop->PerformAfterDelay(0.0, [this] { StartVorna(); });
    return false;
}

void VornaAppController::SetupLaunchViews()
{
    AppControllerViewHooks& hooks = GetAppControllerViewHooks();
    if (!s_DefaultViewControllerMethodsAdded)
    {
        hooks.AddDefaultViewControllerMethods();
        s_DefaultViewControllerMethodsAdded = true;
    }
    CreateViewHierarchy();
    DisplayConnection* main = GetMainDisplayConnection();
    if (main != nullptr)
        main->ShouldShowWindow(true);
    // Animations stay off until the end of FinishViewSetup, so the splash screen is removed and
    // the first orientations are applied without animating.
    hooks.SetAnimationsEnabled(false);
    hooks.ShowSplashScreen(main != nullptr ? main->GetWindow() : nullptr);
    hooks.ShowActivityIndicator(hooks.GetBundleInteger(kLoadingActivityIndicatorStyleKey, -1));
}

void VornaAppController::StartVorna()
{
    AppControllerEngine& engine = GetAppControllerEngine();
    AppControllerViewHooks& hooks = GetAppControllerViewHooks();

    engine.InitApplication(m_BundlePath.c_str());
    if (DisplayManager* manager = DisplayManager::Existing())
        manager->UpdateDisplayListInVorna();
    const AppViewController* splash = hooks.GetSplashScreenController();
    // Applied before LoadApplication, so the first level loads with the screen orientation already
    // set. engineStarted is still false here, so VornaOrientView skips its FinishRendering wait.
    VornaApplyControllerOrientation(splash != nullptr ? splash : &StatusBarController());
    engine.LoadApplication();
    s_State.engineStarted = true;
    FinishViewSetup();

    // Read after the load, so a target frame rate set while loading is taken into account. The
    // interval is worked out once, here.
    const int interval = DisplayLinkFrameIntervalForRate(engine.GetTargetFrameRate());
    if (m_Application != nullptr)
    {
        HostDisplayLink& link = m_Application->CreateDisplayLink([this] { RepaintDisplayLink(); });
        link.SetFrameInterval(interval);
    }
}

// Puts the game view in the splash screen's place. The root controller's orientation is applied
// before the surface is recreated, so the surface follows the final layout. Two engine frames then
// run before animations return: one here with presentation suppressed, one inside Repaint.
void VornaAppController::FinishViewSetup()
{
    AppControllerViewHooks& hooks = GetAppControllerViewHooks();
    hooks.HideActivityIndicator();
    hooks.HideSplashScreen();
    VornaApplyControllerOrientation(m_RootController.get());
    if (m_VornaView != nullptr)
        m_VornaView->RecreateGLESSurface();
    DisplayConnection* main = GetMainDisplayConnection();
    ShowGameUI(main != nullptr ? main->GetWindow() : nullptr);

    // This frame fills the surface; the repaint after it presents the first.
    s_State.presentSuppressed = true;
    GetAppControllerEngine().PlayerLoop();
    s_State.presentSuppressed = false;
    Repaint();
    hooks.SetAnimationsEnabled(true);
}

// Runs one frame of the main display, and the order matters: a rotation comes before the surface
// check, so a size change it causes is handled in the same frame, and input comes before
// PlayerLoop, so that frame sees it.
void VornaAppController::Repaint()
{
    DisplayConnection* main = GetMainDisplayConnection();
    EAGLContextScope context(main != nullptr ? main->GetContext() : nullptr);
    if (main != nullptr)
        AfterPresentSurface(main->GetSurface());
    VornaCheckOrientationRequest();
    if (m_VornaView != nullptr)
        m_VornaView->RecreateGLESSurfaceIfNeeded();
    AppControllerEngine& engine = GetAppControllerEngine();
    engine.InputProcess();
    engine.PlayerLoop();
}

void VornaAppController::RepaintDisplayLink()
{
    // A paused tick does nothing at all: no orientation check, no input, and no presentation on
    // the other displays.
    if (s_State.appPaused)
        return;
    Repaint();
    if (DisplayManager* manager = DisplayManager::Existing())
        manager->PresentAllButMain();
    // The other displays' presentation left their own framebuffers bound.
    if (DisplayConnection* main = GetMainDisplayConnection())
        AfterPresentSurface(main->GetSurface());
}

// VornaOrientView calls this in the middle of a rotation. WillRotateTo and DidRotate bracket the
// change, and layout follows the transform so that it works from the turned root view.
void VornaAppController::OnForcedOrientation(int orientation)
{
    if (m_VornaView != nullptr)
        m_VornaView->WillRotateTo(orientation);
    if (m_RootView != nullptr)
    {
        GetAppControllerViewHooks().OrientViewTransform(*m_RootView, orientation);
        m_RootView->LayoutSubviews();
    }
    if (m_VornaView != nullptr)
        m_VornaView->DidRotate();
}

void VornaAppController::ScheduleNotification()
{
    ScheduleGameReminders(LocalNotificationCenter::Standard());
}

// --- Life cycle ---

void VornaAppController::WillResignActive()
{
    PrintLifeCycleLine(kWillResignActiveLine);
    GetAppControllerEngine().Pause(true);
    GetAppControllerViewHooks().StopPlayingMovie();
    s_State.appPaused = true;
}

void VornaAppController::DidBecomeActive()
{
    PrintLifeCycleLine(kDidBecomeActiveLine);
    // The first activation after launch finds appPaused false, so the engine gets no resume
    // without an earlier pause.
    if (s_State.appPaused)
        GetAppControllerEngine().Pause(false);
    s_State.appPaused = false;
}

void VornaAppController::WillEnterForeground()
{
    PrintLifeCycleLine(kWillEnterForegroundLine);
    // On a return from the background appPaused is still set here, so the surface is checked
    // before display-link frames start again.
    if (m_VornaView != nullptr)
        m_VornaView->RecreateGLESSurfaceIfNeeded();
}

void VornaAppController::DidEnterBackground()
{
    PrintLifeCycleLine(kDidEnterBackgroundLine);
}

void VornaAppController::DidReceiveMemoryWarning()
{
    PrintLifeCycleLine(kDidReceiveMemoryWarningLine);
}

void VornaAppController::WillTerminate()
{
    PrintLifeCycleLine(kWillTerminateLine);
    GetAppControllerEngine().Cleanup();
}

// --- Notifications and URLs ---

void VornaAppController::DidReceiveLocalNotification(const HostValue& notification)
{
    // Observers hear of it before the engine does, as in the other notification methods below.
    // They get the raw value, the engine a converted one.
    HostDefaultNotificationCenter().Post(kDidReceiveLocalNotificationName, this, notification);
    GetAppControllerEngine().NotificationReceived(LocalNotificationFromValue(notification));
}

void VornaAppController::DidReceiveRemoteNotification(const HostValue& payload)
{
    HostDefaultNotificationCenter().Post(kDidReceiveRemoteNotificationName, this, payload);
    GetAppControllerEngine().RemoteNotificationReceived(payload);
}

void VornaAppController::DidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken)
{
    HostDefaultNotificationCenter().Post(kDidRegisterForRemoteNotificationsName, this, HostValue::Data(deviceToken));
    GetAppControllerEngine().DidRegisterForRemoteNotifications(deviceToken);
}

void VornaAppController::DidFailToRegisterForRemoteNotifications(const std::optional<std::string>& errorDescription)
{
    // Without a description, observers get an empty value and the engine an error with no text, so
    // the failure is reported either way.
    const HostValue userInfo = errorDescription ? HostValue::String(*errorDescription) : HostValue();
    HostDefaultNotificationCenter().Post(kDidFailToRegisterForRemoteNotificationsName, this, userInfo);
    ServiceError error;
    error.localizedDescription = errorDescription;
    GetAppControllerEngine().DidFailToRegisterForRemoteNotifications(error);
}

bool VornaAppController::OpenURL(const std::string& url, const std::optional<std::string>& sourceApplication,
                                 const HostValue& annotation)
{
    // The URL is always in the dictionary; the other two keys are added only when given, so
    // observers must treat them as optional. The result is true whatever the observers do.
    HostValue userInfo = HostValue::Dictionary();
    userInfo.Set(kOpenURLKeyURL, HostValue::String(url));
    if (sourceApplication)
        userInfo.Set(kOpenURLKeySourceApplication, HostValue::String(*sourceApplication));
    if (!annotation.IsNone())
        userInfo.Set(kOpenURLKeyAnnotation, annotation);
    HostDefaultNotificationCenter().Post(kOnOpenURLName, this, userInfo);
    return true;
}

// --- Orientation ---

void VornaCheckOrientationRequest()
{
    AppControllerState& state = s_State;
    const int requested = GetAppControllerEngine().GetRequestedOrientation();
    if (requested == kAutoRotation)
    {
        // Under auto-rotation one call uses up the flag, even when the shell version rules out the
        // attempt. Under a fixed orientation the flag is left waiting.
        if (GetShellVersionFlags().iOS50OrLater && state.autorotationCheck)
            GetAppControllerViewHooks().AttemptRotationToDeviceOrientation();
        state.autorotationCheck = false;
    }

    if (state.pendingOrientation != 0)
    {
        const int pending = state.pendingOrientation;
        // Cleared before the rotation, so a new orientation set while the views turn survives for
        // the next call.
        state.pendingOrientation = 0;
        if (pending != VornaGetContentOrientation())
            VornaOrientView(pending);
        // Returns even if nothing turned, so the engine's request waits one call. With content 1,
        // pending 3 and requested 2, this call turns to 3 and the next, with nothing pending,
        // turns to 2.
        return;
    }
    // 0 is an engine without a screen manager yet: nothing to follow.
    if (requested >= 1 && requested < kAutoRotation && requested != VornaGetContentOrientation())
        VornaOrientView(requested);
}

void VornaOrientView(int orientation)
{
    if (s_State.engineStarted)
        GetAppControllerEngine().FinishRendering();
    AppControllerViewHooks& hooks = GetAppControllerViewHooks();
    hooks.StartKeyboardReorientation();
    if (s_Current != nullptr)
        s_Current->OnForcedOrientation(orientation);
    s_State.statusBarOrientation = hooks.OrientationToIOS(orientation);
    hooks.FinishKeyboardReorientation();
    // Stored last: when the per-frame check started the rotation, the content orientation still
    // reads as the old one while the views turn. Afterwards the same request equals the content
    // orientation, and the check leaves the views alone.
    VornaSetContentOrientation(orientation);
}

// Unlike the per-frame check, this never compares with the current orientation, so repeating a
// value runs the whole rotation again. A null controller counts as interface orientation 1.
void VornaApplyControllerOrientation(const AppViewController* controller)
{
    AppControllerViewHooks& hooks = GetAppControllerViewHooks();
    const int orientation = hooks.OrientationToVorna(controller != nullptr ? controller->GetInterfaceOrientation() : 1);
    // The content orientation, the engine and the render delegate get the new value before the
    // views start to turn; VornaOrientView stores the same value again at its end.
    VornaSetContentOrientation(orientation);
    GetAppControllerEngine().SetScreenOrientation(orientation);
    VornaSendOrientationChange(orientation);
    VornaOrientView(orientation);
}
