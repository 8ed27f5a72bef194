#pragma once
// The per-particle inputs the module passes share: the normalized age, the
// module's randoms from the particle's seed, and a curve's value in a step
// (its caches when optimized, else its curves).
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Particles/MinMaxCurve.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleRandom.h"

/// (startLifetime - lifetime) / startLifetime; a particle born without a
/// lifetime is at its end (1) rather than at a NaN that would spread into
/// its velocity and position.
inline float ParticleNormalizedAge(const ParticleBuffer& b, size_t i)
{
    const float start = b.startLifetime[i];
    return start > 0.0f ? (start - b.lifetime[i]) / start : 1.0f;
}

/// The first three draws of a generator seeded with seed + K, as unit randoms.
inline Vector3f ParticleAxisRandoms(uint32_t seed, uint32_t constant)
{
    ParticleRandom random(seed + constant);
    const float x = UnitRandom(random.Get());
    const float y = UnitRandom(random.Get());
    const float z = UnitRandom(random.Get());
    return Vector3f(x, y, z);
}

/// The first draw of a generator seeded with seed + K.
inline uint32_t ParticleFirstDraw(uint32_t seed, uint32_t constant)
{
    ParticleRandom random(seed + constant);
    return random.Get();
}

/// A curve's value in a step. Unlike MinMaxCurve::Evaluate, two constants
/// without the optimized flag read the max curve times the scalar alone.
inline float EvaluateCurveInStep(const MinMaxCurve& c, float t, float r)
{
    if (c.GetState() == kMinMaxCurveScalar)
        return c.GetScalar();
    if (c.IsOptimized())
        return c.UsesMinCurve() ? (1.0f - r) * c.GetMinCache().Evaluate(t) + r * c.GetMaxCache().Evaluate(t)
                                : c.GetMaxCache().Evaluate(t);
    const float upper = c.m_MaxCurve.Evaluate(t) * c.GetScalar();
    if (c.GetState() == kMinMaxCurveTwoCurves)
        return r * upper + (1.0f - r) * c.m_MinCurve.Evaluate(t) * c.GetScalar();
    return upper;
}

/// Calls apply(i, v) for particles [first, end) with the curve's value at
/// input(i) and the particle's random for K. The case is chosen once per
/// call and each has its own loop.
template <class Input, class Apply>
void ForEachCurveValue(const MinMaxCurve& c, const ParticleBuffer& b, size_t first, size_t end, uint32_t constant,
                       Input&& input, Apply&& apply)
{
    if (c.GetState() == kMinMaxCurveScalar)
    {
        const float v = c.GetScalar();
        for (size_t i = first; i < end; ++i)
            apply(i, v);
    }
    else if (c.IsOptimized() && c.UsesMinCurve())
    {
        const TwoSegmentPolyCurve& lo = c.GetMinCache();
        const TwoSegmentPolyCurve& hi = c.GetMaxCache();
        for (size_t i = first; i < end; ++i)
        {
            const float t = input(i);
            const float r = ParticleUnitRandom(b.seed[i], constant);
            apply(i, (1.0f - r) * lo.Evaluate(t) + r * hi.Evaluate(t));
        }
    }
    else if (c.IsOptimized())
    {
        const TwoSegmentPolyCurve& hi = c.GetMaxCache();
        for (size_t i = first; i < end; ++i)
            apply(i, hi.Evaluate(input(i)));
    }
    else
    {
        for (size_t i = first; i < end; ++i)
            apply(i, EvaluateCurveInStep(c, input(i), ParticleUnitRandom(b.seed[i], constant)));
    }
}
