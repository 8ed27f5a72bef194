/*
 * Joins several meshes into one target by copying each usable input's whole vertex set behind the
 * previous one's, then rewriting the chosen sub-meshes' indices to match. CombineMeshes runs its
 * checks first, so a refusal comes before the target is touched, then a vertex pass and an index
 * pass. The passes share no state: each keeps its own running vertex offset, and the result is
 * right only if both walk the inputs in the same order and add up the same counts. Bounds are
 * recalculated once positions and indices are in place.
 */
#include "Runtime/Meshes/CombineMeshes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshMessages.h"

namespace
{
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

constexpr size_t kMaxCombinedVertices = 65535;  // what 16-bit indices and SetVertices allow
// Slack for rounding when column lengths are compared: a length from 0.99999 to 1.00001 counts as
// unscaled.
constexpr float kScaleTolerance = 1e-5f;

// The filter for vertex data. The vertex count in CheckInstances and both loops of
// CombineMeshVertices go through it, so the vertices allowed for are the vertices written. Null is
// tested first because the later terms dereference the mesh.
bool IsUsable(const CombineInstance& instance)
{
    return instance.mesh != nullptr && instance.mesh->GetVertexData().GetDataPtr() != nullptr &&
           instance.subMeshIndex >= 0 && size_t(instance.subMeshIndex) < instance.mesh->GetSubMeshCount();
}

// Exact comparison is enough, since 1 and 0 are held exactly by a float. Any other value makes the
// target get a UV1 channel, even when no input has one.
bool HasDefaultTiling(const CombineInstance& instance)
{
    const Vector4f& t = instance.lightmapTilingOffset;
    return t.x == 1.0f && t.y == 1.0f && t.z == 0.0f && t.w == 0.0f;
}

/// Up to four components of vertex v of the channel as floats, whatever
/// its stored format; missing components stay as given.
void ReadComponents(const Mesh& mesh, int channel, size_t v, float* out)
{
    const ChannelInfo& info = mesh.GetVertexData().GetChannel(channel);
    const ChannelCursor cursor = mesh.GetChannelCursor(channel);
    const uint8_t* element = cursor.pointer + v * cursor.stride;
    const int dimension = std::min<int>(info.dimension, 4);
    for (int k = 0; k < dimension; ++k)
    {
        // Components lie next to each other at the size of their format: component 2 starts at
        // byte 8 for floats, byte 4 for half floats and byte 2 for signed bytes. The copies go
        // through memcpy, so the element needs no particular alignment.
        switch (info.format)
        {
        case kChannelFormatFloat: std::memcpy(&out[k], element + 4 * k, 4); break;
        case kChannelFormatFloat16:
        {
            uint16_t half;
            std::memcpy(&half, element + 2 * k, 2);
            out[k] = ConvertHalfToFloat(half);
            break;
        }
        case kChannelFormatByte: out[k] = ConvertSignedByteToFloat(int8_t(element[k])); break;
        // A format without a case leaves the caller's defaults in out.
        default: break;
        }
    }
}

/// Writes n floats into the target's channel when it is stored as floats.
void WriteComponents(const ChannelCursor& cursor, const ChannelInfo& info, size_t v, const float* values, int n)
{
    // Returning without a write leaves the element at what FillNewVertexChannels put there.
    if (!cursor.IsValid() || info.format != kChannelFormatFloat)
        return;
    // The smaller count wins, so a narrow channel does not spill into its neighbour: four tangent
    // values written to a channel of three components copy 12 bytes, not 16.
    std::memcpy(cursor.pointer + v * cursor.stride, values, sizeof(float) * std::min<int>(n, info.dimension));
}

/// How an instance's normals and tangents are turned: the normal matrix and
/// whether results need normalising.
struct NormalTransform
{
    // Either the upper 3x3 divided by its common scale, or its inverse transpose.
    Matrix3x3f matrix;
    // Set only together with the inverse transpose, whose results have no predictable length.
    bool renormalize = false;
};

// Compares the lengths of the three axis columns to pick a path. With a scale of 2 on all axes the
// lengths are 2, 2, 2, their ratio is 1, and every entry is divided by 2, with no normalising per
// vertex. With a scale of (2, 1, 1) the ratio is 2, so the inverse transpose, diagonal (0.5, 1,
// 1), is taken and TurnDirection normalises each result.
NormalTransform MakeNormalTransform(const Matrix4x4f& m)
{
    float lengths[3];
    for (int column = 0; column < 3; ++column)
    {
        const float x = m.Get(0, column), y = m.Get(1, column), z = m.Get(2, column);
        lengths[column] = std::sqrt(x * x + y * y + z * z);
    }
    const float smallest = std::min({lengths[0], lengths[1], lengths[2]});
    const float largest = std::max({lengths[0], lengths[1], lengths[2]});
    bool unscaled = true;
    for (float length : lengths)
        unscaled = unscaled && length >= 1.0f - kScaleTolerance && length <= 1.0f + kScaleTolerance;
    // The zero test must stand before the division. A matrix with a collapsed axis fails it and
    // takes the inverse transpose path.
    const bool uniform = !unscaled && smallest != 0.0f && largest / smallest < 1.0f + kScaleTolerance;

    NormalTransform result;
    result.matrix = Matrix3x3f::FromMatrix4x4(m);
    if (unscaled || uniform)
    {
        const float scale = unscaled ? 1.0f : smallest;
        for (float& value : result.matrix.m_Data)
            value /= scale;
    }
    else
    {
        result.matrix.InvertTranspose();  // all zeros when singular
        result.renormalize = true;
    }
    return result;
}

// With the inverse transpose of a (2, 1, 1) scale, the direction (0.6, 0.8, 0) becomes (0.3, 0.8,
// 0), of length about 0.854, and is brought back to about (0.351, 0.936, 0).
Vector3f TurnDirection(const NormalTransform& transform, const Vector3f& direction)
{
    Vector3f n = transform.matrix.MultiplyVector3(direction);
    if (transform.renormalize)
    {
        // A direction a singular transform flattens to nothing stays zero.
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = length > 0.0f ? n * (1.0f / length) : Vector3f(0, 0, 0);
    }
    return n;
}

/// The checks that run before anything changes; false stops the combining.
bool CheckInstances(std::span<const CombineInstance> instances, const Mesh& target)
{
    if (!target.IsReadable())
    {
        LogError(FormatLogText(kCombineTargetNotReadable, target.GetName()));
        return false;
    }
    size_t vertexCount = 0;
    // A null mesh or a bad sub-mesh index costs only that input: it is logged here and skipped by
    // the later passes. An unreadable source, or the target among the inputs, refuses the whole
    // call.
    for (size_t i = 0; i < instances.size(); ++i)
    {
        const CombineInstance& instance = instances[i];
        if (instance.mesh == nullptr)
        {
            LogWarning(FormatLogText(kCombineInstanceNull, i));
            continue;
        }
        const Mesh& mesh = *instance.mesh;
        if (instance.subMeshIndex < 0 || size_t(instance.subMeshIndex) >= mesh.GetSubMeshCount())
            LogWarning(FormatLogText(kCombineSubMeshInvalid, instance.subMeshIndex, mesh.GetName()));
        // This is tested even when the sub-mesh index was just found invalid, so an unreadable
        // mesh refuses the call although nothing of it would be used.
        if (!mesh.IsReadable())
        {
            LogError(FormatLogText(kCombineSourceNotReadable, mesh.GetName()));
            return false;
        }
        // The vertex pass clears the target before it reads any source, so a mesh that is both
        // would be emptied first.
        if (&mesh == &target)
        {
            LogError(FormatLogText(kCombineTargetInInput, mesh.GetName()));
            return false;
        }
        // An input counts with all vertices of its mesh, whichever sub-mesh it names, and a mesh
        // listed twice counts twice. Inputs of 40000 and 30000 vertices make 70000, which is over
        // 65535 and refused.
        if (IsUsable(instance))
            vertexCount += mesh.GetVertexCount();
    }
    if (vertexCount > kMaxCombinedVertices)
    {
        // Past this the 16-bit indices of the result would wrap.
        LogError(kMeshVerticesTooLarge);
        return false;
    }
    return true;
}

// Walks the inputs twice: the first walk adds up vertices and bind poses and collects the
// channels, so that the target is laid out once; the second fills it. Expects CheckInstances to
// have passed.
void CombineMeshVertices(std::span<const CombineInstance> instances, Mesh& target, bool useMatrices)
{
    size_t vertexCount = 0;
    size_t bindPoseCount = 0;
    // Positions are laid out whatever the inputs hold; each other channel is added as soon as one
    // usable input asks for it.
    uint32_t channels = Bit(kShaderChannelVertex);
    bool skinned = false;
    for (const CombineInstance& instance : instances)
    {
        if (!IsUsable(instance))
            continue;
        const Mesh& mesh = *instance.mesh;
        vertexCount += mesh.GetVertexCount();
        // Poses are counted for unskinned inputs too, because the fill loop copies every usable
        // input's poses once the result is skinned.
        bindPoseCount += mesh.GetBindPose().size();
        const uint32_t available = mesh.GetAvailableChannels();
        channels |= available & (Bit(kShaderChannelNormal) | Bit(kShaderChannelColor) |
                                 Bit(kShaderChannelTexCoord0) | Bit(kShaderChannelTangent));
        // A tiling other than the default needs a UV1 to be applied to, so it asks for the channel
        // by itself; the fill loop then takes UV0 as the source if the input has no UV1.
        if ((available & Bit(kShaderChannelTexCoord1)) != 0 || !HasDefaultTiling(instance))
            channels |= Bit(kShaderChannelTexCoord1);
        // One input with both poses and influences makes the whole result skinned.
        skinned = skinned || (!mesh.GetBindPose().empty() && !mesh.GetSkin().empty());
    }

    // Copied out before Clear and set again afterwards, so the result keeps the target's name
    // whatever clearing does to it.
    const std::string name = target.GetName();
    target.Clear(true);
    if (skinned)
    {
        // Influences first: the stream layout follows them.
        target.GetSkin().Resize(vertexCount);
        target.GetBindPose().Resize(bindPoseCount);
        target.GetBoneNameHashes().Resize(bindPoseCount);
    }
    target.FormatVertexData(uint32_t(vertexCount), channels);
    target.SetName(name.c_str());
    if (target.GetVertexCount() != vertexCount)
        return;  // out of memory, reported by the allocator
    // Channels the target keeps in reduced formats are not written below;
    // they get the defaults rather than what the allocator left.
    target.FillNewVertexChannels(0, uint32_t(vertexCount), channels);

    const VertexData& data = target.GetVertexData();
    const bool wantsNormals = data.HasChannel(kShaderChannelNormal) || data.HasChannel(kShaderChannelTangent);
    // Sized by all inputs, unusable ones included, so that index i means the same input here and
    // in the fill loop. Built once per input rather than once per vertex.
    std::vector<NormalTransform> normalTransforms(wantsNormals ? instances.size() : 0);
    for (size_t i = 0; i < normalTransforms.size(); ++i)
        normalTransforms[i] = MakeNormalTransform(instances[i].transform);

    // Cursors point into the vertex buffer, so they are taken after it has its final layout, and
    // nothing below may resize it while they are in use.
    ChannelCursor cursors[kVertexChannelCount];
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        cursors[channel] = target.GetChannelCursor(channel);

    size_t offset = 0;
    size_t boneOffset = 0;
    for (size_t i = 0; i < instances.size(); ++i)
    {
        const CombineInstance& instance = instances[i];
        if (!IsUsable(instance))
            continue;
        const Mesh& mesh = *instance.mesh;
        const Matrix4x4f& m = instance.transform;
        const size_t count = mesh.GetVertexCount();
        const bool hasUV1 = mesh.GetVertexData().HasChannel(kShaderChannelTexCoord1);
        const bool hasUV0 = mesh.GetVertexData().HasChannel(kShaderChannelTexCoord0);
        for (size_t v = 0; v < count; ++v)
        {
            const size_t to = offset + v;
            float position[3] = {0, 0, 0};
            ReadComponents(mesh, kShaderChannelVertex, v, position);
            Vector3f p(position[0], position[1], position[2]);
            if (useMatrices)
                p = m.MultiplyPoint3(p);
            const float written[3] = {p.x, p.y, p.z};
            WriteComponents(cursors[kShaderChannelVertex], data.GetChannel(kShaderChannelVertex), to, written, 3);

            if (cursors[kShaderChannelNormal].IsValid())
            {
                // Stands in for an input without normals and is written as it is: the transform is
                // not applied to it.
                float normal[3] = {0, 1, 0};
                if (mesh.GetVertexData().HasChannel(kShaderChannelNormal))
                {
                    ReadComponents(mesh, kShaderChannelNormal, v, normal);
                    if (useMatrices)
                    {
                        const Vector3f n =
                            TurnDirection(normalTransforms[i], Vector3f(normal[0], normal[1], normal[2]));
                        normal[0] = n.x, normal[1] = n.y, normal[2] = n.z;
                    }
                }
                WriteComponents(cursors[kShaderChannelNormal], data.GetChannel(kShaderChannelNormal), to, normal, 3);
            }
            if (cursors[kShaderChannelTangent].IsValid())
            {
                float tangent[4] = {1, 0, 0, 1};
                if (mesh.GetVertexData().HasChannel(kShaderChannelTangent))
                {
                    // The default w of 1 is for inputs without tangents. A stored tangent of only
                    // three components gets w = 0 instead, and the transform leaves w alone.
                    tangent[3] = 0.0f;
                    ReadComponents(mesh, kShaderChannelTangent, v, tangent);
                    if (useMatrices)
                    {
                        const Vector3f t =
                            TurnDirection(normalTransforms[i], Vector3f(tangent[0], tangent[1], tangent[2]));
                        tangent[0] = t.x, tangent[1] = t.y, tangent[2] = t.z;
                    }
                }
                WriteComponents(cursors[kShaderChannelTangent], data.GetChannel(kShaderChannelTangent), to, tangent,
                                4);
            }
            if (cursors[kShaderChannelTexCoord0].IsValid())
            {
                float uv[2] = {0, 0};
                if (hasUV0)
                    ReadComponents(mesh, kShaderChannelTexCoord0, v, uv);
                WriteComponents(cursors[kShaderChannelTexCoord0], data.GetChannel(kShaderChannelTexCoord0), to, uv,
                                2);
            }
            if (cursors[kShaderChannelTexCoord1].IsValid())
            {
                float uv[2] = {0, 0};
                // UV1 comes from the input's own UV1, else from its UV0. With neither, the pair
                // stays (0, 0) and the tiling is not applied.
                if (hasUV1 || hasUV0)
                {
                    ReadComponents(mesh, hasUV1 ? kShaderChannelTexCoord1 : kShaderChannelTexCoord0, v, uv);
                    if (!HasDefaultTiling(instance))
                    {
                        const Vector4f& t = instance.lightmapTilingOffset;
                        // Scale first, then offset: a tiling of (0.5, 0.5, 0.5, 0) takes (0.2,
                        // 0.4) to (0.5 + 0.1, 0 + 0.2) = (0.6, 0.2).
                        uv[0] = t.z + t.x * uv[0];
                        uv[1] = t.w + t.y * uv[1];
                    }
                }
                WriteComponents(cursors[kShaderChannelTexCoord1], data.GetChannel(kShaderChannelTexCoord1), to, uv,
                                2);
            }
            if (const ChannelCursor& color = cursors[kShaderChannelColor]; color.IsValid())
            {
                // Colours are moved as four raw bytes, without the float conversion of the other
                // channels. An input without colours is white.
                uint8_t rgba[4] = {255, 255, 255, 255};
                if (mesh.GetVertexData().HasChannel(kShaderChannelColor))
                {
                    const ChannelCursor source = mesh.GetChannelCursor(kShaderChannelColor);
                    std::memcpy(rgba, source.pointer + v * source.stride, 4);
                }
                std::memcpy(color.pointer + to * color.stride, rgba, 4);
            }
        }

        if (skinned)
        {
            dynamic_array<BoneInfluence>& skin = target.GetSkin();
            const dynamic_array<BoneInfluence>& sourceSkin = mesh.GetSkin();
            // Influences are taken over only when there is exactly one per vertex; the poses below
            // are copied either way.
            if (sourceSkin.size() == count)
            {
                for (size_t v = 0; v < count; ++v)
                {
                    BoneInfluence influence = sourceSkin[v];
                    // Bone numbers are relative to their own mesh's pose list, so they move up by
                    // the poses already copied: behind an input with 3 poses, bone 1 becomes bone
                    // 4. All four slots are shifted, used or not.
                    for (int32_t& bone : influence.boneIndex)
                        bone += int32_t(boneOffset);
                    skin[offset + v] = influence;
                }
            }
            const dynamic_array<Matrix4x4f>& poses = mesh.GetBindPose();
            const dynamic_array<uint32_t>& hashes = mesh.GetBoneNameHashes();
            for (size_t b = 0; b < poses.size(); ++b)
            {
                target.GetBindPose()[boneOffset + b] = poses[b];
                // Names count only when there is one hash per pose; otherwise each of this input's
                // bones gets 0.
                target.GetBoneNameHashes()[boneOffset + b] = hashes.size() == poses.size() ? hashes[b] : 0;
            }
            boneOffset += poses.size();
        }
        // Must grow by the same amounts as the offset in AppendInstanceIndices, or triangles would
        // point at another input's vertices.
        offset += count;
    }
    // The first input names the root bone; without a mesh there, none.
    target.SetRootBoneNameHash(!instances.empty() && instances[0].mesh != nullptr
                                   ? instances[0].mesh->GetRootBoneNameHash()
                                   : 0);
}

// Determinant of the upper 3x3, so translation plays no part. Only its sign is used: a scale of
// (-1, 1, 1) gives -1, a mirroring. The products are formed in double to lose less to
// cancellation.
double UpperDeterminant(const Matrix4x4f& m)
{
    auto e = [&m](int row, int column) { return double(m.Get(row, column)); };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

/// One instance's triangles raised by the running offset, reversed under a
/// mirroring transform.
void AppendInstanceIndices(const CombineInstance& instance, size_t& offset, std::vector<uint16_t>& out)
{
    // Leaving before offset is raised matches the vertex pass, which copies no vertices for such
    // an input either.
    if (instance.mesh == nullptr || instance.subMeshIndex < 0 ||
        size_t(instance.subMeshIndex) >= instance.mesh->GetSubMeshCount())
        return;
    const Mesh& mesh = *instance.mesh;
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    mesh.GetSubMeshTriangles(size_t(instance.subMeshIndex), triangles);
    const size_t start = out.size();
    // The limit in CheckInstances is what lets the sum fit 16 bits: with 65535 vertices in all,
    // the last one has index 65534.
    for (uint32_t index : triangles)
        out.push_back(uint16_t(index + offset));
    // Only this input's part is reversed. Turning round a list of whole triples keeps each
    // triangle together and flips its winding: 0 1 2 3 4 5 becomes 5 4 3 2 1 0, the triangles 5 4
    // 3 and 2 1 0.
    if (UpperDeterminant(instance.transform) < 0.0)
        std::reverse(out.begin() + std::ptrdiff_t(start), out.end());
    // Raised by the whole mesh, not by what the sub-mesh uses, since all its vertices were copied.
    offset += mesh.GetVertexCount();
}

// One offset runs through all inputs in both modes; only the grouping of the triangles differs.
void CombineMeshIndices(std::span<const CombineInstance> instances, Mesh& target, bool mergeSubMeshes)
{
    size_t offset = 0;
    std::vector<uint16_t> indices;
    if (mergeSubMeshes)
    {
        for (const CombineInstance& instance : instances)
            AppendInstanceIndices(instance, offset, indices);
        target.SetIndices(indices.data(), indices.size(), 0, kMeshTriangles, kSetIndices16Bit);
        return;
    }
    // Sub-mesh i belongs to input i. A skipped input keeps its number and gets no indices, so the
    // later ones do not move down.
    target.SetSubMeshCount(instances.size());
    for (size_t i = 0; i < instances.size(); ++i)
    {
        indices.clear();
        AppendInstanceIndices(instances[i], offset, indices);
        if (!indices.empty())
            target.SetIndices(indices.data(), indices.size(), i, kMeshTriangles, kSetIndices16Bit);
    }
}
}  // namespace

// The order matters: the checks must come before the vertex pass, which clears the target, and the
// indices can be set only after that clearing.
bool CombineMeshes(std::span<const CombineInstance> instances, Mesh& target, bool mergeSubMeshes, bool useMatrices)
{
    if (!CheckInstances(instances, target))
        return false;
    CombineMeshVertices(instances, target, useMatrices);
    CombineMeshIndices(instances, target, mergeSubMeshes);
    target.RecalculateBounds();
    target.RefreshVertexFormat();
    return true;
}
