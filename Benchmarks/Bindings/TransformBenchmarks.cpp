// Transform.SetPosition from C#: 1,000 transforms in chains of depth 4
// (250 roots, each with a line of three descendants), every position set
// once per round, ten rounds per iteration.
//   Transform.SetPosition/vorna    the position property's internal call
//   Transform.SetPosition/pinvoke  the same body behind DllImport("__Internal"),
//                                  given the native pointer and the Vector3 by
//                                  reference
// Transform.TranslateSelf: Translate(v) in self space on 1,000 turned
// transforms in the same chains, ten rounds per iteration.
//   Transform.TranslateSelf/vorna   the managed Translate over the bindings
//   Transform.TranslateSelf/native  the same read, turn and write in C++
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Bindings/BindingBenchmarkWorld.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingWrappers.h"

namespace
{
// 250 chains of 4 links give the 1,000 transforms; the checks and item counts below take the
// number from the list's size.
constexpr int kChains = 250;
constexpr int kDepth = 4;
constexpr int kRounds = 10;

// Builds the chains link by link and returns the transforms chain after chain, each father ahead
// of its child. With turned set, the links also get local rotations, so that a step in self space
// differs from the same step in world space.
std::vector<Transform*> MakeChains(bool turned)
{
    {
        std::vector<Transform*> all;
        for (int chain = 0; chain < kChains; ++chain)
        {
            // Reset for each chain, so its first link stays a root and the next three each hang
            // under the one before.
            Transform* father = nullptr;
            for (int level = 0; level < kDepth; ++level)
            {
                Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("Link");
                auto* transform = NewObject<Transform>(kMemBaseObject);
                // The transform gets its instance id before it is attached, and the game object is
                // activated only once it has its transform. Parent and rotation follow on the
                // finished object.
                AllocateInstanceIdAndInsert(*transform);
                gameObject->AttachComponent(*transform);
                gameObject->Activate();
                if (father)
                    transform->SetParent(father);
                // The angles vary with chain and level: chain 14 at level 2 gets (0.1, 0.6, 0.7),
                // as 14 % 13 = 1.
                if (turned)
                    transform->SetLocalRotation(
                        EulerToQuaternion(Vector3f(0.1f * float(chain % 13), 0.3f * float(level), 0.05f * float(chain))));
                all.push_back(transform);
                father = transform;
            }
        }
        return all;
    }
}

// Kept apart from TurnedChains, so that the positions set by one benchmark do not move the
// transforms of the other. Built once and shared by both SetPosition cases.
std::vector<Transform*>& Chains()
{
    static std::vector<Transform*> transforms = MakeChains(false);
    return transforms;
}

std::vector<Transform*>& TurnedChains()
{
    static std::vector<Transform*> transforms = MakeChains(true);
    return transforms;
}

// Wraps the transforms in a managed array in the same order. The element class is read from the
// first wrapper, so the list must not be empty.
MonoArray* TransformList(const std::vector<Transform*>& transforms)
{
    MonoClass* transformClass = mono_object_get_class(ObjectToScriptingObject(transforms[0]));
    MonoArray* list = CreateScriptingArray(transformClass, int(transforms.size()));
    for (size_t i = 0; i < transforms.size(); ++i)
        SetScriptingArrayObjectElement(list, int(i), ObjectToScriptingObject(transforms[i]));
    return list;
}

// Finds a two-argument method of the fixture class, the list and the round count, and aborts when
// it is missing; callers need no null check.
MonoMethod* BenchMethod(const char* name)
{
    MonoClass* bench = mono_class_from_name(BindingBenchmarkScripts(), "BindingFixtures", "TransformBench");
    MonoMethod* method = bench ? mono_class_get_method_from_name(bench, name, 2) : nullptr;
    if (!method)
        std::abort();
    return method;
}
}  // namespace

// The peer's body: the binding's own call, from a native pointer.
extern "C" void VornaBenchTransformSetPosition(void* transform, Vector3f* position)
{
    // The cast from void* holds because the pointer array built in TransformSetPosition stores
    // Transform pointers unchanged.
    static_cast<Transform*>(transform)->SetPosition(*position);
}

