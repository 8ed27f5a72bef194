/*
 * Turns a serialized description of procedural images into a handle and renders the images from it
 * on demand. Parsing happens once, at handle creation, and checks each count, format and channel
 * index so that the render loops can index without testing again. Input values live beside the
 * parsed data, in the same order, and start as the defaults; setting one changes what the next
 * render produces. A render reduces the driving inputs and constants to one offset per channel,
 * computes pixels from a linear formula modulo 256, and writes the mip levels one after another,
 * largest first. The writer and the reader of the format must change together.
 */
#include "Kits/ProcTex/ProcTexBytes.h"
#include "Kits/ProcTex/ProcTexInternal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

using namespace proctex;

namespace
{
constexpr uint8_t kLinkedMagic[4] = {'P', 'T', 'X', 'L'};
constexpr uint32_t kLinkedVersion = 1;
// These sizes are the smallest a record can have, with no driver uids. The reader uses them to
// bound a count before allocating, so a field added to a record must be added here too. An output
// is 12 + 4 * 28 = 124 bytes.
constexpr size_t kChannelBytes = 28;  // channel, two floats, three colour quads, driver count
constexpr size_t kOutputBytes = 12 + 4 * kChannelBytes;
constexpr size_t kInputBytes = 24;
constexpr size_t kConstantBytes = 20;

// Writes 16 fixed bytes, then 4 per driver uid. ReadLinkedData reads the same order inline.
void WriteGenerator(ByteWriter& out, const ProcTexOutputDef& g)
{
    out.Bytes(g.base, 4);
    out.Bytes(g.stepX, 4);
    out.Bytes(g.stepY, 4);
    out.U32(uint32_t(g.drivenBy.size()));
    for (uint32_t uid : g.drivenBy)
        out.U32(uid);
}

// Counts the levels down to 1x1, following the longer side: 256x64 gives 9. The result is at most
// 32, so shifting a 32-bit side by a level index stays defined.
uint32_t FullChain(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1)
        ++levels;
    return levels;
}

size_t LevelBytes(uint32_t format, uint32_t w, uint32_t h)
{
    // PVRTC at 4 bits per pixel stores at least 8x8 pixels, so a 4x2 level still takes 32 bytes.
    // Widening the first factor keeps the product out of 32-bit arithmetic.
    if (format == kProcTexFormatPVRTC4)
        return size_t(std::max(w, 8u)) * std::max(h, 8u) / 2;
    return size_t(w) * h * 4;
}

// A PVRTC 4 bpp block whose two colours are both the given one and whose
// modulation is all 0: a flat image of that colour.
void FlatPvrtcBlock(const uint32_t rgba[4], uint8_t out[8])
{
    uint32_t r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
    uint32_t word;
    // The top bit of each 16-bit colour marks it opaque, leaving 5 bits per component. Otherwise 3
    // bits go to alpha and 4 to each component. Colour A has one bit less of blue in both forms,
    // because bit 0 of the word is the modulation mode, kept 0 here.
    if (a == 255)
    {
        uint32_t colourB = 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
        uint32_t colourA = 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 4) << 1;
        word = colourB << 16 | colourA;
    }
    else
    {
        uint32_t colourB = (a >> 5) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
        uint32_t colourA = (a >> 5) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 5) << 1;
        word = colourB << 16 | colourA;
    }
    // Modulation fills the first four bytes and the colour word the last four, low byte first.
    // Opaque pure red gives the word 0xFC00FC00, stored as 00 FC 00 FC.
    for (int i = 0; i < 4; ++i)
    {
        out[i] = 0;
        out[4 + i] = uint8_t(word >> (8 * i));
    }
}
}  // namespace

