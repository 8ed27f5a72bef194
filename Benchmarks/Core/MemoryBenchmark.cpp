// Heap and temporary-memory benchmarks against their peers, on the same
// pre-generated sizes and release orders (fixed seeds).
//   Heap.SmallMixed/<impl>  16-256 bytes; 1M operations with LIFO releases,
//                           then 1M with releases in random order
//   Temp.StackAlloc/<impl>  the per-thread stack against a plain bump pointer:
//                           64 allocations of 16-256 bytes at alignment 16,
//                           each touched, then released in LIFO order
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#ifdef VORNA_MIMALLOC_LIBRARY
#include <dlfcn.h>
#endif

#include "Runtime/Core/Memory/DynamicHeapAllocator.h"
#include "Runtime/Core/Memory/LowLevelAllocator.h"
#include "Runtime/Core/Memory/StackAllocator.h"

namespace
{
constexpr int kBatch = 1000;
constexpr int kOperationsPerPattern = 1000000;  // allocations plus releases
// 1,000,000 operations are 500,000 allocations and as many releases; at 1,000 blocks per batch
// that makes 500 batches.
constexpr int kBatches = kOperationsPerPattern / 2 / kBatch;

struct HeapWorkload
{
    std::vector<unsigned> sizes;        // one per allocation
    // The batches lie end to end: the order for batch 3 starts at element 3,000.
    std::vector<unsigned> randomOrder;  // per batch, a permutation of 0..kBatch-1
};

// Generated once on the first call and then shared, so every heap sees identical sizes and release
// orders. One generator feeds both the sizes and the shuffles, so changing how many sizes are
// drawn also changes the orders.
const HeapWorkload& GetHeapWorkload()
{
    static const HeapWorkload workload = [] {
        HeapWorkload w;
        std::mt19937 random(42);
        std::uniform_int_distribution<unsigned> size(16, 256);
        for (int i = 0; i < kBatches * kBatch; ++i)
            w.sizes.push_back(size(random));
        std::vector<unsigned> order(kBatch);
        for (int batch = 0; batch < kBatches; ++batch)
        {
            for (int i = 0; i < kBatch; ++i)
                order[i] = unsigned(i);
            std::shuffle(order.begin(), order.end(), random);
            w.randomOrder.insert(w.randomOrder.end(), order.begin(), order.end());
        }
        return w;
    }();
    return workload;
}

// Runs both release patterns on any type with Allocate and Free. At most kBatch blocks are live at
// once, and each batch frees all it allocated, so the heap is empty of them between batches and
// iterations.
template <class Heap>
void RunSmallMixed(benchmark::State& state, Heap& heap)
{
    const HeapWorkload& w = GetHeapWorkload();
    std::vector<void*> slots(kBatch);
    for (auto _ : state)
    {
        size_t next = 0;
        for (int batch = 0; batch < kBatches; ++batch)
        {
            for (int i = 0; i < kBatch; ++i)
            {
                // The write below touches each block, so the cost of first reaching its memory is
                // included.
                slots[i] = heap.Allocate(w.sizes[next++]);
                *static_cast<char*>(slots[i]) = char(i);
            }
            for (int i = kBatch - 1; i >= 0; --i)
                heap.Free(slots[i]);
        }
        // The second pattern replays the same sizes from the start, so only the release order
        // differs.
        next = 0;
        for (int batch = 0; batch < kBatches; ++batch)
        {
            for (int i = 0; i < kBatch; ++i)
            {
                slots[i] = heap.Allocate(w.sizes[next++]);
                *static_cast<char*>(slots[i]) = char(i);
            }
            const unsigned* order = &w.randomOrder[size_t(batch) * kBatch];
            for (int i = 0; i < kBatch; ++i)
                heap.Free(slots[order[i]]);
        }
        benchmark::ClobberMemory();
    }
    // Two patterns of 1,000,000 operations each, so one iteration counts as 2,000,000 items.
    state.SetItemsProcessed(state.iterations() * 2 * int64_t(kOperationsPerPattern));
}

// Adapts the engine heap to RunSmallMixed, asking for 16-byte alignment on every block.
struct VornaHeap
{
    DynamicHeapAllocator<LowLevelAllocator> heap{1024 * 1024, 0, true, "bench"};
    void* Allocate(size_t size) { return heap.Allocate(size, 16); }
    void Free(void* pointer) { heap.Deallocate(pointer); }
};

struct GlibcHeap
{
    void* Allocate(size_t size) { return std::malloc(size); }
    void Free(void* pointer) { std::free(pointer); }
};

void HeapSmallMixedVorna(benchmark::State& state)
{
    // Constructed outside the timed loop, so setting up and tearing down the heap are not
    // measured.
    VornaHeap heap;
    RunSmallMixed(state, heap);
}

void HeapSmallMixedGlibc(benchmark::State& state)
{
    GlibcHeap heap;
    RunSmallMixed(state, heap);
}

#ifdef VORNA_MIMALLOC_LIBRARY
// Loaded privately: linked normally, mimalloc would replace malloc for the
// whole process, the glibc peer included.
struct MimallocHeap
{
    using MallocFunction = void* (*)(size_t);
    using FreeFunction = void (*)(void*);
    MallocFunction allocate = nullptr;
    FreeFunction release = nullptr;

