// What the mesh computes from its own data: bounds of the mesh and of each
// sub-mesh, sub-mesh vertex ranges, normals, triangle lists, the data
// derived for skinning, primitive counts and transformed copies.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Meshes/TriangleStrips.h"

namespace
{
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

/// Reads a float3 position, normal or tangent direction of vertex v.
Vector3f ReadVector3(const ChannelCursor& cursor, size_t v)
{
    float xyz[3];
    std::memcpy(xyz, cursor.pointer + v * cursor.stride, sizeof xyz);
    return Vector3f(xyz[0], xyz[1], xyz[2]);
}

void WriteVector3(const ChannelCursor& cursor, size_t v, const Vector3f& value)
{
    const float xyz[3] = {value.x, value.y, value.z};
    // Writes 12 bytes and no more, so the w of a four-float tangent survives.
    std::memcpy(cursor.pointer + v * cursor.stride, xyz, sizeof xyz);
}

/// The cursor of a channel stored as at least three floats; invalid else.
ChannelCursor FloatCursor(const Mesh& mesh, int channel)
{
    // Callers test IsValid, so a channel stored in another format is skipped instead of being
    // misread as floats.
    const ChannelInfo& info = mesh.GetVertexData().GetChannel(channel);
    if (info.format != kChannelFormatFloat || info.dimension < 3)
        return ChannelCursor();
    return mesh.GetChannelCursor(channel);
}

AABB BoundsOf(const MinMaxAABB& box, bool any)
{
    // Without any point there is no extent to convert, so a zero box at the origin stands for
    // empty.
    return any ? AABB(box) : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

/// The sub-mesh's indices when its range lies inside the buffer; null else.
const uint16_t* SubMeshIndices(const Mesh& mesh, size_t subMesh)
{
    const SubMesh& range = mesh.GetSubMesh(subMesh);
    // Summed in size_t, because 32-bit arithmetic could wrap round for a large range and pass the
    // test.
    if (size_t(range.firstByte) + size_t(range.indexCount) * 2 > mesh.GetIndexBuffer().size())
        return nullptr;
    return mesh.GetSubMeshIndexPointer(subMesh);
}
}  // namespace

// --- Bounds ---

void Mesh::ComputeBounds()
{
    MinMaxAABB box;
    const size_t vertexCount = GetVertexCount();
    const ChannelCursor positions = FloatCursor(*this, kShaderChannelVertex);
    if (positions.IsValid())
    {
        for (size_t v = 0; v < vertexCount; ++v)
            box.Encapsulate(ReadVector3(positions, v));
        // Each shape offset is added to its base position singly, so the box covers the offsets
        // one at a time and not several of them added together.
        for (const BlendShapeVertex& shapeVertex : m_Shapes.vertices)
            if (shapeVertex.index < vertexCount)
                box.Encapsulate(ReadVector3(positions, shapeVertex.index) + shapeVertex.vertex);
    }
    m_LocalAABB = BoundsOf(box, vertexCount > 0 && positions.IsValid());
    // Sub-mesh boxes are computed anew from their indices, which also replaces a box that
    // SetIndices had copied from the whole mesh.
    for (size_t s = 0; s < m_SubMeshes.size(); ++s)
        ComputeSubMeshBounds(s);
}

// ComputeBounds sends no message itself, so its callers do so after it. This is the call to make
// after positions moved without a change of count.
void Mesh::RecalculateBounds()
{
    ComputeBounds();
    SendMessageToUsers(kOnDidModifyMeshBounds);
    NotifyUsers(m_IntermediateUsers, 1);
}

// Encloses only the vertices that the indices name, at their base positions; blend shape offsets
// widen the mesh's box but not this one.
void Mesh::ComputeSubMeshBounds(size_t subMesh)
{
    SubMesh& range = m_SubMeshes[subMesh];
    const uint16_t* indices = SubMeshIndices(*this, subMesh);
    const ChannelCursor positions = FloatCursor(*this, kShaderChannelVertex);
    const size_t vertexCount = GetVertexCount();
    MinMaxAABB box;
    bool any = false;
    if (indices != nullptr && positions.IsValid())
    {
        for (size_t i = 0; i < range.indexCount; ++i)
        {
            // An index past the vertex data is skipped, so no memory beyond the channel is read.
            if (indices[i] >= vertexCount)
                continue;
            box.Encapsulate(ReadVector3(positions, indices[i]));
            any = true;
        }
    }
    range.localAABB = BoundsOf(box, any);
}

void Mesh::ComputeSubMeshVertexRange(size_t subMesh)
{
    SubMesh& range = m_SubMeshes[subMesh];
    const uint16_t* indices = SubMeshIndices(*this, subMesh);
    if (indices == nullptr || range.indexCount == 0)
    {
        range.firstVertex = 0;
        range.vertexCount = 0;
        return;
    }
    // The start values are the ends of the 16-bit range, so the first index replaces both. Indices
    // 4, 9 and 6 give firstVertex 4 and vertexCount 9 - 4 + 1 = 6, although only three vertices
    // are used.
    uint32_t smallest = 65535, largest = 0;
    for (size_t i = 0; i < range.indexCount; ++i)
    {
        smallest = std::min<uint32_t>(smallest, indices[i]);
        largest = std::max<uint32_t>(largest, indices[i]);
    }
    range.firstVertex = smallest;
    range.vertexCount = largest - smallest + 1;
}

// --- Normals ---

void CalculateNormals(const Vector3f* positions, size_t vertexCount, const uint32_t* triangles, size_t triangleCount,
                      Vector3f* outNormals)
{
    // Face normals are summed at each vertex and normalised at the end, so the output has to start
    // from zero.
    for (size_t v = 0; v < vertexCount; ++v)
        outNormals[v] = Vector3f(0, 0, 0);
    for (size_t t = 0; t < triangleCount; ++t)
    {
        const uint32_t i0 = triangles[t * 3], i1 = triangles[t * 3 + 1], i2 = triangles[t * 3 + 2];
        // A triangle with one index out of range is left out whole.
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            continue;
        const Vector3f a = positions[i1] - positions[i0];
        const Vector3f b = positions[i2] - positions[i0];
        // The cross product is as long as twice the triangle's area, so larger triangles weigh
        // more in the sum. Corners (0,0,0), (1,0,0) and (0,1,0) give a = (1,0,0), b = (0,1,0) and
        // n = (0,0,1).
        const Vector3f n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        outNormals[i0] = outNormals[i0] + n;
        outNormals[i1] = outNormals[i1] + n;
        outNormals[i2] = outNormals[i2] + n;
    }
    for (size_t v = 0; v < vertexCount; ++v)
    {
        const Vector3f n = outNormals[v];
        const float squared = n.x * n.x + n.y * n.y + n.z * n.z;
        // A vertex that no triangle uses, or whose face normals cancel out, keeps the zero vector
        // instead of being divided by zero.
        if (squared != 0.0f)
            outNormals[v] = n * (1.0f / std::sqrt(squared));
    }
}

// Gives each vertex the average direction of the triangles that share its index, adding the normal
// channel when it is missing. Vertices at the same position with different indices are not merged,
// so hard edges stay hard.
void Mesh::RecalculateNormals()
{
    if (m_StreamCompression != 0)
        return;
    WaitOnCPUFence();
    const size_t vertexCount = GetVertexCount();
    if (vertexCount > 0)
    {
        // Comes before the cursors are taken, since adding a channel changes the vertex layout.
        FormatVertexData(uint32_t(vertexCount), GetAvailableChannels() | Bit(kShaderChannelNormal));
        dynamic_array<uint32_t> triangles(kMemTempAlloc);
        // Sub-meshes of lines or points add no triangles here, and each of them logs an error in
        // AppendTriangles.
        GetTriangles(triangles);
        const ChannelCursor positionCursor = FloatCursor(*this, kShaderChannelVertex);
        const ChannelCursor normalCursor = FloatCursor(*this, kShaderChannelNormal);
        dynamic_array<Vector3f> positions(kMemTempAlloc);
        dynamic_array<Vector3f> normals(kMemTempAlloc);
        // CalculateNormals works on tightly packed vectors, so positions are copied out of the
        // channel and normals copied back. The sizes are checked below because either allocation
        // may fail.
        positions.ResizeUninitialized(vertexCount);
        normals.ResizeUninitialized(vertexCount);
        if (positionCursor.IsValid() && normalCursor.IsValid() && positions.size() == vertexCount &&
            normals.size() == vertexCount)
        {
            for (size_t v = 0; v < vertexCount; ++v)
                positions[v] = ReadVector3(positionCursor, v);
            CalculateNormals(positions.data(), vertexCount, triangles.data(), triangles.size() / 3, normals.data());
            for (size_t v = 0; v < vertexCount; ++v)
                WriteVector3(normalCursor, v, normals[v]);
        }
    }
    SetChannelsDirty(Bit(kShaderChannelNormal), false);
}

// --- Triangle lists ---

void Mesh::AppendTriangles(size_t subMesh, dynamic_array<uint32_t>& out) const
{
    if (subMesh >= m_SubMeshes.size())
    {
        LogError(kMeshGetTrianglesSubMeshOutOfBounds);
        return;
    }
    const SubMesh& range = m_SubMeshes[subMesh];
    if (range.topology != kMeshTriangles && range.topology != kMeshTriangleStrip && range.topology != kMeshQuads)
    {
        LogError(kMeshGetTrianglesNotTriangles);
        return;
    }
    const uint16_t* indices = SubMeshIndices(*this, subMesh);
    if (indices == nullptr || range.indexCount == 0)
        return;
    // What the list already holds is kept, which lets GetTriangles join all sub-meshes into one
    // list.
    const size_t start = out.size();
    if (range.topology == kMeshTriangles)
    {
        out.ResizeUninitialized(start + range.indexCount);
        if (out.size() != start + range.indexCount)
            return;  // out of memory, reported by the allocator
        for (size_t i = 0; i < range.indexCount; ++i)
            out[start + i] = indices[i];
    }
    else if (range.topology == kMeshTriangleStrip)
    {
        AppendStripTriangles(indices, range.indexCount, out);
    }
    else
    {
        // An incomplete last quad is dropped: 10 indices make 2 quads and so 12 output indices.
        const size_t quads = range.indexCount / 4;
        out.ResizeUninitialized(start + quads * 6);
        if (out.size() != start + quads * 6)
            return;
        for (size_t q = 0; q < quads; ++q)
        {
            const uint16_t* quad = indices + q * 4;
            uint32_t* to = out.data() + start + q * 6;
            // Splits the quad along the diagonal from corner 0 to corner 2 and keeps its winding:
            // 5, 6, 7, 8 becomes 5, 6, 7 and 5, 7, 8.
            to[0] = quad[0];
            to[1] = quad[1];
            to[2] = quad[2];
            to[3] = quad[0];
            to[4] = quad[2];
            to[5] = quad[3];
        }
    }
}

void Mesh::GetSubMeshTriangles(size_t subMesh, dynamic_array<uint32_t>& out) const
{
    out.ClearKeepingMemory();
    AppendTriangles(subMesh, out);
}

// The list is emptied once and then filled in sub-mesh order. A sub-mesh that is refused adds
// nothing, and the ones after it still follow.
void Mesh::GetTriangles(dynamic_array<uint32_t>& out) const
{
    out.ClearKeepingMemory();
    for (size_t s = 0; s < m_SubMeshes.size(); ++s)
        AppendTriangles(s, out);
}

uint32_t Mesh::GetPrimitiveCount() const
{
    // Summed in 64 bits and capped at the end, so a very large total does not wrap round to a
    // small one.
    uint64_t total = 0;
    for (const SubMesh& range : m_SubMeshes)
    {
        const uint64_t n = range.indexCount;
        switch (range.topology)
        {
        case kMeshTriangles: total += n / 3; break;
        // Five indices make three triangles. The guard is needed because n is unsigned, and n - 2
        // would wrap for 0 or 1.
        case kMeshTriangleStrip: total += n > 2 ? n - 2 : 0; break;
        // A quad counts as the two triangles AppendTriangles makes of it, so 9 indices give 4.
        case kMeshQuads: total += (n / 4) * 2; break;
        case kMeshLines: total += n / 2; break;
        case kMeshLineStrip: total += n > 1 ? n - 1 : 0; break;
        case kMeshPoints: total += n; break;
        default: break;
        }
    }
    return uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

// --- Skin data ---

namespace
{
Vector3f TransformPoint(const Matrix4x4f& m, const Vector3f& p)
{
    return m.MultiplyPoint3(p);
}

void ComputeBonesBounds(const dynamic_array<Matrix4x4f>& bindPoses, const ChannelCursor& positions,
                        const BoneInfluence* influences, size_t vertexCount, const BlendShapeData& shapes,
                        dynamic_array<MinMaxAABB>& outBounds)
{
    // Each bone's box encloses the points it influences after its bind pose has been applied to
    // them. A bone that no vertex uses keeps the default box it came in with.
    const size_t boneCount = bindPoses.size();
    auto widen = [&](size_t v, const Vector3f& p) {
        for (int slot = 0; slot < 4; ++slot)
        {
            // Written as a negated comparison so that a NaN weight is skipped along with zero and
            // negative ones.
            if (!(influences[v].weight[slot] > 0.0f))
                continue;
            // A negative bone index becomes a large unsigned value and fails the range test below.
            const uint32_t bone = uint32_t(influences[v].boneIndex[slot]);
            if (bone >= boneCount)
                continue;
            outBounds[bone].Encapsulate(TransformPoint(bindPoses[bone], p));
        }
    };
    if (shapes.vertices.empty())
    {
        for (size_t v = 0; v < vertexCount; ++v)
            widen(v, ReadVector3(positions, v));
        return;
    }
    // Each vertex's reach over every shape: its lowest and highest corner.
    const size_t bytes = vertexCount * 2 * sizeof(Vector3f);
    alignas(16) uint8_t stackBlock[2000];
    dynamic_array<uint8_t> heapBlock(kMemTempAlloc);
    uint8_t* block = stackBlock;
    // Two corners take 24 bytes a vertex. Up to 82 vertices stay on the stack (1968 + 15 = 1983),
    // and 83 go to the heap (1992 + 15 = 2007).
    if (bytes + 15 >= sizeof stackBlock)
    {
        heapBlock.ResizeUninitialized(bytes);
        if (heapBlock.size() != bytes)
            return;  // out of memory, reported by the allocator
        block = heapBlock.data();
    }
    Vector3f* low = reinterpret_cast<Vector3f*>(block);
    Vector3f* high = low + vertexCount;
    // Both corners start at the base position, so a vertex that no shape moves keeps a box of no
    // size.
    for (size_t v = 0; v < vertexCount; ++v)
        low[v] = high[v] = ReadVector3(positions, v);
    for (const BlendShapeVertex& shapeVertex : shapes.vertices)
    {
        if (shapeVertex.index >= vertexCount)
            continue;
        const Vector3f p = ReadVector3(positions, shapeVertex.index) + shapeVertex.vertex;
        Vector3f& lo = low[shapeVertex.index];
        Vector3f& hi = high[shapeVertex.index];
        lo = Vector3f(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vector3f(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    for (size_t v = 0; v < vertexCount; ++v)
    {
        widen(v, low[v]);
        widen(v, high[v]);
    }
}
}  // namespace

const dynamic_array<MinMaxAABB>& Mesh::GetCachedBonesBounds()
{
    if (m_CachedBonesAABB.size() != m_BindPose.size())
    {
        m_CachedBonesAABB.ResizeUninitialized(m_BindPose.size());
        // The resize leaves the entries uninitialised, and Encapsulate widens what is already
        // there, so each must be reset first.
        for (size_t b = 0; b < m_CachedBonesAABB.size(); ++b)
            m_CachedBonesAABB[b] = MinMaxAABB();
        const ChannelCursor positions = FloatCursor(*this, kShaderChannelVertex);
        // When the weights do not cover each vertex, or positions are not plain floats, the result
        // is one default box for each bind pose.
        if (positions.IsValid() && m_Skin.size() == GetVertexCount() && m_CachedBonesAABB.size() == m_BindPose.size())
            ComputeBonesBounds(m_BindPose, positions, m_Skin.data(), GetVertexCount(), m_Shapes, m_CachedBonesAABB);
    }
    return m_CachedBonesAABB;
}

// The element type follows bonesPerVertex: BoneInfluence for 4, BoneInfluence2 for 2 and a bare
// bone index for 1. Other values, and a mesh without weights, give null. The pointer leads into
// the mesh's own storage, so it must not be kept across a change of weights or a clearing of the
// skin cache.
const void* Mesh::GetBoneWeights(int bonesPerVertex)
{
    if (m_Skin.empty())
        return nullptr;
    if (bonesPerVertex == 4)
        return m_Skin.data();
    if (bonesPerVertex == 2)
    {
        // Equal length is taken to mean up to date, which is why SetBoneWeights clears the cache
        // first.
        if (m_CachedSkin2.size() != m_Skin.size())
        {
            m_CachedSkin2.ResizeUninitialized(m_Skin.size());
            if (m_CachedSkin2.size() != m_Skin.size())
                return nullptr;
            for (size_t v = 0; v < m_Skin.size(); ++v)
            {
                const BoneInfluence& in = m_Skin[v];
                BoneInfluence2& out = m_CachedSkin2[v];
                // Only slots 0 and 1 are kept and rescaled to add up to 1: weights 0.5 and 0.3
                // become 0.625 and 0.375. The slots are not sorted here, so the strongest bones
                // are expected in front.
                const float sum = in.weight[0] + in.weight[1];
                // Two unweighted slots would divide by zero: the first bone
                // takes the vertex whole.
                out.weight[0] = sum != 0.0f ? in.weight[0] / sum : 1.0f;
                out.weight[1] = sum != 0.0f ? in.weight[1] / sum : 0.0f;
                out.boneIndex[0] = in.boneIndex[0];
                out.boneIndex[1] = in.boneIndex[1];
            }
        }
        return m_CachedSkin2.data();
    }
    if (bonesPerVertex == 1)
    {
        if (m_CachedSkin1.size() != m_Skin.size())
        {
            m_CachedSkin1.ResizeUninitialized(m_Skin.size());
            if (m_CachedSkin1.size() != m_Skin.size())
                return nullptr;
            // Slot 0 is taken whatever its weight, and the vertex follows that bone alone.
            for (size_t v = 0; v < m_Skin.size(); ++v)
                m_CachedSkin1[v] = m_Skin[v].boneIndex[0];
        }
        return m_CachedSkin1.data();
    }
    return nullptr;
}

int32_t Mesh::GetMaxBoneIndex()
{
    // The value -1 means not computed yet. The search starts at 0, so a finished result can never
    // be -1, and a mesh without weights gives 0.
    if (m_MaxBoneIndex == -1)
    {
        int32_t largest = 0;
        for (const BoneInfluence& influence : m_Skin)
            for (int32_t bone : influence.boneIndex)
                largest = std::max(largest, bone);
        m_MaxBoneIndex = largest;
    }
    return m_MaxBoneIndex;
}

int32_t Mesh::GetMinBoneIndex()
{
    // A negative index may be the true minimum, so no number is free to mean not computed and a
    // separate flag is kept. The result is 0 unless some index is negative.
    if (!m_MinBoneIndexValid)
    {
        int32_t smallest = 0;
        for (const BoneInfluence& influence : m_Skin)
            for (int32_t bone : influence.boneIndex)
                smallest = std::min(smallest, bone);
        m_MinBoneIndex = smallest;
        m_MinBoneIndexValid = true;
    }
    return m_MinBoneIndex;
}

// --- Transformed copies ---

namespace
{
/// N x, normalised; zero when it is too short to carry a direction.
Vector3f TransformDirection(const Matrix3x3f& normalMatrix, const Vector3f& direction)
{
    const Vector3f n = normalMatrix.MultiplyVector3(direction);
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // The threshold keeps the division from blowing up a vector of almost no length, and it turns
    // the result of an all-zero matrix into a zero direction.
    return length > 0.00001f ? n * (1.0f / length) : Vector3f(0, 0, 0);
}
}  // namespace

void Mesh::CopyTransformed(const Mesh& source, const Matrix4x4f& matrix)
{
    WaitOnCPUFence();
    const uint32_t channels = source.GetAvailableChannels();
    const uint32_t vertexCount = source.GetVertexCount();
    // The source may be this very mesh. Then nothing is copied and the channels are transformed in
    // place.
    if (&source != this)
    {
        m_Skin = source.m_Skin;  // first, so that the layout follows it
        FormatVertexData(vertexCount, channels);
        m_VertexData.CopyChannelsFrom(vertexCount, channels, source.m_VertexData);
        m_IndexBuffer = source.m_IndexBuffer;
        m_SubMeshes = source.m_SubMeshes;
        m_VertexColorsSwizzled = source.m_VertexColorsSwizzled;
        m_LocalAABB = source.m_LocalAABB;
    }
    // This mesh's own count after formatting bounds the loops below, not the source's, so they
    // stay within the memory it really has.
    const size_t count = GetVertexCount();
    if (const ChannelCursor positions = FloatCursor(*this, kShaderChannelVertex); positions.IsValid())
        for (size_t v = 0; v < count; ++v)
            WriteVector3(positions, v, matrix.MultiplyPoint3(ReadVector3(positions, v)));

    // Normals need the inverse transpose to stay perpendicular to the surface under uneven scale.
    // A scale of (2, 1, 1) gives the factors (0.5, 1, 1), so the normal (0.707, 0.707, 0) becomes
    // (0.354, 0.707, 0), normalised to (0.447, 0.894, 0).
    Matrix3x3f normalMatrix = Matrix3x3f::FromMatrix4x4(matrix);
    normalMatrix.InvertTranspose();  // all zeros when the matrix cannot be inverted
    if (const ChannelCursor normals = FloatCursor(*this, kShaderChannelNormal); normals.IsValid())
        for (size_t v = 0; v < count; ++v)
            WriteVector3(normals, v, TransformDirection(normalMatrix, ReadVector3(normals, v)));
    if (const ChannelCursor tangents = FloatCursor(*this, kShaderChannelTangent); tangents.IsValid())
        for (size_t v = 0; v < count; ++v)
            WriteVector3(tangents, v, TransformDirection(normalMatrix, ReadVector3(tangents, v)));  // w stays

    SetChannelsDirty(channels, true);
    // The bone boxes are computed from the positions, which have just changed.
    ClearSkinCache();
}
