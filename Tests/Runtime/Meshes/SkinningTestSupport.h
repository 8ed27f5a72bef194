/*
 * Builds small random skinned meshes and gives the same data to two consumers: a skinning job and
 * a double-precision reference. MakeMesh draws bones, influences and vertex floats from one seeded
 * generator; Record then describes them to the job, and Blend recomputes a vertex's matrix from
 * the same bones and influences for comparison. The record borrows pointers to the influences and
 * vertices, so the mesh has to stay alive and its vectors unresized while the record is in use.
 * The bone matrices are copied instead.
 */
#pragma once
// A small skinned mesh for the skinning tests: random bones, influences and
// vertices of one of the packed layouts (or any stride), and an Eigen
// reference of the deformation in double precision.
#include <Eigen/Dense>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/SkinJobRecord.h"

namespace skintest
{
// The defaults describe a 40-byte vertex: position at 0, normal at 12 and a four-float tangent at
// 24. bonesPerVertex decides which of the three influence arrays is read.
struct SkinnedMesh
{
    int bonesPerVertex = 4;
    int stride = 40;
    bool normals = true;
    bool tangents = true;
    int normalOffset = 12;
    int tangentOffset = 24;
    int vertexCount = 0;
    std::vector<Matrix4x4f> bones;
    std::vector<BoneInfluence> influences4;
    std::vector<BoneInfluence2> influences2;
    std::vector<int32_t> influences1;
    std::vector<uint8_t> source;

    const void* Influences() const
    {
        return bonesPerVertex == 4   ? static_cast<const void*>(influences4.data())
               : bonesPerVertex == 2 ? static_cast<const void*>(influences2.data())
                                     : static_cast<const void*>(influences1.data());
    }

    // Copies the bytes out because the stride may leave a float unaligned. Vertex 2, offset 12, k
    // 1 with stride 40 reads at byte 80 + 12 + 4 = 96.
    float SourceFloat(int vertex, int offset, int k) const
    {
        float value;
        std::memcpy(&value, source.data() + size_t(vertex) * size_t(stride) + size_t(offset) + size_t(k) * 4, 4);
        return value;
    }

    /// A record reading source and writing destination (not owned), with
    /// the bone matrices in the record's own block.
    SkinJobRecord Record(void* destination) const
    {
        SkinJobRecord record;
        InitSkinJobRecord(record);
        record.bonesPerVertex = bonesPerVertex;
        record.influences = Influences();
        record.boneCount = int32_t(bones.size());
        record.source = source.data();
        record.destination = destination;
        record.sourceStride = stride;
        record.destinationStride = stride;
        record.normalOffset = normalOffset;
        record.tangentOffset = tangentOffset;
        record.hasNormals = normals;
        record.hasTangents = tangents;
        record.vertexCount = vertexCount;
        // The allocation sees nothing but the record, so the counts have to be set before it. If
        // it fails, the record comes back without matrices.
        if (AllocateSkinJobBuffers(record) && record.boneMatrices != nullptr)
            std::memcpy(static_cast<void*>(record.boneMatrices), bones.data(), bones.size() * sizeof(Matrix4x4f));
        return record;
    }

    /// The blended matrix of a vertex in double, weights as given.
    Eigen::Matrix4d Blend(int vertex) const
    {
        auto bone = [&](int index) {
            Eigen::Matrix4d m;
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    m(r, c) = bones[size_t(index)].Get(r, c);
            return m;
        };
        // One-bone influences are bare indices without a weight, so the matrix is returned
        // unscaled.
        if (bonesPerVertex == 1)
            return bone(influences1[size_t(vertex)]);
        Eigen::Matrix4d sum = Eigen::Matrix4d::Zero();
        for (int k = 0; k < bonesPerVertex; ++k)
        {
            const float w = bonesPerVertex == 4 ? influences4[size_t(vertex)].weight[k]
                                                : influences2[size_t(vertex)].weight[k];
            const int index = bonesPerVertex == 4 ? influences4[size_t(vertex)].boneIndex[k]
                                                  : influences2[size_t(vertex)].boneIndex[k];
            sum += double(w) * bone(index);
        }
        return sum;
    }
};

/// bonesPerVertex 1, 2 or 4; weights deliberately not summing to 1.
inline SkinnedMesh MakeMesh(int bonesPerVertex, bool normals, bool tangents, int vertexCount, unsigned seed,
                            int stride = 0)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_real_distribution<float> weight(0.1f, 0.9f);
    // Both ends are inclusive, so 0 to 4 matches the five bones made below.
    std::uniform_int_distribution<int> boneIndex(0, 4);
    SkinnedMesh mesh;
    mesh.bonesPerVertex = bonesPerVertex;
    mesh.normals = normals;
    mesh.tangents = tangents;
    mesh.normalOffset = normals ? 12 : 0;
    mesh.tangentOffset = tangents ? (normals ? 24 : 12) : 0;
    // Normals and tangents give 12 + 12 + 16 = 40, tangents alone 28 with the tangent at 12. A
    // stride passed in is used as it is, so it has to cover the channels asked for.
    mesh.stride = stride != 0 ? stride : 12 + (normals ? 12 : 0) + (tangents ? 16 : 0);
    mesh.vertexCount = vertexCount;
    mesh.bones.resize(5);
    for (Matrix4x4f& bone : mesh.bones)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                bone.Get(r, c) = value(random);
        bone.Get(3, 3) = 1.0f;
    }
    for (int v = 0; v < vertexCount; ++v)
    {
        // Both kinds are drawn whatever bonesPerVertex is, so one seed gives the same bones and
        // vertex floats for 1, 2 and 4 bones.
        BoneInfluence four;
        BoneInfluence2 two;
        for (int k = 0; k < 4; ++k)
        {
            four.weight[k] = weight(random);
            four.boneIndex[k] = boneIndex(random);
        }
        for (int k = 0; k < 2; ++k)
        {
            two.weight[k] = weight(random);
            two.boneIndex[k] = boneIndex(random);
        }
        mesh.influences4.push_back(four);
        mesh.influences2.push_back(two);
        mesh.influences1.push_back(boneIndex(random));
    }
    // Exactly the vertices: a kernel reading past the last one is caught.
    mesh.source.resize(size_t(vertexCount) * size_t(mesh.stride));
    for (size_t i = 0; i + 4 <= mesh.source.size(); i += 4)
    {
        const float v = value(random);
        std::memcpy(mesh.source.data() + i, &v, 4);
    }
    return mesh;
}
}  // namespace skintest
