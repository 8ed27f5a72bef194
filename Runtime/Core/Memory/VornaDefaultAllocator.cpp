/*
 * Instantiates the allocator template once, for LowLevelAllocator, matching the header's extern
 * template declaration.
 */
#include "Runtime/Core/Memory/VornaDefaultAllocatorImpl.h"

#include "Runtime/Core/Memory/LowLevelAllocator.h"

template class VornaDefaultAllocator<LowLevelAllocator>;
