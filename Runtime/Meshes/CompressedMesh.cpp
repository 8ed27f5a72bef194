/*
 * Packs a mesh's vertex data, indices and skin weights into bit vectors and unpacks them again.
 * FromMesh lowers float channels to a few bits chosen by level, and drops the z of normals and
 * tangents, of which only a sign is kept; ToMesh rebuilds z from unit length. The record has no
 * vertex count or channel mask: ToMesh derives both from how many items each vector holds.
 * FindInconsistency tests those counts against each other, and ToMesh does not repeat its tests,
 * so a record that was read in should pass it first.
 */
#include "Runtime/Meshes/CompressedMesh.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// Bits per stored component, one size for each kind of channel.
struct LevelBits
{
    int vertices, uv, normals, tangents;
};

// Higher levels keep fewer bits: a position component has 1048576 possible values at level 1 and
// 1024 at level 3. Any level other than 1 to 3 gives zero bits throughout.
LevelBits BitsForLevel(int level)
{
    switch (level)
    {
    case 1: return {20, 16, 8, 8};
    case 2: return {16, 10, 8, 8};
    case 3: return {10, 8, 6, 6};
    default: return {0, 0, 0, 0};
    }
}

constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

// Weights are whole numbers from 0 to 31, which fit five bits. Because a vertex's weights add up
// to 31, the reader can tell where a vertex ends and work out a fourth weight that is not stored.
constexpr uint32_t kWeightSteps = 31;
constexpr uint32_t kMaxItemsWithoutBytes = 4 * 65536;

