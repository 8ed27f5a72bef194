#include "Runtime/Camera/LightProbes.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Meshes/Renderer.h"

namespace
{
const LightProbes* s_LightProbes = nullptr;

inline float Component(const Vector3f& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

/// How many probes a cell may name: inner corners need a position and
/// coefficients, hull corners a hull ray as well.
struct ProbeLimits
{
    uint32_t inner, hull;
    explicit ProbeLimits(const LightProbes& probes)
        : inner(uint32_t(std::min(probes.positions.size(), probes.coefficients.size()))),
          hull(std::min(inner, uint32_t(probes.hullRays.size())))
    {
    }
};

bool WeighCell(const LightProbes& probes, const ProbeLimits& limits, int cell, const Vector3f& p, Vector4f& w,
               float& outT);

bool IsFinite(const Vector4f& w)
{
    return std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z) && std::isfinite(w.w);
}

/// A flat cell has no weights: the whole weight goes to the real corner
/// nearest the position, which also ends the walk there.
void WeighNearestCorner(const LightProbes& probes, const Tetrahedron& tet, int corners, const Vector3f& p,
                        Vector4f& w)
{
    int nearest = 0;
    float best = SqrMagnitude(p - probes.positions[size_t(tet.indices[0])]);
    for (int k = 1; k < corners; ++k)
    {
        const float distance = SqrMagnitude(p - probes.positions[size_t(tet.indices[k])]);
        if (distance < best)  // a NaN distance never wins
            best = distance, nearest = k;
    }
    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    weights[nearest] = 1.0f;
    w = Vector4f(weights[0], weights[1], weights[2], weights[3]);
}

// Below this sine of the angle between its projected edges a hull face is
// taken as flat: its weights would be a division by (nearly) nothing.
constexpr float kFlatFaceSine = 1e-6f;
}  // namespace

namespace LightProbeMath
{
double CubicRoot(double a, double b, double c)
{
    const double v = a / 3.0;
    const double u = b / 3.0 - v * v;
    const double h = v * v * v - v * b / 2.0 + c / 2.0;
    const double d = u * u * u + h * h;
    if (d >= 0.0)
    {
        double s = std::sqrt(d) - h;
        // With u = 0 and h > 0 this sum cancels to 0 and u / r would be 0 / 0;
        // the other cube root of the pair gives the same real root.
        if (s == 0.0)
            s = -std::sqrt(d) - h;
        if (s == 0.0)
            return -v;
        const double r = s > 0.0 ? std::cbrt(s) : -std::cbrt(-s);
        return -v - u / r + r;
    }
    const double bigR = std::sqrt(-u * u * u);
    // Rounding can push the ratio just past 1.
    const double theta = std::acos(std::clamp(-h / bigR, -1.0, 1.0));
    const double f = std::cbrt(bigR);
    return (f - u / f) * std::cos(theta / 3.0) - v;
}

float QuadraticRoot(float a, float b, float c)
{
    if (std::fabs(a) < 0.00001f)
        return std::fabs(b) > 0.00001f ? -c / b : b;
    const float d = b * b - 4.0f * a * c;
    if (d >= 0.0f)
        return (std::sqrt(d) - b) * (0.5f / a);
    return b;
}

bool GetWeights(const LightProbes& probes, int cell, const Vector3f& p, Vector4f& w, float& outT)
{
    return WeighCell(probes, ProbeLimits(probes), cell, p, w, outT);
}
}  // namespace LightProbeMath

