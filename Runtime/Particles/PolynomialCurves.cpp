/*
 * Turns the keys of an AnimationCurve into cubic segments in local time, then rewrites their
 * coefficients so that an integral or double integral costs one polynomial plus stored prefix
 * values. Build comes first, then one of Integrate or DoubleIntegrate, then the evaluator of the
 * same name: both rewrites expect plain coefficients and overwrite them, so they can't be chained
 * or repeated on one form. The root solvers work on the same coefficient order, and the value
 * range uses them to find where a segment turns.
 */
#include "Runtime/Particles/PolynomialCurves.h"

#include <algorithm>
#include <cmath>

namespace
{
// Only the two-segment form allows this slack; the piecewise form compares key times with 0 and 1
// exactly.
constexpr float kKeyTimeTolerance = 0.0001f;

PolySegment ConstantSegment(float value)
{
    // The other coefficients default to 0, so d is the value at every local time.
    PolySegment s;
    s.d = value;
    return s;
}

// A cubic is linear in its coefficients, so scaling before integration also scales the integrals.
void Scale(PolySegment& s, float k)
{
    s.a *= k;
    s.b *= k;
    s.c *= k;
    s.d *= k;
}

// The integral of a segment over [0, length], from its plain coefficients.
float SegmentIntegral(const PolySegment& s, float length)
{
    // Horner form of a·L⁴/4 + b·L³/3 + c·L²/2 + d·L. For 2x + 1 over length 2: 2·(1 + 2·(2/2)) =
    // 6.
    return length * (s.d + length * (s.c / 2.0f + length * (s.b / 3.0f + length * s.a / 4.0f)));
}

PolySegment Integrated(const PolySegment& s)
{
    // One factor x is left out of the stored form so it still fits four coefficients;
    // IntegratedValue multiplies it back in.
    return PolySegment{s.a / 4.0f, s.b / 3.0f, s.c / 2.0f, s.d};
}

PolySegment DoubleIntegrated(const PolySegment& s)
{
    // Integrating twice gives a·x⁵/20 + b·x⁴/12 + c·x³/6 + d·x²/2; the common x² is supplied by
    // DoubleIntegratedValue. A constant 4 is stored as 2, and at x = 3 gives 9·2 = 18.
    return PolySegment{s.a / 20.0f, s.b / 12.0f, s.c / 6.0f, s.d / 2.0f};
}

// x·(d + x·(c + x·(b + x·a))) of an integrated segment.
float IntegratedValue(const PolySegment& s, float x)
{
    return x * (s.d + x * (s.c + x * (s.b + x * s.a)));
}

// x²·(d + x·(c + x·(b + x·a))) of a double-integrated segment.
float DoubleIntegratedValue(const PolySegment& s, float x)
{
    return x * x * (s.d + x * (s.c + x * (s.b + x * s.a)));
}

// Real roots of a·x² + b·x + c with the quadratic thresholds; appends to out.
int SolveQuadratic(double a, double b, double c, float* out)
{
    constexpr double kThreshold = 0.00001;
    if (std::fabs(a) < kThreshold)
    {
        // Without a usable slope there is no root to report, even when c is 0 too and every x
        // would solve it.
        if (std::fabs(b) > kThreshold)
        {
            out[0] = float(-c / b);
            return 1;
        }
        return 0;
    }
    // A discriminant of exactly 0 yields the same root twice and a count of 2, so out needs room
    // for two.
    const double discriminant = b * b - 4.0 * a * c;
    if (discriminant < 0.0)
        return 0;
    const double root = std::sqrt(discriminant);
    // Ascending order for positive a, descending for negative a.
    out[0] = float((-b - root) / (2.0 * a));
    out[1] = float((-b + root) / (2.0 * a));
    return 2;
}
}  // namespace

