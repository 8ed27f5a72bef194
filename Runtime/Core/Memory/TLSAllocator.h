#pragma once
// Dispatches to the calling thread's own allocator (a StackAllocator),
// reached through one process-wide thread-local slot. Only one instance may
// exist, because that slot is shared.
#include <atomic>

#include "Runtime/Core/Memory/BaseAllocator.h"

template <class T>
class TLSAllocator : public BaseAllocator
{
public:
    /// Threads counted in the totals; more are served but not counted.
    static constexpr int kMaxThreads = 128;

    explicit TLSAllocator(const char* name);
    ~TLSAllocator() override;

    /// Null when the calling thread has no allocator.
    void* Allocate(size_t size, int alignment) override;
    /// Null unless the calling thread's allocator owns the pointer.
    void* Reallocate(void* pointer, size_t size, int alignment) override;
    void Deallocate(void* pointer) override;
    /// Releases the block when the calling thread's allocator owns it.
    bool TryDeallocate(void* pointer);
    bool Contains(const void* pointer) override;
    bool ServesCallingThread() override;
    bool VerifyHeap() override { return true; }

    /// Sums over the registered threads; call while they are quiet.
    size_t GetUsedBytes() const override;
    size_t GetUsedBytesWithOverhead() const override;
    size_t GetReservedBytes() const override;
    size_t GetPtrSize(const void* pointer) const override;
    void* PassPointer(void*) override { return nullptr; }

    /// Takes ownership of the calling thread's allocator.
    void ThreadInitialize(StackAllocator* allocator) override;
    /// Destroys the calling thread's allocator and releases its object.
    void ThreadCleanup() override;

    /// The calling thread's allocator, or null.
    static T* GetThreadAllocator();

private:
    std::atomic<T*> m_Slots[kMaxThreads] = {};
};

class StackAllocator;
extern template class TLSAllocator<StackAllocator>;
