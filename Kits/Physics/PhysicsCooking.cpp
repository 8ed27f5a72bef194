// Cooking: convex hulls and triangle meshes into the kit's own format, and
// creation of meshes from it.
//
// The format, in the stream's byte order (little-endian here):
//   dword magic "VPHM", dword version, dword kind (1 convex, 2 triangle mesh)
//   convex:   dword vertex count V, dword triangle count T,
//             V x (float x, y, z), V x dword original index, T x 3 dwords
//   triangle: dword cooking flags, dword vertex count V, dword triangle
//             count T, V x (float x, y, z), T x 3 dwords
// Cooked data comes from files: creation checks every count against the bytes
// left before it allocates, every index against the vertex count and every
// position for being finite, and builds Bullet's tree itself rather than
// trusting a stored one.
#include <LinearMath/btConvexHullComputer.h>

#include <cmath>
#include <cstring>

#include "Kits/Physics/PhysicsInternal.h"
#include "Kits/Physics/PhysicsKitMessages.h"
#include "Kits/Physics/PhysicsSDK.h"

using namespace PhysicsKit;

namespace
{
// Reports a refused descriptor to the SDK's error output and always answers false, so a cooking
// method can report and leave in one return statement. The text in what names the rule that was
// broken.
bool CookFailed(PhysicsSDKCore* core, const char* function, const char* what)
{
    VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kCookBadDesc, function, what);
    return false;
}

// The counterpart for cooked data that cannot be read. The create methods write "return
// StreamFailed(...), result;": the comma operator drops the false and returns the handle, which is
// still empty at that point.
bool StreamFailed(PhysicsSDKCore* core, const char* function, const char* what)
{
    VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kStreamBad, function, what);
    return false;
}

// Copies by memcpy because a caller's stride may leave the floats unaligned. The index is widened
// to size_t before the multiplication, since 2^24 points with a stride of 256 bytes already reach
// 2^32. Answers false for infinity or NaN, but out has been written by then.
bool ReadPoint(const void* points, uint32_t stride, uint32_t index, float out[3])
{
    std::memcpy(out, static_cast<const uint8_t*>(points) + size_t(index) * stride, 12);
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

// Adds up a · (b × c) over the triangles. Each term is six times the signed volume of the
// tetrahedron between that triangle and the origin, hence the division at the end. The triangle
// (1,0,0), (0,1,0), (0,0,1) gives 1, so 1/6. The sum is positive when the triangles wind
// counter-clockwise seen from outside, and it is independent of the origin only for a closed
// surface. Indices are used unchecked, so callers must have checked them.
double SignedVolume(const std::vector<btVector3>& vertices, const std::vector<uint32_t>& triangles)
{
    double volume = 0;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
    {
        const btVector3& a = vertices[triangles[t]];
        const btVector3& b = vertices[triangles[t + 1]];
        const btVector3& c = vertices[triangles[t + 2]];
        // The products are taken in double because large terms of opposite sign cancel when a hull
        // lies far from the origin.
        volume += double(a.x()) * (double(b.y()) * c.z() - double(b.z()) * c.y()) -
                  double(a.y()) * (double(b.x()) * c.z() - double(b.z()) * c.x()) +
                  double(a.z()) * (double(b.x()) * c.y() - double(b.y()) * c.x());
    }
    return volume / 6.0;
}

// On success exactly 12 bytes have been consumed and the stream stands at the first field of the
// given kind. Once the length check has passed, a refusal leaves those 12 bytes consumed too.
bool ReadHeader(PhysicsSDKCore* core, PhysicsStream& stream, uint32_t kind, const char* function)
{
    if (stream.bytesLeftToRead() < 12)
        return StreamFailed(core, function, "the stream ends before the header");
    const uint32_t magic = stream.readDword();
    const uint32_t version = stream.readDword();
    const uint32_t storedKind = stream.readDword();
    if (magic != kCookedMagic)
        return StreamFailed(core, function, "not a cooked mesh");
    if (version != kCookedVersion)
        return StreamFailed(core, function, "cooked with another version");
    if (storedKind != kind)
        return StreamFailed(core, function, "a cooked mesh of another kind");
    return true;
}
} // namespace

