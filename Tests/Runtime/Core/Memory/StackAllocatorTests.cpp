#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/StackAllocator.h"
#include "Tests/Runtime/Core/Memory/MemoryTestSupport.h"

namespace
{
uintptr_t AlignUp(uintptr_t value, size_t alignment)
{
    return (value + alignment - 1) & ~uintptr_t(alignment - 1);
}

// The stack rules written out plainly: allocations bottom to top, the top end
// taken from the top allocation each time, no shortcuts. It predicts where
// each in-block allocation lands; overflowed ones only have to lie outside.
class StackModel
{
public:
    struct Entry
    {
        char* user;
        size_t size;
        bool inBlock;
        bool freed;
        unsigned char fill;
        int alignment;
    };

    StackModel(const char* block, size_t blockSize) : m_Block(uintptr_t(block)), m_BlockEnd(uintptr_t(block) + blockSize)
    {
    }

    bool InBlock(const void* pointer) const { return uintptr_t(pointer) >= m_Block && uintptr_t(pointer) < m_BlockEnd; }

    uintptr_t TopEnd() const
    {
        if (m_Entries.empty())
            return m_Block;
        const Entry& top = m_Entries.back();
        return top.inBlock ? uintptr_t(top.user) + top.size : m_BlockEnd;
    }

    // The user pointer an allocation gets in the block, or null when it
    // overflows.
    char* Predict(size_t size, int alignment) const
    {
        const uintptr_t start = AlignUp(TopEnd(), size_t(alignment));
        const size_t headerSpace = AlignUp(sizeof(StackAllocator::Header), size_t(alignment));
        const size_t total = AlignUp(size + headerSpace, size_t(alignment));
        if (start >= m_Block && start < m_BlockEnd && total < m_BlockEnd - start)
            return reinterpret_cast<char*>(start + headerSpace);
        return nullptr;
    }

    void Push(char* user, size_t size, unsigned char fill, int alignment)
    {
        m_Entries.push_back({user, size, InBlock(user), false, fill, alignment});
    }

    void Release(char* user)
    {
        if (m_Entries.back().user != user)
        {
            Find(user)->freed = true;
            return;
        }
        m_Entries.pop_back();
        while (!m_Entries.empty() && m_Entries.back().freed)
            m_Entries.pop_back();
    }

    Entry* Find(const char* user)
    {
        for (Entry& entry : m_Entries)
        {
            if (entry.user == user && !entry.freed)
                return &entry;
        }
        return nullptr;
    }

    size_t UsedBytes() const
    {
        size_t used = 0;
        for (const Entry& entry : m_Entries)
            used += entry.freed ? 0 : entry.size;
        return used;
    }

    uintptr_t BlockEnd() const { return m_BlockEnd; }
    std::vector<Entry>& Entries() { return m_Entries; }

private:
    uintptr_t m_Block;
    uintptr_t m_BlockEnd;
    std::vector<Entry> m_Entries;
};

void Fill(char* user, size_t size, unsigned char value)
{
    std::fill(user, user + size, char(value));
}

bool Holds(const char* user, size_t size, unsigned char value)
{
    return std::all_of(user, user + size, [value](char c) { return c == char(value); });
}

}  // namespace

