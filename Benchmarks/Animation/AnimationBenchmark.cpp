// The animation libraries' hot paths against plain peers, on fixed data.
//   Kelvora.Chained64k/<impl>  65,536 pieces of 48 bytes at alignment 16,
//                              then everything released: the chained
//                              allocator (block size of an animator) and its
//                              Reset, against glibc's aligned_alloc and free
//   Curve.SplitKey/<impl>      a split key on each of 4,096 float segments at
//                              a time inside it: MakeSplitKey against a plain
//                              Hermite loop
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "Runtime/AnimationRuntime/Memory/Allocator.h"
#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Math/AnimationCurve.h"

namespace
{
// One iteration takes 65,536 * 48 = 3,145,728 bytes. A 4,096-byte block has room for at most 85
// pieces (85 * 48 = 4,080), so the chain has to move on to further blocks many times.
constexpr int kPieces = 65536;
constexpr size_t kPieceSize = 48;
// The piece size is a multiple of this alignment (48 = 3 * 16), which the C rule for aligned_alloc
// asks for; keep that true when changing either number.
constexpr size_t kPieceAlignment = 16;
constexpr uint32_t kClipBlockSize = 4096;
constexpr int kSegments = 4096;

// The engine's allocators, installed as the player's start-up does, so that
// the chain's blocks come from the heap the engine uses.
void InstallAllocatorsOnce()
{
    // A function-local static runs its initialiser once, even if several threads arrive together,
    // so later calls cost just a check. The variable exists only to trigger the lambda.
    [[maybe_unused]] static const bool installed = [] {
        SetCurrentThreadAsMainThread();
        ThreadInitializeTempAllocator(0);
        return true;
    }();
}

void KelvoraChainedVorna(benchmark::State& state)
{
    InstallAllocatorsOnce();
    // Built outside the timed loop, so one allocator serves all iterations and its construction is
    // not measured.
    kelvora::memory::ChainedAllocator allocator(kClipBlockSize);
    for (auto _ : state)
    {
        for (int i = 0; i < kPieces; ++i)
        {
            // The byte written through the pointer makes the benchmark touch the memory and not
            // just compute an address. The glibc loop does the same, so both pay for it.
            void* piece = allocator.Allocate(kPieceSize, kPieceAlignment);
            *static_cast<char*>(piece) = char(i);
            benchmark::DoNotOptimize(piece);
        }
        // Reset is inside the timed loop as the counterpart of the free loop below. Without it the
        // pieces of each iteration would pile up on those of the one before.
        allocator.Reset();
    }
}

void KelvoraChainedGlibc(benchmark::State& state)
{
    // free needs each pointer back, so they are kept here. The vector is sized before timing
    // starts, but storing into it is part of the measured cost.
    std::vector<void*> pieces(kPieces);
    for (auto _ : state)
    {
        for (int i = 0; i < kPieces; ++i)
        {
            pieces[size_t(i)] = std::aligned_alloc(kPieceAlignment, kPieceSize);
            *static_cast<char*>(pieces[size_t(i)]) = char(i);
            benchmark::DoNotOptimize(pieces[size_t(i)]);
        }
        for (void* piece : pieces)
            std::free(piece);
    }
}

struct SplitWorkload
{
    // Parallel arrays: index i in left, right and times describes one segment.
    std::vector<Keyframe> left, right;
    std::vector<float> times;
};

const SplitWorkload& GetSplitWorkload()
{
    // Built on first use from a fixed seed and then shared, so both split benchmarks work on
    // identical segments.
    static const SplitWorkload workload = [] {
        SplitWorkload w;
        std::mt19937 random(7);
        // The minimum length of 0.05 keeps right.time above left.time, so the scalar loop never
        // divides by zero.
        std::uniform_real_distribution<float> value(-10.0f, 10.0f), length(0.05f, 2.0f), at(0.0f, 1.0f);
        for (int i = 0; i < kSegments; ++i)
        {
            // Segments are independent pairs, not one curve: segment 10 starts at 10 and may end
            // near 12, past the start of segment 11.
            Keyframe left(float(i), value(random)), right(float(i) + length(random), value(random));
            // Only the slopes facing into the segment are set, because a Hermite segment depends
            // on the left key's outgoing and the right key's incoming slope.
            left.outSlope = value(random);
            right.inSlope = value(random);
            w.left.push_back(left);
            w.right.push_back(right);
            // Interpolates between the key times: with keys at 3 and 3.5 and a fraction of 0.4 the
            // split lies at 3.2.
            w.times.push_back(left.time + (right.time - left.time) * at(random));
        }
        return w;
    }();
    return workload;
}

void CurveSplitKeyVorna(benchmark::State& state)
{
    const SplitWorkload& w = GetSplitWorkload();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kSegments; ++i)
        {
            const Keyframe split = MakeSplitKey(w.left[size_t(i)], w.right[size_t(i)], w.times[size_t(i)]);
            // Adding both value and slope makes the two results count, so neither calculation can
            // be dropped as unused.
            sum += split.value + split.outSlope;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void CurveSplitKeyScalar(benchmark::State& state)
{
    const SplitWorkload& w = GetSplitWorkload();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kSegments; ++i)
        {
            const Keyframe& a = w.left[size_t(i)];
            const Keyframe& b = w.right[size_t(i)];
            const float d = b.time - a.time;
            // Maps the time to 0..1 within the segment: keys at 2 and 2.5 with a split at 2.2 give
            // d = 0.5 and u = 0.4.
            const float u = (w.times[size_t(i)] - a.time) / d;
            const float u2 = u * u, u3 = u2 * u;
            // Slopes are per unit of time while the polynomial runs over u, so they are scaled by
            // the segment length.
            const float m0 = a.outSlope * d, m1 = b.inSlope * d;
            // At u = 0.5 the four weights are 0.5, 0.125, 0.5 and -0.125; at u = 0 only a.value
            // remains and at u = 1 only b.value.
            const float value =
                (2 * u3 - 3 * u2 + 1) * a.value + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * b.value + (u3 - u2) * m1;
            // This is the derivative of the polynomial above with respect to u; dividing by d
            // turns it back into a slope over time. At u = 0 it reduces to m0 / d, which is
            // a.outSlope.
            const float slope =
                ((6 * u2 - 6 * u) * a.value + (3 * u2 - 4 * u + 1) * m0 + (-6 * u2 + 6 * u) * b.value + (3 * u2 - 2 * u) * m1) / d;
            sum += value + slope;
        }
        benchmark::DoNotOptimize(sum);
    }
}
}  // namespace

BENCHMARK(KelvoraChainedVorna)->Name("Kelvora.Chained64k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(KelvoraChainedGlibc)->Name("Kelvora.Chained64k/glibc")->Unit(benchmark::kMicrosecond);
BENCHMARK(CurveSplitKeyVorna)->Name("Curve.SplitKey/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(CurveSplitKeyScalar)->Name("Curve.SplitKey/scalar")->Unit(benchmark::kMicrosecond);
