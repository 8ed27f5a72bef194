#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Memory/BlockHeader.h"
#include "Runtime/Core/Memory/DynamicHeapAllocatorImpl.h"
#include "Runtime/Core/Memory/LowLevelAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/StackAllocator.h"
#include "Runtime/Core/Memory/TLSAllocator.h"
#include "Runtime/Core/Memory/VornaDefaultAllocatorImpl.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Runtime/Core/Memory/MemoryTestSupport.h"

namespace
{
// A system heap that refuses any single request above a limit and counts
// what it has handed out.
struct LimitedLowLevel
{
    // Inclusive bound: a request of exactly s_Limit bytes passes. SIZE_MAX therefore refuses
    // nothing and stands for "no limit".
    static inline size_t s_Limit = SIZE_MAX;
    // Static, so it carries over from test to test in one process. Tests that expect zero at their
    // end depend on earlier users of this heap having released everything.
    static inline int s_Live = 0;

    static void* Malloc(size_t bytes)
    {
        if (bytes > s_Limit)
            return nullptr;
        ++s_Live;
        return LowLevelAllocator::Malloc(bytes);
    }
    static void* Calloc(size_t count, size_t size)
    {
        if (count * size > s_Limit)
            return nullptr;
        ++s_Live;
        return LowLevelAllocator::Calloc(count, size);
    }
    static void* Realloc(void* pointer, size_t bytes)
    {
        // Refusal comes before the old block is touched, so a caller that gets null here still
        // owns its original pointer, as with the standard realloc.
        if (bytes > s_Limit)
            return nullptr;
        // Only a null pointer makes this a new allocation. Resizing an existing block swaps one
        // live block for another, so the count stays.
        s_Live += pointer == nullptr;
        return LowLevelAllocator::Realloc(pointer, bytes);
    }
    static void Free(void* pointer)
    {
        // Freeing null is a no-op and must not lower the count.
        s_Live -= pointer != nullptr;
        LowLevelAllocator::Free(pointer);
    }
};

// Applies a limit for the length of a C++ scope, so it is lifted even when a failed ASSERT returns
// early. The destructor goes back to no limit, not to the previous value, so scopes must follow
// one another and not nest.
class LimitedLowLevelScope
{
public:
    explicit LimitedLowLevelScope(size_t limit) { LimitedLowLevel::s_Limit = limit; }
    ~LimitedLowLevelScope() { LimitedLowLevel::s_Limit = SIZE_MAX; }
};

using Heap = DynamicHeapAllocator<LowLevelAllocator>;
using LimitedHeap = DynamicHeapAllocator<LimitedLowLevel>;
using LimitedDefault = VornaDefaultAllocator<LimitedLowLevel>;

constexpr size_t kPoolSize = 64 * 1024;

bool IsAligned(const void* pointer, size_t alignment)
{
    return reinterpret_cast<uintptr_t>(pointer) % alignment == 0;
}

// Byte i holds seed + i modulo 256. Because neighbouring bytes differ, a copy shifted by a few
// bytes fails the comparison, which a constant fill would let through.
void Fill(void* pointer, size_t size, unsigned char seed)
{
    auto* bytes = static_cast<unsigned char*>(pointer);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(seed + i);
}

// Compares only the first size bytes, so after a shrink the caller passes the number of bytes that
// survived, not the number once filled.
bool Holds(const void* pointer, size_t size, unsigned char seed)
{
    const auto* bytes = static_cast<const unsigned char*>(pointer);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<unsigned char>(seed + i))
            return false;
    return true;
}
/// Sixteen blocks made at 128 and reallocated at 16, at the same and a
/// smaller size: contents, alignment, size and heap checks hold throughout,
/// and everything is released at the end.
void ExpectReallocationToASmallerAlignmentKeepsEveryByte(BaseAllocator& allocator)
{
    // The function returns void because ASSERT macros can only be used in such functions. A failed
    // ASSERT leaves this helper but not the test that called it.
    std::vector<char*> blocks;
    for (int i = 0; i < 16; ++i)
    {
        char* block = static_cast<char*>(allocator.Allocate(300, 128));
        ASSERT_TRUE(IsAligned(block, 128));
        Fill(block, 300, static_cast<unsigned char>(i));
        blocks.push_back(block);
    }
    // The other blocks stay live while one is reallocated. If a move writes over a block further
    // on, the damage shows when that block's own turn comes.
    for (int i = 0; i < 16; ++i)
    {
        // The first pass keeps 300 bytes and changes only the alignment, from 128 to 16. The
        // second starts from a block already made at 16 and shrinks it to 290.
        for (size_t size : {size_t(300), size_t(290)})
        {
            char* moved = static_cast<char*>(allocator.Reallocate(blocks[i], size, 16));
            ASSERT_NE(moved, nullptr);
            EXPECT_TRUE(IsAligned(moved, 16));
            EXPECT_TRUE(Holds(moved, size, static_cast<unsigned char>(i))) << "block " << i << ", size " << size;
            // The size reported is the one asked for, without rounding or header bytes.
            EXPECT_EQ(allocator.GetPtrSize(moved), size);
            EXPECT_TRUE(allocator.VerifyHeap());
            blocks[i] = moved;
        }
    }
    for (char* block : blocks)
        allocator.Deallocate(block);
    EXPECT_EQ(allocator.GetUsedBytes(), 0u);
}
}  // namespace

