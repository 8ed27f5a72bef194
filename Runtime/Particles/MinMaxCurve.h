#pragma once
// MinMaxCurve: an animatable particle value. A small state number chooses
// between a constant, a curve, a random pick between two curves and a
// random pick between two constants; the random input r comes from the
// caller, so a value can stay fixed per particle or vary per emission.
//
// Both curves keep a two-segment polynomial cache (PolynomialCurves.h) with
// the scalar folded in. The caches are always built, but evaluation uses
// them only when the optimized flag is set, which happens only when the
// curve is read from a file and both curves fit the form.
//
// Not thread-safe: evaluation without the caches writes the AnimationCurve
// evaluation caches, so a curve belongs to one particle system.
#include <cstdint>
#include <utility>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Particles/PolynomialCurves.h"

enum MinMaxCurveState : int16_t
{
    kMinMaxCurveScalar = 0,
    kMinMaxCurveCurve = 1,
    kMinMaxCurveTwoCurves = 2,
    kMinMaxCurveTwoConstants = 3,
};

class MinMaxCurve
{
public:
    /// Constant 1: max curve keys (0, 1) and (1, 1), min curve (0, 0) and
    /// (1, 0), caches built, not optimized.
    MinMaxCurve();

    /// The value at normalized time t for random input r in [0, 1].
    float Evaluate(float t, float r) const;

    /// Rebuilds both caches with the current scalar; true when both used
    /// curves fit the two-segment form. Does not touch the optimized flag.
    bool BuildCurves();
    /// The read transfer's ending: the caches rebuilt, and the flag set to
    /// BuildCurves' result.
    void BuildCurvesAfterRead() { m_Optimized = BuildCurves(); }

    /// (min, max) over every value the curve can produce.
    std::pair<float, float> GetRange() const;
    /// (min, max) of the integral from 0 to t of the used curves, t in [0, 1].
    std::pair<float, float> GetIntegralRange() const;
    /// (min, max) of the double integral, sampled at t = 0.05, 0.10 ... 1.0.
    std::pair<float, float> GetDoubleIntegralRange() const;
    /// True when every used curve fits PiecewisePolyCurve.
    bool FitsPiecewiseForm() const;
    /// The max curve and (states 2 and 3) the min curve, else the max curve
    /// again, as piecewise forms scaled by the scalar.
    void BuildPiecewisePair(PiecewisePolyCurve& outMax, PiecewisePolyCurve& outMin) const;
    /// True in states 2 and 3, where the min curve is used.
    bool UsesMinCurve() const
    {
        return m_MinMaxState == kMinMaxCurveTwoCurves || m_MinMaxState == kMinMaxCurveTwoConstants;
    }

    float GetScalar() const { return m_Scalar; }
    void SetScalar(float scalar) { m_Scalar = scalar; }
    int16_t GetState() const { return m_MinMaxState; }
    void SetState(int16_t state) { m_MinMaxState = state; }
    bool IsOptimized() const { return m_Optimized; }
    AnimationCurve& GetMaxCurve() { return m_MaxCurve; }
    AnimationCurve& GetMinCurve() { return m_MinCurve; }
    const AnimationCurve& GetMaxCurve() const { return m_MaxCurve; }
    const AnimationCurve& GetMinCurve() const { return m_MinCurve; }
    const TwoSegmentPolyCurve& GetMaxCache() const { return m_MaxCache; }
    const TwoSegmentPolyCurve& GetMinCache() const { return m_MinCache; }

private:
    TwoSegmentPolyCurve m_MaxCache;  // the max curve times the scalar
    TwoSegmentPolyCurve m_MinCache;  // the min curve (the max curve in states 0 and 1) times the scalar

public:
    // The stored fields, in memory order after the caches.
    float m_Scalar = 1.0f;                          // "scalar"
    int16_t m_MinMaxState = kMinMaxCurveScalar;     // "minMaxState"
    bool m_Optimized = false;
    // mutable: the general path's evaluation writes the curves' caches.
    mutable AnimationCurve m_MaxCurve;              // "maxCurve"
    mutable AnimationCurve m_MinCurve;              // "minCurve"
};

/// A missing first key reads as 0, as AnimationCurve::Evaluate gives 0 for
/// a curve without keys.
float FirstKeyValue(const AnimationCurve& curve);