PolySegment HermiteSegment(const AnimationCurve& curve, int left, int right)
{
    AnimationCurve::Cache cache;
    curve.CalculateCacheData(cache, left, right, 0.0f);
    return PolySegment{cache.coeff[0], cache.coeff[1], cache.coeff[2], cache.coeff[3]};
}

// --- TwoSegmentPolyCurve ---

bool TwoSegmentPolyCurve::Fits(const AnimationCurve& curve)
{
    const int count = curve.GetKeyCount();
    if (count > 3)
        return false;
    // One key or none is a constant, so the key times don't matter.
    if (count < 2)
        return true;
    return std::fabs(curve.GetKey(0).time) <= kKeyTimeTolerance &&
           std::fabs(curve.GetKey(count - 1).time - 1.0f) <= kKeyTimeTolerance;
}

bool TwoSegmentPolyCurve::Build(const AnimationCurve& curve, float scale)
{
    *this = TwoSegmentPolyCurve();
    if (!Fits(curve))
        return false;
    const int count = curve.GetKeyCount();
    if (count == 0)
        return true;
    if (count == 1)
    {
        // Both segments hold the constant, so the value also stands past splitTime.
        segments[0] = segments[1] = ConstantSegment(curve.GetKey(0).value * scale);
        return true;
    }
    segments[0] = HermiteSegment(curve, 0, 1);
    if (count == 3)
    {
        segments[1] = HermiteSegment(curve, 1, 2);
        splitTime = curve.GetKey(1).time;
    }
    else
    {
        // With two keys splitTime stays 1: segment 0 covers 0..1 and this copy is read only for t
        // beyond 1.
        segments[1] = segments[0];
    }
    Scale(segments[0], scale);
    Scale(segments[1], scale);
    return true;
}

void TwoSegmentPolyCurve::Integrate()
{
    segments[0] = Integrated(segments[0]);
    segments[1] = Integrated(segments[1]);
}

void TwoSegmentPolyCurve::DoubleIntegrate()
{
    // Must precede the rewrite below, because SegmentIntegral expects plain coefficients.
    integralAtSplit = SegmentIntegral(segments[0], splitTime);
    segments[0] = DoubleIntegrated(segments[0]);
    segments[1] = DoubleIntegrated(segments[1]);
}

float TwoSegmentPolyCurve::EvaluateIntegrated(float t) const
{
    // Clamping replaces a branch: before the split x1 is 0 and segment 1 adds nothing. With a
    // split at 0.4, t = 0.7 gives x0 = 0.4 and x1 = 0.3.
    const float x0 = std::min(t, splitTime);
    const float x1 = std::max(t - splitTime, 0.0f);
    return IntegratedValue(segments[0], x0) + IntegratedValue(segments[1], x1);
}

float TwoSegmentPolyCurve::EvaluateDoubleIntegrated(float t) const
{
    const float x0 = std::min(t, splitTime);
    const float x1 = std::max(t - splitTime, 0.0f);
    // Past the split the first integral starts from integralAtSplit, which adds that value times
    // the time since.
    return DoubleIntegratedValue(segments[0], x0) + DoubleIntegratedValue(segments[1], x1) + integralAtSplit * x1;
}

// --- PiecewisePolyCurve ---

bool PiecewisePolyCurve::Fits(const AnimationCurve& curve)
{
    const int count = curve.GetKeyCount();
    // No keys: the curve reads as 0 everywhere, one constant segment.
    if (count == 0)
        return true;
    // A constant segment is added before a first key off 0 and after a last key off 1. Keys at 0,
    // 0.5, 1 need 3 + 0 - 1 = 2 segments; keys at 0.2 and 0.8 need 2 + 1 - 0 = 3.
    const int segmentsNeeded = count + (curve.GetKey(count - 1).time != 1.0f ? 1 : 0) -
                               (curve.GetKey(0).time == 0.0f ? 1 : 0);
    return segmentsNeeded < kMaxSegments + 1;
}

