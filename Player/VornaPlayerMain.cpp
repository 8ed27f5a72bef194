// vorna-player: the process entry of the player.
//
//   vorna-player [--frames N] [--screenshot FILE] [--data DIR] [--home DIR]
//   vorna-player --window [--frames N] [--data DIR] [--home DIR]
//
// Headless (the default) it plays N frames (60 unless given) on a headless
// EGL context and the host's virtual clock, so frame k runs at exactly
// k x interval / 60 s and every run is the same; then the application
// terminates. N counts every frame the player loop completes, start-up's own
// frames included (HeadlessFrames.h). --screenshot queues a capture before
// frame N's presentation, written as a PNG at FILE; a screenshot that is not
// written ends the run with status 1. --window opens an SDL2 window (the
// mouse is a finger, the arrow keys tilt the device) and runs in real time
// until the window is closed (or, with --frames, for N frames); it takes no
// screenshot. --data plays another data folder than the bundle's "Data";
// --home keeps every application folder (documents, library, caches, the
// system log) below DIR. A command line it cannot take ends with a usage
// line and status 2.
//
// Standard output holds only the engine's console lines; the player's own
// complaints go to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/DeviceInfo.h"
#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/OpenURL.h"
#include "Classes/Vorna/PipelineBlitCopy.h"
#include "Classes/Vorna/RenderWindowRect.h"
#include "Classes/Vorna/ScreenManagerIPhone.h"
#include "Classes/Vorna/WWWConnection.h"
#include "Classes/VornaAppController/AppControllerEntryPoints.h"
#include "Classes/VornaAppController/MainViewKeyboard.h"
#include "Classes/VornaAppController/ProcessEntry.h"
#include "Classes/VornaAppController/VornaAppController.h"
#include "Kits/Audio/AudioKit.h"
#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostMotion.h"
#include "Kits/Host/HostScreens.h"
#include "Kits/Host/HostSystemLog.h"
#include "Kits/Host/HostTextInput.h"
#include "Kits/Host/HostWindow.h"
#include "Player/HeadlessFrames.h"
#include "Player/ScriptBindingServices.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/ScriptBindings/AudioScripting.h"
#include "Runtime/Bindings/ApplicationBindings.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStartup.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/PrimitiveCreation.h"
#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIWindows/GUIWindows.h"
#include "Runtime/IMGUI/GUIStyleScripting.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Platform/HostEngineClock.h"
#include "Runtime/Platform/HostFolders.h"
#include "Runtime/Platform/InputEntryPoints.h"
#include "Runtime/Platform/TouchInput.h"
#include "Runtime/Player/GraphicsSettings.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Textures/ImageDeviceServices.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/TextureRuntimeStartup.h"

