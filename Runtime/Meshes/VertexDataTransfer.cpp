// The serialized form of VertexData. Vertex data come from mesh files, so
// reading trusts no size it finds: the layout is recomputed from the stream
// masks and channel formats, and the stored bytes must cover it.
#include <cstring>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Meshes/VertexData.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <>
struct SerializeTraits<ChannelInfo> : SerializeValueStructTraitsBase<ChannelInfo, 4>
{
    static const char* TypeName() { return "ChannelInfo"; }
    template <class TransferFunction>
    static void Transfer(ChannelInfo& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.stream, "stream");
        transfer.Transfer(data.offset, "offset");
        transfer.Transfer(data.format, "format");
        transfer.Transfer(data.dimension, "dimension");
    }
};

// The file's order (mask, offset, stride, divider, frequency) is not the
// member order, so arrays of it are never one block copy.
template <>
struct SerializeTraits<StreamInfo> : SerializeValueStructTraitsBase<StreamInfo, 12, false>
{
    static const char* TypeName() { return "StreamInfo"; }
    template <class TransferFunction>
    static void Transfer(StreamInfo& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.channelMask, "channelMask");
        transfer.Transfer(data.offset, "offset");
        transfer.Transfer(data.stride, "stride");
        transfer.Transfer(data.divider, "dividerOp");
        transfer.Transfer(data.frequency, "frequency");
    }
};

namespace
{
constexpr uint32_t kFieldMetaFlags = kMetaHideInEditor;
constexpr int kBlockAlignment = 32;
constexpr uint32_t kBlockSlack = 16;
}  // namespace

template <class TransferFunction>
void VertexData::Transfer(TransferFunction& transfer)
{
    if constexpr (TransferFunction::kIsReading)
        TransferRead(transfer);
    else if constexpr (TransferFunction::kIsWriting)
        TransferWrite(transfer);
    else if constexpr (TransferFunction::kIsBuildingTypeTree)
        TransferTypeTree(transfer);
    // The remap pass: vertex data hold no object references.
}

void VertexData::TransferWrite(BinaryWriteTransfer& transfer)
{
    std::vector<ChannelInfo> channels(std::begin(m_Channels), std::end(m_Channels));
    std::vector<StreamInfo> streams(std::begin(m_Streams), std::end(m_Streams));
    transfer.Transfer(m_CurrentChannels, "m_CurrentChannels", kFieldMetaFlags);
    transfer.Transfer(m_VertexCount, "m_VertexCount", kFieldMetaFlags);
    transfer.Transfer(channels, "m_Channels", kFieldMetaFlags);
    transfer.Transfer(streams, "m_Streams", kFieldMetaFlags);
    uint32_t size = m_Data != nullptr ? m_DataSize : 0;
    transfer.TransferTypelessSize(size, "m_DataSize", kFieldMetaFlags);
    transfer.TransferTypelessData(size, m_Data);
}

void VertexData::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    std::vector<ChannelInfo> channels;
    std::vector<StreamInfo> streams;
    transfer.Transfer(m_CurrentChannels, "m_CurrentChannels", kFieldMetaFlags);
    transfer.Transfer(m_VertexCount, "m_VertexCount", kFieldMetaFlags);
    transfer.Transfer(channels, "m_Channels", kFieldMetaFlags);
    transfer.Transfer(streams, "m_Streams", kFieldMetaFlags);
    uint32_t size = m_DataSize;
    transfer.TransferTypelessSize(size, "m_DataSize", kFieldMetaFlags);
    transfer.TransferTypelessData(size, m_Data);
}

void VertexData::TransferRead(BinaryReadTransfer& transfer)
{
    uint32_t storedMask = 0;
    uint32_t vertexCount = 0;
    std::vector<ChannelInfo> channels;
    std::vector<StreamInfo> streams;
    uint32_t byteCount = 0;
    transfer.Transfer(storedMask, "m_CurrentChannels", kFieldMetaFlags);
    transfer.Transfer(vertexCount, "m_VertexCount", kFieldMetaFlags);
    transfer.Transfer(channels, "m_Channels", kFieldMetaFlags);
    transfer.Transfer(streams, "m_Streams", kFieldMetaFlags);
    transfer.TransferTypelessSize(byteCount, "m_DataSize", kFieldMetaFlags);

    // Whatever happens next, the old block goes and the stored bytes are
    // consumed, so that the fields after this one read from their place.
    ReleaseBlock();
    auto refuse = [&](const std::string& message) {
        // A damaged source was reported by the reader already.
        if (!transfer.GetCachedReader().HasFailed())
            LogError(message);
        ClearLayout();
        transfer.TransferTypelessData(byteCount, nullptr);
    };

    // Six stored channels replace the ones held, any other count keeps them;
    // four stored streams replace the ones held, any other count clears them.
    if (channels.size() == size_t(kVertexChannelCount))
        std::copy(channels.begin(), channels.end(), m_Channels);
    StreamInfo storedStreams[kMaxVertexStreams];
    if (streams.size() == size_t(kMaxVertexStreams))
        std::copy(streams.begin(), streams.end(), storedStreams);

    VertexStreamLayout layout;
    uint32_t streamMask = 0;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        layout.channelMasks[s] = storedStreams[s].channelMask & kAllVertexChannelsMask;
        streamMask |= layout.channelMasks[s];
    }

    bool laidOut;
    if (streamMask != 0)
    {
        VertexChannelFormatList formats;
        for (int c = 0; c < kVertexChannelCount; ++c)
        {
            const ChannelInfo& channel = m_Channels[c];
            if (channel.format > kChannelFormatByte || channel.dimension > 4)
            {
                refuse(FormatLogText(kMeshVertexDataBadChannelFormat, c, unsigned(channel.format),
                                     unsigned(channel.dimension)));
                return;
            }
            formats.channels[c] = {channel.format, channel.dimension};
            // A channel of dimension 0 is absent, whatever a mask says: it
            // takes no bytes, so leaving it out moves nothing.
            if (channel.dimension == 0)
                streamMask &= ~(1u << c);
        }
        laidOut = LayOutStreams(streamMask, vertexCount, layout, formats);
    }
    else
        laidOut = LayOutStreams(storedMask, vertexCount, DefaultStreamLayout, FloatChannelFormats);

    if (!laidOut)
    {
        refuse(FormatLogText(kMeshVertexDataTooLarge, vertexCount));
        return;
    }
    if (byteCount < m_DataSize)
    {
        refuse(FormatLogText(kMeshVertexDataTooShort, byteCount, vertexCount, m_DataSize));
        return;
    }

    // The reader has checked byteCount against the bytes it holds.
    m_DataSize = byteCount;
    m_Data = static_cast<uint8_t*>(GetMemoryManager().AllocateMemory(size_t(byteCount) + kBlockSlack,
                                                                     kBlockAlignment, kMemVertexData, 0, __FILE__,
                                                                     __LINE__));
    if (m_Data == nullptr)
    {
        ClearLayout();  // the memory manager has reported it
        transfer.TransferTypelessData(byteCount, nullptr);
        return;
    }
    transfer.TransferTypelessData(byteCount, m_Data);
    std::memset(m_Data + byteCount, 0, kBlockSlack);
    if (transfer.GetCachedReader().HasFailed())
    {
        // Cut short: the bytes are zeros, not vertices.
        ReleaseBlock();
        ClearLayout();
    }
}

VORNA_INSTANTIATE_TRANSFER(VertexData);