    // On failure one or both pointers stay null, and the caller must check them before allocating.
    // The library is never closed, since the pointers lead into its code.
    MimallocHeap()
    {
        void* library = dlopen(VORNA_MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        allocate = reinterpret_cast<MallocFunction>(dlsym(library, "mi_malloc"));
        release = reinterpret_cast<FreeFunction>(dlsym(library, "mi_free"));
    }
    void* Allocate(size_t size) { return allocate(size); }
    void Free(void* pointer) { release(pointer); }
};

void HeapSmallMixedMimalloc(benchmark::State& state)
{
    // Static, so the library is opened once even if the benchmark function is called several
    // times.
    static MimallocHeap heap;
    if (heap.allocate == nullptr || heap.release == nullptr)
    {
        state.SkipWithError("mimalloc could not be loaded");
        return;
    }
    RunSmallMixed(state, heap);
}
#endif

// --- Temporary memory ---

constexpr int kStackAllocations = 64;

// Both stack benchmarks use this one list, so they place blocks of the same sizes in the same
// order.
const std::vector<unsigned>& GetStackSizes()
{
    static const std::vector<unsigned> sizes = [] {
        std::mt19937 random(7);
        std::uniform_int_distribution<unsigned> size(16, 256);
        std::vector<unsigned> s;
        for (int i = 0; i < kStackAllocations; ++i)
            s.push_back(size(random));
        return s;
    }();
    return sizes;
}

void TempStackAllocVorna(benchmark::State& state)
{
    // 64 blocks of at most 256 bytes ask for no more than 16 KiB, well within the 128 KiB stack.
    StackAllocator stack(128 * 1024, "bench");
    const std::vector<unsigned>& sizes = GetStackSizes();
    void* blocks[kStackAllocations];
    for (auto _ : state)
    {
        for (int i = 0; i < kStackAllocations; ++i)
        {
            blocks[i] = stack.Allocate(sizes[i], 16);
            *static_cast<char*>(blocks[i]) = char(i);
        }
        // Released newest first, as a stack expects, so each iteration starts from an empty stack.
        for (int i = kStackAllocations - 1; i >= 0; --i)
            stack.Deallocate(blocks[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStackAllocations);
}

void TempStackAllocBump(benchmark::State& state)
{
    // The 16 spare bytes cover the rounding below, which moves the base up by at most 15 and still
    // leaves a full 128 KiB.
    std::vector<char> memory(128 * 1024 + 16);
    // Rounds up to a multiple of 16: an address ending in 8 moves up by 8, an aligned one stays
    // put.
    char* base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t(15));
    const std::vector<unsigned>& sizes = GetStackSizes();
    void* blocks[kStackAllocations];
    char* top = base;
    for (auto _ : state)
    {
        for (int i = 0; i < kStackAllocations; ++i)
        {
            blocks[i] = top;
            // Rounding the size up keeps top aligned for the next block: 16 stays 16, while 17
            // becomes 32.
            top += (sizes[i] + 15) & ~15u;
            *static_cast<char*>(blocks[i]) = char(i);
        }
        // A bump pointer's release moves its top back to the released block;
        // each one is kept, so that the 64 releases are not folded into one.
        for (int i = kStackAllocations - 1; i >= 0; --i)
        {
            // The last release restores blocks[0], which is base, so top does not creep forward
            // from one iteration to the next.
            top = static_cast<char*>(blocks[i]);
            benchmark::DoNotOptimize(std::as_const(top));
        }
        benchmark::ClobberMemory();
    }
    // One item is an allocation together with its release, unlike the heap benchmarks, which count
    // the two separately.
    state.SetItemsProcessed(state.iterations() * kStackAllocations);
}
}  // namespace

BENCHMARK(HeapSmallMixedVorna)->Name("Heap.SmallMixed/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(HeapSmallMixedGlibc)->Name("Heap.SmallMixed/glibc")->Unit(benchmark::kMillisecond);
#ifdef VORNA_MIMALLOC_LIBRARY
// Registered only in builds that define the library path, matching the guard around the benchmark
// itself.
BENCHMARK(HeapSmallMixedMimalloc)->Name("Heap.SmallMixed/mimalloc")->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(TempStackAllocVorna)->Name("Temp.StackAlloc/vorna");
BENCHMARK(TempStackAllocBump)->Name("Temp.StackAlloc/bump");
