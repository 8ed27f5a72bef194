#include "Kits/Tess/Tessellator.h"

#include <GL/glu.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_map>

namespace TessKit
{
namespace
{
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
void GLAPIENTRY OnBegin(GLenum, void*) {}
void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}

void GLAPIENTRY OnVertex(void* vertexData, void* polygonData)
{
    auto* impl = static_cast<Tessellator::Impl*>(polygonData);
    impl->triangleVertices.push_back(static_cast<TessVertex*>(vertexData));
}

void GLAPIENTRY OnCombine(GLdouble coords[3], void*[4], GLfloat[4], void** outData, void* polygonData)
{
    auto* impl = static_cast<Tessellator::Impl*>(polygonData);
    TessVertex& vertex = impl->vertices.emplace_back();
    std::memcpy(vertex.position, coords, sizeof vertex.position);
    *outData = &vertex;
}

void GLAPIENTRY OnError(GLenum, void* polygonData)
{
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
    return GLU_TESS_WINDING_NONZERO;
}

/// Cross product of (b - a) and (c - b) in the plane.
double Turn(const std::vector<double>& planar, int a, int b, int c)
{
    const double abx = planar[size_t(b) * 2] - planar[size_t(a) * 2];
    const double aby = planar[size_t(b) * 2 + 1] - planar[size_t(a) * 2 + 1];
    const double bcx = planar[size_t(c) * 2] - planar[size_t(b) * 2];
    const double bcy = planar[size_t(c) * 2 + 1] - planar[size_t(b) * 2 + 1];
    return abx * bcy - aby * bcx;
}

bool IsStrictlyConvex(const std::vector<int>& polygon, const std::vector<double>& planar)
{
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i)
        if (!(Turn(planar, polygon[i], polygon[(i + 1) % n], polygon[(i + 2) % n]) > 0.0))
            return false;
    return true;
}

uint64_t EdgeKey(int from, int to)
{
    return (uint64_t(uint32_t(from)) << 32) | uint32_t(to);
}

/// Greedily merges triangles that share an edge while the result stays
/// strictly convex (counter-clockwise in the plane) with at most maxSize
/// vertices. Writes maxSize indices per polygon, padded with -1.
void MergeIntoConvexPolygons(const std::vector<int>& triangles, const std::vector<double>& planar, int maxSize,
                             std::vector<int>& out)
{
    const size_t triangleCount = triangles.size() / 3;
    std::vector<std::vector<int>> polygons(triangleCount);
    std::vector<bool> alive(triangleCount, true);
    std::unordered_map<uint64_t, size_t> owner;  // directed edge -> polygon
    owner.reserve(triangles.size());
    for (size_t t = 0; t < triangleCount; ++t)
    {
        std::vector<int>& polygon = polygons[t];
        polygon.assign(triangles.begin() + std::ptrdiff_t(t * 3), triangles.begin() + std::ptrdiff_t(t * 3 + 3));
        if (Turn(planar, polygon[0], polygon[1], polygon[2]) < 0.0)
            std::swap(polygon[1], polygon[2]);
        for (size_t k = 0; k < 3; ++k)
            owner[EdgeKey(polygon[k], polygon[(k + 1) % 3])] = t;
    }
    std::vector<int> merged;
    for (size_t i = 0; i < triangleCount; ++i)
    {
        if (!alive[i])
            continue;
        bool grew = true;
        while (grew)
        {
            grew = false;
            std::vector<int>& polygon = polygons[i];
            const size_t n = polygon.size();
            for (size_t k = 0; k < n && !grew; ++k)
            {
                const int a = polygon[k];
                const int b = polygon[(k + 1) % n];
                const auto found = owner.find(EdgeKey(b, a));
                if (found == owner.end() || found->second == i || !alive[found->second])
                    continue;
                const size_t j = found->second;
                const std::vector<int>& other = polygons[j];
                if (int(n + other.size() - 2) > maxSize)
                    continue;
                // This polygon from b round to a, then the other's vertices
                // strictly between a and b.
                merged.clear();
                for (size_t m = 0; m < n; ++m)
                    merged.push_back(polygon[(k + 1 + m) % n]);
                const size_t otherCount = other.size();
                size_t start = 0;
                while (other[start] != a)
                    ++start;
                for (size_t m = 1; m + 1 < otherCount; ++m)
                    merged.push_back(other[(start + m) % otherCount]);
                if (!IsStrictlyConvex(merged, planar))
                    continue;
                owner.erase(EdgeKey(a, b));
                owner.erase(EdgeKey(b, a));
                for (size_t m = 0; m < otherCount; ++m)
                {
                    const auto edge = owner.find(EdgeKey(other[m], other[(m + 1) % otherCount]));
                    if (edge != owner.end() && edge->second == j)
                        edge->second = i;
                }
                alive[j] = false;
                polygons[j].clear();
                polygon = merged;
                grew = true;
            }
        }
    }
    out.clear();
    for (size_t i = 0; i < triangleCount; ++i)
    {
        if (!alive[i])
            continue;
        out.insert(out.end(), polygons[i].begin(), polygons[i].end());
        out.insert(out.end(), size_t(maxSize) - polygons[i].size(), -1);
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
    std::unique_ptr<GLUtesselator, GluTessDeleter> tess(gluNewTess());
    if (tess == nullptr)
        return TessResult::OutOfMemory;

    using Callback = void(GLAPIENTRY*)();
    gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(&OnBegin));
    gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(&OnVertex));
    // An edge-flag callback makes GLU hand out plain triangles only (no fans
    // or strips).
    gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(&OnEdgeFlag));
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(&OnCombine));
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(&OnError));
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLdouble(GluWindingRule(rule)));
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
        dropAxis = ax > ay && ax > az ? 0 : (ay > az ? 1 : 2);
    }
    const int u = dropAxis == 0 ? 1 : 0;
    const int v = dropAxis == 2 ? 1 : 2;
    std::vector<double> planar;
    planar.reserve(outputVertices.size() * 2);
    for (const TessVertex* vertex : outputVertices)
    {
        planar.push_back(vertex->position[u]);
        planar.push_back(vertex->position[v]);
    }
    MergeIntoConvexPolygons(triangles, planar, polygonSize, m_Elements);
    return TessResult::Ok;
}
}  // namespace TessKit
