#pragma once
// The polygon-tessellation kit: contours go in, triangles or convex
// polygons come out. Contours
// are copied when added, so the caller's arrays may go away before
// Tessellate. The result (vertices and the triangles' vertex indices) stays
// valid until the next Tessellate or the tessellator's end.
//
// One tessellator per thread; nothing is shared between tessellators.
#include <cstddef>
#include <memory>
#include <vector>

namespace TessKit
{
enum class WindingRule
{
    Odd,
    NonZero,
    Positive,
    Negative,
    AbsGeqTwo,
};

enum class ElementType
{
    Polygons,  // elements are polygonSize vertex indices each, -1 padding
};

/// The result code of Tessellate.
enum class TessResult
{
    Ok,
    BadInput,       // a size or stride the kit does not take
    OutOfMemory,
    TessellatorError,  // the tessellator refused the contours
};

class Tessellator
{
public:
    Tessellator();
    ~Tessellator();
    Tessellator(const Tessellator&) = delete;
    Tessellator& operator=(const Tessellator&) = delete;

    /// Copies count vertices of coordinateCount (2 or 3) floats, strideBytes
    /// apart, as one closed contour. Bad sizes add nothing.
    void AddContour(int coordinateCount, const void* vertices, int strideBytes, int count);
    /// Tessellates every added contour and forgets them. polygonSize 3 gives
    /// triangles; 4 to 8 gives convex polygons (counter-clockwise in the
    /// plane) of at most that many vertices, triangles merged greedily
    /// across shared edges, padded with -1; vertexSize is the coordinates per output vertex (2 or 3);
    /// normal null lets the kit find the plane. On failure the result is
    /// empty.
    TessResult Tessellate(WindingRule rule, ElementType elementType, int polygonSize, int vertexSize,
                          const float* normal);

    /// vertexSize floats per vertex.
    const float* GetVertices() const { return m_Vertices.data(); }
    int GetVertexCount() const { return m_VertexSize == 0 ? 0 : int(m_Vertices.size() / size_t(m_VertexSize)); }
    /// polygonSize indices per element.
    const int* GetElements() const { return m_Elements.data(); }
    int GetElementCount() const { return m_PolygonSize == 0 ? 0 : int(m_Elements.size() / size_t(m_PolygonSize)); }

    struct Impl;

private:
    std::unique_ptr<Impl> m_Impl;
    std::vector<float> m_Vertices;
    std::vector<int> m_Elements;
    int m_VertexSize = 0;
    int m_PolygonSize = 0;
};
}  // namespace TessKit
