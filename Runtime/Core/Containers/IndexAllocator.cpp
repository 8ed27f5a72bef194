/*
 * Links the free indices through m_Next: a freed slot names the next free one, and a head equal to
 * the array's size calls for a new slot.
 */
#include "Runtime/Core/Containers/IndexAllocator.h"

IndexAllocator::IndexAllocator()
{
    m_Next.PushBack(2);
}

uint32_t IndexAllocator::Allocate()
{
    if (m_FreeHead == m_Next.size())
        m_Next.PushBack(m_FreeHead + 1);
    const uint32_t index = m_FreeHead;
    m_FreeHead = m_Next[index];
    return index;
}

void IndexAllocator::Free(uint32_t index)
{
    if (index == 0 || index >= m_Next.size())
        return;
    m_Next[index] = m_FreeHead;
    m_FreeHead = index;
}
