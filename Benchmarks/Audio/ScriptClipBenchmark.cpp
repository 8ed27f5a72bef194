// Script.PcmReader: ten seconds of a streamed script clip rendered on the
// offline output.
//   vorna:  the clip's reads go to the managed sine reader on its wrapper,
//           through the engine's script-clip reader.
//   native: the same sine from a C++ reader installed in its place.
// Both run the clip's own kit sound and callbacks; only the reader differs.
// The sources of Sources.Update1k share the manager: they are stopped while
// these run and started again afterwards.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Benchmarks/Audio/ScriptRuntime.h"
#include "Benchmarks/Audio/SourcesScene.h"
#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/ScriptBindings/AudioScripting.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/ScriptingWrappers.h"

namespace
{
constexpr int kRate = 44100;
constexpr int kSeconds = 10;
constexpr uint32_t kBlockFrames = 1024;

class NativeSine final : public AudioClipScriptReader
{
public:
    void Read(AudioClip&, float* data, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i, ++m_Position)
            data[i] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(m_Position) / kRate));
    }

private:
    uint64_t m_Position = 0;
};

struct ScriptClipBench
{
    AudioClip* clip = nullptr;
    std::string error;
};

/// The runtime, the engine assembly and the clip with its bound wrapper;
/// made once for the binary.
ScriptClipBench& Bench()
{
    static ScriptClipBench* bench = [] {
        auto* made = new ScriptClipBench;
        const bool started = StartAudioScriptRuntime();
        const std::string folder = std::string(VORNA_BENCH_DATA_FOLDER) + "/ScriptClip/";
        MonoDomain* domain = mono_domain_get();
        MonoAssembly* engine =
            started ? mono_domain_assembly_open(domain, (folder + "VornaEngine.dll").c_str()) : nullptr;
        MonoAssembly* loops = engine ? mono_domain_assembly_open(domain, (folder + "ScriptClipBench.dll").c_str())
                                     : nullptr;
        if (!loops || !VerifyWrapperLayout(mono_assembly_get_image(engine)))
        {
            made->error = "the benchmark's assemblies did not load";
            return made;
        }
        MonoClass* clipClass = mono_class_from_name(mono_assembly_get_image(engine), "VornaEngine", "AudioClip");
        MonoClass* loopsClass = mono_class_from_name(mono_assembly_get_image(loops), "ScriptClipBench", "Loops");
        MonoMethod* attach = loopsClass ? mono_class_get_method_from_name(loopsClass, "Attach", 1) : nullptr;
        if (!clipClass || !attach)
        {
            made->error = "the benchmark's classes are missing";
            return made;
        }
        made->clip = NewObject<AudioClip>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*made->clip);
        MonoObject* wrapper = BindScriptingObjectLocked(mono_object_new(domain, clipClass), made->clip);
        void* arguments[] = {wrapper};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(attach, nullptr, arguments, &exception);
        if (!wrapper || exception)
        {
            made->error = "the reader could not be attached";
            return made;
        }
        made->clip->InitStream("bench", kRate * kSeconds, 1, kRate, false, true);
        return made;
    }();
    return *bench;
}

/// Plays the clip once from its start through the whole ten seconds.
void RenderClip(AudioClip& clip, std::vector<float>& out)
{
    AudioKit::System* system = GetAudioManagerPtr()->GetSystem();
    AudioKit::Channel channel = clip.CreateChannel();
    channel.SetPaused(false);
    for (uint32_t frames = 0; frames < uint32_t(kRate * kSeconds); frames += kBlockFrames)
        system->Render(out.data(), kBlockFrames);
    channel.Stop();
}

void Run(benchmark::State& state, AudioClipScriptReader* nativeReader)
{
    ScriptClipBench& bench = Bench();
    if (!bench.clip)
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    StopSourcesScene();
    if (nativeReader)
        SetAudioClipScriptReader(nativeReader);
    std::vector<float> out(size_t(kBlockFrames) * 8);
    RenderClip(*bench.clip, out);  // the reader's code is compiled before the timing
    for (auto _ : state)
        RenderClip(*bench.clip, out);
    if (nativeReader)
        InstallAudioScripting();
    PlaySourcesScene();
    state.SetItemsProcessed(int64_t(state.iterations()) * kRate * kSeconds);
}

void PcmReaderVorna(benchmark::State& state)
{
    Run(state, nullptr);
}

void PcmReaderNative(benchmark::State& state)
{
    static NativeSine sine;
    Run(state, &sine);
}
}  // namespace

BENCHMARK(PcmReaderVorna)->Name("Script.PcmReader/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(PcmReaderNative)->Name("Script.PcmReader/native")->Unit(benchmark::kMillisecond);
