#pragma once
// VertexData: the per-vertex attributes of a mesh in one block, cut into at
// most four streams of interleaved vertices. Each of the six channels
// (ShaderChannel: position, normal, colour, two texture coordinates,
// tangent; mask bit i for channel i) lives in one stream at a fixed offset.
//
// Layout rules, after every layout:
// - a stream's channels follow one another in channel order from offset 0;
// - the first non-empty stream starts at 0, each later one at the end of the
//   previous one rounded up to 16; the data size is the last one's end;
// - the block is 32-byte aligned with 16 bytes of slack past the data size,
//   so vector kernels may load whole 128-bit registers at any vertex.
//
// Not thread-safe; readers on several threads are fine while nobody writes.
#include <cstdint>

#include "Runtime/GfxDevice/ChannelBindings.h"  // ShaderChannel: the channel kinds
#include "Runtime/GfxDevice/VBO.h"              // ChannelInfo, StreamInfo, VertexChannelFormat

class BinaryReadTransfer;
class BinaryWriteTransfer;
class TypeTreeBuildTransfer;

inline constexpr uint32_t kAllVertexChannelsMask = 0x3F;

/// Bytes per component of a VertexChannelFormat: 4, 2, 4, 1; 0 for a value
/// that names no format.
inline int GetVertexFormatSize(int format)
{
    constexpr int kSizes[] = {4, 2, 4, 1};
    return format >= 0 && format < 4 ? kSizes[format] : 0;
}

/// The format and dimension of one channel.
struct ChannelFormat
{
    uint8_t format = 0;     // VertexChannelFormat
    uint8_t dimension = 0;  // 0: absent
};

/// The format and dimension of each of the six channels.
struct VertexChannelFormatList
{
    ChannelFormat channels[kVertexChannelCount];
};

/// One channel mask per stream; a channel goes to the first stream whose
/// mask holds it.
struct VertexStreamLayout
{
    uint32_t channelMasks[kMaxVertexStreams] = {};
};

inline constexpr VertexChannelFormatList FloatChannelFormats = {{{kChannelFormatFloat, 3},
                                                                 {kChannelFormatFloat, 3},
                                                                 {kChannelFormatColor, 1},
                                                                 {kChannelFormatFloat, 2},
                                                                 {kChannelFormatFloat, 2},
                                                                 {kChannelFormatFloat, 4}}};
inline constexpr VertexChannelFormatList HalfChannelFormats = {{{kChannelFormatFloat, 3},
                                                                {kChannelFormatFloat16, 4},
                                                                {kChannelFormatColor, 1},
                                                                {kChannelFormatFloat16, 2},
                                                                {kChannelFormatFloat16, 2},
                                                                {kChannelFormatFloat16, 4}}};
inline constexpr VertexChannelFormatList ByteChannelFormats = {{{kChannelFormatFloat, 3},
                                                                {kChannelFormatByte, 4},
                                                                {kChannelFormatColor, 1},
                                                                {kChannelFormatFloat16, 2},
                                                                {kChannelFormatFloat16, 2},
                                                                {kChannelFormatByte, 4}}};

/// Everything interleaved in stream 0.
inline constexpr VertexStreamLayout DefaultStreamLayout = {{0x3F, 0, 0, 0}};
/// Position, normal and tangent in stream 0 (what skinning rewrites);
/// colour and both texture coordinates in stream 1.
inline constexpr VertexStreamLayout DeformableStreamLayout = {{0x23, 0x1C, 0, 0}};

/// A channel's first component and the bytes from one vertex to the next;
/// a null pointer means the channel is absent.
struct ChannelCursor
{
    uint8_t* pointer = nullptr;
    uint32_t stride = 0;

    bool IsValid() const { return pointer != nullptr; }
};

/// An IEEE half as the exact float it stands for (signed zeros, subnormals,
/// infinities and NaNs with their payload).
float ConvertHalfToFloat(uint16_t half);
/// A signed normalised byte as the graphics device reads it: max(-1, b / 127).
float ConvertSignedByteToFloat(int8_t value);

