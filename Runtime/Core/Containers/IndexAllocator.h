#pragma once
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

/// Hands out indices 1, 2, 3 ... and reuses freed ones, last freed first.
/// Index 0 is never handed out.
class IndexAllocator
{
public:
    IndexAllocator();
    uint32_t Allocate();
    /// index must have come from Allocate() and not been freed since.
    void Free(uint32_t index);

private:
    dynamic_array<uint32_t> m_Next{kMemDynamicArray};  // free list links, by index
    uint32_t m_FreeHead = 1;
};
