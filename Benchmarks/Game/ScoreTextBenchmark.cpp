// ScoreText.Update1k: one frame of 1,000 objects carrying the round game's
// floating score label, each update reading the round three times from the
// preferences and translating its object (vorna), against one behaviour of
// the benchmark's own assembly doing the same 1,000 reads and translates
// over the same number of objects (loop). Both frames are whole player-loop
// frames; the set-up checks that both move the first object alike.
#include <benchmark/benchmark.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/object.h>

#include <cmath>

#include "Benchmarks/Game/GameBenchmarkHost.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scene/ComponentRules.h"

namespace
{
MonoClass* SceneClass()
{
    static MonoClass* scene = [] {
        MonoAssembly* assembly = mono_domain_assembly_open(mono_domain_get(), VORNA_BENCH_GAME_SCORE_TEXT_ASSEMBLY);
        if (assembly == nullptr)
            GameBenchmarkFail("the score label benchmark's assembly does not load");
        MonoClass* klass = mono_class_from_name(mono_assembly_get_image(assembly), "", "ScoreTextBenchScene");
        if (klass == nullptr)
            GameBenchmarkFail("ScoreTextBenchScene");
        return klass;
    }();
    return scene;
}

MonoObject* CallScene(const char* method, const char* argument = nullptr)
{
    MonoMethod* call = mono_class_get_method_from_name(SceneClass(), method, argument ? 1 : 0);
    if (call == nullptr)
        GameBenchmarkFail(method);
    void* arguments[] = {argument ? mono_string_new(mono_domain_get(), argument) : nullptr};
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(call, nullptr, argument ? arguments : nullptr, &exception);
    if (exception != nullptr)
        GameBenchmarkFail(method);
    return result;
}

/// The loop's mover on a holder of its own, its class set by hand: one
/// outside the game's assemblies is not found again by name.
void AddMover(const char* holderName)
{
    MonoClass* klass = mono_class_from_name(mono_class_get_image(SceneClass()), "", "ScoreTextLoop");
    if (klass == nullptr)
        GameBenchmarkFail("ScoreTextLoop");
    Vorna::GameObject* holder = CreateGameObject(holderName, "Transform", nullptr);
    MonoScript* script = CreateRuntimeScript(klass);
    if (script != nullptr && script->GetClass() == nullptr)
        script->SetClass(klass);
    auto* behaviour =
        static_cast<MonoBehaviour*>(AddComponentToGameObject(*holder, MonoBehaviour::kClassId, script, nullptr));
    if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
        GameBenchmarkFail("the mover cannot be added");
}

float FirstMoved()
{
    return *static_cast<float*>(mono_object_unbox(CallScene("FirstMoved")));
}

float s_VornaMoved = -1.0f;

/// The scene's start, then one frame whose move of the first object both
/// sides must agree on: 20 units a second for a sixtieth of a second.
float SetUp(const char* configure, const char* holderName = nullptr)
{
    StartGameBenchmarkHost();
    if (holderName)
        AddMover(holderName);
    CallScene(configure, holderName);
    RunGameBenchmarkFrames(1);
    const float before = FirstMoved();
    RunGameBenchmarkFrames(1);
    const float moved = FirstMoved() - before;
    if (!(std::fabs(moved - 20.0f / 60.0f) < 1e-3f))
        GameBenchmarkFail("the first object did not move at 20 units a second");
    return moved;
}

void BM_ScoreText_Update1k_vorna(benchmark::State& state)
{
    s_VornaMoved = SetUp("ConfigureVorna");
    for (auto _ : state)
        RunGameBenchmarkFrames(1);
    CallScene("Clear");
    RunGameBenchmarkFrames(1);
}
BENCHMARK(BM_ScoreText_Update1k_vorna)->Name("ScoreText.Update1k/vorna")->Unit(benchmark::kMicrosecond);

void BM_ScoreText_Update1k_loop(benchmark::State& state)
{
    const float moved = SetUp("ConfigureLoop", "Label mover");
    if (s_VornaMoved >= 0.0f && std::fabs(moved - s_VornaMoved) > 1e-5f)
        GameBenchmarkFail("the loop moves the objects otherwise than the labels");
    for (auto _ : state)
        RunGameBenchmarkFrames(1);
    CallScene("Clear");
    RunGameBenchmarkFrames(1);
}
BENCHMARK(BM_ScoreText_Update1k_loop)->Name("ScoreText.Update1k/loop")->Unit(benchmark::kMicrosecond);
}  // namespace
