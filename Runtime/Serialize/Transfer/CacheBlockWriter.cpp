/*
 * Splits writes of any length into copies into one locked block at a time. InitWrite must come
 * first, since it takes the block size and locks block 0; CompleteWriting ends the run. In
 * between, WriteSlow and SetPosition change blocks, unlocking the old one before locking the next.
 * The cursor stays strictly before the block's end, so a block that fills up is left at once.
 */
#include "Runtime/Serialize/Transfer/CacheBlockWriter.h"

#include <algorithm>

#include "Runtime/Serialize/Transfer/CacheWriterBase.h"

CacheBlockWriter::~CacheBlockWriter()
{
    UnlockBlock();
    delete[] m_DiscardBlock;
}

void CacheBlockWriter::InitWrite(CacheWriterBase& cacher)
{
    // The old block belongs to the previous cacher, so it is unlocked before m_Cacher changes. The
    // scratch block goes too, as its size followed the old block size.
    UnlockBlock();
    m_Cacher = &cacher;
    m_BlockSize = cacher.GetCacheSize();
    m_Failed = false;
    delete[] m_DiscardBlock;
    m_DiscardBlock = nullptr;
    LockBlock(0);
    m_Cursor = m_BlockBegin;
}

bool CacheBlockWriter::CompleteWriting()
{
    // Taken before UnlockBlock, which resets the block index that GetPosition multiplies.
    const size_t size = GetPosition();
    UnlockBlock();
    const bool kept = m_Cacher->CompleteWriting(size);
    return kept && !m_Failed;
}

void CacheBlockWriter::LockBlock(size_t blockIndex)
{
    uint8_t* begin = nullptr;
    uint8_t* end = nullptr;
    m_Cacher->LockCacheBlock(blockIndex, begin, end);
    if (!begin || size_t(end - begin) != m_BlockSize)
    {
        // The bytes meant for this block are dropped into a scratch block.
        m_Failed = true;
        if (!m_DiscardBlock)
            m_DiscardBlock = new uint8_t[m_BlockSize];
        begin = m_DiscardBlock;
        end = m_DiscardBlock + m_BlockSize;
    }
    // Set for a refused block too, so GetPosition keeps counting over dropped bytes.
    m_BlockIndex = blockIndex;
    m_BlockBegin = begin;
    m_BlockEnd = end;
}

void CacheBlockWriter::UnlockBlock()
{
    if (m_BlockIndex == kNoBlock)
        return;
    m_Cacher->UnlockCacheBlock(m_BlockIndex);
    m_BlockIndex = kNoBlock;
}

void CacheBlockWriter::SetPosition(size_t position)
{
    const size_t blockIndex = position / m_BlockSize;
    if (blockIndex != m_BlockIndex)
    {
        UnlockBlock();
        LockBlock(blockIndex);
    }
    m_Cursor = m_BlockBegin + (position - blockIndex * m_BlockSize);
}

void CacheBlockWriter::Align()
{
    static const uint8_t kZeros[4] = {};
    const size_t misalignment = size_t(m_Cursor - m_BlockBegin) & 3;
    if (misalignment)
        Write(kZeros, 4 - misalignment);
}

void CacheBlockWriter::WriteSlow(const uint8_t* source, size_t n)
{
    // A long write goes in pieces of at most one block.
    while (n > 0)
    {
        const size_t piece = std::min(n, m_BlockSize);
        const size_t position = GetPosition();
        // With 16-byte blocks, the cursor at 12 and 10 bytes to write, 4 fill this block,
        // SetPosition(22) locks block 1 with the cursor at 6, and the other 6 go to its start.
        const size_t fits = std::min(piece, size_t(m_BlockEnd - m_Cursor));
        std::memcpy(m_Cursor, source, fits);
        SetPosition(position + piece);
        // The remainder goes to the start of the next block, where
        // SetPosition left the cursor just past it.
        std::memcpy(m_BlockBegin, source + fits, piece - fits);
        source += piece;
        n -= piece;
    }
}