void PiecewisePolyCurve::Build(const AnimationCurve& curve, float scale)
{
    *this = PiecewisePolyCurve();
    // Set up front so that the early returns below leave a complete one-segment curve.
    segmentCount = 1;
    endTimes[0] = kLastEndTime;
    const int count = curve.GetKeyCount();
    if (count == 0)
        return;
    if (count == 1)
    {
        segments[0].d = scale * curve.GetKey(0).value;
        return;
    }

    int n = 0;
    // A curve that does not fit keeps its first segments rather than
    // writing past the eight slots.
    auto add = [&](const PolySegment& segment, float endTime) {
        if (n >= kMaxSegments)
            return;
        segments[n] = segment;
        endTimes[n] = endTime;
        ++n;
    };
    const Keyframe& first = curve.GetKey(0);
    const Keyframe& last = curve.GetKey(count - 1);
    if (first.time != 0.0f)
        add(ConstantSegment(first.value), first.time);
    for (int i = 0; i + 1 < count; ++i)
        add(HermiteSegment(curve, i, i + 1), curve.GetKey(i + 1).time);
    if (last.time != 1.0f)
        add(ConstantSegment(last.value), kLastEndTime);
    segmentCount = n;
    // At least two keys reach this point, so n is at least 1. Ending the last segment at 1.01 lets
    // a t rounded slightly above 1 still find it, also when the slots ran out.
    endTimes[n - 1] = kLastEndTime;
    for (int i = 0; i < n; ++i)
        Scale(segments[i], scale);
}

void PiecewisePolyCurve::Integrate()
{
    integrals[0] = 0.0f;
    // The prefix sums need plain coefficients, so they come before the rewrite.
    for (int i = 0; i + 1 < segmentCount; ++i)
        integrals[i + 1] = integrals[i] + SegmentIntegral(segments[i], endTimes[i] - SegmentStart(i));
    for (int i = 0; i < segmentCount; ++i)
        segments[i] = Integrated(segments[i]);
}

void PiecewisePolyCurve::DoubleIntegrate()
{
    integrals[0] = 0.0f;
    for (int i = 0; i + 1 < segmentCount; ++i)
        integrals[i + 1] = integrals[i] + SegmentIntegral(segments[i], endTimes[i] - SegmentStart(i));
    for (int i = 0; i < segmentCount; ++i)
        segments[i] = DoubleIntegrated(segments[i]);
    doubleIntegrals[0] = 0.0f;
    // Unlike the loop for integrals, this one runs after the rewrite, since DoubleIntegratedValue
    // reads the new coefficients.
    for (int i = 0; i + 1 < segmentCount; ++i)
    {
        float length = endTimes[i] - SegmentStart(i);
        if (!(length > 0.0f))
            length = 0.0f;  // negative or NaN
        // Constant 2 split at 0.5: integrals[1] = 1 and doubleIntegrals[1] = 0.25. At t = 1 the
        // evaluator then gives 0.25 + 1·0.5 + 0.25 = 1, which is 2·1²/2.
        doubleIntegrals[i + 1] =
            doubleIntegrals[i] + integrals[i] * length + DoubleIntegratedValue(segments[i], length);
    }
}

int PiecewisePolyCurve::FindSegment(float t) const
{
    // A shared end time belongs to the earlier segment, a negative t to segment 0, and a NaN
    // matches none and gives -1.
    for (int i = 0; i < segmentCount; ++i)
        if (t <= endTimes[i])
            return i;
    return -1;
}

float PiecewisePolyCurve::EvaluateIntegrated(float t) const
{
    const int i = FindSegment(t);
    if (i < 0)
        return 1.0f;
    return integrals[i] + IntegratedValue(segments[i], t - SegmentStart(i));
}

float PiecewisePolyCurve::EvaluateDoubleIntegrated(float t) const
{
    const int i = FindSegment(t);
    if (i < 0)
        return 1.0f;
    const float x = t - SegmentStart(i);
    return doubleIntegrals[i] + integrals[i] * x + DoubleIntegratedValue(segments[i], x);
}

