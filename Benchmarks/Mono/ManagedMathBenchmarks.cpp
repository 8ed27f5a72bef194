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

/// The domain with both assemblies loaded and the inputs prepared, once.
const ManagedLoops& Loops()
{
    static const ManagedLoops loaded = LoadManagedLoops("ManagedMath", "ManagedMathBench", [](MonoClass* loops) {
        MonoMethod* prepare = mono_class_get_method_from_name(loops, "Prepare", 1);
        int32_t count = kVectors;
        void* args[] = {&count};
        MonoObject* exception = nullptr;
        if (prepare)
            mono_runtime_invoke(prepare, nullptr, args, &exception);
        return prepare && !exception;
    });
    return loaded;
}

void RunLoop(benchmark::State& state, const char* methodName)
{
    RunManagedLoop(state, Loops(), methodName, kVectors);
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
