#pragma once
// How the four transfer kinds and the blob writer treat the record
// conventions of Records.h. A record's walk is written once:
//
//     template <class TransferFunction> void Transfer(TransferFunction& t)
//     {
//         t.Transfer(m_Pose, "m_Pose");                        // xform
//         t.Transfer(m_Node, "m_Node");                        // OffsetPtr<Node>
//         t.Transfer(m_Muscles, "m_Muscles");                  // staticvector
//         kelvora::TransferBlobArray(t, m_IDCount, m_ID, "m_ID");  // counted array
//     }
//
//   type tree   "OffsetPtr" holding "data" (the target's type); a counted
//               array "vector" holding "Array" ("size", "data");
//               "staticvector" holding "Array" ("size", "data"); "float4"
//               with "x".."w"; "xform" with "t", "q", "s"
//   write       an OffsetPtr as its target's fields, inline (a null one is
//               first given a default target from the transfer allocator);
//               a counted array as its count, then the elements; a
//               staticvector as N, then N elements
//   read        targets and elements allocated from the transfer allocator
//               at their alignment and constructed with their defaults (plain
//               values left unset until read); a staticvector reads
//               min(count, N) elements and skips the rest
//   remap       nothing: records hold no object references
//   blob        BlobWriteTransfer's own routines (values, records at 16,
//               offset pointers, counted arrays of values)
//
// The transfer allocator is the allocator that a TransferAllocatorScope on
// the calling thread names: the owner of a constant opens one around its
// transfer (TransferConstant does). A read without one cannot place its
// targets: it logs an error, reads the bytes into a scratch record so that
// the fields behind stay in step, and leaves the pointer null; a write
// stores a default record for a null pointer without linking one.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "Runtime/AnimationRuntime/Memory/Allocator.h"
#include "Runtime/AnimationRuntime/Memory/Records.h"
#include "Runtime/Serialize/CopyAndBlob/BlobWriteTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/SerializeTraits.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"

