#pragma once
// The layout of a TLSF range and its allocation and release paths. The
// public tlsf_* functions (Tlsf.cpp) are built on these, and the pool heap
// includes this header so that its hot paths inline them instead of paying
// a call and a second round of argument checks per block.
//
// Layout of a range:
//   [0, 3188)     control structure; its first 16 bytes are the null block
//   3184          first block (its previous-physical word overlaps the
//                 control structure's last word)
//   ...           blocks, each addressed by its header:
//                   +0 previous physical block (valid while that one is free)
//                   +4 size of the payload | kFreeBit | kPreviousFreeBit
//                   +8 payload; while free its first two words are the links
//   bytes - 8     sentinel: size 0, used, its previous block free at start
// A block's successor starts 4 bytes before the end of its payload, so a used
// block costs one word. Offsets are 32-bit and relative to the range start;
// offset 0 is the null block, which ends every free list.
//
// The whole range is poisoned for AddressSanitizer except the payloads of
// used blocks; every function touching headers is therefore unsanitized, and
// in that build not forced inline (an unsanitized body cannot be inlined into
// a sanitized caller).
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Memory/PoisonMemory.h"
#include "Runtime/Core/Memory/Tlsf.h"

#if VORNA_ADDRESS_SANITIZER
#define VORNA_TLSF_INLINE VORNA_NO_SANITIZE_ADDRESS inline
#else
#define VORNA_TLSF_INLINE inline __attribute__((always_inline))
#endif

namespace TlsfDetail
{
constexpr uint32_t kFreeBit = 1;
constexpr uint32_t kPreviousFreeBit = 2;
constexpr uint32_t kFlagMask = kFreeBit | kPreviousFreeBit;

constexpr int kSecondLevelShift = 5;
constexpr int kSecondLevelCount = 1 << kSecondLevelShift;    // 32 lists per class
constexpr int kFirstLevelShift = kSecondLevelShift + 2;      // alignment 4 = 2 bits
constexpr int kFirstLevelCount = 30 - kFirstLevelShift + 1;  // 24 classes
constexpr uint32_t kSmallBlockSize = 1u << kFirstLevelShift;  // 128
constexpr uint32_t kListCount = uint32_t(kFirstLevelCount) * kSecondLevelCount;
constexpr uint32_t kNullBlock = 0;
constexpr uint32_t kFirstBlock = kTlsfControlSize - 4;
constexpr uint32_t kHeaderOverhead = 4;  // the size word of a used block
constexpr uint32_t kPayloadOffset = 8;
constexpr uint32_t kSplitMinimum = 16;  // a whole header must remain

struct BlockHeader
{
    uint32_t previousPhysical;
    uint32_t size;
    uint32_t nextFree;
    uint32_t previousFree;
};

struct Control
{
    // The null block's previous-physical word has no use as a link; it holds
    // the byte count of the range so that tlsf_verify can bound its walks.
    // Its next-free word stays 0 (itself); its previous-free word takes the
    // unconditional link writes at the ends of lists.
    BlockHeader nullBlock;
    uint32_t firstLevelBitmap;
    uint32_t secondLevelBitmap[kFirstLevelCount];
    // List (f, s) is lists[f * 32 + s]: one index serves both bitmaps
    // (f = index >> 5, s = index & 31) and the head.
    uint32_t lists[kListCount];
};
static_assert(sizeof(Control) == kTlsfControlSize, "the control structure keeps its 32-bit size");
static_assert(kFirstLevelCount == 24);

// Written with ^ so that the compiler folds it to a single bsr.
inline int HighestBit(uint32_t value)
{
    return 31 ^ __builtin_clz(value);
}
inline int LowestBit(uint32_t value)
{
    return __builtin_ctz(value);
}

inline char* Base(Control* control)
{
    return reinterpret_cast<char*>(control);
}
inline BlockHeader* BlockAt(Control* control, uint32_t offset)
{
    return reinterpret_cast<BlockHeader*>(Base(control) + offset);
}
inline uint32_t OffsetOf(Control* control, const BlockHeader* block)
{
    return uint32_t(reinterpret_cast<const char*>(block) - Base(control));
}
inline char* PayloadOf(BlockHeader* block)
{
    return reinterpret_cast<char*>(block) + kPayloadOffset;
}
inline BlockHeader* BlockOfPayload(const void* payload)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(payload)) - kPayloadOffset);
}

