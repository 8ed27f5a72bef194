// The serialized form of Mesh, plain or compressed, and the one check of
// what a read left. Meshes come from bundles, so nothing read is trusted:
// the check runs once after the read, before the collision data are cooked
// from the mesh, and drops only what is unsound.
#include <algorithm>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>  // the index check's 16-bit lanes
#endif

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Meshes/CompressedMesh.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <>
struct SerializeTraits<SubMesh> : SerializeValueStructTraitsBase<SubMesh, 44>
{
    static const char* TypeName() { return "SubMesh"; }
    template <class TransferFunction>
    static void Transfer(SubMesh& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(data.firstByte, "firstByte");
        transfer.Transfer(data.indexCount, "indexCount");
        transfer.Transfer(data.topology, "topology");
        transfer.Transfer(data.firstVertex, "firstVertex");
        transfer.Transfer(data.vertexCount, "vertexCount");
        transfer.Transfer(data.localAABB, "localAABB");
    }
};

template <>
struct SerializeTraits<BoneInfluence> : SerializeValueStructTraitsBase<BoneInfluence, 32>
{
    static const char* TypeName() { return "BoneInfluence"; }
    template <class TransferFunction>
    static void Transfer(BoneInfluence& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.weight[0], "weight[0]");
        transfer.Transfer(data.weight[1], "weight[1]");
        transfer.Transfer(data.weight[2], "weight[2]");
        transfer.Transfer(data.weight[3], "weight[3]");
        transfer.Transfer(data.boneIndex[0], "boneIndex[0]");
        transfer.Transfer(data.boneIndex[1], "boneIndex[1]");
        transfer.Transfer(data.boneIndex[2], "boneIndex[2]");
        transfer.Transfer(data.boneIndex[3], "boneIndex[3]");
    }
};

namespace
{
constexpr int kMeshSerializedVersion = 8;
constexpr uint32_t kFieldMetaFlags = kMetaHideInEditor;

/// The largest of count indices. Loaded meshes are checked whole, and this
/// is most of what reading a large mesh costs beyond the copy, so it runs
/// thirty-two indices a step (SSE2 has no unsigned 16-bit max: a - b saturated
/// at 0, plus b, is max(a, b)).
uint32_t LargestIndex(const uint16_t* indices, uint32_t count)
{
    uint32_t i = 0;
    uint16_t largest = 0;
#if defined(__SSE2__)
    const auto max16 = [](__m128i a, __m128i b) { return _mm_add_epi16(_mm_subs_epu16(a, b), b); };
    const auto load = [indices](uint32_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + at)); };
    __m128i m0 = _mm_setzero_si128(), m1 = m0, m2 = m0, m3 = m0;
    for (; i + 32 <= count; i += 32)
    {
        m0 = max16(load(i), m0);
        m1 = max16(load(i + 8), m1);
        m2 = max16(load(i + 16), m2);
        m3 = max16(load(i + 24), m3);
    }
    const __m128i all = max16(max16(m0, m1), max16(m2, m3));
    uint16_t lanes[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), all);
    for (uint16_t lane : lanes)
        largest = std::max(largest, lane);
#endif
    for (; i < count; ++i)
        largest = std::max(largest, indices[i]);
    return largest;
}

/// What is wrong with the sub-meshes and their indices, or empty.
/// The largest index of each sub-mesh whose range lies in the buffer (0 for
/// the others, which the check refuses on their range).
std::vector<uint32_t> LargestIndices(const Mesh& mesh)
{
    std::vector<uint32_t> largest(mesh.GetSubMeshCount(), 0);
    const size_t bytes = mesh.GetIndexBuffer().size();
    for (size_t s = 0; s < largest.size(); ++s)
    {
        const SubMesh& subMesh = mesh.GetSubMesh(s);
        if (subMesh.indexCount != 0 && subMesh.firstByte % 2 == 0 &&
            uint64_t(subMesh.firstByte) + 2 * uint64_t(subMesh.indexCount) <= bytes)
            largest[s] = LargestIndex(mesh.GetSubMeshIndexPointer(s), subMesh.indexCount);
    }
    return largest;
}

