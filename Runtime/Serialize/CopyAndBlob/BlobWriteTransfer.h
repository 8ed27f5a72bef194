#pragma once
// BlobWriteTransfer: the transfer kind that lays a tree of records out as
// one position-independent blob, a contiguous byte array in which every
// OffsetPtr becomes the distance from its slot to its target. The records'
// field walks run over it as over any transfer kind:
//
//     template <class TransferFunction> void Transfer(TransferFunction& t)
//     {
//         t.Transfer(m_Count, "m_Count");         // 32-bit value
//         t.Transfer(m_Flags, "m_Flags");         // 8-bit value
//         t.Transfer(m_Pose, "m_Pose");           // embedded record, at 16
//         t.Transfer(m_Clip, "m_Clip");           // OffsetPtr<Clip>
//         t.TransferOffsetArray(m_Keys, m_Count, "m_Keys");  // counted array
//     }
//
// Layout: the root first; each non-null OffsetPtr target and each array's
// elements in a block of its own, appended behind the current end at the
// target's alignment, so a record and everything it points to end up in
// depth-first order. Records open at 16 bytes (an embedded record too).
// Values are 8, 16, 32 or 64 bits wide (integers, enums, bool, float and
// double) and sit at a multiple of their own size; slots sit at a multiple
// of 4. A record ends at a multiple of the widest value or slot in it, so
// that what follows an embedded record lands where the compiler puts it:
// a blob laid out for the running device is read in place through the
// records' own C++ declarations (embedded records declared 16-aligned, as
// the math types are). A record's block size comes from a size pass
// (BlobSizeTransfer) over the same walk.
//
// Byte order: the running device's, or with swapping the other one, each
// value swapped whole (a double as its 64-bit pattern).
//
// Slots per target: 4 bytes for 32-bit targets, 8 for the 64-bit build
// targets (19, 22, 24, 25) and for the running device (-2), always holding a
// sign-extended 64-bit distance there. With sharing, a finished target whose
// bytes already occur earlier in the blob is dropped and its pointer aimed
// at the earlier copy, which gives negative distances.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/CopyAndBlob/OffsetPtr.h"
#include "Runtime/Serialize/Transfer/TransferBase.h"

namespace blob_detail
{
template <class T>
struct IsOffsetPtr : std::false_type
{
};
template <class T>
struct IsOffsetPtr<OffsetPtr<T>> : std::true_type
{
};

/// What a field of type T is in a blob.
template <class T>
inline constexpr bool kIsBlobValue = std::is_arithmetic_v<T> || std::is_enum_v<T>;

/// Bytes of a value in a blob, which is also its alignment there.
template <class T>
constexpr size_t ValueSize()
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                  "blobs hold 8-, 16-, 32- and 64-bit values");
    return sizeof(T);
}

/// The unsigned integer holding the bits of a value of size bytes.
template <size_t size>
using ValueBits = std::conditional_t<
    size == 1, uint8_t,
    std::conditional_t<size == 2, uint16_t, std::conditional_t<size == 4, uint32_t, uint64_t>>>;

/// Slots hold 32-bit words on every target.
inline constexpr size_t kSlotAlignment = 4;
/// Records open at this alignment.
inline constexpr size_t kRecordAlignment = 16;

/// The alignment of a block holding a T: a value's size, 16 for records.
template <class T>
constexpr size_t BlockAlignment()
{
    if constexpr (kIsBlobValue<T>)
        return ValueSize<T>();
    else
        return kRecordAlignment;
}

constexpr size_t RoundUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Aligning each value to its size is the layout this device's compiler
// gives the records, which is what lets a blob be read in place.
static_assert(alignof(uint16_t) == 2 && alignof(uint32_t) == 4 && alignof(uint64_t) == 8 &&
              alignof(float) == 4 && alignof(double) == 8);
}  // namespace blob_detail

/// Build target number of the running device.
inline constexpr int32_t kBlobBuildTargetRunningDevice = -2;

/// True for the 64-bit build targets, whose offset-pointer slots are 8 bytes.
constexpr bool IsWideBlobBuildTarget(int32_t buildTarget)
{
    return buildTarget == 19 || buildTarget == 22 || buildTarget == 24 || buildTarget == 25;
}

