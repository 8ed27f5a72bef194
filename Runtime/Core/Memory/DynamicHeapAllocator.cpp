/*
 * Compiles the pool heap's template bodies for one low-level policy.
 */
#include "Runtime/Core/Memory/DynamicHeapAllocatorImpl.h"

#include "Runtime/Core/Memory/LowLevelAllocator.h"

// The header's extern template leaves users to link against this.
template class DynamicHeapAllocator<LowLevelAllocator>;
