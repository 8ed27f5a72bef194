/*
 * Keeps written bytes in fixed-size blocks that are allocated when first locked, then trimmed or
 * topped up to the final size when writing completes.
 */
#include "Runtime/Scene/BlockMemoryCacheWriter.h"

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"

BlockMemoryCacheWriter::BlockMemoryCacheWriter(int label) : m_Label(label), m_Blocks(kMemFile) {}

BlockMemoryCacheWriter::~BlockMemoryCacheWriter()
{
    ResizeBlocks(0);
}

bool BlockMemoryCacheWriter::ResizeBlocks(size_t count)
{
    MemoryManager& memory = GetMemoryManager();
    while (m_Blocks.size() > count)
    {
        memory.FreeMemory(m_Blocks.back(), m_Label);
        m_Blocks.PopBack();
    }
    while (m_Blocks.size() < count)
    {
        void* block = memory.AllocateMemory(kBlockSize, 16, m_Label, 0, __FILE__, __LINE__);
        // Blocks gained before the failure stay in the list, where the destructor or a later trim
        // frees them.
        if (!block)
            return false;
        m_Blocks.PushBack(static_cast<uint8_t*>(block));
    }
    return true;
}

bool BlockMemoryCacheWriter::CompleteWriting(size_t finalSize)
{
    m_Size = finalSize;
    // 600 bytes give 600 / 256 + 1 = 3 blocks; 512 bytes also give 3, the last holding no data.
    ResizeBlocks(finalSize / kBlockSize + 1);
    return true;
}

void BlockMemoryCacheWriter::LockCacheBlock(size_t blockIndex, uint8_t*& outBegin, uint8_t*& outEnd)
{
    // A failed lock returns before m_LockCount is raised.
    if (m_Blocks.size() <= blockIndex && !ResizeBlocks(blockIndex + 1))
    {
        outBegin = outEnd = nullptr;
        return;
    }
    outBegin = m_Blocks[blockIndex];
    outEnd = outBegin + kBlockSize;
    ++m_LockCount;
}
