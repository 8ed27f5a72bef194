/*
 * Packs a mesh's vertex streams into one heap block and hands out pointers into it.
 * BufferVertexData picks streams by mode, lays them end to end and copies the source bytes;
 * mapping and GetChannelPointers then work from the stream and channel layout it stored, so it has
 * to run first. Losing the block leaves m_Data null, which is what mapping checks. The free
 * functions at the top answer for the default layout of each channel.
 */
#include "Runtime/GfxDevice/VBO.h"

#include <cstring>
#include <iterator>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"

namespace
{
struct ChannelLayout
{
    int format;
    int dimension;
    int sizeBytes;
};

// Indexed by channel number, so the row order must match the channel numbering. The stride of a
// channel mask is the sum of its rows: bits 0, 1 and 3 give 12 + 12 + 8 = 32 bytes.
constexpr ChannelLayout kDefaultChannelLayout[] = {
    {kChannelFormatFloat, 3, 12},  // vertex
    {kChannelFormatFloat, 3, 12},  // normal
    {kChannelFormatColor, 1, 4},   // colour
    {kChannelFormatFloat, 2, 8},   // first texture coordinates
    {kChannelFormatFloat, 2, 8},   // second texture coordinates
    {kChannelFormatFloat, 4, 16},  // tangent
};
static_assert(std::size(kDefaultChannelLayout) == size_t(kVertexChannelCount), "one row per channel");

bool IsChannel(int channel)
{
    return channel >= 0 && channel < kVertexChannelCount;
}

bool IsStream(int stream)
{
    return stream >= 0 && stream < kMaxVertexStreams;
}

constexpr int kCopyAlignment = 32;
}  // namespace

int GetVertexChannelFormatSize(int channel)
{
    return IsChannel(channel) ? kDefaultChannelLayout[channel].sizeBytes : 0;
}

int GetVertexChannelDefaultFormat(int channel)
{
    return IsChannel(channel) ? kDefaultChannelLayout[channel].format : 0;
}

int GetVertexChannelDefaultDimension(int channel)
{
    return IsChannel(channel) ? kDefaultChannelLayout[channel].dimension : 0;
}

int GetVertexStrideForChannels(uint32_t channelMask)
{
    int stride = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (channelMask & (1u << channel))
            stride += kDefaultChannelLayout[channel].sizeBytes;
    return stride;
}

// --- VBO ---

VBO::~VBO()
{
    // A linked object takes itself out of a circular list by joining its neighbours, so neither is
    // left pointing at freed memory.
    if (!IsLinked())
        return;
    prev->next = next;
    next->prev = prev;
    prev = next = this;
}

bool VBO::IsVertexStreamMapped(int stream) const
{
    return IsStream(stream) && m_StreamMapped[stream];
}

void VBO::SetVertexStreamMode(int stream, int mode)
{
    if (IsStream(stream))
        m_StreamModes[stream] = uint8_t(mode);
}

// --- BufferedVBO ---

BufferedVBO::~BufferedVBO()
{
    UnbufferVertexData();
}

