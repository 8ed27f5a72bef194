// vorna_managed_tests: runs one fixture of the engine assembly's managed
// tests inside the engine.
//
//   vorna_managed_tests --bundle DIR --fixture NAMESPACE.CLASS [--home DIR]
//                       [--frames N] [--granted-authorization MODE]
//
// It plays the shell's part the way the player does (start-up over
// DIR/Data, the first level, shut-down), headless on the Null device and the
// host's virtual clock, with the real managed runtime and the engine's
// internal calls. The data's script assembly VornaEngine.Tests.dll holds
// the fixtures and the managed half of the runner, which is called on the
// main thread after the first level loaded. Standard output gets the
// runner's lines (each failure with its assertion text, then "N passed,
// N failed") and the engine's console; the exit status is 0 only when every
// test passed.
//
// Every run keeps the application's folders (documents, the library with
// the preferences, caches) private: below --home, or else in a scratch
// folder that goes with the run. --frames runs that many frames after the
// fixture, from the host's own loop as the shell's display link would,
// printing "host frame K" after frame K, so that a fixture can leave a quit
// to the frame driver. --granted-authorization starts the user
// authorization with only those kinds granted (both otherwise). Tests start
// child runs of this host through VornaTests.Host.RunChild.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Classes/Vorna/ScreenManagerIPhone.h"
#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostConfiguration.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Tests/Managed/Host/HostNullDevice.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/ScriptBindings/AudioScripting.h"
#include "Kits/Audio/AudioKit.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveCreation.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/GfxDevice/ScriptBindings/GfxDeviceInternalCalls.h"
#include "Runtime/IMGUI/GUIStyleScripting.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStartup.h"
#include "Runtime/Player/GraphicsSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/ScriptBindings/CameraInternalCalls.h"
#include "Runtime/IMGUI/ScriptBindings/IMGUIInternalCalls.h"
#include "Runtime/Physics/ScriptBindings/PhysicsInternalCalls.h"
#include "Runtime/Physics2D/ScriptBindings/Physics2DInternalCalls.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Platform/HostEngineClock.h"
#include "Runtime/Platform/HostFolders.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/UserAuthorizationManager.h"
#include "Runtime/Meshes/ScriptBindings/MeshesInternalCalls.h"
#include "Runtime/Physics/ScriptBindings/PhysicsInternalCalls.h"
#include "Runtime/Shaders/ScriptBindings/ShadersInternalCalls.h"
#include "Runtime/Textures/ScriptBindings/TexturesInternalCalls.h"
#include "Tests/Managed/Host/HostServiceCalls.h"
#include "Tests/Managed/Host/ManagedTestHost.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
int s_RenderingAPI = 2;
// The home of a run that was given none; static, so that a run that ends
// through exit (a failed start-up) still removes it.
std::optional<ScratchFolder> s_ScratchHome;

// --gl: the size of a real frame to render into; null renders nothing.
const char* s_PixelFrameSize = nullptr;

bool CreateMainContext(MainContextInfo* info)
{
    if (s_PixelFrameSize)
        return managed_tests::CreatePixelContext(s_PixelFrameSize, info);
    info->context = &s_RenderingAPI;  // any non-null token: no GL is made
    info->width = 640;
    info->height = 960;
    info->renderingAPI = s_RenderingAPI;
    return true;
}

std::unique_ptr<GfxDevice> CreateNullDevice()
{
    return std::make_unique<managed_tests::HostNullDevice>();
}

class TestStartupHooks : public ApplicationStartupHooks
{
public:
    // A quit ends the run from inside a frame: what main would tear down
    // after the fixture goes first.
    void ExitProcess(int status) override
    {
        DisplayManager::DestroyInstance();
        std::fflush(stdout);
        std::exit(status);
    }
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
        // Scripts make GUI styles and rect offsets over the GUI's records.
        InstallGUIStyleScripting();
        if (!::StartManagedRuntime(assemblyFolders, configFolder))
            return false;
        managed_tests::RegisterHostCalls();
        managed_tests::RegisterGameCenterHostCalls();
        managed_tests::RegisterWebHostCalls();
        managed_tests::RegisterAudioHostCalls();
        return true;
    }
};

class TestPlayerHooks : public PlayerStartupHooks
{
public:
    void ShutdownManagedRuntime() override { ::ShutdownManagedRuntime(); }
    // With --scene-rendering, the shader runtime as the player starts it:
    // scripts' property names are interned, so materials keep one value per
    // name.
    void InitializeShaderState() override
    {
        if (sceneRendering)
            InitializeShaderRuntime();
    }
    void CleanupShaderState() override
    {
        if (sceneRendering)
            CleanupShaderRuntime();
    }
    bool sceneRendering = false;
};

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

