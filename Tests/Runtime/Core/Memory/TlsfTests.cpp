/*
 * Tests a heap that keeps its control structure at the start of the range it is given and carves
 * blocks from the rest. Each test builds its own heap over a TlsfRange, drives it with allocate,
 * resize and release, then checks the layout with Walk and the bookkeeping with tlsf_verify, where
 * 0 means consistent and a negative result means damage. The expected sizes rest on the layout: a
 * 4-byte size word precedes each payload, and payloads are multiples of 4 with a minimum of 12.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Memory/PoisonMemory.h"
#include "Runtime/Core/Memory/Tlsf.h"
#include "Tests/Support/LogCapture.h"

namespace
{
struct WalkedBlock
{
    char* pointer;
    size_t size;
    bool used;
    bool operator==(const WalkedBlock&) const = default;
};

// Lists the blocks in address order, so index 0 is the block at the start of the pool. The lambda
// captures nothing and reaches the vector through the walker's user pointer.
std::vector<WalkedBlock> Walk(tlsf_t tlsf)
{
    std::vector<WalkedBlock> blocks;
    tlsf_walk_pool(
        tlsf,
        [](void* pointer, size_t size, bool used, void* user) {
            static_cast<std::vector<WalkedBlock>*>(user)->push_back({static_cast<char*>(pointer), size, used});
        },
        &blocks);
    return blocks;
}

// A range for one heap, kept 16-byte aligned as the heap allocator's pools are.
class TlsfRange
{
public:
    // Adding 15 before the division leaves at least 8 spare bytes: 3209 bytes become 3224 / 8 =
    // 403 words. The array stays uninitialised, so the heap cannot count on zeroed memory.
    explicit TlsfRange(size_t bytes) : m_Bytes(bytes), m_Memory(new uint64_t[(bytes + 15) / 8]) {}
    // The destructor body runs before m_Memory is destroyed, so the whole array is accessible
    // again when it goes back to the global allocator.
    ~TlsfRange() { UnpoisonMemory(m_Memory.get(), m_Bytes); }
    void* Memory() { return m_Memory.get(); }
    size_t Bytes() const { return m_Bytes; }

private:
    size_t m_Bytes;
    std::unique_ptr<uint64_t[]> m_Memory;
};

// Writes a header word that the heap keeps poisoned.
VORNA_NO_SANITIZE_ADDRESS void PokeWord(void* address, uint32_t value)
{
    *static_cast<volatile uint32_t*>(address) = value;
}
// Lets a test change one flag bit and keep the rest of the word. Without the attribute the address
// sanitizer would report the read of a poisoned word.
VORNA_NO_SANITIZE_ADDRESS uint32_t PeekWord(const void* address)
{
    return *static_cast<const volatile uint32_t*>(address);
}

std::string FormatRangeMessage()
{
    char text[128];
    std::snprintf(text, sizeof(text), kTlsfPoolSizeRange, 3208u, 1073745020u);
    return text;
}
}  // namespace

TEST(Tlsf, CreationLimitsKeepThe32BitSizes)
{
    // The minimum is the control structure, one size word, the smallest payload and a closing size
    // word: 3188 + 4 + 12 + 4 = 3208. The maximum adds the same 3196 bytes of overhead to a
    // 2^30-byte block.
    EXPECT_EQ(kTlsfControlSize, 3188u);
    EXPECT_EQ(kTlsfMinimumRangeSize, 3208u);
    EXPECT_EQ(kTlsfMaximumRangeSize, 1073745020u);

    TlsfRange smallest(3208);
    tlsf_t tlsf = tlsf_create(smallest.Memory(), smallest.Bytes());
    ASSERT_EQ(tlsf, smallest.Memory());
    const auto blocks = Walk(tlsf);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, 12u);
    EXPECT_FALSE(blocks[0].used);
    EXPECT_EQ(tlsf_verify(tlsf), 0);
    EXPECT_NE(tlsf_allocate(tlsf, 12), nullptr);
    EXPECT_EQ(tlsf_allocate(tlsf, 1), nullptr);

    // 3207 bytes leave an 11-byte pool, rounded down to 8; too big a range is
    // refused before its memory is touched.
    for (size_t bytes : {size_t(3207), size_t(3196), size_t(100), size_t(1073745024)})
    {
        // 3196 bytes are all overhead with an empty pool, 100 cannot hold the control structure,
        // and 1073745024 is 4 bytes over the limit.
        SCOPED_TRACE(bytes);
        TlsfRange range(3208);
        LogCapture capture;
        EXPECT_EQ(tlsf_create(range.Memory(), bytes), nullptr);
        EXPECT_EQ(capture.ConsoleText(), FormatRangeMessage());
    }
}

TEST(Tlsf, TheLargestRangeHoldsOneBlockOfTheLargestSize)
{
    // A 2^30-byte block is one past the last size class; it must still land
    // in a list of the control structure, not past its end.
    TlsfRange range(kTlsfMaximumRangeSize);
    tlsf_t tlsf = tlsf_create(range.Memory(), range.Bytes());
    ASSERT_NE(tlsf, nullptr);
    EXPECT_EQ(tlsf_verify(tlsf), 0);
    ASSERT_EQ(Walk(tlsf), (std::vector<WalkedBlock>{{static_cast<char*>(range.Memory()) + kTlsfControlSize + 4,
                                                      kTlsfMaximumBlockSize, false}}));

    void* small = tlsf_allocate(tlsf, 100);
    void* big = tlsf_allocate(tlsf, kTlsfMaximumBlockSize / 2);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(tlsf_verify(tlsf), 0);
    tlsf_release(tlsf, small);
    // This block now has free space on both sides, so its release must join three pieces to
    // restore the 2^30-byte block.
    tlsf_release(tlsf, big);
    EXPECT_EQ(tlsf_verify(tlsf), 0);
    const auto walked = Walk(tlsf);
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].size, kTlsfMaximumBlockSize);
    EXPECT_EQ(tlsf_allocate(tlsf, kTlsfMaximumBlockSize - 4), nullptr);  // no list promises that much
    EXPECT_NE(tlsf_allocate(tlsf, kTlsfMaximumBlockSize / 2 + kTlsfMaximumBlockSize / 4), nullptr);
    EXPECT_EQ(tlsf_verify(tlsf), 0);
}

TEST(Tlsf, ARangeOfAnyLengthVerifies)
{
    // The pool is cut to whole words; the bytes beyond the sentinel belong to
    // no block and must not count as damage.
    for (size_t bytes : {size_t(3208), size_t(3209), size_t(3210), size_t(3211), size_t(65537), size_t(65539)})
    {
        // The lengths 3209 to 3211 leave 1 to 3 bytes behind a 12-byte pool, so the allocation
        // below fills those heaps completely.
        SCOPED_TRACE(bytes);
        TlsfRange range(bytes);
        tlsf_t tlsf = tlsf_create(range.Memory(), range.Bytes());
        ASSERT_NE(tlsf, nullptr);
        EXPECT_EQ(tlsf_verify(tlsf), 0);
        void* block = tlsf_allocate(tlsf, 12);
        EXPECT_EQ(tlsf_verify(tlsf), 0);
        tlsf_release(tlsf, block);
        EXPECT_EQ(tlsf_verify(tlsf), 0);
    }
}

TEST(Tlsf, RequestsAreRaisedToTheBlockGranularity)
{
    struct Case
    {
        size_t request;
        size_t usable;
    };
    // The usable size is the request rounded up to a multiple of 4, but at least 12: 1 becomes 12,
    // 13 becomes 16, 4097 becomes 4100.
    const Case kCases[] = {{1, 12}, {4, 12}, {12, 12}, {13, 16}, {17, 20}, {100, 100}, {127, 128}, {129, 132},
                           {1000, 1000}, {4097, 4100}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.request);
        TlsfRange range(64 * 1024);
        tlsf_t tlsf = tlsf_create(range.Memory(), range.Bytes());
        void* block = tlsf_allocate(tlsf, c.request);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(tlsf_block_size(block), c.usable);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4, 0u);
        EXPECT_EQ(Walk(tlsf)[0], (WalkedBlock{static_cast<char*>(block), c.usable, true}));
        EXPECT_EQ(tlsf_verify(tlsf), 0);
    }

    TlsfRange range(64 * 1024);
    tlsf_t tlsf = tlsf_create(range.Memory(), range.Bytes());
    // Refused requests return null and leave the heap consistent. The pool here has 65536 - 3196 =
    // 62340 bytes, so a request for 64 KiB cannot fit.
    EXPECT_EQ(tlsf_allocate(tlsf, 0), nullptr);
    EXPECT_EQ(tlsf_allocate(tlsf, kTlsfMaximumBlockSize), nullptr);
    EXPECT_EQ(tlsf_allocate(tlsf, 64 * 1024), nullptr);  // larger than the pool
    EXPECT_EQ(tlsf_verify(tlsf), 0);
}

TEST(Tlsf, AdjacentReleasesCoalesceInAnyOrder)
{
    // Must start sorted, or next_permutation would skip some of the six orders. In 0, 1, 2 each
    // block joins the one before it, in 2, 1, 0 the one after it, and in 0, 2, 1 the middle block
    // joins both at once.
    std::array<int, 3> order = {0, 1, 2};
    do
    {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        TlsfRange range(8192);
        tlsf_t tlsf = tlsf_create(range.Memory(), range.Bytes());
        char* blocks[3] = {static_cast<char*>(tlsf_allocate(tlsf, 40)), static_cast<char*>(tlsf_allocate(tlsf, 64)),
                           static_cast<char*>(tlsf_allocate(tlsf, 100))};
        char* guard = static_cast<char*>(tlsf_allocate(tlsf, 16));  // keeps the tail from merging
        ASSERT_NE(guard, nullptr);
        for (int i = 0; i < 3; ++i)
        {
            tlsf_release(tlsf, blocks[order[i]]);
            EXPECT_EQ(tlsf_verify(tlsf), 0);
        }
        const auto walked = Walk(tlsf);
        ASSERT_EQ(walked.size(), 3u);
        // Three payloads and the two size words between them.
        EXPECT_EQ(walked[0], (WalkedBlock{blocks[0], 40 + 64 + 100 + 8, false}));
        EXPECT_EQ(walked[1], (WalkedBlock{guard, 16, true}));
        // The tail has 4996 - 216 - 20 = 4760 bytes and could also serve the request below, so
        // getting blocks[0] back shows that the search takes the closer fit.
        EXPECT_FALSE(walked[2].used);

        // The merged block serves a request that needs all of it.
        EXPECT_EQ(tlsf_allocate(tlsf, 40 + 64 + 100 + 8), blocks[0]);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(Tlsf, ReleasingEverythingLeavesOneBlockSpanningThePool)
{
    TlsfRange range(16 * 1024);
    tlsf_t tlsf = tlsf_create(range.Memory(), range.Bytes());
    std::vector<void*> blocks;
    for (size_t size = 1; size < 400; size += 37)
        blocks.push_back(tlsf_allocate(tlsf, size));
    // Three blocks go back in allocation order and the other eight from the end backwards, so
    // merges with the block in front and with the block behind both occur.
    std::reverse(blocks.begin() + 3, blocks.end());
    for (void* block : blocks)
        tlsf_release(tlsf, block);
    tlsf_release(tlsf, nullptr);

    const auto walked = Walk(tlsf);
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].size, range.Bytes() - kTlsfRangeOverhead);
    EXPECT_FALSE(walked[0].used);
    EXPECT_EQ(tlsf_verify(tlsf), 0);
}

TEST(Tlsf, ResizeGrowsIntoAFreeNeighbourAndMovesOtherwise)
{
    TlsfRange range(8192);
    tlsf_t tlsf = tlsf_create(range.Memory(), range.Bytes());
    char* first = static_cast<char*>(tlsf_allocate(tlsf, 64));
    char* last = static_cast<char*>(tlsf_allocate(tlsf, 64));
    std::memset(first, 'a', 64);
    std::memset(last, 'b', 64);

    // The last block is followed by the free rest of the pool.
    EXPECT_EQ(tlsf_resize(tlsf, last, 1000), last);
    EXPECT_EQ(tlsf_block_size(last), 1000u);
    EXPECT_EQ(std::count(last, last + 64, 'b'), 64);
    EXPECT_EQ(tlsf_verify(tlsf), 0);

    // Shrinking stays in place and gives the tail back.
    EXPECT_EQ(tlsf_resize(tlsf, last, 100), last);
    EXPECT_EQ(tlsf_block_size(last), 100u);
    // The blocks are first, last and one tail: the bytes cut off must have merged with the free
    // space behind them, or there would be four.
    EXPECT_EQ(Walk(tlsf).size(), 3u);
    EXPECT_EQ(tlsf_verify(tlsf), 0);

    // The first block is followed by a used one: it moves, and keeps its bytes.
    char* moved = static_cast<char*>(tlsf_resize(tlsf, first, 200));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, first);
    EXPECT_EQ(std::count(moved, moved + 64, 'a'), 64);
    // The old place stays a separate free block because its neighbour is in use. The order is now
    // free block, last, moved, tail, which is why index 2 is checked below.
    EXPECT_FALSE(Walk(tlsf)[0].used);
    EXPECT_EQ(tlsf_verify(tlsf), 0);

    // A resize that cannot be served leaves the block where it is.
    EXPECT_EQ(tlsf_resize(tlsf, moved, 1 << 20), nullptr);
    EXPECT_EQ(std::count(moved, moved + 64, 'a'), 64);
    EXPECT_TRUE(Walk(tlsf)[2].used);

    // Size 0 also returns null, so the result alone does not tell it from a failed resize. A null
    // block turns the call into an allocation.
    EXPECT_EQ(tlsf_resize(tlsf, moved, 0), nullptr);
    EXPECT_NE(tlsf_resize(tlsf, nullptr, 24), nullptr);
    EXPECT_EQ(tlsf_verify(tlsf), 0);
}

TEST(Tlsf, NullWalkerPrintsEveryBlock)
{
    TlsfRange range(4096);
    tlsf_t tlsf = tlsf_create(range.Memory(), range.Bytes());
    void* block = tlsf_allocate(tlsf, 20);
    const auto walked = Walk(tlsf);
    ASSERT_EQ(walked.size(), 2u);

    LogCapture capture;
    tlsf_walk_pool(tlsf, nullptr, nullptr);
    // The last column is 8 bytes before the payload, one word ahead of the size word. For this
    // first block that is offset 3188 + 4 - 8 = 3184, still inside the control structure.
    char expected[256];
    int length = std::snprintf(expected, sizeof(expected), kTlsfWalkLine, block, "used", 20u,
                               static_cast<void*>(static_cast<char*>(block) - 8));
    std::snprintf(expected + length, sizeof(expected) - length, kTlsfWalkLine, static_cast<void*>(walked[1].pointer),
                  "free", unsigned(walked[1].size), static_cast<void*>(walked[1].pointer - 8));
    EXPECT_EQ(capture.ConsoleText(), expected);
}

TEST(Tlsf, VerifyReportsCorruptedHeaders)
{
    struct Case
    {
        const char* name;
        // Corrupts the heap holding used blocks a, b, c (b released, so free).
        void (*corrupt)(char* a, char* b, char* c);
    };
    // In a size word, bit 0 says the block is free and bit 1 says the block in front of it is
    // free. 0x3FFFFFF0 has both bits clear, so only the size of a is wrong. Adding 8 turns b's
    // size from 48 to 56, so its neighbour's header is expected at b + 56, which is 4 bytes into
    // the payload that starts at b + 52. The first payload word of a free block holds a list link,
    // which the last case overwrites.
    const Case kCases[] = {
        {"used block marked free", [](char* a, char*, char*) { PokeWord(a - 4, PeekWord(a - 4) | 1); }},
        {"free block marked used", [](char*, char* b, char*) { PokeWord(b - 4, PeekWord(b - 4) & ~1u); }},
        {"size grown past its neighbour", [](char*, char* b, char*) { PokeWord(b - 4, PeekWord(b - 4) + 8); }},
        {"size running off the pool", [](char* a, char*, char*) { PokeWord(a - 4, 0x3FFFFFF0u); }},
        {"previous-free bit cleared", [](char*, char*, char* c) { PokeWord(c - 4, PeekWord(c - 4) & ~2u); }},
        {"free link out of range", [](char*, char* b, char*) { PokeWord(b, 0x7FFFFFF0u); }},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        TlsfRange range(8192);
        tlsf_t tlsf = tlsf_create(range.Memory(), range.Bytes());
        char* a = static_cast<char*>(tlsf_allocate(tlsf, 32));
        char* b = static_cast<char*>(tlsf_allocate(tlsf, 48));
        // Handed to corrupt as its parameter c. Being in use, it keeps b from merging with the
        // rest of the pool, so b stays a 48-byte free block.
        char* d = static_cast<char*>(tlsf_allocate(tlsf, 64));
        tlsf_release(tlsf, b);
        ASSERT_EQ(tlsf_verify(tlsf), 0);
        c.corrupt(a, b, d);
        EXPECT_LT(tlsf_verify(tlsf), 0);
    }
}

TEST(TlsfStress, RandomOperationsKeepTheHeapConsistent)
{
    struct Live
    {
        unsigned char* pointer;
        size_t size;
        unsigned char tag;
    };
    TlsfRange range(4 * 1024 * 1024);
    tlsf_t tlsf = tlsf_create(range.Memory(), range.Bytes());
    // The C++ standard fixes the output of mt19937, so a constant seed replays the same sequence
    // and a reported step can be reproduced.
    std::mt19937 random(20240611);
    std::vector<Live> live;
    auto sizeFor = [&random]() -> size_t {
        const unsigned kind = random() % 16;
        // Of sixteen kinds, twelve ask for up to 256 bytes, three for up to 8192 and one for up to
        // 65536. Sizes start at 1 because a resize to 0 returns null, which the loop takes for a
        // failure that left the block alone.
        return kind < 12 ? 1 + random() % 256 : kind < 15 ? 1 + random() % 8192 : 1 + random() % 65536;
    };
    auto intact = [](const Live& block) {
        return std::all_of(block.pointer, block.pointer + block.size,
                           [&](unsigned char byte) { return byte == block.tag; });
    };

    for (int step = 0; step < 100000; ++step)
    {
        const unsigned operation = random() % 3;
        // Allocating when the list is empty also protects the modulo by live.size() in the other
        // branches from a zero divisor.
        if (operation == 0 || live.empty())
        {
            const size_t size = sizeFor();
            auto* pointer = static_cast<unsigned char*>(tlsf_allocate(tlsf, size));
            if (pointer == nullptr)
                continue;
            ASSERT_GE(tlsf_block_size(pointer), size);
            const unsigned char tag = static_cast<unsigned char>(step);
            std::memset(pointer, tag, size);
            live.push_back({pointer, size, tag});
        }
        else if (operation == 1)
        {
            Live& block = live[random() % live.size()];
            const size_t size = sizeFor();
            auto* pointer = static_cast<unsigned char*>(tlsf_resize(tlsf, block.pointer, size));
            if (pointer == nullptr)
            {
                ASSERT_TRUE(intact(block));
                continue;
            }
            block.pointer = pointer;
            // Just the bytes common to both sizes must survive: 300 to 100 and 100 to 300 both
            // check 100 bytes. The new size is then filled in full for later checks.
            block.size = std::min(block.size, size);
            ASSERT_TRUE(intact(block));
            std::memset(pointer, block.tag, size);
            block.size = size;
        }
        else
        {
            const size_t index = random() % live.size();
            ASSERT_TRUE(intact(live[index]));
            tlsf_release(tlsf, live[index].pointer);
            live[index] = live.back();
            live.pop_back();
        }
        if (step % 5000 == 0)
        {
            ASSERT_EQ(tlsf_verify(tlsf), 0) << "at step " << step;
        }
    }
    EXPECT_EQ(tlsf_verify(tlsf), 0);
    for (const Live& block : live)
    {
        ASSERT_TRUE(intact(block));
        tlsf_release(tlsf, block.pointer);
    }
    EXPECT_EQ(Walk(tlsf).size(), 1u);
    EXPECT_EQ(tlsf_verify(tlsf), 0);
}
