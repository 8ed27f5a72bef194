#include "Benchmarks/Mono/BenchRuntime.h"

#include <cstdio>
#include <vector>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

void StartBenchmarkRuntimeOnce()
{
    static const bool started = [] {
        FILE* sink = fopen("/dev/null", "w");
        SetConsoleStream(sink);
        const bool ok = StartManagedRuntime({}, "");
        SetConsoleStream(nullptr);
        return ok;
    }();
    (void)started;
}

MonoManager& BenchmarkScriptingManager()
{
    static MonoManager* const manager = [] {
        StartBenchmarkRuntimeOnce();
        FILE* sink = fopen("/dev/null", "w");
        SetConsoleStream(sink);
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
            all.push_back(GetBehaviourClassBinding());
            all.push_back(GetDelayedCallManagerClassBinding());
            all.insert(all.end(), GetMonoClassBindings().begin(), GetMonoClassBindings().end());
            return all;
        }();
        CreateObjectRegistryTables(32);
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        CreateTagsAndLayers();
        SetCurrentDirectory(VORNA_BENCH_DATA_FOLDER);
        auto* made = static_cast<MonoManager*>(CreateObjectFromCode(MonoManager::kClassId, 0, kMemBaseObject, 0));
        made->GetAssemblyNames() = {"VornaEngine.dll"};
        made->FinishLoad(0);
        SetConsoleStream(nullptr);
        return made;
    }();
    return *manager;
}
