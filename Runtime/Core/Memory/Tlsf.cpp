#include "Runtime/Core/Memory/Tlsf.h"

#include <cstring>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/PoisonMemory.h"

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
// used blocks; every function touching headers is therefore unsanitized.

namespace
{
constexpr uint32_t kFreeBit = 1;
constexpr uint32_t kPreviousFreeBit = 2;
constexpr uint32_t kFlagMask = kFreeBit | kPreviousFreeBit;

constexpr int kSecondLevelShift = 5;
constexpr int kSecondLevelCount = 1 << kSecondLevelShift;  // 32 lists per class
constexpr int kFirstLevelShift = kSecondLevelShift + 2;    // alignment 4 = 2 bits
constexpr int kFirstLevelCount = 30 - kFirstLevelShift + 1;  // 24 classes
constexpr uint32_t kSmallBlockSize = 1u << kFirstLevelShift;   // 128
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
    BlockHeader nullBlock;
    uint32_t firstLevelBitmap;
    uint32_t secondLevelBitmap[kFirstLevelCount];
    uint32_t lists[kFirstLevelCount][kSecondLevelCount];
};
static_assert(sizeof(Control) == kTlsfControlSize, "the control structure keeps its 32-bit size");
static_assert(kFirstLevelCount == 24);

inline int HighestBit(uint32_t value)
{
    return 31 - __builtin_clz(value);
}
inline int LowestBit(uint32_t value)
{
    return __builtin_ctz(value);
}

inline char* Base(Control* control)
{
    return reinterpret_cast<char*>(control);
}
VORNA_NO_SANITIZE_ADDRESS inline BlockHeader* BlockAt(Control* control, uint32_t offset)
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
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(payload)) -
                                          kPayloadOffset);
}

VORNA_NO_SANITIZE_ADDRESS inline uint32_t SizeOf(const BlockHeader* block)
{
    return block->size & ~kFlagMask;
}
VORNA_NO_SANITIZE_ADDRESS inline void SetSize(BlockHeader* block, uint32_t size)
{
    block->size = size | (block->size & kFlagMask);
}
VORNA_NO_SANITIZE_ADDRESS inline bool IsFree(const BlockHeader* block)
{
    return (block->size & kFreeBit) != 0;
}
VORNA_NO_SANITIZE_ADDRESS inline bool IsPreviousFree(const BlockHeader* block)
{
    return (block->size & kPreviousFreeBit) != 0;
}
VORNA_NO_SANITIZE_ADDRESS inline uint32_t NextOffset(Control* control, const BlockHeader* block)
{
    return OffsetOf(control, block) + kHeaderOverhead + SizeOf(block);
}
VORNA_NO_SANITIZE_ADDRESS inline BlockHeader* NextPhysical(Control* control, const BlockHeader* block)
{
    return BlockAt(control, NextOffset(control, block));
}

// Points the successor's previous-physical word at the block and returns it.
VORNA_NO_SANITIZE_ADDRESS inline BlockHeader* LinkNext(Control* control, BlockHeader* block)
{
    BlockHeader* next = NextPhysical(control, block);
    next->previousPhysical = OffsetOf(control, block);
    return next;
}

VORNA_NO_SANITIZE_ADDRESS void MarkFree(Control* control, BlockHeader* block)
{
    BlockHeader* next = LinkNext(control, block);
    next->size |= kPreviousFreeBit;
    block->size |= kFreeBit;
}

VORNA_NO_SANITIZE_ADDRESS void MarkUsed(Control* control, BlockHeader* block)
{
    BlockHeader* next = NextPhysical(control, block);
    next->size &= ~kPreviousFreeBit;
    block->size &= ~kFreeBit;
}

// --- Size classes ---

// Branch-free: block sizes either side of the small-block limit are equally
// common, so a branch here would mispredict often.
inline void MapInsert(uint32_t size, int& outFirst, int& outSecond)
{
    const bool small = size < kSmallBlockSize;
    const int highest = HighestBit(size | 1);
    const int shift = small ? 2 : highest - kSecondLevelShift;
    outFirst = small ? 0 : highest - (kFirstLevelShift - 1);
    outSecond = int((size >> shift) ^ (small ? 0u : 1u << kSecondLevelShift));
}

// Rounds up to the next list boundary first, so that any block of the found
// list is large enough and no list ever needs to be searched.
inline void MapSearch(uint32_t size, int& outFirst, int& outSecond)
{
    if (size >= (1u << kSecondLevelShift))
        size += (1u << (HighestBit(size) - kSecondLevelShift)) - 1;
    MapInsert(size, outFirst, outSecond);
}

