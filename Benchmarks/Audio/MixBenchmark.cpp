// Mix.Voices64: 64 mono 16-bit voices at pitches between 0.8 and 1.25, each
// with its volume and pan, mixed into 1,024-frame stereo float blocks.
//   vorna: the kit's offline render (the graph, the channels, the groups).
//   plain: a C++ loop doing only the arithmetic: linear interpolation, gain,
//          accumulate.
//   sdl:   SDL_MixAudioFormat over blocks resampled and panned beforehand.
// The counter "voices_per_core" is how many such voices one core mixes in
// real time (44,100 frames a second).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Kits/Audio/AudioKit.h"

namespace
{
// Times the mixing of one stereo block in three ways over the same set of looping sine voices.
// Each benchmark builds its voices with MakeVoices before the timed loop, mixes one block per
// iteration and ends in Report, so the figures share one scale. The plain loop carries its read
// positions from block to block, while the SDL loop mixes the same prepared blocks each time,
// which leaves resampling and panning out of its timing.
constexpr int kVoices = 64;
constexpr uint32_t kBlock = 1024;
constexpr uint32_t kSoundFrames = 44100;  // one second each, looping
constexpr int kRate = 44100;

struct Voice
{
    std::vector<int16_t> samples;
    double pitch;
    float volume;
    float pan;
};

// The fixed seed gives every caller identical voices. The draws share one generator, so changing
// their order (frequency, pitch, volume, pan) changes every voice.
std::vector<Voice> MakeVoices()
{
    std::mt19937 random(64);
    std::uniform_real_distribution<double> pitch(0.8, 1.25), volume(0.2, 1.0), pan(-1.0, 1.0), hz(100.0, 2000.0);
    std::vector<Voice> voices(kVoices);
    for (Voice& voice : voices)
    {
        const double frequency = hz(random);
        voice.samples.resize(kSoundFrames);
        for (uint32_t n = 0; n < kSoundFrames; ++n)
            voice.samples[n] = int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * frequency * n / kRate)));
        voice.pitch = pitch(random);
        voice.volume = float(volume(random));
        voice.pan = float(pan(random));
    }
    return voices;
}

// The library multiplies the counter by the iterations and divides by the elapsed time. One block
// is worth 64 × 1024 / 44100 ≈ 1.486 voice-seconds, so at 100 µs a block the counter reads about
// 14,860.
void Report(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kVoices * kBlock);
    // Voices one core mixes in real time: voices × (block duration / time per block).
    state.counters["voices_per_core"] = benchmark::Counter(double(kVoices) * kBlock / kRate,
                                                           benchmark::Counter::kIsIterationInvariantRate);
}

