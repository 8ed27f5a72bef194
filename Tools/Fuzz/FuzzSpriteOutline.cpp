// Traces, simplifies and triangulates the outlines of an arbitrary small
// alpha bitmap, as sprite geometry does with a texture's pixels. Nothing may
// read or write outside the bitmap, the trace must end, and every index the
// triangulation hands out must name one of its vertices.
//
// Bytes 0 and 1 give the width and height (1 to 24), byte 2 the alpha
// threshold, byte 3 the holes flag (bit 0), the mode (bit 1), an automatic
// detail (bit 2) and the extrude (bits 3 to 7, up to 31), byte 4 the
// detail. The rest are alpha values, repeated to fill the bitmap.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Runtime/Textures/SpriteOutline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const int width = 1 + data[0] % 24;
    const int height = 1 + data[1] % 24;
    const int threshold = data[2];
    const int holes = data[3] & 1;
    const int mode = (data[3] >> 1) & 1;
    const float detail = (data[3] & 4) != 0 ? -1.0f : float(data[4]) / 255.0f;
    const int extrude = data[3] >> 3;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
    const size_t alphaCount = size - 5;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        pixels[i * 4 + 3] = data[5 + i % alphaCount];

    SpriteOutlineGenerator generator;
    generator.Generate(pixels.data(), width, height, detail, threshold, holes, extrude, 1.0f, mode);
    for (const OutlinePath& path : generator.GetPaths())
        for (const OutlinePoint& point : path.points)
            if (!std::isfinite(point.x) || !std::isfinite(point.y) || point.x != std::floor(point.x))
                std::abort();
    std::vector<Vector2f> vertices;
    std::vector<int> indices;
    TriangulateOutlines(generator, vertices, indices);
    if (indices.size() % 3 != 0)
        std::abort();
    for (int index : indices)
        if (index < 0 || size_t(index) >= vertices.size())
            std::abort();
    Rectf bounds;
    GetOutlinesBounds(generator, bounds);
    return 0;
}
