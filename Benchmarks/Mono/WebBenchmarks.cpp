// The engine assembly's response-header parsing, against the same dictionary
// made with String.Split:
//   WWW.ParseHeaders/vorna   1,000 parses of a 40-line header text
//   WWW.ParseHeaders/split   the same text split on lines and at the first ": "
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
constexpr int kParses = 1000;

struct WebLoops
{
    MonoDomain* domain = nullptr;
    MonoClass* loops = nullptr;
};

const WebLoops& Loops()
{
    static const WebLoops loaded = [] {
        WebLoops made;
        StartBenchmarkRuntimeOnce();
        MonoDomain* root = mono_get_root_domain();
        made.domain = mono_domain_create_appdomain(const_cast<char*>("Web"), nullptr);
        if (!made.domain || !mono_domain_set(made.domain, false))
            return made;
        const std::string folder = std::string(VORNA_BENCH_DATA_FOLDER) + "/Web/";
        MonoAssembly* engine = mono_domain_assembly_open(made.domain, (folder + "VornaEngine.dll").c_str());
        MonoAssembly* bench = engine ? mono_domain_assembly_open(made.domain, (folder + "WebBench.dll").c_str()) : nullptr;
        MonoClass* loops = bench ? mono_class_from_name(mono_assembly_get_image(bench), "WebBench", "Loops") : nullptr;
        MonoMethod* prepare = loops ? mono_class_get_method_from_name(loops, "Prepare", 0) : nullptr;
        if (prepare)
        {
            MonoObject* exception = nullptr;
            MonoObject* same = mono_runtime_invoke(prepare, nullptr, nullptr, &exception);
            // Both loops must make the same dictionaries.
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
    const WebLoops& loops = Loops();
    if (!loops.loops)
    {
        state.SkipWithError("the web benchmark's assemblies did not load");
        return;
    }
    MonoDomain* previous = mono_domain_get();
    mono_domain_set(loops.domain, false);
    MonoMethod* method = mono_class_get_method_from_name(loops.loops, methodName, 0);
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, nullptr, nullptr, &exception);  // compiled before the timing
    for (auto _ : state)
    {
        MonoObject* count = mono_runtime_invoke(method, nullptr, nullptr, &exception);
        benchmark::DoNotOptimize(count);
    }
    mono_domain_set(previous, false);
    if (exception)
        state.SkipWithError("the loop raised");
    state.SetItemsProcessed(int64_t(state.iterations()) * kParses);
}

void ParseHeadersVorna(benchmark::State& state) { RunLoop(state, "Vorna"); }
void ParseHeadersSplit(benchmark::State& state) { RunLoop(state, "Split"); }
}  // namespace

BENCHMARK(ParseHeadersVorna)->Name("WWW.ParseHeaders/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseHeadersSplit)->Name("WWW.ParseHeaders/split")->Unit(benchmark::kMicrosecond);