namespace proctex
{
std::vector<uint8_t> WriteLinkedData(const LinkedData& data)
{
    ByteWriter out;
    out.Bytes(kLinkedMagic, 4);
    out.U32(kLinkedVersion);
    out.U32(uint32_t(data.outputs.size()));
    for (const LinkedOutput& output : data.outputs)
    {
        out.U32(output.uid);
        out.U32(output.format);
        out.U32(output.useRanges);
        for (const LinkedChannel& channel : output.channels)
        {
            out.U32(channel.sourceChannel);
            out.F32(channel.rangeStart);
            out.F32(channel.rangeEnd);
            WriteGenerator(out, channel.generator);
        }
    }
    out.U32(uint32_t(data.inputs.size()));
    for (const ProcTexInputDef& input : data.inputs)
    {
        out.U32(input.uid);
        out.U32(input.kind);
        for (float v : input.defaultValue)
            out.F32(v);
    }
    out.U32(uint32_t(data.constants.size()));
    for (const LinkedConstant& constant : data.constants)
    {
        out.U32(constant.uid);
        for (int32_t v : constant.value)
            out.U32(uint32_t(v));
    }
    // Result() returns a reference, so without the move the whole buffer would be copied.
    return std::move(out.Result());
}

// Parses into a local and moves it to outData only at the end, so on an error the caller's object
// is unchanged.
int ReadLinkedData(const uint8_t* bytes, size_t byteCount, LinkedData& outData)
{
    ByteReader in(bytes, byteCount);
    uint8_t magic[4];
    uint32_t version = 0, count = 0;
    LinkedData data;
    // The count is checked against the bytes left before the resize below, so a short input can't
    // ask for a huge allocation.
    if (!in.Bytes(magic, 4) || std::memcmp(magic, kLinkedMagic, 4) != 0 || !in.U32(version) || version != kLinkedVersion ||
        !in.Count(count, kOutputBytes))
        return kProcTexErrorBadData;
    data.outputs.resize(count);
    for (LinkedOutput& output : data.outputs)
    {
        if (!in.U32(output.uid) || !in.U32(output.format) || !in.U32(output.useRanges))
            return kProcTexErrorBadData;
        // Sizing and rendering each test for just one of the two formats and treat anything else
        // as the other, so no third value may get through.
        if (output.format != kProcTexFormatRGBA8 && output.format != kProcTexFormatPVRTC4)
            return kProcTexErrorBadData;
        for (LinkedChannel& channel : output.channels)
        {
            ProcTexOutputDef& g = channel.generator;
            uint32_t drivers = 0;
            if (!in.U32(channel.sourceChannel) || !in.F32(channel.rangeStart) || !in.F32(channel.rangeEnd) || !in.Bytes(g.base, 4) ||
                !in.Bytes(g.stepX, 4) || !in.Bytes(g.stepY, 4) || !in.Count(drivers, 4))
                return kProcTexErrorBadData;
            // sourceChannel indexes the four-element base and step arrays, and the range ends go
            // into a rounding that has no meaningful result for NaN or infinity.
            if (channel.sourceChannel > 3 || !std::isfinite(channel.rangeStart) || !std::isfinite(channel.rangeEnd))
                return kProcTexErrorBadData;
            g.drivenBy.resize(drivers);
            for (uint32_t& uid : g.drivenBy)
                if (!in.U32(uid))
                    return kProcTexErrorBadData;
        }
    }
    if (!in.Count(count, kInputBytes))
        return kProcTexErrorBadData;
    data.inputs.resize(count);
    for (ProcTexInputDef& input : data.inputs)
    {
        if (!in.U32(input.uid) || !in.U32(input.kind) || input.kind > 10)
            return kProcTexErrorBadData;
        for (float& v : input.defaultValue)
            if (!in.F32(v))
                return kProcTexErrorBadData;
    }
    if (!in.Count(count, kConstantBytes))
        return kProcTexErrorBadData;
    data.constants.resize(count);
    for (LinkedConstant& constant : data.constants)
    {
        uint32_t v;
        if (!in.U32(constant.uid))
            return kProcTexErrorBadData;
        for (int32_t& value : constant.value)
        {
            if (!in.U32(v))
                return kProcTexErrorBadData;
            value = int32_t(v);
        }
    }
    // Leftover bytes are an error: the data must end exactly after the last constant.
    if (in.Left() != 0)
        return kProcTexErrorBadData;
    outData = std::move(data);
    return kProcTexOk;
}

uint8_t GeneratorValue(const ProcTexOutputDef& g, uint32_t channel, uint32_t x, uint32_t y, int32_t driverSum)
{
    int64_t v = int64_t(g.base[channel]) + int64_t(x) * g.stepX[channel] + int64_t(y) * g.stepY[channel] + driverSum;
    // The remainder of a negative number is negative in C++, so 256 is added and the remainder
    // taken again. A base of 10 with a driver sum of -40 gives -30, which wraps to 226.
    return uint8_t(((v % 256) + 256) % 256);
}
}  // namespace proctex