// 0 for a request that cannot be served, else the payload size to look for.
uint32_t AdjustRequest(size_t size)
{
    if (size == 0 || size >= kTlsfMaximumBlockSize)
        return 0;
    const uint32_t aligned = uint32_t((size + 3) & ~size_t(3));
    return aligned < kTlsfMinimumBlockSize ? uint32_t(kTlsfMinimumBlockSize) : aligned;
}

// --- Free lists ---

// Only a list's first block has no predecessor: offset 0 is the null block,
// never a real one.
VORNA_NO_SANITIZE_ADDRESS inline void RemoveFree(Control* control, BlockHeader* block, int first, int second)
{
    const uint32_t previous = block->previousFree;
    const uint32_t next = block->nextFree;
    if (next != kNullBlock)
        BlockAt(control, next)->previousFree = previous;
    if (previous != kNullBlock)
    {
        BlockAt(control, previous)->nextFree = next;
        return;
    }
    control->lists[first][second] = next;
    if (next == kNullBlock)
    {
        control->secondLevelBitmap[first] &= ~(1u << second);
        if (control->secondLevelBitmap[first] == 0)
            control->firstLevelBitmap &= ~(1u << first);
    }
}

VORNA_NO_SANITIZE_ADDRESS inline void InsertFree(Control* control, BlockHeader* block, int first, int second)
{
    const uint32_t offset = OffsetOf(control, block);
    const uint32_t current = control->lists[first][second];
    block->nextFree = current;
    block->previousFree = kNullBlock;
    if (current != kNullBlock)
        BlockAt(control, current)->previousFree = offset;
    control->lists[first][second] = offset;
    control->firstLevelBitmap |= 1u << first;
    control->secondLevelBitmap[first] |= 1u << second;
}

VORNA_NO_SANITIZE_ADDRESS inline void RemoveBlock(Control* control, BlockHeader* block)
{
    int first, second;
    MapInsert(SizeOf(block), first, second);
    RemoveFree(control, block, first, second);
}

VORNA_NO_SANITIZE_ADDRESS inline void InsertBlock(Control* control, BlockHeader* block)
{
    int first, second;
    MapInsert(SizeOf(block), first, second);
    InsertFree(control, block, first, second);
}

// Puts block where the head of its list was, in one step: the same lists as
// removing the head and inserting block at the front, without touching the
// bitmaps. Splits and merges whose result stays in the list of the block it
// came from (the common case for the large free block) take this path.
VORNA_NO_SANITIZE_ADDRESS inline void ReplaceHead(Control* control, const BlockHeader* head, BlockHeader* block,
                                                  int first, int second)
{
    const uint32_t offset = OffsetOf(control, block);
    const uint32_t next = head->nextFree;
    block->nextFree = next;
    block->previousFree = kNullBlock;
    if (next != kNullBlock)
        BlockAt(control, next)->previousFree = offset;
    control->lists[first][second] = offset;
}

// Takes a free block out of its list on the way into a merge, unless it is
// the last one to go, is the head of its list and the merged block belongs
// to the same list; then it is left for ReplaceHead and true is returned.
VORNA_NO_SANITIZE_ADDRESS inline bool RemoveForMerge(Control* control, BlockHeader* block, bool last, int mergedFirst,
                                                     int mergedSecond)
{
    int first, second;
    MapInsert(SizeOf(block), first, second);
    if (last && block->previousFree == kNullBlock && mergedFirst == first && mergedSecond == second)
        return true;
    RemoveFree(control, block, first, second);
    return false;
}

// The head of the first list whose blocks all hold size bytes, left in its
// list; null when there is none.
VORNA_NO_SANITIZE_ADDRESS BlockHeader* FindSuitable(Control* control, uint32_t size, int& outFirst, int& outSecond)
{
    int first, second;
    MapSearch(size, first, second);
    if (first >= kFirstLevelCount)
        return nullptr;

    uint32_t secondMap = control->secondLevelBitmap[first] & (~0u << second);
    if (secondMap == 0)
    {
        const uint32_t firstMap = control->firstLevelBitmap & (~0u << (first + 1));
        if (firstMap == 0)
            return nullptr;
        first = LowestBit(firstMap);
        secondMap = control->secondLevelBitmap[first];
    }
    second = LowestBit(secondMap);
    outFirst = first;
    outSecond = second;
    return BlockAt(control, control->lists[first][second]);
}

