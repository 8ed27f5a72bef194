// The engine assembly's value types in managed loops, each against the same
// loop over System.Numerics of the runtime's class library:
//   ManagedMath.Vector3Mix/vorna          cross, normalize, dot, scale and add over 1 Mi vectors
//   ManagedMath.Vector3Mix/numerics       the same with System.Numerics.Vector3
//   ManagedMath.QuaternionRotate/vorna    q * p over 1 Mi vectors
//   ManagedMath.QuaternionRotate/numerics Vector3.Transform(p, q) over the same vectors
// The engine assembly runs in a domain of its own: the behaviour benchmarks
// load a stub under the same assembly name into the root domain.
#include <benchmark/benchmark.h>

#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Mono/BenchRuntime.h"

namespace
{
constexpr int kVectors = 1 << 20;

struct MathLoops
{
    MonoDomain* domain = nullptr;
    MonoClass* loops = nullptr;
};

/// The domain with both assemblies loaded and the inputs prepared, once;
/// loops is null on failure.
const MathLoops& Loops()
{
    static const MathLoops loaded = [] {
        MathLoops made;
        StartBenchmarkRuntimeOnce();
        MonoDomain* root = mono_get_root_domain();
        made.domain = mono_domain_create_appdomain(const_cast<char*>("ManagedMath"), nullptr);
        if (!made.domain || !mono_domain_set(made.domain, false))
            return made;
        const std::string folder = std::string(VORNA_BENCH_DATA_FOLDER) + "/ManagedMath/";
        MonoAssembly* engine = mono_domain_assembly_open(made.domain, (folder + "VornaEngine.dll").c_str());
        MonoAssembly* bench = engine ? mono_domain_assembly_open(made.domain, (folder + "ManagedMathBench.dll").c_str()) : nullptr;
        MonoClass* loops = bench ? mono_class_from_name(mono_assembly_get_image(bench), "ManagedMathBench", "Loops") : nullptr;
        MonoMethod* prepare = loops ? mono_class_get_method_from_name(loops, "Prepare", 1) : nullptr;
        if (prepare)
        {
            int32_t count = kVectors;
            void* args[] = {&count};
            MonoObject* exception = nullptr;
            mono_runtime_invoke(prepare, nullptr, args, &exception);
            if (!exception)
                made.loops = loops;
        }
        mono_domain_set(root, false);
        return made;
    }();
    return loaded;
}

void RunLoop(benchmark::State& state, const char* methodName)
{
    const MathLoops& loops = Loops();
    if (!loops.loops)
    {
        state.SkipWithError("the managed math assemblies did not load");
        return;
    }
    MonoDomain* previous = mono_domain_get();
    mono_domain_set(loops.domain, false);
    MonoMethod* method = mono_class_get_method_from_name(loops.loops, methodName, 0);
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, nullptr, nullptr, &exception);  // compiled before the timing
    for (auto _ : state)
    {
        MonoObject* sum = mono_runtime_invoke(method, nullptr, nullptr, &exception);
        benchmark::DoNotOptimize(sum);
    }
    mono_domain_set(previous, false);
    if (exception)
        state.SkipWithError("the loop raised");
    state.SetItemsProcessed(int64_t(state.iterations()) * kVectors);
}

void Vector3MixVorna(benchmark::State& state) { RunLoop(state, "VornaMix"); }
void Vector3MixNumerics(benchmark::State& state) { RunLoop(state, "NumericsMix"); }
void QuaternionRotateVorna(benchmark::State& state) { RunLoop(state, "VornaRotate"); }
void QuaternionRotateNumerics(benchmark::State& state) { RunLoop(state, "NumericsRotate"); }
}  // namespace

BENCHMARK(Vector3MixVorna)->Name("ManagedMath.Vector3Mix/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(Vector3MixNumerics)->Name("ManagedMath.Vector3Mix/numerics")->Unit(benchmark::kMillisecond);
BENCHMARK(QuaternionRotateVorna)->Name("ManagedMath.QuaternionRotate/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(QuaternionRotateNumerics)->Name("ManagedMath.QuaternionRotate/numerics")->Unit(benchmark::kMillisecond);
