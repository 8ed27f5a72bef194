/*
 * Works component by component on plain float arrays, which the caller owns and which must hold
 * three floats. The output of Copy through Lerp may be one of the inputs, since no component reads
 * another. The planar helpers ignore y, and the Sqr variants return squared distances, so a limit
 * compared with them must be squared as well.
 */
#pragma once
// Small vector helpers of the navigation core over float[3] (x, y, z), y up.
// Two-dimensional tests work on the xz plane.
#include <cmath>

namespace navmath
{
inline void Copy(float* d, const float* a) { d[0] = a[0]; d[1] = a[1]; d[2] = a[2]; }
inline void Set(float* d, float x, float y, float z) { d[0] = x; d[1] = y; d[2] = z; }
inline void Sub(float* d, const float* a, const float* b) { d[0] = a[0] - b[0]; d[1] = a[1] - b[1]; d[2] = a[2] - b[2]; }
inline void Add(float* d, const float* a, const float* b) { d[0] = a[0] + b[0]; d[1] = a[1] + b[1]; d[2] = a[2] + b[2]; }
inline void Mad(float* d, const float* a, const float* b, float s)
{
    d[0] = a[0] + b[0] * s; d[1] = a[1] + b[1] * s; d[2] = a[2] + b[2] * s;
}
inline void Lerp(float* d, const float* a, const float* b, float t)
{
    d[0] = a[0] + (b[0] - a[0]) * t; d[1] = a[1] + (b[1] - a[1]) * t; d[2] = a[2] + (b[2] - a[2]) * t;
}
inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float DistSqr(const float* a, const float* b)
{
    const float x = b[0] - a[0], y = b[1] - a[1], z = b[2] - a[2];
    return x * x + y * y + z * z;
}
inline float Dist(const float* a, const float* b) { return std::sqrt(DistSqr(a, b)); }
inline float Dist2DSqr(const float* a, const float* b)
{
    const float x = b[0] - a[0], z = b[2] - a[2];
    return x * x + z * z;
}
inline float Dist2D(const float* a, const float* b) { return std::sqrt(Dist2DSqr(a, b)); }
inline bool Equal(const float* a, const float* b)
{
    // Points closer than 1/16384 are one point.
    return DistSqr(a, b) < (1.0f / 16384.0f) * (1.0f / 16384.0f);
}
/// Twice the signed area of the triangle a, b, c on the xz plane; positive
/// when c lies to the right of a→b, looking down.
inline float TriArea2D(const float* a, const float* b, const float* c)
{
    // With x and z given as pairs, a (0, 0), b (0, 1) and c (1, 0) yield 1 * 1 - 0 * 0 = 1, which
    // is positive.
    const float abx = b[0] - a[0], abz = b[2] - a[2];
    const float acx = c[0] - a[0], acz = c[2] - a[2];
    return acx * abz - abx * acz;
}
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

/// The point of segment p→q nearest to pt on the xz plane: squared
/// distance and parameter.
inline float DistancePtSegSqr2D(const float* pt, const float* p, const float* q, float& t)
{
    const float pqx = q[0] - p[0], pqz = q[2] - p[2];
    float dx = pt[0] - p[0], dz = pt[2] - p[2];
    const float d = pqx * pqx + pqz * pqz;
    // Dividing the projection by the squared length makes it 0 at p and 1 at q. When p and q
    // coincide on the plane both are 0, so t stays 0 and the distance is the one to p.
    t = pqx * dx + pqz * dz;
    if (d > 0)
        t /= d;
    t = Clamp(t, 0.0f, 1.0f);
    dx = p[0] + t * pqx - pt[0];
    dz = p[2] + t * pqz - pt[2];
    return dx * dx + dz * dz;
}

/// Whether pt lies inside the convex polygon (xz plane, boundary included).
inline bool PointInPolygon(const float* pt, const float* verts, int count)
{
    // Each edge crossed by a ray towards +x flips the result, so an odd count means inside.
    // Comparing z with > on both ends counts a shared corner once and skips level edges, which
    // also keeps the division away from a zero height difference.
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++)
    {
        const float* vi = &verts[i * 3];
        const float* vj = &verts[j * 3];
        if (((vi[2] > pt[2]) != (vj[2] > pt[2])) &&
            (pt[0] < (vj[0] - vi[0]) * (pt[2] - vi[2]) / (vj[2] - vi[2]) + vi[0]))
            inside = !inside;
    }
    return inside;
}

