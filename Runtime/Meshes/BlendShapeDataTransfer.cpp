// The serialized form of blend shapes. They come from mesh files, so every
// range a frame or channel names is checked against its array once, here;
// the vertex indices of the offsets are the skinning's to check against the
// mesh it deforms.
#include <string>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Meshes/BlendShapeData.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <>
struct SerializeTraits<BlendShapeVertex> : SerializeValueStructTraitsBase<BlendShapeVertex, 40>
{
    static const char* TypeName() { return "BlendShapeVertex"; }
    template <class TransferFunction>
    static void Transfer(BlendShapeVertex& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.vertex, "vertex", kMetaVectorOnOneLine);
        transfer.Transfer(data.normal, "normal", kMetaVectorOnOneLine);
        transfer.Transfer(data.tangent, "tangent", kMetaVectorOnOneLine);
        transfer.Transfer(data.index, "index");
    }
};

// Two bools and padding: the memory is not the encoding.
template <>
struct SerializeTraits<MeshBlendShape> : SerializeValueStructTraitsBase<MeshBlendShape, 12, false>
{
    static const char* TypeName() { return "MeshBlendShape"; }
    template <class TransferFunction>
    static void Transfer(MeshBlendShape& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.firstVertex, "firstVertex");
        transfer.Transfer(data.vertexCount, "vertexCount");
        transfer.Transfer(data.hasNormals, "hasNormals");
        transfer.Transfer(data.hasTangents, "hasTangents");
        transfer.Align();
    }
};

template <>
struct SerializeTraits<MeshBlendShapeChannel> : SerializeValueStructTraitsBase<MeshBlendShapeChannel, 16, false>
{
    static const char* TypeName() { return "MeshBlendShapeChannel"; }
    template <class TransferFunction>
    static void Transfer(MeshBlendShapeChannel& data, TransferFunction& transfer)
    {
        std::string name = data.name.c_str();
        transfer.Transfer(name, "name");
        if constexpr (TransferFunction::kIsReading)
            data.name.SetText(name.c_str());
        transfer.Transfer(data.nameHash, "nameHash");
        transfer.Transfer(data.frameIndex, "frameIndex");
        transfer.Transfer(data.frameCount, "frameCount");
    }
};

namespace
{
/// The first broken range, as the error to report; empty when all hold.
std::string FindBrokenRange(const BlendShapeData& data)
{
    if (data.fullWeights.size() != data.shapes.size())
        return FormatLogText(kMeshBlendShapesBadWeights, data.shapes.size(), data.fullWeights.size());
    for (size_t f = 0; f < data.shapes.size(); ++f)
    {
        const MeshBlendShape& shape = data.shapes[f];
        if (uint64_t(shape.firstVertex) + shape.vertexCount > data.vertices.size())
            return FormatLogText(kMeshBlendShapesBadFrame, f, shape.firstVertex,
                                 unsigned(uint64_t(shape.firstVertex) + shape.vertexCount - 1), data.vertices.size());
    }
    for (size_t c = 0; c < data.channels.size(); ++c)
    {
        const MeshBlendShapeChannel& channel = data.channels[c];
        if (channel.frameIndex < 0 || channel.frameCount < 0 ||
            int64_t(channel.frameIndex) + channel.frameCount > int64_t(data.shapes.size()))
            return FormatLogText(kMeshBlendShapesBadChannel, c, channel.frameIndex,
                                 int(int64_t(channel.frameIndex) + channel.frameCount - 1), data.shapes.size());
    }
    return {};
}
}  // namespace

template <class TransferFunction>
void BlendShapeData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(vertices, "vertices");
    transfer.Transfer(shapes, "shapes");
    transfer.Transfer(channels, "channels");
    transfer.Transfer(fullWeights, "fullWeights");
    if constexpr (TransferFunction::kIsReading)
    {
        // A damaged source was reported by the reader already; what it
        // left is not kept either.
        if (transfer.GetCachedReader().HasFailed())
        {
            Clear();
            return;
        }
        const std::string broken = FindBrokenRange(*this);
        if (!broken.empty())
        {
            LogError(broken);
            Clear();
        }
    }
}

VORNA_INSTANTIATE_TRANSFER(BlendShapeData);
