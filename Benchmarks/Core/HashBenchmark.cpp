// Hash.Murmur64A_1KiB: MurmurHash64A over 1 KiB, against copying the same
// kibibyte, to show how close hashing comes to memory speed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Core/Utilities/Hash.h"

namespace
{
constexpr size_t kBytes = 1024;

// Byte i is the low eight bits of i * 131 + 7, so the input starts 7, 138, 13 (269 - 256). The
// contents are the same on every run.
std::vector<unsigned char> MakeInput()
{
    std::vector<unsigned char> bytes(kBytes);
    for (size_t i = 0; i < kBytes; ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

void HashMurmur64A(benchmark::State& state)
{
    const std::vector<unsigned char> input = MakeInput();
    for (auto _ : state)
    {
        // The input never changes, so without this the compiler could compute the hash once and
        // move it out of the loop.
        benchmark::DoNotOptimize(input.data());
        uint64_t hash = MurmurHash64A(input.data(), input.size(), 0x9747b28cull);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void HashMemcpy(benchmark::State& state)
{
    const std::vector<unsigned char> input = MakeInput();
    // Allocated before the loop, so only the copy is timed.
    std::vector<unsigned char> output(kBytes);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(input.data());
        memcpy(output.data(), input.data(), kBytes);
        benchmark::ClobberMemory();
    }
    // Counted just as for the hash, so the two reported byte rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
}  // namespace

BENCHMARK(HashMurmur64A)->Name("Hash.Murmur64A_1KiB/vorna");
BENCHMARK(HashMemcpy)->Name("Hash.Memcpy_1KiB/memcpy");
