#include "Classes/Vorna/ApplicationEntryPoints.h"

#include <cstdlib>
#include <utility>

#include "Classes/UI/Keyboard.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Classes/Vorna/ScriptShellReceivers.h"
#include "Classes/Vorna/Sensors.h"
#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Core/Files/CommandLine.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/CpuSkinning.h"
#include "Runtime/Platform/GameCenter.h"
#include "Runtime/Platform/PlayerPrefs.h"
#include "Runtime/Platform/PreferencesInstall.h"
#include "Runtime/Platform/ScriptMessageQueue.h"
#include "Runtime/Platform/TouchInput.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/PlatformInputBridge.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Textures/ScreenshotImageWriter.h"

namespace
{
// The target frame rate the shell uses when none was set, and its ceiling.
constexpr int kDefaultTargetFrameRate = 30;
constexpr int kMaximumTargetFrameRate = 60;

// The displays-updated flag lives with the display entry points, which raise
// it; these are the ad events'.
struct ApplicationEventFlags
{
    bool bannerClicked = false;
    bool bannerLoaded = false;
    bool interstitialLoaded = false;
};
ApplicationEventFlags s_Events;
ApplicationEventReceiver* s_Receiver = nullptr;

ApplicationStartupHooks s_DefaultStartupHooks;
ApplicationStartupHooks* s_StartupHooks = &s_DefaultStartupHooks;

[[noreturn]] void FailStartup(const char* message)
{
    PrintConsole(kStartupFailureFormat, message);
    s_StartupHooks->ExitProcess(1);
    std::exit(1);  // a hook that returns still ends the start-up here
}

/// "--data DIR" points the player at another data folder; otherwise it is
/// the bundle's "Data".
std::string DataFolderForBundle(const char* bundlePath)
{
    if (!GetCommandLineArgumentValue("-data").empty() || !GetCommandLineArgumentValue("data").empty())
        return GetDataFolder();
    return AppendPathName(bundlePath ? bundlePath : "", "Data");
}

/// The player settings' default orientation as the screen manager's
/// requested orientation: auto-rotation (4) becomes 5, 0 to 3 map through
/// the screen manager; anything else leaves it alone.
void ApplyDefaultOrientation(ScreenManager& screen, int defaultOrientation)
{
    constexpr int kSettingsAutoRotation = 4;
    if (defaultOrientation == kSettingsAutoRotation)
        screen.SetRequestedOrientation(kAutoRotation);
    else
        screen.SetRequestedOrientationFromSettings(defaultOrientation);
}
/// Clean-up and teardown. The motion sensors stop in between: their thread
/// would otherwise go on queueing samples into the input state being torn
/// down, and free its own state through allocators that no longer exist.
void EndEngine()
{
    PlayerCleanup(true, true);
    VornaStopMotionSensors();
    // The runtime is gone: a screen that connects now reaches no script.
    RemoveScriptShellReceivers();
    ShutdownPlayerPreferences();
    PlayerStaticDestroy();
}
}  // namespace

void ApplicationStartupHooks::ExitProcess(int status)
{
    std::exit(status);
}

void InstallApplicationStartupHooks(ApplicationStartupHooks* hooks)
{
    s_StartupHooks = hooks ? hooks : &s_DefaultStartupHooks;
}

void InstallApplicationEventReceiver(ApplicationEventReceiver* receiver)
{
    s_Receiver = receiver;
}

ApplicationEventReceiver* GetApplicationEventReceiver()
{
    return s_Receiver;
}

extern "C" int VornaParseCommandLine(int argc, const char* const* argv)
{
    PlayerStaticInitialize();
    SetupCommandLine(argc, argv);
    return 1;
}

