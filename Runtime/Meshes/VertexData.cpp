// Layout, reshaping and channel conversion of VertexData. The serialized
// form is in VertexDataTransfer.cpp.
#include "Runtime/Meshes/VertexData.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Meshes/MeshMessages.h"

namespace
{
// Lays out up to six vertex channels in up to four streams of one block, and moves vertices
// between two such layouts. LayOutStreams rewrites the channel and stream tables without touching
// the block, so between that call and the installation of a matching block the two disagree.
// Reshape covers that gap: it saves the tables, lays out anew, then reallocates or fills a second
// block through ConvertChannels, and puts the tables back on failure. CopyChannelsFrom runs the
// same conversion between two objects, and the queries at the end read the tables.
constexpr int kBlockAlignment = 32;
// Vector kernels may load a whole register at the last vertex.
constexpr uint32_t kBlockSlack = 16;

// The size is widened before the slack is added, so a data size close to 2^32 does not wrap in 32
// bits where size_t is wider. The caller owns the result, which ReleaseBlock frees under the same
// memory label. A data size of 0 still asks for the 16 slack bytes.
uint8_t* AllocateBlock(uint32_t dataSize)
{
    return static_cast<uint8_t*>(GetMemoryManager().AllocateMemory(size_t(dataSize) + kBlockSlack, kBlockAlignment,
                                                                   kMemVertexData, 0, __FILE__, __LINE__));
}

bool SameChannel(const ChannelInfo& a, const ChannelInfo& b)
{
    return a.stream == b.stream && a.offset == b.offset && a.format == b.format && a.dimension == b.dimension;
}

// Offsets of later streams depend on the vertex count, so comparing them also detects streams that
// a new count has moved.
bool SameStream(const StreamInfo& a, const StreamInfo& b)
{
    return a.channelMask == b.channelMask && a.offset == b.offset && a.frequency == b.frequency &&
           a.stride == b.stride && a.divider == b.divider;
}

// Components below min(source, destination dimension) are converted, the
// destination's others are 0.
template <class Source, class Convert>
void ConvertComponents(const uint8_t* source, int sourceDimension, uint8_t* destination, int destinationDimension,
                       Convert convert)
{
    // A half normal of four components going to three floats converts three and drops the fourth;
    // two components going to four convert two and write two zeros.
    const int converted = std::min(sourceDimension, destinationDimension);
    for (int k = 0; k < destinationDimension; ++k)
    {
        float value = 0.0f;
        if (k < converted)
        {
            // Components are read and written through memcpy because a channel's offset and stride
            // need not suit the alignment of the component type.
            Source component;
            std::memcpy(&component, source + k * sizeof(Source), sizeof(Source));
            value = convert(component);
        }
        std::memcpy(destination + k * sizeof(float), &value, sizeof(float));
    }
}
}  // namespace

// Moves the sign from bit 15 to bit 31, rebiases the exponent from 15 to 127 and widens the
// mantissa from 10 to 23 bits. For 0xC000 the sign is set, the exponent 16 becomes 128 and the
// mantissa is 0, which gives -2.
float ConvertHalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000) << 16;
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 0)
    {
        // Zero keeps its sign; a subnormal is mantissa · 2^-24, exact in float.
        const float magnitude = float(mantissa) * 0x1p-24f;
        std::memcpy(&bits, &magnitude, sizeof(bits));
        // The magnitude is never negative, so its sign bit is clear and can be set with an OR.
        bits |= sign;
    }
    else if (exponent == 31)
        bits = sign | 0x7F800000u | mantissa << 13;  // infinity, or NaN with its payload
    else
        bits = sign | (exponent + (127 - 15)) << 23 | mantissa << 13;
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// 127 gives 1 and -127 gives -1; -128 would give about -1.008, so it is clamped to -1.
float ConvertSignedByteToFloat(int8_t value)
{
    return std::max(-1.0f, float(value) / 127.0f);
}

VertexData::~VertexData()
{
    ReleaseBlock();
}

