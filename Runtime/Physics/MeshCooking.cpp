/*
 * Reduces a mesh to plain positions and 16-bit triangle indices, then has the kit cook them into
 * the caller's stream. CookMeshInto drives the work: ExtractCollisionData checks the mesh and
 * fills local arrays, equal positions are welded, the transform is baked in, and a descriptor
 * lends those arrays to the SDK for the call. A failed check returns false before the kit is
 * reached, so later stages rely on what earlier ones checked.
 */
#include "Runtime/Physics/MeshCooking.h"

#include <cmath>

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Kits/Physics/PhysicsMeshes.h"
#include "Kits/Physics/PhysicsSDK.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/TriangleStrips.h"
#include "Runtime/Meshes/VertexWelding.h"
#include "Runtime/Physics/PhysicsMessages.h"

namespace
{
// Bit value 4 of the cooking flags: the transform mirrors, so the winding
// turns.
constexpr int kCookFlipWinding = 4;

bool IsFinite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Always returns false, so a failed check can log and leave in one statement. Bad vertex formats,
// non-finite positions and bad index ranges all share this message.
bool NonTriangle(const Mesh& mesh)
{
    LogError(kCookNonTriangleMesh, mesh.GetInstanceId());
    return false;
}

/// The sub-mesh's indices, or null when its range leaves the buffer.
const uint16_t* SubMeshIndices(const Mesh& mesh, size_t subMesh)
{
    const SubMesh& range = mesh.GetSubMesh(subMesh);
    // Summed in 64 bits so that large values cannot wrap past the check. With firstByte 4294967294
    // and indexCount 3 the end is 4294967300; in 32 bits it would come out as 4 and could pass.
    const uint64_t end = uint64_t(range.firstByte) + uint64_t(range.indexCount) * 2;
    if (range.firstByte % 2 != 0 || end > mesh.GetIndexBuffer().size())
        return nullptr;
    if (range.indexCount == 0)
        return reinterpret_cast<const uint16_t*>(mesh.GetIndexBuffer().data());
    return mesh.GetSubMeshIndexPointer(subMesh);
}
}  // namespace

// On false the output arrays may hold partial data, since positions are filled before the indices
// are checked.
bool ExtractCollisionData(const Mesh& mesh, dynamic_array<Vector3f>& outPositions, dynamic_array<uint16_t>& outIndices)
{
    const uint32_t vertexCount = mesh.GetVertexCount();
    // A mesh without positions has nothing to collide with.
    if (vertexCount == 0 || !mesh.GetChannelCursor(kShaderChannelVertex).IsValid())
        return false;
    if (!mesh.IsReadable())
    {
        LogError(kCookMeshNotAccessible, mesh.GetInstanceId());
        return false;
    }
    // Positions are read as three floats each; a file may declare others.
    const ChannelInfo& channel = mesh.GetVertexData().GetChannel(kShaderChannelVertex);
    if (channel.format != kChannelFormatFloat || channel.dimension != 3)
        return NonTriangle(mesh);
    outPositions.ResizeUninitialized(vertexCount);
    mesh.ExtractVertexArray(outPositions.data());
    for (const Vector3f& position : outPositions)
        if (!IsFinite(position))
            return NonTriangle(mesh);

    outIndices.clear();
    for (size_t subMesh = 0; subMesh < mesh.GetSubMeshCount(); ++subMesh)
    {
        const SubMesh& range = mesh.GetSubMesh(subMesh);
        if (range.topology != kMeshTriangles && range.topology != kMeshTriangleStrip)
            return NonTriangle(mesh);
        const uint16_t* indices = SubMeshIndices(mesh, subMesh);
        if (indices == nullptr)
            return NonTriangle(mesh);
        // Checked before strips are expanded, so that expansion starts from indices already known
        // to be below vertexCount.
        for (uint32_t i = 0; i < range.indexCount; ++i)
            if (indices[i] >= vertexCount)
                return NonTriangle(mesh);
        if (range.topology == kMeshTriangles)
        {
            const size_t at = outIndices.size();
            outIndices.ResizeUninitialized(at + range.indexCount);
            for (uint32_t i = 0; i < range.indexCount; ++i)
                outIndices[at + i] = indices[i];
            continue;
        }
        const size_t at = outIndices.size();
        // The strip's triangles are counted first because StripToTriangles writes through a bare
        // pointer and cannot grow the array.
        outIndices.ResizeUninitialized(at + CountStripTriangles(indices, range.indexCount) * 3);
        StripToTriangles(indices, range.indexCount, outIndices.data() + at);
    }
    return true;
}

bool CookMeshInto(PhysicsSDK& sdk, const Mesh& mesh, PhysicsMeshKind kind, const Matrix4x4f& transform, int flags,
                  PhysicsStream& stream)
{
    dynamic_array<Vector3f> positions;
    dynamic_array<uint16_t> indices;
    if (!ExtractCollisionData(mesh, positions, indices))
        return false;
    dynamic_array<uint16_t> remap;
    // Runs before the transform, so which vertices merge does not depend on the scale. From here
    // on positions and indices belong together as a welded pair; remap is not read afterwards.
    WeldVertices(positions, indices, remap);

    if (flags != 0)
        for (Vector3f& position : positions)
        {
            position = transform.MultiplyPoint3(position);
            // A hostile matrix must not hand the kit infinities.
            if (!IsFinite(position))
                return NonTriangle(mesh);
        }
    // The kit wants at least two triangles.
    if (indices.size() == 3)
    {
        // Copied out first because push_back may move the array while it is being read. The list
        // 0, 1, 2 becomes 0, 1, 2, 0, 1, 2, which gives numTriangles 2 below.
        const uint16_t first[3] = {indices[0], indices[1], indices[2]};
        for (uint16_t index : first)
            indices.push_back(index);
    }

    // The hull is computed from the points alone: the indices are not passed on, and the winding
    // flag has no effect on this path.
    if (kind == kPhysicsConvexMesh)
    {
        PhysicsConvexMeshDesc desc;
        desc.numVertices = uint32_t(positions.size());
        desc.pointStrideBytes = sizeof(Vector3f);
        desc.points = positions.data();
        desc.flags = PhysicsKit::kConvexComputeHull;
        return sdk.cookConvexMesh(desc, stream);
    }
    PhysicsTriangleMeshDesc desc;
    desc.numVertices = uint32_t(positions.size());
    desc.numTriangles = uint32_t(indices.size() / 3);
    desc.pointStrideBytes = sizeof(Vector3f);
    desc.triangleStrideBytes = 3 * sizeof(uint16_t);
    desc.points = positions.data();
    desc.triangles = indices.data();
    desc.flags = PhysicsKit::kMesh16BitIndices | ((flags & kCookFlipWinding) ? PhysicsKit::kMeshFlipNormals : 0);
    desc.heightFieldVerticalAxis = 255;
    desc.convexEdgeThreshold = 0.001f;
    return sdk.cookTriangleMesh(desc, stream);
}
