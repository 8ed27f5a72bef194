/*
 * Copies a byte range out of a block source without keeping a cursor, and holds the fallbacks for
 * sources and sinks that are not one piece of memory. The copy locks one block at a time and
 * unlocks it before the next, so it needs no more than one block in memory.
 */
#include "Runtime/Serialize/Transfer/CacheReaderBase.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Serialize/Transfer/CacheWriterBase.h"
#include "Runtime/Serialize/SerializeMessages.h"

const uint8_t* CacheReaderBase::GetAddressOfMemory()
{
    LogError(kReaderGetAddressOfMemoryUnsupported);
    return nullptr;
}

uint8_t* CacheWriterBase::GetAddressOfMemory()
{
    LogError(kWriterGetAddressOfMemoryUnsupported);
    return nullptr;
}

void ReadFromCacher(CacheReaderBase& cacher, void* destination, size_t position, size_t size)
{
    // With position 0 and size 0, end - 1 below would wrap to a huge block number.
    if (size == 0)
        return;
    uint8_t* out = static_cast<uint8_t*>(destination);
    const size_t blockSize = cacher.GetCacheSize();
    const size_t end = position + size;
    // The last byte decides: with 16-byte blocks, a read of [10, 32) stops at block 1 and does not
    // lock block 2.
    const size_t lastBlock = (end - 1) / blockSize;
    for (size_t block = position / blockSize; block <= lastBlock; ++block)
    {
        const uint8_t* begin = nullptr;
        const uint8_t* windowEnd = nullptr;
        cacher.LockCacheBlock(block, begin, windowEnd);
        const size_t blockStart = block * blockSize;
        const size_t from = std::max(position, blockStart);
        const size_t to = std::min(end, blockStart + blockSize);
        // A null window counts as empty, so its whole share of the destination is zeroed.
        const size_t available = begin ? size_t(windowEnd - begin) : 0;
        const size_t offsetInBlock = from - blockStart;
        size_t copied = 0;
        if (offsetInBlock < available)
            copied = std::min(to - from, available - offsetInBlock);
        if (copied)
            std::memcpy(out + (from - position), begin + offsetInBlock, copied);
        // A window that stops short (the end of the source) reads as zeros.
        std::memset(out + (from - position) + copied, 0, (to - from) - copied);
        cacher.UnlockCacheBlock(block);
    }
}
