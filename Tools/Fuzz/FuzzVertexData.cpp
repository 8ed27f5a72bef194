// Reads arbitrary bytes as the serialized vertex data of a mesh file.
// Nothing may crash or touch memory outside the block; what is accepted
// must keep the layout rules, convert to floats, pack, and write back the
// bytes it was read from.
//
// Byte 0 picks the form: low bit clear, the rest is the serialized form as
// it is; low bit set, the next bytes describe a vertex data (mask, vertex
// count, layout, formats) that the target lays out, fills and writes, and
// the rest are (offset, value) pairs that damage the written bytes, so that
// generated inputs reach past the layout checks.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/TransformAndPackVertices.h"
#include "Runtime/Meshes/VertexData.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;
using FuzzSupport::SilenceConsole;

dynamic_array<uint8_t> Write(VertexData& data)
{
    return FuzzSupport::WriteBytes([&](BinaryWriteTransfer& transfer) { data.Transfer(transfer); });
}

void Read(VertexData& data, const dynamic_array<uint8_t>& bytes)
{
    FuzzSupport::ReadBytes(bytes, [&](BinaryReadTransfer& transfer) { data.Transfer(transfer); });
}

/// A vertex data made from the input's first bytes, written out.
dynamic_array<uint8_t> Generated(const uint8_t*& data, size_t& size)
{
    auto take = [&]() -> uint8_t { return size > 0 ? (--size, *data++) : 0; };
    const uint32_t mask = take() & kAllVertexChannelsMask;
    const uint32_t vertexCount = take() % 40;
    const uint8_t shape = take();
    const VertexStreamLayout& layout = shape & 1 ? DeformableStreamLayout : DefaultStreamLayout;
    const VertexChannelFormatList* const kFormats[] = {&FloatChannelFormats, &HalfChannelFormats, &ByteChannelFormats};
    VertexData made;
    if (!made.Reshape(vertexCount, mask, layout, *kFormats[(shape >> 1) % 3]))
        return dynamic_array<uint8_t>();
    for (uint32_t i = 0; i < made.GetDataSize(); ++i)
        made.GetDataPtr()[i] = take();
    dynamic_array<uint8_t> bytes = Write(made);
    while (size >= 2)
    {
        const size_t at = take() % (bytes.size() + 1);
        const uint8_t value = take();
        if (at < bytes.size())
            bytes[at] = value;
    }
    return bytes;
}

/// The rules every accepted vertex data keeps, and the block reads of
/// every channel of every vertex.
void CheckLayout(const VertexData& data)
{
    if (data.GetDataPtr() == nullptr)
    {
        Check(data.GetChannelMask() == 0 && data.GetDataSize() == 0);
        return;
    }
    uint64_t end = 0;
    uint32_t union_ = 0;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        const StreamInfo& stream = data.GetStream(s);
        union_ |= stream.channelMask;
        if (stream.channelMask == 0)
            continue;
        Check(stream.offset % 16 == 0);
        end = uint64_t(stream.offset) + uint64_t(stream.stride) * data.GetVertexCount();
    }
    Check(union_ == data.GetChannelMask());
    Check(end <= data.GetDataSize());
    volatile uint8_t sink = 0;
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        const ChannelCursor cursor = data.GetChannelCursor(c);
        if (!cursor.IsValid())
            continue;
        const ChannelInfo& info = data.GetChannel(c);
        const size_t bytes = size_t(GetVertexFormatSize(info.format)) * info.dimension;
        for (uint32_t v = 0; v < data.GetVertexCount(); ++v)
            for (size_t b = 0; b < bytes; ++b)
                sink = sink + cursor.pointer[size_t(v) * cursor.stride + b];
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetConsolePrintHook(&SilenceConsole);
    const bool generated = size > 0 && (data[0] & 1) != 0;
    if (size > 0)
    {
        ++data;
        --size;
    }
    dynamic_array<uint8_t> bytes;
    if (generated)
        bytes = Generated(data, size);
    else
        bytes.assign(data, data + size);

    VertexData vertexData;
    Read(vertexData, bytes);
    CheckLayout(vertexData);
    if (vertexData.GetDataPtr() == nullptr)
        return 0;

    // What was accepted writes back the bytes it came from, once the
    // layout it recomputed is written.
    const dynamic_array<uint8_t> written = Write(vertexData);
    VertexData again;
    Read(again, written);
    Check(again.GetDataSize() == vertexData.GetDataSize());
    const dynamic_array<uint8_t> rewritten = Write(again);
    Check(rewritten.size() == written.size() && std::memcmp(rewritten.data(), written.data(), written.size()) == 0);

    // Every channel converts to floats (or is reported), and packs.
    if (!vertexData.Reshape(vertexData.GetVertexCount(), vertexData.GetChannelMask(), DefaultStreamLayout,
                            FloatChannelFormats))
        return 0;
    CheckLayout(vertexData);
    const uint32_t count = std::min(vertexData.GetVertexCount(), 64u);
    std::vector<uint32_t> packed(size_t(count) * 15 + 1);
    ChannelCursor cursors[kVertexChannelCount];
    for (int c = 0; c < kVertexChannelCount; ++c)
        cursors[c] = vertexData.GetChannelCursor(c);
    if (!cursors[kShaderChannelVertex].IsValid())
        return 0;
    Matrix4x4f matrix;
    matrix.SetIdentity();
    TransformAndPackVertices(cursors[0], cursors[1], cursors[2], cursors[3], cursors[4], cursors[5], packed.data(),
                             matrix, count, false);
    return 0;
}
