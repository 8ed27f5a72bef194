// Streamed clip sampling against a plain peer, on fixed data.
//   Clip.Streamed64/<impl>  a 10 s clip of 64 streamed curves, a key per
//                           curve every 0.1 s, played forward at 60 Hz
//                           (600 whole-clip samples): against per-curve
//                           binary searches over the same keys with Horner's
//                           rule and no shared cursor
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/AnimationRuntime/Clip/ClipSampling.h"

namespace
{
using namespace kelvora::clip;

constexpr uint32_t kCurves = 64;
constexpr uint32_t kKeysPerCurve = 100;
constexpr uint32_t kSteps = 600;

uint32_t Word(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

struct StreamedData
{
    StreamedData()
    {
        std::mt19937 random(163);
        std::normal_distribution<float> normal;
        coefficients.resize(size_t(kCurves) * kKeysPerCurve * 4);
        for (float& c : coefficients)
            c = normal(random);
        for (uint32_t k = 0; k < kKeysPerCurve; ++k)
            times.push_back(0.1f * float(k));
        for (uint32_t k = 0; k < kKeysPerCurve; ++k)
        {
            words.push_back(Word(times[k]));
            words.push_back(kCurves);
            for (uint32_t c = 0; c < kCurves; ++c)
            {
                words.push_back(c);
                for (uint32_t i = 0; i < 4; ++i)
                    words.push_back(Word(coefficients[(size_t(c) * kKeysPerCurve + k) * 4 + i]));
            }
        }
        words.push_back(Word(INFINITY));
        words.push_back(0);
        clip.m_StreamedClip.m_DataCount = uint32_t(words.size());
        clip.m_StreamedClip.m_Data.Set(words.data());
        clip.m_StreamedClip.m_CurveCount = kCurves;
        output.assign(kCurves, 0.0f);
    }
    std::vector<float> times;         // shared by every curve
    std::vector<float> coefficients;  // curve-major, then key, then a, b, c, d
    std::vector<uint32_t> words;
    Clip clip;
    std::vector<float> output;
};

StreamedData& Streamed()
{
    static StreamedData data;
    return data;
}

void StreamedVorna(benchmark::State& state)
{
    StreamedData& d = Streamed();
    kelvora::memory::ChainedAllocator allocator(1 << 16);
    ClipMemory* memory = CreateClipMemory(d.clip, kCurves, allocator);
    ClipOutput output{d.output.data(), kCurves};
    for (auto _ : state)
    {
        for (uint32_t step = 0; step < kSteps; ++step)
        {
            SampleClip(d.clip, float(step) / 60.0f, *memory, output);
            benchmark::DoNotOptimize(output.m_Values[step % kCurves]);
        }
    }
}

void StreamedScalar(benchmark::State& state)
{
    StreamedData& d = Streamed();
    for (auto _ : state)
    {
        for (uint32_t step = 0; step < kSteps; ++step)
        {
            const float time = float(step) / 60.0f;
            for (uint32_t c = 0; c < kCurves; ++c)
            {
                // Each curve finds its own segment: the last key at or before time.
                const float* keys = d.times.data();
                const size_t k = size_t(std::upper_bound(keys, keys + kKeysPerCurve, time) - keys) - 1;
                const float* p = &d.coefficients[(size_t(c) * kKeysPerCurve + k) * 4];
                const float u = time - keys[k];
                d.output[c] = ((p[0] * u + p[1]) * u + p[2]) * u + p[3];
            }
            benchmark::DoNotOptimize(d.output[step % kCurves]);
        }
    }
}
}  // namespace

BENCHMARK(StreamedVorna)->Name("Clip.Streamed64/vorna");
BENCHMARK(StreamedScalar)->Name("Clip.Streamed64/scalar");