// --- Size classes ---

// How far a size is shifted to give its second-level list: sizes below 128
// fall in class 0 at a 4-byte granularity, larger ones in 32 lists per power
// of two. Branch-free: sizes either side of 128 are equally common.
inline uint32_t ListShift(uint32_t size)
{
    const int shift = HighestBit(size | 1) - kSecondLevelShift;
    return uint32_t(shift > 2 ? shift : 2);
}

// f * 32 + s for the list (f, s) holding blocks of this size. For sizes of
// 128 or more, f = h - 6 and s = (size >> (h - 5)) ^ 32, which is
// (h - 7) * 32 + (size >> (h - 5)) once the implicit top bit is folded in;
// below 128 it is size / 4.
inline uint32_t ListIndex(uint32_t size)
{
    const uint32_t shift = ListShift(size);
    return ((shift - 2) << kSecondLevelShift) + (size >> shift);
}

// The list a free block goes into. Only a whole pool of the largest size
// (2^30 bytes) maps one past the last class; it joins the last list, whose
// other blocks are all smaller, so a search that reaches that list still
// finds a block large enough.
inline uint32_t FreeListIndex(uint32_t size)
{
    const uint32_t index = ListIndex(size);
    return index < kListCount ? index : kListCount - 1;
}

// Two sizes, small no larger than large, share a list when they agree on
// every bit from large's list shift up.
inline bool SameList(uint32_t small, uint32_t large, uint32_t largeShift)
{
    return ((small ^ large) >> largeShift) == 0;
}

// The list to search for a (4-byte aligned) request: rounded up to the next
// list boundary first, so that any block of the found list is large enough
// and no list ever needs to be searched. Below 128 the rounding adds 3,
// which a multiple of 4 absorbs.
inline uint32_t SearchIndex(uint32_t size)
{
    return ListIndex(size + (1u << ListShift(size)) - 1);
}

// 0 for a request that cannot be served, else the payload size to look for.
inline uint32_t AdjustRequest(size_t size)
{
    if (size - 1 >= kTlsfMaximumBlockSize - 1)
        return 0;  // 0, or 2^30 and above
    const uint32_t aligned = uint32_t((size + 3) & ~size_t(3));
    return aligned < kTlsfMinimumBlockSize ? uint32_t(kTlsfMinimumBlockSize) : aligned;
}

// --- Free lists ---

VORNA_TLSF_INLINE void SetListBits(Control* control, uint32_t index)
{
    control->firstLevelBitmap |= 1u << (index >> kSecondLevelShift);
    control->secondLevelBitmap[index >> kSecondLevelShift] |= 1u << (index & (kSecondLevelCount - 1));
}

// Takes a list's head off; next is the head's successor.
VORNA_TLSF_INLINE void RemoveHead(Control* control, uint32_t next, uint32_t index)
{
    control->lists[index] = next;
    if (next != kNullBlock)
    {
        BlockAt(control, next)->previousFree = kNullBlock;
        return;
    }
    const uint32_t first = index >> kSecondLevelShift;
    control->secondLevelBitmap[first] &= ~(1u << (index & (kSecondLevelCount - 1)));
    if (control->secondLevelBitmap[first] == 0)
        control->firstLevelBitmap &= ~(1u << first);
}

