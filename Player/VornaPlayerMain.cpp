// vorna-player: the process entry of the player.
//
//   vorna-player [--frames N] [--screenshot FILE] [--input FILE] [--capture N FILE]... [--hashes FILE]
//                [--data DIR] [--home DIR]
//   vorna-player --window [--frames N] [--input FILE] [--data DIR] [--home DIR]
//
// Headless (the default) it plays N frames (60 unless given) on a headless
// EGL context and the host's virtual clock, so frame k runs at exactly
// k x interval / 60 s and every run is the same; then the application
// terminates. N counts every frame the player loop completes, start-up's own
// frames included (HeadlessFrames.h); how many start-up ran is printed once
// to standard error. --screenshot queues a capture before frame N's
// presentation, written as a PNG at FILE; --capture does so for frame N of
// its own (as many as wanted, one per frame, none after the last), and
// --hashes writes one line per capture, in frame order: "<frame> <width>
// <height> <sha256>" of the picture's RGBA rows, bottom row first. A capture
// that is not written ends the run with status 1. --input plays a scripted
// input file (Kits/Host/HostInputScript.h) from the display link's first
// tick on, so tick t is frame t + 1 after start-up's; the scripts' random
// numbers then start from a fixed seed, and every level or asset load a
// frame queues has finished before the next frame. --window opens an SDL2
// window (the mouse is a finger, the arrow keys tilt the device) and runs in
// real time until the window is closed (or, with --frames, for N frames); it
// takes no screenshot. --data plays another data folder than the bundle's
// "Data"; --home keeps every application folder (documents, library, caches,
// the system log) below DIR. A command line it cannot take, an input file
// it refuses among them, ends with a usage line and status 2.
//
// Standard output holds only the engine's console lines; the player's own
// complaints go to standard error.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
#include "Kits/Host/HostInputScript.h"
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
#include "Runtime/Bindings/ScriptRandom.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStartup.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Particles/ParticleEmitter.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Animation/Motion.h"
#include "Runtime/Physics/PrimitiveCreation.h"
#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Utilities/SHA1.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIWindows/GUIWindows.h"
#include "Runtime/IMGUI/GUIStyleScripting.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Platform/HostEngineClock.h"
#include "Runtime/Platform/HostFolders.h"
#include "Runtime/Platform/InputEntryPoints.h"
#include "Runtime/Platform/PlatformInputBridge.h"
#include "Runtime/Platform/TouchInput.h"
#include "Runtime/Player/GraphicsSettings.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Textures/ImageDeviceServices.h"
#include "Runtime/Textures/ScreenshotImageWriter.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/TextureRuntimeStartup.h"

