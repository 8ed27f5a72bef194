// The 16 index strips of a 17 x 17 patch, one per edge mask. A set mask bit
// draws that edge at full resolution with the interior quads; a clear bit
// stitches it to a neighbour one level coarser: every second edge vertex is
// skipped, and fans close the gap against the line one step inside.
#include <array>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Meshes/TriangleStrips.h"
#include "Runtime/Terrain/TerrainQuadTree.h"

namespace
{
constexpr uint32_t V(int x, int z)
{
    return uint32_t(x * terrain::kPatchVertexSide + z);
}

struct Triangle
{
    uint32_t a, b, c;
};

void Emit(std::vector<uint32_t>& out, Triangle t)
{
    out.push_back(t.a);
    out.push_back(t.b);
    out.push_back(t.c);
}

void EmitStitchedEdges(int mask, std::vector<uint32_t>& out)
{
    for (int k = 2; k <= 12; k += 2)
    {
        if ((mask & terrain::kEdgeLeft) == 0)
        {
            auto E = [](int n) { return V(0, n); };
            auto I = [](int n) { return V(1, n); };
            Emit(out, {I(k), E(k), I(k + 1)});
            Emit(out, {E(k), E(k + 2), I(k + 1)});
            Emit(out, {E(k + 2), I(k + 2), I(k + 1)});
        }
    }
    for (int k = 2; k <= 12; k += 2)
    {
        if ((mask & terrain::kEdgeRight) == 0)
        {
            auto E = [](int n) { return V(16, n); };
            auto I = [](int n) { return V(15, n); };
            Emit(out, {I(k), I(k + 1), E(k)});
            Emit(out, {E(k), I(k + 1), E(k + 2)});
            Emit(out, {E(k + 2), I(k + 1), I(k + 2)});
        }
    }
    for (int k = 2; k <= 12; k += 2)
    {
        if ((mask & terrain::kEdgeTop) == 0)
        {
            auto E = [](int n) { return V(n, 16); };
            auto I = [](int n) { return V(n, 15); };
            Emit(out, {E(k), I(k + 1), I(k)});
            Emit(out, {I(k + 1), E(k), E(k + 2)});
            Emit(out, {E(k + 2), I(k + 2), I(k + 1)});
        }
    }
    for (int k = 2; k <= 12; k += 2)
    {
        if ((mask & terrain::kEdgeBottom) == 0)
        {
            auto E = [](int n) { return V(n, 0); };
            auto I = [](int n) { return V(n, 1); };
            Emit(out, {E(k), I(k), I(k + 1)});
            Emit(out, {I(k + 1), E(k + 2), E(k)});
            Emit(out, {E(k + 2), I(k + 1), I(k + 2)});
        }
    }
}

/// A corner between a side edge (left or right) and an end edge (top or
/// bottom), with its triangles for each way its edges can be stitched.
struct Corner
{
    int sideBit;
    int endBit;
    std::array<Triangle, 4> bothStitched;
    std::array<Triangle, 3> endStitched;   // only the top or bottom edge
    std::array<Triangle, 3> sideStitched;  // only the left or right edge
};

const Corner kCorners[4] = {
    // top-left
    {terrain::kEdgeLeft, terrain::kEdgeTop,
     {{{V(0, 14), V(1, 15), V(1, 14)}, {V(1, 15), V(2, 16), V(2, 15)}, {V(0, 16), V(1, 15), V(0, 14)},
       {V(2, 16), V(1, 15), V(0, 16)}}},
     {{{V(0, 16), V(1, 15), V(0, 15)}, {V(1, 15), V(2, 16), V(2, 15)}, {V(2, 16), V(1, 15), V(0, 16)}}},
     {{{V(1, 15), V(1, 14), V(0, 14)}, {V(0, 16), V(1, 15), V(0, 14)}, {V(1, 15), V(0, 16), V(1, 16)}}}},
    // top-right
    {terrain::kEdgeRight, terrain::kEdgeTop,
     {{{V(15, 15), V(16, 14), V(15, 14)}, {V(14, 16), V(15, 15), V(14, 15)}, {V(15, 15), V(16, 16), V(16, 14)},
       {V(15, 15), V(14, 16), V(16, 16)}}},
     {{{V(15, 15), V(16, 16), V(16, 15)}, {V(14, 16), V(15, 15), V(14, 15)}, {V(15, 15), V(14, 16), V(16, 16)}}},
     {{{V(15, 14), V(15, 15), V(16, 14)}, {V(15, 15), V(16, 16), V(16, 14)}, {V(16, 16), V(15, 15), V(15, 16)}}}},
    // bottom-left
    {terrain::kEdgeLeft, terrain::kEdgeBottom,
     {{{V(1, 1), V(0, 2), V(1, 2)}, {V(2, 0), V(1, 1), V(2, 1)}, {V(1, 1), V(0, 0), V(0, 2)},
       {V(1, 1), V(2, 0), V(0, 0)}}},
     {{{V(1, 1), V(0, 0), V(0, 1)}, {V(2, 0), V(1, 1), V(2, 1)}, {V(1, 1), V(2, 0), V(0, 0)}}},
     {{{V(1, 2), V(1, 1), V(0, 2)}, {V(1, 1), V(0, 0), V(0, 2)}, {V(0, 0), V(1, 1), V(1, 0)}}}},
    // bottom-right
    {terrain::kEdgeRight, terrain::kEdgeBottom,
     {{{V(16, 2), V(15, 1), V(15, 2)}, {V(15, 1), V(14, 0), V(14, 1)}, {V(16, 0), V(15, 1), V(16, 2)},
       {V(14, 0), V(15, 1), V(16, 0)}}},
     {{{V(16, 0), V(15, 1), V(16, 1)}, {V(15, 1), V(14, 0), V(14, 1)}, {V(14, 0), V(15, 1), V(16, 0)}}},
     {{{V(15, 1), V(15, 2), V(16, 2)}, {V(16, 0), V(15, 1), V(16, 2)}, {V(15, 1), V(16, 0), V(15, 0)}}}},
};

void EmitCorners(int mask, std::vector<uint32_t>& out)
{
    for (const Corner& corner : kCorners)
    {
        const bool sideFull = (mask & corner.sideBit) != 0;
        const bool endFull = (mask & corner.endBit) != 0;
        if (sideFull && endFull)
            continue;
        if (!sideFull && !endFull)
            for (const Triangle& t : corner.bothStitched)
                Emit(out, t);
        else if (!endFull)
            for (const Triangle& t : corner.endStitched)
                Emit(out, t);
        else
            for (const Triangle& t : corner.sideStitched)
                Emit(out, t);
    }
}

void EmitInterior(int mask, std::vector<uint32_t>& out)
{
    const int zFirst = (mask & terrain::kEdgeBottom) ? 0 : 1;
    const int zLast = (mask & terrain::kEdgeTop) ? 15 : 14;
    const int xFirst = (mask & terrain::kEdgeLeft) ? 0 : 1;
    const int xLast = (mask & terrain::kEdgeRight) ? 15 : 14;
    for (int z = zFirst; z <= zLast; ++z)
        for (int x = xFirst; x <= xLast; ++x)
        {
            const uint32_t a = V(x, z);
            Emit(out, {a, a + 1, a + 18});
            Emit(out, {a, a + 18, a + 17});
        }
}

struct StripTable
{
    std::vector<uint16_t> strips[16];
};

StripTable& BuildStripTable()
{
    // Built once, kept for the process; destroyed at exit with the statics.
    static StripTable table = [] {
        StripTable built;
        std::vector<uint32_t> list;
        dynamic_array<uint32_t> strip;
        for (int mask = 0; mask < 16; ++mask)
        {
            BuildPatchTriangleList(mask, list);
            // The builder refuses only lists with an edge shared by more
            // than two triangles, which no mask gives.
            if (BuildTriangleStrip(list.data(), list.size(), strip))
                built.strips[mask].assign(strip.begin(), strip.end());
        }
        return built;
    }();
    return table;
}
} // namespace

void BuildPatchTriangleList(int edgeMask, std::vector<uint32_t>& outIndices)
{
    outIndices.clear();
    outIndices.reserve(terrain::kMaxPatchTriangleListIndices);
    EmitStitchedEdges(edgeMask, outIndices);
    EmitCorners(edgeMask, outIndices);
    EmitInterior(edgeMask, outIndices);
}

const uint16_t* GetPatchIndexStrip(int edgeMask, uint32_t& outLength)
{
    outLength = 0;
    if (edgeMask < 0 || edgeMask > 15)
        return nullptr;
    const std::vector<uint16_t>& strip = BuildStripTable().strips[edgeMask];
    outLength = uint32_t(strip.size());
    return strip.data();
}