// Copies the points, computes their hull, cuts its faces into triangles, turns them outwards and
// only then writes. Every refusal comes before the first store, so a failed cook adds nothing to
// the stream.
bool PhysicsSDK::cookConvexMesh(const PhysicsConvexMeshDesc& desc, PhysicsStream& stream)
{
    PhysicsSDKCore* core = m_Core.get();
    const char* function = "cookConvexMesh";
    if (!(desc.flags & kConvexComputeHull))
        return CookFailed(core, function, "only hulls computed from points are cooked (flag 4)");
    if (!desc.points || desc.numVertices < 4 || desc.numVertices > kMaxMeshVertices || desc.pointStrideBytes < 12)
        return CookFailed(core, function, "needs 4 to 2^24 points with a stride of at least 12 bytes");
    // A tightly packed copy, so the hull computer can be given a fixed stride of 12 and sees only
    // finite numbers.
    std::vector<float> points(size_t(desc.numVertices) * 3);
    for (uint32_t i = 0; i < desc.numVertices; ++i)
        if (!ReadPoint(desc.points, desc.pointStrideBytes, i, &points[size_t(i) * 3]))
            return CookFailed(core, function, "a point is infinite or NaN");

    btConvexHullComputer hull;
    // The two zeros are the shrink amount and its clamp: the hull is not pulled inwards.
    hull.compute(points.data(), 12, int(desc.numVertices), 0, 0);
    std::vector<btVector3> vertices(size_t(hull.vertices.size()));
    std::vector<uint32_t> original(vertices.size());
    for (int i = 0; i < hull.vertices.size(); ++i)
    {
        // The input point itself, not the hull's quantised copy of it.
        const uint32_t from = uint32_t(hull.original_vertex_index[i]);
        vertices[size_t(i)] = btVector3(points[size_t(from) * 3], points[size_t(from) * 3 + 1], points[size_t(from) * 3 + 2]);
        // Remembered so that getOriginalIndex can lead from a hull vertex back to the caller's
        // point array. Hull vertices are numbered anew, and interior points drop out.
        original[size_t(i)] = from;
    }
    std::vector<uint32_t> triangles;
    // A face is a polygon with three or more corners, cut here into a fan around its first corner.
    // For corners 0, 1, 2, 3, a is 0 and b starts at 1; c = 2 gives (0, 1, 2), then b moves to 2
    // and c = 3 gives (0, 2, 3). A face with n corners yields n - 2 triangles.
    for (int f = 0; f < hull.faces.size(); ++f)
    {
        // The face list holds the index of one edge per face; the others are reached by walking
        // from edge to edge until the walk is back at this one.
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const int a = first->getSourceVertex();
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        int b = edge->getSourceVertex();
        for (edge = edge->getNextEdgeOfFace(); edge != first; edge = edge->getNextEdgeOfFace())
        {
            const int c = edge->getSourceVertex();
            triangles.insert(triangles.end(), {uint32_t(a), uint32_t(b), uint32_t(c)});
            b = c;
        }
    }
    // The sign tells which way the faces wind. A negative sum means inwards, and swapping two
    // corners of each triangle reverses them all. createConvexMesh relies on this, as it refuses a
    // hull whose volume is not positive.
    double volume = SignedVolume(vertices, triangles);
    if (volume < 0)
    {
        for (size_t t = 0; t < triangles.size(); t += 3)
            std::swap(triangles[t + 1], triangles[t + 2]);
        volume = -volume;
    }
    // A tetrahedron is the smallest solid: 4 vertices and 4 triangles, thus 12 indices. Points on
    // one plane or line fail here. The comparison is written as !(volume > 0) so that NaN fails as
    // well.
    if (vertices.size() < 4 || triangles.size() < 12 || !(volume > 0) || !std::isfinite(volume))
        return CookFailed(core, function, "the points span no volume");

    // The order of the stores must match the reads in createConvexMesh. A tetrahedron takes 12
    // bytes of header, 8 of counts, 48 of positions, 16 of original indices and 48 of triangles,
    // 132 in all.
    stream.storeDword(kCookedMagic).storeDword(kCookedVersion).storeDword(kCookedConvex);
    stream.storeDword(uint32_t(vertices.size())).storeDword(uint32_t(triangles.size() / 3));
    for (const btVector3& v : vertices)
        stream.storeFloat(v.x()).storeFloat(v.y()).storeFloat(v.z());
    for (uint32_t index : original)
        stream.storeDword(index);
    for (uint32_t index : triangles)
        stream.storeDword(index);
    return true;
}

