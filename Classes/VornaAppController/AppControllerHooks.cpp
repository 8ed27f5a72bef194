/*
 * Routes the application controller's calls to the shell's views and to the engine through two
 * replaceable objects. The default methods forward to free functions and static members; a
 * subclass can be installed in their place, and installing null brings the default back. Neither
 * pointer owns its object, so an installed one must outlive its use. Alongside are small view
 * controllers that answer orientation queries from state held elsewhere, and a converter from a
 * platform value to a local notification.
 */
#include "Classes/VornaAppController/AppControllerHooks.h"

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/GLView.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Classes/Vorna/MoviePlayer.h"
#include "Classes/Vorna/ShellGfxEntries.h"
#include "Classes/UI/Keyboard.h"
#include "Classes/VornaAppController/ActivityIndicator.h"
#include "Classes/VornaAppController/BundleInfo.h"
#include "Classes/VornaAppController/ShellView.h"
#include "Classes/VornaAppController/SplashScreen.h"
#include "Classes/VornaAppController/VornaAppController.h"
#include "Kits/Host/HostScreens.h"
#include "Kits/Host/HostValue.h"
#include "Kits/Services/LocalNotifications.h"
#include "Kits/Services/ServiceError.h"
#include "Runtime/Platform/NotificationEntryPoints.h"

namespace
{
AppControllerViewHooks s_DefaultViewHooks;
// Starts at the default and is never set to null, which is why GetAppControllerViewHooks can
// return a reference without a check. The engine pointer below keeps the same rule.
AppControllerViewHooks* s_ViewHooks = &s_DefaultViewHooks;
AppControllerEngine s_DefaultEngine;
AppControllerEngine* s_Engine = &s_DefaultEngine;

/// The splash screen's controller as the application controller reads it.
class SplashAppViewController final : public AppViewController
{
public:
    int GetInterfaceOrientation() const override
    {
        // The splash is looked up on each call, not remembered. A caller still holding this
        // controller after the splash has gone gets portrait instead of reaching a destroyed
        // object.
        const SplashScreenController* splash = SplashScreenController::Instance();
        return splash != nullptr ? splash->GetInterfaceOrientation() : kInterfaceOrientationPortrait;
    }
};
// One static object is enough, as it has no state of its own, and the pointer given out by
// GetSplashScreenController does not dangle.
SplashAppViewController s_SplashController;
}  // namespace

int StatusBarViewController::GetInterfaceOrientation() const
{
    // This controller keeps no orientation itself; the answer is whatever the shared state holds
    // at the moment of the call.
    return GetAppControllerState().statusBarOrientation;
}

void DefaultAppViewController::AdoptRootView(GLView& rootView, VornaView& mainView)
{
    m_Controller.wantsFullScreenLayout = true;
    m_Controller.SetView(&rootView);
    m_Controller.AssignVornaView(&mainView);
}

// --- View hooks ---

void AppControllerViewHooks::InitializeKeyboard()
{
    KeyboardDelegate::Initialize();
}

void AppControllerViewHooks::StartKeyboardReorientation()
{
    KeyboardDelegate::StartReorientation();
}

void AppControllerViewHooks::FinishKeyboardReorientation()
{
    KeyboardDelegate::FinishReorientation();
}

void AppControllerViewHooks::StopPlayingMovie()
{
    StopCurrentMovie();
}

void AppControllerViewHooks::AddDefaultViewControllerMethods()
{
    ::AddDefaultViewControllerMethods(VornaDefaultViewController::Methods());
}

std::unique_ptr<AppViewController> AppControllerViewHooks::CreateDefaultViewController()
{
    // Each call makes a new controller, and the caller owns it.
    return std::make_unique<DefaultAppViewController>();
}

int AppControllerViewHooks::OrientationToVorna(int interfaceOrientation)
{
    // The :: reaches the free conversion function; without it this method would call itself.
    // OrientationToIOS below needs it for the same reason.
    return ::OrientationToVorna(interfaceOrientation);
}

int AppControllerViewHooks::OrientationToIOS(int orientation)
{
    return ::OrientationToIOS(orientation);
}

void AppControllerViewHooks::OrientViewTransform(GLView& view, int orientation)
{
    VornaOrientViewTransform(view, orientation);
}

void AppControllerViewHooks::ShowSplashScreen(const DisplayWindow* window)
{
    // The window belongs to the main display connection, which hands it out
    // read-only; the splash only records it as the window it sits in.
    VornaShowSplashScreen(const_cast<DisplayWindow*>(window));
}

AppViewController* AppControllerViewHooks::GetSplashScreenController()
{
    // Null tells the caller that no splash is up. Otherwise the static stand-alone controller is
    // returned, not the splash's own, which is not used as an AppViewController here.
    return SplashScreenController::Instance() != nullptr ? &s_SplashController : nullptr;
}