// Explicit instantiation compiles every ordinary member of the template against the limited heap,
// including those no test calls, so a member that does not fit this heap type breaks the build.
template class DynamicHeapAllocator<LimitedLowLevel>;
template class VornaDefaultAllocator<LimitedLowLevel>;

// --- VornaDefaultAllocator ---

TEST(VornaDefaultAllocator, OwnershipIsExactToTheUserPointer)
{
    VornaDefaultAllocator<LowLevelAllocator> allocator("test");
    // A fixed seed gives the same sizes (1 to 300) and the same release order on each run, so a
    // failure can be repeated.
    std::mt19937 random(7);
    std::vector<char*> blocks;
    for (int i = 0; i < 2000; ++i)
        blocks.push_back(static_cast<char*>(allocator.Allocate(1 + random() % 300, 16)));
    for (char* block : blocks)
    {
        ASSERT_TRUE(allocator.Contains(block));
        // Ownership is a lookup of one exact address. A pointer a byte or a granule into the
        // block, or back in its header, must be refused even though it lies in memory the
        // allocator obtained.
        EXPECT_FALSE(allocator.Contains(block + 16));
        EXPECT_FALSE(allocator.Contains(block + 1));
        EXPECT_FALSE(allocator.Contains(block - 16));
    }
    // Releasing in shuffled order leaves owned and released addresses mixed together, so clearing
    // one entry must not disturb those near it.
    std::shuffle(blocks.begin(), blocks.end(), random);
    for (size_t i = 0; i < blocks.size() / 2; ++i)
    {
        allocator.Deallocate(blocks[i]);
        // The released pointer is used only as a value to look up; nothing reads through it.
        EXPECT_FALSE(allocator.Contains(blocks[i]));
    }
    for (size_t i = blocks.size() / 2; i < blocks.size(); ++i)
        EXPECT_TRUE(allocator.Contains(blocks[i]));
    for (size_t i = blocks.size() / 2; i < blocks.size(); ++i)
        allocator.Deallocate(blocks[i]);

    // Emptied tables are freed: nothing is left on the books.
    EXPECT_EQ(allocator.GetUsedBytesWithOverhead(), 0u);
    EXPECT_EQ(allocator.GetReservedBytes(), 0u);
    EXPECT_EQ(allocator.GetAllocationCount(), 0);
    EXPECT_FALSE(allocator.Contains(nullptr));
}

TEST(VornaDefaultAllocator, CountsEachBlockWithItsOverhead)
{
    VornaDefaultAllocator<LowLevelAllocator> allocator("test");
    void* a = allocator.Allocate(100, 16);
    void* b = allocator.Allocate(28, 16);
    // 100 + 28 = 128 counts user bytes alone. Reserved bytes add one fixed overhead for each of
    // the two blocks, and the figure with overhead goes further still.
    EXPECT_EQ(allocator.GetUsedBytes(), 128u);
    EXPECT_EQ(allocator.GetReservedBytes(), 128u + 2 * kBlockOverheadBytes);
    EXPECT_GT(allocator.GetUsedBytesWithOverhead(), 128u + 2 * kBlockOverheadBytes);  // plus the bitmap tables
    EXPECT_EQ(allocator.GetPtrSize(a), 100u);
    allocator.Deallocate(a);
    EXPECT_EQ(allocator.GetUsedBytes(), 28u);
    // The peak keeps its highest value: used bytes have dropped to 28 while the peak stays at 128.
    EXPECT_EQ(allocator.GetPeakUsedBytes(), 128u);
    allocator.Deallocate(b);
    // Releasing null is allowed and changes no count, as the zero below confirms.
    allocator.Deallocate(nullptr);
    EXPECT_EQ(allocator.GetUsedBytes(), 0u);
}

