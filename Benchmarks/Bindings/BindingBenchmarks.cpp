// Binding calls from C#, against their plain peers:
//   Binding.GetEnabled/vorna    1,000,000 reads of Behaviour.enabled from C#
//   Binding.GetEnabled/pinvoke  the same body behind DllImport("__Internal"),
//                               given the native pointer
//   FindObjectsOfType.Scene10k/vorna  FindAllObjectsOfType over 10,000 lights
//   FindObjectsOfType.Scene10k/loop   FindInstanceIdsOfType, then each wrapper
//                                     into a managed array
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Bindings/BindingBenchmarkWorld.h"
#include "Runtime/Bindings/BindingRegistrar.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingObjectServices.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"

namespace
{
// Stands in for the engine's light under class id 108. The registration in Bindings() ties that id
// to the managed name "Light", so FindInstanceIdsOfType can look for it by id while C# sees
// VornaEngine.Light.
class BenchLight : public Behaviour
{
public:
    static constexpr int kClassId = 108;
    explicit BenchLight(int label) : Behaviour(label) {}
    int GetClassIdVirtual() const override { return kClassId; }

protected:
    // Both hooks are empty, so enabling or disabling a light registers it with no manager and
    // brings no light handling into the measurement.
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

// Collects the class bindings the world registers. The vector is a function-local static, so the
// returned span stays valid after the call; a plain local would leave it dangling.
std::span<const ClassBinding> Bindings()
{
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        for (const ClassBinding& binding : GetMonoClassBindings())
            if (binding.classId != 114)
                all.push_back(binding);
        all.push_back(GetBehaviourClassBinding());
        // Shaders and materials, for the material benchmark.
        all.insert(all.end(), GetShaderClassBindings().begin(), GetShaderClassBindings().end());
        // Meshes, for the vertex benchmark.
        all.insert(all.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
        // The camera alone (the light is the stand-in's), for the camera benchmark.
        all.push_back(GetCameraClassBindings()[0]);
        // The size and the factory are both BenchLight's and have to stay a pair: an object made
        // for id 108 is then constructed as this class, in storage of its size.
        all.push_back(ClassBinding{BenchLight::kClassId, "Light", int(sizeof(BenchLight)), &ProduceObject<BenchLight>,
                                   nullptr, nullptr, nullptr});
        return all;
    }();
    return bindings;
}

// Borrowed pointers into the running world. Nothing in this file releases them, so callers may
// keep them until the process ends.
struct World
{
    MonoManager* manager = nullptr;
    MonoImage* scripts = nullptr;
};

// Builds the world inside a static initialiser, so it runs once however many benchmarks call it.
// The order matters: the object tables and classes come first, then tags and messages, then the
// internal calls, then the managed runtime, and last the manager that loads the assemblies. A
// failed step that is checked aborts, because no benchmark could run without the world.
World& GetWorld()
{
    static World world = [] {
        World w;
        // A writable array, not a pointer to a literal, because mkdtemp replaces the six X
        // characters in place.
        char folder[] = "/tmp/vorna-bench-bindings-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        const std::string managed = std::string(folder) + "/Managed";
        std::filesystem::create_directories(managed);
        // The folder is new, so neither copy can meet an existing file; copy_file throws if a
        // source is missing.
        for (const char* name : {"VornaEngine.dll", "BindingScripts.dll"})
            std::filesystem::copy_file(std::string(VORNA_BENCH_MANAGED) + "/" + name, managed + "/" + name);
        SetCurrentDirectory(folder);
        // Console output of the start-up goes to /dev/null until the stream is reset below, which
        // keeps it out of the benchmark's report.
        FILE* sink = fopen("/dev/null", "w");
        SetConsoleStream(sink);
        CreateObjectRegistryTables();
        RegisterAllClasses(Bindings());
        InitializeAllClasses();
        CallClassInitializers();
        CreateTagsAndLayers();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();
        InstallEngineInternalCalls();
        if (!StartManagedRuntime({managed}, managed))
            std::abort();
        // The downcast holds because the object is requested by MonoManager's own class id.
        w.manager = static_cast<MonoManager*>(CreateObjectFromCode(MonoManager::kClassId, 0, kMemBaseObject, 0));
        // The position in this list is the image's index afterwards: 0 is the engine, 2 the
        // scripts. Unused.dll is not copied into the folder, so slot 1 names a file that is not
        // there. The names must be set before FinishLoad; reordering them would break the fixed
        // indices used here and in LightType.
        w.manager->GetAssemblyNames() = {"VornaEngine.dll", "Unused.dll", "BindingScripts.dll"};
        w.manager->FinishLoad(0);
        SetConsoleStream(nullptr);
        // The size is tested first, so that index 2 is not read from a shorter list.
        if (w.manager->GetScriptImages().size() < 3 || !w.manager->GetScriptImages()[2])
            std::abort();
        w.scripts = w.manager->GetScriptImages()[2];
        return w;
    }();
    return world;
}

}  // namespace

// The method must be static, as the instance passed is null, and must return an int, as the boxed
// result is read as one. The same argument array serves each iteration, so what it points to has
// to outlive the loop.
void RunManagedLoop(benchmark::State& state, MonoMethod* method, void** arguments, int expected)
{
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
        // The exception is tested first: after a raise there is no valid result to unbox.
        // Comparing the count also catches a loop that ran but read wrong values.
        if (exception || *static_cast<int*>(mono_object_unbox(result)) != expected)
            state.SkipWithError("the managed loop failed");
        benchmark::DoNotOptimize(result);
    }
}