namespace
{
constexpr int kDefaultFrames = 60;
constexpr int kUsageStatus = 2;

struct PlayerOptions
{
    bool window = false;
    int frames = kDefaultFrames;
    bool framesGiven = false;  // a window run then ends after them too
    std::string screenshot;  // absolute once parsed; empty for none
    std::string home;
};

/// Whether a screenshot path names a folder rather than a file.
bool NamesFolder(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        return true;
    const std::string name = GetFileName(path);
    struct stat status;
    return name == "." || name == ".." || (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

/// False, with the reason in outComplaint (empty for plain misuse), for a
/// command line the player refuses.
bool ParseOptions(int argc, char** argv, PlayerOptions& out, std::string& outComplaint)
{
    bool screenshotGiven = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--window")
            out.window = true;
        else if (argument == "--frames" && hasValue)
        {
            char* end = nullptr;
            const long frames = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || frames < 0 || frames > 100000000)
                return false;
            out.frames = int(frames);
            out.framesGiven = true;
        }
        else if (argument == "--screenshot" && hasValue)
        {
            out.screenshot = argv[++i];
            screenshotGiven = true;
        }
        else if (argument == "--home" && hasValue)
            out.home = argv[++i];
        else if (argument == "--data" && hasValue)
            ++i;  // the engine's command line reads it
        else
            return false;
    }
    if (screenshotGiven)
    {
        // The window plays in real time until it is closed, so no frame of
        // it is "frame N".
        if (out.window)
            outComplaint = "--screenshot takes a headless run, not --window";
        else if (out.frames == 0)
            outComplaint = "--screenshot needs at least one frame";
        else if (NamesFolder(out.screenshot))
            outComplaint = "--screenshot names a folder, not a file: '" + out.screenshot + "'";
        if (!outComplaint.empty())
            return false;
    }
    if (!out.screenshot.empty() && out.screenshot.front() != '/')
    {
        char* cwd = getcwd(nullptr, 0);
        out.screenshot = AppendPathName(cwd != nullptr ? cwd : ".", out.screenshot);
        std::free(cwd);
    }
    return true;
}

/// The screenshot's folder as the documents folder, so that the capture,
/// which names files inside the documents folder, lands at the given path.
class ScreenshotFolderProvider final : public ApplicationFolderProvider
{
public:
    ScreenshotFolderProvider(ApplicationFolderProvider& base, std::string documents)
        : m_Base(base), m_Documents(std::move(documents))
    {
    }
    std::string GetBundlePath() override { return m_Base.GetBundlePath(); }
    std::string GetDocumentsDirectory() override { return m_Documents; }
    std::string GetLibraryDirectory() override { return m_Base.GetLibraryDirectory(); }
    std::string GetCachesDirectory() override { return m_Base.GetCachesDirectory(); }

private:
    ApplicationFolderProvider& m_Base;
    std::string m_Documents;
};

/// The main view as touch processing measures it.
PlatformView s_MainPlatformView;

const PlatformView* MainPlatformView()
{
    if (const VornaView* view = VornaGetMainView())
        s_MainPlatformView.size = Vector2f(view->GetWidthPoints(), view->GetHeightPoints());
    return &s_MainPlatformView;
}

/// The window's mouse and tilt keys as the device's finger and sensor.
class WindowInput final : public HostWindowEventSink
{
public:
    explicit WindowInput(HostApplication& application) : m_Application(application) {}

    void OnTouch(int finger, HostWindowTouchPhase phase, float xPoints, float yPoints, int tapCount) override
    {
        if (phase == HostWindowTouchPhase::Began)
        {
            ++m_TouchId;
            m_Previous = Vector2f(xPoints, yPoints);
        }
        PlatformTouch touch;
        touch.id = m_TouchId;
        touch.view = MainPlatformView();
        touch.location = Vector2f(xPoints, yPoints);
        touch.previousLocation = m_Previous;
        touch.timestampSeconds = double(m_Application.GetClock().NowNanoseconds()) * 1e-9;
        touch.tapCount = tapCount;
        m_Previous = touch.location;
        const std::span<const PlatformTouch> touches(&touch, 1);
        switch (phase)
        {
        case HostWindowTouchPhase::Began:
            touch.phase = kTouchBegan;
            VornaTouchesBegan(touches, touches);
            break;
        case HostWindowTouchPhase::Moved:
            touch.phase = kTouchMoved;
            VornaTouchesMoved(touches, touches);
            break;
        case HostWindowTouchPhase::Ended:
            touch.phase = kTouchEnded;
            VornaTouchesEnded(touches, touches);
            break;
        case HostWindowTouchPhase::Cancelled:
            touch.phase = kTouchCanceled;
            VornaTouchesCancelled(touches, touches);
            break;
        }
        (void)finger;
    }

    void OnAcceleration(float x, float y, float z) override
    {
        HostAccelerometerData sample;
        sample.acceleration = {x, y, z};
        sample.timestamp = double(m_Application.GetClock().NowNanoseconds()) * 1e-9;
        HostFeedAccelerometer(sample);
    }

