/*
 * Puts the public tlsf_* calls on top of the layout and inline paths of TlsfImpl.h. A handle is
 * the start of the caller's range, and all heap state lives inside that range, so tlsf_create has
 * to format it before any other call. Plain allocation and release go straight to TlsfDetail,
 * while resizing joins and cuts neighbouring blocks with the local helpers. The pool walk and the
 * verifier step from block to block by size until they meet the zero-size sentinel.
 */
#include "Runtime/Core/Memory/Tlsf.h"

#include <cstring>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/PoisonMemory.h"
#include "Runtime/Core/Memory/TlsfImpl.h"

using namespace TlsfDetail;

namespace
{
// Payload sizes are multiples of 4, which leaves the low two bits of the word for the flags: a
// word of 67 is a 64-byte payload with both flags set.
VORNA_NO_SANITIZE_ADDRESS inline uint32_t SizeOf(const BlockHeader* block)
{
    return block->size & ~kFlagMask;
}
VORNA_NO_SANITIZE_ADDRESS inline void SetSize(BlockHeader* block, uint32_t size)
{
    // The new size must be a multiple of 4, or its low bits would be read as flags.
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
    // The step is 4 bytes plus the payload, not the 8 of a full header, because the successor's
    // first word overlaps this payload's last 4 bytes. A block at 3184 with 12 bytes is followed
    // by one at 3200.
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
    // This word lies in the block's own last 4 payload bytes, so the write is allowed only when
    // those bytes hold no user data.
    next->previousPhysical = OffsetOf(control, block);
    return next;
}

// Records the free state on both sides of the boundary, so that a later release of the successor
// can find this block. Filing it in a list is a separate step.
VORNA_NO_SANITIZE_ADDRESS void MarkFree(Control* control, BlockHeader* block)
{
    BlockHeader* next = LinkNext(control, block);
    next->size |= kPreviousFreeBit;
    block->size |= kFreeBit;
}

// The successor's previous-physical word is left as it is: from here on it is user data.
VORNA_NO_SANITIZE_ADDRESS void MarkUsed(Control* control, BlockHeader* block)
{
    BlockHeader* next = NextPhysical(control, block);
    next->size &= ~kPreviousFreeBit;
    block->size &= ~kFreeBit;
}

// The list is worked out from the current size, so a block must come off its list before its size
// changes.
VORNA_NO_SANITIZE_ADDRESS inline void RemoveBlock(Control* control, BlockHeader* block)
{
    RemoveFree(control, block, FreeListIndex(SizeOf(block)));
}

VORNA_NO_SANITIZE_ADDRESS inline void InsertBlock(Control* control, BlockHeader* block)
{
    InsertFree(control, block, FreeListIndex(SizeOf(block)));
}

// --- Splitting and merging ---

// Cuts the block after size bytes of payload and returns the remainder, which
// is marked free and linked to its successor but not yet in a list.
VORNA_NO_SANITIZE_ADDRESS BlockHeader* Split(Control* control, BlockHeader* block, uint32_t size)
{
    // The caller guarantees room for the remainder, otherwise this unsigned subtraction wraps.
    // Cutting 64 bytes at 32 leaves 28, since 4 go to the remainder's size word.
    const uint32_t remainderSize = SizeOf(block) - size - kHeaderOverhead;
    BlockHeader* remainder = BlockAt(control, OffsetOf(control, block) + kHeaderOverhead + size);
    // A plain store, because old payload bytes lie here and must not survive as flags.
    remainder->size = remainderSize;
    SetSize(block, size);
    MarkFree(control, remainder);
    return remainder;
}

// Absorbs the block into its free predecessor, which the caller has taken off
// its list. Returns the predecessor.
VORNA_NO_SANITIZE_ADDRESS BlockHeader* AbsorbInto(Control* control, BlockHeader* previous, BlockHeader* block)
{
    // The absorbed block's size word turns into payload, hence the extra 4: 32 + 28 + 4 = 64. The
    // first block keeps its own flags, so tlsf_resize can also use this to grow a used block.
    SetSize(previous, SizeOf(previous) + SizeOf(block) + kHeaderOverhead);
    LinkNext(control, previous);
    return previous;
}

// One step is enough because two free blocks are never left side by side, and the sentinel is
// never free, so a merge cannot leave the range.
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
    // The tail needs 4 bytes for its size word and 12 for the smallest payload. A 64-byte block
    // trimmed to 48 gives up a 12-byte block; trimmed to 52 it stays whole and keeps the slack.
    if (SizeOf(block) < size + kSplitMinimum)
        return;
    BlockHeader* remainder = Split(control, block, size);
    remainder->size &= ~kPreviousFreeBit;  // its predecessor (block) is used
    // Done before the merge, while the size still covers just the bytes that were given up; a free
    // successor is poisoned already.
    PoisonMemory(PayloadOf(remainder) - kHeaderOverhead, SizeOf(remainder) + kHeaderOverhead);
    remainder = MergeNext(control, remainder);
    InsertBlock(control, remainder);
}