namespace kelvora
{
namespace memory
{
/// Names the transfer allocator of this thread while it lives; scopes nest.
class TransferAllocatorScope
{
public:
    explicit TransferAllocatorScope(Allocator* allocator);
    ~TransferAllocatorScope();
    TransferAllocatorScope(const TransferAllocatorScope&) = delete;
    TransferAllocatorScope& operator=(const TransferAllocatorScope&) = delete;

private:
    Allocator* m_Previous;
};

/// The innermost scope's allocator on this thread; null outside any.
Allocator* GetTransferAllocator();
}  // namespace memory

namespace record_detail
{
template <class TransferFunction>
inline constexpr bool kIsBlob =
    std::is_same_v<TransferFunction, BlobWriteTransfer> || std::is_same_v<TransferFunction, BlobSizeTransfer>;

/// The stored-data texts, one place for all record reads.
void ReportNoTransferAllocator(const char* what);
void ReportOutOfMemory(const char* what, size_t bytes);
/// Whether a constant's stored byte size is one the bytes left to read can
/// expand to in memory (at most kMaxMemoryPerStoredByte times them, plus a
/// block); logs an error naming the constant when not.
bool IsPlausibleConstantSize(uint32_t size, size_t bytesLeft, uint32_t blockSize, const char* name);
inline constexpr size_t kMaxMemoryPerStoredByte = 64;

/// count Ts at T's alignment from the transfer allocator; null when there
/// is none, the byte size overflows or the allocator is out of memory.
template <class T>
T* AllocateElements(uint32_t count, const char* what)
{
    static_assert(std::is_trivially_destructible_v<T>, "records are released with their allocator, never destroyed");
    memory::Allocator* allocator = memory::GetTransferAllocator();
    if (!allocator)
    {
        ReportNoTransferAllocator(what);
        return nullptr;
    }
    size_t bytes = 0;
    if (__builtin_mul_overflow(size_t(count), sizeof(T), &bytes))
    {
        ReportOutOfMemory(what, SIZE_MAX);
        return nullptr;
    }
    void* memory = allocator->Allocate(bytes, alignof(T));
    if (!memory)
        ReportOutOfMemory(what, bytes);
    return static_cast<T*>(memory);
}

/// Plain 32-bit values are left unset until read; everything else gets its
/// defaults.
template <class T>
inline constexpr bool kLeftUnset = std::is_arithmetic_v<T> && sizeof(T) == 4;

template <class T, class TransferFunction>
void TransferElementLayout(TransferFunction& transfer)
{
    // A default element shows the layout; it lies outside the object, so the
    // tree can give its nodes no offset.
    T element{};
    transfer.Transfer(element, "data");
}

/// The N elements of a staticvector after its count: min(count, N) read,
/// the surplus read into a scratch element and dropped, so that every field
/// behind the array is read from its own bytes.
template <class T, uint32_t N>
void ReadStaticVector(staticvector<T, N>& array, BinaryReadTransfer& transfer)
{
    uint32_t count = 0;
    transfer.Transfer(count, "size");
    if (!transfer.GetCachedReader().CheckCount(count, SerializeTraits<T>::kMinBytes))
        return;
    const uint32_t kept = count < N ? count : N;
    for (uint32_t i = 0; i < kept; ++i)
        transfer.Transfer(array.m_Data[i], "data");
    for (uint32_t i = kept; i < count && !transfer.GetCachedReader().HasFailed(); ++i)
    {
        T surplus{};
        transfer.Transfer(surplus, "data");
    }
}
}  // namespace record_detail

/// A counted array: the record's count field and the OffsetPtr to its
/// elements (null for 0), transferred as one field named name.
template <class TransferFunction, class T>
void TransferBlobArray(TransferFunction& transfer, uint32_t& count, OffsetPtr<T>& elements, const char* name)
{
    if constexpr (record_detail::kIsBlob<TransferFunction>)
    {
        // The image keeps the count as a field of its own, then the slot.
        transfer.Transfer(count, name);
        transfer.TransferOffsetArray(elements, count, name);
    }
    else if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        transfer.BeginNode(name, "vector", &elements, 0);
        transfer.BeginArrayNode("Array", "Array", 0);
        record_detail::TransferElementLayout<T>(transfer);
        transfer.EndArrayNode();
        transfer.EndNode();
    }
    else if constexpr (TransferFunction::kIsWriting)
    {
        T* data = elements.Get();
        uint32_t stored = data ? count : 0;
        transfer.Transfer(stored, "size");
        for (uint32_t i = 0; i < stored; ++i)
            transfer.Transfer(data[i], "data");
    }
    else if constexpr (TransferFunction::kIsReading)
    {
        uint32_t stored = 0;
        transfer.Transfer(stored, "size");
        count = 0;
        elements.Set(nullptr);
        // A count the bytes left cannot hold fails the read here, before
        // anything is allocated for it.
        if (stored == 0 || !transfer.GetCachedReader().CheckCount(stored, SerializeTraits<T>::kMinBytes))
            return;
        T* data = record_detail::AllocateElements<T>(stored, name);
        if (!data)
        {
            for (uint32_t i = 0; i < stored && !transfer.GetCachedReader().HasFailed(); ++i)
            {
                T scratch{};
                transfer.Transfer(scratch, "data");
            }
            return;
        }
        if constexpr (!record_detail::kLeftUnset<T>)
        {
            for (uint32_t i = 0; i < stored; ++i)
                new (data + i) T();
        }
        for (uint32_t i = 0; i < stored; ++i)
            transfer.Transfer(data[i], "data");
        count = stored;
        elements.Set(data);
    }
    // Remapping: records hold no object references.
}

/// The loading protocol of a constant whose owner keeps it in constant (null
/// while it has none) and its byte size in byteSize, transferred as
/// sizeName just before the constant: with no constant yet, the allocator
/// reserves the stored size, so that a freshly read constant lands in one
/// block; the transfer allocates everything below from it; binary reads and
/// writes give a missing root a default one (aligned to 16) first.
template <class Root, class TransferFunction>
void TransferConstant(TransferFunction& transfer, memory::ChainedAllocator& allocator, uint32_t& byteSize,
                      const char* sizeName, Root*& constant, const char* name);
}  // namespace kelvora