struct ProcTexEngine
{
    int unused = 0;
};

struct ProcTexHandle
{
    LinkedData data;
    // Current values, parallel to data.inputs: the same index names the same input in both.
    std::vector<std::array<float, 4>> values;

    // Adds up the drivers in steps of 1/64, using only the first component of each. An input at
    // 0.5 adds 32 and a constant of 3 adds 192, giving 224. A uid that matches nothing adds 0.
    int32_t DriverSum(const ProcTexOutputDef& g) const
    {
        int64_t sum = 0;
        for (uint32_t uid : g.drivenBy)
        {
            float v = 0.0f;
            // The searches don't stop at a match, so the last input with the uid wins, and a
            // constant with the same uid overrides it.
            for (size_t i = 0; i < data.inputs.size(); ++i)
                if (data.inputs[i].uid == uid)
                    v = ProcTexValueComponentCount(data.inputs[i].kind) ? values[i][0] : 0.0f;
            for (const LinkedConstant& constant : data.constants)
                if (constant.uid == uid)
                    v = float(constant.value[0]);
            // Values set by the caller aren't checked for NaN or infinity, so they are skipped
            // here. The clamp keeps the conversion to an integer in range.
            if (std::isfinite(v))
                sum += int64_t(std::clamp(std::floor(double(v) * 64.0), -1e9, 1e9));
        }
        // Keeps the sign, so the result lies in -255..255; GeneratorValue does the final wrap.
        return int32_t(sum % 256);
    }
};


int procTexEngineInit(ProcTexEngine** outEngine)
{
    if (!outEngine)
        return kProcTexErrorBadArgument;
    *outEngine = new ProcTexEngine;
    return kProcTexOk;
}

int procTexEngineRelease(ProcTexEngine* engine)
{
    delete engine;
    return kProcTexOk;
}

// On success the caller owns the handle and frees it with procTexHandleRelease. Once outHandle
// itself is known to be non-null, a returned error leaves it pointing to null. The engine is only
// checked for null; the handle keeps no reference to it.
int substanceHandleInit(ProcTexHandle** outHandle, ProcTexEngine* engine, const uint8_t* data, size_t byteCount, uint32_t /*options*/)
{
    if (!outHandle)
        return kProcTexErrorBadArgument;
    *outHandle = nullptr;
    if (!engine || !data || byteCount == 0)
        return kProcTexErrorBadArgument;
    auto* handle = new ProcTexHandle;
    if (int error = ReadLinkedData(data, byteCount, handle->data))
    {
        delete handle;
        return error;
    }
    // One entry per input, in order, which DriverSum and procTexHandleSetInputValue rely on.
    for (const ProcTexInputDef& input : handle->data.inputs)
        handle->values.push_back({input.defaultValue[0], input.defaultValue[1], input.defaultValue[2], input.defaultValue[3]});
    *outHandle = handle;
    return kProcTexOk;
}

int procTexHandleRelease(ProcTexHandle* handle)
{
    delete handle;
    return kProcTexOk;
}

// Reports the default from the data, not a value set later.
int procTexHandleGetInputDesc(const ProcTexHandle* handle, uint32_t index, ProcTexInputDesc* outDesc)
{
    if (!handle || !outDesc)
        return kProcTexErrorBadArgument;
    if (index >= handle->data.inputs.size())
        return kProcTexErrorOutOfRange;
    const ProcTexInputDef& input = handle->data.inputs[index];
    outDesc->uid = input.uid;
    outDesc->kind = input.kind;
    std::copy(input.defaultValue, input.defaultValue + 4, outDesc->defaultValue);
    return kProcTexOk;
}

int procTexHandleSetInputValue(ProcTexHandle* handle, uint32_t index, const float value[4])
{
    if (!handle || !value)
        return kProcTexErrorBadArgument;
    if (index >= handle->values.size())
        return kProcTexErrorOutOfRange;
    std::copy(value, value + 4, handle->values[index].begin());
    return kProcTexOk;
}

uint32_t procTexHandleOutputCount(const ProcTexHandle* handle) { return handle ? uint32_t(handle->data.outputs.size()) : 0; }

