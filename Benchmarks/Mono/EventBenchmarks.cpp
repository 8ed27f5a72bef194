// The text editor's key-table look-up over GUI events:
//   Event.KeyTableLookup/vorna   60 look-ups of parsed events in a dictionary
//                                keyed by Event (each hash and comparison
//                                reads the native records through bindings)
//   Event.KeyTableLookup/intkey  the same 60 look-ups in a dictionary keyed by
//                                key code << 16 | modifiers
// The engine assembly runs in a domain of its own, its event bindings from
// the engine's internal-call table.
#include <benchmark/benchmark.h>

#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Bindings/BindingRegistrar.h"

namespace
{
constexpr int kLookups = 60;

struct EventLoops
{
    MonoDomain* domain = nullptr;
    MonoClass* loops = nullptr;
};

const EventLoops& Loops()
{
    static const EventLoops loaded = [] {
        EventLoops made;
        StartBenchmarkRuntimeOnce();
        RegisterAllInternalCalls();
        MonoDomain* root = mono_get_root_domain();
        made.domain = mono_domain_create_appdomain(const_cast<char*>("Events"), nullptr);
        if (!made.domain || !mono_domain_set(made.domain, false))
            return made;
        const std::string folder = std::string(VORNA_BENCH_DATA_FOLDER) + "/Events/";
        MonoAssembly* engine = mono_domain_assembly_open(made.domain, (folder + "VornaEngine.dll").c_str());
        MonoAssembly* bench = engine ? mono_domain_assembly_open(made.domain, (folder + "EventBench.dll").c_str()) : nullptr;
        MonoClass* loops = bench ? mono_class_from_name(mono_assembly_get_image(bench), "EventBench", "Loops") : nullptr;
        MonoMethod* prepare = loops ? mono_class_get_method_from_name(loops, "Prepare", 0) : nullptr;
        if (prepare)
        {
            MonoObject* exception = nullptr;
            MonoObject* same = mono_runtime_invoke(prepare, nullptr, nullptr, &exception);
            // Both tables must find the same entries.
            if (!exception && same && *static_cast<MonoBoolean*>(mono_object_unbox(same)))
                made.loops = loops;
        }
        mono_domain_set(root, false);
        return made;
    }();
    return loaded;
}

void RunLoop(benchmark::State& state, const char* methodName)
{
    const EventLoops& loops = Loops();
    if (!loops.loops)
    {
        state.SkipWithError("the event benchmark's assemblies did not load");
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
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}

void KeyTableLookupVorna(benchmark::State& state) { RunLoop(state, "Vorna"); }
void KeyTableLookupIntKey(benchmark::State& state) { RunLoop(state, "IntKeys"); }
}  // namespace

BENCHMARK(KeyTableLookupVorna)->Name("Event.KeyTableLookup/vorna");
BENCHMARK(KeyTableLookupIntKey)->Name("Event.KeyTableLookup/intkey");
