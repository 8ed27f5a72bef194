#pragma once
#include <cstddef>

// Per-thread allocator set-up and tear-down. Every engine thread calls the
// first at the start of its entry routine and the second at its end; the
// main thread's first call installs the memory manager's allocators, and its
// last call tears them down.

/// Default temporary stack sizes: the main thread's, and every other thread's.
constexpr size_t kMainThreadTempAllocatorSize = 128 * 1024;
constexpr size_t kThreadTempAllocatorSize = 64 * 1024;

/// Gives the calling thread its temporary stack allocator; size 0 takes the
/// default.
void ThreadInitializeTempAllocator(size_t size);
/// Detaches the calling thread from the allocators.
void ThreadCleanupAllocators();