TEST(VornaDefaultAllocator, ReallocationKeepsBytesAlignmentAndOwnership)
{
    for (int alignment : {16, 32, 64, 128})
    {
        SCOPED_TRACE(alignment);
        VornaDefaultAllocator<LowLevelAllocator> allocator("test");
        char* block = static_cast<char*>(allocator.Allocate(40, alignment));
        ASSERT_TRUE(IsAligned(block, alignment));
        Fill(block, 40, 3);
        // Alternates growing and shrinking from the initial 40 bytes: 400, 20, 5000, 40.
        for (size_t size : {size_t(400), size_t(20), size_t(5000), size_t(40)})
        {
            char* moved = static_cast<char*>(allocator.Reallocate(block, size, alignment));
            ASSERT_NE(moved, nullptr);
            EXPECT_TRUE(IsAligned(moved, alignment));
            // The shrink to 20 drops everything after byte 19, so from then on only 20 pattern
            // bytes are defined, even once the block has grown to 5000.
            EXPECT_TRUE(Holds(moved, std::min<size_t>(size, 20), 3));
            EXPECT_TRUE(allocator.Contains(moved));
            // The block may stay where it is or move. If it moves, the old address must no longer
            // count as owned.
            EXPECT_TRUE(moved == block || !allocator.Contains(block));
            EXPECT_EQ(allocator.GetPtrSize(moved), size);
            EXPECT_EQ(allocator.GetUsedBytes(), size);
            block = moved;
        }
        allocator.Deallocate(block);
        EXPECT_EQ(allocator.GetReservedBytes(), 0u);
    }
}

TEST(VornaDefaultAllocator, ReallocationToASmallerAlignmentKeepsEveryByte)
{
    // A block at 128 may sit up to 120 bytes into its raw block; the same
    // size at 16 needs a raw block that much shorter. The bytes must still
    // be moved down whole, not cut off by the shorter raw block.
    VornaDefaultAllocator<LowLevelAllocator> allocator("test");
    ExpectReallocationToASmallerAlignmentKeepsEveryByte(allocator);
    EXPECT_EQ(allocator.GetReservedBytes(), 0u);
}

TEST(VornaDefaultAllocator, RefusedGrowthLeavesTheOldBlockOwned)
{
    LimitedDefault allocator("test");
    char* block = static_cast<char*>(allocator.Allocate(64, 16));
    Fill(block, 64, 9);
    {
        // Set only after the 64-byte block exists. Both 4000-byte requests then exceed 1000 and
        // are refused, while the block made earlier must stay readable, owned and counted.
        LimitedLowLevelScope limit(1000);
        EXPECT_EQ(allocator.Reallocate(block, 4000, 16), nullptr);
        EXPECT_EQ(allocator.Allocate(4000, 16), nullptr);
    }
    EXPECT_TRUE(allocator.Contains(block));
    EXPECT_TRUE(Holds(block, 64, 9));
    EXPECT_EQ(allocator.GetUsedBytes(), 64u);
    allocator.Deallocate(block);
    // The allocator is still alive here, so zero means its own tables have been returned too, not
    // just the user's block.
    EXPECT_EQ(LimitedLowLevel::s_Live, 0);
}

// --- DynamicHeapAllocator ---

TEST(DynamicHeapAllocator, RequestsRoundToTheSecondLevelGranularity)
{
    // The step is 1/32 of the power of two below the request. For 65 it is 64 / 32 = 2, giving 66;
    // for 1000 it is 512 / 32 = 16, giving 63 * 16 = 1008; for 70000 it is 65536 / 32 = 2048,
    // giving 35 * 2048 = 71680.
    const std::pair<size_t, size_t> kCases[] = {{1, 1}, {32, 32}, {33, 33}, {65, 66}, {1000, 1008}, {70000, 71680}};
    for (const auto& [request, rounded] : kCases)
        EXPECT_EQ(Heap::RoundRequest(request), rounded) << request;
}

