#pragma once
// Two-level segregated-fit heap over one caller-supplied memory range.
//
// Allocation and release take a constant number of steps: two find-first-set
// scans, one list removal and at most one split or two merges. The control
// structure sits at the start of the range and the blocks follow it. All
// links are 32-bit offsets from the start of the range, so the layout (and
// every size a caller can observe) is the same on 32- and 64-bit builds.
//
// No locking and no system calls: the owner (DynamicHeapAllocator)
// serialises every call on a handle and supplies the memory.
#include <cstddef>
#include <cstdint>

using tlsf_t = void*;

/// Bytes of the control structure at the start of every range.
constexpr size_t kTlsfControlSize = 3188;
/// Control structure plus the first block's size word and the sentinel.
constexpr size_t kTlsfRangeOverhead = kTlsfControlSize + 8;
/// The smallest payload of a block; requests are raised to it.
constexpr size_t kTlsfMinimumBlockSize = 12;
/// The largest payload of a block (and of a pool).
constexpr size_t kTlsfMaximumBlockSize = size_t(1) << 30;
/// The smallest range tlsf_create accepts: one minimum-size block.
constexpr size_t kTlsfMinimumRangeSize = kTlsfRangeOverhead + kTlsfMinimumBlockSize;
/// The largest range tlsf_create accepts.
constexpr size_t kTlsfMaximumRangeSize = kTlsfRangeOverhead + kTlsfMaximumBlockSize;

/// Formats bytes of memory (4-byte aligned) as control structure and one
/// free block. Returns memory as the handle, or null (with a console
/// message) when the pool would fall outside the supported sizes.
tlsf_t tlsf_create(void* memory, size_t bytes);
/// Nothing to do: the range belongs to the caller.
void tlsf_discard(tlsf_t tlsf);

/// A payload of at least size bytes, or null. Payloads are 4-byte aligned.
void* tlsf_allocate(tlsf_t tlsf, size_t size);
/// Null is ignored.
void tlsf_release(tlsf_t tlsf, void* pointer);
/// Grows or shrinks in place when it can, else moves the block. A null
/// pointer allocates; size 0 releases and returns null. On failure returns
/// null and the old block stays allocated.
void* tlsf_resize(tlsf_t tlsf, void* pointer, size_t size);

/// The usable size of an allocated payload.
size_t tlsf_block_size(const void* pointer);

/// Called for every block from the first to the last (the sentinel excluded).
using tlsf_walker = void (*)(void* pointer, size_t size, bool used, void* user);
/// A null walker prints each block on the console.
void tlsf_walk_pool(tlsf_t tlsf, tlsf_walker walker, void* user);

/// 0 when the heap is consistent, else minus the number of failed checks.
int tlsf_verify(tlsf_t tlsf);
