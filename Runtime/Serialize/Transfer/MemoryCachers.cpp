/*
 * Serves memory as numbered blocks: a lock turns a block index into a begin and end pointer
 * straight into the bytes, without copying. Readers cut the last block at the end of the data,
 * while the writer grows its array to whole blocks and CompleteWriting then trims it to the real
 * length.
 */
#include "Runtime/Serialize/Transfer/MemoryCachers.h"

#include <algorithm>
#include <cstring>

// --- MemoryCacherReadBlocks ---

void MemoryCacherReadBlocks::DirectRead(void* destination, size_t position, size_t size)
{
    ReadFromCacher(*this, destination, position, size);
}

void MemoryCacherReadBlocks::LockCacheBlock(size_t blockIndex, const uint8_t*& outBegin, const uint8_t*& outEnd)
{
    const size_t start = blockIndex * m_BlockSize;
    // Must come before the lookup, as the block table has no entry past the end.
    if (start >= m_FileLength)
    {
        outBegin = outEnd = nullptr;
        return;
    }
    outBegin = m_Blocks[blockIndex];
    // With 102400-byte blocks and a file of 250000 bytes, block 2 starts at 204800 and holds 45200
    // bytes.
    outEnd = outBegin + std::min(m_BlockSize, m_FileLength - start);
}

// --- MemoryCacheReader ---

void MemoryCacheReader::DirectRead(void* destination, size_t position, size_t size)
{
    // Callers stay inside the array (the block reader checks first); a
    // request past it still reads no byte outside.
    const size_t length = m_Bytes.size();
    // Comparing first keeps the unsigned subtraction from wrapping. With 10 bytes, a read of 4 at
    // position 8 copies 2 and zeroes 2.
    const size_t copied = position < length ? std::min(size, length - position) : 0;
    if (copied)
        std::memcpy(destination, m_Bytes.data() + position, copied);
    std::memset(static_cast<uint8_t*>(destination) + copied, 0, size - copied);
}

void MemoryCacheReader::LockCacheBlock(size_t blockIndex, const uint8_t*& outBegin, const uint8_t*& outEnd)
{
    // Counted even when the block lies past the end, so that lock needs its unlock too.
    ++m_LockCount;
    const size_t start = blockIndex * kBlockSize;
    if (start >= m_Bytes.size())
    {
        outBegin = outEnd = nullptr;
        return;
    }
    outBegin = m_Bytes.data() + start;
    outEnd = outBegin + std::min(m_Bytes.size() - start, kBlockSize);
}

// --- MemoryCacheWriter ---

void MemoryCacheWriter::LockCacheBlock(size_t blockIndex, uint8_t*& outBegin, uint8_t*& outEnd)
{
    ++m_LockCount;
    // Block 2 needs 768 bytes; the maximum keeps a lock of an earlier block from shrinking the
    // array.
    const size_t needed = std::max(m_Bytes.size(), blockIndex * kBlockSize + kBlockSize);
    if (needed > m_Bytes.capacity())
        m_Bytes.Reserve(std::max(needed, m_Bytes.capacity() * 2));
    // New bytes start as zeros, so bytes skipped with SetPosition are never
    // stale memory.
    m_Bytes.Resize(needed);
    if (m_Bytes.size() != needed)
    {
        outBegin = outEnd = nullptr;  // out of memory; the block writer drops the bytes
        return;
    }
    outBegin = m_Bytes.data() + blockIndex * kBlockSize;
    outEnd = outBegin + kBlockSize;
}

bool MemoryCacheWriter::CompleteWriting(size_t finalSize)
{
    m_Bytes.Resize(finalSize);
    if (m_Bytes.size() != finalSize)
        return false;
    if (m_Bytes.owns_data() && m_Bytes.capacity() > finalSize)
    {
        dynamic_array<uint8_t> shrunk(m_Bytes.label());
        shrunk.Reserve(finalSize);
        shrunk.ResizeUninitialized(finalSize);
        // Shrinking is optional: if the smaller buffer cannot be had, the old one stays and the
        // call still succeeds.
        if (shrunk.size() == finalSize)
        {
            if (finalSize)
                std::memcpy(shrunk.data(), m_Bytes.data(), finalSize);
            m_Bytes = static_cast<dynamic_array<uint8_t>&&>(shrunk);
        }
    }
    return true;
}