// Brings any stride and index width into packed floats and 32-bit indices. Vertices and triangles
// keep their number and order, with no welding, so a triangle's index in the cooked mesh is its
// index in the descriptor. As with hulls, nothing is stored until all input has passed.
bool PhysicsSDK::cookTriangleMesh(const PhysicsTriangleMeshDesc& desc, PhysicsStream& stream)
{
    PhysicsSDKCore* core = m_Core.get();
    const char* function = "cookTriangleMesh";
    const bool shortIndices = (desc.flags & kMesh16BitIndices) != 0;
    const uint32_t indexBytes = shortIndices ? 2 : 4;
    if (!desc.points || !desc.triangles || desc.numVertices == 0 || desc.numTriangles == 0)
        return CookFailed(core, function, "needs points and triangles");
    if (desc.numVertices > kMaxMeshVertices || desc.numTriangles > kMaxMeshTriangles)
        return CookFailed(core, function, "more than 2^24 vertices or triangles");
    // A triangle takes at least 6 bytes with 16-bit indices and 12 with 32-bit ones.
    if (desc.pointStrideBytes < 12 || desc.triangleStrideBytes < 3 * indexBytes)
        return CookFailed(core, function, "a stride is smaller than its element");
    // Exactly 65536 vertices are still allowed, because 16-bit indices run from 0 to 65535.
    if (shortIndices && desc.numVertices > 65536)
        return CookFailed(core, function, "16-bit indices cannot reach past 65536 vertices");

    std::vector<float> vertices(size_t(desc.numVertices) * 3);
    for (uint32_t i = 0; i < desc.numVertices; ++i)
        if (!ReadPoint(desc.points, desc.pointStrideBytes, i, &vertices[size_t(i) * 3]))
            return CookFailed(core, function, "a point is infinite or NaN");
    std::vector<uint32_t> indices(size_t(desc.numTriangles) * 3);
    const auto* triangleBytes = static_cast<const uint8_t*>(desc.triangles);
    for (uint32_t t = 0; t < desc.numTriangles; ++t)
    {
        const uint8_t* at = triangleBytes + size_t(t) * desc.triangleStrideBytes;
        for (int k = 0; k < 3; ++k)
        {
            uint32_t index;
            if (shortIndices)
            {
                uint16_t value;
                // Copied bytewise, as the caller's triangle stride need not keep the indices
                // aligned.
                std::memcpy(&value, at + k * 2, 2);
                index = value;
            }
            else
                std::memcpy(&index, at + k * 4, 4);
            if (index >= desc.numVertices)
                return CookFailed(core, function, "an index is past the last vertex");
            indices[size_t(t) * 3 + k] = index;
        }
        // The flip is applied to the stored indices: (0, 1, 2) becomes (0, 2, 1).
        // createTriangleMesh therefore must not swap again when it finds the flag.
        if (desc.flags & kMeshFlipNormals)
            std::swap(indices[size_t(t) * 3 + 1], indices[size_t(t) * 3 + 2]);
    }

    stream.storeDword(kCookedMagic).storeDword(kCookedVersion).storeDword(kCookedTriangleMesh);
    // Kept as a record of how the mesh was described; other flag bits are dropped. The indices
    // that follow are 32-bit even when the 16-bit flag is set.
    stream.storeDword(desc.flags & (kMeshFlipNormals | kMesh16BitIndices));
    stream.storeDword(desc.numVertices).storeDword(desc.numTriangles);
    // The byte counts fit in 32 bits thanks to the limits above: 2^24 elements of 12 bytes are
    // 201,326,592.
    stream.storeBuffer(vertices.data(), uint32_t(vertices.size() * sizeof(float)));
    stream.storeBuffer(indices.data(), uint32_t(indices.size() * sizeof(uint32_t)));
    return true;
}

