#pragma once
// A decoded payload in 102,400-byte blocks. Each block is allocated when the
// first byte lands in it, so a hostile size in a header reserves no payload
// memory that never arrives. A payload of unknown size grows its array of
// block addresses; an outgrown array is kept until the end, so an array
// handed to the persistent manager stays valid (blocks never move, and its
// prefix stays right).
//
// One thread writes; others may read bytes that were published to them
// (through an acquire of a size the writer released after Write).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class PayloadBlocks
{
public:
    static constexpr size_t kBlockSize = 102400;
    /// Slots for the largest payload a 32-bit size can describe.
    static constexpr size_t kMaxSlotCount = size_t(0xFFFFFFFFu) / kBlockSize + 1;

    PayloadBlocks() = default;
    ~PayloadBlocks();
    PayloadBlocks(const PayloadBlocks&) = delete;
    PayloadBlocks& operator=(const PayloadBlocks&) = delete;

    /// Makes the array for a payload of size bytes (size / 102,400 + 1
    /// slots). Prints the array message and returns false when it cannot.
    [[nodiscard]] bool Reserve(size_t size);
    /// Makes a small array that grows with the writes, up to kMaxSlotCount.
    [[nodiscard]] bool ReserveGrowing();
    bool IsReserved() const { return Slots() != nullptr; }

    /// Copies bytes to [position, position + length), allocating blocks on
    /// the way. Prints the block message and returns false when a block
    /// cannot be had or the range passes the array.
    [[nodiscard]] bool Write(size_t position, const uint8_t* bytes, size_t length);
    /// Copies out of blocks that were written; false for a range that was not.
    [[nodiscard]] bool Read(size_t position, uint8_t* out, size_t length) const;

    /// Visits [position, position + length) block piece by block piece.
    template <class Visitor>
    bool ForEachPiece(size_t position, size_t length, Visitor&& visit) const
    {
        while (length > 0)
        {
            const size_t index = position / kBlockSize;
            const size_t within = position % kBlockSize;
            if (index >= SlotCount() || !Slots()[index])
                return false;
            const size_t piece = length < kBlockSize - within ? length : kBlockSize - within;
            visit(Slots()[index] + within, piece);
            position += piece;
            length -= piece;
        }
        return true;
    }

    /// The block addresses, for readers that take the blocks as they are.
    const uint8_t* const* Array() const { return Slots(); }
    size_t SlotCount() const { return m_SlotCount.load(std::memory_order_acquire); }
    /// Blocks allocated so far.
    size_t AllocatedBlockCount() const { return m_Allocated; }

private:
    uint8_t** Slots() const { return m_Slots.load(std::memory_order_acquire); }
    bool AllocateSlots(size_t count);

    std::atomic<uint8_t**> m_Slots{nullptr};
    std::atomic<size_t> m_SlotCount{0};
    std::vector<uint8_t**> m_Outgrown;
    bool m_Growing = false;
    size_t m_Allocated = 0;
};
