// Axis reads from C#, against their plain peer:
//   Input.GetAxisByName/vorna    1,000,000 reads of Input.GetAxis("Horizontal")
//                                from C#, the name read through the stack buffer
//   Input.GetAxisByName/pinvoke  the same body behind DllImport("__Internal"),
//                                the name marshalled to UTF-8 by the runtime
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/KeyNames.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

// The peer's body: the binding's read of the axis, given a UTF-8 name.
extern "C" float VornaBenchInputGetAxis(const char* axisName)
{
    const InputManager* input = GetInputManager();
    return input ? input->GetAxis(axisName ? axisName : "") : 0.0f;
}

namespace
{
constexpr int kReads = 1000000;

/// The binding scripts' image, with an input manager of the default axes
/// whose "Horizontal" reads 1. The runtime starts once per process: when the
/// other binding benchmarks started it already, their world serves.
MonoImage* ScriptsImage()
{
    static MonoImage* image = [] {
        if (!mono_get_root_domain())
        {
            char folder[] = "/tmp/vorna-bench-input-XXXXXX";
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
    MonoClass* calls = mono_class_from_name(ScriptsImage(), "BindingFixtures", "InputCalls");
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
