/*
 * Turns calls the controller makes to its engine and view hooks into lines of text in one trace,
 * so a test can compare a whole sequence, order included. The fixture owns that trace and lends it
 * to both recorders. It builds the controller only when a test asks for it, pairs it with an
 * application on virtual time, and resets process-wide state before and after each test so that
 * one test's settings do not reach the next.
 */
#include "Tests/Classes/VornaAppController/AppControllerTestSupport.h"

#include "Classes/PluginBase/RenderDelegateEvents.h"
#include "Classes/Vorna/ContentOrientation.h"
#include "Classes/Vorna/DisplayManager.h"
#include "Classes/VornaAppController/AppControllerEntryPoints.h"
#include "Classes/VornaAppController/ProcessEntry.h"
#include "Classes/VornaAppController/Reminders.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostScreens.h"
#include "Kits/Services/LocalNotifications.h"
#include "Kits/Services/ServiceError.h"

void RecordingEngine::InitApplication(const char* bundlePath)
{
    m_Trace.push_back(std::string("InitApplication(") + bundlePath + ")");
    // A test that sets onInitApplication has to announce the main display itself, since the
    // callback replaces this branch. With neither a callback nor a main display the call is only
    // traced.
    if (onInitApplication)
        onInitApplication();
    else if (DisplayConnection* main = GetMainDisplayConnection())
        VornaSendMainDisplayInited(&main->GetSurface());  // as the main display's set-up does
}

void RecordingEngine::PlayerLoop()
{
    // The flag is read before the callback runs, so the line tells the state in which the
    // controller called, even if onPlayerLoop changes it.
    m_Trace.push_back(GetAppControllerState().presentSuppressed ? "PlayerLoop(suppressed)" : "PlayerLoop");
    if (onPlayerLoop)
        onPlayerLoop();
}

void RecordingEngine::SetScreenOrientation(int orientation)
{
    m_Trace.push_back("SetScreenOrientation(" + std::to_string(orientation) + ")");
}

void RecordingEngine::NotificationReceived(const LocalNotification& notification)
{
    m_Trace.push_back("NotificationReceived(" + notification.alertBody + ")");
}

void RecordingEngine::RemoteNotificationReceived(const HostValue& payload)
{
    m_Trace.push_back("RemoteNotificationReceived");
}

void RecordingEngine::DidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken)
{
    m_Trace.push_back("DidRegisterForRemoteNotifications(" + std::to_string(deviceToken.size()) + ")");
}

void RecordingEngine::DidFailToRegisterForRemoteNotifications(const ServiceError& error)
{
    m_Trace.push_back("DidFailToRegisterForRemoteNotifications(" + error.localizedDescription.value_or("-") + ")");
}

void RecordingViewHooks::InitializeKeyboard()
{
    // The keyboard comes after the displays.
    m_Trace.push_back(DisplayManager::Existing() != nullptr ? "InitializeKeyboard(after DisplayManager)"
                                                            : "InitializeKeyboard(before DisplayManager)");
}

int RecordingViewHooks::GetBundleInteger(const char* key, int fallback)
{
    m_Trace.push_back(std::string("GetBundleInteger(") + key + ")");
    return hasIndicatorStyle ? indicatorStyle : fallback;
}

void ResetAppControllerWorld()
{
    DisplayManager::DestroyInstance();
    InstallMainViewFactory(nullptr);
    HostResetScreens();
    ResetAppControllerForTests();
    // The engine and the hooks are only uninstalled here. A test that calls this midway has to
    // install its own again before it launches.
    InstallAppControllerEngine(nullptr);
    InstallAppControllerViewHooks(nullptr);
    ResetRenderDelegateForTests();
    HostDefaultNotificationCenter().RemoveAllObservers();
    LocalNotificationCenter::Standard().Reset();
    LocalNotificationCenter::Standard().SetLogSink(nullptr);
    SetReminderWallClock(nullptr);
    VornaSetContentOrientation(1);
    GetShellVersionFlags() = ShellVersionFlags();
}

AppControllerTest::AppControllerTest()
{
    ResetAppControllerWorld();
    InstallAppControllerEngine(&engine);
    InstallAppControllerViewHooks(&viewHooks);
}

// The body runs before the members are destroyed, so the engine and hooks still exist while the
// controller is torn down. The application was built over the controller and goes first.
AppControllerTest::~AppControllerTest()
{
    application.reset();
    controller.reset();
    ResetAppControllerWorld();
}

VornaAppController& AppControllerTest::Controller()
{
    if (!controller)
    {
        // The two are made as a pair because each needs the other: the application takes the
        // controller by reference, then the controller is given the application's address.
        controller = std::make_unique<VornaAppController>();
        controller->SetBundlePath("/bundle");
        application = std::make_unique<HostApplication>(*controller, HostTimeMode::Virtual);
        controller->SetApplication(application.get());
    }
    return *controller;
}

HostApplication& AppControllerTest::Application()
{
    Controller();
    return *application;
}

void AppControllerTest::LaunchAndStart(const HostValue& launchOptions)
{
    Application().SendLifeCycleEvent(HostLifeCycleEvent::DidFinishLaunching, launchOptions);
    Application().GetRunLoop().RunTurn();
}

// Gives an empty trace when no line equals `from`, so a comparison with a non-empty sequence
// fails. With the lines A, B, C, B, asking for B gives B, C, B.
CallTrace AppControllerTest::TraceFrom(const std::string& from) const
{
    for (size_t i = 0; i < trace.size(); ++i)
        if (trace[i] == from)
            return CallTrace(trace.begin() + ptrdiff_t(i), trace.end());
    return {};
}
