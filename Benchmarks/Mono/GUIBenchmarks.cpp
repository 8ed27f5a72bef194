// Control ids of one repaint pass with 1,000 requests over seven repeating
// hints and the three focus types, the table filled by an earlier pass:
//   GUI.ControlIds1k/vorna   the managed GUIUtility.GetControlID through its
//                            binding
//   GUI.ControlIds1k/native  GUIState::GetControlID called from C++ over the
//                            same table
//   GUI.Labels200/vorna      a repaint pass of 200 managed GUI.Label calls in
//                            one style
//   GUI.Labels200/native     the same 200 labels through GUIControls::DoLabel
//                            with the same style record and content
//   GUI.SelectionGrid64/vorna  a repaint of a managed GUI.SelectionGrid of 64
//                            elements in 8 columns, one selected
//   GUI.SelectionGrid64/native 64 GUIControls::DoButton calls through the
//                            same style record at the same rectangles
//   Skin.FindStyle/vorna     10,000 mixed-case GUISkin.FindStyle lookups
//   Skin.FindStyle/dict      the same names in a plain case-ignoring
//                            Dictionary
// The labels' default font is a static one made in code (every letter 10
// pixels wide, no font file), so that both sides lay out their text rather
// than report the missing font for every label.
// The engine assembly runs in a domain of its own.
#include <benchmark/benchmark.h>

#include <string>

#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/IMGUI/GUIControls.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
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

constexpr int kLabels = 200;

void NativeLabels(void* style)
{
    static GUIContent content = [] {
        GUIContent made;
        made.text = UTF16String("Speed");
        return made;
    }();
    GUIState& state = GetGUIState();
    BeginPass();
    const GUIStyle& record = *static_cast<const GUIStyle*>(style);
    for (int i = 0; i < kLabels; ++i)
        GUIControls::DoLabel(state, Rectf(4.0f, float(i) * 2.0f, 120.0f, 18.0f), content, record);
    EndPass();
}

constexpr int kGridCells = 64;
constexpr int kGridColumns = 8;

/// The grid benchmark's passes also have the screen's clip, which the grid
/// pushes its own onto.
void BeginClippedPass()
{
    GUIState& state = GetGUIState();
    BeginPass();
    state.clip.BeginOnGUI(state.GetCurrentEvent());
}

void EndClippedPass()
{
    GUIState& state = GetGUIState();
    state.clip.EndOnGUI(state.GetCurrentEvent());
    EndPass();
}

void NativeButtons(void* style)
{
    static GUIContent content = [] {
        GUIContent made;
        made.text = UTF16String("Cell");
        return made;
    }();
    GUIState& state = GetGUIState();
    BeginClippedPass();
    const GUIStyle& record = *static_cast<const GUIStyle*>(style);
    for (int i = 0; i < kGridCells; ++i)
        GUIControls::DoButton(state,
                              Rectf(float(i % kGridColumns) * 50.0f, float(i / kGridColumns) * 25.0f, 50.0f, 25.0f),
                              content, record);
    EndClippedPass();
}

bool PrepareAll(MonoClass* loops)
{
    for (const char* name : {"Prepare", "PrepareLabels", "PrepareLookups", "PrepareGrid"})
    {
        MonoMethod* method = mono_class_get_method_from_name(loops, name, 0);
        MonoObject* exception = nullptr;
        MonoObject* result = method ? mono_runtime_invoke(method, nullptr, nullptr, &exception) : nullptr;
        if (!result || exception || !*static_cast<bool*>(mono_object_unbox(result)))
            return false;
    }
    return true;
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
        mono_add_internal_call("GUIBench.Loops::NativeLabels", reinterpret_cast<const void*>(&NativeLabels));
        mono_add_internal_call("GUIBench.Loops::BeginClippedPass", reinterpret_cast<const void*>(&BeginClippedPass));
        mono_add_internal_call("GUIBench.Loops::EndClippedPass", reinterpret_cast<const void*>(&EndClippedPass));
        mono_add_internal_call("GUIBench.Loops::NativeButtons", reinterpret_cast<const void*>(&NativeButtons));
        CreateGUIState();
        UseStaticDefaultFont();
        return LoadManagedLoops("GUI", "GUIBench", &PrepareAll);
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
    BeginBenchmarkCase("GUIBench", nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(NativePass());
    state.SetItemsProcessed(int64_t(state.iterations()) * kRequests);
}

void LabelsVorna(benchmark::State& state)
{
    RunManagedLoop(state, Loops(), "Labels", kLabels);
}

void LabelsNative(benchmark::State& state)
{
    RunManagedLoop(state, Loops(), "LabelsNative", kLabels);
}

void SelectionGridVorna(benchmark::State& state)
{
    RunManagedLoop(state, Loops(), "Grid", kGridCells);
}

void SelectionGridNative(benchmark::State& state)
{
    RunManagedLoop(state, Loops(), "GridNative", kGridCells);
}

void FindStyleVorna(benchmark::State& state)
{
    RunManagedLoop(state, Loops(), "SkinLookups", 10000);
}

void FindStyleDict(benchmark::State& state)
{
    RunManagedLoop(state, Loops(), "PlainLookups", 10000);
}
}  // namespace

BENCHMARK(LabelsVorna)->Name("GUI.Labels200/vorna");
BENCHMARK(LabelsNative)->Name("GUI.Labels200/native");
BENCHMARK(SelectionGridVorna)->Name("GUI.SelectionGrid64/vorna");
BENCHMARK(SelectionGridNative)->Name("GUI.SelectionGrid64/native");
BENCHMARK(FindStyleVorna)->Name("Skin.FindStyle/vorna");
BENCHMARK(FindStyleDict)->Name("Skin.FindStyle/dict");
BENCHMARK(ControlIdsVorna)->Name("GUI.ControlIds1k/vorna");
BENCHMARK(ControlIdsNative)->Name("GUI.ControlIds1k/native");
