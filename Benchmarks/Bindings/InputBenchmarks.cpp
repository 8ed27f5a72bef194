// Axis reads from C#, against their plain peer:
//   Input.GetAxisByName/vorna    1,000,000 reads of Input.GetAxis("Horizontal")
//                                from C#, the name read through the stack buffer
//   Input.GetAxisByName/pinvoke  the same body behind DllImport("__Internal"),
//                                the name marshalled to UTF-8 by the runtime
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Bindings/BindingBenchmarkWorld.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/KeyNames.h"

// The peer's body: the binding's read of the axis, given a UTF-8 name.
extern "C" float VornaBenchInputGetAxis(const char* axisName)
{
    const InputManager* input = GetInputManager();
    return input ? input->GetAxis(axisName ? axisName : "") : 0.0f;
}

namespace
{
constexpr int kReads = 1000000;

/// One second per frame: a held key moves its axis all the way at once.
class SecondPerFrame : public InputTimeSource
{
public:
    float GetDeltaTime() override { return 1.0f; }
};

void MakeInput()
{
    static SecondPerFrame clock;
    static const bool made = [] {
        SetInputTimeSource(&clock);
        BuildKeyNameTables();
        auto* input = NewObject<InputManager>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*input);
        input->Reset();
        SetManagerByIndex(kInputManagerSlot, input);
        input->SetKeyState(StringToKeyCode("right"), true);
        input->ProcessInput();
        return true;
    }();
    (void)made;
}
}  // namespace

static void InputGetAxisByName(benchmark::State& state, bool pinvoke)
{
    MonoClass* calls = mono_class_from_name(BindingBenchmarkScripts(), "BindingFixtures", "InputCalls");
    MakeInput();
    MonoMethod* method =
        calls ? mono_class_get_method_from_name(calls, pinvoke ? "SumAxisThroughPInvoke" : "SumAxis", 1) : nullptr;
    if (!method)
        std::abort();
    const float expected = float(kReads) * GetInputManager()->GetAxis("Horizontal");
    int reads = kReads;
    void* arguments[] = {&reads};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
        if (exception || expected == 0.0f || *static_cast<float*>(mono_object_unbox(result)) != expected)
            state.SkipWithError("the managed loop failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK_CAPTURE(InputGetAxisByName, vorna, false)->Name("Input.GetAxisByName/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InputGetAxisByName, pinvoke, true)
    ->Name("Input.GetAxisByName/pinvoke")
    ->Unit(benchmark::kMillisecond);
