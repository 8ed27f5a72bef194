// A small host over the engine's start-up entry points, for the start-up
// tests' child runs: it plays the shell's part (process entry, the main GL
// context, start-up, the first level, a number of frames, termination) with
// a Null device and no window, and prints nothing of its own, so that its
// standard output holds only the engine's console lines.
//
//   vorna-test-startup-host --bundle DIR [--data DIR] [--frames N]
//                           [--api N] [--fail-runtime] [--quit-after N]
//
// --api sets the rendering API the main context reports (2 unless given);
// --fail-runtime makes the managed runtime's start fail; --quit-after asks
// to quit (as a script would) during frame N, so that the frame driver ends
// the process.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Classes/Vorna/ScreenManagerIPhone.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Player/InputManager.h"

namespace
{
int s_RenderingAPI = 2;
bool s_FailRuntime = false;

bool CreateMainContext(MainContextInfo* info)
{
    info->context = &s_RenderingAPI;  // any non-null token: no GL is made
    info->width = 640;
    info->height = 960;
    info->renderingAPI = s_RenderingAPI;
    return true;
}

std::unique_ptr<GfxDevice> CreateNullDevice()
{
    return std::make_unique<GfxDeviceNull>();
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

    VornaParseCommandLine(argc, argv);
    InstallScreenManagerIPhone();
    InstallCreateMainContext(&CreateMainContext);
    InstallGLES20DeviceCreator(&CreateNullDevice);
    InstallApplicationStartupHooks(&s_Hooks);

    VornaInitApplication(bundle ? bundle : ".");
    VornaLoadApplication();
    const int frameCount = frames ? std::atoi(frames) : 1;
    const int quitFrame = quitAfter ? std::atoi(quitAfter) : -1;
    for (int frame = 1; frame <= frameCount; ++frame)
    {
        if (frame == quitFrame)
            if (InputManager* input = GetInputManager())
                input->SetShouldQuit(true);
        VornaPlayerLoop();
    }
    VornaCleanup();
    return 0;
}
