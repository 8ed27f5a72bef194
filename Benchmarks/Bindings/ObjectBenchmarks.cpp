// Object identity and cloning from C#, against their plain peers:
//   Object.CompareNull/vorna        1,000,000 `o != null` on a live wrapper
//   Object.CompareNull/reference    the same loop with `(object)o != null`
//   Object.Instantiate10/vorna      Object.Instantiate of a 10-object hierarchy
//                                   from C#
//   Object.Instantiate10/native     the engine's clone of it plus the clone's
//                                   wrapper, from native code
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Bindings/BindingBenchmarkWorld.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Scene/CloneObject.h"
#include "Runtime/Scene/DestroyObject.h"

// Mono's own, not in the installed headers.
extern "C" void* mono_threads_enter_gc_unsafe_region(void** stackData);
// Closes the region opened by the call above. It needs the cookie that call returned and the
// address of the same stackData variable.
extern "C" void mono_threads_exit_gc_unsafe_region(void* cookie, void** stackData);

namespace
{
constexpr int kComparisons = 1000000;

// Aborts on a missing class or method, so callers may invoke the result unchecked.
MonoMethod* ObjectCallsMethod(const char* name, int parameters)
{
    MonoClass* calls = mono_class_from_name(BindingBenchmarkScripts(), "BindingFixtures", "ObjectCalls");
    MonoMethod* method = calls ? mono_class_get_method_from_name(calls, name, parameters) : nullptr;
    if (!method)
        std::abort();
    return method;
}

// Attaches the transform before activation; MakeHierarchy10 relies on it when it calls
// GetTransform on the result.
Vorna::GameObject& MakeGameObject(const char* name)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
    auto* transform = NewObject<Transform>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*transform);
    gameObject->AttachComponent(*transform);
    gameObject->Activate();
    return *gameObject;
}

/// A ship with nine parts below it, the parts in two levels.
Vorna::GameObject& MakeHierarchy10()
{
    static Vorna::GameObject* root = [] {
        Vorna::GameObject& ship = MakeGameObject("Ship");
        Transform* parent = ship.GetTransform();
        for (int i = 0; i < 9; ++i)
        {
            Vorna::GameObject& part = MakeGameObject("Part");
            // Parts 0 to 2 go directly below the ship and parts 3 to 8 below part 2. With the ship
            // that makes 1 + 3 + 6 = 10 objects.
            part.GetTransform()->SetParent(i < 3 ? ship.GetTransform() : parent);
            // Runs after part 2 has been attached; from then on `parent` names it instead of the
            // ship.
            if (i == 2)
                parent = part.GetTransform();
        }
        return &ship;
    }();
    return *root;
}
}  // namespace

// Times one clone per iteration, through C# or directly. Both paths must end with the native clone
// in `clone`, because the shared end of the loop destroys it.
static void ObjectInstantiate10(benchmark::State& state, bool native)
{
    BindingBenchmarkScripts();
    Vorna::GameObject& ship = MakeHierarchy10();
    MonoObject* wrapper = ObjectToScriptingObject(&ship);
    // Pinned because the raw pointer in the argument array is used again in each iteration, and
    // cloning allocates managed objects that can set off a collection.
    uint32_t handle = mono_gchandle_new(wrapper, true);
    MonoMethod* method = ObjectCallsMethod("InstantiateAtOrigin", 1);
    void* arguments[] = {wrapper};
    for (auto _ : state)
    {
        Object* clone = nullptr;
        if (native)
        {
            // A handler runs with the thread in managed code's state; the
            // peer takes that state too, so that the collector may run in
            // the wrapper's allocation.
            void* stackData = nullptr;
            void* cookie = mono_threads_enter_gc_unsafe_region(&stackData);
            // At the origin with the identity rotation (w is 1).
            clone = InstantiateObject(ship, Vector3f(0.0f, 0.0f, 0.0f), Quaternionf(0.0f, 0.0f, 0.0f, 1.0f));
            // The managed path returns a wrapper, so the peer creates one too; without it the two
            // would not do equal work.
            benchmark::DoNotOptimize(ObjectToScriptingObject(clone));
            // Leaves the region before the clean-up below, so the destruction runs in the thread's
            // earlier state.
            mono_threads_exit_gc_unsafe_region(cookie, &stackData);
        }
        else
        {
            MonoObject* exception = nullptr;
            MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
            // An exception leaves no usable result, so it becomes a null clone and is reported
            // below. Otherwise the native object is taken from the returned wrapper.
            clone = exception ? nullptr : ScriptingObjectGetCachedPtr(result);
        }
        // Destruction is kept out of the timing but done in each iteration, so clones do not pile
        // up and later iterations start from the same number of objects.
        state.PauseTiming();
        if (!clone)
            state.SkipWithError("no clone");
        else
            DestroyObjectHighLevel(clone);
        state.ResumeTiming();
    }
    mono_gchandle_free(handle);
}
BENCHMARK_CAPTURE(ObjectInstantiate10, vorna, false)->Name("Object.Instantiate10/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ObjectInstantiate10, native, true)->Name("Object.Instantiate10/native")->Unit(benchmark::kMicrosecond);

// Both variants run over the same wrapper of the ship, which is never destroyed here. Its
// comparison with null therefore has to give true each time, and the loop must count 1,000,000.
static void ObjectCompareNull(benchmark::State& state, bool reference)
{
    BindingBenchmarkScripts();
    Vorna::GameObject& ship = MakeHierarchy10();
    MonoObject* wrapper = ObjectToScriptingObject(&ship);
    uint32_t handle = mono_gchandle_new(wrapper, true);
    MonoMethod* method = ObjectCallsMethod(reference ? "CountLiveByReference" : "CountLive", 2);
    int comparisons = kComparisons;
    // The wrapper is passed as the object itself, the count by address.
    void* arguments[] = {wrapper, &comparisons};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
        // Unboxing is reached only without an exception. A lower count would mean that a
        // comparison took the live object for null.
        if (exception || *static_cast<int*>(mono_object_unbox(result)) != kComparisons)
            state.SkipWithError("the managed loop failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kComparisons);
    mono_gchandle_free(handle);
}
BENCHMARK_CAPTURE(ObjectCompareNull, vorna, false)->Name("Object.CompareNull/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ObjectCompareNull, reference, true)
    ->Name("Object.CompareNull/reference")
    ->Unit(benchmark::kMillisecond);