// Leaves the layout fields as they are, so the caller has to install a matching block or clear the
// layout next. The pointer is reset so that the destructor does not free the same block again.
void VertexData::ReleaseBlock()
{
    GetMemoryManager().FreeMemory(m_Data, kMemVertexData);
    m_Data = nullptr;
}

// Does not touch m_Data: when LayOutStreams fails inside Reshape, the old block must survive for
// the restored layout.
void VertexData::ClearLayout()
{
    for (ChannelInfo& channel : m_Channels)
        channel = ChannelInfo();
    for (StreamInfo& stream : m_Streams)
        stream = StreamInfo();
    m_CurrentChannels = 0;
    m_VertexCount = 0;
    m_DataSize = 0;
}

// Works through the streams in order and packs each one's channels in channel order. With
// DeformableStreamLayout, FloatChannelFormats, all six channels and 3 vertices, stream 0 has
// stride 12 + 12 + 16 = 40 and ends at 120; stream 1 starts at 128 with stride 4 + 8 + 8 = 20, and
// the data size is 188.
bool VertexData::LayOutStreams(uint32_t channelMask, uint32_t vertexCount, const VertexStreamLayout& layout,
                               const VertexChannelFormatList& formats)
{
    m_CurrentChannels = 0;
    m_VertexCount = vertexCount;
    uint64_t offset = 0;
    uint32_t unplaced = channelMask & kAllVertexChannelsMask;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        StreamInfo& stream = m_Streams[s];
        // The reset comes before the empty check, so a stream that gets no channels keeps nothing
        // from the previous layout.
        stream = StreamInfo();
        // A channel that an earlier stream took is not laid out twice.
        const uint32_t mask = layout.channelMasks[s] & unplaced;
        if (mask == 0)
            continue;
        unplaced &= ~mask;
        m_CurrentChannels |= mask;
        stream.channelMask = mask;
        uint32_t stride = 0;
        for (int c = 0; c < kVertexChannelCount; ++c)
        {
            if ((mask >> c & 1) == 0)
                continue;
            const ChannelFormat& format = formats.channels[c];
            m_Channels[c] = {uint8_t(s), uint8_t(stride), format.format, format.dimension};
            stride += uint32_t(GetVertexFormatSize(format.format)) * format.dimension;
        }
        stream.stride = uint8_t(stride);
        stream.offset = uint32_t((offset + 15) & ~uint64_t(15));
        // The sum is kept in 64 bits so that the check below sees the true end. That check also
        // covers the 32-bit offset stored above, since a start that does not fit makes the end too
        // large as well.
        offset = ((offset + 15) & ~uint64_t(15)) + uint64_t(stride) * vertexCount;
        if (offset > UINT32_MAX)
        {
            ClearLayout();
            return false;
        }
    }
    // Channels that found no stream lose their old placement, so comparisons and format queries do
    // not see stale entries.
    for (int c = 0; c < kVertexChannelCount; ++c)
        if ((m_CurrentChannels >> c & 1) == 0)
            m_Channels[c] = ChannelInfo();
    m_DataSize = uint32_t(offset);
    return true;
}

