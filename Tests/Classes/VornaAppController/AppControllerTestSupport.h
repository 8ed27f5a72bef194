#pragma once
// A recording engine and recording view hooks for the application
// controller's tests, and a fixture that launches a controller over a
// virtual-time host application with both installed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/VornaAppController/AppControllerHooks.h"
#include "Classes/VornaAppController/VornaAppController.h"
#include "Kits/Host/HostApplication.h"

/// Every call the controller makes, as one line each, in order.
using CallTrace = std::vector<std::string>;

class RecordingEngine : public AppControllerEngine
{
public:
    explicit RecordingEngine(CallTrace& trace) : m_Trace(trace) {}

    void InitApplication(const char* bundlePath) override;
    void LoadApplication() override { m_Trace.push_back("LoadApplication"); }
    void InputProcess() override { m_Trace.push_back("InputProcess"); }
    void PlayerLoop() override;
    void Pause(bool pause) override { m_Trace.push_back(pause ? "Pause(true)" : "Pause(false)"); }
    void Cleanup() override { m_Trace.push_back("Cleanup"); }
    int GetTargetFrameRate() override { return targetFrameRate; }
    int GetRequestedOrientation() override { return requestedOrientation; }
    void SetScreenOrientation(int orientation) override;
    void FinishRendering() override { m_Trace.push_back("FinishRendering"); }
    void NotificationReceived(const LocalNotification& notification) override;
    void RemoteNotificationReceived(const HostValue& payload) override;
    void DidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken) override;
    void DidFailToRegisterForRemoteNotifications(const ServiceError& error) override;

    int targetFrameRate = 30;
    int requestedOrientation = 1;
    /// Run inside InitApplication (a GL test builds the main display there).
    std::function<void()> onInitApplication;
    /// Run inside PlayerLoop (a GL test presents there, as the device does).
    std::function<void()> onPlayerLoop;

private:
    CallTrace& m_Trace;
};

class RecordingViewHooks : public AppControllerViewHooks
{
public:
    explicit RecordingViewHooks(CallTrace& trace) : m_Trace(trace) {}

    void InitializeKeyboard() override;
    void StartKeyboardReorientation() override { m_Trace.push_back("StartKeyboardReorientation"); }
    void FinishKeyboardReorientation() override { m_Trace.push_back("FinishKeyboardReorientation"); }
    void AddDefaultViewControllerMethods() override { m_Trace.push_back("AddDefaultViewControllerMethods"); }
    void ShowSplashScreen(const DisplayWindow* window) override { m_Trace.push_back("ShowSplashScreen"); }
    AppViewController* GetSplashScreenController() override { return splash.get(); }
    void HideSplashScreen() override { m_Trace.push_back("HideSplashScreen"); }
    void ShowActivityIndicator(int style) override
    {
        m_Trace.push_back("ShowActivityIndicator(" + std::to_string(style) + ")");
    }
    void HideActivityIndicator() override { m_Trace.push_back("HideActivityIndicator"); }
    int GetBundleInteger(const char* key, int fallback) override;
    void StopPlayingMovie() override { m_Trace.push_back("StopPlayingMovie"); }
    void AttemptRotationToDeviceOrientation() override { m_Trace.push_back("AttemptRotationToDeviceOrientation"); }

    /// Null: the controller takes the status bar's orientation.
    std::unique_ptr<AppViewController> splash;
    int indicatorStyle = -1;
    bool hasIndicatorStyle = false;

private:
    CallTrace& m_Trace;
};

/// A controller of a fixed interface orientation.
class FixedViewController : public AppViewController
{
public:
    explicit FixedViewController(int orientation) : m_Orientation(orientation) {}
    int GetInterfaceOrientation() const override { return m_Orientation; }

private:
    int m_Orientation;
};

class AppControllerTest : public ::testing::Test
{
protected:
    AppControllerTest();
    ~AppControllerTest() override;

    /// The controller (made on first use) and its application.
    VornaAppController& Controller();
    HostApplication& Application();
    /// DidFinishLaunching, then the run-loop turn that runs startVorna:.
    void LaunchAndStart(const HostValue& launchOptions = HostValue());
    /// The trace from the first line equal to `from` on.
    CallTrace TraceFrom(const std::string& from) const;

    CallTrace trace;
    RecordingEngine engine{trace};
    RecordingViewHooks viewHooks{trace};
    std::unique_ptr<VornaAppController> controller;
    std::unique_ptr<HostApplication> application;
};

/// Resets everything the controller touches that lives for the process.
void ResetAppControllerWorld();
