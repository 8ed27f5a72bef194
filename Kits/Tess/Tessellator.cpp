/*
 * Turns contours into indexed polygons with the GLU tessellator. AddContour copies the points into
 * the Impl; Tessellate replays them to GLU, whose callbacks collect triangle corners in the same
 * Impl, then numbers the vertices and, for polygon sizes above 3, merges neighbouring triangles
 * into convex polygons. Contours serve a single Tessellate call, while its output stays until the
 * next call clears it.
 */
#include "Kits/Tess/Tessellator.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <new>

namespace TessKit
{
namespace
{
// Sizes the fixed array in Piece. Tessellate refuses larger polygon sizes, which keeps merged
// pieces inside it.
constexpr int kMaxPolygonSize = 8;

struct TessVertex
{
    GLdouble position[3];
    int outputIndex = -1;  // assigned when a triangle first uses it
};

struct Contour
{
    size_t first = 0;  // into Impl::vertices
    size_t count = 0;
};
}  // namespace

struct Tessellator::Impl
{
    // A deque keeps every vertex where it is: GLU holds the pointers until
    // the polygon ends.
    std::deque<TessVertex> vertices;
    std::vector<Contour> contours;
    // The pass in progress.
    std::vector<TessVertex*> triangleVertices;
    bool failed = false;
};

namespace
{
// The primitive type needs no handling because only separate triangles arrive.
void GLAPIENTRY OnBegin(GLenum, void*) {}
void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}

void GLAPIENTRY OnVertex(void* vertexData, void* polygonData)
{
    auto* impl = static_cast<Tessellator::Impl*>(polygonData);
    // Corners arrive three to a triangle, so their order alone tells which belong together.
    impl->triangleVertices.push_back(static_cast<TessVertex*>(vertexData));
}

void GLAPIENTRY OnCombine(GLdouble coords[3], void*[4], GLfloat[4], void** outData, void* polygonData)
{
    auto* impl = static_cast<Tessellator::Impl*>(polygonData);
    // GLU asks for a new vertex where edges cross or points coincide. It goes behind the contour
    // points, so the contours' index ranges stay right.
    TessVertex& vertex = impl->vertices.emplace_back();
    std::memcpy(vertex.position, coords, sizeof vertex.position);
    *outData = &vertex;
}

void GLAPIENTRY OnError(GLenum, void* polygonData)
{
    // Only noted here; Tessellate turns it into a result once GLU has returned.
    static_cast<Tessellator::Impl*>(polygonData)->failed = true;
}

GLenum GluWindingRule(WindingRule rule)
{
    switch (rule)
    {
        case WindingRule::Odd: return GLU_TESS_WINDING_ODD;
        case WindingRule::NonZero: return GLU_TESS_WINDING_NONZERO;
        case WindingRule::Positive: return GLU_TESS_WINDING_POSITIVE;
        case WindingRule::Negative: return GLU_TESS_WINDING_NEGATIVE;
        case WindingRule::AbsGeqTwo: return GLU_TESS_WINDING_ABS_GEQ_TWO;
    }
    // A value not listed above falls back to non-zero winding.
    return GLU_TESS_WINDING_NONZERO;
}

/// Cross product of (b - a) and (c - b) in the plane.
double Turn(const std::vector<double>& planar, int a, int b, int c)
{
    const double abx = planar[size_t(b) * 2] - planar[size_t(a) * 2];
    const double aby = planar[size_t(b) * 2 + 1] - planar[size_t(a) * 2 + 1];
    const double bcx = planar[size_t(c) * 2] - planar[size_t(b) * 2];
    const double bcy = planar[size_t(c) * 2 + 1] - planar[size_t(b) * 2 + 1];
    // Positive for a left turn: (0,0), (1,0), (1,1) gives 1 * 1 - 0 * 0 = 1. Collinear points give
    // 0.
    return abx * bcy - aby * bcx;
}

// A loop of output vertex indices; a count of 0 marks a piece that another has absorbed.
struct Piece
{
    int vertices[kMaxPolygonSize];
    int count = 0;
};

bool IsStrictlyConvex(const Piece& piece, const std::vector<double>& planar)
{
    const int n = piece.count;
    // Tests the turn at each corner, wrapping round the end. Writing the test as not greater than
    // 0 refuses collinear corners and NaN alike.
    for (int i = 0; i < n; ++i)
        if (!(Turn(planar, piece.vertices[i], piece.vertices[(i + 1) % n], piece.vertices[(i + 2) % n]) > 0.0))
            return false;
    return true;
}

// The key is directed: 1 to 2 and 2 to 1 differ, which is how the two sides of a shared edge are
// told apart.
uint64_t EdgeKey(int from, int to)
{
    return (uint64_t(uint32_t(from)) << 32) | uint32_t(to);
}

struct EdgeOwner
{
    uint64_t key;
    int piece;  // -1 once the edge is inside a merged piece
    // Ordering by key alone lets a search probe carry any piece number.
    bool operator<(const EdgeOwner& other) const { return key < other.key; }
};

/// Greedily merges triangles that share an edge while the result stays
/// strictly convex (counter-clockwise in the plane) with at most maxSize
/// vertices. Writes maxSize indices per polygon, padded with -1.
void MergeIntoConvexPolygons(const std::vector<int>& triangles, const std::vector<double>& planar, int maxSize,
                             std::vector<int>& out)
{
    const size_t triangleCount = triangles.size() / 3;
    std::vector<Piece> pieces(triangleCount);
    // A merged piece's edges are edges of its triangles: the directed edge
    // set never grows, only its owners change.
    std::vector<EdgeOwner> owners;
    owners.reserve(triangles.size());
    for (size_t t = 0; t < triangleCount; ++t)
    {
        Piece& piece = pieces[t];
        piece.count = 3;
        for (int k = 0; k < 3; ++k)
            piece.vertices[k] = triangles[t * 3 + size_t(k)];
        // Makes each triangle counter-clockwise in the plane, so neighbours run along their shared
        // edge in opposite directions. Zero-area triangles keep their order.
        if (Turn(planar, piece.vertices[0], piece.vertices[1], piece.vertices[2]) < 0.0)
            std::swap(piece.vertices[1], piece.vertices[2]);
        for (int k = 0; k < 3; ++k)
            owners.push_back(EdgeOwner{EdgeKey(piece.vertices[k], piece.vertices[(k + 1) % 3]), int(t)});
    }
    // Sorted once: merging changes only the piece field, so the binary search stays valid.
    std::sort(owners.begin(), owners.end());
    auto find = [&owners](int from, int to) -> EdgeOwner* {
        const EdgeOwner probe{EdgeKey(from, to), 0};
        auto it = std::lower_bound(owners.begin(), owners.end(), probe);
        return it != owners.end() && it->key == probe.key ? &*it : nullptr;
    };
    Piece merged;
    for (size_t i = 0; i < triangleCount; ++i)
    {
        if (pieces[i].count == 0)
            continue;
        // After each merge the scan restarts at the first edge, because n and k described the
        // smaller piece.
        bool grew = true;
        while (grew)
        {
            grew = false;
            Piece& piece = pieces[i];
            const int n = piece.count;
            for (int k = 0; k < n && !grew; ++k)
            {
                const int a = piece.vertices[k];
                const int b = piece.vertices[(k + 1) % n];
                EdgeOwner* across = find(b, a);
                // Skips outline edges, edges already inside a piece, and edges whose other side
                // belongs to this same piece.
                if (!across || across->piece < 0 || size_t(across->piece) == i)
                    continue;
                const size_t j = size_t(across->piece);
                const Piece& other = pieces[j];
                // The two ends of the shared edge are in both pieces, hence the 2: two triangles
                // make 3 + 3 - 2 = 4 vertices. The test also keeps merged within its array.
                if (n + other.count - 2 > maxSize)
                    continue;
                // This piece from b round to a, then the other's vertices
                // strictly between a and b.
                merged.count = 0;
                for (int m = 0; m < n; ++m)
                    merged.vertices[merged.count++] = piece.vertices[(k + 1 + m) % n];
                // Degenerate triangles can share a directed edge, so the
                // owner found may not hold b -> a: such pairs stay apart.
                int start = 0;
                while (start < other.count &&
                       !(other.vertices[start] == a && other.vertices[(start + other.count - 1) % other.count] == b))
                    ++start;
                if (start == other.count)
                    continue;
                // For piece 0, 1, 2 and other 1, 0, 3 sharing edge 0 to 1, the loop above wrote 1,
                // 2, 0, start is 1, and this adds 3, giving 1, 2, 0, 3.
                for (int m = 1; m + 1 < other.count; ++m)
                    merged.vertices[merged.count++] = other.vertices[(start + m) % other.count];
                if (!IsStrictlyConvex(merged, planar))
                    continue;
                // Both directions of the shared edge are retired before the owners are rewritten,
                // so the loop below does not hand this edge to the merged piece.
                across->piece = -1;
                if (EdgeOwner* own = find(a, b))
                    own->piece = -1;
                for (int m = 0; m < other.count; ++m)
                    if (EdgeOwner* edge = find(other.vertices[m], other.vertices[(m + 1) % other.count]);
                        edge && edge->piece == int(j))
                        edge->piece = int(i);
                // Cleared only after the loop above, since other refers to this same piece and its
                // count was still needed.
                pieces[j].count = 0;
                piece = merged;
                grew = true;
            }
        }
    }
    out.clear();
    for (const Piece& piece : pieces)
    {
        if (piece.count == 0)
            continue;
        out.insert(out.end(), piece.vertices, piece.vertices + piece.count);
        // Keeps every polygon at maxSize entries: a quad with maxSize 6 is followed by two -1
        // entries.
        out.insert(out.end(), size_t(maxSize - piece.count), -1);
    }
}

// Frees the GLU object on every return.
struct GluTessDeleter
{
    void operator()(GLUtesselator* tess) const { gluDeleteTess(tess); }
};
}  // namespace