// The old block is released only after the new one has been allocated and filled, so each failure
// path can return with the old vertices intact.
bool VertexData::Reshape(uint32_t vertexCount, uint32_t channelMask, const VertexStreamLayout& layout,
                         const VertexChannelFormatList& formats)
{
    // LayOutStreams overwrites the members in place and clears them on failure, so the old tables
    // are copied first. They also serve later as the source layout of the conversion.
    ChannelInfo oldChannels[kVertexChannelCount];
    StreamInfo oldStreams[kMaxVertexStreams];
    std::copy(std::begin(m_Channels), std::end(m_Channels), oldChannels);
    std::copy(std::begin(m_Streams), std::end(m_Streams), oldStreams);
    const uint32_t oldMask = m_CurrentChannels;
    const uint32_t oldCount = m_VertexCount;
    const uint32_t oldSize = m_DataSize;
    auto restore = [&] {
        std::copy(std::begin(oldChannels), std::end(oldChannels), m_Channels);
        std::copy(std::begin(oldStreams), std::end(oldStreams), m_Streams);
        m_CurrentChannels = oldMask;
        m_VertexCount = oldCount;
        m_DataSize = oldSize;
    };

    if (!LayOutStreams(channelMask, vertexCount, layout, formats))
    {
        restore();
        return false;
    }

    // The vertex count is deliberately not compared. With strides 40 and 20, going from 3 to 4
    // vertices moves stream 1 from 128 to 160, so the layouts differ and the vertices are copied
    // stream by stream.
    bool sameLayout = true;
    for (int c = 0; c < kVertexChannelCount; ++c)
        sameLayout = sameLayout && SameChannel(m_Channels[c], oldChannels[c]);
    for (int s = 0; s < kMaxVertexStreams; ++s)
        sameLayout = sameLayout && SameStream(m_Streams[s], oldStreams[s]);

    if (m_Data != nullptr && sameLayout)
    {
        // One interleaved stream whose vertex count changes: the leading
        // vertices stay where they are.
        void* grown = GetMemoryManager().ReallocateMemory(m_Data, size_t(m_DataSize) + kBlockSlack,
                                                          kBlockAlignment, kMemVertexData, 0, __FILE__, __LINE__);
        if (grown == nullptr)
        {
            restore();
            return false;
        }
        m_Data = static_cast<uint8_t*>(grown);
        return true;
    }

    uint8_t* block = AllocateBlock(m_DataSize);
    if (block == nullptr)
    {
        restore();
        return false;
    }
    // Without an old block there is nothing to carry over. Otherwise the copy stops at the smaller
    // vertex count and takes the channels present in both layouts, since the others lack a source
    // or a destination.
    if (m_Data != nullptr)
        ConvertChannels(std::min(oldCount, vertexCount), oldMask & m_CurrentChannels, oldStreams, oldChannels, m_Data,
                        m_Streams, m_Channels, block);
    ReleaseBlock();
    m_Data = block;
    return true;
}

// Goes channel by channel, stepping through both blocks with their own strides. The caller must
// pass a mask of channels present on both sides and a count that both blocks can hold, as neither
// is checked here; Reshape and CopyChannelsFrom cut both beforehand. The blocks must not overlap,
// because equal formats go through memcpy.
void VertexData::ConvertChannels(uint32_t count, uint32_t channelMask, const StreamInfo* sourceStreams,
                                 const ChannelInfo* sourceChannels, const uint8_t* sourceBlock,
                                 const StreamInfo* destinationStreams, const ChannelInfo* destinationChannels,
                                 uint8_t* destinationBlock)
{
    channelMask &= kAllVertexChannelsMask;
    for (int c = 0; c < kVertexChannelCount && (channelMask >> c) != 0; ++c)
    {
        if ((channelMask >> c & 1) == 0)
            continue;
        const ChannelInfo& from = sourceChannels[c];
        const ChannelInfo& to = destinationChannels[c];
        const StreamInfo& fromStream = sourceStreams[from.stream];
        const StreamInfo& toStream = destinationStreams[to.stream];
        const uint8_t* source = sourceBlock + fromStream.offset + from.offset;
        uint8_t* destination = destinationBlock + toStream.offset + to.offset;
        const size_t sourceStride = fromStream.stride;
        const size_t destinationStride = toStream.stride;

        if (from.format == to.format)
        {
            const size_t componentSize = size_t(GetVertexFormatSize(from.format));
            const size_t copied = componentSize * std::min(from.dimension, to.dimension);
            // Equal formats of unequal dimension (no fixed list makes them):
            // the shared components are copied and the rest zeroed, so a
            // copy never runs into the next channel.
            const size_t zeroed = componentSize * to.dimension - copied;
            for (uint32_t v = 0; v < count; ++v)
            {
                std::memcpy(destination + v * destinationStride, source + v * sourceStride, copied);
                if (zeroed != 0)
                    std::memset(destination + v * destinationStride + copied, 0, zeroed);
            }
        }
        else if (from.format == kChannelFormatFloat16 && to.format == kChannelFormatFloat)
        {
            for (uint32_t v = 0; v < count; ++v)
                ConvertComponents<uint16_t>(source + v * sourceStride, from.dimension,
                                            destination + v * destinationStride, to.dimension, &ConvertHalfToFloat);
        }
        else if (from.format == kChannelFormatByte && to.format == kChannelFormatFloat)
        {
            for (uint32_t v = 0; v < count; ++v)
                ConvertComponents<int8_t>(source + v * sourceStride, from.dimension,
                                          destination + v * destinationStride, to.dimension,
                                          &ConvertSignedByteToFloat);
        }
        else
            LogError(kMeshUnsupportedVertexConversion);
    }
}

