// Curve.Evaluate with times that move forward in small steps (the cached
// segment or a neighbour answers) against the same times shuffled (each call
// searches and rebuilds the segment). The ratio sequential / random is the
// cache's gain; there is no peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Runtime/Math/AnimationCurve.h"

namespace
{
constexpr int kKeys = 64;
constexpr int kTimes = 4096;

AnimationCurve MakeCurve()
{
    std::mt19937 engine(77);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    AnimationCurve curve;
    for (int i = 0; i < kKeys; ++i)
    {
        Keyframe key(float(i) * 0.25f, value(engine));
        key.inSlope = key.outSlope = value(engine);
        curve.AddKey(key);
    }
    return curve;
}

std::vector<float> SequentialTimes()
{
    // Sixty frames a second across the whole curve.
    std::vector<float> times(kTimes);
    const float end = float(kKeys - 1) * 0.25f;
    for (int i = 0; i < kTimes; ++i)
        times[size_t(i)] = end * float(i) / float(kTimes);
    return times;
}

void Evaluate(benchmark::State& state, bool shuffled)
{
    AnimationCurve curve = MakeCurve();
    std::vector<float> times = SequentialTimes();
    if (shuffled)
        std::shuffle(times.begin(), times.end(), std::mt19937(78));
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float t : times)
            sum += curve.Evaluate(t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kTimes);
}

void EvaluateSequential(benchmark::State& state) { Evaluate(state, false); }
void EvaluateRandom(benchmark::State& state) { Evaluate(state, true); }
}  // namespace

BENCHMARK(EvaluateSequential)->Name("Curve.Evaluate.Sequential/vorna");
BENCHMARK(EvaluateRandom)->Name("Curve.Evaluate.Random/vorna");
