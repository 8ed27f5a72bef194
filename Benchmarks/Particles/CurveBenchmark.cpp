// Curve.Optimized1k: one value per particle for 1,000 particles, from a
// MinMaxCurve picking randomly between two three-key curves (state 2) as
// loaded from a file, so that it evaluates its two-segment caches; the peer
// computes the same values through AnimationCurve::Evaluate on both curves,
// the path a curve takes when it does not fit the caches. Particles are in
// buffer order, so their ages jump about and the curves' segment caches
// help little, as in a real buffer.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Runtime/Particles/MinMaxCurve.h"

namespace
{
constexpr int kParticles = 1000;

AnimationCurve ThreeKeys(float a, float b, float c)
{
    AnimationCurve curve;
    Keyframe first(0.0f, a), middle(0.4f, b), last(1.0f, c);
    first.outSlope = 1.5f;
    middle.inSlope = middle.outSlope = -0.5f;
    last.inSlope = 2.0f;
    curve.AddKey(first);
    curve.AddKey(middle);
    curve.AddKey(last);
    return curve;
}

struct Particles
{
    std::vector<float> ages;     // normalized, 0 to 1
    std::vector<float> randoms;  // the per-particle pick between the curves
};

Particles MakeParticles()
{
    std::mt19937 engine(141);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Particles p;
    for (int i = 0; i < kParticles; ++i)
    {
        p.ages.push_back(unit(engine));
        p.randoms.push_back(unit(engine));
    }
    return p;
}

MinMaxCurve MakeLoadedCurve()
{
    MinMaxCurve curve;
    curve.m_Scalar = 2.0f;
    curve.m_MinMaxState = kMinMaxCurveTwoCurves;
    curve.m_MaxCurve = ThreeKeys(1.0f, 3.0f, 0.5f);
    curve.m_MinCurve = ThreeKeys(0.0f, 1.0f, 0.25f);
    curve.BuildCurvesAfterRead();  // as a read leaves it: optimized
    return curve;
}

void CurveOptimized1kVorna(benchmark::State& state)
{
    const Particles particles = MakeParticles();
    const MinMaxCurve curve = MakeLoadedCurve();
    if (!curve.IsOptimized())
        state.SkipWithError("the curve did not fit its caches");
    std::vector<float> out(kParticles);
    for (auto _ : state)
    {
        for (int i = 0; i < kParticles; ++i)
            out[size_t(i)] = curve.Evaluate(particles.ages[size_t(i)], particles.randoms[size_t(i)]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}

void CurveOptimized1kAnimCurve(benchmark::State& state)
{
    const Particles particles = MakeParticles();
    const MinMaxCurve loaded = MakeLoadedCurve();
    AnimationCurve maxCurve = loaded.GetMaxCurve();
    AnimationCurve minCurve = loaded.GetMinCurve();
    const float scalar = loaded.GetScalar();
    std::vector<float> out(kParticles);
    for (auto _ : state)
    {
        for (int i = 0; i < kParticles; ++i)
        {
            const float t = particles.ages[size_t(i)];
            const float r = particles.randoms[size_t(i)];
            out[size_t(i)] = r * maxCurve.Evaluate(t) * scalar + (1.0f - r) * minCurve.Evaluate(t) * scalar;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
}  // namespace

BENCHMARK(CurveOptimized1kVorna)->Name("Curve.Optimized1k/vorna");
BENCHMARK(CurveOptimized1kAnimCurve)->Name("Curve.Optimized1k/animcurve");