// The heap rounds a request and picks the TLSF list to search in one step.
// The oracle takes the long way: RoundRequest, TLSF's 4-byte alignment and
// 12-byte minimum, then the search list from the size-class definition
// (class 0 below 128 bytes at 4-byte steps, else 32 lists per power of two,
// rounding up to the next list boundary).
TEST(DynamicHeapAllocator, PoolRequestsSearchTheListTlsfWould)
{
    // Worked example: raw 1000 rounds to 1008, already a multiple of 4. Its highest bit is 9, so
    // 15 is added for the search, giving 1023. Then first = 9 - 6 = 3 and second = (1023 >> 4) ^
    // 32 = 31, so the list is 3 * 32 + 31 = 127.
    const auto expected = [](size_t raw, uint32_t& outAdjusted) -> uint32_t {
        const size_t rounded = std::max<size_t>((Heap::RoundRequest(raw) + 3) & ~size_t(3), 12);
        outAdjusted = uint32_t(rounded);
        // 24 * 32 = 768 is one past the last list and means that no list can serve the request.
        if (rounded >= (size_t(1) << 30))
            return 24 * 32;
        size_t search = rounded;
        if (search >= 32)
        {
            const int highest = 63 - __builtin_clzll(search);
            // Adding one step less one moves a size that is not on a list boundary into the next
            // list, where even the smallest block is big enough. A size already on a boundary
            // keeps its list.
            search += (size_t(1) << (highest - 5)) - 1;
        }
        if (search < 128)
            return uint32_t(search / 4);
        const int highest = 63 - __builtin_clzll(search);
        const uint32_t first = uint32_t(highest - 6);
        // The shift leaves a value from 32 to 63. The XOR strips its leading bit, leaving the
        // position 0 to 31 within the power of two.
        const uint32_t second = uint32_t((search >> (highest - 5)) ^ 32);
        // Rounding up for the search can carry a size just below 2^30 over that bound, so the
        // range is checked again here.
        return first >= 24 ? 24 * 32 : first * 32 + second;
    };
    std::vector<size_t> raws;
    for (size_t raw = 8; raw < 70000; ++raw)
        raws.push_back(raw);
    // Beyond the exhaustive range only the neighbourhood of each power of two is sampled, as that
    // is where the class and step change. The offsets cover the power itself, its close
    // neighbours, part of a step, and just over a whole step.
    for (int bit = 17; bit < 40; ++bit)
        for (size_t offset : {size_t(0), size_t(1), size_t(3), size_t(1) << (bit - 6), (size_t(1) << (bit - 5)) + 1})
        {
            raws.push_back((size_t(1) << bit) - offset);
            raws.push_back((size_t(1) << bit) + offset);
        }
    for (size_t raw : raws)
    {
        uint32_t adjusted = 0;
        uint32_t wantAdjusted = 0;
        const uint32_t index = DynamicHeapDetail::PoolRequest(raw, adjusted);
        const uint32_t want = expected(raw, wantAdjusted);
        if (want >= 24 * 32)
        {
            // Past the last list any index from 768 up will do, and the adjusted size is not
            // compared because no search follows.
            ASSERT_GE(index, 24u * 32) << raw;
            continue;
        }
        ASSERT_EQ(index, want) << raw;
        ASSERT_EQ(adjusted, wantAdjusted) << raw;
    }
}

TEST(DynamicHeapAllocator, SmallRequestsKeepAPoolListOfTheirOwn)
{
    // Rounded requests below the threshold (300 bytes) use the first list.
    Heap heap(kPoolSize, 300, true, "test");
    // 100 falls below the threshold and 1000 above it, so each opens a pool of its own. The later
    // 200 joins the first pool, leaving the count at two.
    void* small = heap.Allocate(100, 16);
    void* big = heap.Allocate(1000, 16);
    EXPECT_EQ(heap.GetPoolCount(), 2);
    void* small2 = heap.Allocate(200, 16);
    EXPECT_EQ(heap.GetPoolCount(), 2);
    heap.Deallocate(small);
    heap.Deallocate(small2);
    EXPECT_EQ(heap.GetPoolCount(), 1);
    // The list that lost its pool is empty again, and the other one serves on.
    void* small3 = heap.Allocate(100, 16);
    void* big2 = heap.Allocate(1000, 16);
    EXPECT_EQ(heap.GetPoolCount(), 2);
    EXPECT_EQ(heap.GetReservedBytes(), 2 * kPoolSize);
    EXPECT_TRUE(heap.VerifyHeap());
    for (void* block : {big, small3, big2})
        heap.Deallocate(block);
    EXPECT_EQ(heap.GetPoolCount(), 0);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
}