namespace
{
bool WeighCell(const LightProbes& probes, const ProbeLimits& limits, int cell, const Vector3f& p, Vector4f& w,
               float& outT)
{
    using LightProbeMath::CubicRoot;
    using LightProbeMath::QuadraticRoot;
    const Tetrahedron& tet = probes.tetrahedra[size_t(cell)];
    const float* m = tet.matrix;
    w = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    if (tet.indices[3] >= 0)
    {
        // Unsigned: a negative index fails too.
        if (uint32_t(tet.indices[0]) >= limits.inner || uint32_t(tet.indices[1]) >= limits.inner ||
            uint32_t(tet.indices[2]) >= limits.inner || uint32_t(tet.indices[3]) >= limits.inner)
            return false;
        const Vector3f d = p - probes.positions[size_t(tet.indices[3])];
        w.x = m[0] * d.x + m[3] * d.y + m[6] * d.z;
        w.y = m[1] * d.x + m[4] * d.y + m[7] * d.z;
        w.z = m[2] * d.x + m[5] * d.y + m[8] * d.z;
        w.w = 1.0f - w.x - w.y - w.z;
        // The matrix comes with the data: one made from a flat cell holds
        // infinities, or nothing that weighs a position.
        if (!IsFinite(w))
            WeighNearestCorner(probes, tet, 4, p, w);
        return true;
    }

    if (uint32_t(tet.indices[0]) >= limits.hull || uint32_t(tet.indices[1]) >= limits.hull ||
        uint32_t(tet.indices[2]) >= limits.hull)
        return false;
    const Vector3f& v0 = probes.positions[size_t(tet.indices[0])];
    const Vector3f& v1 = probes.positions[size_t(tet.indices[1])];
    const Vector3f& v2 = probes.positions[size_t(tet.indices[2])];
    const float s = Dot(p - v0, Cross(v2 - v0, v1 - v0));
    outT = s;
    if (s < 0.0f)
    {
        // On the inner side of the hull face: the walk goes back inside.
        w.w = -1.0f;
        return true;
    }

    const float ca = m[0] * p.x + m[3] * p.y + m[6] * p.z + m[9];
    const float cb = m[1] * p.x + m[4] * p.y + m[7] * p.z + m[10];
    const float cc = m[2] * p.x + m[5] * p.y + m[8] * p.z + m[11];
    const float t = tet.indices[3] == -1 ? float(CubicRoot(ca, cb, cc)) : QuadraticRoot(ca, cb, cc);
    outT = t;

    const Vector3f a = v0 + t * probes.hullRays[size_t(tet.indices[0])];
    const Vector3f b = v1 + t * probes.hullRays[size_t(tet.indices[1])];
    const Vector3f c = v2 + t * probes.hullRays[size_t(tet.indices[2])];
    const Vector3f n = Cross(b - a, c - a);
    const float nx = std::fabs(n.x), ny = std::fabs(n.y), nz = std::fabs(n.z);
    int i0, i1;  // the two kept axes
    if (nx >= ny && nx >= nz)
        i0 = 1, i1 = 2;
    else if (ny >= nx && ny >= nz)
        i0 = 0, i1 = 2;
    else
        i0 = 0, i1 = 1;
    const float ax = Component(a, i0), ay = Component(a, i1);
    const float e1x = Component(b, i0) - ax, e1y = Component(b, i1) - ay;
    const float e2x = Component(c, i0) - ax, e2y = Component(c, i1) - ay;
    const float px = Component(p, i0) - ax, py = Component(p, i1) - ay;
    const float det = e1x * e2y - e2x * e1y;
    const float edges = std::sqrt((e1x * e1x + e1y * e1y) * (e2x * e2x + e2y * e2y));
    // Written so that a NaN anywhere counts as flat too.
    if (!(std::fabs(det) > kFlatFaceSine * edges))
    {
        WeighNearestCorner(probes, tet, 3, p, w);
        return true;
    }
    const float w1 = (px * e2y - e2x * py) / det;
    const float w2 = (e1x * py - px * e1y) / det;
    w.x = 1.0f - w1 - w2;
    w.y = w1;
    w.z = w2;
    w.w = 0.0f;
    if (!IsFinite(w))
        WeighNearestCorner(probes, tet, 3, p, w);
    return true;
}
}  // namespace

namespace LightProbeMath
{
int FindTetrahedron(const LightProbes& probes, int start, const Vector3f& p, Vector4f& w, float& outT,
                    bool& outValid)
{
    const int n = int(probes.tetrahedra.size());
    int c = start < 0 || start >= n ? 0 : start;
    int previous = -1, beforePrevious = -1;
    int weighed = c;
    const ProbeLimits limits(probes);
    outValid = false;
    for (int step = 0; step < n; ++step)
    {
        weighed = c;
        outValid = WeighCell(probes, limits, c, p, w, outT);
        if (!outValid)
            break;
        if (w.x >= 0.0f && w.y >= 0.0f && w.z >= 0.0f && w.w >= 0.0f)
            break;
        if (c == beforePrevious)
            break;
        const int32_t* nb = probes.tetrahedra[size_t(c)].neighbors;
        int next;
        if (w.x < w.y && w.x < w.z && w.x < w.w)
            next = nb[0];
        else if (w.y < w.z && w.y < w.w)
            next = nb[1];
        else if (w.z < w.w)
            next = nb[2];
        else
            next = nb[3];
        if (next < 0 || next >= n)
            break;
        beforePrevious = previous;
        previous = c;
        c = next;
    }
    // The step limit leaves c on a cell never weighed.
    return weighed;
}
}  // namespace LightProbeMath

void InterpolateLightProbes(const LightProbes* probes, const Vector3f& position, Renderer* renderer,
                            float outSH[27], int& tetrahedron, Vector4f& outWeights, float& outT)
{
    std::fill(outSH, outSH + 27, 0.0f);
    const int n = probes != nullptr ? int(probes->tetrahedra.size()) : 0;
    if (n == 0)
    {
        tetrahedron = -1;
        outWeights = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    if ((tetrahedron < 0 || tetrahedron >= n) && renderer != nullptr)
        tetrahedron = renderer->GetLightProbeCache();

    bool valid = false;
    tetrahedron = LightProbeMath::FindTetrahedron(*probes, tetrahedron, position, outWeights, outT, valid);
    if (renderer != nullptr)
        renderer->GetLightProbeCache() = tetrahedron;
    if (!valid)
    {
        outWeights = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }

    const Tetrahedron& tet = probes->tetrahedra[size_t(tetrahedron)];
    const float weights[4] = {outWeights.x, outWeights.y, outWeights.z, outWeights.w};
    const int corners = tet.indices[3] >= 0 ? 4 : 3;
    for (int k = 0; k < corners; ++k)
    {
        const float* sh = probes->coefficients[size_t(tet.indices[k])].sh;
        for (int i = 0; i < 27; ++i)
            outSH[i] += weights[k] * sh[i];
    }
}

void LightProbes::Interpolate(const Vector3f& position, int& tetrahedron, float outSH[27]) const
{
    Vector4f weights;
    float t = 0.0f;
    InterpolateLightProbes(this, position, nullptr, outSH, tetrahedron, weights, t);
}

const LightProbes* GetLightProbes()
{
    return s_LightProbes;
}

void SetLightProbes(const LightProbes* probes)
{
    s_LightProbes = probes;
    InstallLightProbeSampler(probes);
}
