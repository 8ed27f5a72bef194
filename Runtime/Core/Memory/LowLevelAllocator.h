/*
 * Wraps malloc, calloc, realloc and free so that callers see only the address just past the
 * prefix. The allocating calls write the requested byte count at the raw start and step forward;
 * Realloc and Free step back, so they accept only null or pointers obtained here. Failure is
 * reported as null.
 */
#pragma once
// The system-heap policy of the default and heap allocators. Every block
// carries a 16-byte prefix holding its size, which keeps the system heap's
// 16-byte alignment for the address handed out.
#include <cstddef>
#include <cstdlib>
#include <cstring>

struct LowLevelAllocator
{
    static constexpr size_t kPrefixBytes = 16;

    static void* Malloc(size_t bytes)
    {
        // Without this the sum would wrap: SIZE_MAX bytes would become a malloc of 15.
        if (bytes > SIZE_MAX - kPrefixBytes)
            return nullptr;
        char* raw = static_cast<char*>(std::malloc(bytes + kPrefixBytes));
        if (raw == nullptr)
            return nullptr;
        std::memcpy(raw, &bytes, sizeof(bytes));
        return raw + kPrefixBytes;
    }
    static void* Calloc(size_t count, size_t size)
    {
        // Dividing keeps count * size from overflowing; the zero test guards the division.
        if (size != 0 && count > (SIZE_MAX - kPrefixBytes) / size)
            return nullptr;
        const size_t bytes = count * size;
        char* raw = static_cast<char*>(std::calloc(1, bytes + kPrefixBytes));
        if (raw == nullptr)
            return nullptr;
        std::memcpy(raw, &bytes, sizeof(bytes));
        return raw + kPrefixBytes;
    }
    static void* Realloc(void* pointer, size_t bytes)
    {
        if (pointer == nullptr)
            return Malloc(bytes);
        if (bytes > SIZE_MAX - kPrefixBytes)
            return nullptr;
        char* raw = static_cast<char*>(std::realloc(static_cast<char*>(pointer) - kPrefixBytes, bytes + kPrefixBytes));
        // A failed realloc leaves the old block and its recorded size intact.
        if (raw == nullptr)
            return nullptr;
        std::memcpy(raw, &bytes, sizeof(bytes));
        return raw + kPrefixBytes;
    }
    static void Free(void* pointer)
    {
        if (pointer != nullptr)
            std::free(static_cast<char*>(pointer) - kPrefixBytes);
    }
};
