#pragma once
// Cachers over memory:
//   MemoryCacherReadBlocks  a file already in memory as an array of blocks
//                           (serialized files in memory: 102400-byte blocks)
//   MemoryCacheReader       a byte array read in 256-byte blocks
//   MemoryCacheWriter       a growable byte array written in 256-byte blocks
// None owns the memory it works on.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/Transfer/CacheReaderBase.h"
#include "Runtime/Serialize/Transfer/CacheWriterBase.h"

class MemoryCacherReadBlocks : public CacheReaderBase
{
public:
    static constexpr size_t kSerializedFileBlockSize = 102400;

    /// blocks: (fileLength + blockSize - 1) / blockSize addresses, each of a
    /// full block except the last.
    MemoryCacherReadBlocks(const uint8_t* const* blocks, size_t fileLength, size_t blockSize)
        : m_Blocks(blocks), m_FileLength(fileLength), m_BlockSize(blockSize)
    {
    }

    void DirectRead(void* destination, size_t position, size_t size) override;
    void LockCacheBlock(size_t blockIndex, const uint8_t*& outBegin, const uint8_t*& outEnd) override;
    void UnlockCacheBlock(size_t) override {}
    size_t GetCacheSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return "none"; }
    size_t GetFileLength() const override { return m_FileLength; }
    const uint8_t* GetAddressOfMemory() override { return m_Blocks[0]; }

private:
    const uint8_t* const* m_Blocks;
    size_t m_FileLength;
    size_t m_BlockSize;
};

class MemoryCacheReader : public CacheReaderBase
{
public:
    static constexpr size_t kBlockSize = 256;

    explicit MemoryCacheReader(const dynamic_array<uint8_t>& bytes) : m_Bytes(bytes) {}

    void DirectRead(void* destination, size_t position, size_t size) override;
    void LockCacheBlock(size_t blockIndex, const uint8_t*& outBegin, const uint8_t*& outEnd) override;
    void UnlockCacheBlock(size_t) override { --m_LockCount; }
    size_t GetCacheSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }
    size_t GetFileLength() const override { return m_Bytes.size(); }
    const uint8_t* GetAddressOfMemory() override { return m_Bytes.data(); }

    int GetLockCount() const { return m_LockCount; }

private:
    const dynamic_array<uint8_t>& m_Bytes;
    int m_LockCount = 0;
};

class MemoryCacheWriter : public CacheWriterBase
{
public:
    static constexpr size_t kBlockSize = 256;

    explicit MemoryCacheWriter(dynamic_array<uint8_t>& bytes) : m_Bytes(bytes) {}

    /// Sets the array's size to finalSize and gives back spare capacity
    /// (unless the buffer is borrowed).
    bool CompleteWriting(size_t finalSize) override;
    void LockCacheBlock(size_t blockIndex, uint8_t*& outBegin, uint8_t*& outEnd) override;
    void UnlockCacheBlock(size_t) override { --m_LockCount; }
    size_t GetCacheSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }
    size_t GetFileLength() const override { return m_Bytes.size(); }

    int GetLockCount() const { return m_LockCount; }

private:
    dynamic_array<uint8_t>& m_Bytes;
    int m_LockCount = 0;
};
