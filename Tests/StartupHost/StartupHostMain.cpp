// A small host over the engine's start-up entry points, for the start-up
// tests' child runs: it plays the shell's part (process entry, the main GL
// context, start-up, the first level, a number of frames, termination) with
// a Null device and no window, and prints nothing of its own, so that its
// standard output holds only the engine's console lines.
//
//   vorna-test-startup-host --bundle DIR [--data DIR] [--frames N]
//                           [--api N] [--no-context] [--fail-runtime] [--quit-after N]
//                           [--trace-shutdown] [--no-cleanup] [--report]
//
// --api sets the rendering API the main context reports (2 unless given);
// --no-context makes the shell's creation of the main context fail;
// --fail-runtime makes the managed runtime's start fail; --quit-after asks
// to quit (as a script would) during frame N, so that the frame driver ends
// the process; --trace-shutdown prints "shutdown callback" from a shut-down
// callback; --no-cleanup returns from main without the shell's clean-up, so
// that only the exit hook tears down; --report prints the screen manager's
// orientations after start-up and the game time and level after each frame.
//
// Time is the host's virtual clock, one display refresh (1/60 s) per frame,
// so that the game times of a run are always the same.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Classes/Vorna/ScreenManagerIPhone.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStartup.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Textures/Texture.h"
#include "Kits/Host/HostClock.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Platform/HostEngineClock.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/LevelLoading.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Player/TimeManager.h"

namespace
{
int s_RenderingAPI = 2;
bool s_FailRuntime = false;
bool s_NoContext = false;

bool CreateMainContext(MainContextInfo* info)
{
    if (s_NoContext)
        return false;
    info->context = &s_RenderingAPI;  // any non-null token: no GL is made
    info->width = 640;
    info->height = 960;
    info->renderingAPI = s_RenderingAPI;
    return true;
}

std::unique_ptr<GfxDevice> CreateNullDevice()
{
    // It stands for the GL ES device, which draws fixed-function passes
    // through generated programs: the demo's shaders load as they would there.
    GraphicsCaps caps;
    caps.hasFixedFunction = true;
    return std::make_unique<GfxDeviceNull>(caps);
}

class HostStartupHooks : public ApplicationStartupHooks
{
public:
    bool StartManagedRuntime(const std::vector<std::string>&, const std::string&) override { return !s_FailRuntime; }
};
HostStartupHooks s_Hooks;

const char* ArgumentValue(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return nullptr;
}

bool HasFlag(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}
}  // namespace

int main(int argc, char** argv)
{
    const char* bundle = ArgumentValue(argc, argv, "--bundle");
    const char* frames = ArgumentValue(argc, argv, "--frames");
    const char* api = ArgumentValue(argc, argv, "--api");
    const char* quitAfter = ArgumentValue(argc, argv, "--quit-after");
    if (api)
        s_RenderingAPI = std::atoi(api);
    s_FailRuntime = HasFlag(argc, argv, "--fail-runtime");
    s_NoContext = HasFlag(argc, argv, "--no-context");

    HostVirtualClock virtualClock;
    HostEngineClock engineClock(virtualClock);
    VornaParseCommandLine(argc, argv);
    InstallScreenManagerIPhone();
    InstallCreateMainContext(&CreateMainContext);
    InstallGLES20DeviceCreator(&CreateNullDevice);
    InstallApplicationStartupHooks(&s_Hooks);
    // The scripting manager's class reads its settings; the runtime itself
    // is not started here (the hooks answer for it).
    AddEngineClassBindings(GetMonoClassBindings());
    // As the player: the demo level's cube (a mesh, its filter and renderer)
    // and its HUD (a GUI text in the built-in font).
    AddEngineClassBindings(GetTexturesClassBindings());
    AddEngineClassBindings(GetMeshesClassBindings());
    AddEngineClassBindings(GetRendererClassBindings());
    AddEngineClassBindings(GetShaderClassBindings());
    AddEngineClassBindings(GetIMGUIClassBindings());
    InstallTextMeshServices();
    // As the player: the audio manager's settings and the audio module.
    AddEngineClassBindings(GetAudioClassBindings());
    AddBuiltinModuleRegistration(&RegisterAudioModule, kBuiltinModuleAudio);
    // The demo level holds a camera.
    AddEngineClassBindings(GetCameraClassBindings());
    InstallCameraServices();
    // As the player: the physics manager's settings.
    AddEngineClassBindings(GetPhysicsClassBindings());
    AddEngineClassBindings(GetPhysics2DClassBindings());  // the 2D world's settings, as the player

    if (HasFlag(argc, argv, "--trace-shutdown"))
    {
        static int registered = RegisterStartupShutdownPair(0, nullptr, [] { std::printf("shutdown callback\n"); }, 0);
        (void)registered;
    }
    const bool report = HasFlag(argc, argv, "--report");

    VornaInitApplication(bundle ? bundle : ".");
    if (report)
        if (const ScreenManager* screen = GetScreenManager())
            std::printf("allowed orientations %d requested %d\n", screen->GetAllowedOrientations(),
                        screen->GetRequestedOrientation());
    VornaLoadApplication();
    const int frameCount = frames ? std::atoi(frames) : 1;
    const int quitFrame = quitAfter ? std::atoi(quitAfter) : -1;
    for (int frame = 1; frame <= frameCount; ++frame)
    {
        if (frame == quitFrame)
            if (InputManager* input = GetInputManager())
                input->SetShouldQuit(true);
        virtualClock.AdvanceRefreshes(1);
        VornaPlayerLoop();
        if (report)
            if (const TimeManager* time = GetTimeManager())
                std::printf("frame %d time %g level %d\n", frame, time->GetCurTime(), GetLoadedLevel());
    }
    if (!HasFlag(argc, argv, "--no-cleanup"))
        VornaCleanup();
    return 0;
}