class VertexData
{
public:
    VertexData() = default;
    ~VertexData();
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    static const char* GetTypeString() { return "VertexData"; }

    /// Lays out channels and streams for channelMask (bits above 5 and bits
    /// no stream of the layout holds are dropped); leaves the block alone.
    /// False, with everything cleared, when the data would pass 4 GiB.
    [[nodiscard]] bool LayOutStreams(uint32_t channelMask, uint32_t vertexCount, const VertexStreamLayout& layout,
                                     const VertexChannelFormatList& formats);
    /// Lays out anew and keeps the vertices and channels both layouts share.
    /// An unchanged layout reallocates the block in place. Bytes of new
    /// channels or vertices are left as the allocator gives them. False when
    /// the size passes 4 GiB or memory runs out; nothing changes then.
    [[nodiscard]] bool Reshape(uint32_t vertexCount, uint32_t channelMask, const VertexStreamLayout& layout,
                               const VertexChannelFormatList& formats);

    /// Copies or converts the channels of channelMask for vertices 0 to
    /// count - 1 from one layout and block to another. Equal formats copy;
    /// half and signed byte become float, missing components 0. Any other
    /// pair logs "Unsupported conversion of vertex formats" once for the
    /// channel, leaves it alone and goes on.
    static void ConvertChannels(uint32_t count, uint32_t channelMask, const StreamInfo* sourceStreams,
                                const ChannelInfo* sourceChannels, const uint8_t* sourceBlock,
                                const StreamInfo* destinationStreams, const ChannelInfo* destinationChannels,
                                uint8_t* destinationBlock);
    /// ConvertChannels from source's layout and block into this one's; count
    /// is cut to both vertex counts.
    void CopyChannelsFrom(uint32_t count, uint32_t channelMask, const VertexData& source);
    void Swap(VertexData& other);

    VertexStreamLayout GetStreamLayout() const;
    VertexChannelFormatList GetFormatList() const;
    /// True when every stream's mask lies inside the layout's mask for it.
    bool StreamsFitLayout(const VertexStreamLayout& layout) const;
    /// True when every present channel has exactly the list's format and
    /// dimension; absent channels are not compared.
    bool FormatsMatch(const VertexChannelFormatList& formats) const;

    uint32_t GetChannelMask() const { return m_CurrentChannels; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    uint32_t GetDataSize() const { return m_DataSize; }
    bool HasChannel(int channel) const { return (m_CurrentChannels >> channel & 1) != 0; }
    const ChannelInfo& GetChannel(int channel) const { return m_Channels[channel]; }
    const ChannelInfo* GetChannels() const { return m_Channels; }
    const StreamInfo& GetStream(int stream) const { return m_Streams[stream]; }
    const StreamInfo* GetStreams() const { return m_Streams; }
    uint8_t* GetDataPtr() { return m_Data; }
    const uint8_t* GetDataPtr() const { return m_Data; }
    /// Null pointer for an absent channel or while there is no block.
    ChannelCursor GetChannelCursor(int channel) const;

    // --- Serialized form ---
    // "m_CurrentChannels", "m_VertexCount", "m_Channels" (six ChannelInfo),
    // "m_Streams" (four StreamInfo, in the file order mask, offset, stride,
    // divider, frequency) and "m_DataSize" (typeless: count, bytes, padding).
    // Reading recomputes offsets and strides from the masks and formats, and
    // refuses, with one error and an empty vertex data, formats above 3,
    // dimensions above 4, a size past 4 GiB and a stored byte count below
    // the layout's end.
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void TransferRead(BinaryReadTransfer& transfer);
    void TransferWrite(BinaryWriteTransfer& transfer);
    void TransferTypeTree(TypeTreeBuildTransfer& transfer);

private:
    void ReleaseBlock();
    void ClearLayout();

    ChannelInfo m_Channels[kVertexChannelCount];
    StreamInfo m_Streams[kMaxVertexStreams];
    uint32_t m_CurrentChannels = 0;
    uint32_t m_VertexCount = 0;
    uint32_t m_DataSize = 0;
    uint8_t* m_Data = nullptr;  // m_DataSize + 16 bytes at 32-byte alignment; owned
};