// Goes through memcpy because vertex data is addressed as bytes, where a cast to float would
// depend on alignment and aliasing.
float ReadFloat(const uint8_t* p)
{
    float value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

void WriteFloat(uint8_t* p, float value)
{
    std::memcpy(p, &value, sizeof(value));
}

/// (x, y) of a channel's vertices as consecutive pairs.
std::vector<float> PairsOf(const ChannelCursor& cursor, uint32_t count)
{
    std::vector<float> pairs(size_t(count) * 2);
    for (uint32_t v = 0; v < count; ++v)
    {
        pairs[2 * v] = ReadFloat(cursor.pointer + size_t(v) * cursor.stride);
        pairs[2 * v + 1] = ReadFloat(cursor.pointer + size_t(v) * cursor.stride + 4);
    }
    return pairs;
}

/// z (and w with four dimensions) from unit length and the stored signs.
void RestoreUnitVectors(const PackedBitVector& xy, const PackedBitVector& signs, int signsPerVertex,
                        const ChannelCursor& cursor, uint32_t vertexCount, bool withW)
{
    // Fewer than two items cannot form a pair, and without the channel there is nowhere to write.
    if (xy.m_NumItems <= 1 || !cursor.IsValid())
        return;
    std::vector<float> pairs(xy.m_NumItems);
    xy.DequantizeFloats(pairs.data(), 1, sizeof(float), 0, -1);
    std::vector<uint32_t> flags(signs.m_NumItems);
    signs.LoadInts(flags.data());
    // A sign that was not stored reads as 0, which means negative.
    const auto flag = [&flags](size_t i) { return i < flags.size() ? flags[i] : 0u; };
    // Bounded by the pairs stored and by the vertices present, so neither array is passed.
    const uint32_t count = std::min(xy.m_NumItems / 2, vertexCount);
    for (uint32_t i = 0; i < count; ++i)
    {
        float x = pairs[2 * i];
        float y = pairs[2 * i + 1];
        float z;
        const float s = 1.0f - x * x - y * y;
        if (s >= 0.0f)
            z = std::sqrt(s);
        else
        {
            // Quantization took the pair past unit length: put it back on
            // the circle.
            const float length = std::sqrt(x * x + y * y);
            // For example (0.8, 0.61) has s = -0.0121 and length of about 1.006, and becomes about
            // (0.795, 0.606, 0).
            x /= length;
            y /= length;
            z = 0.0f;
        }
        // Signs are interleaved by vertex: for tangents, vertex i has its z sign at 2 * i and its
        // w sign at 2 * i + 1.
        if (flag(size_t(i) * signsPerVertex) == 0)
            z = -z;
        uint8_t* element = cursor.pointer + size_t(i) * cursor.stride;
        WriteFloat(element, x);
        WriteFloat(element + 4, y);
        WriteFloat(element + 8, z);
        // Only the sign of w was kept, so it comes back as exactly 1 or -1.
        if (withW)
            WriteFloat(element + 12, flag(size_t(i) * signsPerVertex + 1) != 0 ? 1.0f : -1.0f);
    }
}

/// Three weights in 31sts and four bone indices at most per vertex; the
/// weights of a vertex always add up to 31.
void CompressWeights(const dynamic_array<BoneInfluence>& skin, PackedBitVector& outWeights,
                     PackedBitVector& outBones)
{
    std::vector<uint32_t> weights;
    std::vector<uint32_t> bones;
    weights.reserve(skin.size() * 3);
    bones.reserve(skin.size() * 4);
    for (const BoneInfluence& influence : skin)
    {
        // The highest slot with a nonzero weight. Zero slots before it are still stored, since the
        // reader fills slots in order.
        int last = 0;
        for (int j = 3; j >= 1; --j)
            if (influence.weight[j] != 0.0f)
            {
                last = j;
                break;
            }
        uint32_t sum = 0;
        for (int j = 0;; ++j)
        {
            // Weights are fractions of 1; anything outside [0, 1] (unused
            // slots hold 0 or less) is taken at the nearest end, which keeps
            // the conversion defined.
            const float scaled = influence.weight[j] * float(kWeightSteps);
            // Cutting off the fraction rounds down, so weights that add up to 1 leave a remainder
            // to hand out below rather than an excess.
            const uint32_t q = scaled >= 0.0f ? uint32_t(std::min(scaled, float(kWeightSteps))) : 0u;
            weights.push_back(q);
            bones.push_back(uint32_t(influence.boneIndex[j]));
            sum += q;
            // Ends at the last used slot, at the third slot, or once 31 is reached, which are the
            // points where the reader can close a vertex. A single weight of 1 stores just 31 and
            // one bone.
            if (j == last || j == 2 || sum >= kWeightSteps)
                break;
        }
        // Weights 0.5, 0.3, 0.2 become 15, 9, 6, which is 30, so the last is raised to 7. Weights
        // 0.4, 0.3, 0.2, 0.1 become 12, 9, 6 and a fourth bone, whose weight is the missing 4.
        // With all weights zero, the bone in slot 0 gets the full 31.
        if (sum < kWeightSteps)
        {
            if (last == 3)
                bones.push_back(uint32_t(influence.boneIndex[3]));  // its weight is what is left
            else
                weights.back() += kWeightSteps - sum;
        }
    }
    outWeights.StoreInts(weights.data(), weights.size());
    outBones.StoreInts(bones.data(), bones.size());
}

// Reads what CompressWeights wrote. No count per vertex is stored, so the running sum decides
// where one ends. Returns false when there are too many weights or too few bones, with skin then
// partly filled; weights that run out early are not an error.
bool DecompressWeights(const PackedBitVector& storedWeights, const PackedBitVector& storedBones, uint32_t vertexCount,
                       dynamic_array<BoneInfluence>& skin)
{
    std::vector<uint32_t> weights(storedWeights.m_NumItems);
    storedWeights.LoadInts(weights.data());
    std::vector<uint32_t> bones(storedBones.m_NumItems);
    storedBones.LoadInts(bones.data());
    skin.Clear();
    skin.Resize(vertexCount);
    size_t nextBone = 0;
    // Bones are consumed strictly in order, one for each stored weight and one more for an implied
    // fourth.
    const auto takeBone = [&](int32_t& out) {
        if (nextBone >= bones.size())
            return false;
        out = int32_t(bones[nextBone++]);
        return true;
    };
    uint32_t vertex = 0;
    int slot = 0;
    uint32_t sum = 0;
    for (uint32_t w : weights)
    {
        if (vertex >= vertexCount)
            return false;  // weights for more vertices than there are
        BoneInfluence& influence = skin[vertex];
        influence.weight[slot] = float(double(w) / double(kWeightSteps));
        if (!takeBone(influence.boneIndex[slot]))
            return false;
        sum += w;
        bool vertexDone = sum >= kWeightSteps;
        // Three weights short of 31 mean a fourth bone follows: after 12, 9, 6 its weight is 4 /
        // 31, about 0.129. This also closes the vertex, so slot never goes beyond 2 in this loop.
        if (!vertexDone && slot == 2)
        {
            influence.weight[3] = float(double(kWeightSteps - sum) / double(kWeightSteps));
            if (!takeBone(influence.boneIndex[3]))
                return false;
            vertexDone = true;
        }
        if (vertexDone)
        {
            // The slots after the last stored one stay zero.
            ++vertex;
            slot = 0;
            sum = 0;
        }
        else
            ++slot;
    }
    return true;
}
}  // namespace