// --- Roots and ranges ---

int SolveCubic(float a, float b, float c, float d, float outRoots[3])
{
    if (std::fabs(a) < 0.0001f)
        return SolveQuadratic(b, c, d, outRoots);

    // x³ + B·x² + C·x + D; x = y - B/3 gives y³ + p·y + q.
    const double B = double(b) / a;
    const double C = double(c) / a;
    const double D = double(d) / a;
    const double p = C - B * B / 3.0;
    const double q = 2.0 * B * B * B / 27.0 - B * C / 3.0 + D;
    // Positive means one real root; otherwise all three are real, some possibly equal.
    const double discriminant = q * q / 4.0 + p * p * p / 27.0;
    double y;
    if (discriminant > 0.0)
    {
        const double root = std::sqrt(discriminant);
        // cbrt accepts the negative arguments that occur here. For y³ + y - 2, root is about 1.018
        // and the sum is 1.264 - 0.264 = 1.
        y = std::cbrt(-q / 2.0 + root) + std::cbrt(-q / 2.0 - root);
    }
    else if (p < 0.0)
    {
        // Three real roots: the trigonometric form, its first root.
        const double m = 2.0 * std::sqrt(-p / 3.0);
        // Rounding can push the ratio just outside -1..1, where acos gives NaN. For x³ - 7x + 6 it
        // is about -0.842, and y comes out as 2.
        const double cosine = std::clamp(3.0 * q / (p * m), -1.0, 1.0);
        y = m * std::cos(std::acos(cosine) / 3.0);
    }
    else
    {
        y = 0.0;  // p = q = 0: a triple root
    }
    const double x = y - B / 3.0;
    outRoots[0] = float(x);
    // Divide the root out: a·x² + (b + a·r)·x + (c + (b + a·r)·r) remains.
    const double qb = double(b) + double(a) * x;
    const double qc = double(c) + qb * x;
    // Roots are not sorted: x³ - 7x + 6 leaves x² + 2x - 3 after the root 2, so the result is 2,
    // -3, 1.
    return 1 + SolveQuadratic(a, qb, qc, outRoots + 1);
}

void WidenByCurveValueRange(const AnimationCurve& curve, float& ioMin, float& ioMax)
{
    // The range is only ever widened, so the caller must initialise it and may accumulate several
    // curves; a curve without keys leaves it as it was.
    const int count = curve.GetKeyCount();
    if (count == 0)
        return;
    auto widen = [&](float v) {
        ioMin = std::min(ioMin, v);
        ioMax = std::max(ioMax, v);
    };
    widen(curve.GetKey(0).value);
    for (int i = 0; i + 1 < count; ++i)
    {
        const PolySegment s = HermiteSegment(curve, i, i + 1);
        const float length = curve.GetKey(i + 1).time - curve.GetKey(i).time;
        // Extrema where the derivative 3a·t² + 2b·t + c vanishes.
        float roots[2];
        int rootCount = 0;
        if (std::fabs(s.a) >= 0.00001f)
            rootCount = SolveQuadratic(3.0 * s.a, 2.0 * s.b, s.c, roots);
        else if (std::fabs(s.b) >= 0.00001f)
        {
            // With no cubic term the derivative is linear. For -4x² + 4x over length 1 the root is
            // 0.5, where the value is 1 although both keys are 0.
            roots[0] = -s.c / (2.0f * s.b);
            rootCount = 1;
        }
        // Roots outside the segment belong to the polynomial but not to the curve; the right end
        // is covered by the key itself.
        for (int r = 0; r < rootCount; ++r)
            if (roots[r] >= 0.0f && roots[r] < length)
                widen(TwoSegmentPolyCurve::Horner(s, roots[r]));
        widen(curve.GetKey(i + 1).value);
    }
}
