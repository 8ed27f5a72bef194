// The three allocators: chain growth, reservation, reset, the in-place
// buffer's end, and the blocks' size, alignment and label as the memory
// manager sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Runtime/AnimationRuntime/Memory/Allocator.h"
#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"

using kelvora::memory::ChainedAllocator;
using kelvora::memory::InPlaceAllocator;
using kelvora::memory::KelvoraAllocator;

namespace
{
/// Takes the Animation label's blocks while installed and notes each
/// request (size, alignment) and release.
class RecordingHeap : public BaseAllocator
{
public:
    // An entry stays in the list after its release, so a test can still check what was asked for
    // and whether it came back.
    struct Request
    {
        void* block;
        size_t size;
        int alignment;
        bool released;
    };

    RecordingHeap() : BaseAllocator("Recording") {}
    void* Allocate(size_t size, int alignment) override
    {
        // std::aligned_alloc wants a size that is a multiple of the alignment, so 40 bytes at 16
        // become 48. The entry below keeps the size as requested, because the tests compare exact
        // requests.
        void* block = std::aligned_alloc(size_t(alignment), (size + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment));
        requests.push_back({block, size, alignment, false});
        return block;
    }
    void Deallocate(void* pointer) override
    {
        // The heap may hand out a freed address again, so entries already released are skipped and
        // the live one for this address is marked.
        for (Request& request : requests)
            if (request.block == pointer && !request.released)
                request.released = true;
        std::free(pointer);
    }
    bool Contains(const void* pointer) override
    {
        // Matches the start address of blocks not yet released. An address inside a block is not
        // found.
        for (const Request& request : requests)
            if (request.block == pointer && !request.released)
                return true;
        return false;
    }

    std::vector<Request> requests;
};

// Puts the heap in place of the label's allocator and restores the previous one at the end of the
// scope. It must be declared after the heap and before the allocators under test: destruction runs
// in reverse, so their blocks go back while the heap is still installed.
class HeapScope
{
public:
    explicit HeapScope(BaseAllocator& heap) : m_Previous(GetMemoryManager().SetAllocatorForLabel(kMemAnimation, &heap)) {}
    ~HeapScope() { GetMemoryManager().SetAllocatorForLabel(kMemAnimation, m_Previous); }

private:
    BaseAllocator* m_Previous;
};

std::vector<size_t> Capacities(const ChainedAllocator& allocator)
{
    // Listed in chain order from the first block, so one comparison checks the number of blocks,
    // their order and their sizes.
    std::vector<size_t> capacities;
    for (const ChainedAllocator::Block* block = allocator.GetFirstBlock(); block; block = block->next)
        capacities.push_back(block->capacity);
    return capacities;
}

bool InBlock(const ChainedAllocator::Block* block, const void* piece, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(piece);
    // The end may equal the block's end, since a piece is allowed to fill the block exactly.
    return p >= block->start && p + size <= block->start + block->capacity;
}
}  // namespace

