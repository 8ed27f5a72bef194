/*
 * Serves a file as fixed-size blocks, keeping recently locked ones in memory. A lock finds or
 * loads the block and raises its lock count; an unlock lowers it, and blocks at zero stay cached
 * until room is needed. Reads that bypass the cache go straight to the file. Bytes the file does
 * not deliver come back as zeros on both paths.
 */
#include "Runtime/Serialize/Transfer/FileCacherRead.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Serialize/SerializeMessages.h"

FileCacherRead::FileCacherRead(const std::string& path, size_t blockSize, size_t maxCachedBlocks)
    : m_BlockSize(blockSize), m_MaxCachedBlocks(maxCachedBlocks), m_Path(MakeAbsolutePath(path))
{
    m_FileSize = size_t(std::max<int64_t>(::GetFileLength(m_Path), 0));
    if (!m_File.Open(m_Path, kFileRead, kFileOpenSilent))
    {
        LogError(FormatLogText(kCouldNotOpenFileForRead, m_Path.c_str()));
        // A file that does not open counts as empty, so every block's window is empty.
        m_FileSize = 0;
    }
}

FileCacherRead::~FileCacherRead()
{
    // Buffers are freed whatever their lock count, so windows handed out end with the cacher.
    for (auto& entry : m_Blocks)
        GetMemoryManager().FreeMemory(entry.second.buffer, kMemFile);
    m_Blocks.clear();
    m_File.Close();
}

size_t FileCacherRead::BlockBytes(size_t blockIndex) const
{
    const size_t start = blockIndex * m_BlockSize;
    // A 100-byte file with 64-byte blocks gives 64, 36, then 0 bytes.
    return start < m_FileSize ? std::min(m_BlockSize, m_FileSize - start) : 0;
}

void FileCacherRead::LockCacheBlock(size_t blockIndex, const uint8_t*& outBegin, const uint8_t*& outEnd)
{
    auto found = m_Blocks.find(blockIndex);
    if (found == m_Blocks.end())
    {
        // If all cached blocks are locked, nothing is evicted and the map grows past the limit
        // until an unlock trims it.
        if (m_Blocks.size() >= m_MaxCachedBlocks)
            EvictOne();
        CachedBlock block;
        block.blockIndex = blockIndex;
        block.buffer = static_cast<uint8_t*>(GetMemoryManager().AllocateMemory(m_BlockSize, 16, kMemFile));
        const size_t bytes = BlockBytes(blockIndex);
        size_t arrived = 0;
        if (block.buffer && bytes > 0)
            arrived = m_File.Read(int64_t(blockIndex * m_BlockSize), block.buffer, bytes);
        // A file that shrank since it was opened reads as zeros, never as
        // whatever the buffer held before.
        if (block.buffer)
            std::memset(block.buffer + arrived, 0, m_BlockSize - arrived);
        // Entered even when the allocation failed, so that the matching unlock finds its count.
        found = m_Blocks.emplace(blockIndex, block).first;
    }
    CachedBlock& block = found->second;
    block.lastUse = ++m_UseCounter;
    ++block.lockCount;
    outBegin = block.buffer;
    outEnd = block.buffer ? block.buffer + BlockBytes(blockIndex) : nullptr;
}

void FileCacherRead::UnlockCacheBlock(size_t blockIndex)
{
    auto found = m_Blocks.find(blockIndex);
    if (found == m_Blocks.end())
        return;
    // With a limit of 2 and three blocks locked, the first to reach zero locks is evicted here. At
    // the limit or below, unlocked blocks stay for reuse.
    if (--found->second.lockCount == 0 && m_Blocks.size() > m_MaxCachedBlocks)
        EvictOne();
}

void FileCacherRead::EvictOne()
{
    auto victim = m_Blocks.end();
    for (auto it = m_Blocks.begin(); it != m_Blocks.end(); ++it)
    {
        // Picks the unlocked block whose latest lock is oldest; locked ones are passed over
        // because callers still hold pointers into them.
        if (it->second.lockCount == 0 && (victim == m_Blocks.end() || it->second.lastUse < victim->second.lastUse))
            victim = it;
    }
    if (victim == m_Blocks.end())
        return;
    GetMemoryManager().FreeMemory(victim->second.buffer, kMemFile);
    m_Blocks.erase(victim);
}

void FileCacherRead::DirectRead(void* destination, size_t position, size_t size)
{
    // Comparing position first keeps the subtraction from wrapping.
    if (position > m_FileSize || m_FileSize - position < size)
        ReportLogMessage(kDirectReadPastFileSize, 0, "", __LINE__, kLogModeError | kLogModeFatal | kLogModeReportBug);
    size_t arrived = 0;
    if (size > 0 && m_File.IsOpen())
        arrived = m_File.Read(int64_t(position), destination, size);
    std::memset(static_cast<uint8_t*>(destination) + arrived, 0, size - arrived);
}