// Reads what cookConvexMesh wrote. The core object belongs to a local unique_ptr until the last
// step, so every early return frees it and hands back an empty handle.
PhysicsConvexMesh PhysicsSDK::createConvexMesh(PhysicsStream& stream)
{
    PhysicsConvexMesh result;
    PhysicsSDKCore* core = m_Core.get();
    const char* function = "createConvexMesh";
    if (!ReadHeader(core, stream, kCookedConvex, function))
        return result;
    if (stream.bytesLeftToRead() < 8)
        return StreamFailed(core, function, "the stream ends before the counts"), result;
    const uint32_t vertexCount = stream.readDword();
    const uint32_t triangleCount = stream.readDword();
    if (vertexCount < 4 || triangleCount < 4 || vertexCount > kMaxMeshVertices || triangleCount > kMaxMeshTriangles)
        return StreamFailed(core, function, "vertex or triangle count out of range"), result;
    // 16 bytes per vertex are 12 of position and 4 of original index; a triangle has 12. A
    // tetrahedron needs 4 x 16 + 4 x 12 = 112. Bytes beyond that are no error and stay unread, so
    // other data may follow the mesh in the stream.
    const uint64_t needed = uint64_t(vertexCount) * 16 + uint64_t(triangleCount) * 12;
    if (needed > stream.bytesLeftToRead())
        return StreamFailed(core, function, "the counts reach past the end of the stream"), result;

    auto mesh = std::make_unique<ConvexMeshCore>();
    mesh->vertices.resize(vertexCount);
    for (btVector3& v : mesh->vertices)
    {
        const float x = stream.readFloat(), y = stream.readFloat(), z = stream.readFloat();
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            return StreamFailed(core, function, "a vertex is infinite or NaN"), result;
        v = btVector3(x, y, z);
    }
    // These refer to the points handed to cooking, not to this vertex array, so a value may well
    // exceed vertexCount.
    mesh->originalIndices.resize(vertexCount);
    for (uint32_t& index : mesh->originalIndices)
        index = stream.readDword();
    mesh->triangles.resize(size_t(triangleCount) * 3);
    for (uint32_t& index : mesh->triangles)
    {
        index = stream.readDword();
        if (index >= vertexCount)
            return StreamFailed(core, function, "an index is past the last vertex"), result;
    }
    // Computed anew from the data read, and only after every index has passed, since SignedVolume
    // looks vertices up unchecked. A hull wound inwards comes out negative and is refused like a
    // flat one.
    mesh->volume = SignedVolume(mesh->vertices, mesh->triangles);
    if (!(mesh->volume > 0) || !std::isfinite(mesh->volume))
        return StreamFailed(core, function, "the hull encloses no volume"), result;
    // Hands ownership to the SDK's table and fills in the handle part of the result; before this
    // line the result refers to nothing.
    static_cast<PhysicsHandle&>(result) = core->convexMeshes.add(core, std::move(mesh));
    return result;
}

// Loads both arrays, checks them, lets Bullet view them in place and builds the tree over that
// view. The steps depend on each other: the tree reads vertices through the indices, so both must
// be checked first.
PhysicsTriangleMesh PhysicsSDK::createTriangleMesh(PhysicsStream& stream)
{
    PhysicsTriangleMesh result;
    PhysicsSDKCore* core = m_Core.get();
    const char* function = "createTriangleMesh";
    if (!ReadHeader(core, stream, kCookedTriangleMesh, function))
        return result;
    if (stream.bytesLeftToRead() < 12)
        return StreamFailed(core, function, "the stream ends before the counts"), result;
    const uint32_t flags = stream.readDword();
    const uint32_t vertexCount = stream.readDword();
    const uint32_t triangleCount = stream.readDword();
    // Unlike a hull, a triangle mesh need not enclose anything, so a single triangle is enough.
    if (vertexCount == 0 || triangleCount == 0 || vertexCount > kMaxMeshVertices || triangleCount > kMaxMeshTriangles)
        return StreamFailed(core, function, "vertex or triangle count out of range"), result;
    const uint64_t needed = uint64_t(vertexCount) * 12 + uint64_t(triangleCount) * 12;
    if (needed > stream.bytesLeftToRead())
        return StreamFailed(core, function, "the counts reach past the end of the stream"), result;

    auto mesh = std::make_unique<TriangleMeshCore>();
    mesh->flags = flags & (kMeshFlipNormals | kMesh16BitIndices);
    mesh->vertices.resize(size_t(vertexCount) * 3);
    // One read for the whole array; the comparison with the bytes left has already established
    // that it is there.
    stream.readBuffer(mesh->vertices.data(), uint32_t(mesh->vertices.size() * sizeof(float)));
    for (float value : mesh->vertices)
        if (!std::isfinite(value))
            return StreamFailed(core, function, "a vertex is infinite or NaN"), result;
    mesh->indices.resize(size_t(triangleCount) * 3);
    stream.readBuffer(mesh->indices.data(), uint32_t(mesh->indices.size() * sizeof(int32_t)));
    // The cast folds two checks into one: a negative index such as -1 becomes 4294967295 and fails
    // the same comparison.
    for (int32_t index : mesh->indices)
        if (uint32_t(index) >= vertexCount)
            return StreamFailed(core, function, "an index is past the last vertex"), result;

    // Bullet keeps these pointers and does not copy the arrays. The vectors must not be resized or
    // freed while the mesh interface is in use. Handing over the unique_ptr below is fine, because
    // the core object and its buffers stay where they are.
    btIndexedMesh part;
    part.m_numTriangles = int(triangleCount);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh->indices.data());
    part.m_triangleIndexStride = 3 * sizeof(int32_t);
    part.m_numVertices = int(vertexCount);
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh->vertices.data());
    part.m_vertexStride = 3 * sizeof(float);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    mesh->meshInterface = std::make_unique<btTriangleIndexVertexArray>();
    mesh->meshInterface->addIndexedMesh(part, PHY_INTEGER);
    // Starts with an inverted box, minimum at the largest value and maximum at its negative, so
    // that the first vertex sets both corners.
    mesh->aabbMin = btVector3(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    mesh->aabbMax = -mesh->aabbMin;
    for (size_t i = 0; i < mesh->vertices.size(); i += 3)
    {
        const btVector3 v(mesh->vertices[i], mesh->vertices[i + 1], mesh->vertices[i + 2]);
        mesh->aabbMin.setMin(v);
        mesh->aabbMax.setMax(v);
    }
    mesh->bvh = std::make_unique<btOptimizedBvh>();
    // The flag asks for a quantised tree, which stores its boxes as steps between the given
    // bounds. The bounds must therefore cover all vertices before the build.
    mesh->bvh->build(mesh->meshInterface.get(), true, mesh->aabbMin, mesh->aabbMax);
    static_cast<PhysicsHandle&>(result) = core->triangleMeshes.add(core, std::move(mesh));
    return result;
}

