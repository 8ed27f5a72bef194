#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Runtime/Core/Containers/MemoryPool.h"
#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Tests/Support/LogCapture.h"

namespace
{
size_t Rounded(size_t size)
{
    return (size + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*);
}
}  // namespace

TEST(MemoryPool, BlockSizesAndBlocksPerBubble)
{
    MemoryPool tiny(true, "tiny", 2, 4096, kMemPoolAlloc);
    EXPECT_EQ(tiny.GetBlockSize(), kMemoryPoolMinimumBlockSize);
    EXPECT_EQ(kMemoryPoolMinimumBlockSize, sizeof(void*));

    MemoryPool events(true, "EventManager", 12, 4096, kMemPoolAlloc);
    EXPECT_EQ(events.GetBlockSize(), Rounded(12));
    EXPECT_EQ(events.GetBlocksPerBubble(), 4096 / Rounded(12));

    MemoryPool renderers(true, "MeshIntermediateRenderer", 220, 32768, kMemPoolAlloc);
    EXPECT_EQ(renderers.GetBlocksPerBubble(), 32768 / Rounded(220));
}

TEST(MemoryPool, BlocksComeInAddressOrderAndAreReused)
{
    MemoryPool pool(true, "test", 16, 256, kMemPoolAlloc);
    const size_t perBubble = pool.GetBlocksPerBubble();
    std::vector<char*> blocks;
    for (size_t i = 0; i < perBubble; ++i)
        blocks.push_back(static_cast<char*>(pool.Allocate()));
    EXPECT_EQ(pool.GetBubbleCount(), 1u);
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i], blocks[i - 1] + pool.GetBlockSize());

    // One more takes a second bubble; freed blocks come back last-freed first.
    char* extra = static_cast<char*>(pool.Allocate());
    EXPECT_EQ(pool.GetBubbleCount(), 2u);
    pool.Deallocate(blocks[3]);
    pool.Deallocate(blocks[5]);
    pool.Deallocate(nullptr);
    EXPECT_EQ(pool.Allocate(), blocks[5]);
    EXPECT_EQ(pool.Allocate(), blocks[3]);

    // Every block is writable over its whole size.
    for (char* block : blocks)
        memset(block, 0xab, pool.GetBlockSize());
    memset(extra, 0xcd, pool.GetBlockSize());
    pool.DeallocateAll();
    EXPECT_EQ(pool.GetBubbleCount(), 0u);
}

TEST(MemoryPool, RequestLargerThanTheBlockIsRefused)
{
    MemoryPool pool(true, "EventManager", 12, 4096, kMemPoolAlloc);
    LogCapture log;
    EXPECT_EQ(pool.Allocate(Rounded(12) + 4), nullptr);
    EXPECT_EQ(log.Count(FormatString("requested larger amount than block size! requested: %d, blocksize: %d",
                                     int(Rounded(12) + 4), int(Rounded(12)))),
              1);
    EXPECT_NE(pool.Allocate(12), nullptr);
}

TEST(MemoryPool, APoolThatMayNotGrowReportsOutOfMemory)
{
    MemoryPool pool(true, "fixed", 32, 64, kMemPoolAlloc);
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
