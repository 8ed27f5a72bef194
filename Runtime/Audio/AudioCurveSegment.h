#pragma once
// The segment of a distance curve that a value came from, kept so that
// another t inside it is worked out from four coefficients instead of the
// keys: the audio source's curve memos and the manager's records of
// standing sources hold one for each of the pan-level and spread curves.
#include <algorithm>
#include <cmath>

struct AudioCurveSegment
{
    // The curve's key range (t is clamped to it) and the segment inside it.
    float first = 0.0f, last = 0.0f;
    float start = 0.0f, end = 0.0f;
    float coeff[4] = {};
    bool valid = false;  // for a curve of two keys or more that clamps at both ends

    /// The curve's value at t when the clamped t falls in the segment: the
    /// same cubic from the same coefficients as the curve's own evaluation,
    /// bit for bit.
    bool Evaluate(float t, float& outValue) const
    {
        if (!valid)
            return false;
        const float clamped = std::clamp(std::isnan(t) ? first : t, first, last);
        if (!(start <= clamped && clamped < end))
            return false;
        const float u = clamped - start;
        outValue = coeff[3] + (coeff[2] + (coeff[1] + coeff[0] * u) * u) * u;
        return true;
    }
};
