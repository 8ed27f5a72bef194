#pragma once
// Sanitizer hooks for the engine's own heaps. A pool or stack allocator hands
// out pieces of larger system blocks, so AddressSanitizer cannot see an
// overrun from one piece into the next unless the allocator poisons what the
// caller must not touch: free blocks, headers and alignment padding.
//
// Code that reads or writes allocator bookkeeping inside poisoned memory is
// marked VORNA_NO_SANITIZE_ADDRESS. Under ThreadSanitizer and in release
// builds the hooks are empty.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VORNA_ADDRESS_SANITIZER 1
#define VORNA_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
inline void PoisonMemory(const void* address, size_t bytes)
{
    __asan_poison_memory_region(address, bytes);
}
inline void UnpoisonMemory(const void* address, size_t bytes)
{
    __asan_unpoison_memory_region(address, bytes);
}
#else
#define VORNA_ADDRESS_SANITIZER 0
#define VORNA_NO_SANITIZE_ADDRESS
inline void PoisonMemory(const void*, size_t)
{
}
inline void UnpoisonMemory(const void*, size_t)
{
}
#endif