// Only a list's first block has no predecessor: offset 0 is the null block,
// never a real one. A block inside a list is unlinked without knowing which
// list it is in.
//
// Links into a successor are written without asking whether there is one:
// the end of a list is the null block, whose previous-free word nothing
// reads, so a write there costs less than a branch that mispredicts.
VORNA_TLSF_INLINE void RemoveFree(Control* control, BlockHeader* block, uint32_t index)
{
    const uint32_t previous = block->previousFree;
    const uint32_t next = block->nextFree;
    if (previous != kNullBlock)
    {
        BlockAt(control, previous)->nextFree = next;
        BlockAt(control, next)->previousFree = previous;
        return;
    }
    RemoveHead(control, next, index);
}

VORNA_TLSF_INLINE void InsertFree(Control* control, BlockHeader* block, uint32_t index)
{
    const uint32_t offset = OffsetOf(control, block);
    const uint32_t current = control->lists[index];
    block->nextFree = current;
    block->previousFree = kNullBlock;
    BlockAt(control, current)->previousFree = offset;
    control->lists[index] = offset;
    SetListBits(control, index);
}

// Puts block where the head of its list was, in one step: the same lists as
// removing the head and inserting block at the front, without touching the
// bitmaps. Splits and merges whose result stays in the list of the block it
// came from (the common case for the large free block) take this path. The
// head's link is read before block's are written: they may be one block.
VORNA_TLSF_INLINE void ReplaceHead(Control* control, const BlockHeader* head, BlockHeader* block, uint32_t index)
{
    const uint32_t offset = OffsetOf(control, block);
    const uint32_t next = head->nextFree;
    block->nextFree = next;
    block->previousFree = kNullBlock;
    BlockAt(control, next)->previousFree = offset;
    control->lists[index] = offset;
}

// Takes a free neighbour of size bytes out of its list on the way into a
// merge of merged bytes, unless it is the last one to go, heads its list and
// the merged block belongs to the same list; then it is left for ReplaceHead
// and true is returned. Only a head needs its list worked out.
VORNA_TLSF_INLINE bool RemoveForMerge(Control* control, BlockHeader* block, uint32_t size, bool last,
                                      uint32_t merged, uint32_t mergedShift)
{
    const uint32_t previous = block->previousFree;
    const uint32_t next = block->nextFree;
    if (previous != kNullBlock)
    {
        BlockAt(control, previous)->nextFree = next;
        BlockAt(control, next)->previousFree = previous;
        return false;
    }
    if (last && SameList(size, merged, mergedShift))
        return true;
    RemoveHead(control, next, ListIndex(size));
    return false;
}

// --- Allocation and release ---

// The pool heap works out the adjusted size and the list to search while
// rounding its request (PoolRequest); tlsf_allocate from the request alone.
// index is f * 32 + s of the first list whose blocks all hold adjusted bytes,
// and may lie past the last list.
VORNA_TLSF_INLINE void* AllocateSearched(Control* control, uint32_t adjusted, uint32_t index)
{
    uint32_t first = index >> kSecondLevelShift;
    if (__builtin_expect(first >= uint32_t(kFirstLevelCount), 0))
        return nullptr;
    uint32_t secondMap = control->secondLevelBitmap[first] & (~0u << (index & (kSecondLevelCount - 1)));
    if (secondMap == 0)
    {
        const uint32_t firstMap = control->firstLevelBitmap & (~0u << (first + 1));
        if (__builtin_expect(firstMap == 0, 0))
            return nullptr;
        first = uint32_t(LowestBit(firstMap));
        secondMap = control->secondLevelBitmap[first];
    }
    index = (first << kSecondLevelShift) | uint32_t(LowestBit(secondMap));

    // The head of the found list: free, so its predecessor is used.
    const uint32_t offset = control->lists[index];
    BlockHeader* block = BlockAt(control, offset);
    const uint32_t word = block->size;
    const uint32_t blockSize = word & ~kFlagMask;
    if (blockSize >= adjusted + kSplitMinimum)
    {
        // The remainder starts after the first adjusted bytes. It is free, its
        // predecessor (this block) is about to be used, and its successor
        // already records a free predecessor.
        const uint32_t remainderOffset = offset + kHeaderOverhead + adjusted;
        const uint32_t remainderSize = blockSize - adjusted - kHeaderOverhead;
        BlockHeader* remainder = BlockAt(control, remainderOffset);
        remainder->size = remainderSize | kFreeBit;
        BlockAt(control, remainderOffset + kHeaderOverhead + remainderSize)->previousPhysical = remainderOffset;
        // The found list's class gives blockSize's list shift without a scan.
        const uint32_t shift = first > 1 ? first + 1 : 2;
        if (SameList(remainderSize, blockSize, shift))
        {
            ReplaceHead(control, block, remainder, index);
        }
        else
        {
            RemoveHead(control, block->nextFree, index);
            InsertFree(control, remainder, ListIndex(remainderSize));
        }
        block->size = adjusted | (word & kPreviousFreeBit);
    }
    else
    {
        RemoveHead(control, block->nextFree, index);
        BlockAt(control, offset + kHeaderOverhead + blockSize)->size &= ~kPreviousFreeBit;
        block->size = word & ~kFreeBit;
    }
    UnpoisonMemory(PayloadOf(block), block->size & ~kFlagMask);
    return PayloadOf(block);
}