Tessellator::Tessellator() : m_Impl(std::make_unique<Impl>()) {}
Tessellator::~Tessellator() = default;

void Tessellator::AddContour(int coordinateCount, const void* vertices, int strideBytes, int count)
{
    // Input that fails these tests is ignored without a report. The stride must cover one whole
    // point, so at least 8 bytes for two floats.
    if ((coordinateCount != 2 && coordinateCount != 3) || count <= 0 || vertices == nullptr ||
        strideBytes < int(sizeof(float)) * coordinateCount)
        return;
    Contour contour;
    contour.first = m_Impl->vertices.size();
    contour.count = size_t(count);
    const auto* bytes = static_cast<const unsigned char*>(vertices);
    for (int i = 0; i < count; ++i)
    {
        float coordinates[3] = {0.0f, 0.0f, 0.0f};
        // Copying bytes allows points that are not aligned for float, and leaves z at 0 for two
        // coordinates.
        std::memcpy(coordinates, bytes + size_t(i) * size_t(strideBytes), sizeof(float) * size_t(coordinateCount));
        TessVertex& vertex = m_Impl->vertices.emplace_back();
        for (int c = 0; c < 3; ++c)
            vertex.position[c] = coordinates[c];
    }
    m_Impl->contours.push_back(contour);
}

