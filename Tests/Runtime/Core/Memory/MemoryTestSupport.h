#pragma once
// What the allocator tests share: the heap behind TempOverflow, where
// whatever does not fit a stack goes.
#include <gtest/gtest.h>

#include "Runtime/Core/Memory/MemoryManager.h"

/// The TempOverflow heap of the installed memory manager.
inline BaseAllocator& TempOverflowHeap()
{
    MemoryManager& manager = GetMemoryManager();
    EXPECT_TRUE(manager.IsReady());
    return *manager.GetAllocatorForLabel(kMemTempOverflow);
}