// Fills the vectors for the channels the source has and does not touch those of absent ones, so it
// expects a record that is still empty. Normals and tangents must have unit length: (0, 0, 2)
// would come back as (0, 0, 1).
void CompressedMesh::FromMesh(const Mesh& source, int level)
{
    const LevelBits bits = BitsForLevel(level);

    // The packing reads floats: a mesh laid out in reduced formats is read
    // through a float copy.
    const VertexData* data = &source.GetVertexData();
    // Declared outside the branch because data may point to it until the end of the function.
    VertexData floatCopy;
    if (!data->FormatsMatch(FloatChannelFormats))
    {
        if (floatCopy.Reshape(data->GetVertexCount(), data->GetChannelMask(), DefaultStreamLayout,
                              FloatChannelFormats))
        {
            floatCopy.CopyChannelsFrom(data->GetVertexCount(), data->GetChannelMask(), *data);
            data = &floatCopy;
        }
    }
    const uint32_t n = data->GetVertexCount();
    const uint32_t channels = data->GetChannelMask();
    // Copies the data pointer as it stands here, so it has to come after the choice between mesh
    // and float copy.
    const auto cursor = [data](int channel) { return data->GetChannelCursor(channel); };

    if (const ChannelCursor vertices = cursor(kShaderChannelVertex); vertices.IsValid() && n != 0)
        m_Vertices.QuantizeFloats(reinterpret_cast<const float*>(vertices.pointer), 3, vertices.stride, n,
                                  bits.vertices, false);

    // The index buffer is kept as bytes holding 16-bit indices, hence the halved count. The copy
    // is skipped when empty, as there may be no pointer to copy from.
    const dynamic_array<uint8_t>& indexBytes = source.GetIndexBuffer();
    std::vector<uint16_t> indices(indexBytes.size() / 2);
    if (!indices.empty())
        std::memcpy(indices.data(), indexBytes.data(), indices.size() * 2);
    m_Triangles.StoreInts(indices.data(), indices.size());

    const bool hasUV0 = (channels & Bit(kShaderChannelTexCoord0)) != 0;
    const bool hasUV1 = (channels & Bit(kShaderChannelTexCoord1)) != 0;
    // Two sets are stored one after the other, not interleaved by vertex: with 100 vertices, items
    // 0 to 199 are UV0 and 200 to 399 are UV1. ToMesh recognises the second set by the count
    // alone.
    if (hasUV0 && hasUV1)
    {
        std::vector<float> both = PairsOf(cursor(kShaderChannelTexCoord0), n);
        const std::vector<float> second = PairsOf(cursor(kShaderChannelTexCoord1), n);
        both.insert(both.end(), second.begin(), second.end());
        m_UV.QuantizeFloats(both.data(), 2, 2 * sizeof(float), size_t(n) * 2, bits.uv, true);
    }
    else if (hasUV0 && n != 0)
    {
        const ChannelCursor uv = cursor(kShaderChannelTexCoord0);
        m_UV.QuantizeFloats(reinterpret_cast<const float*>(uv.pointer), 2, uv.stride, n, bits.uv, true);
    }
    else if (hasUV1)
        LogError(kMeshCompressionUV1WithoutUV0);

    // Stores x and y as quantised floats and the rest as signs. The normal (0.6, 0, -0.8) keeps
    // the pair (0.6, 0) and flag 0; reading it back gives z = sqrt(1 - 0.36) = 0.8, negated by the
    // flag, apart from quantisation error.
    const auto packUnitVectors = [&](int channel, int bitSize, PackedBitVector& xy, PackedBitVector& signs,
                                     bool withW) {
        const ChannelCursor c = cursor(channel);
        if (!c.IsValid() || n == 0)
            return;
        const std::vector<float> pairs = PairsOf(c, n);
        xy.QuantizeFloats(pairs.data(), 2, 2 * sizeof(float), n, bitSize, false);
        std::vector<uint32_t> flags;
        flags.reserve(size_t(n) * (withW ? 2 : 1));
        for (uint32_t v = 0; v < n; ++v)
        {
            const uint8_t* element = c.pointer + size_t(v) * c.stride;
            // A z of exactly 0 counts as negative.
            flags.push_back(ReadFloat(element + 8) > 0.0f ? 1u : 0u);
            if (withW)
                flags.push_back(ReadFloat(element + 12) > 0.0f ? 1u : 0u);
        }
        signs.StoreInts(flags.data(), flags.size());
    };
    packUnitVectors(kShaderChannelNormal, bits.normals, m_Normals, m_NormalSigns, false);
    packUnitVectors(kShaderChannelTangent, bits.tangents, m_Tangents, m_TangentSigns, true);

    if (const ChannelCursor colors = cursor(kShaderChannelColor); colors.IsValid())
    {
        std::vector<uint32_t> words(n);
        for (uint32_t v = 0; v < n; ++v)
        {
            const uint8_t* c = colors.pointer + size_t(v) * colors.stride;
            // Byte 0 goes into the lowest bits, whatever the machine's byte order: bytes 1, 2, 3,
            // 4 make 0x04030201. ToMesh takes them apart with the same shifts.
            words[v] = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
        }
        m_Colors.StoreInts(words.data(), words.size());
    }

    if (source.GetSkin().size() != 0)
        CompressWeights(source.GetSkin(), m_Weights, m_BoneIndices);
}

