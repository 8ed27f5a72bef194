// Walks light-probe cells built from arbitrary bytes: probe and cell counts,
// corner and neighbour indices, matrices, hull rays and query positions.
// Level data fills these arrays, so no query may read outside them, and
// every answer names a cell of the set (or -1 for an empty one). Where every
// number of the set is a small finite one, so is every coefficient blended: a
// flat cell is never divided by. The seeds hold such flat cells.
//
// The arrays are sized exactly, so that a read one past the end is caught
// by the sanitizers of the fuzz build; the checks below catch the rest.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Camera/LightProbes.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;

struct Bytes
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool anyRawFloat = false;  // some float came as raw bits: anything goes

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Mostly small values near the array ends, sometimes anything.
    int32_t Index(int limit)
    {
        const uint8_t b = Byte();
        if (b >= 240)
        {
            int32_t v = 0;
            for (int k = 0; k < 4; ++k)
                v = int32_t(uint32_t(v) << 8 | Byte());
            return v;
        }
        return int32_t(b % uint8_t(limit + 6)) - 3;
    }
    float Float()
    {
        const uint8_t b = Byte();
        if (b >= 250)
        {
            uint32_t bits = 0;
            for (int k = 0; k < 4; ++k)
                bits = bits << 8 | Byte();
            float f;
            std::memcpy(&f, &bits, 4);
            anyRawFloat = true;
            return f;
        }
        return (float(b) - 125.0f) / 16.0f;
    }
    Vector3f Vector() { return Vector3f(Float(), Float(), Float()); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    const int probeCount = in.Byte() % 12;
    const int cellCount = in.Byte() % 24;
    LightProbes probes;
    probes.positions.resize(size_t(probeCount));
    probes.coefficients.resize(size_t(in.Byte() % 2 ? probeCount : probeCount / 2));
    probes.hullRays.resize(size_t(in.Byte() % 2 ? probeCount : probeCount / 2));
    for (Vector3f& p : probes.positions)
        p = in.Vector();
    for (Vector3f& r : probes.hullRays)
        r = in.Vector();
    for (LightProbeCoefficients& c : probes.coefficients)
        for (float& f : c.sh)
            f = in.Float();
    probes.tetrahedra.resize(size_t(cellCount));
    for (Tetrahedron& t : probes.tetrahedra)
    {
        for (int32_t& i : t.indices)
            i = in.Index(probeCount);
        for (int32_t& n : t.neighbors)
            n = in.Index(cellCount);
        for (float& m : t.matrix)
            m = in.Float();
    }

    const bool smallSet = !in.anyRawFloat;
    for (int query = 0; query < 4; ++query)
    {
        const Vector3f position = in.Vector();
        const bool smallQuery = smallSet && !in.anyRawFloat;
        int cell = in.Index(cellCount);
        float sh[27];
        Vector4f weights;
        float t = 0.0f;
        InterpolateLightProbes(&probes, position, nullptr, sh, cell, weights, t);
        Check(cellCount == 0 ? cell == -1 : cell >= 0 && cell < cellCount);
        if (smallQuery)
            for (float f : sh)
                Check(std::isfinite(f));
    }
    return 0;
}
