// The threaded-load queue's container against std::deque: the same random
// appends and removals at both ends, clears and walks, with chunks of 4 so
// that every path crosses chunk boundaries many times; and every item keeps
// its address for as long as it is queued, which the load's index relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>

#include "Runtime/Serialize/Persistence/StableQueue.h"

namespace
{
struct Item
{
    int32_t value;
    int32_t check;
};

template <size_t kChunk>
void RunAgainstDeque(uint32_t seed, int steps)
{
    StableQueue<Item, kChunk> queue;
    std::deque<Item> plain;
    std::deque<const Item*> addresses;  // where each queued item was put
    std::mt19937 random(seed);
    int32_t next = 1;
    for (int step = 0; step < steps; ++step)
    {
        SCOPED_TRACE(step);
        const uint32_t roll = random() % 100;
        if (roll < 55 || plain.empty())
        {
            // Runs of appends, so the queue grows through several chunks.
            const int count = 1 + int(random() % (3 * kChunk));
            for (int i = 0; i < count; ++i, ++next)
            {
                Item& added = queue.push_back(Item{next, -next});
                plain.push_back(Item{next, -next});
                addresses.push_back(&added);
            }
        }
        else if (roll < 80)
        {
            const int count = 1 + int(random() % (2 * kChunk));
            for (int i = 0; i < count && !plain.empty(); ++i)
            {
                queue.pop_front();
                plain.pop_front();
                addresses.pop_front();
            }
        }
        else if (roll < 98)
        {
            const int count = 1 + int(random() % (2 * kChunk));
            for (int i = 0; i < count && !plain.empty(); ++i)
            {
                queue.pop_back();
                plain.pop_back();
                addresses.pop_back();
            }
        }
        else
        {
            queue.clear();
            plain.clear();
            addresses.clear();
        }

        ASSERT_EQ(queue.size(), plain.size());
        ASSERT_EQ(queue.empty(), plain.empty());
        if (!plain.empty())
        {
            ASSERT_EQ(queue.front().value, plain.front().value);
            ASSERT_EQ(queue.back().value, plain.back().value);
            ASSERT_EQ(&queue.front(), addresses.front());
            ASSERT_EQ(&queue.back(), addresses.back());
        }
        size_t index = 0;
        bool same = true;
        queue.ForEach([&](Item& item) {
            same = same && index < plain.size() && item.value == plain[index].value &&
                   item.check == plain[index].check && &item == addresses[index];
            ++index;
        });
        ASSERT_TRUE(same) << "the walk differs from the deque or an item moved";
        ASSERT_EQ(index, plain.size());
    }
}
}  // namespace

TEST(StableQueue, MatchesADequeAcrossChunkBoundaries)
{
    for (uint32_t seed : {1u, 2u, 3u, 97u, 2024u})
    {
        SCOPED_TRACE(seed);
        RunAgainstDeque<4>(seed, 400);
        RunAgainstDeque<1>(seed, 200);
    }
}

TEST(StableQueue, MatchesADequeWithFullSizeChunks)
{
    RunAgainstDeque<2048>(7u, 60);
}
