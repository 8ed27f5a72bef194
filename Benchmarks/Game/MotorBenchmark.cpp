// Motor.Step100: one fixed step of 100 characters walking a floor, each
// moved by the game's character motor (vorna), against one behaviour of the
// benchmark's own assembly calling CharacterController.Move for the 100 with
// the offsets the motor gives them on level ground (move). Both are whole
// player-loop frames of one fixed step each; the set-up checks that both
// walk the first character alike, once the motor has reached its speed.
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
        MonoAssembly* assembly = mono_domain_assembly_open(mono_domain_get(), VORNA_BENCH_GAME_MOTOR_ASSEMBLY);
        if (assembly == nullptr)
            GameBenchmarkFail("the motor benchmark's assembly does not load");
        MonoClass* klass = mono_class_from_name(mono_assembly_get_image(assembly), "", "MotorBenchScene");
        if (klass == nullptr)
            GameBenchmarkFail("MotorBenchScene");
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
    MonoClass* klass = mono_class_from_name(mono_class_get_image(SceneClass()), "", "MotorLoop");
    if (klass == nullptr)
        GameBenchmarkFail("MotorLoop");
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

/// The scene's start and a second of walking, then one frame whose move of
/// the first character both sides must agree on: 10 units a second for a
/// sixtieth of a second.
float SetUp(const char* configure, const char* holderName = nullptr)
{
    StartGameBenchmarkHost();
    if (holderName)
        AddMover(holderName);
    CallScene(configure, holderName);
    RunGameBenchmarkFrames(60);
    const float before = FirstMoved();
    RunGameBenchmarkFrames(1);
    const float moved = FirstMoved() - before;
    if (!(std::fabs(moved - 10.0f / 60.0f) < 1e-3f))
        GameBenchmarkFail("the first character did not walk at 10 units a second");
    return moved;
}

void BM_Motor_Step100_vorna(benchmark::State& state)
{
    s_VornaMoved = SetUp("ConfigureVorna");
    for (auto _ : state)
        RunGameBenchmarkFrames(1);
    CallScene("Clear");
    RunGameBenchmarkFrames(1);
}
BENCHMARK(BM_Motor_Step100_vorna)->Name("Motor.Step100/vorna")->Unit(benchmark::kMicrosecond);

void BM_Motor_Step100_move(benchmark::State& state)
{
    const float moved = SetUp("ConfigureLoop", "Walker mover");
    if (s_VornaMoved >= 0.0f && std::fabs(moved - s_VornaMoved) > 1e-4f)
        GameBenchmarkFail("the loop moves the characters otherwise than the motor");
    for (auto _ : state)
        RunGameBenchmarkFrames(1);
    CallScene("Clear");
    RunGameBenchmarkFrames(1);
}
BENCHMARK(BM_Motor_Step100_move)->Name("Motor.Step100/move")->Unit(benchmark::kMicrosecond);
}  // namespace
