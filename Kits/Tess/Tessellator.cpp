#include "Kits/Tess/Tessellator.h"

#include <GL/glu.h>

#include <cstring>
#include <deque>
#include <new>

namespace TessKit
{
namespace
{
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

    if (polygonSize != 3 || (vertexSize != 2 && vertexSize != 3))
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
    m_Elements.reserve(impl.triangleVertices.size());
    for (TessVertex* vertex : impl.triangleVertices)
    {
        if (vertex->outputIndex < 0)
        {
            vertex->outputIndex = nextIndex++;
            for (int c = 0; c < vertexSize; ++c)
                m_Vertices.push_back(float(vertex->position[c]));
        }
        m_Elements.push_back(vertex->outputIndex);
    }
    return TessResult::Ok;
}
}  // namespace TessKit