    void OnQuit() override { m_Application.SendLifeCycleEvent(HostLifeCycleEvent::WillTerminate); }

private:
    HostApplication& m_Application;
    uint64_t m_TouchId = 0;
    Vector2f m_Previous;
};

void OpenSystemLog()
{
    const std::string library = GetApplicationFolderProvider().GetLibraryDirectory();
    std::string error;
    if (library.empty() || !HostDefaultSystemLog().Open(AppendPathName(library, "Logs"), error))
        std::fprintf(stderr, "vorna-player: no system log (%s)\n", library.empty() ? "no library folder" : error.c_str());
}

int PlayHeadless(HostApplication& application, const PlayerOptions& options)
{
    const uint64_t storedBefore = GetStoredScreenshotCount();
    HeadlessFrameHooks hooks;
    hooks.framesRun = [] { return int64_t(GetPlayerFrameCounter()); };
    if (!options.screenshot.empty())
        hooks.beforeLastFrame = [&] { QueueScreenshot(GetFileName(options.screenshot), 0); };
    const HeadlessFrameResult result = RunHeadlessFrames(application, options.frames, hooks);
    // The writer's lines, a failure's too, come before the teardown's.
    WaitForScreenshotWriter();
    int status = 0;
    if (!options.screenshot.empty() && GetStoredScreenshotCount() == storedBefore)
    {
        if (!result.lastFrameHooked && result.framesRun >= options.frames)
            std::fprintf(stderr, "vorna-player: start-up ran %lld frames, so frame %d cannot be captured\n",
                         (long long)result.framesRun, options.frames);
        std::fprintf(stderr, "vorna-player: no screenshot was written to '%s'\n", options.screenshot.c_str());
        status = 1;
    }
    application.SendLifeCycleEvent(HostLifeCycleEvent::WillTerminate);
    return status;
}

int PlayInWindow(HostApplication& application, const PlayerOptions& options)
{
    application.SendLifeCycleEvent(HostLifeCycleEvent::DidFinishLaunching);
    application.GetRunLoop().RunTurn();
    DisplayConnection* main = GetMainDisplayConnection();
    if (main == nullptr || main->GetView() == nullptr)
        return 1;
    EAGLLayer& layer = main->GetView()->GetLayer();
    const HostScreen& screen = HostGetMainScreen();
    HostWindowOptions windowOptions;
    windowOptions.widthPixels = int(layer.GetPixelWidth());
    windowOptions.heightPixels = int(layer.GetPixelHeight());
    windowOptions.scale = screen.scale;
    std::string error;
    std::unique_ptr<HostWindow> window = HostWindow::Open(windowOptions, &error);
    if (window == nullptr)
    {
        std::fprintf(stderr, "vorna-player: no window (%s)\n", error.c_str());
        application.SendLifeCycleEvent(HostLifeCycleEvent::WillTerminate);
        return 1;
    }
    layer.SetWindow(window.get());
    WindowInput input(application);
    application.SetEventPump([&] {
        window->PumpEvents(input);
        // The same count as a headless run's: start-up's frames included.
        if (options.framesGiven && GetPlayerFrameCounter() >= options.frames &&
            application.GetState() != HostApplicationState::Terminated)
            application.SendLifeCycleEvent(HostLifeCycleEvent::WillTerminate);
    });
    application.SendLifeCycleEvent(HostLifeCycleEvent::DidBecomeActive);
    application.Run();
    layer.SetWindow(nullptr);
    return 0;
}

/// The shell's window rect as the render manager's, with the pixel viewport
/// that goes with it.
class RenderManagerWindowRect final : public RenderWindowRectTarget
{
public:
    void SetWindowRect(const Rectf& rect) override
    {
        if (RenderManager* manager = GetRenderManagerPtr())
        {
            manager->SetWindowRect(rect);
            manager->SetCurrentViewport(RoundRectToInt(rect));
        }
    }
};

/// The managed runtime with the engine's internal calls registered in it.
bool StartEngineRuntime(const std::vector<std::string>& assemblyFolders, const std::string& configFolder)
{
    InstallAudioScripting();
    InstallEngineInternalCalls();
    InstallGUIStyleScripting();
    return StartManagedRuntime(assemblyFolders, configFolder);
}

}  // namespace