int procTexHandleGetOutput(const ProcTexHandle* handle, uint32_t index, uint32_t* outUid, uint32_t* outFormat)
{
    if (!handle || !outUid || !outFormat)
        return kProcTexErrorBadArgument;
    if (index >= handle->data.outputs.size())
        return kProcTexErrorOutOfRange;
    *outUid = handle->data.outputs[index].uid;
    *outFormat = handle->data.outputs[index].format;
    return kProcTexOk;
}

// A mipCount of 0 means the full chain, and larger counts are cut to it. A full 4x4 chain takes 64
// + 16 + 4 = 84 bytes in RGBA8, but 3 * 32 = 96 in PVRTC.
size_t procTexImageByteCount(uint32_t format, uint32_t width, uint32_t height, uint32_t mipCount)
{
    if (width == 0 || height == 0)
        return 0;
    uint32_t levels = mipCount == 0 ? FullChain(width, height) : std::min(mipCount, FullChain(width, height));
    size_t total = 0;
    for (uint32_t l = 0; l < levels; ++l)
        total += LevelBytes(format, std::max(width >> l, 1u), std::max(height >> l, 1u));
    return total;
}

int procTexHandleRender(const ProcTexHandle* handle, uint32_t outputUid, uint32_t width, uint32_t height, uint32_t mipCount,
                        uint8_t* outPixels, size_t byteCount)
{
    if (!handle || !outPixels || width == 0 || height == 0 || width > 4096 || height > 4096)
        return kProcTexErrorBadArgument;
    auto it = std::find_if(handle->data.outputs.begin(), handle->data.outputs.end(),
                           [&](const LinkedOutput& o) { return o.uid == outputUid; });
    if (it == handle->data.outputs.end())
        return kProcTexErrorUnknownOutput;
    const LinkedOutput& output = *it;
    // Uses the same level count and level sizes as the loop below, which is what keeps the writes
    // inside the buffer. A larger buffer is accepted and its tail left untouched.
    if (byteCount < procTexImageByteCount(output.format, width, height, mipCount))
        return kProcTexErrorBadArgument;

    // The driver sums don't depend on the position, so they are computed once per channel instead
    // of per pixel.
    int32_t sums[4];
    for (int c = 0; c < 4; ++c)
        sums[c] = handle->DriverSum(output.channels[c].generator);
    auto pixel = [&](uint32_t c, uint32_t x, uint32_t y) -> uint8_t {
        const LinkedChannel& ch = output.channels[c];
        uint8_t s = GeneratorValue(ch.generator, ch.sourceChannel, x, y, sums[c]);
        if (!output.useRanges)
            return s;
        // Maps 0..255 linearly onto the range: with 0.5 to 1.0, a value of 100 gives 127.5 + 50 =
        // 177.5, rounded to 178. A start above the end inverts the channel.
        double v = double(ch.rangeStart) * 255.0 + double(ch.rangeEnd - ch.rangeStart) * s;
        return uint8_t(std::clamp(std::lround(v), 0l, 255l));
    };

    uint32_t levels = mipCount == 0 ? FullChain(width, height) : std::min(mipCount, FullChain(width, height));
    uint8_t* out = outPixels;
    for (uint32_t l = 0; l < levels; ++l)
    {
        // Each level evaluates the formula at its own coordinates from 0; it isn't filtered down
        // from the level above.
        uint32_t w = std::max(width >> l, 1u), h = std::max(height >> l, 1u);
        if (output.format == kProcTexFormatRGBA8)
        {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    for (uint32_t c = 0; c < 4; ++c)
                        *out++ = pixel(c, x, y);
            continue;
        }
        // Flat blocks of the level's mean colour.
        uint64_t sum[4] = {0, 0, 0, 0};
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                    sum[c] += pixel(c, x, y);
        uint32_t mean[4];
        for (int c = 0; c < 4; ++c)
            mean[c] = uint32_t(sum[c] / (uint64_t(w) * h));
        uint8_t block[8];
        FlatPvrtcBlock(mean, block);
        size_t bytes = LevelBytes(output.format, w, h);
        // A level of odd size ends inside a block.
        for (size_t i = 0; i < bytes; i += 8)
            std::memcpy(out + i, block, std::min<size_t>(8, bytes - i));
        out += bytes;
    }
    return kProcTexOk;
}
