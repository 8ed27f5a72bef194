#pragma once
// StableQueue: a double-ended queue of trivially copyable items that never
// move once appended, stored in chunks of kChunkItems. It does what the
// threaded-load queue needs of std::deque (append at the back, remove at
// either end, walk front to back), with chunks large enough that a walk over
// a whole scene's entries streams through memory: std::deque's 512-byte
// blocks are scattered between the objects a load allocates in between, so
// each block of 21 entries was a fresh cache and TLB miss, and every 21st
// append a heap allocation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

template <class T, size_t kChunkItems = 2048>
class StableQueue
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "items are copied and dropped without constructors or destructors");
    static_assert((kChunkItems & (kChunkItems - 1)) == 0, "a power of two keeps indexing to a shift and a mask");

    using Chunk = std::unique_ptr<T[]>;

public:
    StableQueue() = default;
    StableQueue(const StableQueue&) = delete;
    StableQueue& operator=(const StableQueue&) = delete;

    bool empty() const { return m_Begin == m_End; }
    size_t size() const { return m_End - m_Begin; }

    T& front() { return At(m_Begin); }
    T& back() { return At(m_End - 1); }

    /// Appends item; the reference stays valid until the item is removed.
    T& push_back(const T& item)
    {
        if (m_End == m_Chunks.size() * kChunkItems)
            m_Chunks.push_back(Chunk(new T[kChunkItems]));
        T& slot = At(m_End++);
        slot = item;
        return slot;
    }

    void pop_front()
    {
        if (++m_Begin == m_End)
        {
            // Empty again: start over at the first chunk and keep it for the
            // next load.
            m_Begin = m_End = 0;
            if (m_Chunks.size() > 1)
                m_Chunks.resize(1);
            return;
        }
        if (m_Begin == kChunkItems)
        {
            m_Chunks.erase(m_Chunks.begin());
            m_Begin -= kChunkItems;
            m_End -= kChunkItems;
        }
    }

    void pop_back()
    {
        if (--m_End == m_Begin)
        {
            m_Begin = m_End = 0;
            if (m_Chunks.size() > 1)
                m_Chunks.resize(1);
            return;
        }
        // Keep one spare chunk past the end, drop any further.
        const size_t usedChunks = (m_End + kChunkItems - 1) / kChunkItems;
        if (m_Chunks.size() > usedChunks + 1)
            m_Chunks.resize(usedChunks + 1);
    }

    /// Removes every item and releases all chunks but the first.
    void clear()
    {
        m_Begin = m_End = 0;
        if (m_Chunks.size() > 1)
            m_Chunks.resize(1);
    }

    /// Calls f(T&) for every item, front to back, a chunk at a time.
    template <class F>
    void ForEach(F&& f)
    {
        size_t index = m_Begin;
        while (index < m_End)
        {
            T* chunk = m_Chunks[index / kChunkItems].get();
            const size_t chunkEnd = (index / kChunkItems + 1) * kChunkItems;
            const size_t stop = chunkEnd < m_End ? chunkEnd : m_End;
            for (size_t i = index % kChunkItems, n = stop - index + i; i < n; ++i)
                f(chunk[i]);
            index = stop;
        }
    }

private:
    T& At(size_t index) { return m_Chunks[index / kChunkItems][index % kChunkItems]; }

    std::vector<Chunk> m_Chunks;
    size_t m_Begin = 0;  // index of the front item, counted from the first chunk's start
    size_t m_End = 0;    // one past the back item
};
