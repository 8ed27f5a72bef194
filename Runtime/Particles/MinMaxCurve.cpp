/*
 * Evaluates a value given as a constant, a blend of two constants, one curve or a blend of two
 * curves, and finds the bounds of that value and of its first and second integrals. BuildCurves
 * fits the source curves, already scaled, into two-segment caches. While m_Optimized is set,
 * Evaluate's curve modes and the integral ranges read those caches, so a changed key or scalar
 * shows there only after another BuildCurves. Otherwise they work from the source curves, the
 * integral ranges through piecewise forms built for the one call.
 */
#include "Runtime/Particles/MinMaxCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
AnimationCurve TwoKeyCurve(float value)
{
    AnimationCurve curve;
    curve.AddKey(Keyframe(0.0f, value));
    curve.AddKey(Keyframe(1.0f, value));
    return curve;
}

// Starts inverted so that the first Widen sets both ends: 3 gives [3, 3]. A NaN leaves the range
// as it was, because both comparisons fail and std::min and std::max then return their first
// argument.
struct Range
{
    float min = std::numeric_limits<float>::infinity();
    float max = -std::numeric_limits<float>::infinity();
    void Widen(float v)
    {
        min = std::min(min, v);
        max = std::max(max, v);
    }
};

// The integral of an Integrate()d two-segment form at 0, at the ends of its
// segments and at the roots of the integrand inside them.
void ScanIntegral(const TwoSegmentPolyCurve& integrated, Range& range)
{
    // The integral is 0 at time 0, so the range includes 0 even when the integrand never changes
    // sign.
    range.Widen(0.0f);
    const float s = integrated.splitTime;
    // Roots are in time local to their segment. With a split at 0.25 the lengths are 0.25 and
    // 0.75, and a root at 0.5 in the second segment is evaluated at 0.75.
    const float lengths[2] = {s, 1.0f - s};
    const float starts[2] = {0.0f, s};
    for (int i = 0; i < 2; ++i)
    {
        const PolySegment& p = integrated.segments[i];
        // Extrema of the integral lie at the roots of the integrand, whose
        // coefficients the integration divided.
        float roots[3];
        // Multiplying by 4, 3 and 2 undoes the division: a cubic coefficient of 8 is stored as 2,
        // and 4 * 2 restores it.
        const int count = SolveCubic(4.0f * p.a, 3.0f * p.b, 2.0f * p.c, p.d, roots);
        for (int r = 0; r < count; ++r)
            if (roots[r] > 0.0f && roots[r] < lengths[i])
                range.Widen(integrated.EvaluateIntegrated(starts[i] + roots[r]));
    }
    range.Widen(integrated.EvaluateIntegrated(s));
    range.Widen(integrated.EvaluateIntegrated(1.0f));
}

void ScanIntegral(const PiecewisePolyCurve& integrated, Range& range)
{
    range.Widen(0.0f);
    for (int i = 0; i < integrated.segmentCount; ++i)
    {
        const float start = integrated.SegmentStart(i);
        // Only times up to 1 count. A segment starting at 1.2 gets an end of 1, so both the root
        // test and the end test below skip it.
        const float end = std::min(integrated.endTimes[i], 1.0f);
        const PolySegment& p = integrated.segments[i];
        float roots[3];
        const int count = SolveCubic(4.0f * p.a, 3.0f * p.b, 2.0f * p.c, p.d, roots);
        for (int r = 0; r < count; ++r)
            if (roots[r] > 0.0f && start + roots[r] < end)
                range.Widen(integrated.EvaluateIntegrated(start + roots[r]));
        if (end >= start)
            range.Widen(integrated.EvaluateIntegrated(end));
    }
}

// Takes 20 steps of 0.05 up to about 1 instead of solving for extrema, so the bounds are an
// estimate that can miss a peak between two samples.
template <class Form>
void SampleDoubleIntegral(const Form& form, Range& range)
{
    range.Widen(0.0f);
    float t = 0.0f;
    for (int i = 0; i < 20; ++i)
    {
        t += 0.05f;
        range.Widen(form.EvaluateDoubleIntegrated(t));
    }
}
}  // namespace

// An empty curve counts as 0. In two-constants mode the first key's value is the whole constant,
// and later keys have no effect.
float FirstKeyValue(const AnimationCurve& curve)
{
    return curve.GetKeyCount() > 0 ? curve.GetKey(0).value : 0.0f;
}

