#pragma once
// The interface every allocator of the memory manager implements, and the
// counters they share. The manager routes each memory label to one of them,
// and asks each whether it owns a pointer so that a block released under the
// wrong label still reaches its owner.
#include <atomic>
#include <cstddef>
#include <cstdint>

class StackAllocator;

class BaseAllocator
{
public:
    explicit BaseAllocator(const char* name);
    virtual ~BaseAllocator() = default;
    BaseAllocator(const BaseAllocator&) = delete;
    BaseAllocator& operator=(const BaseAllocator&) = delete;

    virtual void* Allocate(size_t size, int alignment) = 0;
    /// Null when the block cannot be resized; the old block then stays valid.
    virtual void* Reallocate(void* pointer, size_t size, int alignment);
    virtual void Deallocate(void* pointer) = 0;
    virtual bool Contains(const void* pointer) = 0;
    /// False when the allocator cannot serve the calling thread at all.
    virtual bool ServesCallingThread();
    virtual bool VerifyHeap();
    virtual bool AlwaysValid();

    virtual size_t GetUsedBytes() const;
    virtual size_t GetUsedBytesWithOverhead() const;
    virtual size_t GetReservedBytes() const;
    virtual size_t GetPeakUsedBytes() const;
    /// Adds block counts to counters[min(floor(log2(size)), count - 1)].
    virtual void CountFreeBlocksBySize(int* counters, int count);
    virtual void CountUsedBlocksBySize(int* counters, int count);
    /// The size the block was allocated with; 0 when unknown.
    virtual size_t GetPtrSize(const void* pointer) const;
    virtual void* PassPointer(void* pointer);
    virtual const char* GetName() const;

    virtual void ThreadInitialize(StackAllocator* stack);
    virtual void ThreadCleanup();
    /// Called once per frame (0) and at shut-down (1).
    virtual void FrameMaintenance(int value);

    int GetIdentifier() const { return m_Identifier; }
    int GetAllocationCount() const { return m_AllocationCount.load(std::memory_order_relaxed); }

protected:
    // The counters change under the owning allocator's lock (or on its one
    // thread) but may be read from any thread for an overview; relaxed
    // atomics keep those reads race-free at the cost of a plain move.
    static void Add(std::atomic<size_t>& counter, size_t bytes)
    {
        counter.store(counter.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    }
    static void Subtract(std::atomic<size_t>& counter, size_t bytes)
    {
        counter.store(counter.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
    }
    void AddUsed(size_t bytes, size_t overhead)
    {
        Add(m_UsedBytes, bytes);
        Add(m_OverheadBytes, overhead);
        const size_t used = m_UsedBytes.load(std::memory_order_relaxed);
        if (used > m_PeakUsedBytes.load(std::memory_order_relaxed))
            m_PeakUsedBytes.store(used, std::memory_order_relaxed);
        m_AllocationCount.store(m_AllocationCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void RemoveUsed(size_t bytes, size_t overhead)
    {
        Subtract(m_UsedBytes, bytes);
        Subtract(m_OverheadBytes, overhead);
        m_AllocationCount.store(m_AllocationCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }

    const char* m_Name;
    int m_Identifier;
    std::atomic<size_t> m_UsedBytes{0};
    std::atomic<size_t> m_ReservedBytes{0};
    std::atomic<size_t> m_OverheadBytes{0};
    std::atomic<size_t> m_PeakUsedBytes{0};
    std::atomic<int> m_AllocationCount{0};
};
