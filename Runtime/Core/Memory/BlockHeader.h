#pragma once
// The block format shared by VornaDefaultAllocator and DynamicHeapAllocator.
//
// raw is the address the allocator's source returned. The user pointer is the
// first address after an 8-byte header word that meets the alignment:
//   pad     = (alignment - 1) & (-raw - 8)
//   header  at raw + pad:      (size << 1) | (pad != 0)
//   pad     at raw + pad - 4:  only when pad is non-zero
//   user    = raw + pad + 8
// The raw request for a block is size + alignment + 7 bytes. The header is
// pointer-wide so that sizes beyond 4 GiB survive on 64-bit builds.
//
// The header and the padding are poisoned for AddressSanitizer while the
// block lives, so the accessors here are unsanitized.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Memory/PoisonMemory.h"

constexpr size_t kBlockHeaderBytes = sizeof(size_t);
/// Counted as overhead per block: the extra bytes of a raw request at the
/// manager's minimum alignment of 16.
constexpr size_t kBlockOverheadBytes = 16 + kBlockHeaderBytes - 1;

/// 0 when the request would overflow.
inline size_t BlockRawRequest(size_t size, int alignment)
{
    const size_t extra = size_t(alignment) + kBlockHeaderBytes - 1;
    return size > SIZE_MAX / 2 - extra ? 0 : size + extra;
}

inline size_t BlockPad(uintptr_t raw, int alignment)
{
    return (size_t(alignment) - 1) & (size_t(0) - raw - kBlockHeaderBytes);
}

/// Writes the header for a block at raw; returns the user pointer.
VORNA_NO_SANITIZE_ADDRESS inline char* WriteBlockHeader(void* raw, size_t size, int alignment)
{
    char* base = static_cast<char*>(raw);
    const size_t pad = BlockPad(reinterpret_cast<uintptr_t>(raw), alignment);
    // Pad words vary from block to block, so no branch: without a pad the
    // pad word lands where the header goes and the header overwrites it.
    // (pad != 0 is taken from the sign of -pad; written as a comparison the
    // compiler turns it back into a branch that mispredicts.)
    const size_t padded = (size_t(0) - pad) >> (sizeof(size_t) * 8 - 1);
    const size_t header = (size << 1) | padded;
    const uint32_t padWord = uint32_t(pad);
    __builtin_memcpy(base + pad - (padded << 2), &padWord, sizeof(padWord));
    __builtin_memcpy(base + pad, &header, sizeof(header));
    return base + pad + kBlockHeaderBytes;
}

VORNA_NO_SANITIZE_ADDRESS inline size_t ReadBlockHeader(const void* user)
{
    size_t header;
    __builtin_memcpy(&header, static_cast<const char*>(user) - kBlockHeaderBytes, sizeof(header));
    return header;
}

inline size_t BlockSize(const void* user)
{
    return ReadBlockHeader(user) >> 1;
}

// The word before the header is read even when there is no pad: it is then
// the last word before the block, which both allocators own (the system-heap
// prefix or a TLSF size word), and the mask discards it.
VORNA_NO_SANITIZE_ADDRESS inline size_t BlockPadOf(const void* user)
{
    uint32_t pad;
    __builtin_memcpy(&pad, static_cast<const char*>(user) - kBlockHeaderBytes - 4, sizeof(pad));
    return size_t(pad) & (size_t(0) - (ReadBlockHeader(user) & 1));
}

inline char* BlockRaw(const void* user)
{
    return const_cast<char*>(static_cast<const char*>(user)) - kBlockHeaderBytes - BlockPadOf(user);
}

/// Leaves only the user's bytes of a block addressable.
inline void PoisonBlockSlack(void* raw, size_t rawBytes, const void* user, size_t size)
{
    char* begin = static_cast<char*>(raw);
    const char* userBegin = static_cast<const char*>(user);
    PoisonMemory(begin, size_t(userBegin - begin));
    PoisonMemory(userBegin + size, rawBytes - size_t(userBegin - begin) - size);
    UnpoisonMemory(userBegin, size);
}