// This object's layout stays as it is: channels missing on either side are skipped, and vertices
// past the cut count keep their bytes.
void VertexData::CopyChannelsFrom(uint32_t count, uint32_t channelMask, const VertexData& source)
{
    count = std::min({count, m_VertexCount, source.m_VertexCount});
    if (count == 0 || m_Data == nullptr || source.m_Data == nullptr)
        return;
    ConvertChannels(count, channelMask & m_CurrentChannels & source.m_CurrentChannels, source.m_Streams,
                    source.m_Channels, source.m_Data, m_Streams, m_Channels, m_Data);
}

// The block changes owner together with the tables that describe it, and no vertex is copied.
// Pointers taken earlier still point into the same block, which the other object now owns and
// frees.
void VertexData::Swap(VertexData& other)
{
    std::swap(m_Channels, other.m_Channels);
    std::swap(m_Streams, other.m_Streams);
    std::swap(m_CurrentChannels, other.m_CurrentChannels);
    std::swap(m_VertexCount, other.m_VertexCount);
    std::swap(m_DataSize, other.m_DataSize);
    std::swap(m_Data, other.m_Data);
}

// The masks hold just the channels that were placed. Passing this layout back to Reshape with an
// additional channel therefore drops that channel, as no stream claims it.
VertexStreamLayout VertexData::GetStreamLayout() const
{
    VertexStreamLayout layout;
    for (int s = 0; s < kMaxVertexStreams; ++s)
        layout.channelMasks[s] = m_Streams[s].channelMask;
    return layout;
}

VertexChannelFormatList VertexData::GetFormatList() const
{
    VertexChannelFormatList formats;
    for (int c = 0; c < kVertexChannelCount; ++c)
        formats.channels[c] = {m_Channels[c].format, m_Channels[c].dimension};
    return formats;
}

// The test goes one way. A stream 0 mask of 0x03 fits the 0x23 of DeformableStreamLayout, while
// 0x3F leaves 0x1C outside and fails. An empty stream fits whatever the layout holds for it.
bool VertexData::StreamsFitLayout(const VertexStreamLayout& layout) const
{
    for (int s = 0; s < kMaxVertexStreams; ++s)
        if ((m_Streams[s].channelMask & ~layout.channelMasks[s]) != 0)
            return false;
    return true;
}

bool VertexData::FormatsMatch(const VertexChannelFormatList& formats) const
{
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        const ChannelInfo& channel = m_Channels[c];
        if (channel.dimension != 0 &&
            (channel.format != formats.channels[c].format || channel.dimension != formats.channels[c].dimension))
            return false;
    }
    return true;
}

ChannelCursor VertexData::GetChannelCursor(int channel) const
{
    // The range test comes first because HasChannel shifts by the channel number, which is
    // undefined for a negative one.
    if (channel < 0 || channel >= kVertexChannelCount || !HasChannel(channel) || m_Data == nullptr)
        return {};
    const ChannelInfo& info = m_Channels[channel];
    const StreamInfo& stream = m_Streams[info.stream];
    // The cursor points into the block itself, so it must be fetched again after a Reshape, which
    // can move or replace the block.
    return {m_Data + stream.offset + info.offset, stream.stride};
}
