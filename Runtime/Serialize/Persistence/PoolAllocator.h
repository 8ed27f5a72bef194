#pragma once
// A standard allocator over a MemoryPool, for the node-based maps of the
// persistent manager: each node is one pool block. Requests that are not one
// node, or larger than a block, go to the memory manager instead.
#include <cstddef>
#include <new>

#include "Runtime/Core/Containers/MemoryPool.h"

void* PoolAllocatorFallbackAllocate(size_t bytes);
void PoolAllocatorFallbackFree(void* memory);

template <class T>
class PoolAllocator
{
public:
    using value_type = T;

    explicit PoolAllocator(MemoryPool& pool) noexcept : m_Pool(&pool) {}
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : m_Pool(other.m_Pool)
    {
    }

    T* allocate(size_t n)
    {
        if (FitsBlock(n))
        {
            void* block = m_Pool->Allocate();
            if (!block)
                throw std::bad_alloc();
            return static_cast<T*>(block);
        }
        return static_cast<T*>(PoolAllocatorFallbackAllocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (FitsBlock(n))
            m_Pool->Deallocate(p);
        else
            PoolAllocatorFallbackFree(p);
    }

    template <class U>
    bool operator==(const PoolAllocator<U>& other) const noexcept
    {
        return m_Pool == other.m_Pool;
    }

    MemoryPool* m_Pool;

private:
    bool FitsBlock(size_t n) const noexcept
    {
        return n == 1 && sizeof(T) <= m_Pool->GetBlockSize() && alignof(T) <= alignof(void*);
    }
};