TEST(DynamicHeapAllocator, AnEmptiedPoolGoesBackToTheSystem)
{
    Heap heap(kPoolSize, 0, true, "test");
    std::vector<void*> blocks;
    // Sizes run from 16 to 408 in steps of 8, 10600 bytes in all, so one 64 KB pool holds them
    // with their overhead.
    for (int i = 0; i < 50; ++i)
        blocks.push_back(heap.Allocate(16 + i * 8, 16));
    EXPECT_EQ(heap.GetPoolCount(), 1);
    EXPECT_EQ(heap.GetReservedBytes(), kPoolSize);
    EXPECT_TRUE(heap.Contains(static_cast<char*>(blocks[3]) + 1));  // any address of a pool
    EXPECT_TRUE(heap.VerifyHeap());
    for (void* block : blocks)
        heap.Deallocate(block);
    EXPECT_EQ(heap.GetPoolCount(), 0);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
    EXPECT_EQ(heap.GetUsedBytesWithOverhead(), 0u);
}

TEST(DynamicHeapAllocator, AQuarterPoolOrMoreIsALargeAllocation)
{
    Heap heap(kPoolSize, 0, true, "test");
    // The two requests sit on either side of the boundary: 16383 bytes come from a pool and 16384
    // go to the system as a block of their own.
    void* small = heap.Allocate(kPoolSize / 4 - 1, 16);
    EXPECT_EQ(heap.GetPoolCount(), 1);
    EXPECT_EQ(heap.GetLargeAllocationCount(), 0);

    char* large = static_cast<char*>(heap.Allocate(kPoolSize / 4, 16));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap.GetPoolCount(), 1);
    EXPECT_EQ(heap.GetLargeAllocationCount(), 1);
    // A large block adds just its 16384 user bytes to the reserved figure. Its header appears only
    // in the figure with overhead.
    EXPECT_EQ(heap.GetReservedBytes(), kPoolSize + kPoolSize / 4);
    EXPECT_EQ(heap.GetUsedBytes(), kPoolSize / 2 - 1);
    EXPECT_EQ(heap.GetUsedBytesWithOverhead(), kPoolSize / 2 - 1 + 2 * kBlockOverheadBytes);
    EXPECT_TRUE(heap.Contains(large));
    // Unlike a pool, where an inner address counts as contained, a large block is known by its
    // exact user pointer.
    EXPECT_FALSE(heap.Contains(large + 16));
    EXPECT_EQ(heap.GetPtrSize(large), kPoolSize / 4);

    Fill(large, 1000, 1);
    char* grown = static_cast<char*>(heap.Reallocate(large, kPoolSize, 16));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(Holds(grown, 1000, 1));
    // Reallocating a large block must replace its record. A leftover record would show up as a
    // count of two.
    EXPECT_EQ(heap.GetLargeAllocationCount(), 1);
    heap.Deallocate(grown);
    heap.Deallocate(small);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
    EXPECT_EQ(heap.GetLargeAllocationCount(), 0);
}

TEST(DynamicHeapAllocator, ReallocationInAPoolKeepsBytesAndAlignment)
{
    Heap heap(kPoolSize, 0, true, "test");
    for (int alignment : {16, 64})
    {
        SCOPED_TRACE(alignment);
        char* block = static_cast<char*>(heap.Allocate(24, alignment));
        void* neighbour = heap.Allocate(24, 16);  // forces a move on growth
        Fill(block, 24, 5);
        for (size_t size : {size_t(200), size_t(12), size_t(3000), size_t(24)})
        {
            char* moved = static_cast<char*>(heap.Reallocate(block, size, alignment));
            ASSERT_NE(moved, nullptr);
            EXPECT_TRUE(IsAligned(moved, alignment));
            // The shrink to 12 is the smallest size in the series, so 12 bytes are what must
            // survive throughout.
            EXPECT_TRUE(Holds(moved, std::min<size_t>(size, 12), 5));
            EXPECT_EQ(heap.GetPtrSize(moved), size);
            EXPECT_TRUE(heap.VerifyHeap());
            block = moved;
        }
        // 24 bytes in the block after its last reallocation plus 24 in the neighbour.
        EXPECT_EQ(heap.GetUsedBytes(), 48u);
        heap.Deallocate(block);
        heap.Deallocate(neighbour);
    }
    EXPECT_EQ(heap.GetPoolCount(), 0);
}

TEST(DynamicHeapAllocator, ReallocationToASmallerAlignmentKeepsEveryByte)
{
    // A block at 128 may sit up to 124 bytes into its pool block, so the
    // same size at 16 is a shorter pool block. Shrunk in place, the pool
    // would cut off (and reuse) the tail where the user's bytes still sit
    // until they are moved down.
    Heap heap(kPoolSize, 0, true, "test");
    ExpectReallocationToASmallerAlignmentKeepsEveryByte(heap);
    EXPECT_EQ(heap.GetPoolCount(), 0);
}