MinMaxCurve::MinMaxCurve() : m_MaxCurve(TwoKeyCurve(1.0f)), m_MinCurve(TwoKeyCurve(0.0f))
{
    // Runs in the body because the fit reads both curves and m_Scalar, which must be initialised
    // by then.
    BuildCurves();
}

float MinMaxCurve::Evaluate(float t, float r) const
{
    // r = 0 picks the minimum and r = 1 the maximum. With scalar 10, first keys 0.2 and 0.6 and r
    // = 0.25, the result is 0.75 * 2 + 0.25 * 6 = 3.
    if (m_MinMaxState == kMinMaxCurveTwoConstants)
        return (1.0f - r) * (m_Scalar * FirstKeyValue(m_MinCurve)) + r * (m_Scalar * FirstKeyValue(m_MaxCurve));
    if (m_MinMaxState == kMinMaxCurveScalar)
        return m_Scalar;
    // The caches already contain m_Scalar, so multiplying here would apply it twice.
    if (m_Optimized)
        return (1.0f - r) * m_MinCache.Evaluate(t) + r * m_MaxCache.Evaluate(t);
    const float upper = m_MaxCurve.Evaluate(t) * m_Scalar;
    if (m_MinMaxState == kMinMaxCurveTwoCurves)
        return r * upper + (1.0f - r) * m_MinCurve.Evaluate(t) * m_Scalar;
    return upper;
}

bool MinMaxCurve::BuildCurves()
{
    // When this fit fails, the minimum cache keeps its earlier contents; true means that both were
    // rebuilt.
    if (!m_MaxCache.Build(m_MaxCurve, m_Scalar))
        return false;
    // Without a minimum curve both caches hold the same curve, so the blend in Evaluate gives the
    // same value for any r.
    return m_MinCache.Build(UsesMinCurve() ? m_MinCurve : m_MaxCurve, m_Scalar);
}

std::pair<float, float> MinMaxCurve::GetRange() const
{
    // Bounds are gathered unscaled and multiplied at the end: values from 1 to 3 with scalar -2
    // return {-2, -6}, the first being the larger.
    Range range;
    WidenByCurveValueRange(m_MaxCurve, range.min, range.max);
    if (UsesMinCurve())
        WidenByCurveValueRange(m_MinCurve, range.min, range.max);
    // A negative scalar is not swapped.
    return {m_Scalar * range.min, m_Scalar * range.max};
}

std::pair<float, float> MinMaxCurve::GetIntegralRange() const
{
    Range range;
    if (m_Optimized)
    {
        // Iterates by value because Integrate changes the form in place, and the caches must keep
        // the plain curve for Evaluate.
        for (TwoSegmentPolyCurve form : {m_MaxCache, m_MinCache})
        {
            form.Integrate();
            ScanIntegral(form, range);
        }
    }
    else
    {
        PiecewisePolyCurve pair[2];
        BuildPiecewisePair(pair[0], pair[1]);
        for (PiecewisePolyCurve& form : pair)
        {
            form.Integrate();
            ScanIntegral(form, range);
        }
    }
    return {range.min, range.max};
}

std::pair<float, float> MinMaxCurve::GetDoubleIntegralRange() const
{
    Range range;
    if (m_Optimized)
    {
        // Copies again, as DoubleIntegrate also overwrites the coefficients.
        for (TwoSegmentPolyCurve form : {m_MaxCache, m_MinCache})
        {
            form.DoubleIntegrate();
            SampleDoubleIntegral(form, range);
        }
    }
    else
    {
        PiecewisePolyCurve pair[2];
        BuildPiecewisePair(pair[0], pair[1]);
        for (PiecewisePolyCurve& form : pair)
        {
            form.DoubleIntegrate();
            SampleDoubleIntegral(form, range);
        }
    }
    return {range.min, range.max};
}

bool MinMaxCurve::FitsPiecewiseForm() const
{
    if (!PiecewisePolyCurve::Fits(m_MaxCurve))
        return false;
    // A minimum curve that is not in use cannot fail the test, since BuildPiecewisePair then
    // builds both forms from the maximum curve.
    return !UsesMinCurve() || PiecewisePolyCurve::Fits(m_MinCurve);
}

void MinMaxCurve::BuildPiecewisePair(PiecewisePolyCurve& outMax, PiecewisePolyCurve& outMin) const
{
    outMax.Build(m_MaxCurve, m_Scalar);
    outMin.Build(UsesMinCurve() ? m_MinCurve : m_MaxCurve, m_Scalar);
}