VORNA_TLSF_INLINE void* Allocate(Control* control, size_t request)
{
    const uint32_t adjusted = AdjustRequest(request);
    if (__builtin_expect(adjusted == 0, 0))
        return nullptr;
    return AllocateSearched(control, adjusted, SearchIndex(adjusted));
}

// Merges with free neighbours first, then writes the merged block once.
VORNA_TLSF_INLINE void Release(Control* control, void* pointer)
{
    BlockHeader* block = BlockOfPayload(pointer);
    const uint32_t word = block->size;
    const uint32_t size = word & ~kFlagMask;
    PoisonMemory(pointer, size);

    uint32_t offset = OffsetOf(control, block);
    BlockHeader* next = BlockAt(control, offset + kHeaderOverhead + size);
    const uint32_t nextWord = next->size;
    const uint32_t nextSize = nextWord & ~kFlagMask;
    const bool mergeNext = (nextWord & kFreeBit) != 0;
    const bool mergePrevious = (word & kPreviousFreeBit) != 0;
    uint32_t merged = size + (mergeNext ? nextSize + kHeaderOverhead : 0);
    BlockHeader* previous = nullptr;
    uint32_t previousSize = 0;
    uint32_t flags = word & kPreviousFreeBit;
    if (mergePrevious)
    {
        previous = BlockAt(control, block->previousPhysical);
        const uint32_t previousWord = previous->size;
        previousSize = previousWord & ~kFlagMask;
        flags = previousWord & kPreviousFreeBit;
        merged += previousSize + kHeaderOverhead;
    }
    const uint32_t shift = ListShift(merged);
    uint32_t index = ((shift - 2) << kSecondLevelShift) + (merged >> shift);
    index = index < kListCount ? index : kListCount - 1;  // as FreeListIndex

    BlockHeader* replaced = nullptr;  // a neighbour still heading the merged block's list
    if (mergePrevious)
    {
        if (RemoveForMerge(control, previous, previousSize, !mergeNext, merged, shift))
            replaced = previous;
        offset = block->previousPhysical;
        block = previous;
    }
    if (mergeNext && RemoveForMerge(control, next, nextSize, true, merged, shift))
        replaced = next;

    block->size = merged | kFreeBit | flags;
    BlockHeader* after = BlockAt(control, offset + kHeaderOverhead + merged);
    after->previousPhysical = offset;
    after->size |= kPreviousFreeBit;
    if (replaced)
        ReplaceHead(control, replaced, block, index);
    else
        InsertFree(control, block, index);
}

VORNA_TLSF_INLINE uint32_t PayloadSize(const void* pointer)
{
    return BlockOfPayload(pointer)->size & ~kFlagMask;
}
}  // namespace TlsfDetail