TEST(ChainedAllocator, GrowsReservesAndResetsAsTheTableSays)
{
    constexpr uint32_t kBlock = 256;
    struct Step
    {
        const char* what;
        size_t reserve;  // 0: allocate instead
        size_t size;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<size_t> capacities;  // of the chain afterwards
    };
    // Only the current block is tried before a new one is linked. In the row with 16, 300 and 8
    // bytes, 300 does not fit the 240 left of 256 and gets its own block. That block is then full,
    // so the 8 bytes open a third block of 256 although the first still has 240 free. An empty
    // chain starts with a block of the block size, which is why a first request of 1000 gives two
    // blocks.
    const Case kCases[] = {
        {"reserving 0 changes nothing", {{"reserve", 0, 0}}, {}},
        {"a reservation on an empty chain is exactly its size", {{"reserve", 100, 0}}, {100}},
        {"the first allocation makes a block of the block size even for a larger request",
         {{"alloc", 0, 1000}},
         {kBlock, 1000}},
        {"a request beyond the block size gets a block of its own size",
         {{"alloc", 0, 16}, {"alloc", 0, 300}},
         {kBlock, 300}},
        {"the big block's tail is not reused, nor the first block's",
         {{"alloc", 0, 16}, {"alloc", 0, 300}, {"alloc", 0, 8}},
         {kBlock, 300, kBlock}},
        {"a reservation on a chain links a block of at least the block size",
         {{"alloc", 0, 16}, {"reserve", 10, 0}},
         {kBlock, kBlock}},
        {"a reservation on a chain larger than the block size", {{"alloc", 0, 16}, {"reserve", 999, 0}}, {kBlock, 999}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        ChainedAllocator allocator(kBlock);
        for (const Step& step : c.steps)
        {
            // The word in what picks the call, not a zero in reserve: the first row really
            // reserves 0 bytes and must leave the chain empty.
            if (std::strcmp(step.what, "reserve") == 0)
                allocator.Reserve(step.reserve);
            else
            {
                void* piece = allocator.Allocate(step.size, 16);
                ASSERT_NE(piece, nullptr);
                EXPECT_TRUE(InBlock(allocator.GetCurrentBlock(), piece, step.size));
            }
        }
        EXPECT_EQ(Capacities(allocator), c.capacities);
    }
}

TEST(ChainedAllocator, ReservedBlockTakesTheNextAllocationsExactly)
{
    ChainedAllocator allocator(4096);
    // The sizes are ordered so that no padding arises: the pieces start at 0, 48 and 52 and end at
    // 64, the exact size reserved. Any padding or a block rounded up to 4096 would show in the
    // cursor check below.
    allocator.Reserve(48 + 4 + 12);
    const ChainedAllocator::Block* reserved = allocator.GetCurrentBlock();
    void* a = allocator.Allocate(48, 16);
    void* b = allocator.Allocate(4, 4);
    void* c = allocator.Allocate(12, 4);
    for (void* piece : {a, b, c})
        EXPECT_TRUE(InBlock(reserved, piece, 4));
    EXPECT_EQ(allocator.GetCurrentBlock(), reserved);
    EXPECT_EQ(allocator.GetCursor(), reserved->start + reserved->capacity);
    EXPECT_EQ(allocator.GetFirstBlock()->next, nullptr);
}

TEST(ChainedAllocator, ResetAndDeallocate)
{
    ChainedAllocator allocator(128);
    allocator.Reset();  // an empty chain
    EXPECT_EQ(allocator.GetFirstBlock(), nullptr);
    EXPECT_EQ(allocator.GetCursor(), nullptr);

    void* piece = allocator.Allocate(20, 4);
    const uint8_t* cursor = allocator.GetCursor();
    // Giving back a single piece changes neither the cursor nor the chain. The blocks are let go
    // by Reset().
    allocator.Deallocate(piece);
    EXPECT_EQ(allocator.GetCursor(), cursor);
    EXPECT_EQ(Capacities(allocator), std::vector<size_t>{128});

    allocator.Reset();
    EXPECT_EQ(allocator.GetFirstBlock(), nullptr);
    EXPECT_EQ(allocator.GetCurrentBlock(), nullptr);
    EXPECT_EQ(allocator.GetCursor(), nullptr);
    // The allocator is usable again after Reset() and starts as an empty chain does, with a block
    // of 128 that cannot hold 200 and then one of 200.
    ASSERT_NE(allocator.Allocate(200, 4), nullptr);
    EXPECT_EQ(Capacities(allocator), (std::vector<size_t>{128, 200}));
}

TEST(ChainedAllocator, BlocksAreLabelledAlignedAndNoPieceCrossesTheirEnd)
{
    RecordingHeap heap;
    {
        HeapScope scope(heap);
        ChainedAllocator allocator(100);
        // On the empty chain this makes a first block of just 36 bytes, smaller than the block
        // size, so the loop soon has to move on to further blocks.
        allocator.Reserve(36);
        // Pieces of odd sizes at both alignments, through several blocks.
        std::vector<std::pair<void*, size_t>> pieces;
        for (int i = 0; i < 60; ++i)
        {
            // As 7 and 45 share no factor, the 60 rounds produce every size from 1 to 45. All fit
            // a block of 100, so it is the odd ends and the padding that are put to the test.
            const size_t size = size_t(1 + (i * 7) % 45);
            const size_t align = i % 3 == 0 ? 16 : 4;
            void* piece = allocator.Allocate(size, align);
            ASSERT_NE(piece, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % align, 0u);
            // Checked straight after the allocation, because the current block changes as soon as
            // a later piece needs a new one.
            EXPECT_TRUE(InBlock(allocator.GetCurrentBlock(), piece, size)) << "piece " << i;
            pieces.push_back({piece, size});
        }
        const std::vector<size_t> capacities = Capacities(allocator);
        // One heap request per block, made in chain order, lets the loop below pair request i with
        // block i.
        ASSERT_EQ(heap.requests.size(), capacities.size());
        size_t i = 0;
        for (const ChainedAllocator::Block* block = allocator.GetFirstBlock(); block; block = block->next, ++i)
        {
            SCOPED_TRACE(i);
            const RecordingHeap::Request& request = heap.requests[i];
            EXPECT_EQ(request.block, static_cast<const void*>(block));
            // The 15 spare bytes are the most that rounding the start up to 16 can take after the
            // header. With them the full capacity is there wherever the header ends.
            EXPECT_EQ(request.size, block->capacity + sizeof(ChainedAllocator::Block) + 15);
            EXPECT_EQ(request.alignment % 16, 0);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block->start) % 16, 0u);
            // Adding 1 to the block pointer gives the end of the header, which the usable bytes
            // must not overlap.
            EXPECT_GE(block->start, reinterpret_cast<const uint8_t*>(block + 1));
            EXPECT_LE(block->start + block->capacity, static_cast<const uint8_t*>(request.block) + request.size);
        }
        // Reset here, while the heap is still installed, so that each release is recorded before
        // the entries are checked.
        allocator.Reset();
        for (const RecordingHeap::Request& request : heap.requests)
            EXPECT_TRUE(request.released);
    }
    EXPECT_EQ(ChainedAllocator::kBlockOverhead, sizeof(ChainedAllocator::Block) + 15);
}