int main(int argc, char** argv)
{
    PlayerOptions options;
    std::string complaint;
    if (!ParseOptions(argc, argv, options, complaint))
    {
        if (!complaint.empty())
            std::fprintf(stderr, "vorna-player: %s\n", complaint.c_str());
        std::fprintf(stderr, "usage: vorna-player [--frames N] [--screenshot FILE] [--data DIR] [--home DIR]\n"
                             "       vorna-player --window [--frames N] [--data DIR] [--home DIR]\n");
        return kUsageStatus;
    }
    if (!options.home.empty())
    {
        HostConfiguration configuration = GetHostConfiguration();
        configuration.folderRoot = options.home;
        SetHostConfiguration(configuration);
        InstallHostFolderProvider();
    }
    OpenSystemLog();

    // The process entry's steps.
    VornaInitShellEnvironment();
    VornaParseCommandLine(argc, argv);
    RegisterMonoModules();
    VornaLogRegisteredMonoModules();

    // The shell's parts of the engine. The managed runtime is not hosted
    // yet, so its start keeps the start-up hooks' default.
    InstallScreenManagerIPhone();
    InstallShellDeviceQueries();
    InstallShellWWWConnections();
    InstallScriptURLOpener(&OpenURLExternally);
    InstallAppControllerEntryPoints();
    InstallManagedRuntime(&StartEngineRuntime, &ShutdownManagedRuntime);
    InstallScriptBindingServices();
    AddEngineClassBindings(GetTexturesClassBindings());
    AddEngineClassBindings(GetMeshesClassBindings());
    AddEngineClassBindings(GetRendererClassBindings());
    InstallImageDeviceServices();
    InstallTextureRuntime();
    AddEngineClassBindings(GetMonoClassBindings());
    AddEngineClassBindings(GetShaderClassBindings());
    AddEngineClassBindings(GetIMGUIClassBindings());
    InstallGUIManagerStartup();
    InstallGUIWindows();
    InstallTextMeshServices();
    AddEngineClassBindings(GetAudioClassBindings());
    AddBuiltinModuleRegistration(&RegisterAudioModule, kBuiltinModuleAudio);
    AddEngineClassBindings(GetCameraClassBindings());
    InstallCameraServices();
    InstallPipelineBlitCopy();
    AddEngineClassBindings(GetPhysicsClassBindings());
    AddBuiltinModuleRegistration(&RegisterPhysicsModule);
    // GameObject.CreatePrimitive: meshes, colliders and the default material.
    InstallEnginePrimitiveFactory();
    // The shell may set its rect before the engine's classes (and so the
    // render manager) exist; the manager starts from the latest one.
    SetGraphicsSettingsClassHooks(
        [] {
            InitializeRenderManager();
            const Rectf rect = GetRenderWindowRect();
            if (rect.width > 0.0f && rect.height > 0.0f)
            {
                GetRenderManager().SetWindowRect(rect);
                GetRenderManager().SetCurrentViewport(RoundRectToInt(rect));
            }
        },
        &CleanupRenderManager);
    RenderManagerWindowRect windowRect;
    InstallRenderWindowRectTarget(&windowRect);
    std::unique_ptr<ScreenshotFolderProvider> screenshotFolder;
    if (!options.screenshot.empty())
    {
        screenshotFolder = std::make_unique<ScreenshotFolderProvider>(GetApplicationFolderProvider(),
                                                                      DeleteLastPathNameComponent(options.screenshot));
        SetApplicationFolderProvider(screenshotFolder.get());
    }
    ShellInputHooks inputHooks;
    inputHooks.getMainView = &MainPlatformView;
    SetShellInputHooks(&inputHooks);

    AppControllerKeyboardMainView keyboardMainView;
    InstallKeyboardMainView(&keyboardMainView);

    VornaAppController controller;
    controller.SetBundlePath(GetSystemApplicationFolderProvider().GetBundlePath());
    HostApplication application(controller, options.window ? HostTimeMode::Real : HostTimeMode::Virtual);
    controller.SetApplication(&application);
    // Scripted keyboard lines type into the on-screen keyboard's input.
    application.AddInputSink(&HostKeyboardScriptSink());
    HostEngineClock engineClock(application.GetClock());
    // The audio kit's null output keeps the application's time too.
    AudioKit::SetDefaultClock(&application.GetClock());

    const int status = options.window ? PlayInWindow(application, options) : PlayHeadless(application, options);
    AudioKit::SetDefaultClock(nullptr);
    // The displays' GL objects go while their contexts still can.
    DisplayManager::DestroyInstance();
    InstallKeyboardMainView(nullptr);
    InstallRenderWindowRectTarget(nullptr);
    return status;
}