void MixVorna(benchmark::State& state)
{
    const std::vector<Voice> voices = MakeVoices();
    AudioKit::System* system = nullptr;
    AudioKit::CreateSystem(&system);
    system->SetOutput(AudioKit::OutputType::Offline);
    system->SetDSPBufferSize(kBlock, 4);
    if (system->Init(100, 0, nullptr) != AudioKit::kOk)
    {
        state.SkipWithError("the kit did not start");
        return;
    }
    for (const Voice& voice : voices)
    {
        AudioKit::CreateSoundInfo info;
        // The length is in bytes: 44,100 samples of two bytes give 88,200.
        info.length = uint32_t(voice.samples.size() * sizeof(int16_t));
        info.channels = 1;
        info.defaultFrequency = kRate;
        info.format = AudioKit::kSoundFormatPcm16;
        AudioKit::Sound* sound = nullptr;
        system->CreateSound(reinterpret_cast<const char*>(voice.samples.data()),
                            AudioKit::kModeOpenMemory | AudioKit::kModeOpenRaw | AudioKit::kModeLoopNormal, &info,
                            &sound);
        AudioKit::Channel channel;
        // Started paused, so that frequency, volume and pan are set before the first rendered
        // block.
        system->PlaySound(-1, sound, true, &channel);
        channel.SetFrequency(float(voice.pitch * kRate));
        channel.SetVolume(voice.volume);
        channel.SetPan(voice.pan);
        channel.SetPaused(false);
    }
    std::vector<float> out(kBlock * 2);
    for (auto _ : state)
    {
        system->Render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    system->Release();
    Report(state);
}

void MixPlain(benchmark::State& state)
{
    const std::vector<Voice> voices = MakeVoices();
    // Kept outside the timed loop, so each block resumes where the last one ended.
    std::vector<double> positions(kVoices, 0.0);
    std::vector<float> out(kBlock * 2);
    for (auto _ : state)
    {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < kVoices; ++v)
        {
            const Voice& voice = voices[size_t(v)];
            // Maps pan -1..1 to an angle of 0..π/2. The squares of the two gains then sum to the
            // squared volume: pan 0 gives π/4, about 0.707 of the volume on each side.
            const float angle = (voice.pan + 1.0f) * float(M_PI / 4.0);
            const float left = std::cos(angle) * voice.volume, right = std::sin(angle) * voice.volume;
            double position = positions[size_t(v)];
            const int16_t* samples = voice.samples.data();
            for (uint32_t f = 0; f < kBlock; ++f)
            {
                const uint32_t index = uint32_t(position);
                // The last sample interpolates towards the first: index 44,099 takes 0 as its
                // neighbour.
                const uint32_t next = index + 1 < kSoundFrames ? index + 1 : 0;
                const float frac = float(position - index);
                const float s0 = samples[index] * (1.0f / 32768.0f);
                const float s = s0 + (samples[next] * (1.0f / 32768.0f) - s0) * frac;
                out[f * 2] += s * left;
                out[f * 2 + 1] += s * right;
                position += voice.pitch;
                // Subtracting instead of resetting keeps the fraction. One subtraction is enough
                // because a step is at most about 1.25, and it keeps the next index inside the
                // sound.
                if (position >= kSoundFrames)
                    position -= kSoundFrames;
            }
            positions[size_t(v)] = position;
        }
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}

void MixSdl(benchmark::State& state)
{
    const std::vector<Voice> voices = MakeVoices();
    // Resampled and panned beforehand: SDL mixes equal-format blocks only.
    std::vector<std::vector<float>> blocks(kVoices, std::vector<float>(kBlock * 2));
    for (int v = 0; v < kVoices; ++v)
    {
        const Voice& voice = voices[size_t(v)];
        const float angle = (voice.pan + 1.0f) * float(M_PI / 4.0);
        // No wrap is needed here: the last frame reads near 1023 × 1.25 = 1278.75, so even index +
        // 1 stays far below 44,100.
        double position = 0.0;
        for (uint32_t f = 0; f < kBlock; ++f)
        {
            const uint32_t index = uint32_t(position);
            const float frac = float(position - index);
            const float s0 = voice.samples[index] * (1.0f / 32768.0f);
            const float s = s0 + (voice.samples[index + 1] * (1.0f / 32768.0f) - s0) * frac;
            // Volume is left out here because SDL applies it during the timed mix.
            blocks[size_t(v)][f * 2] = s * std::cos(angle);
            blocks[size_t(v)][f * 2 + 1] = s * std::sin(angle);
            position += voice.pitch;
        }
    }
    std::vector<float> out(kBlock * 2);
    for (auto _ : state)
    {
        // SDL adds each voice to what the buffer already holds, so it must start from silence.
        std::fill(out.begin(), out.end(), 0.0f);
        // SDL takes the length in bytes (1024 × 2 × 4 = 8,192) and an integer volume up to 128, so
        // 0.5 becomes 64.
        for (int v = 0; v < kVoices; ++v)
            SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()),
                               reinterpret_cast<const Uint8*>(blocks[size_t(v)].data()), AUDIO_F32SYS,
                               kBlock * 2 * sizeof(float), int(std::lround(voices[size_t(v)].volume * SDL_MIX_MAXVOLUME)));
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}
}  // namespace

// An iteration is one block, about 23.2 ms of sound at 44,100 frames a second.
BENCHMARK(MixVorna)->Name("Mix.Voices64/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(MixPlain)->Name("Mix.Voices64/plain")->Unit(benchmark::kMicrosecond);
BENCHMARK(MixSdl)->Name("Mix.Voices64/sdl")->Unit(benchmark::kMicrosecond);
