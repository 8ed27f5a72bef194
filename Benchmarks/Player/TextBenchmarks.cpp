// Text.UTF8ToUTF16_1MiB: converting 1 MiB of mixed-script UTF-8 (ASCII,
// Latin, Cyrillic, CJK, emoji) to UTF-16, ours against glibc's iconv
// (UTF-8 to UTF-16LE) on the same text.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Player/UTF8ToUTF16.h"

namespace
{
constexpr size_t kBytes = 1024 * 1024;

// Mostly ASCII prose with runs of other scripts, as game texts and tags mix
// them; drawn in a fixed order so every run converts the same bytes.
const std::string& MixedScriptText()
{
    static const std::string text = [] {
        const char* const kPieces[] = {
            "The quick brown fox jumps over the lazy dog. ",
            "Score: 12345, level 7, ",
            "fa\xC3\xA7" "ade na\xC3\xAFve Gr\xC3\xB6\xC3\x9F" "e \xC3\xA9t\xC3\xA9 ",
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 ",
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 ",
            "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C ",
            "\xF0\x9F\x98\x80\xF0\x9F\x9A\x80 ",
        };
        std::mt19937 random(1234);
        std::string out;
        out.reserve(kBytes + 128);
        while (out.size() < kBytes)
            out += kPieces[random() % std::size(kPieces)];
        // Cut back to a sequence boundary so that the whole text converts.
        size_t end = kBytes;
        while ((static_cast<unsigned char>(out[end]) & 0xC0) == 0x80)
            --end;
        out.resize(end);
        return out;
    }();
    return text;
}

void ConvertVorna(benchmark::State& state)
{
    const std::string& text = MixedScriptText();
    std::vector<UTF16> target(text.size());
    size_t units = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(text.data());
        if (!ConvertUTF8ToUTF16Buffer(text.data(), text.size(), target.data(), units))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(units);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void ConvertIconv(benchmark::State& state)
{
    const std::string& text = MixedScriptText();
    iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
    if (converter == iconv_t(-1))
    {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<UTF16> target(text.size());
    // Both peers must produce the same units, or the race means nothing.
    std::vector<UTF16> ours(text.size());
    size_t ourUnits = 0;
    ConvertUTF8ToUTF16Buffer(text.data(), text.size(), ours.data(), ourUnits);
    bool compared = false;
    for (auto _ : state)
    {
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* out = reinterpret_cast<char*>(target.data());
        size_t outLeft = target.size() * sizeof(UTF16);
        if (iconv(converter, &in, &inLeft, &out, &outLeft) == size_t(-1))
            state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(outLeft);
        benchmark::ClobberMemory();
        if (!compared)
        {
            compared = true;
            const size_t units = target.size() - outLeft / sizeof(UTF16);
            if (units != ourUnits || std::memcmp(target.data(), ours.data(), units * sizeof(UTF16)) != 0)
                state.SkipWithError("iconv and ConvertUTF8ToUTF16Buffer disagree");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    iconv_close(converter);
}
}  // namespace

BENCHMARK(ConvertVorna)->Name("Text.UTF8ToUTF16_1MiB/vorna");
BENCHMARK(ConvertIconv)->Name("Text.UTF8ToUTF16_1MiB/iconv");