// --- Verification ---

struct VerifyState
{
    Control* control;
    // 64 bits wide, as are the offsets compared with it, so that a damaged size cannot wrap round
    // and seem to be in range.
    uint64_t rangeBytes;
    int failures;
};

VORNA_NO_SANITIZE_ADDRESS bool OffsetInRange(const VerifyState& state, uint64_t offset)
{
    // The 8 header bytes must fit, which admits the sentinel at exactly rangeBytes - 8.
    return offset >= kFirstBlock && offset + kPayloadOffset <= state.rangeBytes;
}

// Each step moves forward by at least 8 bytes and is range-checked before the next header is read,
// so the walk ends even on a damaged heap.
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
            // Checked for free blocks only; after a used block this word holds user data.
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
    // A block takes at least 16 bytes (12 of payload and its size word), so a longer list must
    // contain a cycle.
    const uint64_t maximumLength = state.rangeBytes / 16 + 1;
    for (int first = 0; first < kFirstLevelCount; ++first)
    {
        const bool firstBit = (control->firstLevelBitmap >> first) & 1;
        if (!firstBit && control->secondLevelBitmap[first] != 0)
            ++state.failures;
        for (int second = 0; second < kSecondLevelCount; ++second)
        {
            const bool secondBit = (control->secondLevelBitmap[first] >> second) & 1;
            uint32_t offset = control->lists[uint32_t(first) * kSecondLevelCount + uint32_t(second)];
            if (!secondBit && offset != kNullBlock)
                ++state.failures;
            // A set bit over an empty list would make an allocation take the null block for a free
            // one.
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
                const uint32_t mapped = FreeListIndex(SizeOf(block));
                const int mappedFirst = int(mapped >> kSecondLevelShift);
                const int mappedSecond = int(mapped & (kSecondLevelCount - 1));
                if (!IsFree(block) || IsPreviousFree(block) || SizeOf(block) < kTlsfMinimumBlockSize)
                    ++state.failures;
                // Removing the head of a list derives the list from the block's size, so a
                // misfiled block would change the wrong head and bitmap bits.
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
    // The comparison keeps a short range from wrapping the subtraction. 4096 bytes give a 900-byte
    // pool, and so do 4099, since the remainder is cut to whole words.
    const size_t poolBytes = bytes > kTlsfRangeOverhead ? (bytes - kTlsfRangeOverhead) & ~size_t(3) : 0;
    if (poolBytes < kTlsfMinimumBlockSize || poolBytes > kTlsfMaximumBlockSize)
    {
        PrintConsole(kTlsfPoolSizeRange, unsigned(kTlsfMinimumRangeSize), unsigned(kTlsfMaximumRangeSize));
        return nullptr;
    }

    Control* control = static_cast<Control*>(memory);
    UnpoisonMemory(memory, sizeof(Control));
    // Zero is the null block's offset, so clearing the structure also empties every list. It must
    // be unpoisoned for this call; poisoning the range afterwards leaves its contents intact.
    std::memset(static_cast<void*>(control), 0, sizeof(Control));
    PoisonMemory(memory, bytes);
    control->nullBlock.previousPhysical = uint32_t(bytes);

    BlockHeader* first = BlockAt(control, kFirstBlock);
    // The previous-free flag stays clear, so a release never looks for a block before this one.
    // Its previous-physical word is really the last list head and must not be used as a link.
    first->size = uint32_t(poolBytes) | kFreeBit;
    InsertBlock(control, first);

    BlockHeader* sentinel = LinkNext(control, first);
    // Size 0 stops the walks, and the clear free bit stops merges at the end of the range.
    sentinel->size = kPreviousFreeBit;
    return memory;
}

void tlsf_discard(tlsf_t)
{
}

// The search rounds up to the next list boundary, so a request can fail although a block of that
// size is free. In a fresh 4096-byte range, whose one block has 900 bytes, 896 succeeds and 900
// returns null.
VORNA_NO_SANITIZE_ADDRESS void* tlsf_allocate(tlsf_t tlsf, size_t size)
{
    return TlsfDetail::Allocate(static_cast<Control*>(tlsf), size);
}

// The header is read from the 8 bytes below the pointer, so it must be a payload of this same heap
// that is still allocated.
VORNA_NO_SANITIZE_ADDRESS void tlsf_release(tlsf_t tlsf, void* pointer)
{
    if (pointer != nullptr)
        TlsfDetail::Release(static_cast<Control*>(tlsf), pointer);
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

    // Rounded as in allocation (5 becomes 12, 50 becomes 52), so both compare like with like. A
    // request too large to serve leaves the block untouched.
    const uint32_t adjusted = AdjustRequest(size);
    if (adjusted == 0)
        return nullptr;
    Control* control = static_cast<Control*>(tlsf);
    BlockHeader* block = BlockOfPayload(pointer);
    const uint32_t current = SizeOf(block);

    if (adjusted > current)
    {
        BlockHeader* next = NextPhysical(control, block);
        // With 64 bytes here and a free 28-byte successor, up to 96 fit in place; 100 has to move.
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
        // The neighbour leaves its list while its size is intact. The merged end lies in what was
        // free space, so the link written there spares the user's bytes, and MarkUsed then clears
        // the flag by which the following block still records a free predecessor.
        RemoveBlock(control, next);
        AbsorbInto(control, block, next);
        MarkUsed(control, block);
    }

    // Serves both directions: it returns what a growth absorbed beyond the need, and the tail of a
    // shrink, which therefore never moves the block.
    TrimUsed(control, block, adjusted);
    UnpoisonMemory(pointer, SizeOf(block));
    return pointer;
}

// This is the block's size, which can exceed the request through rounding or slack too small to
// split off.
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

// Only the sentinel's zero size ends this walk, so it needs a consistent heap; tlsf_verify is the
// one that checks its steps against the range.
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
        // Worked out before the walker runs, so the step does not depend on the header of a block
        // the walker has just been given.
        BlockHeader* next = NextPhysical(control, block);
        walker(PayloadOf(block), size, used, user);
        block = next;
    }
}

VORNA_NO_SANITIZE_ADDRESS int tlsf_verify(tlsf_t tlsf)
{
    VerifyState state{static_cast<Control*>(tlsf), 0, 0};
    // The pool is cut to whole words, so a range of any other length ends in
    // a few bytes that belong to no block.
    state.rangeBytes = state.control->nullBlock.previousPhysical & ~uint64_t(3);
    VerifyPhysicalChain(state);
    VerifyLists(state);
    // Counts failed checks, not damaged blocks: one bad header can fail several checks in both
    // passes.
    return -state.failures;
}
