// The scripts' random numbers from C#, against their plain peer:
//   Random.Range/vorna    1,000,000 draws of Random.Range(0, 1) from C#
//   Random.Range/pinvoke  the handler's body behind DllImport("__Internal")
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Bindings/BindingBenchmarkWorld.h"
#include "Runtime/Bindings/BindingHandlers.h"

// The peer's body: the handler itself, without the binding's frame.
extern "C" float VornaBenchRandomRange(float min, float max)
{
    return Random_Range(min, max);
}

namespace
{
constexpr int kDraws = 1000000;
}  // namespace

static void RandomRange(benchmark::State& state, bool pinvoke)
{
    MonoClass* calls = mono_class_from_name(BindingBenchmarkScripts(), "AppFixtures", "AppCalls");
    MonoMethod* method =
        calls ? mono_class_get_method_from_name(calls, pinvoke ? "RangeManyThroughPInvoke" : "RangeMany", 1) : nullptr;
    if (!method)
        std::abort();
    int draws = kDraws;
    void* arguments[] = {&draws};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
        // Each draw lies in [0, 1]: the sum cannot leave [0, draws].
        const float sum = exception ? -1.0f : *static_cast<float*>(mono_object_unbox(result));
        if (sum < 0.0f || sum > float(kDraws))
            state.SkipWithError("the managed loop failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK_CAPTURE(RandomRange, vorna, false)->Name("Random.Range/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RandomRange, pinvoke, true)->Name("Random.Range/pinvoke")->Unit(benchmark::kMillisecond);