/// What is wrong with the sub-meshes and their indices, or empty; largest
/// holds each sub-mesh's largest index (LargestIndices).
std::string FindBrokenGeometry(const Mesh& mesh, const std::vector<uint32_t>& largest)
{
    const dynamic_array<uint8_t>& bytes = mesh.GetIndexBuffer();
    const uint32_t vertexCount = mesh.GetVertexCount();
    // Channels put bytes behind the vertex count; without one nothing bounds
    // it, and the first channel added would be sized by it.
    if (vertexCount != 0 && mesh.GetAvailableChannels() == 0)
        return FormatLogText("%u vertices without any channel", vertexCount);
    for (size_t s = 0; s < mesh.GetSubMeshCount(); ++s)
    {
        const SubMesh& subMesh = mesh.GetSubMesh(s);
        const uint64_t end = uint64_t(subMesh.firstByte) + 2 * uint64_t(subMesh.indexCount);
        if (subMesh.indexCount != 0 && (subMesh.firstByte % 2 != 0 || end > bytes.size()))
            return FormatLogText("sub-mesh %zu takes index bytes %u to %llu of %zu", s, subMesh.firstByte,
                                 static_cast<unsigned long long>(end), bytes.size());
        if (uint64_t(subMesh.firstVertex) + subMesh.vertexCount > vertexCount)
            return FormatLogText("sub-mesh %zu takes vertices %u to %llu of %u", s, subMesh.firstVertex,
                                 static_cast<unsigned long long>(uint64_t(subMesh.firstVertex) + subMesh.vertexCount),
                                 vertexCount);
        if (subMesh.indexCount != 0 && largest[s] >= vertexCount)
            return FormatLogText("sub-mesh %zu uses vertex %u of %u", s, largest[s], vertexCount);
    }
    return {};
}

std::string FindBrokenSkin(const Mesh& mesh)
{
    const dynamic_array<BoneInfluence>& skin = mesh.GetSkin();
    if (skin.size() == 0)
        return {};
    if (skin.size() != mesh.GetVertexCount())
        return FormatLogText("%zu bone weights for %u vertices", skin.size(), mesh.GetVertexCount());
    const size_t boneCount = mesh.GetBindPose().size();
    for (size_t v = 0; v < skin.size(); ++v)
        for (int32_t bone : skin[v].boneIndex)
            if (bone < 0 || size_t(bone) >= boneCount)
                return FormatLogText("vertex %zu is bound to bone %d of %zu", v, bone, boneCount);
    return {};
}

std::string FindBrokenShapes(const Mesh& mesh)
{
    const BlendShapeData& shapes = mesh.GetBlendShapeData();
    for (size_t i = 0; i < shapes.vertices.size(); ++i)
        if (shapes.vertices[i].index >= mesh.GetVertexCount())
            return FormatLogText("blend-shape offset %zu moves vertex %u of %u", i, shapes.vertices[i].index,
                                 mesh.GetVertexCount());
    // Frame and channel ranges were checked as the shapes were read.
    return {};
}
}  // namespace