// Random allocations at every alignment from 1 to 64, in-order and
// out-of-order releases and reallocations, against the model: every in-block
// address, every overflow, the used bytes and the contents must agree.
TEST(StackAllocator, FollowsTheStackRulesAtEveryAlignment)
{
    BaseAllocator& overflowHeap = TempOverflowHeap();
    const size_t overflowBefore = overflowHeap.GetUsedBytes();

    StackAllocator stack(4096, "model");
    StackModel model(stack.GetBlock(), stack.GetBlockSize());
    std::mt19937 random(20261216);
    const int alignments[] = {1, 2, 4, 8, 16, 16, 16, 16, 32, 64};
    auto randomAlignment = [&] { return alignments[random() % std::size(alignments)]; };
    auto randomSize = [&] { return random() % 16 == 0 ? size_t(700 + random() % 2000) : size_t(random() % 300); };
    unsigned char nextFill = 1;

    for (int step = 0; step < 6000; ++step)
    {
        SCOPED_TRACE(step);
        std::vector<StackModel::Entry*> live;
        for (StackModel::Entry& entry : model.Entries())
        {
            if (!entry.freed)
                live.push_back(&entry);
        }
        const unsigned choice = random() % 100;

        if (live.empty() || choice < 45)
        {
            const size_t size = randomSize();
            const int alignment = randomAlignment();
            char* expected = model.Predict(size, alignment);
            char* user = static_cast<char*>(stack.Allocate(size, alignment));
            ASSERT_NE(user, nullptr);
            if (expected != nullptr)
            {
                ASSERT_EQ(user, expected);
            }
            else
            {
                ASSERT_FALSE(model.InBlock(user));
            }
            ASSERT_EQ(uintptr_t(user) % size_t(alignment), 0u);
            Fill(user, size, nextFill);
            model.Push(user, size, nextFill++, alignment);
        }
        else if (choice < 82)
        {
            // The topmost live allocation; in the second half, sometimes any
            // other, so that marked allocations wait under the top.
            const bool outOfOrder = step >= 3000 && random() % 10 < 3;
            StackModel::Entry* entry = outOfOrder ? live[random() % live.size()] : live.back();
            ASSERT_TRUE(Holds(entry->user, entry->size, entry->fill));
            char* user = entry->user;
            stack.Deallocate(user);
            model.Release(user);
        }
        else
        {
            StackModel::Entry* entry = live[random() % live.size()];
            const size_t size = randomSize();
            // An overflowed block keeps its alignment: the heap beneath
            // moves it at the alignment it was made with.
            const int alignment = entry->inBlock ? randomAlignment() : entry->alignment;
            char* user = entry->user;
            const size_t oldSize = entry->size;
            const unsigned char fill = entry->fill;
            const bool isTop = entry == &model.Entries().back();
            ASSERT_TRUE(Holds(user, oldSize, fill));

            char* moved = static_cast<char*>(stack.Reallocate(user, size, alignment));
            ASSERT_NE(moved, nullptr);
            ASSERT_TRUE(Holds(moved, std::min(oldSize, size), fill));
            if (model.InBlock(user) && uintptr_t(user) % size_t(alignment) == 0 &&
                (size <= oldSize ||
                 (isTop && intptr_t(size - oldSize) <
                               intptr_t(model.BlockEnd()) - intptr_t(AlignUp(model.TopEnd(), size_t(alignment))))))
            {
                ASSERT_EQ(moved, user);  // in place
                entry->size = size;
            }
            else if (!model.InBlock(user))
            {
                ASSERT_FALSE(model.InBlock(moved));  // the heap block moved or grew
                entry->user = moved;
                entry->size = size;
            }
            else
            {
                char* expected = model.Predict(size, alignment);
                if (expected != nullptr)
                {
                    ASSERT_EQ(moved, expected);
                }
                else
                {
                    ASSERT_FALSE(model.InBlock(moved));
                }
                model.Push(moved, size, fill, alignment);
                model.Release(user);
            }
            Fill(moved, size, fill);
        }

        ASSERT_EQ(stack.GetUsedBytes(), model.UsedBytes());
        ASSERT_EQ(stack.IsEmpty(), model.Entries().empty());
        for (const StackModel::Entry& entry : model.Entries())
            ASSERT_TRUE(entry.freed || stack.Contains(entry.user));
        ASSERT_TRUE(model.Entries().empty() ||
                    stack.GetPtrSize(model.Entries().back().user) == model.Entries().back().size);
    }

    while (!model.Entries().empty())
    {
        char* user = model.Entries().back().user;
        stack.Deallocate(user);
        model.Release(user);
    }
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.GetUsedBytes(), 0u);
    EXPECT_EQ(overflowHeap.GetUsedBytes(), overflowBefore);
    EXPECT_EQ(stack.Allocate(16, 16), stack.GetBlock() + 16);
}

