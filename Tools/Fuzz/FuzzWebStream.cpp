// Decodes arbitrary bytes as a downloaded web-stream container, fed in
// pieces whose size the input picks, with the decoding steps run on this
// thread. Nothing may crash, hang or read outside what was decoded.
//
// An input that starts with "Vorna" is a container as downloaded (the seed
// corpus is the fixture set of Tools/make_web_stream_fixtures.py), fed in
// pieces whose size its length picks. Any other input is two control bytes
// and a rest: byte 1 picks the piece size, and byte 0 the form:
//   low bit clear  the rest is the container, as downloaded;
//   low bit set    the rest is a stored payload that the target frames with
//                  a valid header (version, level table and CRC taken from
//                  the next bytes), so that generated inputs reach the
//                  directory, the level table and the CRC check.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::SilenceConsole;

class StepSleeper : public WebStreamSleeper
{
public:
    void Sleep(double) override { (void)stream->RunDecodeStep(); }
    WebStream* stream = nullptr;
};

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

uint32_t TakeU32(const uint8_t*& data, size_t& size)
{
    uint32_t v = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size)
        v = v << 8 | *data;
    return v;
}

/// A stored container around payload bytes from the input.
std::vector<uint8_t> Framed(const uint8_t* data, size_t size, uint32_t& outCrc)
{
    const uint8_t shape = size > 0 ? (--size, *data++) : 0;
    const uint32_t version = shape & 3;
    const uint32_t levelCount = (shape >> 2) & 3;
    const uint32_t before = levelCount ? (shape >> 4) % (levelCount + 1) : 0;
    std::vector<uint32_t> ends;
    for (uint32_t i = 0; i < levelCount; ++i)
        ends.push_back(TakeU32(data, size) % 70000);
    outCrc = (shape & 0x40) ? TakeU32(data, size) : 0;

    std::vector<uint8_t> out;
    const char signature[] = "VornaRaw";
    out.insert(out.end(), signature, signature + sizeof signature);
    PutU32(out, version);
    out.push_back(0);
    out.push_back(0);
    PutU32(out, 0);
    const uint32_t headerSize = uint32_t(out.size()) + 12 + 8 * levelCount + (version >= 2 ? 4 : 0) + (version >= 3 ? 4 : 0);
    PutU32(out, headerSize);
    PutU32(out, before);
    PutU32(out, levelCount);
    for (uint32_t end : ends)
    {
        PutU32(out, end);
        PutU32(out, end);
    }
    // Sometimes the whole file's size is wrong.
    const uint32_t complete = headerSize + uint32_t(size) + ((shape & 0x80) ? 1 : 0);
    if (version >= 2)
        PutU32(out, complete);
    if (version >= 3)
        PutU32(out, 0);
    out.insert(out.end(), data, data + size);
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = [] {
        SetConsolePrintHook(&SilenceConsole);
        // The limit itself is the tests' to check; a small one keeps each
        // run quick and lets an LZMA bomb still reach the block writes.
        SetMaxWebStreamDeclaredSize(16u << 20);
        return true;
    }();
    (void)silenced;
    if (size < 2)
        return 0;
    uint32_t crc = 0;
    size_t pieceSize = 0;
    std::vector<uint8_t> container;
    if (size >= 5 && std::memcmp(data, "Vorna", 5) == 0)
    {
        pieceSize = 1 + size % 13 * 11003;
        container.assign(data, data + size);
    }
    else
    {
        pieceSize = 1 + size_t(data[1]) * 1031;
        if (data[0] & 1)
            container = Framed(data + 2, size - 2, crc);
        else
            container.assign(data + 2, data + size);
    }

    StepSleeper sleeper;
    WebStream::Options options;
    options.sleeper = &sleeper;
    options.startThread = false;
    WebStream* stream = new WebStream(nullptr, 0, crc, options);
    stream->Retain();
    sleeper.stream = stream;
    size_t position = 0;
    do
    {
        const size_t piece = container.size() - position < pieceSize ? container.size() - position : pieceSize;
        stream->FeedDownloadedData(container.data() + position, piece, position + piece == container.size());
        position += piece;
        while (stream->RunDecodeStep() == WebStream::DecodeStep::Processed)
        {
        }
        stream->Update();
    } while (position < container.size());
    stream->Update();
    if (!stream->IsFinished() && !stream->HasError())
        __builtin_trap();  // a complete download must end one way or the other

    // Touch every listed byte: an entry must lie inside what was decoded.
    if (FileStream* files = stream->GetFileStream())
    {
        MutexLock lock(files->GetEntriesMutex());
        uint32_t sum = 0;
        for (const FileStreamEntry& entry : files->GetEntries())
        {
            if (entry.end < entry.start || entry.end > files->GetAvailableSize())
                __builtin_trap();
            if (!files->GetBlocks()->ForEachPiece(entry.start, entry.end - entry.start, [&sum](const uint8_t* p, size_t n) {
                    for (size_t i = 0; i < n; ++i)
                        sum += p[i];
                }))
                __builtin_trap();
        }
        (void)sum;
    }
    stream->Release();
    return 0;
}
