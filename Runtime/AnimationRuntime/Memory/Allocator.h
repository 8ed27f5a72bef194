#pragma once
// The allocators behind every record of the animation runtime. Records are
// plain data linked by self-relative offsets, so their memory can come from
// a bump allocator and be released as a whole:
//   ChainedAllocator   a chain of heap blocks, released only all at once by
//                      Reset (the constants of clips, avatars, controllers
//                      and the animator's memory)
//   InPlaceAllocator   pieces of one buffer the caller supplies (short-lived
//                      work buffers of a known total size)
//   KelvoraAllocator   the engine heap under one memory label, piece by piece
//
// No allocator locks: each belongs to one owner and is used by one thread at
// a time.
#include <cstddef>
#include <cstdint>

namespace kelvora::memory
{
class Allocator
{
public:
    virtual ~Allocator() = default;
    /// size bytes aligned to align (a power of two); null when there is no
    /// memory for them.
    virtual void* Allocate(size_t size, size_t align) = 0;
    /// Gives a piece back; what that means depends on the allocator.
    virtual void Deallocate(void* pointer) = 0;
};

class ChainedAllocator final : public Allocator
{
public:
    /// The head of every block; the data start at the first 16-byte
    /// boundary after it.
    struct Block
    {
        Block* next;      // null at the end of the chain
        uint8_t* start;   // first data byte
        size_t capacity;  // data bytes
    };
    /// What one block costs beyond its capacity: the head and the worst
    /// alignment slack before the data.
    static constexpr size_t kBlockOverhead = sizeof(Block) + 15;

    /// blockSize: the capacity of blocks made on demand.
    explicit ChainedAllocator(uint32_t blockSize) : m_BlockSize(blockSize) {}
    ~ChainedAllocator() override { Reset(); }
    ChainedAllocator(const ChainedAllocator&) = delete;
    ChainedAllocator& operator=(const ChainedAllocator&) = delete;

    /// A pointer bump in the current block; a request that does not fit
    /// starts a new block of max(block size, size), leaving the old tail
    /// unused. The first request of an empty chain makes a block of the
    /// block size first, whatever it asks for.
    void* Allocate(size_t size, size_t align) override
    {
        // The bump is inline; a new block, or a bad alignment, is not.
        if (m_Current && align != 0 && (align & (align - 1)) == 0)
        {
            const uintptr_t cursor = reinterpret_cast<uintptr_t>(m_Cursor);
            const uintptr_t end = reinterpret_cast<uintptr_t>(m_Current->start) + m_Current->capacity;
            const uintptr_t piece = (cursor + align - 1) & ~uintptr_t(align - 1);
            if (piece >= cursor && piece <= end && size <= end - piece)
            {
                m_Cursor = reinterpret_cast<uint8_t*>(piece + size);
                return reinterpret_cast<void*>(piece);
            }
        }
        return AllocateInNewBlock(size, align);
    }
    /// Releases nothing: the memory lives until Reset.
    void Deallocate(void*) override {}

    /// Adds one block meant to hold exactly size bytes, so that a constant
    /// of known size lands in one piece: of capacity size on an empty
    /// chain, else of max(block size, size). 0 does nothing, and a failed
    /// block changes nothing.
    void Reserve(size_t size);
    /// Releases every block; the next allocation starts a new chain.
    void Reset();

    uint32_t GetBlockSize() const { return m_BlockSize; }
    const Block* GetFirstBlock() const { return m_First; }
    const Block* GetCurrentBlock() const { return m_Current; }
    /// The next unallocated byte of the current block; null on an empty chain.
    const uint8_t* GetCursor() const { return m_Cursor; }

private:
    /// Allocate's slow part: the chain's first block, or a new block for a
    /// request the current one cannot hold; null for a bad alignment.
    void* AllocateInNewBlock(size_t size, size_t align);
    /// One engine allocation (label Animation, aligned to 16) with its head
    /// filled in and no successor; null when the memory manager has none.
    static Block* NewBlock(size_t capacity);
    /// Links block after the current one (or as the first) and moves there.
    void Append(Block* block);

    Block* m_First = nullptr;
    Block* m_Current = nullptr;
    uint8_t* m_Cursor = nullptr;
    uint32_t m_BlockSize;
};

class InPlaceAllocator final : public Allocator
{
public:
    /// buffer: size bytes, not owned; it must outlive every piece.
    InPlaceAllocator(void* buffer, size_t size)
        : m_Cursor(static_cast<uint8_t*>(buffer)), m_Base(static_cast<uint8_t*>(buffer)), m_Size(size)
    {
    }

    /// Null, cursor unchanged, when the piece would pass the buffer's end.
    void* Allocate(size_t size, size_t align) override;
    void Deallocate(void*) override {}

    const uint8_t* GetCursor() const { return m_Cursor; }
    const uint8_t* GetBase() const { return m_Base; }
    size_t GetSize() const { return m_Size; }

private:
    uint8_t* m_Cursor;
    uint8_t* m_Base;
    size_t m_Size;
};

class KelvoraAllocator final : public Allocator
{
public:
    explicit KelvoraAllocator(int memoryLabel) : m_Label(memoryLabel) {}

    /// An engine allocation under the label.
    void* Allocate(size_t size, size_t align) override;
    /// Releases the piece under the label; null is ignored.
    void Deallocate(void* pointer) override;

    int GetMemoryLabel() const { return m_Label; }

private:
    int m_Label;
};
}  // namespace kelvora::memory