TEST(DynamicHeapAllocator, CountsBlocksBySizeClass)
{
    Heap heap(kPoolSize, 0, true, "test");
    void* a = heap.Allocate(100, 16);  // a raw request of 123, a 124-byte block: class 6
    void* b = heap.Allocate(100, 16);
    int counters[8];
    heap.CountFreeBlocksBySize(counters, 8);
    EXPECT_EQ(counters[7], 1);  // the rest of the pool, clamped to the last counter
    // With the single block in the last counter, seven zeros mean the pool has just one free
    // block: no gap was left between or before the two allocations.
    EXPECT_EQ(std::count(counters, counters + 8, 0), 7);
    std::fill(counters, counters + 8, 0);
    heap.CountUsedBlocksBySize(counters, 8);
    EXPECT_EQ(counters[6], 2);
    heap.Deallocate(a);
    heap.Deallocate(b);
}

TEST(DynamicHeapAllocator, PoolsShrinkUntilTheSystemGivesThem)
{
    // One heap serves all three stages. Each stage releases its block, which empties the heap, so
    // the next stage has to ask the system again under its own limit.
    LimitedHeap heap(kPoolSize, 0, true, "test");
    {
        LimitedLowLevelScope limit(kPoolSize / 4);
        void* block = heap.Allocate(100, 16);
        ASSERT_NE(block, nullptr);
        // A full 65536-byte pool is refused; the heap settles for 16384, which the inclusive limit
        // lets through.
        EXPECT_EQ(heap.GetReservedBytes(), kPoolSize / 4);
        heap.Deallocate(block);
    }
    {
        // No pool of more than twice the request can be had: a large block.
        LimitedLowLevelScope limit(3000);
        void* block = heap.Allocate(1500, 16);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(heap.GetPoolCount(), 0);
        EXPECT_EQ(heap.GetLargeAllocationCount(), 1);
        heap.Deallocate(block);
    }
    {
        LimitedLowLevelScope limit(100);
        LogCapture capture;
        EXPECT_EQ(heap.Allocate(1500, 16), nullptr);
        // The whole console text equals one message, so the refused pool attempts before the final
        // failure must stay silent.
        EXPECT_EQ(capture.ConsoleText(), kHeapLargeAllocationFailed);
    }
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(LimitedLowLevel::s_Live, 0);
}

TEST(DynamicHeapAllocator, ReleasingAnUnknownLargeBlockLogsAndFreesNothing)
{
    Heap heap(kPoolSize, 0, true, "test");
    // A request as big as a whole pool is a large allocation, so the heap has one genuine record
    // that the bad release must leave alone.
    void* kept = heap.Allocate(kPoolSize, 16);
    alignas(16) unsigned char foreign[64] = {};
    // Builds a valid header inside a local buffer, so the pointer looks like a block to the heap
    // although no record of it exists.
    void* user = WriteBlockHeader(foreign, 16, 16);
    {
        LogCapture capture;
        heap.Deallocate(user);
        EXPECT_EQ(capture.Count(kHeapLargeRecordMissing), 1);
    }
    // The buffer lives on the thread's stack. Poison left on it could make AddressSanitizer report
    // later, valid uses of the same stack memory.
    UnpoisonMemory(foreign, sizeof(foreign));
    EXPECT_EQ(heap.GetLargeAllocationCount(), 1);
    heap.Deallocate(kept);
}

TEST(DynamicHeapAllocator, WriteOnePastAPoolBlockIsCaught)
{
#if VORNA_ADDRESS_SANITIZER
    Heap heap(kPoolSize, 0, true, "test");
    // AddressSanitizer tracks memory in 8-byte granules. 24 ends on a granule, while 20 and 100
    // end halfway through one, so the partly usable last granule is covered too.
    for (size_t size : {size_t(24), size_t(20), size_t(100)})
    {
        char* block = static_cast<char*>(heap.Allocate(size, 16));
        // Keeps the pool in use after the first block is released. An emptied pool would go back
        // to the system, and the write to freed memory would then not be reported as poison.
        void* after = heap.Allocate(size, 16);
        std::memset(block, 1, size);  // the block itself is usable
        // The statement runs in a child process, so the bad write and the abort do not affect this
        // process and the test can go on.
        EXPECT_DEATH(block[size] = 1, "use-after-poison");
        EXPECT_DEATH(block[-1] = 1, "use-after-poison");  // the header
        heap.Deallocate(block);
        EXPECT_DEATH(block[0] = 1, "use-after-poison");  // freed
        heap.Deallocate(after);
    }
#else
    GTEST_SKIP() << "needs AddressSanitizer";
#endif
}