// --- Mesh handles ---

uint32_t PhysicsConvexMesh::getNbVertices() const
{
    // The mesh getters share one pattern: resolve the handle under the caller's name, and answer
    // zero if there is no mesh behind it.
    ConvexMeshCore* mesh = ResolveConvexMesh(*this, "getNbVertices");
    return mesh ? uint32_t(mesh->vertices.size()) : 0;
}

// A bad index gives the zero vector, which may also be a real vertex; compare with getNbVertices
// to tell them apart.
PhysicsVec3 PhysicsConvexMesh::getVertex(uint32_t index) const
{
    ConvexMeshCore* mesh = ResolveConvexMesh(*this, "getVertex");
    return mesh && index < mesh->vertices.size() ? FromBt(mesh->vertices[index]) : PhysicsVec3{};
}

// The 0 answered for a bad index is a valid original index too, so check the range first.
uint32_t PhysicsConvexMesh::getOriginalIndex(uint32_t index) const
{
    ConvexMeshCore* mesh = ResolveConvexMesh(*this, "getOriginalIndex");
    return mesh && index < mesh->originalIndices.size() ? mesh->originalIndices[index] : 0;
}

uint32_t PhysicsConvexMesh::getNbTriangles() const
{
    ConvexMeshCore* mesh = ResolveConvexMesh(*this, "getNbTriangles");
    return mesh ? uint32_t(mesh->triangles.size() / 3) : 0;
}

// All three outputs are written in every case; a bad handle or index yields (0, 0, 0).
void PhysicsConvexMesh::getTriangle(uint32_t index, uint32_t outIndices[3]) const
{
    ConvexMeshCore* mesh = ResolveConvexMesh(*this, "getTriangle");
    for (int k = 0; k < 3; ++k)
        outIndices[k] = mesh && index < mesh->triangles.size() / 3 ? mesh->triangles[size_t(index) * 3 + k] : 0;
}

double PhysicsConvexMesh::getVolume() const
{
    ConvexMeshCore* mesh = ResolveConvexMesh(*this, "getVolume");
    return mesh ? mesh->volume : 0;
}

uint32_t PhysicsConvexMesh::getReferenceCount() const
{
    ConvexMeshCore* mesh = ResolveConvexMesh(*this, "getReferenceCount");
    return mesh ? mesh->references : 0;
}

uint32_t PhysicsTriangleMesh::getNbVertices() const
{
    TriangleMeshCore* mesh = ResolveTriangleMesh(*this, "getNbVertices");
    // Positions are a flat float array here, three per vertex, unlike the convex mesh's vector of
    // points.
    return mesh ? uint32_t(mesh->vertices.size() / 3) : 0;
}

PhysicsVec3 PhysicsTriangleMesh::getVertex(uint32_t index) const
{
    TriangleMeshCore* mesh = ResolveTriangleMesh(*this, "getVertex");
    if (!mesh || index >= mesh->vertices.size() / 3)
        return {};
    return PhysicsVec3{mesh->vertices[size_t(index) * 3], mesh->vertices[size_t(index) * 3 + 1],
                       mesh->vertices[size_t(index) * 3 + 2]};
}

