#pragma once
// VornaAppController: the application delegate. It launches the shell
// (reminders, launch notifications, displays, keyboard, launch views),
// starts the engine one run-loop turn later, drives every frame from the
// display link, pauses and resumes the engine with the application's
// activity, re-orients the content when the engine asks for another
// orientation, and forwards notifications and opened URLs to the engine and
// to the default notification centre.
//
// One controller per process (it registers itself as the current one when
// it launches); the shell's C functions for the main display
// (AppControllerEntryPoints.h) reach it. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/Vorna/GLView.h"
#include "Kits/Host/HostApplication.h"

class AppViewController;
class DisplayConnection;
class RenderPluginDelegate;
struct DisplayWindow;

/// What VornaView needs, answered from the engine and the main display.
class AppControllerViewHost : public VornaViewHost
{
public:
    void GetRenderingSize(int& outWidth, int& outHeight) override;
    int GetAntiAliasing() override;
    bool Use32BitDisplayBuffer() override;
    bool Use24BitDepthBuffer() override;
    MainSurfaceSettings GetMainSurfaceSettings(bool withAntiAliasing) override;
    bool IsMainDisplayReady() override;
    bool HasEngineStarted() override;
    VornaRenderingSurface* GetMainSurface() override;
    void RecreateMainSurface(const RenderingSurfaceParams& params) override;
    void SetScreenOrientation(int orientation) override;
    void SetPresentationSuppressed(bool suppressed) override;
    void AfterPresentMainSurface() override;
    void PlayerLoop() override;
    void FinishRendering() override;
};

class VornaAppController : public HostApplicationDelegate
{
public:
    VornaAppController();
    ~VornaAppController() override;
    VornaAppController(const VornaAppController&) = delete;
    VornaAppController& operator=(const VornaAppController&) = delete;

    /// The application whose run loop and display link the controller uses
    /// (not owned). Before launching.
    void SetApplication(HostApplication* application) { m_Application = application; }
    HostApplication* GetApplication() const { return m_Application; }
    /// The bundle path startVorna: hands the engine.
    void SetBundlePath(std::string bundlePath) { m_BundlePath = std::move(bundlePath); }

    VornaView* GetVornaView() const { return m_VornaView; }
    GLView* GetRootView() const { return m_RootView; }
    AppViewController* GetRootViewController() const { return m_RootController.get(); }
    RenderPluginDelegate* GetRenderDelegate() const;
    void SetRenderDelegate(std::shared_ptr<RenderPluginDelegate> delegate);

    // --- Hooks for subclasses ---
    /// A subclass attaches its render delegate here.
    virtual void ShouldAttachRenderDelegate() {}
    virtual void PreStartVorna() {}
    /// The main view; a subclass may make another VornaView.
    virtual std::unique_ptr<VornaView> InitVornaViewImpl();
    /// Sets m_RootView and m_RootController; a subclass may build another
    /// hierarchy.
    virtual void CreateViewHierarchyImpl();

    // --- The steps ---
    std::unique_ptr<VornaView> InitVornaView();
    /// CreateViewHierarchyImpl, then the checks and the root's set-up. An
    /// unassigned root view or controller raises its assertion (logged as an
    /// error; the hierarchy is then left as it is).
    void CreateViewHierarchy();
    void ShowGameUI(const DisplayWindow* window);
    void StartVorna();
    void Repaint();
    void RepaintDisplayLink();
    void OnForcedOrientation(int orientation);
    void ScheduleNotification();
    /// 30: portrait, upside down and both landscapes.
    int SupportedInterfaceOrientationsForWindow() const;

    // --- HostApplicationDelegate ---
    bool DidFinishLaunching(const HostValue& launchOptions) override;
    void WillResignActive() override;
    void DidEnterBackground() override;
    void WillEnterForeground() override;
    void DidBecomeActive() override;
    void WillTerminate() override;
    void DidReceiveMemoryWarning() override;
    void DidReceiveLocalNotification(const HostValue& notification) override;
    void DidReceiveRemoteNotification(const HostValue& payload) override;
    void DidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken) override;
    void DidFailToRegisterForRemoteNotifications(const std::optional<std::string>& errorDescription) override;
    bool OpenURL(const std::string& url, const std::optional<std::string>& sourceApplication,
                 const HostValue& annotation) override;

protected:
    VornaView* m_VornaView = nullptr;  // owned by the main display connection
    GLView* m_RootView = nullptr;      // not owned
    std::unique_ptr<AppViewController> m_RootController;

private:
    void SetupLaunchViews();
    void FinishViewSetup();

    HostApplication* m_Application = nullptr;
    std::string m_BundlePath;
    AppControllerViewHost m_ViewHost;
    AppViewController* m_GameUIController = nullptr;  // the main window's root once the game UI shows
};

/// The controller that launched last; null before (or after it is gone).
VornaAppController* GetCurrentAppController();

// --- The frame driver's process-wide state ---
struct AppControllerState
{
    bool engineStarted = false;      // startVorna: loaded the first level
    bool presentSuppressed = false;  // the shell runs a frame itself
    bool appPaused = false;          // resigned active
    bool mainDisplayReady = false;   // the main surface was first set up
    int pendingOrientation = 0;      // 0: none
    bool autorotationCheck = false;  // VornaRequestAutorotationCheck
    int statusBarOrientation = 1;    // the interface orientation last given to the status bar
};
AppControllerState& GetAppControllerState();

/// The display manager's main display connection; null before launch.
DisplayConnection* GetMainDisplayConnection();

// --- Orientation ---
/// Applies a pending orientation (even under auto-rotation), else the
/// engine's requested orientation when it is not auto-rotation and differs
/// from the content orientation.
void VornaCheckOrientationRequest();
/// Waits for the GPU once the engine runs, rotates the root view with the
/// keyboard's reorientation around it, and stores the content orientation.
void VornaOrientView(int orientation);
/// The controller's interface orientation as content and screen
/// orientation, told to the render delegate, then VornaOrientView.
void VornaApplyControllerOrientation(const AppViewController* controller);

/// Forgets the current controller and the frame driver's state (tests).
void ResetAppControllerForTests();