// --- StackAllocator ---

TEST(StackAllocator, ReleasesOutOfOrderComeBackWithTheTop)
{
    StackAllocator stack(4096, "test");
    char* a = static_cast<char*>(stack.Allocate(100, 16));
    char* b = static_cast<char*>(stack.Allocate(100, 16));
    char* c = static_cast<char*>(stack.Allocate(100, 16));
    EXPECT_TRUE(a < b && b < c);
    EXPECT_EQ(stack.GetUsedBytes(), 300u);

    stack.Deallocate(b);
    stack.Deallocate(a);
    // Used bytes fall at once, from 300 to 100, although the space of a and b cannot be reused
    // while c sits above them.
    EXPECT_EQ(stack.GetUsedBytes(), 100u);
    EXPECT_FALSE(stack.IsEmpty());
    char* d = static_cast<char*>(stack.Allocate(16, 16));
    EXPECT_GT(d, c);  // nothing below c was reclaimed
    stack.Deallocate(d);

    // Releasing the top also unwinds the already released b and a beneath it, which brings the
    // stack back to its start.
    stack.Deallocate(c);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.GetUsedBytes(), 0u);
    EXPECT_EQ(stack.Allocate(100, 16), a);  // all three came back
}

TEST(StackAllocator, WhatDoesNotFitOverflowsUntilReleased)
{
    BaseAllocator& overflowHeap = TempOverflowHeap();
    // The overflow heap is shared and may already hold blocks, so the checks compare against this
    // starting figure, not zero.
    const size_t usedBefore = overflowHeap.GetUsedBytes();

    StackAllocator stack(1024, "test");
    char* inside = static_cast<char*>(stack.Allocate(64, 16));
    char* big = static_cast<char*>(stack.Allocate(2000, 16));
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(big >= stack.GetBlock() && big < stack.GetBlock() + stack.GetBlockSize());
    // The stack puts its own header before the user bytes inside the heap block, so the heap is
    // asked about an address 16 bytes lower than the one the user holds.
    EXPECT_TRUE(overflowHeap.Contains(big - 16));
    char* small = static_cast<char*>(stack.Allocate(8, 16));
    EXPECT_TRUE(overflowHeap.Contains(small - 16));  // after an overflow, everything overflows
    EXPECT_TRUE(stack.Contains(big));
    EXPECT_TRUE(stack.Contains(small));
    EXPECT_TRUE(stack.Contains(inside + 5));
    EXPECT_GT(overflowHeap.GetUsedBytes(), usedBefore + 2000);

    stack.Deallocate(small);
    stack.Deallocate(big);
    EXPECT_EQ(overflowHeap.GetUsedBytes(), usedBefore);
    EXPECT_FALSE(stack.Contains(big));
    // With the overflowed blocks gone, the top is inside the stack's own block again and small
    // requests fit there once more.
    char* next = static_cast<char*>(stack.Allocate(8, 16));
    EXPECT_TRUE(next > inside && next < stack.GetBlock() + stack.GetBlockSize());
}

TEST(StackAllocator, TheFitIsStrict)
{
    const size_t header = (sizeof(StackAllocator::Header) + 15) & ~size_t(15);
    StackAllocator stack(1024, "test");
    // Any padding at the start would shift the sums below, so the block has to begin on a 16-byte
    // boundary.
    const size_t leading = reinterpret_cast<uintptr_t>(stack.GetBlock()) % 16;
    ASSERT_EQ(leading, 0u);
    // Exactly the space of the block: overflows. One granule less: fits.
    char* exact = static_cast<char*>(stack.Allocate(1024 - header, 16));
    EXPECT_FALSE(exact >= stack.GetBlock() && exact < stack.GetBlock() + 1024);
    stack.Deallocate(exact);
    char* fits = static_cast<char*>(stack.Allocate(1024 - header - 16, 16));
    EXPECT_EQ(fits, stack.GetBlock() + header);
    stack.Deallocate(fits);
}

