#include "Runtime/Serialize/CopyAndBlob/BlobWriteTransfer.h"

#include <algorithm>

#include "Runtime/Serialize/Transfer/ByteOrder.h"

BlobWriteTransfer::BlobWriteTransfer(dynamic_array<uint8_t>& output, int32_t buildTarget)
    : TransferBase(0),
      m_Output(output),
      m_BuildTarget(buildTarget),
      m_Wide(IsWideBlobBuildTarget(buildTarget)),
      m_Blocks(kMemSerialization)
{
}

// --- Output ---

bool BlobWriteTransfer::GrowOutput(size_t size)
{
    if (size <= m_Output.size())
        return true;
    // Doubling keeps a blob of many small blocks linear to build.
    if (size > m_Output.capacity())
        m_Output.Reserve(std::max(size, m_Output.capacity() * 2));
    m_Output.Resize(size);  // zero-filled
    return m_Output.size() == size;
}

void BlobWriteTransfer::Store32(size_t position, uint32_t bits)
{
    // A walk that writes more than its size pass counted, or an output the
    // memory manager could not grow, must not write outside the array.
    if (!GrowOutput(position + 4))
        return;
    std::memcpy(m_Output.data() + position, &bits, 4);
}

void BlobWriteTransfer::WriteDistance(size_t slotPosition, int64_t distance)
{
    if (GetOffsetPtrSize() == 8)
    {
        // Sign-extended: a shared target before its slot has a negative
        // distance, which a reader of the 8-byte slot must see as negative.
        const uint32_t low = uint32_t(uint64_t(distance));
        const uint32_t high = uint32_t(uint64_t(distance) >> 32);
        if (m_ByteSwap)
        {
            Store32(slotPosition, byte_order::SwapBytes(high));
            Store32(slotPosition + 4, byte_order::SwapBytes(low));
        }
        else
        {
            Store32(slotPosition, low);
            Store32(slotPosition + 4, high);
        }
    }
    else
    {
        const uint32_t word = uint32_t(int32_t(distance));
        Store32(slotPosition, m_ByteSwap ? byte_order::SwapBytes(word) : word);
    }
}

// --- Blocks ---

void BlobWriteTransfer::Push(size_t size, const void* source, size_t alignment)
{
    const size_t offset = blob_detail::RoundUp(m_Output.size(), alignment);
    m_Blocks.PushBack(Block{offset, 0, source, size});
    GrowOutput(offset + size);
    m_BeginBlock = false;
}

void BlobWriteTransfer::PopBlock()
{
    if (!m_Blocks.empty())
        m_Blocks.PopBack();
}

void BlobWriteTransfer::WriteValueBits(uint32_t bits, const void* source)
{
    const bool pushed = m_BeginBlock;
    if (pushed)
        Push(4, source, 4);
    if (m_Blocks.empty())
        return;  // a value outside any record: nowhere to put it
    Block& top = m_Blocks.back();
    top.writePosition = blob_detail::RoundUp(top.offset + top.writePosition, 4) - top.offset;
    Store32(top.offset + top.writePosition, m_ByteSwap ? byte_order::SwapBytes(bits) : bits);
    top.writePosition += 4;
    if (pushed)
        PopBlock();
}

bool BlobWriteTransfer::BeginStructure(size_t size, const void* source)
{
    const bool pushed = m_BeginBlock;
    if (pushed)
        Push(size, source, 16);
    if (!m_Blocks.empty())
    {
        Block& top = m_Blocks.back();
        top.writePosition = blob_detail::RoundUp(top.offset + top.writePosition, 16) - top.offset;
    }
    return pushed;
}

// --- Offset pointers ---

void BlobWriteTransfer::BeginOffsetPtr(bool nonNull, OffsetPtrRecord* record, size_t alignment)
{
    // A non-null target opens a block of its own, at exactly targetPosition.
    m_BeginBlock = nonNull;
    if (m_Blocks.empty())
    {
        if (record)
            *record = OffsetPtrRecord{kNoTarget, kNoTarget, kNoTarget};
        return;  // a pointer outside any record has no slot
    }
    Block& top = m_Blocks.back();
    const size_t sizeBefore = m_Output.size();
    const size_t targetPosition = blob_detail::RoundUp(sizeBefore, alignment);
    const size_t slotPosition = top.offset + top.writePosition;
    WriteDistance(slotPosition, nonNull ? int64_t(targetPosition) - int64_t(slotPosition) : 0);
    if (record)
        *record = nonNull ? OffsetPtrRecord{slotPosition, targetPosition, sizeBefore}
                          : OffsetPtrRecord{kNoTarget, kNoTarget, kNoTarget};
    top.writePosition += GetOffsetPtrSize();
}

bool BlobWriteTransfer::IsFinalRange(size_t position, size_t length, const OffsetPtrRecord& record) const
{
    const size_t end = position + length;
    // The slot itself is about to change.
    if (position < record.slotPosition + GetOffsetPtrSize() && record.slotPosition < end)
        return false;
    // So are the fields of the open records not written yet (zeros now).
    for (const Block& block : m_Blocks)
    {
        const size_t pendingBegin = block.offset + block.writePosition;
        const size_t pendingEnd = block.offset + block.size;
        if (position < pendingEnd && pendingBegin < end)
            return false;
    }
    return true;
}

void BlobWriteTransfer::EndOffsetPtr(const OffsetPtrRecord& record, size_t step)
{
    if (!m_Sharing || record.targetPosition == kNoTarget || step == 0)
        return;
    if (record.targetPosition >= m_Output.size())
        return;
    const uint8_t* bytes = m_Output.data();
    const size_t length = m_Output.size() - record.targetPosition;
    // A candidate must lie wholly in what stays when the target is dropped.
    for (size_t candidate = 0; candidate < record.targetPosition && candidate + length <= record.sizeBefore;
         candidate += step)
    {
        if (std::memcmp(bytes + candidate, bytes + record.targetPosition, length) != 0)
            continue;
        if (!IsFinalRange(candidate, length, record))
            continue;
        WriteDistance(record.slotPosition, int64_t(candidate) - int64_t(record.slotPosition));
        m_Output.Resize(record.sizeBefore);
        return;
    }
}