// --- Splitting and merging ---

// Cuts the block after size bytes of payload and returns the remainder, which
// is marked free and linked to its successor but not yet in a list.
VORNA_NO_SANITIZE_ADDRESS BlockHeader* Split(Control* control, BlockHeader* block, uint32_t size)
{
    const uint32_t remainderSize = SizeOf(block) - size - kHeaderOverhead;
    BlockHeader* remainder = BlockAt(control, OffsetOf(control, block) + kHeaderOverhead + size);
    remainder->size = remainderSize;
    SetSize(block, size);
    MarkFree(control, remainder);
    return remainder;
}

// Absorbs the block into its free predecessor, which the caller has taken off
// its list. Returns the predecessor.
VORNA_NO_SANITIZE_ADDRESS BlockHeader* AbsorbInto(Control* control, BlockHeader* previous, BlockHeader* block)
{
    SetSize(previous, SizeOf(previous) + SizeOf(block) + kHeaderOverhead);
    LinkNext(control, previous);
    return previous;
}

VORNA_NO_SANITIZE_ADDRESS BlockHeader* MergeNext(Control* control, BlockHeader* block)
{
    BlockHeader* next = NextPhysical(control, block);
    if (!IsFree(next))
        return block;
    RemoveBlock(control, next);
    return AbsorbInto(control, block, next);
}

// Splits off the tail of a used block when enough remains, and returns the
// tail to the free lists (merged with a free successor).
VORNA_NO_SANITIZE_ADDRESS void TrimUsed(Control* control, BlockHeader* block, uint32_t size)
{
    if (SizeOf(block) < size + kSplitMinimum)
        return;
    BlockHeader* remainder = Split(control, block, size);
    remainder->size &= ~kPreviousFreeBit;  // its predecessor (block) is used
    PoisonMemory(PayloadOf(remainder) - kHeaderOverhead, SizeOf(remainder) + kHeaderOverhead);
    remainder = MergeNext(control, remainder);
    InsertBlock(control, remainder);
}

// --- Verification ---

struct VerifyState
{
    Control* control;
    uint64_t rangeBytes;
    int failures;
};

VORNA_NO_SANITIZE_ADDRESS bool OffsetInRange(const VerifyState& state, uint64_t offset)
{
    return offset >= kFirstBlock && offset + kPayloadOffset <= state.rangeBytes;
}

VORNA_NO_SANITIZE_ADDRESS void VerifyPhysicalChain(VerifyState& state)
{
    Control* control = state.control;
    uint64_t offset = kFirstBlock;
    bool previousFree = false;
    while (true)
    {
        BlockHeader* block = BlockAt(control, uint32_t(offset));
        if (IsPreviousFree(block) != previousFree)
            ++state.failures;
        if (SizeOf(block) == 0)
        {
            if (offset + kPayloadOffset != state.rangeBytes || IsFree(block))
                ++state.failures;  // the sentinel must close the range
            return;
        }
        const uint64_t nextOffset = offset + kHeaderOverhead + SizeOf(block);
        if (!OffsetInRange(state, nextOffset))
        {
            ++state.failures;  // a size that runs past the range: stop here
            return;
        }
        BlockHeader* next = BlockAt(control, uint32_t(nextOffset));
        if (IsFree(block))
        {
            if (SizeOf(block) < kTlsfMinimumBlockSize)
                ++state.failures;
            if (next->previousPhysical != uint32_t(offset))
                ++state.failures;
            if (IsFree(next))
                ++state.failures;  // two free neighbours should have merged
        }
        previousFree = IsFree(block);
        offset = nextOffset;
    }
}

