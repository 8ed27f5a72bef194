// One frame of an automatic-layout GUI, a layout event and a repaint event
// over 200 labels in ten rows of four columns of five:
//   Layout.Pass200/vorna  the managed layout engine: groups and requests
//                         recorded, measured and placed, then replayed, each
//                         label drawn through GUI.Label
//   Layout.Pass200/flat   the same 200 GUI.Label calls in the same two
//                         events, their rectangles handed out from a
//                         precomputed list (the layout's own answer)
// The labels' default font is the benchmarks' static one made in code: the
// labels are of a fixed size, but both sides still measure and draw their text.
// The engine assembly runs in a domain of its own.
#include <benchmark/benchmark.h>

#include <mono/metadata/loader.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/ScriptBindings/IMGUIInternalCalls.h"

namespace
{
constexpr int kLabels = 200;

ObjectGUIState s_Table;

void BeginPass(int32_t eventType)
{
    GUIState& state = GetGUIState();
    state.GetCurrentEvent().type = eventType;
    state.BeginGUI(s_Table);
}

void EndPass()
{
    GetGUIState().EndGUI();
}

void FixWidth(void* style, float width)
{
    static_cast<GUIStyle*>(style)->m_FixedWidth = width;
}

const ManagedLoops& Loops()
{
    static const ManagedLoops loaded = [] {
        StartBenchmarkRuntimeOnce();
        AddIMGUIInternalCalls();
        RegisterAllInternalCalls();
        mono_add_internal_call("LayoutBench.Loops::BeginPass", reinterpret_cast<const void*>(&BeginPass));
        mono_add_internal_call("LayoutBench.Loops::EndPass", reinterpret_cast<const void*>(&EndPass));
        mono_add_internal_call("LayoutBench.Loops::FixWidth", reinterpret_cast<const void*>(&FixWidth));
        CreateGUIState();
        UseStaticDefaultFont();
        return LoadManagedLoops("Layout", "LayoutBench", &PreparedWhenTrue);
    }();
    return loaded;
}

void LayoutVorna(benchmark::State& state)
{
    RunManagedLoop(state, Loops(), "Vorna", kLabels);
}

void LayoutFlat(benchmark::State& state)
{
    RunManagedLoop(state, Loops(), "Flat", kLabels);
}
}  // namespace

BENCHMARK(LayoutVorna)->Name("Layout.Pass200/vorna");
BENCHMARK(LayoutFlat)->Name("Layout.Pass200/flat");