namespace
{
constexpr int kDefaultFrames = 60;
constexpr int kUsageStatus = 2;
constexpr const char kUsage[] =
    "usage: vorna-player [--frames N] [--screenshot FILE] [--input FILE] [--capture N FILE]... [--hashes FILE]\n"
    "                    [--data DIR] [--home DIR]\n"
    "       vorna-player --window [--frames N] [--input FILE] [--data DIR] [--home DIR]\n";

// Scripted key lines reach the engine's key sets unchanged.
static_assert(kHostKeyCodeCount == kPlatformKeyCodeCount, "the input script's key codes are the engine's");

/// One frame to capture; path absolute once parsed.
struct FrameCapture
{
    int64_t frame = 0;
    std::string path;
    bool screenshot = false;  // --screenshot's, with its own messages
};

struct PlayerOptions
{
    bool window = false;
    int frames = kDefaultFrames;
    bool framesGiven = false;  // a window run then ends after them too
    std::string screenshot;  // absolute once parsed; empty for none
    std::vector<FrameCapture> captures;  // --capture's and --screenshot's, by frame once parsed
    std::string hashes;  // absolute once parsed; empty for none
    bool inputGiven = false;
    HostInputScript input;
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

/// The path as named from the folder the player started in.
std::string AbsoluteFromCaller(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return path;
    char* cwd = getcwd(nullptr, 0);
    const std::string absolute = AppendPathName(cwd != nullptr ? cwd : ".", path);
    std::free(cwd);
    return absolute;
}

/// A decimal count from low to high, nothing after it.
bool ParseCount(const char* text, long low, long high, long& out)
{
    if (*text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return *end == '\0' && errno != ERANGE && out >= low && out <= high;
}

/// False, with the reason in outComplaint (empty for plain misuse), for a
/// command line the player refuses.
bool ParseOptions(int argc, char** argv, PlayerOptions& out, std::string& outComplaint)
{
    bool screenshotGiven = false;
    bool hashesGiven = false;
    std::string inputPath;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--window")
            out.window = true;
        else if (argument == "--frames" && hasValue)
        {
            long frames = 0;
            if (!ParseCount(argv[++i], 0, 100000000, frames))
                return false;
            out.frames = int(frames);
            out.framesGiven = true;
        }
        else if (argument == "--screenshot" && hasValue)
        {
            out.screenshot = argv[++i];
            screenshotGiven = true;
        }
        else if (argument == "--capture" && i + 2 < argc)
        {
            long frame = 0;
            if (!ParseCount(argv[i + 1], 1, 100000000, frame))
            {
                outComplaint = std::string("--capture needs a frame number from 1 on, not '") + argv[i + 1] + "'";
                return false;
            }
            out.captures.push_back(FrameCapture{frame, argv[i + 2], false});
            i += 2;
        }
        else if (argument == "--hashes" && hasValue)
        {
            out.hashes = argv[++i];
            hashesGiven = true;
        }
        else if (argument == "--input" && hasValue)
        {
            inputPath = argv[++i];
            out.inputGiven = true;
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
        out.screenshot = AbsoluteFromCaller(out.screenshot);
    }
    std::set<int64_t> framesTaken;
    for (const FrameCapture& capture : out.captures)
    {
        if (out.window)
            outComplaint = "--capture takes a headless run, not --window";
        else if (capture.frame > out.frames)
            outComplaint = "--capture of frame " + std::to_string(capture.frame) + " comes after the last frame, " +
                           std::to_string(out.frames);
        else if (!framesTaken.insert(capture.frame).second)
            outComplaint = "--capture of frame " + std::to_string(capture.frame) + " is asked for twice";
        else if (NamesFolder(capture.path))
            outComplaint = "--capture names a folder, not a file: '" + capture.path + "'";
        if (!outComplaint.empty())
            return false;
    }
    if (screenshotGiven && !framesTaken.insert(out.frames).second)
    {
        outComplaint = "--capture of frame " + std::to_string(out.frames) + " is asked for twice (--screenshot takes it)";
        return false;
    }
    for (FrameCapture& capture : out.captures)
        capture.path = AbsoluteFromCaller(capture.path);
    if (screenshotGiven)
        out.captures.push_back(FrameCapture{out.frames, out.screenshot, true});
    std::sort(out.captures.begin(), out.captures.end(),
              [](const FrameCapture& a, const FrameCapture& b) { return a.frame < b.frame; });
    if (hashesGiven)
    {
        if (out.window)
            outComplaint = "--hashes takes a headless run, not --window";
        else if (out.captures.empty())
            outComplaint = "--hashes needs a capture to hash";
        else if (NamesFolder(out.hashes))
            outComplaint = "--hashes names a folder, not a file: '" + out.hashes + "'";
        if (!outComplaint.empty())
            return false;
        out.hashes = AbsoluteFromCaller(out.hashes);
    }
    // The whole file is read and checked before anything runs.
    if (out.inputGiven && !LoadHostInputScript(inputPath, out.input, outComplaint))
        return false;
    return true;
}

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

/// Scripted touches, tilt and keys into the shell's entry points.
class ScriptedDeviceInput final : public HostInputSink
{
public:
    void OnTouches(std::span<const HostTouch> changed, std::span<const HostTouch> all) override
    {
        const std::vector<PlatformTouch> changedTouches = Convert(changed);
        const std::vector<PlatformTouch> allTouches = Convert(all);
        // The four entry points are one: each touch carries its phase.
        VornaTouchesBegan(changedTouches, allTouches);
    }

    // Straight into the input's queue, as the sensor's handler would: on the
    // main thread at the tick of the line, so that a replay sees it in the
    // same frame every run.
    void OnAcceleration(const HostAcceleration& sample) override
    {
        VornaQueueAccelerometerSample(sample.x, sample.y, sample.z, sample.timestamp);
    }

    void OnKey(int code, bool down) override { VornaSetKeyState(code, down); }

private:
    static std::vector<PlatformTouch> Convert(std::span<const HostTouch> touches)
    {
        std::vector<PlatformTouch> out;
        for (const HostTouch& touch : touches)
        {
            PlatformTouch platform;
            platform.id = touch.touchId;
            platform.view = MainPlatformView();
            platform.location = Vector2f(touch.x, touch.y);
            platform.previousLocation = Vector2f(touch.previousX, touch.previousY);
            platform.timestampSeconds = touch.timestamp;
            platform.tapCount = touch.tapCount;
            platform.phase = int32_t(touch.phase);
            out.push_back(platform);
        }
        return out;
    }
};

void OpenSystemLog()
{
    const std::string library = GetApplicationFolderProvider().GetLibraryDirectory();
    std::string error;
    if (library.empty() || !HostDefaultSystemLog().Open(AppendPathName(library, "Logs"), error))
        std::fprintf(stderr, "vorna-player: no system log (%s)\n", library.empty() ? "no library folder" : error.c_str());
}

// --- Frame captures ---

/// The captures of a headless run. The screenshot module writes into the
/// documents folder, so each capture is queued under a name of its own and
/// the player's image writer, installed over the image library's, sends it
/// to its path and hashes its pixels. Requests of scripts pass through.
struct CaptureRun
{
    std::mutex mutex;  // the writer thread's results
    std::map<std::string, const FrameCapture*> byName;
    std::set<int64_t> written;
    std::map<int64_t, std::string> hashLines;  // by frame
};
CaptureRun* s_CaptureRun = nullptr;

std::string CaptureFileName(int64_t frame)
{
    return "vorna-player-capture-" + std::to_string(frame) + ".png";
}

// On the screenshot writer's thread.
bool WriteCapture(const uint8_t* rgba32Pixels, int width, int height, const std::string& path)
{
    const FrameCapture* capture = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_CaptureRun->mutex);
        const auto found = s_CaptureRun->byName.find(GetFileName(path));
        if (found != s_CaptureRun->byName.end())
            capture = found->second;
    }
    if (capture == nullptr)
        return WriteScreenImagePNG(rgba32Pixels, width, height, path);
    if (!WriteScreenImagePNG(rgba32Pixels, width, height, capture->path))
        return false;
    // The hash covers the picture as it is stored: the screen's alpha says
    // nothing about it (the file drops it), so it counts as opaque.
    std::vector<uint8_t> pixels(rgba32Pixels, rgba32Pixels + size_t(width) * size_t(height) * 4);
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    const std::string digest = ComputeSHA256Hex(pixels.data(), pixels.size());
    std::lock_guard<std::mutex> lock(s_CaptureRun->mutex);
    s_CaptureRun->written.insert(capture->frame);
    s_CaptureRun->hashLines[capture->frame] = std::to_string(capture->frame) + " " + std::to_string(width) + " " +
                                              std::to_string(height) + " " + digest + "\n";
    return true;
}

bool WriteHashes(const std::string& path, const std::map<int64_t, std::string>& lines)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = true;
    for (const auto& [frame, line] : lines)
        ok = ok && std::fwrite(line.data(), 1, line.size(), file) == line.size();
    return std::fclose(file) == 0 && ok;
}

