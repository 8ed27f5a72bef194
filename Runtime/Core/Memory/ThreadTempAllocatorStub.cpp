#include "Runtime/Core/Memory/ThreadTempAllocator.h"

// FIXME: stand-in until the memory manager exists: threads have no temporary
// stack allocator yet, so there is nothing to set up or tear down.
void ThreadInitializeTempAllocator(size_t)
{
}

void ThreadCleanupAllocators()
{
}
