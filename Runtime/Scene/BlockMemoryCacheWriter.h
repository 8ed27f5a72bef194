#pragma once
// BlockMemoryCacheWriter: a write sink that keeps the bytes in a list of
// 256-byte blocks, which a MemoryCacherReadBlocks reads back in place.
// Cloning writes every object of one instantiation through one writer, each
// from position 0, so the blocks are allocated once and reused.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/Transfer/CacheWriterBase.h"

class BlockMemoryCacheWriter : public CacheWriterBase
{
public:
    static constexpr size_t kBlockSize = 256;

    /// Blocks come from label; the block list itself from "File".
    explicit BlockMemoryCacheWriter(int label);
    ~BlockMemoryCacheWriter() override;
    BlockMemoryCacheWriter(const BlockMemoryCacheWriter&) = delete;
    BlockMemoryCacheWriter& operator=(const BlockMemoryCacheWriter&) = delete;

    /// Keeps finalSize and trims the list to finalSize / 256 + 1 blocks.
    bool CompleteWriting(size_t finalSize) override;
    /// Grows the list to at least blockIndex + 1 blocks; outBegin is null
    /// when a block could not be allocated.
    void LockCacheBlock(size_t blockIndex, uint8_t*& outBegin, uint8_t*& outEnd) override;
    void UnlockCacheBlock(size_t) override { --m_LockCount; }
    size_t GetCacheSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }
    /// The size given to the last CompleteWriting.
    size_t GetFileLength() const override { return m_Size; }

    /// Room for count block pointers, without allocating blocks.
    void ReserveBlocks(size_t count) { m_Blocks.Reserve(count); }
    /// The blocks, in order, for a MemoryCacherReadBlocks.
    const uint8_t* const* GetBlocks() const { return m_Blocks.data(); }
    size_t GetBlockCount() const { return m_Blocks.size(); }
    int GetLockCount() const { return m_LockCount; }

private:
    bool ResizeBlocks(size_t count);

    size_t m_Size = 0;
    int m_LockCount = 0;
    int m_Label;
    dynamic_array<uint8_t*> m_Blocks;
};