// The flag picks the array and the method together, and they must match: SetPositions gets wrapper
// objects, SetPositionsThroughPInvoke gets native pointers. Count, rounds and check are the same
// for both, so the times compare.
static void TransformSetPosition(benchmark::State& state, bool pinvoke)
{
    BindingBenchmarkScripts();
    std::vector<Transform*>& transforms = Chains();
    const int count = int(transforms.size());
    MonoArray* list = nullptr;
    if (pinvoke)
    {
        // An array of IntPtr holds the raw addresses, so this case needs no wrapper objects for
        // the transforms.
        list = mono_array_new(mono_domain_get(), mono_get_intptr_class(), count);
        for (int i = 0; i < count; ++i)
            mono_array_set(list, void*, i, transforms[size_t(i)]);
    }
    else
        list = TransformList(transforms);
    // A pinned handle keeps the array alive and in place while native code holds its bare address
    // in the arguments. It must outlast the loop and is freed after it.
    const uint32_t handle = mono_gchandle_new(reinterpret_cast<MonoObject*>(list), true);
    MonoMethod* method = BenchMethod(pinvoke ? "SetPositionsThroughPInvoke" : "SetPositions");
    int rounds = kRounds;
    void* arguments[] = {list, &rounds};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
        // The method has to return the number of transforms it handled over all rounds: 10 * 1,000
        // = 10,000.
        if (exception || *static_cast<int*>(mono_object_unbox(result)) != kRounds * count)
            state.SkipWithError("the managed loop failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kRounds * count);
    mono_gchandle_free(handle);
}
BENCHMARK_CAPTURE(TransformSetPosition, vorna, false)
    ->Name("Transform.SetPosition/vorna")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TransformSetPosition, pinvoke, true)
    ->Name("Transform.SetPosition/pinvoke")
    ->Unit(benchmark::kMicrosecond);

// Same frame as the SetPosition case, on the turned chains: the array is filled and pinned before
// the loop, and each iteration is one managed call that runs all ten rounds.
static void TransformTranslateSelfVorna(benchmark::State& state)
{
    BindingBenchmarkScripts();
    std::vector<Transform*>& transforms = TurnedChains();
    const int count = int(transforms.size());
    MonoArray* list = TransformList(transforms);
    const uint32_t handle = mono_gchandle_new(reinterpret_cast<MonoObject*>(list), true);
    MonoMethod* method = BenchMethod("TranslateSelf");
    int rounds = kRounds;
    void* arguments[] = {list, &rounds};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
        if (exception || *static_cast<int*>(mono_object_unbox(result)) != kRounds * count)
            state.SkipWithError("the managed loop failed");
        benchmark::DoNotOptimize(result);
    }
    // An item is one translation, 10,000 per iteration, as in the native case, so the two rates
    // can be set side by side.
    state.SetItemsProcessed(state.iterations() * kRounds * count);
    mono_gchandle_free(handle);
}
BENCHMARK(TransformTranslateSelfVorna)->Name("Transform.TranslateSelf/vorna")->Unit(benchmark::kMicrosecond);

// What the managed Translate does through its bindings: the position read,
// the step turned into world space, the position written.
static void TransformTranslateSelfNative(benchmark::State& state)
{
    std::vector<Transform*>& transforms = TurnedChains();
    const Vector3f there(0.001f, 0.002f, -0.001f);
    for (auto _ : state)
    {
        for (int round = 0; round < kRounds; ++round)
        {
            // Even rounds step forward and odd rounds step back. With ten rounds, five go each
            // way, so an iteration ends where it began but for rounding; an odd round count would
            // let the chains drift further with each iteration.
            const Vector3f step = (round & 1) == 0 ? there : -there;
            for (Transform* transform : transforms)
            {
                // Read afresh in each round, because the link's own earlier writes and those to
                // its fathers change the world position.
                const Vector3f position = transform->GetPosition();
                transform->SetPosition(position + transform->TransformDirection(step));
            }
        }
        // Reads one position back after the rounds and marks it as used, so the loop has a visible
        // result.
        benchmark::DoNotOptimize(transforms.back()->GetPosition());
    }
    state.SetItemsProcessed(state.iterations() * kRounds * int64_t(transforms.size()));
}
BENCHMARK(TransformTranslateSelfNative)->Name("Transform.TranslateSelf/native")->Unit(benchmark::kMicrosecond);
