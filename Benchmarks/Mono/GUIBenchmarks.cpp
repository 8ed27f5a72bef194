// Control ids of one repaint pass with 1,000 requests over seven repeating
// hints and the three focus types, the table filled by an earlier pass:
//   GUI.ControlIds1k/vorna   the managed GUIUtility.GetControlID through its
//                            binding
//   GUI.ControlIds1k/native  GUIState::GetControlID called from C++ over the
//                            same table
// The engine assembly runs in a domain of its own.
#include <benchmark/benchmark.h>

#include <string>

#include <mono/metadata/loader.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/ScriptBindings/IMGUIInternalCalls.h"

namespace
{
constexpr int kRequests = 1000;
constexpr int32_t kHints[] = {11, 23, 37, 41, 53, 67, 79};

ObjectGUIState s_Table;

void BeginPass()
{
    GUIState& state = GetGUIState();
    state.GetCurrentEvent().type = kGUIRepaint;
    state.BeginGUI(s_Table);
}

void EndPass()
{
    GetGUIState().EndGUI();
}

int64_t NativePass()
{
    GUIState& state = GetGUIState();
    BeginPass();
    int64_t sum = 0;
    int hint = 0, focus = 0;
    for (int i = 0; i < kRequests; ++i)
    {
        sum += state.GetControlID(kHints[hint], focus);
        if (++hint == 7)
            hint = 0;
        if (++focus == 3)
            focus = 0;
    }
    EndPass();
    return sum;
}

const ManagedLoops& Loops()
{
    static const ManagedLoops loaded = [] {
        StartBenchmarkRuntimeOnce();
        AddIMGUIInternalCalls();
        RegisterAllInternalCalls();
        mono_add_internal_call("GUIBench.Loops::BeginPass", reinterpret_cast<const void*>(&BeginPass));
        mono_add_internal_call("GUIBench.Loops::EndPass", reinterpret_cast<const void*>(&EndPass));
        mono_add_internal_call("GUIBench.Loops::NativePass", reinterpret_cast<const void*>(&NativePass));
        CreateGUIState();
        return LoadManagedLoops("GUI", "GUIBench", &PreparedWhenTrue);
    }();
    return loaded;
}

void ControlIdsVorna(benchmark::State& state)
{
    RunManagedLoop(state, Loops(), "Vorna", kRequests);
}

void ControlIdsNative(benchmark::State& state)
{
    if (!Loops().loops)
    {
        state.SkipWithError("the benchmark's assemblies did not load");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(NativePass());
    state.SetItemsProcessed(int64_t(state.iterations()) * kRequests);
}
}  // namespace

BENCHMARK(ControlIdsVorna)->Name("GUI.ControlIds1k/vorna");
BENCHMARK(ControlIdsNative)->Name("GUI.ControlIds1k/native");
