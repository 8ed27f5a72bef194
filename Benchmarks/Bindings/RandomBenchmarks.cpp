// The scripts' random numbers from C#, against their plain peer:
//   Random.Range/vorna    1,000,000 draws of Random.Range(0, 1) from C#
//   Random.Range/pinvoke  the handler's body behind DllImport("__Internal")
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

// The peer's body: the handler itself, without the binding's frame.
extern "C" float VornaBenchRandomRange(float min, float max)
{
    return Random_Range(min, max);
}

namespace
{
constexpr int kDraws = 1000000;

/// The binding scripts' image. The runtime starts once per process: when the
/// other binding benchmarks started it already, their world serves.
MonoImage* ScriptsImage()
{
    static MonoImage* image = [] {
        if (!mono_get_root_domain())
        {
            char folder[] = "/tmp/vorna-bench-random-XXXXXX";
            if (!mkdtemp(folder))
                std::abort();
            const std::string managed = std::string(folder) + "/Managed";
            std::filesystem::create_directories(managed);
            for (const char* name : {"VornaEngine.dll", "BindingScripts.dll"})
                std::filesystem::copy_file(std::string(VORNA_BENCH_MANAGED) + "/" + name, managed + "/" + name);
            SetCurrentDirectory(folder);
            FILE* sink = fopen("/dev/null", "w");
            SetConsoleStream(sink);
            std::vector<ClassBinding> bindings(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            bindings.insert(bindings.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
            for (const ClassBinding& binding : GetMonoClassBindings())
                if (binding.classId != 114)
                    bindings.push_back(binding);
            bindings.push_back(GetBehaviourClassBinding());
            CreateObjectRegistryTables();
            RegisterAllClasses(bindings);
            InitializeAllClasses();
            CallClassInitializers();
            CreateTagsAndLayers();
            InitializeMessageIdentifiers();
            BuildMessageDispatchTable();
            InstallEngineInternalCalls();
            if (!StartManagedRuntime({managed}, managed))
                std::abort();
            auto* manager = static_cast<MonoManager*>(CreateObjectFromCode(MonoManager::kClassId, 0, kMemBaseObject, 0));
            manager->GetAssemblyNames() = {"VornaEngine.dll", "Unused.dll", "BindingScripts.dll"};
            manager->FinishLoad(0);
            SetConsoleStream(nullptr);
        }
        auto* manager = static_cast<MonoManager*>(GetScriptingManager());
        if (!manager || manager->GetScriptImages().size() < 3 || !manager->GetScriptImages()[2])
            std::abort();
        return manager->GetScriptImages()[2];
    }();
    return image;
}
}  // namespace

static void RandomRange(benchmark::State& state, bool pinvoke)
{
    MonoClass* calls = mono_class_from_name(ScriptsImage(), "AppFixtures", "AppCalls");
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
