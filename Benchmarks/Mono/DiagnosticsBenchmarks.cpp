// Logging and exception texts from scripts, each against its peer:
//   Debug.LogLevel0/vorna      Debug.LogLevel0 of a 32-character string, 100 per call into managed code
//   Debug.LogLevel0/native     ReportLogMessage of the same text and mode, with a source position, as often
//   StackTrace.Extract/vorna   StackTraceUtility.ExtractStringFromException of a thrown three-deep chain
//   StackTrace.Extract/runtime Exception.ToString() of the same chain
// Both log cases write their console lines to /dev/null. The engine assembly runs in a domain of its own, as in the managed
// math benchmarks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Core/Log/Log.h"

namespace
{
constexpr int kCallsPerIteration = 100;
constexpr char kText[] = "Wheel contact lost on FrontLeft!";  // 32 characters
static_assert(sizeof(kText) == 33, "the logged text is 32 characters");

struct DiagnosticsLoops
{
    MonoDomain* domain = nullptr;
    MonoMethod* log = nullptr;
    MonoMethod* extract = nullptr;
    MonoMethod* runtimeText = nullptr;
};

const DiagnosticsLoops& Loops()
{
    static const DiagnosticsLoops loaded = [] {
        DiagnosticsLoops made;
        StartBenchmarkRuntimeOnce();
        RegisterAllInternalCalls();
        MonoDomain* root = mono_get_root_domain();
        made.domain = mono_domain_create_appdomain(const_cast<char*>("Diagnostics"), nullptr);
        if (!made.domain || !mono_domain_set(made.domain, false))
            return made;
        const std::string folder = std::string(VORNA_BENCH_DATA_FOLDER) + "/Diagnostics/";
        MonoAssembly* engine = mono_domain_assembly_open(made.domain, (folder + "VornaEngine.dll").c_str());
        MonoAssembly* bench = engine ? mono_domain_assembly_open(made.domain, (folder + "DiagnosticsBench.dll").c_str()) : nullptr;
        MonoClass* loops = bench ? mono_class_from_name(mono_assembly_get_image(bench), "DiagnosticsBench", "Loops") : nullptr;
        MonoMethod* prepare = loops ? mono_class_get_method_from_name(loops, "Prepare", 0) : nullptr;
        MonoObject* exception = nullptr;
        if (prepare)
            mono_runtime_invoke(prepare, nullptr, nullptr, &exception);
        if (prepare && !exception)
        {
            made.log = mono_class_get_method_from_name(loops, "Log", 2);
            made.extract = mono_class_get_method_from_name(loops, "Extract", 1);
            made.runtimeText = mono_class_get_method_from_name(loops, "RuntimeText", 1);
            // The first texts compile the loops and read the symbol files.
            int32_t once = 1;
            void* arguments[] = {&once};
            for (MonoMethod* method : {made.extract, made.runtimeText})
                if (method)
                    mono_runtime_invoke(method, nullptr, arguments, &exception);
        }
        mono_domain_set(root, false);
        return made;
    }();
    return loaded;
}

/// The console on /dev/null for the length of a case.
class NullConsole
{
public:
    NullConsole() : m_Sink(std::fopen("/dev/null", "w")) { SetConsoleStream(m_Sink); }
    ~NullConsole()
    {
        SetConsoleStream(nullptr);
        if (m_Sink)
            std::fclose(m_Sink);
    }
    NullConsole(const NullConsole&) = delete;
    NullConsole& operator=(const NullConsole&) = delete;

private:
    FILE* m_Sink;
};

/// Runs method(arguments) once per iteration in the benchmark's domain.
void RunManaged(benchmark::State& state, MonoMethod* method, void** arguments)
{
    const DiagnosticsLoops& loops = Loops();
    if (!method)
    {
        state.SkipWithError("the diagnostics benchmark's assembly did not load");
        return;
    }
    MonoDomain* root = mono_get_root_domain();
    mono_domain_set(loops.domain, false);
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(method, nullptr, arguments, &exception));
        if (exception)
        {
            state.SkipWithError("the managed loop raised");
            break;
        }
    }
    mono_domain_set(root, false);
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void LogLevel0Vorna(benchmark::State& state)
{
    BeginBenchmarkCase("Diagnostics", nullptr);
    const DiagnosticsLoops& loops = Loops();
    NullConsole console;
    mono_domain_set(loops.domain ? loops.domain : mono_get_root_domain(), false);
    MonoString* text = mono_string_new(mono_domain_get(), kText);
    mono_domain_set(mono_get_root_domain(), false);
    int32_t count = kCallsPerIteration;
    void* arguments[] = {text, &count};
    RunManaged(state, loops.log, arguments);
}
BENCHMARK(LogLevel0Vorna)->Name("Debug.LogLevel0/vorna");

// The position a script's entry names (the managed loop's own has no
// symbols, so the vorna case finds its caller and names none).
constexpr const char kPeerSourceFile[] = "Benchmarks/Mono/Managed/DiagnosticsBench.cs";
constexpr int kPeerSourceLine = 39;

void LogLevel0Native(benchmark::State& state)
{
    BeginBenchmarkCase("Diagnostics", nullptr);
    NullConsole console;
    const std::string text = kText;
    for (auto _ : state)
        for (int i = 0; i < kCallsPerIteration; ++i)
            ReportLogMessage(text.c_str(), 0, kPeerSourceFile, kPeerSourceLine, 0x4400, 0);
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}
BENCHMARK(LogLevel0Native)->Name("Debug.LogLevel0/native");

void ExtractVorna(benchmark::State& state)
{
    BeginBenchmarkCase("Diagnostics", nullptr);
    int32_t count = kCallsPerIteration;
    void* arguments[] = {&count};
    RunManaged(state, Loops().extract, arguments);
}
BENCHMARK(ExtractVorna)->Name("StackTrace.Extract/vorna");

void ExtractRuntime(benchmark::State& state)
{
    BeginBenchmarkCase("Diagnostics", nullptr);
    int32_t count = kCallsPerIteration;
    void* arguments[] = {&count};
    RunManaged(state, Loops().runtimeText, arguments);
}
BENCHMARK(ExtractRuntime)->Name("StackTrace.Extract/runtime");
}  // namespace
