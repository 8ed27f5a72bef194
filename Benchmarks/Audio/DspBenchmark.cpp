// Dsp.Biquad: a low-pass at 1 kHz, Q 1, over 1,024-frame stereo blocks of
// noise, block after block with the filter's state carried on.
//   vorna: the kit's low-pass unit (its effect's processing).
//   plain: the same coefficients in a direct-form I loop over the block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Kits/Audio/AudioKitEffects.h"

namespace
{
constexpr uint32_t kFrames = 1024;
constexpr int kChannels = 2;
constexpr int kRate = 44100;

std::vector<float> NoiseBlock()
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> block(size_t(kFrames) * kChannels);
    for (float& sample : block)
        sample = noise(random);
    return block;
}

void BiquadVorna(benchmark::State& state)
{
    AudioKit::Effect* effect = AudioKit::CreateEffect(AudioKit::kDSPTypeLowPass, kRate);
    effect->SetParameter(0, 1000.0f);
    effect->SetParameter(1, 1.0f);
    const std::vector<float> input = NoiseBlock();
    std::vector<float> block = input;
    for (auto _ : state)
    {
        block = input;
        effect->Process(block.data(), kFrames, kChannels);
        benchmark::DoNotOptimize(block.data());
    }
    AudioKit::DestroyEffect(effect);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BiquadPlain(benchmark::State& state)
{
    // The same design, written out: y = b0 x + b1 x1 + b2 x2 − a1 y1 − a2 y2.
    const double w = 2.0 * M_PI * 1000.0 / kRate, cosine = std::cos(w), alpha = std::sin(w) / 2.0;
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - cosine) / 2.0 / a0, b1 = (1.0 - cosine) / a0, b2 = b0;
    const double a1 = -2.0 * cosine / a0, a2 = (1.0 - alpha) / a0;
    double x1[kChannels] = {}, x2[kChannels] = {}, y1[kChannels] = {}, y2[kChannels] = {};
    const std::vector<float> input = NoiseBlock();
    std::vector<float> block = input;
    for (auto _ : state)
    {
        block = input;
        float* samples = block.data();
        for (uint32_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < kChannels; ++c)
            {
                const double x = samples[f * kChannels + c];
                const double y = b0 * x + b1 * x1[c] + b2 * x2[c] - a1 * y1[c] - a2 * y2[c];
                x2[c] = x1[c];
                x1[c] = x;
                y2[c] = y1[c];
                y1[c] = y;
                samples[f * kChannels + c] = float(y);
            }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
}  // namespace

BENCHMARK(BiquadVorna)->Name("Dsp.Biquad/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(BiquadPlain)->Name("Dsp.Biquad/plain")->Unit(benchmark::kMicrosecond);