TEST(StackAllocator, ReallocationInPlaceMovesAndRelinks)
{
    StackAllocator stack(1024, "test");
    char* a = static_cast<char*>(stack.Allocate(32, 16));
    Fill(a, 32, 1);
    EXPECT_EQ(stack.Reallocate(a, 200, 16), a);  // the top grows in place
    EXPECT_EQ(stack.GetPtrSize(a), 200u);

    char* b = static_cast<char*>(stack.Allocate(32, 16));
    EXPECT_EQ(stack.Reallocate(a, 100, 16), a);  // below the top, shrinking stays
    // The contents move above b, and the old slot of a becomes a released entry below b that is
    // reclaimed only when b goes.
    char* movedA = static_cast<char*>(stack.Reallocate(a, 300, 16));  // below the top, growing moves
    EXPECT_GT(movedA, b);
    EXPECT_TRUE(Holds(movedA, 32, 1));

    // An overflowed allocation below the top moves with its heap block and
    // stays linked: releasing in LIFO order empties the stack.
    char* big = static_cast<char*>(stack.Allocate(2000, 16));
    char* top = static_cast<char*>(stack.Allocate(8, 16));
    Fill(big, 2000, 7);
    // top still sits above big, so its link has to follow big to the new address. Otherwise the
    // releases below would walk to a freed header.
    char* movedBig = static_cast<char*>(stack.Reallocate(big, 8000, 16));
    ASSERT_NE(movedBig, nullptr);
    EXPECT_TRUE(Holds(movedBig, 2000, 7));
    EXPECT_TRUE(stack.Contains(movedBig));
    stack.Deallocate(top);
    stack.Deallocate(movedBig);
    stack.Deallocate(movedA);
    stack.Deallocate(b);
    EXPECT_TRUE(stack.IsEmpty());
    // Getting the address of a again shows that its abandoned first slot was unwound together with
    // b.
    EXPECT_EQ(stack.Allocate(16, 16), a);
}

TEST(StackAllocator, AnOverflowedAllocationReallocatedAtALargerAlignmentMeetsIt)
{
    BaseAllocator& overflowHeap = TempOverflowHeap();
    const size_t usedBefore = overflowHeap.GetUsedBytes();

    StackAllocator stack(1024, "test");
    char* big = static_cast<char*>(stack.Allocate(2000, 16));
    ASSERT_NE(big, nullptr);
    Fill(big, 2000, 5);
    // The first round grows the block from 2000 to 3000 bytes while raising the alignment. The
    // later rounds keep the size, so only the alignment changes, up to 128 and then back down to
    // 16.
    for (int alignment : {64, 128, 16})
    {
        SCOPED_TRACE(alignment);
        char* moved = static_cast<char*>(stack.Reallocate(big, 3000, alignment));
        ASSERT_NE(moved, nullptr);
        EXPECT_TRUE(IsAligned(moved, alignment));
        // Only the first 2000 bytes were ever filled; the rest of the 3000 has no defined content.
        EXPECT_TRUE(Holds(moved, 2000, 5));
        EXPECT_TRUE(stack.Contains(moved));
        EXPECT_EQ(stack.GetPtrSize(moved), 3000u);
        big = moved;
    }
    stack.Deallocate(big);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(overflowHeap.GetUsedBytes(), usedBefore);
}

TEST(StackAllocator, WriteOnePastAStackBlockIsCaught)
{
#if VORNA_ADDRESS_SANITIZER
    StackAllocator stack(1024, "test");
    char* block = static_cast<char*>(stack.Allocate(40, 16));
    std::memset(block, 1, 40);
    EXPECT_DEATH(block[40] = 1, "use-after-poison");
    stack.Deallocate(block);
    // The released bytes still belong to the stack's own block, so it is the poison put back on
    // release that catches this write.
    EXPECT_DEATH(block[0] = 1, "use-after-poison");
#else
    GTEST_SKIP() << "needs AddressSanitizer";
#endif
}

// --- TLSAllocator ---

TEST(TLSAllocator, ASecondInstanceLogsAndStillServesTheThread)
{
    // The thread must already have its allocator, or the one constructed below would be the first
    // and log nothing.
    ASSERT_NE(TLSAllocator<StackAllocator>::GetThreadAllocator(), nullptr);
    // Has to exist before the second instance, because the message is logged while that instance
    // is being constructed.
    LogCapture capture;
    TLSAllocator<StackAllocator> second("second");
    EXPECT_EQ(capture.Count(kTlsAllocatorSecondInstance), 1);

    void* block = second.Allocate(64, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(second.Contains(block));
    EXPECT_EQ(second.GetPtrSize(block), 64u);
    EXPECT_TRUE(second.TryDeallocate(block));
    int local = 0;
    // An address the allocator does not own is turned down with false, so the caller can tell it
    // was not released.
    EXPECT_FALSE(second.TryDeallocate(&local));
}
