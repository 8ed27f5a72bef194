// Frame.Tick: one display-link tick of the player on the demo data, headless
// Mesa and the Null device: the repaint (the main context, the after-present
// step, the orientation check, the surface check, the input process and the
// player loop, which presents the main display), the other displays'
// present and the after-present step again. vorna is the application
// controller's tick; loop is PlayerLoop alone on the same engine, in the
// main display's context. Both move the host's virtual clock on by the
// display link's interval before each frame, so the engine always runs one
// frame of the same length and the ratio is the shell's own cost per tick.
//
// The engine starts once per process, as vorna-player starts it, with its
// folders in a scratch folder and its console lines on standard error (so
// that standard output holds only the benchmark's report).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/DeviceInfo.h"
#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/GlesHelper.h"
#include "Classes/Vorna/ScreenManagerIPhone.h"
#include "Classes/VornaAppController/AppControllerEntryPoints.h"
#include "Classes/VornaAppController/ProcessEntry.h"
#include "Classes/VornaAppController/VornaAppController.h"
#include "Kits/Host/HostApplication.h"
#include "Kits/Host/HostClock.h"
#include "Kits/Host/HostConfiguration.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Platform/HostEngineClock.h"
#include "Runtime/Platform/HostFolders.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Textures/Texture.h"

namespace
{
struct TickEngine
{
    VornaAppController controller;
    HostApplication application{controller, HostTimeMode::Virtual};
    HostEngineClock engineClock{application.GetClock()};
    int frameInterval = 1;

    void Advance() { application.GetVirtualClock()->AdvanceRefreshes(uint64_t(frameInterval)); }
};

/// Null when the engine could not start (a start-up failure ends the process
/// with its line instead).
TickEngine* Engine()
{
    static TickEngine* engine = []() -> TickEngine* {
        SetConsoleStream(stderr);
        char folderTemplate[] = "/tmp/vorna-frame-tick-XXXXXX";
        if (mkdtemp(folderTemplate) == nullptr)
            return nullptr;
        HostConfiguration configuration = GetHostConfiguration();
        configuration.folderRoot = folderTemplate;
        SetHostConfiguration(configuration);
        InstallHostFolderProvider();

        GetShellVersionFlags() = ShellVersionFlagsFor(GetHostConfiguration().systemVersion.c_str());
        const char* arguments[] = {"bench_platform", "--data", VORNA_DEMO_DATA_PATH};
        VornaParseCommandLine(3, arguments);
        InstallScreenManagerIPhone();
        InstallShellDeviceQueries();
        InstallAppControllerEntryPoints();
        AddEngineClassBindings(GetTexturesClassBindings());

        // Never destroyed: the engine and its displays stay for the process.
        auto* made = new TickEngine;
        made->controller.SetApplication(&made->application);
        made->application.SendLifeCycleEvent(HostLifeCycleEvent::DidFinishLaunching);
        made->application.GetRunLoop().RunTurn();  // startVorna:
        const HostDisplayLink* link = made->application.GetDisplayLink();
        if (link == nullptr || GetMainDisplayConnection() == nullptr)
            return nullptr;
        made->frameInterval = link->GetFrameInterval();
        // Past the first frames' one-off work (level start, first surfaces).
        made->application.RunTicks(10);
        return made;
    }();
    return engine;
}

void FrameTickVorna(benchmark::State& state)
{
    TickEngine* engine = Engine();
    if (engine == nullptr)
    {
        state.SkipWithError("the player did not start");
        return;
    }
    // In the player the main context stays current between ticks; another
    // case of this binary may have left its own current.
    EAGLContextScope context(GetMainDisplayConnection()->GetContext());
    for (auto _ : state)
    {
        engine->Advance();
        engine->controller.RepaintDisplayLink();
    }
    state.SetItemsProcessed(state.iterations());
}

void FrameTickLoop(benchmark::State& state)
{
    TickEngine* engine = Engine();
    if (engine == nullptr)
    {
        state.SkipWithError("the player did not start");
        return;
    }
    // The repaint makes the main context current for its step (a switch
    // only when another is current); here it is current for the whole run,
    // so the loop presents into the same surface.
    EAGLContextScope context(GetMainDisplayConnection()->GetContext());
    for (auto _ : state)
    {
        engine->Advance();
        benchmark::DoNotOptimize(PlayerLoop());
    }
    state.SetItemsProcessed(state.iterations());
}
}  // namespace

BENCHMARK(FrameTickVorna)->Name("Frame.Tick/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameTickLoop)->Name("Frame.Tick/loop")->Unit(benchmark::kMicrosecond);
