// Tween.Value1000: one engine frame with 1000 running float value tweens,
// each on its own receiver and calling it back with the frame's value.
// vorna is the game's tween component (one per receiver: its update, fixed
// update and late update messages, the linear curve, the published value
// and the callback); loop is one script of the benchmark's own assembly
// that evaluates the same 1000 curves and sends the same 1000 messages.
// Both frames run over the same 1000 receivers; each side fails if the
// receivers do not hear 1000 values a frame.
//
// Tween.Move1000: one engine frame with 1000 running linear move-to tweens
// (vorna) against one script that eases and sets the same 1000 positions
// (loop); each side fails if a frame leaves a receiver where it was.
//
// Tween.Color1000: one engine frame with 1000 running linear colour tweens
// on receivers with a renderer (vorna) against one script that eases and
// sets the same 1000 material colours (loop); each side fails if a frame
// leaves a receiver's colour where it was.
#include <benchmark/benchmark.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/object.h>

#include <vector>

#include "Benchmarks/Game/GameBenchmarkHost.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DestroyObject.h"

namespace
{
constexpr int kTweens = 1000;

MonoImage* TweenBenchImage()
{
    static MonoImage* image = [] {
        MonoAssembly* assembly = mono_domain_assembly_open(mono_domain_get(), VORNA_BENCH_GAME_TWEEN_ASSEMBLY);
        if (assembly == nullptr)
            GameBenchmarkFail("the tween benchmark's assembly does not load");
        return mono_assembly_get_image(assembly);
    }();
    return image;
}

MonoClass* TweenBenchClass(const char* name)
{
    MonoClass* klass = mono_class_from_name(TweenBenchImage(), "", name);
    if (klass == nullptr)
        GameBenchmarkFail(name);
    return klass;
}

void AddBenchScript(Vorna::GameObject& object, MonoClass* klass)
{
    MonoScript* script = CreateRuntimeScript(klass);
    // A class outside the game's assemblies is not found again by name.
    if (script != nullptr && script->GetClass() == nullptr)
        script->SetClass(klass);
    auto* behaviour =
        static_cast<MonoBehaviour*>(AddComponentToGameObject(object, MonoBehaviour::kClassId, script, nullptr));
    if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
        GameBenchmarkFail(mono_class_get_name(klass));
}

/// TweenBenchScene.<method>(argument...); its integer result, if any.
int CallTweenScene(const char* method, const char* text = nullptr)
{
    MonoMethod* call = mono_class_get_method_from_name(TweenBenchClass("TweenBenchScene"), method, text ? 1 : 0);
    if (call == nullptr)
        GameBenchmarkFail(method);
    void* arguments[] = {text ? mono_string_new(mono_domain_get(), text) : nullptr};
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(call, nullptr, text ? arguments : nullptr, &exception);
    if (exception != nullptr)
        GameBenchmarkFail(method);
    return result != nullptr && mono_object_get_class(result) == mono_get_int32_class()
               ? *static_cast<int32_t*>(mono_object_unbox(result))
               : 0;
}

std::vector<Vorna::GameObject*> MakeReceivers(bool withRenderer = false)
{
    MonoClass* receiver = TweenBenchClass("TweenBenchReceiver");
    std::vector<Vorna::GameObject*> receivers;
    for (int i = 0; i < kTweens; ++i)
    {
        receivers.push_back(withRenderer ? CreateGameObject("Tween receiver", "Transform", "MeshRenderer", nullptr)
                                         : CreateGameObject("Tween receiver", "Transform", nullptr));
        AddBenchScript(*receivers.back(), receiver);
    }
    return receivers;
}

/// Runs the timed frames; fails unless every frame reached every receiver.
void RunFrames(benchmark::State& state)
{
    const int before = CallTweenScene("Heard");
    RunGameBenchmarkFrames(1);
    if (CallTweenScene("Heard") - before != kTweens)
        GameBenchmarkFail("a frame did not call back every receiver once");
    for (auto _ : state)
        RunGameBenchmarkFrames(1);
    state.counters["callbacks"] = double(kTweens);
}

void TearDown(std::vector<Vorna::GameObject*>& objects)
{
    CallTweenScene("Clear");
    for (Vorna::GameObject* object : objects)
        DestroyObjectHighLevel(object);
    RunGameBenchmarkFrames(1);
}

void BM_Tween_Value1000_vorna(benchmark::State& state)
{
    StartGameBenchmarkHost();
    std::vector<Vorna::GameObject*> receivers = MakeReceivers();
    CallTweenScene("StartVorna");
    RunGameBenchmarkFrames(2);  // the tweens' start, then a step
    RunFrames(state);
    TearDown(receivers);
}
BENCHMARK(BM_Tween_Value1000_vorna)->Name("Tween.Value1000/vorna")->Unit(benchmark::kMicrosecond);

void BM_Tween_Value1000_loop(benchmark::State& state)
{
    StartGameBenchmarkHost();
    std::vector<Vorna::GameObject*> objects = MakeReceivers();
    const char* name = "Tween direct loop";
    objects.push_back(CreateGameObject(name, "Transform", nullptr));
    AddBenchScript(*objects.back(), TweenBenchClass("DirectTweenLoop"));
    CallTweenScene("StartLoop", name);
    RunGameBenchmarkFrames(2);
    RunFrames(state);
    TearDown(objects);
}
BENCHMARK(BM_Tween_Value1000_loop)->Name("Tween.Value1000/loop")->Unit(benchmark::kMicrosecond);

/// Runs the timed frames; fails unless every frame moved every receiver.
void RunMoveFrames(benchmark::State& state)
{
    CallTweenScene("Moved");
    RunGameBenchmarkFrames(1);
    if (CallTweenScene("Moved") != kTweens)
        GameBenchmarkFail("a frame did not move every receiver");
    for (auto _ : state)
        RunGameBenchmarkFrames(1);
    RunGameBenchmarkFrames(1);
    if (CallTweenScene("Moved") != kTweens)
        GameBenchmarkFail("a timed frame did not move every receiver");
    state.counters["moves"] = double(kTweens);
}

void BM_Tween_Move1000_vorna(benchmark::State& state)
{
    StartGameBenchmarkHost();
    std::vector<Vorna::GameObject*> receivers = MakeReceivers();
    CallTweenScene("StartMoveVorna");
    RunGameBenchmarkFrames(2);  // the tweens' start, then a step
    RunMoveFrames(state);
    TearDown(receivers);
}
BENCHMARK(BM_Tween_Move1000_vorna)->Name("Tween.Move1000/vorna")->Unit(benchmark::kMicrosecond);

void BM_Tween_Move1000_loop(benchmark::State& state)
{
    StartGameBenchmarkHost();
    std::vector<Vorna::GameObject*> objects = MakeReceivers();
    const char* name = "Tween direct move loop";
    objects.push_back(CreateGameObject(name, "Transform", nullptr));
    AddBenchScript(*objects.back(), TweenBenchClass("DirectMoveLoop"));
    CallTweenScene("StartMoveLoop", name);
    RunGameBenchmarkFrames(2);
    RunMoveFrames(state);
    TearDown(objects);
}
BENCHMARK(BM_Tween_Move1000_loop)->Name("Tween.Move1000/loop")->Unit(benchmark::kMicrosecond);

/// Runs the timed frames; fails unless every frame coloured every receiver.
void RunColorFrames(benchmark::State& state)
{
    CallTweenScene("Coloured");
    RunGameBenchmarkFrames(1);
    if (CallTweenScene("Coloured") != kTweens)
        GameBenchmarkFail("a frame did not colour every receiver");
    for (auto _ : state)
        RunGameBenchmarkFrames(1);
    RunGameBenchmarkFrames(1);
    if (CallTweenScene("Coloured") != kTweens)
        GameBenchmarkFail("a timed frame did not colour every receiver");
    state.counters["colours"] = double(kTweens);
}

void BM_Tween_Color1000_vorna(benchmark::State& state)
{
    StartGameBenchmarkHost();
    std::vector<Vorna::GameObject*> receivers = MakeReceivers(true);
    CallTweenScene("StartColorVorna");
    RunGameBenchmarkFrames(2);  // the tweens' start, then a step
    RunColorFrames(state);
    TearDown(receivers);
}
BENCHMARK(BM_Tween_Color1000_vorna)->Name("Tween.Color1000/vorna")->Unit(benchmark::kMicrosecond);

void BM_Tween_Color1000_loop(benchmark::State& state)
{
    StartGameBenchmarkHost();
    std::vector<Vorna::GameObject*> objects = MakeReceivers(true);
    const char* name = "Tween direct colour loop";
    objects.push_back(CreateGameObject(name, "Transform", nullptr));
    AddBenchScript(*objects.back(), TweenBenchClass("DirectColorLoop"));
    CallTweenScene("StartColorLoop", name);
    RunGameBenchmarkFrames(2);
    RunColorFrames(state);
    TearDown(objects);
}
BENCHMARK(BM_Tween_Color1000_loop)->Name("Tween.Color1000/loop")->Unit(benchmark::kMicrosecond);
}  // namespace