// A release that does not restore the space in one step: above a wider
// alignment, above a smaller one that left a gap to a multiple of 16, and
// above an allocation released out of order.
TEST(StackAllocator, TheNextAllocationStartsWhereTheReleasedOneDid)
{
    StackAllocator stack(4096, "test");
    char* base = static_cast<char*>(stack.Allocate(20, 16));
    ASSERT_EQ(base, stack.GetBlock() + 16);

    struct Case
    {
        const char* what;
        int firstAlignment;
        int secondAlignment;
    };
    const Case cases[] = {
        {"wide above 16", 16, 64},
        {"16 above wide", 64, 16},
        {"16 above 4 with a gap", 4, 16},
        {"4 above 16", 16, 4},
        {"1 above 1", 1, 1},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        char* first = static_cast<char*>(stack.Allocate(5, test.firstAlignment));
        char* second = static_cast<char*>(stack.Allocate(3, test.secondAlignment));
        ASSERT_GT(second, first);
        stack.Deallocate(second);
        EXPECT_EQ(stack.Allocate(3, test.secondAlignment), second);
        stack.Deallocate(second);
        stack.Deallocate(first);
        EXPECT_EQ(stack.Allocate(5, test.firstAlignment), first);
        stack.Deallocate(first);
    }

    // Marked below the top: releasing the top takes both, and the next
    // allocation lands where the marked one was.
    char* marked = static_cast<char*>(stack.Allocate(40, 16));
    char* top = static_cast<char*>(stack.Allocate(40, 16));
    stack.Deallocate(marked);
    EXPECT_EQ(stack.GetUsedBytes(), 20u + 40u);
    stack.Deallocate(top);
    EXPECT_EQ(stack.GetUsedBytes(), 20u);
    EXPECT_EQ(stack.Allocate(8, 16), marked);
}

// A block that cannot be had leaves a stack that still serves, from the
// overflow heap.
TEST(StackAllocator, WithoutItsBlockEverythingOverflows)
{
    BaseAllocator& overflowHeap = TempOverflowHeap();
    const size_t overflowBefore = overflowHeap.GetUsedBytes();
    StackAllocator stack(SIZE_MAX, "no block");
    EXPECT_EQ(stack.GetBlockSize(), 0u);
    EXPECT_TRUE(stack.IsEmpty());

    char* a = static_cast<char*>(stack.Allocate(32, 16));
    char* b = static_cast<char*>(stack.Allocate(8, 4));
    char* c = static_cast<char*>(stack.Allocate(100, 64));
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    EXPECT_EQ(uintptr_t(c) % 64, 0u);
    EXPECT_TRUE(stack.Contains(a) && stack.Contains(b) && stack.Contains(c));
    EXPECT_EQ(stack.GetUsedBytes(), 140u);
    stack.Deallocate(b);
    stack.Deallocate(c);
    EXPECT_EQ(stack.GetUsedBytes(), 32u);
    stack.Deallocate(a);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(overflowHeap.GetUsedBytes(), overflowBefore);
}

// An allocation shrunk in place below the top: once the allocations above it
// are released, the top end is its new end, so its old tail is reused.
TEST(StackAllocator, AnAllocationShrunkBelowTheTopGivesItsTailBackWithTheTop)
{
    struct Case
    {
        const char* what;
        int aboveAlignment;
        bool outOfOrder;
    };
    const Case cases[] = {
        {"one allocation above at 16", 16, false},
        {"one allocation above at 64", 64, false},
        {"a marked allocation under the top", 16, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        StackAllocator stack(4096, "test");
        char* shrunk = static_cast<char*>(stack.Allocate(200, 16));
        Fill(shrunk, 200, 3);
        char* above = static_cast<char*>(stack.Allocate(40, test.aboveAlignment));
        char* top = test.outOfOrder ? static_cast<char*>(stack.Allocate(40, 16)) : nullptr;
        ASSERT_EQ(stack.Reallocate(shrunk, 10, 16), shrunk);
        EXPECT_TRUE(Holds(shrunk, 10, 3));
        stack.Deallocate(above);
        if (top != nullptr)
            stack.Deallocate(top);
        EXPECT_EQ(stack.GetUsedBytes(), 10u);
        // The top end is shrunk + 10, so the next header starts at shrunk + 16.
        EXPECT_EQ(stack.Allocate(24, 16), shrunk + 32);
    }
}
