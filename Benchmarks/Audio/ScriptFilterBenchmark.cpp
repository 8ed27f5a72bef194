// Script.FilterRead: one block of 1,024 stereo frames through a custom
// unit, called the way the mixer calls one (the unit's read callback, from
// a copy of its input into the unit's buffer).
//   vorna:  the unit the engine made for a behaviour whose script's
//           OnAudioFilterRead doubles its samples; the block goes through
//           the shared filter array into the script and back.
//   native: a custom unit of the kit whose C++ callback doubles them.
// Nothing is mixed: the sources' scene stays as it is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/image.h>

#include "Benchmarks/Audio/ScriptRuntime.h"
#include "Benchmarks/Audio/SourcesScene.h"
#include "Kits/Audio/AudioKit.h"
#include "Kits/Audio/AudioKitInternal.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/ModuleInterfaces.h"

namespace
{
constexpr uint32_t kFrames = 1024;
constexpr int kChannels = AudioKit::SystemState::kOutputChannels;
static_assert(kChannels == 2, "the block is stereo");

int32_t DoubleBlock(AudioKit::DSP*, const float* in, float* out, uint32_t frames, int inChannels, int outChannels)
{
    if (inChannels != outChannels)
        return AudioKit::kErrInvalidParam;
    const size_t samples = size_t(frames) * size_t(inChannels);
    for (size_t i = 0; i < samples; ++i)
        out[i] = in[i] * 2.0f;
    return AudioKit::kOk;
}

std::vector<float> NoiseBlock()
{
    std::mt19937 random(17);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> block(size_t(kFrames) * kChannels);
    for (float& sample : block)
        sample = noise(random);
    return block;
}

struct FilterBench
{
    AudioKit::DSP* unit = nullptr;
    std::string error;
};

/// The scripting manager over the bench folder's engine assembly and
/// script, and an active game object whose behaviour runs the doubling
/// script with its filter unit made through the engine's hook (and no
/// longer bypassed, as for a filter in a playing chain). Made once.
FilterBench& ScriptBench()
{
    static FilterBench* bench = [] {
        auto* made = new FilterBench;
        if (!StartAudioScriptRuntime())
        {
            made->error = "the managed runtime did not start";
            return made;
        }
        if (!GetAudioModule())
            RegisterAudioModule();
        // What the player makes once its global managers are loaded.
        GetAudioManagerPtr()->CreateScriptBuffers();
        FILE* sink = fopen("/dev/null", "w");
        SetConsoleStream(sink);
        const std::string previousDirectory = GetCurrentDirectory();
        SetCurrentDirectory(std::string(VORNA_BENCH_DATA_FOLDER) + "/ScriptFilter");
        auto* manager = NewObject<MonoManager>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*manager);
        SetManagerByIndex(kMonoManagerSlot, manager);
        manager->GetAssemblyNames() = {"VornaEngine.dll", "Unused.dll", "ScriptFilterBench.dll"};
        manager->FinishLoad(kFinishLoadCreatedFromCode);
        SetCurrentDirectory(previousDirectory);
        SetConsoleStream(nullptr);

        const std::vector<MonoImage*>& images = manager->GetScriptImages();
        MonoClass* klass = images.size() > 2 && images[2]
                               ? mono_class_from_name(images[2], "ScriptFilterBench", "Doubler")
                               : nullptr;
        if (!klass || !manager->GetCommonClasses().monoBehaviour)
        {
            made->error = "the benchmark's assemblies did not load";
            return made;
        }
        auto* script = NewObject<MonoScript>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*script);
        script->InitFromClass(klass);
        script->SetClass(klass);

        Vorna::GameObject* holder = Vorna::CreateGameObjectFromCode("Filter");
        auto* transform = NewObject<Transform>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*transform);
        holder->AttachComponent(*transform);
        auto* behaviour = NewObject<MonoBehaviour>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*behaviour);
        behaviour->Reset();
        holder->AttachComponent(*behaviour);
        behaviour->SetScript(PPtr<MonoScript>(script));
        holder->Activate();
        made->unit = behaviour->GetOrCreateAudioCustomFilter();
        if (!made->unit)
        {
            made->error = "the behaviour has no filter unit";
            return made;
        }
        behaviour->SetAudioFilterBypass(false);
        return made;
    }();
    return *bench;
}

AudioKit::DSP* NativeUnit()
{
    static AudioKit::DSP* unit = [] {
        StartSourcesScene();
        AudioKit::DSPDescription description;
        description.read = &DoubleBlock;
        AudioKit::DSP* made = nullptr;
        if (GetAudioManagerPtr()->GetSystem()->CreateDSP(&description, &made) != AudioKit::kOk)
            return static_cast<AudioKit::DSP*>(nullptr);
        return made;
    }();
    return unit;
}

void Run(benchmark::State& state, AudioKit::DSP* dsp, const std::string& error)
{
    if (!dsp)
    {
        state.SkipWithError(error.c_str());
        return;
    }
    auto* unit = static_cast<AudioKit::UnitState*>(dsp);
    const std::vector<float> input = NoiseBlock();
    std::vector<float> side(input.size()), out(input.size());
    auto roundTrip = [&] {
        side.assign(input.begin(), input.end());
        unit->read(unit, side.data(), out.data(), kFrames, kChannels, kChannels);
    };
    // The script's method is compiled and the filter array made before the
    // timing; a block that came back undoubled (the filter passed it
    // through) would time the wrong work.
    roundTrip();
    for (size_t i = 0; i < input.size(); ++i)
        if (out[i] != 2.0f * input[i])
        {
            state.SkipWithError("the unit did not double its block");
            return;
        }
    for (auto _ : state)
    {
        roundTrip();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void FilterReadVorna(benchmark::State& state)
{
    FilterBench& bench = ScriptBench();
    Run(state, bench.unit, bench.error);
}

void FilterReadNative(benchmark::State& state)
{
    Run(state, NativeUnit(), "the kit made no custom unit");
}
}  // namespace

BENCHMARK(FilterReadVorna)->Name("Script.FilterRead/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(FilterReadNative)->Name("Script.FilterRead/native")->Unit(benchmark::kMicrosecond);
