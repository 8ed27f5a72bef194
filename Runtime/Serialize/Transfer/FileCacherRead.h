#pragma once
// FileCacherRead: a file read through a bounded set of cached blocks, evicted
// least recently used. Serialized files on disk use 7168-byte blocks.
#include <map>

#include "Runtime/Core/Files/File.h"
#include "Runtime/Serialize/Transfer/CacheReaderBase.h"

class FileCacherRead : public CacheReaderBase
{
public:
    static constexpr size_t kSerializedFileBlockSize = 7168;

    /// Opens path (made absolute) for reading. A file that cannot be opened
    /// logs an error and reads as 0 bytes long.
    FileCacherRead(const std::string& path, size_t blockSize, size_t maxCachedBlocks);
    ~FileCacherRead() override;
    FileCacherRead(const FileCacherRead&) = delete;
    FileCacherRead& operator=(const FileCacherRead&) = delete;

    void DirectRead(void* destination, size_t position, size_t size) override;
    void LockCacheBlock(size_t blockIndex, const uint8_t*& outBegin, const uint8_t*& outEnd) override;
    void UnlockCacheBlock(size_t blockIndex) override;
    size_t GetCacheSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return m_Path; }
    size_t GetFileLength() const override { return m_FileSize; }

    /// Blocks currently held in memory (tests watch the eviction with it).
    size_t GetCachedBlockCount() const { return m_Blocks.size(); }
    bool IsBlockCached(size_t blockIndex) const { return m_Blocks.count(blockIndex) != 0; }

private:
    struct CachedBlock
    {
        uint8_t* buffer = nullptr;  // one block, under the File label
        size_t blockIndex = 0;
        int lockCount = 0;
        uint32_t lastUse = 0;       // the use counter when last locked
    };
    /// Releases the unlocked block used least recently; nothing when every
    /// block is locked (the cache then grows past its maximum).
    void EvictOne();
    /// Bytes of block blockIndex that lie inside the file.
    size_t BlockBytes(size_t blockIndex) const;

    std::map<size_t, CachedBlock> m_Blocks;
    size_t m_BlockSize;
    size_t m_MaxCachedBlocks;
    size_t m_FileSize = 0;
    uint32_t m_UseCounter = 0;
    std::string m_Path;
    File m_File;
};
