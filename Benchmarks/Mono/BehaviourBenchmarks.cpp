// One frame of script behaviours with an empty Update:
//   Behaviours.ScriptUpdate10k/vorna  the behaviour manager's pass over 10,000
//                                     behaviours on active game objects
//   Behaviours.ScriptUpdate10k/mono   mono_runtime_invoke of the same Update on
//                                     the same 10,000 instances
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Mono/BenchRuntime.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoClassBindings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

namespace
{
constexpr int kBehaviourCount = 10000;

// What both cases need: the game objects are kept for the release, and the instances and the
// method for the direct calls.
struct Scene
{
    // Plain pointers taken from the behaviours, usable only while those behaviours exist.
    std::vector<MonoObject*> instances;
    std::vector<Vorna::GameObject*> gameObjects;
    MonoScript* script = nullptr;
    MonoMethod* update = nullptr;
    bool ready = false;
};

// Null while there is no scene. ReleaseBehaviourScene sets it back to null, and the next use
// builds a new one.
Scene* s_Scene = nullptr;

// The object model, the bench assembly loaded by a scripting manager, and
// 10,000 game objects each running the empty script. Made on first use; its
// console lines are dropped.
const Scene& BehaviourScene()
{
    // A scene whose build failed is returned here too, with ready still false; it is not tried
    // again until it has been released.
    if (s_Scene)
        return *s_Scene;
    auto* made = new Scene;
    s_Scene = made;
    MonoManager* manager = &BenchmarkScriptingManager();
    FILE* sink = fopen("/dev/null", "w");
    SetConsoleStream(sink);
    // Without a script image or the class, klass is null, the loop below makes nothing and the
    // scene stays not ready.
    MonoClass* klass = manager->GetScriptImages().empty()
                           ? nullptr
                           : mono_class_from_name(manager->GetScriptImages()[0], "BenchScripts", "EmptyUpdate");
    made->script = static_cast<MonoScript*>(CreateObjectFromCode(MonoScript::kClassId, 0, kMemBaseObject, 0));
    made->script->InitFromClass(klass);
    made->script->SetClass(klass);
    made->update = klass ? mono_class_get_method_from_name(klass, "Update", 0) : nullptr;

    for (int i = 0; klass && i < kBehaviourCount; ++i)
    {
        Vorna::GameObject* gameObject = CreateGameObject("Bench", "Transform", nullptr);
        made->gameObjects.push_back(gameObject);
        std::string error;
        auto* behaviour = static_cast<MonoBehaviour*>(
            AddComponentToGameObject(*gameObject, MonoBehaviour::kClassId, made->script, &error));
        // A component that could not be added, or that has no managed instance, is left out; the
        // count then falls short and the check at the end notices.
        if (behaviour && behaviour->GetInstance())
            made->instances.push_back(behaviour->GetInstance());
    }
    // Start (there is none) and the pending lists are behind us after one pass.
    GetBehaviourManager()->Update();
    SetConsoleStream(nullptr);
    // The manager must hold exactly the 10,000 behaviours made here. With one more or one fewer,
    // its pass and the direct calls would not do the same work.
    made->ready = made->update && int(made->instances.size()) == kBehaviourCount &&
                  GetBehaviourManager()->GetMemberCount() == kBehaviourCount;
    return *made;
}

// The game objects, their behaviours' instances and the script go.
void ReleaseBehaviourScene()
{
    if (!s_Scene)
        return;
    FILE* sink = fopen("/dev/null", "w");
    SetConsoleStream(sink);
    // The game objects go first, since their behaviours use the script that is destroyed after
    // them.
    for (Vorna::GameObject* gameObject : s_Scene->gameObjects)
        DestroyObjectHighLevel(gameObject);
    Object* script = s_Scene->script;
    // The call takes an array, so the address of one local pointer serves as a list of length one.
    DestroyObjectList(&script, 1);
    SetConsoleStream(nullptr);
    fclose(sink);
    delete s_Scene;
    s_Scene = nullptr;
}

void ScriptUpdateVorna(benchmark::State& state)
{
    // Comes before the scene is fetched, because it may tear down another family's objects and it
    // runs a collection. Both cases name the same family, so the second reuses the scene of the
    // first.
    BeginBenchmarkCase("Behaviours", &ReleaseBehaviourScene);
    if (!BehaviourScene().ready)
    {
        state.SkipWithError("the behaviour scene could not be built");
        return;
    }
    BaseBehaviourManager* manager = GetBehaviourManager();
    // One iteration is one whole frame, which is why the items are counted as iterations times
    // 10,000.
    for (auto _ : state)
        manager->Update();
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
}
BENCHMARK(ScriptUpdateVorna)->Name("Behaviours.ScriptUpdate10k/vorna")->Unit(benchmark::kMicrosecond);

void ScriptUpdateMono(benchmark::State& state)
{
    BeginBenchmarkCase("Behaviours", &ReleaseBehaviourScene);
    const Scene& scene = BehaviourScene();
    if (!scene.ready)
    {
        state.SkipWithError("the behaviour scene could not be built");
        return;
    }
    for (auto _ : state)
        for (MonoObject* instance : scene.instances)
        {
            // A fresh slot for each call, so nothing is carried over from the instance before.
            MonoObject* exception = nullptr;
            // Invokes the method straight on the instance, without the behaviour manager, which is
            // the cost that the manager's pass is compared with.
            benchmark::DoNotOptimize(mono_runtime_invoke(scene.update, instance, nullptr, &exception));
        }
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
}
BENCHMARK(ScriptUpdateMono)->Name("Behaviours.ScriptUpdate10k/mono")->Unit(benchmark::kMicrosecond);
}  // namespace