extern "C" void VornaInitApplication(const char* bundlePath)
{
    const std::string bundle = bundlePath ? bundlePath : "";
    const std::string dataFolder = DataFolderForBundle(bundlePath);
    const std::string assemblyFolder = AppendPathName(dataFolder, "Managed");
    GetPlayerLoopHooks().deliverShellManagedEvents = &DispatchApplicationEvents;
    GetPlayerLoopHooks().deliverQueuedGameCenterCallback = &DispatchGameCenterCallbacks;
    GetPlayerLoopHooks().deliverQueuedMessages = &DeliverQueuedScriptMessages;
    InstallScreenshotImageWriter();
    // The device's skinning batch runs the mesh library's deformation.
    InstallSkinningRoutines();
    // Its batches take the mesh library's index and vertex routines.
    InstallMeshBatchingRoutines();
    InstallShellKeyboard();
    // The shell's touches, keys and controllers reach the input manager,
    // and touches are measured against the screen manager's size.
    InstallPlayerInputBridge();
    // The display list the shell publishes and the frame's application
    // events reach the engine assembly.
    InstallScriptShellReceivers();
    // What scripts stored in an earlier run is there before any script runs.
    InstallPlayerPreferences(GetPlayerPrefsFilePath());

    if (!s_StartupHooks->StartManagedRuntime({assemblyFolder}, assemblyFolder))
        FailStartup(kMonoInitializationFailed);
    if (!PlayerInitEngineNoGraphics(dataFolder, bundle))
        FailStartup(kEngineInitializationFailed);

    ScreenManager* screen = GetScreenManager();
    if (screen)
    {
        screen->EnableOrientationsFromPlayerSettings();
        if (const PlayerSettings* settings = GetPlayerSettings())
            ApplyDefaultOrientation(*screen, settings->defaultScreenOrientation);
    }

    if (!InitializeGfxDevice())
        FailStartup(kGfxDeviceInitializationFailed);
    screen = GetScreenManager();
    s_StartupHooks->InitMainDisplaySurface(screen ? screen->GetWidth() : 0, screen ? screen->GetHeight() : 0);

    if (!PlayerInitEngineGraphics())
        FailStartup(kGfxInitializationFailed);

    VornaStartMotionSensors();
    InitInput();
}

extern "C" void VornaLoadApplication()
{
    PlayerLoadFirstLevel();
}

extern "C" void VornaInputProcess()
{
    if (GetPlayerPause() != kPlayerRunning)
        return;
    VornaReadMotionSensors();
    UpdateTouches();
}

extern "C" void VornaPlayerLoop()
{
    if (GetPlayerPause() != kPlayerRunning)
        return;
    PlayerLoop();
    const InputManager* input = GetInputManager();
    if (input && input->GetShouldQuit())
    {
        EndEngine();
        s_StartupHooks->ExitProcess(0);
    }
}

extern "C" void VornaPause(bool pause)
{
    SetPlayerPause(pause ? kPlayerPaused : kPlayerRunning);
    PlayerPrefs::Sync();
}

extern "C" void VornaCleanup()
{
    EndEngine();
}

extern "C" int VornaGetTargetFrameRate()
{
    const int rate = GetTargetFrameRate();
    if (rate <= 0)
        return kDefaultTargetFrameRate;
    return rate < kMaximumTargetFrameRate ? rate : kMaximumTargetFrameRate;
}

extern "C" bool VornaUse32BitDisplayBuffer()
{
    const PlayerSettings* settings = GetPlayerSettings();
    return settings && settings->use32BitDisplayBuffer;
}

extern "C" bool VornaUse24BitDepthBuffer()
{
    const PlayerSettings* settings = GetPlayerSettings();
    return settings && settings->use24BitDepthBuffer;
}

extern "C" bool VornaUseOSAutorotation()
{
    const PlayerSettings* settings = GetPlayerSettings();
    return settings && settings->useOSAutorotation;
}

extern "C" int VornaGetTargetResolution()
{
    const PlayerSettings* settings = GetPlayerSettings();
    return settings ? settings->targetResolution : 0;
}

extern "C" void VornaADBannerActionFinished()
{
    s_Events.bannerClicked = true;
}

extern "C" void VornaADBannerLoaded()
{
    s_Events.bannerLoaded = true;
}

extern "C" void VornaADInterstitialLoaded()
{
    s_Events.interstitialLoaded = true;
}

void DispatchApplicationEvents()
{
    if (ConsumeDisplaysUpdatedFlag() && s_Receiver)
        s_Receiver->FireDisplaysUpdated();
    const bool clicked = std::exchange(s_Events.bannerClicked, false);
    if (clicked && s_Receiver)
        s_Receiver->FireBannerWasClicked();
    const bool loaded = std::exchange(s_Events.bannerLoaded, false);
    if (loaded && s_Receiver)
        s_Receiver->FireBannerWasLoaded();
    const bool interstitial = std::exchange(s_Events.interstitialLoaded, false);
    if (interstitial && s_Receiver)
        s_Receiver->FireInterstitialWasLoaded();
}