TEST(InPlaceAllocator, StopsAtTheBufferEndWithTheCursorUnchanged)
{
    // The alignment fixes the offsets expected below: 4 bytes at 0, padding up to 16, 16 bytes at
    // 16 and 32 bytes at 32, which fills the 64 exactly.
    alignas(16) uint8_t buffer[64];
    InPlaceAllocator allocator(buffer, sizeof buffer);
    EXPECT_EQ(allocator.Allocate(4, 4), buffer);
    EXPECT_EQ(allocator.Allocate(16, 16), buffer + 16);  // padded to 16
    void* last = allocator.Allocate(32, 4);
    EXPECT_EQ(last, buffer + 32);
    EXPECT_EQ(allocator.GetCursor(), buffer + 64);
    // This does not move the cursor back, so the buffer stays full and even a request of 1 byte
    // fails.
    allocator.Deallocate(last);
    for (size_t size : {1, 4, 16})
    {
        SCOPED_TRACE(size);
        EXPECT_EQ(allocator.Allocate(size, 4), nullptr);
        EXPECT_EQ(allocator.GetCursor(), buffer + 64);
    }

    // A piece whose padding would pass the end is refused as well.
    InPlaceAllocator second(buffer, 20);
    ASSERT_NE(second.Allocate(2, 4), nullptr);
    // From 2 the cursor would be padded to 16, and 16 + 8 = 24 passes the end at 20, although 8
    // unaligned bytes would fit. The cursor must stay at 2 and not at the padded 16, or a refused
    // request would use up space.
    EXPECT_EQ(second.Allocate(8, 16), nullptr);
    EXPECT_EQ(second.GetCursor(), buffer + 2);
}

TEST(KelvoraAllocator, AllocatesAndReleasesUnderItsLabel)
{
    RecordingHeap heap;
    {
        HeapScope scope(heap);
        KelvoraAllocator allocator(kMemAnimation);
        void* piece = allocator.Allocate(40, 16);
        ASSERT_NE(piece, nullptr);
        ASSERT_EQ(heap.requests.size(), 1u);
        // The piece is the heap's block itself and the size arrives as 40, so this allocator adds
        // no header of its own.
        EXPECT_EQ(heap.requests[0].block, piece);
        EXPECT_EQ(heap.requests[0].size, 40u);
        allocator.Deallocate(piece);
        EXPECT_TRUE(heap.requests[0].released);
        // Releasing null must be accepted.
        allocator.Deallocate(nullptr);
    }
}