int PlayHeadless(HostApplication& application, const PlayerOptions& options)
{
    CaptureRun captures;
    for (const FrameCapture& capture : options.captures)
        captures.byName[CaptureFileName(capture.frame)] = &capture;
    s_CaptureRun = &captures;
    std::set<int64_t> queued;
    HeadlessFrameHooks hooks;
    hooks.framesRun = [] { return int64_t(GetPlayerFrameCounter()); };
    hooks.afterStartUp = [&](int64_t startupFrames) {
        std::fprintf(stderr, "vorna-player: start-up ran %lld frames\n", (long long)startupFrames);
        // Start-up installed the image library's writer; the captures' goes
        // over it.
        if (!options.captures.empty())
            SetScreenshotImageWriter(&WriteCapture);
    };
    hooks.beforeFrame = [&](int64_t next) {
        if (captures.byName.count(CaptureFileName(next)) != 0 && queued.insert(next).second)
            QueueScreenshot(CaptureFileName(next), 0);
        // The loading thread works in real time while a replay's frames go by
        // the virtual clock: a replay lets every queued load finish before
        // the next frame, so that it lands in the same frame in every run.
        if (options.inputGiven)
            GetPreloadManager().WaitForAllOperations();
    };
    const HeadlessFrameResult result = RunHeadlessFrames(application, options.frames, hooks);
    // The writer's lines, a failure's too, come before the teardown's.
    WaitForScreenshotWriter();
    int status = 0;
    for (const FrameCapture& capture : options.captures)
    {
        if (captures.written.count(capture.frame) != 0)
            continue;
        if (capture.frame <= result.startupFrames)
            std::fprintf(stderr, "vorna-player: start-up ran %lld frames, so frame %lld cannot be captured\n",
                         (long long)result.startupFrames, (long long)capture.frame);
        if (capture.screenshot)
            std::fprintf(stderr, "vorna-player: no screenshot was written to '%s'\n", capture.path.c_str());
        else
            std::fprintf(stderr, "vorna-player: no capture of frame %lld was written to '%s'\n",
                         (long long)capture.frame, capture.path.c_str());
        status = 1;
    }
    if (!options.hashes.empty() && !WriteHashes(options.hashes, captures.hashLines))
    {
        std::fprintf(stderr, "vorna-player: the hashes cannot be written to '%s'\n", options.hashes.c_str());
        status = 1;
    }
    application.SendLifeCycleEvent(HostLifeCycleEvent::WillTerminate);
    WaitForScreenshotWriter();
    if (!options.captures.empty())
        SetScreenshotImageWriter(&WriteScreenImagePNG);
    s_CaptureRun = nullptr;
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
        std::fputs(kUsage, stderr);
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
    // The 2D world's settings, materials, bodies and the abstract collider;
    // the concrete 2D colliders are the module's own and stay out.
    AddEngineClassBindings(GetPhysics2DClassBindings());
    AddEngineClassBindings(GetParticlesClassBindings());
    AddEngineClassBindings(GetLegacyParticleClassBindings());
    // Motion and AnimationClip: clips in levels and bundles load.
    AddEngineClassBindings(GetAnimationClassBindings());
    // The master-server client (slot 14), polled by the player loop.
    AddEngineClassBindings(GetNetworkClassBindings());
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
    ShellInputHooks inputHooks;
    inputHooks.getMainView = &MainPlatformView;
    SetShellInputHooks(&inputHooks);

    AppControllerKeyboardMainView keyboardMainView;
    InstallKeyboardMainView(&keyboardMainView);

    VornaAppController controller;
    controller.SetBundlePath(GetSystemApplicationFolderProvider().GetBundlePath());
    HostApplication application(controller, options.window ? HostTimeMode::Real : HostTimeMode::Virtual);
    controller.SetApplication(&application);
    // Scripted keyboard lines type into the on-screen keyboard's input; the
    // other device lines reach the engine as the device's would.
    application.AddInputSink(&HostKeyboardScriptSink());
    ScriptedDeviceInput scriptedInput;
    application.AddInputSink(&scriptedInput);
    if (options.inputGiven)
    {
        application.SetInputScript(std::move(options.input));
        // A scripted run is a replay: the scripts' random numbers start from
        // one fixed seed instead of the time of day, so that two runs of one
        // file play alike.
        GetScriptRandomState() = MakeScriptRandomState(0);
    }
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