// Returns a text for the first rule broken, or null when all hold. The forms are tested first,
// because the later rules compare item counts.
const char* CompressedMesh::FindInconsistency() const
{
    using Form = PackedBitVector::Form;
    const PackedBitVector* floats[] = {&m_Vertices, &m_UV, &m_BindPoses, &m_Normals, &m_Tangents};
    for (const PackedBitVector* v : floats)
        if (!v->IsConsistent(Form::Float))
            return "a packed float vector's bytes do not hold its items";
    const PackedBitVector* ints[] = {&m_Weights, &m_NormalSigns, &m_TangentSigns, &m_BoneIndices, &m_Triangles,
                                     &m_Colors};
    for (const PackedBitVector* v : ints)
        if (!v->IsConsistent(Form::Integer))
            return "a packed integer vector's bytes do not hold its items";
    // A vector of bit size 0 keeps no bytes, so nothing bounds its count but
    // the mesh: at most four items for each of the 65536 vertices 16-bit
    // indices reach. Counts with bytes behind them are bounded by the bytes.
    const PackedBitVector* all[] = {&m_Vertices, &m_UV,           &m_BindPoses,    &m_Normals,
                                    &m_Tangents, &m_Weights,      &m_NormalSigns,  &m_TangentSigns,
                                    &m_BoneIndices, &m_Triangles, &m_Colors};
    for (const PackedBitVector* v : all)
        if (v->m_BitSize == 0 && v->m_NumItems > kMaxItemsWithoutBytes)
            return "a packed vector without bytes claims too many items";
    if (m_Vertices.m_NumItems % 3 != 0)
        return "the packed positions are not whole vertices";
    // Held in 64 bits so that 4 * n cannot wrap when the file claims a huge count.
    const uint64_t n = m_Vertices.m_NumItems / 3;
    // Each optional channel may be absent, but one that is present must match the positions: with
    // 100 vertices, 200 or 400 UV items, 200 normal items with 100 signs, or 200 tangent items
    // with 200 signs.
    if (!m_UV.IsEmpty() && m_UV.m_NumItems != 2 * n && m_UV.m_NumItems != 4 * n)
        return "the packed texture coordinates are neither one nor two sets";
    if (!m_Normals.IsEmpty() && (m_Normals.m_NumItems != 2 * n || m_NormalSigns.m_NumItems != n))
        return "the packed normals do not have one pair and one sign a vertex";
    if (!m_Tangents.IsEmpty() && (m_Tangents.m_NumItems != 2 * n || m_TangentSigns.m_NumItems != 2 * n))
        return "the packed tangents do not have one pair and two signs a vertex";
    if (!m_Colors.IsEmpty() && m_Colors.m_NumItems != n)
        return "the packed colours are not one a vertex";
    if (m_BindPoses.m_NumItems % 16 != 0)
        return "the packed bind poses are not whole matrices";
    // ToMesh loads the indices into 16-bit elements, which wider values would not fit.
    if (m_Triangles.m_BitSize > 16)
        return "the packed indices do not fit 16 bits";
    // Weights and bone indices have no count rule above, because how many a vertex takes depends
    // on the values themselves; DecompressWeights finds a mismatch as it reads.
    return nullptr;
}

