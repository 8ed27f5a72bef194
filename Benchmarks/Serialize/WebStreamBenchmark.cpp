// WebStream.DecodeLzma16MiB: decode a "VornaWeb" container whose payload is
// 16 MiB, made at start-up with liblzma's "alone" encoder (preset 6, an 8 MiB
// dictionary) from deterministic data that compresses about as well as asset
// files do. vorna: the whole container through a WebStream and its decoding
// thread, fed at once; the 0.05 s waits last 0.1 ms here, since they pace
// downloads, not decoding. xz: liblzma decoding the same LZMA stream into
// one 16 MiB buffer. WebStream.DecodeLzma16MiBOnCaller runs the same
// decoding steps on the calling thread, without the thread hand-over.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <lzma.h>
#include <thread>
#include <vector>

#include "Runtime/Serialize/WebStream/WebStream.h"

namespace
{
constexpr size_t kPayloadSize = 16u << 20;

/// Words, numbers and float arrays, as text and binary assets mix them.
std::vector<uint8_t> MakePayload()
{
    static const char* const words[] = {"m_Name", "mesh", "shader", "_MainTex", "transform", "camera", "0.5",
                                        "1024",   "\n",   "{",      "}",        "level",     "vorna", "bundle"};
    std::vector<uint8_t> payload;
    payload.reserve(kPayloadSize);
    // The directory: one file holding everything after it.
    const uint8_t directory[] = {0, 0, 0, 1, 'd', 'a', 't', 'a', 0, 0, 0, 0, 17, 0, 0, 0, 0};
    payload.insert(payload.end(), directory, directory + sizeof directory);
    uint32_t state = 12345;
    while (payload.size() < kPayloadSize)
    {
        state = state * 1103515245u + 12345u;
        if ((state >> 24) % 5 == 0)
        {
            // A run of floats that drift slowly, like vertex data.
            float value = float(state >> 16) * 0.001f;
            for (int i = 0; i < 64 && payload.size() + 4 <= kPayloadSize; ++i)
            {
                value += 0.01f * float(int((state >> (i % 16)) & 7) - 3);
                uint8_t bytes[4];
                std::memcpy(bytes, &value, 4);
                payload.insert(payload.end(), bytes, bytes + 4);
            }
        }
        else
        {
            const char* word = words[(state >> 8) % (sizeof words / sizeof words[0])];
            payload.insert(payload.end(), word, word + std::strlen(word));
            payload.push_back(' ');
        }
    }
    payload.resize(kPayloadSize);
    const uint32_t fileSize = uint32_t(kPayloadSize - sizeof directory);
    for (int i = 0; i < 4; ++i)
        payload[13 + i] = uint8_t(fileSize >> (24 - 8 * i));
    return payload;
}

std::vector<uint8_t> CompressAlone(const std::vector<uint8_t>& payload)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        return {};
    std::vector<uint8_t> out(payload.size() + payload.size() / 2 + 1024);
    stream.next_in = payload.data();
    stream.avail_in = payload.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        return {};
    // The container's stream states its size.
    const uint64_t size = payload.size();
    for (int i = 0; i < 8; ++i)
        out[5 + size_t(i)] = uint8_t(size >> (8 * i));
    return out;
}

struct BenchContainer
{
    std::vector<uint8_t> stream;     // the LZMA stream alone
    std::vector<uint8_t> container;  // header + stream
};

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

const BenchContainer& Container()
{
    static const BenchContainer made = [] {
        BenchContainer c;
        c.stream = CompressAlone(MakePayload());
        std::vector<uint8_t>& out = c.container;
        const char signature[] = "VornaWeb";
        out.insert(out.end(), signature, signature + sizeof signature);
        PutU32(out, 3);
        out.push_back(0);
        out.push_back(0);
        PutU32(out, 0);
        const uint32_t headerSize = uint32_t(out.size()) + 4 + 4 + 4 + 8 + 4 + 4;
        PutU32(out, headerSize);
        PutU32(out, 1);
        PutU32(out, 1);
        PutU32(out, uint32_t(c.stream.size()));
        PutU32(out, uint32_t(kPayloadSize));
        PutU32(out, headerSize + uint32_t(c.stream.size()));
        PutU32(out, 0);
        out.insert(out.end(), c.stream.begin(), c.stream.end());
        return c;
    }();
    return made;
}

/// A short real sleep: a chunk takes milliseconds to decode, so the feeder
/// loses nothing by it, and it leaves the decoding thread its core.
class ShortSleeper : public WebStreamSleeper
{
public:
    void Sleep(double) override { std::this_thread::sleep_for(std::chrono::microseconds(100)); }
};

void DecodeVorna(benchmark::State& state)
{
    const BenchContainer& c = Container();
    ShortSleeper sleeper;
    WebStream::Options options;
    options.sleeper = &sleeper;
    for (auto _ : state)
    {
        WebStream* stream = new WebStream(nullptr, 0, 0, options);
        stream->Retain();
        stream->FeedDownloadedData(c.container.data(), c.container.size(), true);
        stream->WaitAndUpdate();
        if (!stream->IsDone() || stream->HasError())
            state.SkipWithError(stream->GetError().c_str());
        stream->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadSize));
    state.counters["compressedBytes"] = double(c.stream.size());
}

/// The same stream with the decoding steps run on the calling thread.
class StepSleeper : public WebStreamSleeper
{
public:
    void Sleep(double) override { (void)stream->RunDecodeStep(); }
    WebStream* stream = nullptr;
};

void DecodeVornaOneThread(benchmark::State& state)
{
    const BenchContainer& c = Container();
    StepSleeper sleeper;
    WebStream::Options options;
    options.sleeper = &sleeper;
    options.startThread = false;
    for (auto _ : state)
    {
        WebStream* stream = new WebStream(nullptr, 0, 0, options);
        stream->Retain();
        sleeper.stream = stream;
        stream->FeedDownloadedData(c.container.data(), c.container.size(), true);
        while (stream->RunDecodeStep() == WebStream::DecodeStep::Processed)
        {
        }
        stream->Update();
        if (!stream->IsDone() || stream->HasError())
            state.SkipWithError(stream->GetError().c_str());
        stream->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadSize));
}

void DecodeXz(benchmark::State& state)
{
    const BenchContainer& c = Container();
    std::vector<uint8_t> out(kPayloadSize);
    for (auto _ : state)
    {
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK)
            state.SkipWithError("lzma_alone_decoder");
        stream.next_in = c.stream.data();
        stream.avail_in = c.stream.size();
        stream.next_out = out.data();
        stream.avail_out = out.size();
        const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
        if (result != LZMA_STREAM_END && result != LZMA_OK)
            state.SkipWithError("lzma_code");
        lzma_end(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadSize));
}
}  // namespace

BENCHMARK(DecodeVorna)->Name("WebStream.DecodeLzma16MiB/vorna")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeXz)->Name("WebStream.DecodeLzma16MiB/xz")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeVornaOneThread)
    ->Name("WebStream.DecodeLzma16MiBOnCaller/vorna")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(DecodeXz)->Name("WebStream.DecodeLzma16MiBOnCaller/xz")->Unit(benchmark::kMillisecond)->UseRealTime();
