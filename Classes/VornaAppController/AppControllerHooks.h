#pragma once
// What the application controller reaches in other parts of the shell and
// in the engine, behind two interfaces so that each can be replaced:
//
// - AppControllerViewHooks: the launch views (splash screen, activity
//   indicator, the default view controller and its added methods), the
//   on-screen keyboard's reorientation, the bundle's settings and the movie
//   player. The defaults are the shell's own pieces (KeyboardDelegate,
//   VornaDefaultViewController, the splash screen and activity indicator,
//   the bundle's settings, the current full-screen movie); the host has no
//   device orientation for the system to rotate to. Tests
//   install recording hooks.
// - AppControllerEngine: the engine-side entry points the controller calls;
//   the defaults are the engine's own (ApplicationEntryPoints.h and the
//   notification entry points). Tests install a recording engine.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "Classes/VornaAppController/ViewControllers.h"

class GLView;
class HostValue;
class VornaView;
struct DisplayWindow;
struct LocalNotification;
struct ServiceError;

/// A view controller as the application controller uses it.
class AppViewController
{
public:
    virtual ~AppViewController() = default;
    /// The platform's interface orientation (1 to 4; anything else counts as
    /// portrait).
    virtual int GetInterfaceOrientation() const = 0;
    /// createViewHierarchy's part: full-screen layout, rootView as the
    /// controller's view, and, for a VornaViewControllerBase, the main view
    /// (assignVornaView:).
    virtual void AdoptRootView(GLView& rootView, VornaView& mainView) {}
};

/// A controller that reports the status bar's orientation
/// (VornaGetStatusBarOrientation).
class StatusBarViewController : public AppViewController
{
public:
    int GetInterfaceOrientation() const override;
};

/// The main window's root controller as the application controller holds
/// it: a VornaDefaultViewController.
class DefaultAppViewController : public AppViewController
{
public:
    int GetInterfaceOrientation() const override { return m_Controller.GetInterfaceOrientation(); }
    /// Full-screen layout, the root view as the controller's view and the
    /// main view assigned.
    void AdoptRootView(GLView& rootView, VornaView& mainView) override;
    VornaDefaultViewController& GetController() { return m_Controller; }

private:
    VornaDefaultViewController m_Controller;
};

class AppControllerViewHooks
{
public:
    virtual ~AppControllerViewHooks() = default;

    // --- The keyboard delegate's class methods ---
    virtual void InitializeKeyboard();
    virtual void StartKeyboardReorientation();
    virtual void FinishKeyboardReorientation();

    // --- View controllers ---
    /// Once per process: the rotation and status-bar methods of
    /// VornaDefaultViewController.
    virtual void AddDefaultViewControllerMethods();
    /// A new VornaDefaultViewController.
    virtual std::unique_ptr<AppViewController> CreateDefaultViewController();
    /// Interface orientation 1 to 4 to the same code; anything else 1.
    virtual int OrientationToVorna(int interfaceOrientation);
    /// Code 1 to 4 to the same interface orientation; anything else 1.
    virtual int OrientationToIOS(int orientation);
    /// The view's transform and bounds become those of the orientation: the
    /// main screen's bounds, sides exchanged for 3 and 4.
    virtual void OrientViewTransform(GLView& view, int orientation);

    // --- Launch views ---
    virtual void ShowSplashScreen(const DisplayWindow* window);
    /// The splash screen's controller; null when there is none.
    virtual AppViewController* GetSplashScreenController();
    virtual void HideSplashScreen();
    /// On the splash screen; a negative style (or no splash) shows none.
    virtual void ShowActivityIndicator(int style);
    virtual void HideActivityIndicator();

    // --- Bundle and system ---
    /// An integer from the bundle's settings; fallback when absent.
    virtual int GetBundleInteger(const char* key, int fallback);
    /// The full-screen movie that is playing stops; nothing when none is.
    virtual void StopPlayingMovie();
    /// Asks the system to re-evaluate the device orientation.
    virtual void AttemptRotationToDeviceOrientation() {}
    /// The UIView animations switch.
    virtual void SetAnimationsEnabled(bool enabled);
};

/// Installs the hooks (not owned); null restores the defaults.
void InstallAppControllerViewHooks(AppControllerViewHooks* hooks);
AppControllerViewHooks& GetAppControllerViewHooks();

class AppControllerEngine
{
public:
    virtual ~AppControllerEngine() = default;
    virtual void InitApplication(const char* bundlePath);
    virtual void LoadApplication();
    virtual void InputProcess();
    virtual void PlayerLoop();
    virtual void Pause(bool pause);
    virtual void Cleanup();
    virtual int GetTargetFrameRate();
    virtual int GetRequestedOrientation();
    virtual void SetScreenOrientation(int orientation);
    virtual void FinishRendering();
    virtual void NotificationReceived(const LocalNotification& notification);
    virtual void RemoteNotificationReceived(const HostValue& payload);
    virtual void DidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken);
    virtual void DidFailToRegisterForRemoteNotifications(const ServiceError& error);
};

/// Installs the engine (not owned); null restores the engine's own entries.
void InstallAppControllerEngine(AppControllerEngine* engine);
AppControllerEngine& GetAppControllerEngine();

/// A local notification as the platform hands it over (a dictionary with
/// "fireDate", "timeZone", "alertBody", "alertAction", "hasAction",
/// "soundName", "applicationIconBadgeNumber", "userInfo"; absent keys keep
/// the defaults).
LocalNotification LocalNotificationFromValue(const HostValue& value);