/// The runner's result: the failed count, or -1 when it could not run.
int RunFixture(const char* fixture)
{
    MonoManager* manager = GetMonoManager();
    MonoImage* tests = nullptr;
    if (manager)
        for (MonoImage* image : manager->GetScriptImages())
            if (image && std::strcmp(mono_image_get_name(image), managed_tests::kTestAssemblyName) == 0)
                tests = image;
    if (!tests)
    {
        std::printf("the test assembly %s.dll was not loaded\n", managed_tests::kTestAssemblyName);
        return -1;
    }
    MonoClass* runner = mono_class_from_name(tests, "VornaTests", "TestRunner");
    MonoMethod* run = runner ? mono_class_get_method_from_name(runner, "Run", 1) : nullptr;
    if (!run)
    {
        std::printf("the test assembly has no VornaTests.TestRunner.Run\n");
        return -1;
    }
    void* arguments[] = {mono_string_new(mono_domain_get(), fixture)};
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(run, nullptr, arguments, &exception);
    if (exception || !result)
    {
        std::printf("the runner raised an exception\n");
        return -1;
    }
    return *static_cast<int*>(mono_object_unbox(result));
}
}  // namespace

int main(int argc, char** argv)
{
    const char* bundle = ArgumentValue(argc, argv, "--bundle");
    const char* fixture = ArgumentValue(argc, argv, "--fixture");
    const char* home = ArgumentValue(argc, argv, "--home");
    const char* frames = ArgumentValue(argc, argv, "--frames");
    const char* granted = ArgumentValue(argc, argv, "--granted-authorization");
    s_PixelFrameSize = ArgumentValue(argc, argv, "--gl");
    if (!bundle || !fixture)
    {
        std::fprintf(stderr, "usage: vorna_managed_tests --bundle DIR --fixture NAMESPACE.CLASS [--home DIR] "
                             "[--frames N] [--granted-authorization MODE] [--gl WIDTHxHEIGHT] "
                             "[--scene-rendering]\n");
        return 2;
    }
    HostConfiguration configuration = GetHostConfiguration();
    configuration.folderRoot = home ? home : s_ScratchHome.emplace().Path();
    SetHostConfiguration(configuration);
    InstallHostFolderProvider();
    managed_tests::SetChildRunBundle(bundle);

    // The shell's displays follow the host's screens and publish their list.
    // They are made before the engine's allocators exist: the engine's
    // teardown leaves what those allocators hold alone, and the displays go
    // only after it (a quit ends the process right after the teardown).
    DisplayManager::Initialize();

    HostVirtualClock virtualClock;
    HostEngineClock engineClock(virtualClock);
    managed_tests::SetHostClock(&virtualClock);
    VornaParseCommandLine(argc, argv);
    if (granted)
        GetUserAuthorizationManager().SetGrantedMode(std::atoi(granted));
    InstallScreenManagerIPhone();
    InstallCreateMainContext(&CreateMainContext);
    // With a real frame, the engine's own OpenGL ES 2.0 device.
    InstallGLES20DeviceCreator(s_PixelFrameSize ? nullptr : &CreateNullDevice);
    TestStartupHooks startupHooks;
    TestPlayerHooks playerHooks;
    playerHooks.sceneRendering = HasFlag(argc, argv, "--scene-rendering");
    InstallApplicationStartupHooks(&startupHooks);
    SetPlayerStartupHooks(&playerHooks);
    AddEngineClassBindings(GetMonoClassBindings());
    AddEngineClassBindings(GetAudioClassBindings());
    AddEngineClassBindings(GetPhysicsClassBindings());
    AddEngineClassBindings(GetPhysics2DClassBindings());  // the 2D world's settings, as the player
    InstallEnginePrimitiveFactory();  // as the player does
    // Fonts and their textures, for the font tests.
    AddEngineClassBindings(GetTexturesClassBindings());
    AddEngineClassBindings(GetIMGUIClassBindings());
    // Materials, meshes and renderers, for the mesh and renderer tests.
    AddEngineClassBindings(GetShaderClassBindings());
    AddEngineClassBindings(GetMeshesClassBindings());
    AddEngineClassBindings(GetRendererClassBindings());
    // Cameras, lights and GUI elements, for the camera and GUI element
    // tests, with the render manager the graphics settings make; the frame
    // loop's rendering and culling stay out.
    AddEngineClassBindings(GetCameraClassBindings());
    SetGraphicsSettingsClassHooks(&InitializeRenderManager, &CleanupRenderManager);
    // --scene-rendering: cameras cull and draw the scene's renderers, in the
    // frame loop and in Camera.Render, as the player's do (the water tests).
    if (playerHooks.sceneRendering)
        InstallCameraServices();

    // Audio is mixed only when a test renders it, on the thread it picks;
    // the player loop reaches the manager through the audio module.
    AudioKit::SetDefaultOutput(AudioKit::OutputType::Offline);
    AddBuiltinModuleRegistration(&RegisterAudioModule, kBuiltinModuleAudio);
    managed_tests::StartLogCapture();
    VornaInitApplication(bundle);
    VornaLoadApplication();
    managed_tests::KeepStartupLog();
    std::fflush(stdout);
    const int failed = RunFixture(fixture);
    std::fflush(stdout);
    for (int frame = 1, count = frames ? std::atoi(frames) : 0; frame <= count; ++frame)
    {
        managed_tests::RunFrame();
        std::printf("host frame %d\n", frame);
        std::fflush(stdout);
    }
    managed_tests::ShutdownWebHost();
    VornaCleanup();
    managed_tests::DestroyPixelContext();
    DisplayManager::DestroyInstance();
    managed_tests::SetHostClock(nullptr);
    InstallApplicationStartupHooks(nullptr);
    SetPlayerStartupHooks(nullptr);
    RemoveHostFolderProvider();
    return failed == 0 ? 0 : 1;
}
