#pragma once
// Builds light-probe sets the way a baking tool would: inner cells from a
// tetrahedralisation, hull cells over its boundary faces, hull rays and the
// per-cell matrices, all in double precision.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "Runtime/Camera/LightProbes.h"

namespace LightProbeFixtures
{
struct D3
{
    double x, y, z;
};
inline D3 ToD(const Vector3f& v) { return {v.x, v.y, v.z}; }
inline D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 Add(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3 Scale(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double DotD(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 CrossD(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline D3 Normalized(D3 a)
{
    const double l = std::sqrt(DotD(a, a));
    return l > 0.0 ? Scale(a, 1.0 / l) : a;
}

/// Fills tetrahedra and hull rays of probes from the inner cells given as
/// corner lists; probes.positions must be set.
inline void Build(LightProbes& probes, const std::vector<std::array<int, 4>>& cells)
{
    const auto& pos = probes.positions;
    auto key = [](std::array<int, 3> f) { std::sort(f.begin(), f.end()); return f; };
    std::map<std::array<int, 3>, std::pair<int, int>> faces;  // face -> (cell, opposite corner)
    probes.tetrahedra.assign(cells.size(), Tetrahedron());
    for (size_t c = 0; c < cells.size(); ++c)
    {
        Tetrahedron& t = probes.tetrahedra[c];
        for (int k = 0; k < 4; ++k)
            t.indices[k] = cells[c][k];
        const D3 v3 = ToD(pos[cells[c][3]]);
        const D3 a = Sub(ToD(pos[cells[c][0]]), v3), b = Sub(ToD(pos[cells[c][1]]), v3),
                 d = Sub(ToD(pos[cells[c][2]]), v3);
        // Inverse of the column matrix [a b d]: rows are the cross products over the determinant.
        const double det = DotD(a, CrossD(b, d));
        const D3 r0 = Scale(CrossD(b, d), 1.0 / det), r1 = Scale(CrossD(d, a), 1.0 / det),
                 r2 = Scale(CrossD(a, b), 1.0 / det);
        const D3 rows[3] = {r0, r1, r2};
        for (int i = 0; i < 3; ++i)
        {
            t.matrix[0 + i] = float(rows[i].x);
            t.matrix[3 + i] = float(rows[i].y);
            t.matrix[6 + i] = float(rows[i].z);
        }
        for (int k = 0; k < 4; ++k)
        {
            std::array<int, 3> f{};
            for (int j = 0, m = 0; j < 4; ++j)
                if (j != k)
                    f[m++] = cells[c][j];
            auto [it, fresh] = faces.emplace(key(f), std::make_pair(int(c), k));
            if (!fresh)
            {
                t.neighbors[k] = it->second.first;
                probes.tetrahedra[size_t(it->second.first)].neighbors[it->second.second] = int(c);
                it->second.first = -1;
            }
        }
    }

    // Boundary faces become hull cells, wound so that the face normal
    // (V2 - V0) x (V1 - V0) points outwards.
    struct Hull
    {
        std::array<int, 3> v;
        int inner;
        D3 normal;
    };
    std::vector<Hull> hulls;
    for (const auto& [f, owner] : faces)
    {
        if (owner.first < 0)
            continue;
        const auto& cell = cells[size_t(owner.first)];
        std::array<int, 3> v{};
        for (int j = 0, m = 0; j < 4; ++j)
            if (j != owner.second)
                v[m++] = cell[j];
        const D3 p0 = ToD(pos[v[0]]);
        D3 n = CrossD(Sub(ToD(pos[v[2]]), p0), Sub(ToD(pos[v[1]]), p0));
        if (DotD(Sub(ToD(pos[cell[owner.second]]), p0), n) > 0.0)
        {
            std::swap(v[1], v[2]);
            n = Scale(n, -1.0);
        }
        probes.tetrahedra[size_t(owner.first)].neighbors[owner.second] = int(cells.size() + hulls.size());
        hulls.push_back({v, owner.first, Normalized(n)});
    }
    std::vector<D3> rays(pos.size(), D3{0, 0, 0});
    for (const Hull& h : hulls)
        for (int v : h.v)
            rays[size_t(v)] = Add(rays[size_t(v)], h.normal);
    probes.hullRays.resize(pos.size());
    for (size_t i = 0; i < pos.size(); ++i)
    {
        const D3 r = Normalized(rays[i]);
        probes.hullRays[i] = Vector3f(float(r.x), float(r.y), float(r.z));
    }

    std::map<std::pair<int, int>, std::vector<int>> edges;
    for (size_t h = 0; h < hulls.size(); ++h)
        for (int j = 0; j < 3; ++j)
        {
            const int a = hulls[h].v[(j + 1) % 3], b = hulls[h].v[(j + 2) % 3];
            edges[{std::min(a, b), std::max(a, b)}].push_back(int(h));
        }
    for (size_t h = 0; h < hulls.size(); ++h)
    {
        Tetrahedron t;
        const auto& v = hulls[h].v;
        for (int j = 0; j < 3; ++j)
        {
            t.indices[j] = v[j];
            const int a = v[(j + 1) % 3], b = v[(j + 2) % 3];
            for (int other : edges[{std::min(a, b), std::max(a, b)}])
                if (other != int(h))
                    t.neighbors[j] = int(cells.size()) + other;
        }
        t.neighbors[3] = hulls[h].inner;
        // f(t) = (P - V0(t)) . ((V1(t) - V0(t)) x (V2(t) - V0(t))) with Vk(t) = Vk + t Hk.
        const D3 v0 = ToD(pos[v[0]]), h0 = ToD(probes.hullRays[v[0]]);
        const D3 e1 = Sub(ToD(pos[v[1]]), v0), e2 = Sub(ToD(pos[v[2]]), v0);
        const D3 g1 = Sub(ToD(probes.hullRays[v[1]]), h0), g2 = Sub(ToD(probes.hullRays[v[2]]), h0);
        const D3 n0 = CrossD(e1, e2), n1 = Add(CrossD(e1, g2), CrossD(g1, e2)), n2 = CrossD(g1, g2);
        const double a3 = -DotD(h0, n2);
        // Rows: t^2, t^1, t^0 coefficients as (P part, constant).
        D3 rowP[3] = {n2, n1, n0};
        double rowK[3] = {-DotD(v0, n2) - DotD(h0, n1), -DotD(v0, n1) - DotD(h0, n0), -DotD(v0, n0)};
        double scale = 1.0;
        if (std::fabs(a3) > 1e-6)
        {
            t.indices[3] = -1;
            scale = 1.0 / a3;
        }
        else
            t.indices[3] = -2;
        for (int i = 0; i < 3; ++i)
        {
            t.matrix[0 + i] = float(rowP[i].x * scale);
            t.matrix[3 + i] = float(rowP[i].y * scale);
            t.matrix[6 + i] = float(rowP[i].z * scale);
            t.matrix[9 + i] = float(rowK[i] * scale);
        }
        probes.tetrahedra.push_back(t);
    }
}

/// A grid of nx x ny x nz unit cubes, six cells each (split along the main
/// diagonal, so neighbouring cubes share faces), with coefficients a linear
/// function of the probe position: barycentric blending reproduces it exactly.
inline void Grid(LightProbes& probes, int nx, int ny, int nz, bool withHull = true)
{
    auto id = [&](int i, int j, int k) { return (k * (ny + 1) + j) * (nx + 1) + i; };
    probes.positions.clear();
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i)
                probes.positions.emplace_back(float(i), float(j), float(k));
    probes.coefficients.resize(probes.positions.size());
    for (size_t p = 0; p < probes.positions.size(); ++p)
        for (int c = 0; c < 27; ++c)
        {
            const Vector3f& v = probes.positions[p];
            probes.coefficients[p].sh[c] = 0.5f + 0.25f * float(c % 5) * v.x - 0.125f * float(c % 3) * v.y + 0.0625f * float(c % 7) * v.z;
        }
    std::vector<std::array<int, 4>> cells;
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                for (const auto& perm : perms)
                {
                    int c[3] = {i, j, k};
                    std::array<int, 4> cell{};
                    cell[0] = id(c[0], c[1], c[2]);
                    for (int s = 0; s < 3; ++s)
                    {
                        ++c[perm[s]];
                        cell[size_t(s + 1)] = id(c[0], c[1], c[2]);
                    }
                    cells.push_back(cell);
                }
    Build(probes, cells);
    if (!withHull)
    {
        const int inner = int(cells.size());
        probes.tetrahedra.resize(size_t(inner));
        for (Tetrahedron& t : probes.tetrahedra)
            for (int32_t& nb : t.neighbors)
                if (nb >= inner)
                    nb = -1;
    }
}

/// The linear function Grid stores, at any point.
inline float GridCoefficient(const Vector3f& v, int c)
{
    return 0.5f + 0.25f * float(c % 5) * v.x - 0.125f * float(c % 3) * v.y + 0.0625f * float(c % 7) * v.z;
}
}  // namespace LightProbeFixtures
