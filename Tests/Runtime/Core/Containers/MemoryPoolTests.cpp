/*
 * Checks a fixed-size block allocator that carves blocks out of larger bubbles and keeps freed
 * ones for reuse. The pool tells apart the size it reports, which bounds a request, and the
 * stride, which spaces the blocks and decides how many fit a bubble. Bubbles are obtained on
 * demand, and a request that is too large or cannot be met returns null and logs one message. The
 * failure tests create their LogCapture just before the failing call, so the count covers that
 * call alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Containers/MemoryPool.h"
#include "Runtime/Core/CoreMessages.h"
#include "Tests/Support/LogCapture.h"

// The numbers below are for x86_64: blocks lie a whole number of 8-byte
// pointers apart, whatever block size the pool reports.
static_assert(sizeof(void*) == 8, "the literal strides below assume 8-byte pointers");

TEST(MemoryPool, ReportsTheDeclaredBlockSizeAndStridesInWholePointers)
{
    struct Case
    {
        size_t blockSize, bubbleSize;
        size_t reportedSize, stride, blocksPerBubble;
    };
    // Stride is the reported size rounded up to a multiple of 8, and the bubble size divided by
    // it, rounded down, gives the block count: 220 becomes 224, and 32768 / 224 gives 146.
    const Case cases[] = {
        {2, 4096, 4, 8, 512},  // below the minimum: reported as 4
        {4, 4096, 4, 8, 512},
        {8, 4096, 8, 8, 512},
        {12, 4096, 12, 16, 256},  // the event-list pool
        {24, 16384, 24, 24, 682},
        {28, 16384, 28, 32, 512},
        {220, 32768, 220, 224, 146},
        {228, 32768, 228, 232, 141},
        {232, 32768, 232, 232, 141},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.blockSize);
        MemoryPool pool(true, "test", c.blockSize, c.bubbleSize, kMemPoolAlloc);
        EXPECT_EQ(pool.GetBlockSize(), c.reportedSize);
        EXPECT_EQ(pool.GetBlockStride(), c.stride);
        EXPECT_EQ(pool.GetBlocksPerBubble(), c.blocksPerBubble);
        EXPECT_EQ(pool.GetBubbleSize(), c.bubbleSize);
    }
}

TEST(MemoryPool, BlocksComeInAddressOrderAndAreReused)
{
    // A 12-byte block takes a 16-byte stride, so 64 bytes hold exactly four.
    MemoryPool pool(true, "test", 12, 64, kMemPoolAlloc);
    ASSERT_EQ(pool.GetBlocksPerBubble(), 4u);
    std::vector<char*> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(static_cast<char*>(pool.Allocate()));
    EXPECT_EQ(pool.GetBubbleCount(), 1u);
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i], blocks[i - 1] + 16);
    for (char* block : blocks)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(void*), 0u);

    // One more takes a second bubble; freed blocks come back last-freed first.
    char* extra = static_cast<char*>(pool.Allocate());
    EXPECT_EQ(pool.GetBubbleCount(), 2u);
    pool.Deallocate(blocks[1]);
    pool.Deallocate(blocks[3]);
    // Null is ignored: were it put on the free list, the next Allocate would not return blocks[3].
    pool.Deallocate(nullptr);
    EXPECT_EQ(pool.Allocate(), blocks[3]);
    EXPECT_EQ(pool.Allocate(), blocks[1]);

    // Every block is writable over its whole stride without touching the next.
    for (char* block : blocks)
        memset(block, 0xab, 16);
    memset(extra, 0xcd, 16);
    EXPECT_EQ(static_cast<unsigned char>(blocks[0][15]), 0xabu);
    // Five blocks are still handed out here; their bubbles go all the same, so the pointers are
    // dead afterwards.
    pool.DeallocateAll();
    EXPECT_EQ(pool.GetBubbleCount(), 0u);
}

TEST(MemoryPool, RequestLargerThanTheDeclaredSizeIsRefused)
{
    struct Case
    {
        size_t blockSize, request;
        const char* message;
    };
    // Requests that fit the stride but not the declared size are refused too.
    const Case refused[] = {
        {12, 16, "requested larger amount than block size! requested: 16, blocksize: 12"},
        {12, 13, "requested larger amount than block size! requested: 13, blocksize: 12"},
        {2, 5, "requested larger amount than block size! requested: 5, blocksize: 4"},
        {220, 224, "requested larger amount than block size! requested: 224, blocksize: 220"},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.message);
        MemoryPool pool(true, "test", c.blockSize, 4096, kMemPoolAlloc);
        LogCapture log;
        EXPECT_EQ(pool.Allocate(c.request), nullptr);
        EXPECT_EQ(log.Count(c.message), 1);
        // A single entry means no out-of-memory message follows the refusal, and the size check
        // comes before any bubble is allocated.
        EXPECT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(pool.GetBubbleCount(), 0u);
    }

    MemoryPool events(true, "EventManager", 12, 4096, kMemPoolAlloc);
    MemoryPool tiny(true, "tiny", 2, 4096, kMemPoolAlloc);
    LogCapture log;
    EXPECT_NE(events.Allocate(12), nullptr);
    EXPECT_NE(events.Allocate(), nullptr);
    EXPECT_NE(events.Allocate(0), nullptr);
    // Declared as 2 but raised to the minimum of 4, so a request for 4 fits.
    EXPECT_NE(tiny.Allocate(4), nullptr);
    EXPECT_TRUE(log.Entries().empty());
}

TEST(MemoryPool, APoolThatMayNotGrowReportsOutOfMemory)
{
    MemoryPool pool(true, "fixed", 32, 64, kMemPoolAlloc);
    // A new pool has no bubble yet, so both blocks of the first one (64 / 32 = 2) are taken before
    // growth is turned off.
    void* first = pool.Allocate();
    void* second = pool.Allocate();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    pool.SetAllowGrowing(false);
    LogCapture log;
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(log.Count(kMemoryPoolOutOfMemory), 1);
    pool.Deallocate(first);
    EXPECT_EQ(pool.Allocate(), first);
}

TEST(MemoryPool, ABubbleSmallerThanOneBlockNeverServes)
{
    // The stride of 16 does not fit into 8 bytes, so allocation fails even though the pool may
    // still grow.
    MemoryPool pool(true, "small", 12, 8, kMemPoolAlloc);
    EXPECT_EQ(pool.GetBlocksPerBubble(), 0u);
    LogCapture log;
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(log.Count(kMemoryPoolOutOfMemory), 1);
    EXPECT_EQ(pool.GetBubbleCount(), 0u);
}