// Replaces indices first, then the vertex layout, then the channels, and the skin last. False
// means that the vertices could not be allocated or that weights and bones do not match; the index
// buffer has already been replaced by then.
bool CompressedMesh::ToMesh(Mesh& mesh) const
{
    dynamic_array<uint8_t>& indexBytes = mesh.GetIndexBuffer();
    std::vector<uint16_t> indices(m_Triangles.m_NumItems);
    m_Triangles.LoadInts(indices.data());
    indexBytes.Clear();
    // The new bytes may start uninitialised, since the copy below covers all of them.
    indexBytes.ResizeUninitialized(indices.size() * 2);
    if (!indices.empty())
        std::memcpy(indexBytes.data(), indices.data(), indices.size() * 2);

    const uint32_t n = m_Vertices.m_NumItems / 3;
    // A channel exists if its vector has items. UV1 has no vector of its own and shows only as a
    // UV count of four per vertex.
    uint32_t mask = 0;
    if (!m_Vertices.IsEmpty())
        mask |= Bit(kShaderChannelVertex);
    if (!m_Normals.IsEmpty())
        mask |= Bit(kShaderChannelNormal);
    if (!m_UV.IsEmpty())
        mask |= Bit(kShaderChannelTexCoord0);
    if (!m_UV.IsEmpty() && uint64_t(m_UV.m_NumItems) == 4 * uint64_t(n))
        mask |= Bit(kShaderChannelTexCoord1);
    if (!m_Tangents.IsEmpty())
        mask |= Bit(kShaderChannelTangent);
    if (!m_Colors.IsEmpty())
        mask |= Bit(kShaderChannelColor);
    // Floats whatever the mesh's format list: the unpacking writes floats,
    // and the device layout is the upload's business.
    mesh.ResizeVertices(n, mask, mesh.GetStreamLayout(), FloatChannelFormats);
    if (mesh.GetVertexCount() != n || mesh.GetAvailableChannels() != mask)
        return false;  // out of memory, reported by the allocator

    // Fetched anew for each channel, and only after ResizeVertices, which may move the buffer. An
    // absent channel gives an invalid cursor and is passed over.
    const auto cursor = [&mesh](int channel) { return mesh.GetChannelCursor(channel); };
    if (const ChannelCursor c = cursor(kShaderChannelVertex); c.IsValid())
        m_Vertices.DequantizeFloats(reinterpret_cast<float*>(c.pointer), 3, c.stride, 0, n);
    if (const ChannelCursor c = cursor(kShaderChannelTexCoord0); c.IsValid())
        m_UV.DequantizeFloats(reinterpret_cast<float*>(c.pointer), 2, c.stride, 0, n);
    // Starts behind the first set: with 100 vertices, at item 200.
    if (const ChannelCursor c = cursor(kShaderChannelTexCoord1); c.IsValid())
        m_UV.DequantizeFloats(reinterpret_cast<float*>(c.pointer), 2, c.stride, size_t(n) * 2, n);

    // Poses are replaced only if the record has some; otherwise this function leaves the mesh's
    // own alone, unlike the weights below.
    if (!m_BindPoses.IsEmpty())
    {
        dynamic_array<Matrix4x4f>& poses = mesh.GetBindPose();
        poses.Clear();
        poses.Resize(m_BindPoses.m_NumItems / 16);
        // Each matrix is unpacked as one element of 16 floats, straight into the array's storage.
        m_BindPoses.DequantizeFloats(poses.data()->GetPtr(), 16, sizeof(Matrix4x4f), 0, ptrdiff_t(poses.size()));
    }

    // Normals have one sign per vertex, tangents two, the second being for w. The counts must
    // agree with what packUnitVectors stored.
    RestoreUnitVectors(m_Normals, m_NormalSigns, 1, cursor(kShaderChannelNormal), n, false);
    RestoreUnitVectors(m_Tangents, m_TangentSigns, 2, cursor(kShaderChannelTangent), n, true);

    if (const ChannelCursor c = cursor(kShaderChannelColor); c.IsValid())
    {
        std::vector<uint32_t> words(m_Colors.m_NumItems);
        m_Colors.LoadInts(words.data());
        for (uint32_t v = 0; v < n && v < words.size(); ++v)
        {
            uint8_t* element = c.pointer + size_t(v) * c.stride;
            for (int k = 0; k < 4; ++k)
                element[k] = uint8_t(words[v] >> (8 * k));
        }
    }

    // Bone weights the file does not carry are not kept from before.
    if (m_Weights.IsEmpty())
    {
        mesh.GetSkin().Clear();
        return true;
    }
    if (!DecompressWeights(m_Weights, m_BoneIndices, n, mesh.GetSkin()))
    {
        // The influences read before the mismatch are dropped, so no half-filled skin remains.
        mesh.GetSkin().Clear();
        return false;
    }
    return true;
}

// Names each vector to the transfer in a fixed order. The strings are the stored field names, so
// changing one changes the format, not just the code.
template <class TransferFunction>
void CompressedMesh::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Vertices, "m_Vertices");
    transfer.Transfer(m_UV, "m_UV");
    transfer.Transfer(m_BindPoses, "m_BindPoses");
    transfer.Transfer(m_Normals, "m_Normals");
    transfer.Transfer(m_Tangents, "m_Tangents");
    transfer.Transfer(m_Weights, "m_Weights");
    transfer.Transfer(m_NormalSigns, "m_NormalSigns");
    transfer.Transfer(m_TangentSigns, "m_TangentSigns");
    transfer.Transfer(m_BoneIndices, "m_BoneIndices");
    transfer.Transfer(m_Triangles, "m_Triangles");
    transfer.Transfer(m_Colors, "m_Colors");
}

// The body of Transfer is visible only in this source file, so the versions that other files link
// against have to be instantiated here.
VORNA_INSTANTIATE_TRANSFER(CompressedMesh);