// --- Traits of the conventions for the four transfer kinds ---

template <class T>
struct SerializeTraits<OffsetPtr<T>>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static const char* TypeName() { return "OffsetPtr"; }
    static constexpr size_t kMinBytes = SerializeTraits<T>::kMinBytes;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences = false;

    template <class TransferFunction>
    static void Transfer(OffsetPtr<T>& pointer, TransferFunction& transfer)
    {
        if constexpr (TransferFunction::kIsBuildingTypeTree)
        {
            if (T* target = pointer.Get())
                transfer.Transfer(*target, "data");
            else
                kelvora::record_detail::TransferElementLayout<T>(transfer);
        }
        else if constexpr (TransferFunction::kIsReading || TransferFunction::kIsWriting)
        {
            T* target = pointer.Get();
            if (!target)
            {
                target = kelvora::record_detail::AllocateElements<T>(1, SerializeTraits<T>::TypeName());
                if (target)
                {
                    new (target) T();
                    pointer.Set(target);
                }
            }
            if (target)
                transfer.Transfer(*target, "data");
            else
            {
                // Keeps the bytes in step; a write stores a default record.
                T scratch{};
                transfer.Transfer(scratch, "data");
            }
        }
    }
};

template <class T, uint32_t N>
struct SerializeTraits<kelvora::staticvector<T, N>>
{
    using Array = kelvora::staticvector<T, N>;
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static const char* TypeName() { return "staticvector"; }
    static constexpr size_t kMinBytes = 4;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences = false;

    template <class TransferFunction>
    static void Transfer(Array& array, TransferFunction& transfer)
    {
        if constexpr (TransferFunction::kIsBuildingTypeTree)
        {
            transfer.BeginArrayNode("Array", "Array", 0);
            kelvora::record_detail::TransferElementLayout<T>(transfer);
            transfer.EndArrayNode();
        }
        else if constexpr (TransferFunction::kIsWriting)
        {
            uint32_t count = N;
            transfer.Transfer(count, "size");
            for (uint32_t i = 0; i < N; ++i)
                transfer.Transfer(array.m_Data[i], "data");
        }
        else if constexpr (TransferFunction::kIsReading)
            kelvora::record_detail::ReadStaticVector(array, transfer);
    }
};

// --- TransferConstant ---

template <class Root, class TransferFunction>
void kelvora::TransferConstant(TransferFunction& transfer, memory::ChainedAllocator& allocator, uint32_t& byteSize,
                               const char* sizeName, Root*& constant, const char* name)
{
    static_assert(std::is_trivially_destructible_v<Root>, "a constant is released with its allocator");
    transfer.Transfer(byteSize, sizeName);
    if (!constant)
    {
        if constexpr (TransferFunction::kIsReading)
        {
            // The stored size is outside input: reserve it only when the
            // bytes left could plausibly expand to it, so that a damaged
            // size cannot ask for gigabytes. The read then still works, in
            // blocks of the block size.
            if (record_detail::IsPlausibleConstantSize(byteSize, transfer.GetCachedReader().BytesRemaining(),
                                                       allocator.GetBlockSize(), name))
                allocator.Reserve(byteSize);
        }
        else
            allocator.Reserve(byteSize);
    }
    memory::TransferAllocatorScope scope(&allocator);
    if constexpr (TransferFunction::kIsReading || TransferFunction::kIsWriting)
    {
        if (!constant)
        {
            if (void* memory = allocator.Allocate(sizeof(Root), alignof(Root) > 16 ? alignof(Root) : 16))
                constant = new (memory) Root();
        }
    }
    if (constant)
        transfer.Transfer(*constant, name);
    else if constexpr (TransferFunction::kIsBuildingTypeTree)
    {
        Root layout{};
        transfer.Transfer(layout, name);
    }
}
