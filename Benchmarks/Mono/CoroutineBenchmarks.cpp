// One frame's resumption of 10,000 coroutines that each yield null:
//   Coroutine.YieldNull10k/vorna  the delayed-call pass that resumes them
//                                 (continue, MoveNext, Current, the next wait)
//   Coroutine.YieldNull10k/mono   MoveNext and get_Current through
//                                 mono_runtime_invoke on the same enumerators
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

namespace
{
constexpr int kCoroutineCount = 10000;

/// Each pass is a new frame, so the next-frame waits come due.
class FrameClock : public DelayedCallTimeSource
{
public:
    // Time stands still; only the frame count moves, so a pass depends on frames and not on how
    // long the benchmark takes.
    double GetCurrentTime() override { return 0.0; }
    int GetFrameCount() override { return frame; }
    int frame = 0;
};

// What both cases share: the enumerators stepped by the mono case are the ones the delayed calls
// resume in the vorna case. The clock is held by value and registered by address, so this object
// must not be moved or freed while it is the time source.
struct Loops
{
    std::vector<MonoObject*> enumerators;
    MonoMethod* moveNext = nullptr;
    MonoMethod* current = nullptr;
    DelayedCallManager* calls = nullptr;
    MonoBehaviour* behaviour = nullptr;
    MonoScript* script = nullptr;
    FrameClock clock;
    bool ready = false;
};

// Null before the first case and again after a release, so a later case builds a new scene.
Loops* s_Scene = nullptr;

// Builds the scene on first use, outside any timed loop. A failed build is kept as well, with
// ready false, so that the cases skip instead of trying again on each call.
Loops& CoroutineScene()
{
    if (!s_Scene)
    {
        auto* made = new Loops;
        MonoManager* manager = &BenchmarkScriptingManager();
        FILE* sink = fopen("/dev/null", "w");
        SetConsoleStream(sink);
        made->calls = GetDelayedCallManager();
        if (!made->calls)
        {
            // Made only when none exists yet. ReleaseCoroutineScene leaves it in its slot, since
            // it belongs to the process and not to the scene.
            made->calls = static_cast<DelayedCallManager*>(
                CreateObjectFromCode(DelayedCallManager::kClassId, 0, kMemBaseObject, 0));
            SetManagerByIndex(kDelayedCallManagerSlot, made->calls);
        }
        // Set before the first coroutine is made, so that their first waits are queued under this
        // clock, at frame 0.
        SetDelayedCallTimeSource(&made->clock);
        MonoClass* klass = manager->GetScriptImages().empty()
                               ? nullptr
                               : mono_class_from_name(manager->GetScriptImages()[0], "BenchScripts", "Looper");
        MonoBehaviour* behaviour = nullptr;
        if (klass)
        {
            auto* script = static_cast<MonoScript*>(CreateObjectFromCode(MonoScript::kClassId, 0, kMemBaseObject, 0));
            made->script = script;
            // The script gets its class before the component is added, because the new behaviour
            // is made from this script.
            script->InitFromClass(klass);
            script->SetClass(klass);
            Vorna::GameObject* gameObject = CreateGameObject("Loops", "Transform", nullptr);
            std::string error;
            behaviour = static_cast<MonoBehaviour*>(
                AddComponentToGameObject(*gameObject, MonoBehaviour::kClassId, script, &error));
            made->behaviour = behaviour;
        }
        MonoMethod* loop = klass ? mono_class_get_method_from_name(klass, "Loop", 0) : nullptr;
        // Without a behaviour, a managed instance or the Loop method this runs zero times, and the
        // empty list then leaves ready false.
        for (int i = 0; behaviour && behaviour->GetInstance() && loop && i < kCoroutineCount; ++i)
        {
            MonoObject* exception = nullptr;
            MonoObject* enumerator = mono_runtime_invoke(loop, behaviour->GetInstance(), nullptr, &exception);
            // Stopping early leaves the list short, which the count check below turns into a
            // skipped case: a failure at i = 57 leaves 57 enumerators, not 10,000.
            if (!enumerator || !behaviour->CreateCoroutine(enumerator, nullptr))
                break;
            made->enumerators.push_back(enumerator);
        }
        if (!made->enumerators.empty())
        {
            MonoClass* iface = mono_class_from_name(mono_get_corlib(), "System.Collections", "IEnumerator");
            // mono_runtime_invoke does no virtual dispatch, so the interface method is resolved
            // here to the enumerator class's own implementation. The first enumerator can stand
            // for the rest because the same Loop method made them all.
            made->moveNext = mono_object_get_virtual_method(
                made->enumerators[0], mono_class_get_method_from_name(iface, "MoveNext", 0));
            made->current = mono_object_get_virtual_method(
                made->enumerators[0], mono_class_get_method_from_name(iface, "get_Current", 0));
        }
        SetConsoleStream(nullptr);
        // Each coroutine should have a call queued for its next resumption. The test is "at least"
        // because the manager is shared and may hold other calls.
        made->ready = int(made->enumerators.size()) == kCoroutineCount && made->moveNext && made->current &&
                      made->calls->GetQueuedCallCount() >= size_t(kCoroutineCount);
        s_Scene = made;
    }
    return *s_Scene;
}

// The coroutines stop, their behaviour's game object and the script go, and
// the delayed calls' clock is the default again.
void ReleaseCoroutineScene()
{
    if (!s_Scene)
        return;
    FILE* sink = fopen("/dev/null", "w");
    SetConsoleStream(sink);
    if (s_Scene->behaviour)
    {
        // Stopped while the behaviour still exists; destroying the game object then takes the
        // behaviour with it.
        s_Scene->behaviour->StopAllCoroutines();
        DestroyObjectHighLevel(s_Scene->behaviour->GetGameObject());
    }
    Object* script = s_Scene->script;
    // The script goes after the behaviour that was made from it.
    DestroyObjectList(&script, 1);
    // The clock is a member of the scene, so it must be unregistered before the delete below, or
    // the delayed calls would read freed memory.
    SetDelayedCallTimeSource(nullptr);
    // Detached before the file is closed, so that no later log line is written to a closed stream.
    SetConsoleStream(nullptr);
    fclose(sink);
    delete s_Scene;
    s_Scene = nullptr;
}

void YieldNullVorna(benchmark::State& state)
{
    // Both cases name the same family, so the scene survives from one to the other and is released
    // only when another family's case begins.
    BeginBenchmarkCase("Coroutine", &ReleaseCoroutineScene);
    Loops& scene = CoroutineScene();
    if (!scene.ready)
    {
        state.SkipWithError("the coroutine scene could not be built");
        return;
    }
    for (auto _ : state)
    {
        // Moved before the pass: the scene is built at frame 0, so the first pass runs at frame 1.
        // With an unchanged frame the waits would not come due.
        ++scene.clock.frame;
        scene.calls->Update(kRunDynamicFrameRate);
    }
    // Counted per coroutine: 3 iterations make 30,000 items.
    state.SetItemsProcessed(state.iterations() * kCoroutineCount);
}
BENCHMARK(YieldNullVorna)->Name("Coroutine.YieldNull10k/vorna")->Unit(benchmark::kMicrosecond);

void YieldNullMono(benchmark::State& state)
{
    BeginBenchmarkCase("Coroutine", &ReleaseCoroutineScene);
    Loops& scene = CoroutineScene();
    if (!scene.ready)
    {
        state.SkipWithError("the coroutine scene could not be built");
        return;
    }
    // Steps the enumerators directly; neither the clock nor the delayed-call queue moves here.
    for (auto _ : state)
        for (MonoObject* enumerator : scene.enumerators)
        {
            MonoObject* exception = nullptr;
            // MoveNext's bool comes back boxed, so that allocation is part of the time measured.
            benchmark::DoNotOptimize(mono_runtime_invoke(scene.moveNext, enumerator, nullptr, &exception));
            // Read after MoveNext, since Current holds the yielded value only once the enumerator
            // has advanced.
            benchmark::DoNotOptimize(mono_runtime_invoke(scene.current, enumerator, nullptr, &exception));
        }
    state.SetItemsProcessed(state.iterations() * kCoroutineCount);
}
BENCHMARK(YieldNullMono)->Name("Coroutine.YieldNull10k/mono")->Unit(benchmark::kMicrosecond);
}  // namespace