TessResult Tessellator::Tessellate(WindingRule rule, ElementType, int polygonSize, int vertexSize,
                                   const float* normal)
{
    // Cleared before any check, so a failed call leaves no earlier result behind.
    m_Vertices.clear();
    m_Elements.clear();
    m_VertexSize = 0;
    m_PolygonSize = 0;
    Impl& impl = *m_Impl;
    impl.triangleVertices.clear();
    impl.failed = false;
    // The contours are consumed whatever happens.
    struct Forget
    {
        Impl& impl;
        ~Forget()
        {
            impl.contours.clear();
            impl.vertices.clear();
            impl.triangleVertices.clear();
        }
    } forget{impl};

    if (polygonSize < 3 || polygonSize > kMaxPolygonSize || (vertexSize != 2 && vertexSize != 3))
        return TessResult::BadInput;
    // Declared after forget and so destroyed before it: the GLU object goes while the vertices it
    // was given still exist.
    std::unique_ptr<GLUtesselator, GluTessDeleter> tess(gluNewTess());
    if (tess == nullptr)
        return TessResult::OutOfMemory;

    using Callback = void(GLAPIENTRY*)();
    // The DATA forms of the callbacks also receive the pointer given to gluTessBeginPolygon, which
    // is how they reach the Impl without globals.
    gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(&OnBegin));
    gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(&OnVertex));
    // An edge-flag callback makes GLU hand out plain triangles only (no fans
    // or strips).
    gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(&OnEdgeFlag));
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(&OnCombine));
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(&OnError));
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLdouble(GluWindingRule(rule)));
    // Without a normal, flat input gets the z axis, which fixes its orientation; for three
    // coordinates GLU works out a normal itself.
    if (normal != nullptr)
        gluTessNormal(tess.get(), normal[0], normal[1], normal[2]);
    else if (vertexSize == 2)
        gluTessNormal(tess.get(), 0.0, 0.0, 1.0);

    try
    {
        gluTessBeginPolygon(tess.get(), &impl);
        for (const Contour& contour : impl.contours)
        {
            gluTessBeginContour(tess.get());
            for (size_t i = 0; i < contour.count; ++i)
            {
                TessVertex& vertex = impl.vertices[contour.first + i];
                // The last argument is what OnVertex gets back, so a corner leads straight to its
                // TessVertex.
                gluTessVertex(tess.get(), vertex.position, &vertex);
            }
            gluTessEndContour(tess.get());
        }
        gluTessEndPolygon(tess.get());
    }
    catch (const std::bad_alloc&)
    {
        return TessResult::OutOfMemory;
    }
    if (impl.failed || impl.triangleVertices.size() % 3 != 0)
        return TessResult::TessellatorError;

    m_VertexSize = vertexSize;
    m_PolygonSize = polygonSize;
    int nextIndex = 0;
    std::vector<int> triangles;
    triangles.reserve(impl.triangleVertices.size());
    std::vector<TessVertex*> outputVertices;
    for (TessVertex* vertex : impl.triangleVertices)
    {
        // A vertex is numbered and written at its first use: corners A, B, C, C, B, D store four
        // vertices and the indices 0, 1, 2, 2, 1, 3. Points that no triangle uses are left out.
        if (vertex->outputIndex < 0)
        {
            vertex->outputIndex = nextIndex++;
            outputVertices.push_back(vertex);
            for (int c = 0; c < vertexSize; ++c)
                m_Vertices.push_back(float(vertex->position[c]));
        }
        triangles.push_back(vertex->outputIndex);
    }
    if (polygonSize == 3)
    {
        m_Elements = std::move(triangles);
        return TessResult::Ok;
    }
    // Merged in the plane the polygon lies in: the two axes across the
    // normal's largest component (x and y without a normal).
    int dropAxis = 2;
    if (normal != nullptr)
    {
        const float ax = std::fabs(normal[0]), ay = std::fabs(normal[1]), az = std::fabs(normal[2]);
        // Dropping the largest component avoids flattening the polygon onto a line: normal (0, 0,
        // -2) drops z and keeps x and y, while (3, 1, 0) drops x and keeps y and z.
        dropAxis = ax > ay && ax > az ? 0 : (ay > az ? 1 : 2);
    }
    const int u = dropAxis == 0 ? 1 : 0;
    const int v = dropAxis == 2 ? 1 : 2;
    std::vector<double> planar;
    planar.reserve(outputVertices.size() * 2);
    // outputVertices is in index order, so entry i of planar belongs to output index i, as the
    // merge expects.
    for (const TessVertex* vertex : outputVertices)
    {
        planar.push_back(vertex->position[u]);
        planar.push_back(vertex->position[v]);
    }
    MergeIntoConvexPolygons(triangles, planar, polygonSize, m_Elements);
    return TessResult::Ok;
}
}  // namespace TessKit
