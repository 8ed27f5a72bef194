/*
 * Pins down when a growable array allocates, copies and frees, and in what order an index
 * allocator hands out numbers. The array either owns storage under a memory label or works in
 * place on a caller's buffer until it has to grow; capacity, data pointer and ownership flag tell
 * these states apart. Label usage is read from the global memory manager, so it is compared with a
 * reading taken beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "Runtime/Core/Containers/IndexAllocator.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Memory/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
size_t UsedBytesOfLabel(int label)
{
    return GetMemoryManager().GetAllocatorForLabel(label)->GetUsedBytes();
}
}  // namespace

TEST(DynamicArray, PushBackDoublesTheCapacityFromOne)
{
    dynamic_array<int> array;
    std::vector<size_t> capacities;
    for (int i = 0; i < 9; ++i)
    {
        array.PushBack(i);
        capacities.push_back(array.capacity());
    }
    // Only a push into a full array reallocates, here the 1st, 2nd, 3rd, 5th and 9th.
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(array[size_t(i)], i) << "growth keeps the elements";
    array.Clear();
    EXPECT_EQ(array.size(), 0u);
    EXPECT_EQ(array.capacity(), 0u);
    EXPECT_EQ(array.data(), nullptr);
}

TEST(DynamicArray, BorrowedBufferBecomesOwnedOnItsFirstGrowth)
{
    int stackBuffer[4] = {10, 11, 12, 13};
    {
        dynamic_array<int> array(stackBuffer, 4);
        EXPECT_FALSE(array.owns_data());
        EXPECT_EQ(array.data(), stackBuffer);
        array[1] = 99;  // used in place
        EXPECT_EQ(stackBuffer[1], 99);
        EXPECT_TRUE(array.Reserve(3)) << "fits: nothing happens";
        EXPECT_EQ(array.data(), stackBuffer);

        // The fifth element does not fit the borrowed four, so the contents move to an owned block
        // of 2 * 4 = 8.
        array.PushBack(14);
        EXPECT_TRUE(array.owns_data());
        EXPECT_NE(array.data(), stackBuffer);
        EXPECT_EQ(array.capacity(), 8u);
        EXPECT_EQ(array.size(), 5u);
        const int expected[] = {10, 99, 12, 13, 14};
        EXPECT_TRUE(std::equal(array.begin(), array.end(), expected));
        EXPECT_EQ(stackBuffer[3], 13) << "the borrowed memory is left as it was";
    }
    // Destroying a borrowed array frees nothing (ASan would catch a free of
    // the stack buffer).
    {
        dynamic_array<int> borrowed(stackBuffer, 4);
    }
    EXPECT_EQ(stackBuffer[0], 10);
}

TEST(DynamicArray, AllocatesUnderItsLabel)
{
    for (int label : {int(kMemDynamicArray), int(kMemVertexData), int(kMemBaseObject)})
    {
        SCOPED_TRACE(GetMemoryLabelName(label));
        const size_t before = UsedBytesOfLabel(label);
        dynamic_array<double> array(label);
        array.Resize(1000);
        EXPECT_EQ(array.label(), label);
        // Only a lower bound is checked, as an allocator may add overhead: 1000 doubles need at
        // least 8000 bytes.
        EXPECT_GE(UsedBytesOfLabel(label), before + 1000 * sizeof(double));
        EXPECT_TRUE(GetMemoryManager().GetAllocatorForLabel(label)->Contains(array.data()));
        array.Clear();
    }
}

TEST(DynamicArray, PushBackOfItsOwnElementSurvivesGrowth)
{
    dynamic_array<long> array;
    array.PushBack(7);
    // The argument refers into the array's own buffer, which is replaced at sizes 1, 2, 4 and 8,
    // so the value must be read before the old block goes.
    for (int i = 0; i < 10; ++i)
        array.PushBack(array[0]);
    EXPECT_EQ(std::count(array.begin(), array.end(), 7), 11);
}

TEST(DynamicArray, CopiesAndMoves)
{
    dynamic_array<int> a;
    for (int i = 0; i < 5; ++i)
        a.PushBack(i);
    dynamic_array<int> b(a);
    EXPECT_NE(b.data(), a.data());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    dynamic_array<int> c(std::move(a));
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(c.size(), 5u);
    b = c;
    EXPECT_EQ(b.size(), 5u);
    c.Resize(2);
    EXPECT_EQ(c.size(), 2u);
    // Index 3 held 3 before the shrink to 2, so a zero there shows that growing does not bring old
    // contents back.
    c.Resize(4);
    EXPECT_EQ(c[3], 0) << "new elements are value-initialised";
}

TEST(IndexAllocator, HandsOutFromOneAndReusesLastFreedFirst)
{
    IndexAllocator indices;
    EXPECT_EQ(indices.Allocate(), 1u);
    EXPECT_EQ(indices.Allocate(), 2u);
    indices.Free(1);
    EXPECT_EQ(indices.Allocate(), 1u);
    EXPECT_EQ(indices.Allocate(), 3u);
    // Freed indices form a stack: 3 went in last and comes out first, then 2, and only then a
    // fresh 4.
    indices.Free(2);
    indices.Free(3);
    EXPECT_EQ(indices.Allocate(), 3u);
    EXPECT_EQ(indices.Allocate(), 2u);
    EXPECT_EQ(indices.Allocate(), 4u);
    indices.Free(0);  // never handed out; ignored
    EXPECT_EQ(indices.Allocate(), 5u);
}
