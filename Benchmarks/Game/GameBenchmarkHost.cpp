/*
 * Brings the engine up once per process without a display and then steps it frame by frame under a
 * virtual clock. The start-up first installs replacements and registrations (folders, clock,
 * context and device creators, hooks, class bindings, audio), then initialises and loads the
 * application, which makes use of them. The clock pointer set during that start-up is shared with
 * the frame runner, so the host must be started before any frame is run. A failed set-up ends the
 * process instead of returning an error.
 */
#include "Benchmarks/Game/GameBenchmarkHost.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Classes/Vorna/ScreenManagerIPhone.h"
#include "Kits/Audio/AudioKit.h"
#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostConfiguration.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/ScriptBindings/AudioScripting.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/ScriptBindings/CameraInternalCalls.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/ScriptBindings/GfxDeviceInternalCalls.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIWindows/GUIWindows.h"
#include "Runtime/IMGUI/GUIStyleScripting.h"
#include "Runtime/IMGUI/ScriptBindings/IMGUIInternalCalls.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/ScriptBindings/MeshesInternalCalls.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics/ScriptBindings/PhysicsInternalCalls.h"
#include "Runtime/Physics2D/ScriptBindings/Physics2DInternalCalls.h"
#include "Runtime/Platform/HostEngineClock.h"
#include "Runtime/Platform/HostFolders.h"
#include "Runtime/Platform/InputEntryPoints.h"
#include "Runtime/Player/GraphicsSettings.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Shaders/ScriptBindings/ShadersInternalCalls.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Textures/ScriptBindings/TexturesInternalCalls.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// Has static storage because its address is handed out as the context and must outlive the call
// that fills the info.
int s_RenderingAPI = 2;
// Null until StartGameBenchmarkHost sets it; RunGameBenchmarkFrames dereferences it without a
// check.
HostVirtualClock* s_Clock = nullptr;

bool CreateMainContext(MainContextInfo* info)
{
    info->context = &s_RenderingAPI;  // any non-null token: no GL is made
    info->width = 960;
    info->height = 640;
    info->renderingAPI = s_RenderingAPI;
    return true;
}

// Installed in the GLES 2.0 creator's place, so a request for that device yields the null one.
std::unique_ptr<GfxDevice> CreateNullDevice()
{
    return std::make_unique<GfxDeviceNull>();
}

class BenchStartupHooks : public ApplicationStartupHooks
{
public:
    void ExitProcess(int status) override { std::exit(status); }
    // Registers the internal calls before the runtime starts, so that managed code finds them
    // bound from its first call.
    bool StartManagedRuntime(const std::vector<std::string>& assemblyFolders, const std::string& configFolder) override
    {
        AddGfxDeviceInternalCalls();
        AddShadersInternalCalls();
        AddTexturesInternalCalls();
        AddMeshesInternalCalls();
        AddCameraInternalCalls();
        AddIMGUIInternalCalls();
        InstallAudioScripting();
        AddPhysicsInternalCalls();
        AddPhysics2DInternalCalls();
        InstallEngineInternalCalls();
        InstallGUIStyleScripting();
        // The leading :: picks the free function; without it the name would resolve to this member
        // and recurse.
        return ::StartManagedRuntime(assemblyFolders, configFolder);
    }
};

class BenchPlayerHooks : public PlayerStartupHooks
{
public:
    void ShutdownManagedRuntime() override { ::ShutdownManagedRuntime(); }
};
}  // namespace

void GameBenchmarkFail(const char* reason)
{
    // Goes straight to stderr, since the engine's console stream is pointed at /dev/null during
    // start-up.
    std::fprintf(stderr, "bench_game: %s\n", reason);
    std::exit(1);
}

void StartGameBenchmarkHost()
{
    static bool started = false;
    if (started)
        return;
    // Set before the work, so a nested call returns at once and the set-up is never repeated.
    started = true;
    // The application's folders go below a folder of this run.
    static std::string home = [] {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array. If
        // it fails, the folders go directly below /tmp.
        char pattern[] = "/tmp/vorna-bench-game-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    // The engine's console (the level's load lines) is not the benchmark's
    // output; a case checks that its scripts ran.
    SetConsoleStream(std::fopen("/dev/null", "w"));
    // Copies the current configuration and changes only the root, keeping its other settings.
    HostConfiguration configuration = GetHostConfiguration();
    configuration.folderRoot = home;
    SetHostConfiguration(configuration);
    InstallHostFolderProvider();
    DisplayManager::Initialize();

    // Both clocks are static because they are used by every later frame. The engine clock is built
    // on the virtual one, so it is declared second and destroyed first.
    static HostVirtualClock clock;
    static HostEngineClock engineClock(clock);
    s_Clock = &clock;
    const char* arguments[] = {"bench_game"};
    VornaParseCommandLine(1, arguments);
    InstallScreenManagerIPhone();
    InstallCreateMainContext(&CreateMainContext);
    InstallGLES20DeviceCreator(&CreateNullDevice);
    // The hooks are registered by address, so they must live beyond this function.
    static BenchStartupHooks startupHooks;
    static BenchPlayerHooks playerHooks;
    InstallApplicationStartupHooks(&startupHooks);
    SetPlayerStartupHooks(&playerHooks);
    AddEngineClassBindings(GetMonoClassBindings());
    AddEngineClassBindings(GetAudioClassBindings());
    AddEngineClassBindings(GetPhysicsClassBindings());
    AddEngineClassBindings(GetPhysics2DClassBindings());  // the 2D world's settings, as the player
    AddEngineClassBindings(GetTexturesClassBindings());
    AddEngineClassBindings(GetIMGUIClassBindings());
    // The GUI manager, made with the engine's managers, runs the scripts'
    // GUI passes as the player does.
    InstallGUIManagerStartup();
    InstallGUIWindows();
    InstallTextMeshServices();
    AddEngineClassBindings(GetShaderClassBindings());
    AddEngineClassBindings(GetMeshesClassBindings());
    AddEngineClassBindings(GetRendererClassBindings());
    AddEngineClassBindings(GetCameraClassBindings());
    SetGraphicsSettingsClassHooks(&InitializeRenderManager, &CleanupRenderManager);
    AudioKit::SetDefaultOutput(AudioKit::OutputType::Offline);
    AddBuiltinModuleRegistration(&RegisterAudioModule, kBuiltinModuleAudio);
    VornaInitApplication(VORNA_BENCH_GAME_BUNDLE);
    VornaLoadApplication();
    TimeManager* time = GetTimeManager();
    if (time == nullptr)
        GameBenchmarkFail("the engine did not start over the bench bundle");
    // Possible only after loading, when the time manager exists, and done before the two frames
    // below so that they already run with this step.
    time->SetFixedDeltaTime(1.0f / 60.0f);
    RunGameBenchmarkFrames(2);
}

void RunGameBenchmarkFrames(int count)
{
    for (int frame = 0; frame < count; ++frame)
    {
        // Time moves before the loop runs, so each frame sees one new refresh: 60 calls with a
        // count of 1 advance the clock as far as one call with 60. A count of zero or less runs
        // nothing.
        s_Clock->AdvanceRefreshes(1);
        VornaInputProcess();
        VornaPlayerLoop();
    }
}