uint32_t PhysicsTriangleMesh::getNbTriangles() const
{
    TriangleMeshCore* mesh = ResolveTriangleMesh(*this, "getNbTriangles");
    return mesh ? uint32_t(mesh->indices.size() / 3) : 0;
}

void PhysicsTriangleMesh::getTriangle(uint32_t index, uint32_t outIndices[3]) const
{
    TriangleMeshCore* mesh = ResolveTriangleMesh(*this, "getTriangle");
    for (int k = 0; k < 3; ++k)
        outIndices[k] = mesh && index < mesh->indices.size() / 3 ? uint32_t(mesh->indices[size_t(index) * 3 + k]) : 0;
}

// The flags tell how the mesh was cooked, not how it is held: getTriangle already gives the
// flipped winding.
uint32_t PhysicsTriangleMesh::getFlags() const
{
    TriangleMeshCore* mesh = ResolveTriangleMesh(*this, "getFlags");
    return mesh ? mesh->flags : 0;
}

uint32_t PhysicsTriangleMesh::getReferenceCount() const
{
    TriangleMeshCore* mesh = ResolveTriangleMesh(*this, "getReferenceCount");
    return mesh ? mesh->references : 0;
}

uint32_t PhysicsHeightField::getNbRows() const
{
    HeightFieldCore* field = ResolveHeightField(*this, "getNbRows");
    return field ? field->rows : 0;
}

uint32_t PhysicsHeightField::getNbColumns() const
{
    HeightFieldCore* field = ResolveHeightField(*this, "getNbColumns");
    return field ? field->columns : 0;
}

int16_t PhysicsHeightField::getSample(uint32_t row, uint32_t column) const
{
    HeightFieldCore* field = ResolveHeightField(*this, "getSample");
    if (!field || row >= field->rows || column >= field->columns)
        return 0;
    // Samples lie row by row. With 3 columns, row 2 and column 1 is sample 2 x 3 + 1 = 7.
    return field->samples[size_t(row) * field->columns + column];
}

// Each sample has two materials side by side, chosen by which (0 or 1). Sample 7 with which = 1 is
// entry 15. A field without materials answers 0.
uint8_t PhysicsHeightField::getSampleMaterial(uint32_t row, uint32_t column, int which) const
{
    HeightFieldCore* field = ResolveHeightField(*this, "getSampleMaterial");
    if (!field || field->materials.empty() || row >= field->rows || column >= field->columns || which < 0 ||
        which > 1)
        return 0;
    return field->materials[(size_t(row) * field->columns + column) * 2 + size_t(which)];
}

// Replaces the field's contents under the same handle. The descriptor is loaded into a temporary
// first, so a refused one leaves the field as it was.
bool PhysicsHeightField::loadFromDesc(const PhysicsHeightFieldDesc& desc)
{
    HeightFieldCore* field = ResolveHeightField(*this, "loadFromDesc");
    if (!field)
        return false;
    HeightFieldCore loaded;
    if (!LoadHeightFieldCore(loaded, desc))
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, "%s",
                            "loadFromDesc: needs at least 2 x 2 samples and no more than 2^24");
        return false;
    }
    // While the field is referenced, the old Bullet samples are set aside instead of freed, as
    // whatever refers to the field may still read them. With no references left, the buffers set
    // aside by earlier loads are dropped. This has to come before the new samples are moved in,
    // which would overwrite the old ones.
    if (field->references)
        field->retiredSamples.push_back(std::move(field->bulletSamples));
    else
        field->retiredSamples.clear();
    // Dimensions and arrays change together, because the getters compute offsets from columns and
    // check only rows and columns, not the array sizes.
    field->rows = loaded.rows;
    field->columns = loaded.columns;
    field->samples = std::move(loaded.samples);
    field->bulletSamples = std::move(loaded.bulletSamples);
    field->materials = std::move(loaded.materials);
    field->minSample = loaded.minSample;
    field->maxSample = loaded.maxSample;
    field->diagonalFromFirstCorner = loaded.diagonalFromFirstCorner;
    return true;
}

// This count decides whether loadFromDesc keeps the old Bullet samples or lets them go.
uint32_t PhysicsHeightField::getReferenceCount() const
{
    HeightFieldCore* field = ResolveHeightField(*this, "getReferenceCount");
    return field ? field->references : 0;
}