/// The size pass: runs a record's walk and adds up the bytes its own block
/// takes for a target, laid out as BlobWriteTransfer lays it out; OffsetPtr
/// targets are not followed.
class BlobSizeTransfer : public TransferBase
{
public:
    /// wide: 8-byte slots of the 64-bit targets; extended: the running
    /// device's 8-byte slots.
    BlobSizeTransfer(bool wide, bool extended) : TransferBase(0), m_SlotSize(wide || extended ? 8 : 4) {}

    template <class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        if constexpr (blob_detail::IsOffsetPtr<T>::value)
            AddField(m_SlotSize, blob_detail::kSlotAlignment);
        else if constexpr (blob_detail::kIsBlobValue<T>)
            AddField(blob_detail::ValueSize<T>(), blob_detail::ValueSize<T>());
        else
        {
            m_Size = blob_detail::RoundUp(m_Size, blob_detail::kRecordAlignment);
            const size_t outerAlignment = m_Alignment;
            m_Alignment = 1;
            data.Transfer(*this);
            m_Size = blob_detail::RoundUp(m_Size, m_Alignment);
            m_Alignment = outerAlignment > m_Alignment ? outerAlignment : m_Alignment;
        }
    }
    template <class T>
    void TransferOffsetArray(OffsetPtr<T>&, uint32_t, const char*)
    {
        AddField(m_SlotSize, blob_detail::kSlotAlignment);
    }
    void Align() {}

    size_t GetSize() const { return m_Size; }

private:
    void AddField(size_t size, size_t alignment)
    {
        m_Size = blob_detail::RoundUp(m_Size, alignment) + size;
        m_Alignment = alignment > m_Alignment ? alignment : m_Alignment;
    }

    size_t m_SlotSize;
    size_t m_Size = 0;
    size_t m_Alignment = 1;  // of the widest value or slot in the record being sized
};

class BlobWriteTransfer : public TransferBase
{
public:
    /// Marks a record without a target (a null pointer).
    static constexpr size_t kNoTarget = 0xfffff;

    /// Returned by BeginOffsetPtr, handed to EndOffsetPtr.
    struct OffsetPtrRecord
    {
        size_t slotPosition;    // in the output
        size_t targetPosition;  // in the output; kNoTarget for null
        size_t sizeBefore;      // the output's size before the target
    };

    /// output: receives the blob (not owned); start with an empty array.
    BlobWriteTransfer(dynamic_array<uint8_t>& output, int32_t buildTarget);
    BlobWriteTransfer(const BlobWriteTransfer&) = delete;
    BlobWriteTransfer& operator=(const BlobWriteTransfer&) = delete;

    void SetSharing(bool sharing) { m_Sharing = sharing; }
    void SetByteSwap(bool swap) { m_ByteSwap = swap; }
    bool IsSharing() const { return m_Sharing; }
    bool IsByteSwapped() const { return m_ByteSwap; }
    bool IsWide() const { return m_Wide; }
    int32_t GetBuildTarget() const { return m_BuildTarget; }
    /// True for the running device.
    bool UsesExtendedOffsetPtr() const { return m_BuildTarget == kBlobBuildTargetRunningDevice; }
    /// Bytes of one offset-pointer slot.
    size_t GetOffsetPtrSize() const { return m_Wide || UsesExtendedOffsetPtr() ? 8 : 4; }
    void CheckTop() {}

    /// Writes a whole tree: root is transferred as "Base".
    template <class T>
    void TransferRoot(T& root)
    {
        Transfer(root, "Base");
    }