/// Height on triangle a, b, c at p (xz) when p lies inside with the given
/// tolerances.
inline bool ClosestHeightPointTriangle(const float* p, const float* a, const float* b, const float* c, float& h)
{
    float v0[3], v1[3], v2[3];
    Sub(v0, c, a);
    Sub(v1, b, a);
    Sub(v2, p, a);
    const float dot00 = v0[0] * v0[0] + v0[2] * v0[2];
    const float dot01 = v0[0] * v1[0] + v0[2] * v1[2];
    const float dot02 = v0[0] * v2[0] + v0[2] * v2[2];
    const float dot11 = v1[0] * v1[0] + v1[2] * v1[2];
    const float dot12 = v1[0] * v2[0] + v1[2] * v2[2];
    // Barycentric coordinates on the xz plane: u weighs c, v weighs b and a takes the rest. denom
    // is 0 for a triangle with no area in plan, such as a vertical one, and h is then left alone.
    const float denom = dot00 * dot11 - dot01 * dot01;
    if (denom == 0.0f || !std::isfinite(denom))
        return false;
    const float inv = 1.0f / denom;
    const float u = (dot11 * dot02 - dot01 * dot12) * inv;
    const float v = (dot00 * dot12 - dot01 * dot02) * inv;
    // The tolerance lets a point on an edge shared by two triangles pass in spite of rounding.
    const float eps = 1e-4f;
    if (u >= -eps && v >= -eps && (u + v) <= 1.0f + eps)
    {
        h = a[1] + v0[1] * u + v1[1] * v;
        return true;
    }
    return false;
}

/// The point of triangle a, b, c nearest to p (3D).
inline void ClosestPtPointTriangle(float* closest, const float* p, const float* a, const float* b, const float* c)
{
    float ab[3], ac[3], ap[3];
    Sub(ab, b, a);
    Sub(ac, c, a);
    Sub(ap, p, a);
    // Tests the regions around the triangle in turn: corner a, corner b, edge ab, corner c, edge
    // ac, edge bc. Each test relies on the earlier ones having failed; a point that passes them
    // all projects inside the face.
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) { Copy(closest, a); return; }
    float bp[3];
    Sub(bp, p, b);
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) { Copy(closest, b); return; }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
    {
        const float v = d1 / (d1 - d3);
        Mad(closest, a, ab, v);
        return;
    }
    float cp[3];
    Sub(cp, p, c);
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) { Copy(closest, c); return; }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
    {
        const float w = d2 / (d2 - d6);
        Mad(closest, a, ac, w);
        return;
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
    {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        float bc[3];
        Sub(bc, c, b);
        Mad(closest, b, bc, w);
        return;
    }
    const float denom = 1.0f / (va + vb + vc);
    const float v = vb * denom, w = vc * denom;
    closest[0] = a[0] + ab[0] * v + ac[0] * w;
    closest[1] = a[1] + ab[1] * v + ac[1] * w;
    closest[2] = a[2] + ab[2] * v + ac[2] * w;
}

inline bool OverlapBounds(const float* amin, const float* amax, const float* bmin, const float* bmax)
{
    return !(amin[0] > bmax[0] || amax[0] < bmin[0] || amin[1] > bmax[1] || amax[1] < bmin[1] ||
             amin[2] > bmax[2] || amax[2] < bmin[2]);
}

inline unsigned NextPow2(unsigned v)
{
    // Filling the bits below the highest one and adding 1 gives the next power: 5 becomes 4, then
    // 7, then 8. The decrement keeps 8 at 8. An input of 0 wraps around and gives 0.
    v--;
    v |= v >> 1; v |= v >> 2; v |= v >> 4; v |= v >> 8; v |= v >> 16;
    return v + 1;
}

// Rounds down: 10 gives 3, and both 0 and 1 give 0.
inline unsigned Log2(unsigned v)
{
    unsigned r = 0;
    while (v > 1) { v >>= 1; ++r; }
    return r;
}
}
