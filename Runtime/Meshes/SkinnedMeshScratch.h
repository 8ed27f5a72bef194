#pragma once
// Scratch room for a renderer's bone matrices in the bounds and baking
// computations: on the stack for up to 30 bones (count × 64 + 15 bytes below
// 2000), else one 16-byte-aligned "TempAlloc" block. Sizes are computed in
// 64 bits, so a bone count from a file cannot wrap them.
#include <cstddef>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Math/Matrix4x4.h"

class MatrixScratch
{
public:
    static constexpr size_t kStackMatrices = 30;

    explicit MatrixScratch(int count)
    {
        const size_t matrices = count > 0 ? size_t(count) : 0;
        if (matrices * sizeof(Matrix4x4f) + 15 < 2000)
            m_Matrices = m_Stack;
        else
        {
            m_Heap = static_cast<Matrix4x4f*>(
                GetMemoryManager().AllocateMemory(matrices * sizeof(Matrix4x4f), 16, kMemTempAlloc, 0, __FILE__,
                                                  __LINE__));
            m_Matrices = m_Heap;
        }
    }
    ~MatrixScratch()
    {
        if (m_Heap != nullptr)
            GetMemoryManager().FreeMemory(m_Heap, kMemTempAlloc);
    }
    MatrixScratch(const MatrixScratch&) = delete;
    MatrixScratch& operator=(const MatrixScratch&) = delete;

    /// Null when the block could not be had (reported by the memory manager).
    Matrix4x4f* Get() { return m_Matrices; }

private:
    Matrix4x4f m_Stack[kStackMatrices];
    Matrix4x4f* m_Heap = nullptr;
    Matrix4x4f* m_Matrices = nullptr;
};
