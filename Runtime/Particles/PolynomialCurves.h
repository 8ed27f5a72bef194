#pragma once
// Polynomial forms of particle curves. A curve of up to three keys over
// 0..1 becomes two cubic segments (TwoSegmentPolyCurve), so that evaluating
// it per particle costs one branch and three multiply-adds instead of a key
// search; a curve of up to eight segments becomes a PiecewisePolyCurve with
// prefix integrals, so that integrals and double integrals of the curve
// (displacement from velocity, velocity and displacement from force) come
// in closed form.
//
// Coefficients a, b, c, d give ((a·x + b)·x + c)·x + d at the local time x
// of their segment. Both types are plain words; the integrate operations
// rewrite them in place, so callers integrate copies.
#include <cstdint>

#include "Runtime/Math/AnimationCurve.h"

struct PolySegment
{
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;
};

/// Ten 32-bit words: segment 0 for t ≤ splitTime, segment 1 at t - splitTime
/// beyond it.
struct TwoSegmentPolyCurve
{
    PolySegment segments[2];
    float splitTime = 1.0f;
    float integralAtSplit = 0.0f;  // filled by DoubleIntegrate: segment 0's integral at splitTime

    /// At most three keys, and with two or more the first within 0.0001 of
    /// time 0 and the last within 0.0001 of time 1.
    static bool Fits(const AnimationCurve& curve);
    /// Rebuilds from the curve with every coefficient times scale; false,
    /// leaving the form cleared, when the curve does not fit.
    bool Build(const AnimationCurve& curve, float scale);

    float Evaluate(float t) const
    {
        if (t <= splitTime)
            return Horner(segments[0], t);
        return Horner(segments[1], t - splitTime);
    }

    /// Coefficients become a/4, b/3, c/2, d (see EvaluateIntegrated).
    void Integrate();
    /// Coefficients become a/20, b/12, c/6, d/2, and integralAtSplit is set.
    void DoubleIntegrate();
    /// The integral from 0 to t of an Integrate()d form.
    float EvaluateIntegrated(float t) const;
    /// The double integral from 0 to t of a DoubleIntegrate()d form.
    float EvaluateDoubleIntegrated(float t) const;

    static float Horner(const PolySegment& s, float x) { return ((s.a * x + s.b) * x + s.c) * x + s.d; }
};
static_assert(sizeof(TwoSegmentPolyCurve) == 10 * 4, "ten 32-bit words");

/// 57 words: up to eight segments, segment i covering (E[i-1], E[i]] with
/// E[-1] = 0; the last segment ends at 1.01, just past 1.
struct PiecewisePolyCurve
{
    static constexpr int kMaxSegments = 8;
    static constexpr float kLastEndTime = 1.01f;

    PolySegment segments[kMaxSegments];
    float integrals[kMaxSegments] = {};        // F[i]: the integral up to segment i's start
    float doubleIntegrals[kMaxSegments] = {};  // G[i]: the double integral up to segment i's start
    float endTimes[kMaxSegments] = {};         // E[i]
    int32_t segmentCount = 0;

    /// keys + (1 if the last key is not at 1) - (1 if the first is at 0)
    /// below 9. A curve without keys fits (a constant 0).
    static bool Fits(const AnimationCurve& curve);
    /// Rebuilds from the curve, coefficients times scale. A curve that does
    /// not fit keeps its first eight segments.
    void Build(const AnimationCurve& curve, float scale);

    void Integrate();
    void DoubleIntegrate();
    /// 1.0 past the last end time.
    float EvaluateIntegrated(float t) const;
    float EvaluateDoubleIntegrated(float t) const;

    /// The first segment from 0 upward whose end is not below t; -1 past the last.
    int FindSegment(float t) const;
    float SegmentStart(int i) const { return i == 0 ? 0.0f : endTimes[i - 1]; }
};
static_assert(sizeof(PiecewisePolyCurve) == 57 * 4, "57 32-bit words");

/// The Hermite cubic between keys left and right of the curve, in time
/// relative to the left key (stepped segments hold the left value).
PolySegment HermiteSegment(const AnimationCurve& curve, int left, int right);

/// The real roots of a·x³ + b·x² + c·x + d: Cardano's method in double
/// precision while |a| ≥ 0.0001, then the quadratic that remains; a
/// quadratic (or linear) equation below that, whose leading terms count
/// only above 0.00001. Returns how many roots were written (0 to 3).
int SolveCubic(float a, float b, float c, float d, float outRoots[3]);

/// Widens [ioMin, ioMax] by every value the curve takes between its first
/// and last key: the keys and the interior extrema of each segment.
void WidenByCurveValueRange(const AnimationCurve& curve, float& ioMin, float& ioMax);