// Works in two passes: the first fixes offsets and the total size, the second copies, since the
// block can't be allocated until every chosen stream is measured. A total beyond 32 bits or a
// failed allocation leaves no block, empty streams and zero counts.
void BufferedVBO::BufferVertexData(const VertexBufferData& data, uint32_t modeMask)
{
    std::memcpy(m_BufferedChannels, data.channels, sizeof(m_BufferedChannels));

    // Each stream starts on a 16-byte boundary. Mesh files give the counts,
    // so the sizes are 64-bit: a 255-byte stride over 2^32 vertices fits.
    uint64_t runningSize = 0;
    for (int stream = 0; stream < kMaxVertexStreams; ++stream)
    {
        const StreamInfo& source = data.streams[stream];
        // The mask has one bit per mode value, not per stream. A stream left out gets an empty
        // record, which the copy pass skips.
        if ((modeMask & (1u << m_StreamModes[stream])) == 0 || source.channelMask == 0)
        {
            m_BufferedStreams[stream] = StreamInfo();
            continue;
        }
        m_BufferedStreams[stream] = source;
        m_BufferedStreams[stream].offset = uint32_t(runningSize);
        // Adding 15 and clearing the low four bits rounds up to 16: five vertices of stride 12
        // take 60 bytes, so the next stream starts at 64.
        runningSize = (uint64_t(source.stride) * data.vertexCount + runningSize + 15) & ~uint64_t(15);
        if (runningSize > UINT32_MAX)
            break;  // stream offsets are 32-bit; refused below
    }

    if (runningSize > UINT32_MAX)
    {
        LogError(kGfxVertexDataTooLarge);
        UnbufferVertexData();
        for (StreamInfo& stream : m_BufferedStreams)
            stream = StreamInfo();
        m_DataSize = 0;
        m_VertexCount = 0;
        return;
    }

    // The extra 16 bytes keep the size above zero even with no stream chosen, so an allocated size
    // of 0 can only mean that no block is owned.
    const uint64_t wanted = runningSize + 16;
    // A block of exactly the wanted size is reused with its old contents; any other size, smaller
    // included, is reallocated.
    if (wanted != m_AllocatedSize || m_Data == nullptr)
    {
        UnbufferVertexData();
        m_Data = static_cast<uint8_t*>(GetMemoryManager().AllocateMemory(
            size_t(wanted), kCopyAlignment, kMemVertexData, kAllocateOptionReturnNullIfOutOfMemory, __FILE__,
            __LINE__));
        if (m_Data == nullptr)
        {
            LogError(kGfxVertexDataTooLarge);
            for (StreamInfo& stream : m_BufferedStreams)
                stream = StreamInfo();
            m_DataSize = 0;
            m_VertexCount = 0;
            return;
        }
        m_AllocatedSize = size_t(wanted);
        // A stream the source cannot fill stays zeroed rather than holding
        // whatever the heap had.
        std::memset(m_Data, 0, m_AllocatedSize);
    }
    m_DataSize = runningSize;
    m_VertexCount = data.vertexCount;

    if (data.buffer == nullptr)
        return;
    for (int stream = 0; stream < kMaxVertexStreams; ++stream)
    {
        const StreamInfo& buffered = m_BufferedStreams[stream];
        if (buffered.channelMask == 0)
            continue;
        const uint64_t bytes = uint64_t(buffered.stride) * data.vertexCount;
        const uint64_t sourceOffset = data.streams[stream].offset;
        // The offset is tested first so that the subtraction can't wrap. With a 100-byte buffer
        // and offset 64, 36 bytes remain and a 48-byte stream is refused.
        if (sourceOffset > data.bufferSize || bytes > data.bufferSize - sourceOffset)
        {
            LogError(kGfxVertexDataTooShort);
            // Cleared explicitly because a reused block may still hold the previous vertices.
            std::memset(m_Data + buffered.offset, 0, size_t(bytes));
            continue;
        }
        std::memcpy(m_Data + buffered.offset, data.buffer + sourceOffset, size_t(bytes));
    }
}

bool BufferedVBO::MapVertexStream(VertexStreamMapping& outMapping, int stream)
{
    if (!IsStream(stream) || m_StreamModes[stream] == kStreamModeStatic || m_Data == nullptr)
        return false;
    const StreamInfo& info = m_BufferedStreams[stream];
    // Points straight into the block, so the mapping goes stale once the block is freed or
    // reallocated.
    outMapping.buffer = m_Data + info.offset;
    outMapping.channelMask = info.channelMask;
    outMapping.stride = info.stride;
    outMapping.vertexCount = m_VertexCount;
    m_StreamMapped[stream] = true;
    return true;
}

void BufferedVBO::UnmapVertexStream(int stream)
{
    if (IsStream(stream))
        m_StreamMapped[stream] = false;
}

void BufferedVBO::UnbufferVertexData()
{
    // The size, not the pointer, tells whether there is a block to free; resetting both makes a
    // second call harmless.
    if (m_AllocatedSize != 0)
        GetMemoryManager().FreeMemory(m_Data, kMemVertexData);
    m_Data = nullptr;
    m_AllocatedSize = 0;
}

bool BufferedVBO::HasStreamWithMode(int mode) const
{
    for (int stream = 0; stream < kMaxVertexStreams; ++stream)
        if (m_StreamModes[stream] == mode && m_Streams[stream].channelMask != 0)
            return true;
    return false;
}

void BufferedVBO::GetChannelPointers(const uint8_t* base, const void* outPointers[kVertexChannelCount],
                                     uint32_t outStrides[kVertexChannelCount]) const
{
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        const ChannelInfo& info = m_BufferedChannels[channel];
        // An out-of-range stream number falls back to 0 to keep the lookup in bounds, since the
        // stride is written even for a channel that turns out invalid.
        const int stream = IsStream(info.stream) ? info.stream : 0;
        const StreamInfo& streamInfo = m_BufferedStreams[stream];
        outStrides[channel] = streamInfo.stride;
        if (!info.IsValid())
        {
            outPointers[channel] = nullptr;
            continue;
        }
        // Added as integers so that a null base yields the bare byte offset: a stream at 64 with a
        // channel at 12 gives 76.
        const uintptr_t position = uintptr_t(streamInfo.offset) + info.offset;
        outPointers[channel] = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + position);
    }
}