VORNA_NO_SANITIZE_ADDRESS void VerifyLists(VerifyState& state)
{
    Control* control = state.control;
    const uint64_t maximumLength = state.rangeBytes / 16 + 1;
    for (int first = 0; first < kFirstLevelCount; ++first)
    {
        const bool firstBit = (control->firstLevelBitmap >> first) & 1;
        if (!firstBit && control->secondLevelBitmap[first] != 0)
            ++state.failures;
        for (int second = 0; second < kSecondLevelCount; ++second)
        {
            const bool secondBit = (control->secondLevelBitmap[first] >> second) & 1;
            uint32_t offset = control->lists[first][second];
            if (!secondBit && offset != kNullBlock)
                ++state.failures;
            if (secondBit && offset == kNullBlock)
                ++state.failures;
            for (uint64_t length = 0; offset != kNullBlock; ++length)
            {
                if (!OffsetInRange(state, offset) || length > maximumLength)
                {
                    ++state.failures;  // a link out of the range, or a cycle
                    break;
                }
                BlockHeader* block = BlockAt(control, offset);
                int mappedFirst, mappedSecond;
                MapInsert(SizeOf(block), mappedFirst, mappedSecond);
                if (!IsFree(block) || IsPreviousFree(block) || SizeOf(block) < kTlsfMinimumBlockSize)
                    ++state.failures;
                if (mappedFirst != first || mappedSecond != second)
                    ++state.failures;
                const uint64_t nextOffset = uint64_t(offset) + kHeaderOverhead + SizeOf(block);
                if (!OffsetInRange(state, nextOffset))
                {
                    ++state.failures;
                    break;
                }
                BlockHeader* next = BlockAt(control, uint32_t(nextOffset));
                if (IsFree(next) || !IsPreviousFree(next))
                    ++state.failures;
                offset = block->nextFree;
            }
        }
    }
}

}  // namespace

// --- Interface ---

VORNA_NO_SANITIZE_ADDRESS tlsf_t tlsf_create(void* memory, size_t bytes)
{
    const size_t poolBytes = bytes > kTlsfRangeOverhead ? (bytes - kTlsfRangeOverhead) & ~size_t(3) : 0;
    if (poolBytes < kTlsfMinimumBlockSize || poolBytes > kTlsfMaximumBlockSize)
    {
        PrintConsole(kTlsfPoolSizeRange, unsigned(kTlsfMinimumRangeSize), unsigned(kTlsfMaximumRangeSize));
        return nullptr;
    }

    Control* control = static_cast<Control*>(memory);
    UnpoisonMemory(memory, sizeof(Control));
    std::memset(static_cast<void*>(control), 0, sizeof(Control));
    PoisonMemory(memory, bytes);
    control->nullBlock.previousPhysical = uint32_t(bytes);

    BlockHeader* first = BlockAt(control, kFirstBlock);
    first->size = uint32_t(poolBytes) | kFreeBit;
    InsertBlock(control, first);

    BlockHeader* sentinel = LinkNext(control, first);
    sentinel->size = kPreviousFreeBit;
    return memory;
}

void tlsf_discard(tlsf_t)
{
}

VORNA_NO_SANITIZE_ADDRESS void* tlsf_allocate(tlsf_t tlsf, size_t size)
{
    const uint32_t adjusted = AdjustRequest(size);
    if (adjusted == 0)
        return nullptr;
    Control* control = static_cast<Control*>(tlsf);
    int first, second;
    BlockHeader* block = FindSuitable(control, adjusted, first, second);
    if (block == nullptr)
        return nullptr;

    const uint32_t blockSize = SizeOf(block);
    if (blockSize >= adjusted + kSplitMinimum)
    {
        // The remainder starts after the first adjusted bytes. It is free, its
        // predecessor (this block) is about to be used, and its successor
        // already records a free predecessor.
        const uint32_t remainderOffset = OffsetOf(control, block) + kHeaderOverhead + adjusted;
        const uint32_t remainderSize = blockSize - adjusted - kHeaderOverhead;
        BlockHeader* remainder = BlockAt(control, remainderOffset);
        remainder->size = remainderSize | kFreeBit;
        BlockHeader* after = BlockAt(control, remainderOffset + kHeaderOverhead + remainderSize);
        after->previousPhysical = remainderOffset;
        after->size |= kPreviousFreeBit;
        int remainderFirst, remainderSecond;
        MapInsert(remainderSize, remainderFirst, remainderSecond);
        if (remainderFirst == first && remainderSecond == second)
        {
            ReplaceHead(control, block, remainder, first, second);
        }
        else
        {
            RemoveFree(control, block, first, second);
            InsertFree(control, remainder, remainderFirst, remainderSecond);
        }
        block->size = adjusted | (block->size & kPreviousFreeBit);
    }
    else
    {
        RemoveFree(control, block, first, second);
        MarkUsed(control, block);
    }
    UnpoisonMemory(PayloadOf(block), SizeOf(block));
    return PayloadOf(block);
}