namespace
{
// Finds the overload by name and parameter count. A missing class or method aborts here, so
// callers pass the result on without a check.
MonoMethod* CallsMethod(const char* name, int parameters)
{
    MonoClass* calls = mono_class_from_name(GetWorld().scripts, "BindingFixtures", "Calls");
    MonoMethod* method = calls ? mono_class_get_method_from_name(calls, name, parameters) : nullptr;
    if (!method)
        std::abort();
    return method;
}

// Makes one active object holding a transform and a light. Both components get an instance id
// before they are attached, and activation comes last, when the object is complete. Nothing here
// destroys the objects, so the returned reference and outLight stay usable.
Vorna::GameObject& MakeLitGameObject(BenchLight*& outLight)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("Lit");
    auto* transform = NewObject<Transform>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*transform);
    gameObject->AttachComponent(*transform);
    outLight = NewObject<BenchLight>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*outLight);
    outLight->Reset();
    gameObject->AttachComponent(*outLight);
    gameObject->Activate();
    return *gameObject;
}

// Serves both as the loop count handed to C# and as the result expected back, so one read of false
// in 1,000,000 fails the run.
constexpr int kCalls = 1000000;
}  // namespace

// The peer's body: the same read as the binding's, from a native pointer.
extern "C" int VornaBenchBehaviourEnabled(void* behaviour)
{
    return static_cast<Behaviour*>(behaviour)->GetEnabled() ? 1 : 0;
}

// Runs the same managed loop shape over either path; the flag picks the C# method and the form of
// its first argument.
static void BindingGetEnabled(benchmark::State& state, bool pinvoke)
{
    GetWorld();
    BenchLight* light = nullptr;
    MakeLitGameObject(light);
    MonoObject* wrapper = ObjectToScriptingObject(light);
    // A pinned handle: the raw wrapper pointer sits in the argument array for the whole run, so
    // the collector must neither move nor free the object.
    uint32_t handle = mono_gchandle_new(wrapper, true);
    MonoMethod* method = pinvoke ? CallsMethod("CountEnabledThroughPInvoke", 2) : CallsMethod("CountEnabled", 2);
    int calls = kCalls;
    void* pointer = light;
    // mono_runtime_invoke takes a reference argument as the object pointer itself and a value
    // argument as the address of the value. The wrapper is therefore passed directly, while the
    // native pointer and the count go in by address.
    void* arguments[] = {pinvoke ? static_cast<void*>(&pointer) : static_cast<void*>(wrapper), &calls};
    RunManagedLoop(state, method, arguments, kCalls);
    state.SetItemsProcessed(state.iterations() * kCalls);
    mono_gchandle_free(handle);
}
BENCHMARK_CAPTURE(BindingGetEnabled, vorna, false)->Name("Binding.GetEnabled/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BindingGetEnabled, pinvoke, true)->Name("Binding.GetEnabled/pinvoke")->Unit(benchmark::kMillisecond);

namespace
{
// Image 0 is the engine assembly, the first name given to the manager in GetWorld.
MonoObject* LightType()
{
    MonoClass* light = mono_class_from_name(GetWorld().manager->GetScriptImages()[0], "VornaEngine", "Light");
    return ScriptingClassToSystemType(light);
}

// The static lets both variants search one scene; without it each run of a benchmark function
// would add another 10,000 lights.
void MakeScene10k()
{
    static const bool made = [] {
        for (int i = 0; i < 10000; ++i)
        {
            BenchLight* light = nullptr;
            MakeLitGameObject(light);
            ObjectToScriptingObject(light);  // every wrapper exists before timing
        }
        return true;
    }();
    (void)made;
}
}  // namespace

// Compares the engine's search, which returns a finished array, with the same work by hand:
// collect ids, allocate the array, then look up and wrap each object.
static void FindObjectsOfTypeScene10k(benchmark::State& state, bool vorna)
{
    GetWorld();
    MakeScene10k();
    MonoObject* type = LightType();
    // The type object is reused across iterations that allocate arrays, so it is pinned. The class
    // below is runtime metadata, not a managed object, and needs no handle.
    uint32_t typeHandle = mono_gchandle_new(type, true);
    MonoClass* lightClass = mono_class_from_name(GetWorld().manager->GetScriptImages()[0], "VornaEngine", "Light");
    for (auto _ : state)
    {
        MonoArray* found = nullptr;
        if (vorna)
            found = FindAllObjectsOfType(type, kFindActiveSceneObjects);
        else
        {
            // Made anew in each iteration, so growing the id list is part of the measured time.
            dynamic_array<int32_t> ids;
            FindInstanceIdsOfType(BenchLight::kClassId, &ids, true);
            found = CreateScriptingArray(lightClass, int(ids.size()));
            for (size_t i = 0; i < ids.size(); ++i)
                SetScriptingArrayObjectElement(found, int(i), ObjectToScriptingObject(FindLoadedObject(ids[i])));
        }
        // A lower bound, not an equality: each run of BindingGetEnabled leaves one more light
        // behind. After three such runs the search may return 10,003.
        if (!found || GetScriptingArrayLength(found) < 10000)
            state.SkipWithError("the search missed objects");
        benchmark::DoNotOptimize(found);
    }
    mono_gchandle_free(typeHandle);
}
BENCHMARK_CAPTURE(FindObjectsOfTypeScene10k, vorna, true)
    ->Name("FindObjectsOfType.Scene10k/vorna")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindObjectsOfTypeScene10k, loop, false)
    ->Name("FindObjectsOfType.Scene10k/loop")
    ->Unit(benchmark::kMillisecond);

// The way into the world for the other benchmark files, as GetWorld is local to this one. Some
// call it just to start the world and drop the result, before they add their own internal calls.
MonoImage* BindingBenchmarkScripts()
{
    return GetWorld().scripts;
}
