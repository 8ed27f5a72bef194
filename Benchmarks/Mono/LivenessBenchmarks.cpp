// The managed-heap liveness walk over 100,000 managed objects reachable
// from statics, 10,000 of them wrappers:
//   Liveness.Statics100k/vorna  one walk state's statics pass, reporting the
//                               wrappers to a counting callback
//   Liveness.Statics100k/gc     a full collection of the same heap
#include <benchmark/benchmark.h>

#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Mono/ManagedHeapLiveness.h"

namespace
{
constexpr int kObjects = 100000;
constexpr int kGroupSize = 10;  // one wrapper in ten
constexpr int kWrappers = kObjects / kGroupSize;

// The bench assembly loaded and its heap built, once; null on failure.
MonoClass* LivenessHeapFilter()
{
    static MonoClass* const filter = []() -> MonoClass* {
        StartBenchmarkRuntimeOnce();
        const std::string path = std::string(VORNA_BENCH_DATA_FOLDER) + "/Liveness/LivenessBench.dll";
        MonoAssembly* assembly = mono_domain_assembly_open(mono_domain_get(), path.c_str());
        MonoImage* image = assembly ? mono_assembly_get_image(assembly) : nullptr;
        MonoClass* heap = image ? mono_class_from_name(image, "LivenessBench", "Heap") : nullptr;
        MonoMethod* build = heap ? mono_class_get_method_from_name(heap, "Build", 2) : nullptr;
        if (!build)
            return nullptr;
        int32_t objects = kObjects, groupSize = kGroupSize;
        void* args[] = {&objects, &groupSize};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(build, nullptr, args, &exception);
        return exception ? nullptr : mono_class_from_name(image, "VornaEngine", "Object");
    }();
    return filter;
}

void CountReported(ScriptingObject* const*, int count, void* userData)
{
    *static_cast<int*>(userData) += count;
}

void StaticsVorna(benchmark::State& state)
{
    BeginBenchmarkCase("Liveness", nullptr);
    MonoClass* filter = LivenessHeapFilter();
    if (!filter)
    {
        state.SkipWithError("the liveness bench assembly did not load");
        return;
    }
    int reported = 0;
    const int majorBefore = mono_gc_collection_count(mono_gc_max_generation());
    const int minorBefore = mono_gc_collection_count(0);
    for (auto _ : state)
    {
        reported = 0;
        LivenessState* walk = ScriptingLivenessBegin(filter, kObjects, &CountReported, &reported);
        ScriptingLivenessFromStatics(walk);
        ScriptingLivenessEnd(walk);
    }
    if (reported != kWrappers)
        state.SkipWithError("the walk did not report every wrapper");
    state.counters["reported"] = reported;
    // The walk allocates its visited set and stacks; what that costs in
    // collections shows here.
    state.counters["major_gcs"] = benchmark::Counter(
        double(mono_gc_collection_count(mono_gc_max_generation()) - majorBefore), benchmark::Counter::kAvgIterations);
    state.counters["minor_gcs"] =
        benchmark::Counter(double(mono_gc_collection_count(0) - minorBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(StaticsVorna)->Name("Liveness.Statics100k/vorna")->Unit(benchmark::kMillisecond);

void StaticsGc(benchmark::State& state)
{
    BeginBenchmarkCase("Liveness", nullptr);
    if (!LivenessHeapFilter())
    {
        state.SkipWithError("the liveness bench assembly did not load");
        return;
    }
    for (auto _ : state)
        mono_gc_collect(mono_gc_max_generation());
}
BENCHMARK(StaticsGc)->Name("Liveness.Statics100k/gc")->Unit(benchmark::kMillisecond);
}  // namespace
