#include "Runtime/Serialize/CopyAndBlob/BlobWriteTransfer.h"

#include <algorithm>
#include <bit>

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

void BlobWriteTransfer::Store(size_t position, uint64_t bits, size_t size)
{
    // A walk that writes more than its size pass counted, or an output the
    // memory manager could not grow, must not write outside the array.
    if (!GrowOutput(position + size))
        return;
    const bool bigEndian = (std::endian::native == std::endian::big) != m_ByteSwap;
    uint8_t* bytes = m_Output.data() + position;
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(bits >> (8 * (bigEndian ? size - 1 - i : i)));
}

void BlobWriteTransfer::WriteDistance(size_t slotPosition, int64_t distance)
{
    // Sign-extended in 8-byte slots: a shared target before its slot has a
    // negative distance, which a reader of the 8-byte slot must see as
    // negative. Swapped, the high word comes first, as for any 64-bit value.
    if (GetOffsetPtrSize() == 8)
        Store(slotPosition, uint64_t(distance), 8);
    else
        Store(slotPosition, uint32_t(int32_t(distance)), 4);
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

void BlobWriteTransfer::AlignField(size_t alignment)
{
    Block& top = m_Blocks.back();
    top.writePosition = blob_detail::RoundUp(top.offset + top.writePosition, alignment) - top.offset;
    m_RecordAlignment = std::max(m_RecordAlignment, alignment);
}

void BlobWriteTransfer::WriteValueBits(uint64_t bits, size_t size, const void* source)
{
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return;
    const bool pushed = m_BeginBlock;
    // A target value is not a field of the record holding its slot.
    const size_t outerAlignment = m_RecordAlignment;
    if (pushed)
        Push(size, source, size);
    if (m_Blocks.empty())
        return;  // a value outside any record: nowhere to put it
    AlignField(size);
    Block& top = m_Blocks.back();
    Store(top.offset + top.writePosition, bits, size);
    top.writePosition += size;
    if (pushed)
    {
        PopBlock();
        m_RecordAlignment = outerAlignment;
    }
}

bool BlobWriteTransfer::BeginStructure(size_t size, const void* source)
{
    const bool pushed = m_BeginBlock;
    if (pushed)
        Push(size, source, blob_detail::kRecordAlignment);
    if (!m_Blocks.empty())
    {
        Block& top = m_Blocks.back();
        top.writePosition =
            blob_detail::RoundUp(top.offset + top.writePosition, blob_detail::kRecordAlignment) - top.offset;
    }
    m_RecordAlignment = 1;
    return pushed;
}

void BlobWriteTransfer::EndStructure(bool pushed, size_t outerAlignment)
{
    const size_t alignment = m_RecordAlignment;
    if (!m_Blocks.empty())
    {
        // The record's tail padding, as the compiler adds it.
        Block& top = m_Blocks.back();
        top.writePosition = blob_detail::RoundUp(top.offset + top.writePosition, alignment) - top.offset;
    }
    if (pushed)
    {
        PopBlock();
        m_RecordAlignment = outerAlignment;
    }
    else
        m_RecordAlignment = std::max(outerAlignment, alignment);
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
    AlignField(blob_detail::kSlotAlignment);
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