template <class TransferFunction>
void Mesh::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kMeshSerializedVersion);
    TransferNamedObject(*this, transfer);
    // Colours are in stored order here: no device of this engine swizzles
    // them (ConvertColorsToDeviceOrder).

    if constexpr (TransferFunction::kIsReading)
    {
        // Exactly as many sub-meshes as stored, with storage for no more: a
        // fresh array grows to exactly the stored count.
        dynamic_array<SubMesh> read(kMemGeometry);
        transfer.Transfer(read, "m_SubMeshes", kFieldMetaFlags);
        m_SubMeshes = std::move(read);
    }
    else
        transfer.Transfer(m_SubMeshes, "m_SubMeshes", kFieldMetaFlags);
    transfer.Transfer(m_Shapes, "m_Shapes", kFieldMetaFlags);
    if constexpr (TransferFunction::kIsReading)
        m_Shapes.channels.shrink_to_fit();
    transfer.Transfer(m_BindPose, "m_BindPose", kFieldMetaFlags);
    transfer.Transfer(m_BoneNameHashes, "m_BoneNameHashes", kFieldMetaFlags);
    transfer.Transfer(m_RootBoneNameHash, "m_RootBoneNameHash", kFieldMetaFlags);
    transfer.Transfer(m_MeshCompression, "m_MeshCompression", kFieldMetaFlags);
    transfer.Transfer(m_StreamCompression, "m_StreamCompression", kFieldMetaFlags);
    transfer.Transfer(m_IsReadable, "m_IsReadable", kFieldMetaFlags);
    transfer.Transfer(m_KeepVertices, "m_KeepVertices", kFieldMetaFlags);
    transfer.Transfer(m_KeepIndices, "m_KeepIndices", kFieldMetaFlags);
    transfer.Align();

    // In-memory copies always take the plain form, so nothing is lost to
    // quantization.
    const bool plain = m_MeshCompression == 0 || transfer.HasOption(kPerformWholeObjectCopy);
    [[maybe_unused]] std::vector<uint32_t> largestIndices;
    if (plain)
    {
        if constexpr (TransferFunction::kIsReading)
        {
            dynamic_array<uint8_t> read(kMemVertexData);
            transfer.Transfer(read, "m_IndexBuffer", kFieldMetaFlags);
            m_IndexBuffer = std::move(read);
            // Scanned while the indices are still in the cache: the vertex
            // data that follow would push them out.
            largestIndices = LargestIndices(*this);
        }
        else
            transfer.Transfer(m_IndexBuffer, "m_IndexBuffer", kFieldMetaFlags);
        transfer.Align();
        transfer.Transfer(m_Skin, "m_Skin", kFieldMetaFlags);
        transfer.Transfer(m_VertexData, "m_VertexData", kFieldMetaFlags);
    }
    else
    {
        // The geometry goes in the compressed record; the plain fields are
        // empty, and read into temporaries that are thrown away.
        dynamic_array<uint8_t> indexBuffer(kMemVertexData);
        dynamic_array<BoneInfluence> skin(GetMemoryLabel());
        VertexData vertexData;
        transfer.Transfer(indexBuffer, "m_IndexBuffer", kFieldMetaFlags);
        transfer.Align();
        transfer.Transfer(skin, "m_Skin", kFieldMetaFlags);
        transfer.Transfer(vertexData, "m_VertexData", kFieldMetaFlags);
    }
    transfer.Align();

    bool geometryCleared = false;
    {
        CompressedMesh compressed;
        if constexpr (TransferFunction::kIsWriting)
            if (!plain)
                compressed.FromMesh(*this, m_MeshCompression);
        transfer.Transfer(compressed, "m_CompressedMesh", kFieldMetaFlags);
        if constexpr (TransferFunction::kIsReading)
            if (!plain && !transfer.GetCachedReader().HasFailed())
            {
                if (const char* broken = compressed.FindInconsistency())
                {
                    LogError(FormatLogText(kMeshCorruptGeometry, GetName(), broken), GetInstanceId());
                    ClearGeometry();
                    geometryCleared = true;
                }
                else if (!compressed.ToMesh(*this))
                {
                    // The skin is cleared; the rest is checked as any read.
                    LogError(FormatLogText(kMeshCorruptSkin, GetName(),
                                           "its packed bone weights name more bones or vertices than it has"),
                             GetInstanceId());
                }
            }
    }

    transfer.Transfer(m_LocalAABB, "m_LocalAABB", kFieldMetaFlags);
    transfer.Transfer(m_MeshUsageFlags, "m_MeshUsageFlags", kFieldMetaFlags);

    if constexpr (TransferFunction::kIsReading)
    {
        // A damaged source was reported by the reader; what it left (zeros
        // past the cut) is not kept.
        if (transfer.GetCachedReader().HasFailed())
            ClearGeometry();
        else if (!geometryCleared)
        {
            if (!plain)
                largestIndices = LargestIndices(*this);
            ValidateAfterRead(largestIndices);
        }
        // New data replace whatever the device buffer held.
        m_VerticesDirty = true;
        m_IndicesDirty = true;
        ClearSkinCache();
    }
}

bool Mesh::ValidateAfterRead()
{
    return ValidateAfterRead(LargestIndices(*this));
}

bool Mesh::ValidateAfterRead(const std::vector<uint32_t>& largestIndices)
{
    if (std::string broken = FindBrokenGeometry(*this, largestIndices); !broken.empty())
    {
        LogError(FormatLogText(kMeshCorruptGeometry, GetName(), broken.c_str()), GetInstanceId());
        ClearGeometry();
        return false;
    }
    bool sound = true;
    if (std::string broken = FindBrokenSkin(*this); !broken.empty())
    {
        LogError(FormatLogText(kMeshCorruptSkin, GetName(), broken.c_str()), GetInstanceId());
        m_Skin.Clear();
        sound = false;
    }
    if (std::string broken = FindBrokenShapes(*this); !broken.empty())
    {
        LogError(FormatLogText(kMeshCorruptShapes, GetName(), broken.c_str()), GetInstanceId());
        m_Shapes.Clear();
        sound = false;
    }
    return sound;
}

void Mesh::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}

void Mesh::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}

void Mesh::TransferRemap(PPtrRemapTransfer& transfer)
{
    // A mesh holds no object references; the walk visits nothing that
    // reports one.
    Transfer(transfer);
}

void Mesh::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

VORNA_INSTANTIATE_TRANSFER(Mesh);