    template <class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        if constexpr (blob_detail::IsOffsetPtr<T>::value)
            TransferOffsetPtr(data, name);
        else if constexpr (blob_detail::kIsBlobValue<T>)
            TransferValue(data);
        else
            TransferStructure(data, name);
    }
    void Align() {}

    /// One value at the next multiple of its size in the top block, in a
    /// block of its own when it is an offset pointer's target.
    template <class T>
    void TransferValue(const T& value)
    {
        constexpr size_t kSize = blob_detail::ValueSize<T>();
        blob_detail::ValueBits<kSize> bits;
        std::memcpy(&bits, &value, kSize);
        WriteValueBits(uint64_t(bits), kSize, &value);
    }

    /// One record at the next 16-byte position of the top block, in a block
    /// of its own when it is an offset pointer's target (or the root).
    template <class T>
    void TransferStructure(T& data, const char* name)
    {
        size_t size = 0;
        if (m_BeginBlock)
        {
            BlobSizeTransfer sizer(m_Wide, UsesExtendedOffsetPtr());
            sizer.Transfer(data, name);
            size = sizer.GetSize();
        }
        const size_t outerAlignment = m_RecordAlignment;
        const bool pushed = BeginStructure(size, &data);
        data.Transfer(*this);
        EndStructure(pushed, outerAlignment);
    }

    /// The slot, then the target (if any) appended as its own block.
    template <class T>
    void TransferOffsetPtr(OffsetPtr<T>& pointer, const char* name)
    {
        constexpr size_t kAlignment = blob_detail::BlockAlignment<T>();
        T* target = pointer.Get();
        OffsetPtrRecord record;
        BeginOffsetPtr(target != nullptr, &record, kAlignment);
        if (target)
            Transfer(*target, "data");
        EndOffsetPtr(record, kAlignment);
    }

    /// A counted array of values: the slot, then count elements in one
    /// block at the elements' alignment (null for 0 elements). The walk
    /// transfers the count itself.
    template <class T>
    void TransferOffsetArray(OffsetPtr<T>& elements, uint32_t count, const char* name)
    {
        static_assert(blob_detail::kIsBlobValue<T>, "counted arrays hold values");
        constexpr size_t kSize = blob_detail::ValueSize<T>();
        T* data = count ? elements.Get() : nullptr;
        OffsetPtrRecord record;
        BeginOffsetPtr(data != nullptr, &record, kSize);
        if (data)
        {
            // The elements are not fields of the record holding the slot.
            const size_t outerAlignment = m_RecordAlignment;
            Push(size_t(count) * kSize, data, kSize);
            for (uint32_t i = 0; i < count; ++i)
                TransferValue(data[i]);
            PopBlock();
            m_RecordAlignment = outerAlignment;
        }
        EndOffsetPtr(record, kSize);
    }

    // --- The layout steps the walks above are made of ---

    /// Opens a block of size bytes at the output's end rounded up to
    /// alignment (a power of two); the output grows zero-filled.
    void Push(size_t size, const void* source, size_t alignment);
    /// Closes the top block.
    void PopBlock();
    /// Writes the slot at the top block's next multiple of 4 (the distance
    /// to where a non-null target will open, at alignment) and fills record
    /// (null: nothing recorded). The walk then transfers the target.
    void BeginOffsetPtr(bool nonNull, OffsetPtrRecord* record, size_t alignment);
    /// With sharing, drops the finished target when its bytes occur earlier
    /// at a multiple of step, and aims the slot there.
    void EndOffsetPtr(const OffsetPtrRecord& record, size_t step);
    /// The value write of TransferValue: the low size bytes (1, 2, 4 or 8)
    /// of bits, at the next multiple of size.
    void WriteValueBits(uint64_t bits, size_t size, const void* source);
    /// Opens the record's block when one is due (true then) and moves the
    /// write position to the next multiple of 16.
    bool BeginStructure(size_t size, const void* source);
    /// Ends the record's fields at a multiple of its widest value or slot
    /// and closes its block if BeginStructure opened one; outerAlignment is
    /// what GetRecordAlignment answered before BeginStructure.
    void EndStructure(bool pushed, size_t outerAlignment);
    /// The widest value or slot so far in the record being written.
    size_t GetRecordAlignment() const { return m_RecordAlignment; }

    /// Open blocks; 0 before and after the root's transfer.
    size_t GetBlockDepth() const { return m_Blocks.size(); }

private:
    struct Block
    {
        size_t offset;         // in the output
        size_t writePosition;  // within the block
        const void* source;
        size_t size;
    };

    bool GrowOutput(size_t size);
    void WriteDistance(size_t slotPosition, int64_t distance);
    /// The low size bytes of bits at position, in the blob's byte order.
    void Store(size_t position, uint64_t bits, size_t size);
    /// Moves the top block's write position to the next multiple of
    /// alignment in the output and counts it towards the record's.
    void AlignField(size_t alignment);
    /// True when sharing the bytes at [position, position + length) with the
    /// target of record leaves them as they are now.
    bool IsFinalRange(size_t position, size_t length, const OffsetPtrRecord& record) const;

    dynamic_array<uint8_t>& m_Output;
    int32_t m_BuildTarget;
    bool m_BeginBlock = true;
    bool m_Sharing = false;
    bool m_Wide;
    bool m_ByteSwap = false;
    size_t m_RecordAlignment = 1;
    dynamic_array<Block> m_Blocks;
};
