// Splits arbitrary 2D outlines into the convex pieces a polygon collider
// hangs on its body, as a stored outline from a file is split. Every piece
// must be a Box2D polygon of 3 to 8 finite vertices, Box2D's own assertions
// (on in Debian's build) must hold while it makes them, and nothing may
// read or write outside the outline.
//
// Byte 0 gives the path count (1 to 4), byte 1 a scale; then per path a
// point count byte (0 to 63) and 4 bytes per point (two int16 coordinates
// in 1/64 units; 0x7FFF stands for NaN, 0x7FFE for 2,000,000). The bytes
// repeat when they run out.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "Runtime/Physics2D/EdgeCollider2D.h"

namespace
{
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return data[at++ % size]; }
    float Coordinate()
    {
        const int16_t raw = int16_t(uint16_t(Byte()) | uint16_t(Byte()) << 8);
        if (raw == 0x7FFF)
            return std::numeric_limits<float>::quiet_NaN();
        if (raw == 0x7FFE)
            return 2e6f;
        return float(raw) / 64.0f;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    Reader reader{data, size};
    const int pathCount = 1 + reader.Byte() % 4;
    const float scale = 0.25f + float(reader.Byte()) / 32.0f;
    PolygonPaths polygon;
    polygon.SetPathCount(pathCount);
    std::vector<Vector2f> points;
    for (int p = 0; p < pathCount; ++p)
    {
        const int count = reader.Byte() % 64;
        points.clear();
        for (int i = 0; i < count; ++i)
        {
            const float x = reader.Coordinate();
            points.push_back(Vector2f(x, reader.Coordinate()));
        }
        polygon.SetPath(p, points.data(), points.size());
    }
    Matrix4x4f m;
    m.SetTR(Vector3f(1.5f, -2.0f, 0.0f), Quaternionf::Identity());
    std::vector<b2PolygonShape> pieces;
    BuildPolygonPieces2D(polygon, m, Vector3f(scale, -scale, 1.0f), pieces);
    for (const b2PolygonShape& piece : pieces)
    {
        if (piece.m_count < 3 || piece.m_count > 8)
            std::abort();
        for (int i = 0; i < piece.m_count; ++i)
            if (!std::isfinite(piece.m_vertices[i].x) || !std::isfinite(piece.m_vertices[i].y))
                std::abort();

    }
    return 0;
}