void AppControllerViewHooks::HideSplashScreen()
{
    VornaHideSplashScreen();
}

void AppControllerViewHooks::ShowActivityIndicator(int style)
{
    // The splash screen is the indicator's parent, so the splash has to be shown first: given a
    // null parent, VornaShowActivityIndicator creates nothing.
    VornaShowActivityIndicator(SplashScreen::Instance(), style);
}

void AppControllerViewHooks::HideActivityIndicator()
{
    VornaHideActivityIndicator();
}

int AppControllerViewHooks::GetBundleInteger(const char* key, int fallback)
{
    return GetMainBundleInteger(key, fallback);
}

void AppControllerViewHooks::SetAnimationsEnabled(bool enabled)
{
    SetViewAnimationsEnabled(enabled);
}

void InstallAppControllerViewHooks(AppControllerViewHooks* hooks)
{
    // The caller keeps ownership, so it should install null before destroying its hooks; otherwise
    // the getter would hand out a reference to a dead object.
    s_ViewHooks = hooks != nullptr ? hooks : &s_DefaultViewHooks;
}

AppControllerViewHooks& GetAppControllerViewHooks()
{
    return *s_ViewHooks;
}

// --- The engine ---

void AppControllerEngine::InitApplication(const char* bundlePath)
{
    VornaInitApplication(bundlePath);
}

void AppControllerEngine::LoadApplication()
{
    VornaLoadApplication();
}

void AppControllerEngine::InputProcess()
{
    VornaInputProcess();
}

void AppControllerEngine::PlayerLoop()
{
    VornaPlayerLoop();
}

void AppControllerEngine::Pause(bool pause)
{
    VornaPause(pause);
}

void AppControllerEngine::Cleanup()
{
    VornaCleanup();
}

int AppControllerEngine::GetTargetFrameRate()
{
    return VornaGetTargetFrameRate();
}

int AppControllerEngine::GetRequestedOrientation()
{
    return VornaGetRequestedOrientation();
}

void AppControllerEngine::SetScreenOrientation(int orientation)
{
    VornaSetScreenOrientation(orientation);
}

void AppControllerEngine::FinishRendering()
{
    VornaFinishRendering();
}

void AppControllerEngine::NotificationReceived(const LocalNotification& notification)
{
    VornaNotificationReceived(notification);
}

void AppControllerEngine::RemoteNotificationReceived(const HostValue& payload)
{
    VornaRemoteNotificationReceived(payload);
}

void AppControllerEngine::DidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken)
{
    VornaDidRegisterForRemoteNotifications(deviceToken);
}

void AppControllerEngine::DidFailToRegisterForRemoteNotifications(const ServiceError& error)
{
    VornaDidFailToRegisterForRemoteNotifications(error);
}

void InstallAppControllerEngine(AppControllerEngine* engine)
{
    // Takes effect from the next GetAppControllerEngine call. A reference obtained earlier still
    // leads to the previous engine, so callers should not hold one across a change.
    s_Engine = engine != nullptr ? engine : &s_DefaultEngine;
}

AppControllerEngine& GetAppControllerEngine()
{
    return *s_Engine;
}

// --- Notifications from the platform ---

LocalNotification LocalNotificationFromValue(const HostValue& value)
{
    // Begins with the type's default values. Each key below is taken only when it is present with
    // the expected kind of value, so a missing or mistyped entry keeps its default and the
    // conversion as a whole cannot be refused.
    LocalNotification notification;
    // Writes to out only when the key holds a string; in any other case the field is left alone,
    // not emptied.
    auto text = [&](const char* key, std::string& out) {
        if (const HostValue* found = value.Find(key); found != nullptr && found->IsString())
            out = found->GetString();
    };
    // Only a numeric fire date is accepted; a date given as text is passed over.
    if (const HostValue* fireDate = value.Find("fireDate"); fireDate != nullptr && fireDate->IsNumber())
        notification.fireDateSeconds = fireDate->GetReal();
    text("timeZone", notification.timeZone);
    text("alertBody", notification.alertBody);
    text("alertAction", notification.alertAction);
    text("soundName", notification.soundName);
    // Tested as a number although it is read as a truth value, so text such as "true" does not
    // count and the default stands.
    if (const HostValue* hasAction = value.Find("hasAction"); hasAction != nullptr && hasAction->IsNumber())
        notification.hasAction = hasAction->GetBool();
    if (const HostValue* badge = value.Find("applicationIconBadgeNumber"); badge != nullptr && badge->IsNumber())
        notification.applicationIconBadgeNumber = int32_t(badge->GetInteger());
    // The dictionary is taken whole, without looking at its keys; a value of any other kind is
    // ignored.
    if (const HostValue* userInfo = value.Find("userInfo"); userInfo != nullptr && userInfo->IsDictionary())
        notification.userInfo = *userInfo;
    return notification;
}