VORNA_NO_SANITIZE_ADDRESS void tlsf_release(tlsf_t tlsf, void* pointer)
{
    if (pointer == nullptr)
        return;
    Control* control = static_cast<Control*>(tlsf);
    BlockHeader* block = BlockOfPayload(pointer);
    PoisonMemory(pointer, SizeOf(block));

    // Merge with free neighbours first, then write the merged block once.
    uint32_t offset = OffsetOf(control, block);
    uint32_t size = SizeOf(block);
    BlockHeader* next = BlockAt(control, offset + kHeaderOverhead + size);
    const bool mergeNext = IsFree(next);
    BlockHeader* previous = IsPreviousFree(block) ? BlockAt(control, block->previousPhysical) : nullptr;
    const uint32_t mergedSize = size + (previous ? SizeOf(previous) + kHeaderOverhead : 0) +
                                (mergeNext ? SizeOf(next) + kHeaderOverhead : 0);
    int first, second;
    MapInsert(mergedSize, first, second);
    BlockHeader* replaced = nullptr;  // a neighbour still heading the merged block's list
    if (previous)
    {
        if (RemoveForMerge(control, previous, !mergeNext, first, second))
            replaced = previous;
        offset = block->previousPhysical;
        block = previous;
    }
    if (mergeNext)
    {
        if (RemoveForMerge(control, next, true, first, second))
            replaced = next;
        next = BlockAt(control, offset + kHeaderOverhead + mergedSize);
    }
    block->size = mergedSize | kFreeBit | (block->size & kPreviousFreeBit);
    next->previousPhysical = offset;
    next->size |= kPreviousFreeBit;
    if (replaced)
        ReplaceHead(control, replaced, block, first, second);
    else
        InsertFree(control, block, first, second);
}

VORNA_NO_SANITIZE_ADDRESS void* tlsf_resize(tlsf_t tlsf, void* pointer, size_t size)
{
    if (pointer != nullptr && size == 0)
    {
        tlsf_release(tlsf, pointer);
        return nullptr;
    }
    if (pointer == nullptr)
        return tlsf_allocate(tlsf, size);

    const uint32_t adjusted = AdjustRequest(size);
    if (adjusted == 0)
        return nullptr;
    Control* control = static_cast<Control*>(tlsf);
    BlockHeader* block = BlockOfPayload(pointer);
    const uint32_t current = SizeOf(block);

    if (adjusted > current)
    {
        BlockHeader* next = NextPhysical(control, block);
        const uint64_t combined = uint64_t(current) + SizeOf(next) + kHeaderOverhead;
        if (!IsFree(next) || adjusted > combined)
        {
            void* moved = tlsf_allocate(tlsf, size);
            if (moved == nullptr)
                return nullptr;
            // The caller may have poisoned parts of its own block (headers).
            UnpoisonMemory(pointer, current);
            std::memcpy(moved, pointer, current < size ? current : size);
            tlsf_release(tlsf, pointer);
            return moved;
        }
        RemoveBlock(control, next);
        AbsorbInto(control, block, next);
        MarkUsed(control, block);
    }

    TrimUsed(control, block, adjusted);
    UnpoisonMemory(pointer, SizeOf(block));
    return pointer;
}

VORNA_NO_SANITIZE_ADDRESS size_t tlsf_block_size(const void* pointer)
{
    return pointer != nullptr ? SizeOf(BlockOfPayload(pointer)) : 0;
}

namespace
{
void PrintBlock(void* pointer, size_t size, bool used, void*)
{
    PrintConsole(kTlsfWalkLine, pointer, used ? "used" : "free", unsigned(size),
                 static_cast<void*>(BlockOfPayload(pointer)));
}
}  // namespace

VORNA_NO_SANITIZE_ADDRESS void tlsf_walk_pool(tlsf_t tlsf, tlsf_walker walker, void* user)
{
    if (walker == nullptr)
        walker = PrintBlock;
    Control* control = static_cast<Control*>(tlsf);
    BlockHeader* block = BlockAt(control, kFirstBlock);
    while (SizeOf(block) != 0)
    {
        const uint32_t size = SizeOf(block);
        const bool used = !IsFree(block);
        BlockHeader* next = NextPhysical(control, block);
        walker(PayloadOf(block), size, used, user);
        block = next;
    }
}

VORNA_NO_SANITIZE_ADDRESS int tlsf_verify(tlsf_t tlsf)
{
    VerifyState state{static_cast<Control*>(tlsf), 0, 0};
    state.rangeBytes = state.control->nullBlock.previousPhysical;
    VerifyPhysicalChain(state);
    VerifyLists(state);
    return -state.failures;
}
