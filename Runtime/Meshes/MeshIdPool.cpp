/*
 * Hands out ids from a stack of released ones before counting upward: after Release(5) and
 * Release(7), Allocate gives 7, 5, then m_NextUnused. Duplicates aren't detected, so an id must be
 * released only once.
 */
#include "Runtime/Meshes/MeshIdPool.h"

uint32_t MeshIdPool::Allocate()
{
    if (m_Released.empty())
        return m_NextUnused++;
    const uint32_t id = m_Released.back();
    m_Released.pop_back();
    return id;
}

void MeshIdPool::Release(uint32_t id)
{
    if (id != 0)
        m_Released.push_back(id);
}

void MeshIdPool::Reset()
{
    m_Released.clear();
    m_Released.shrink_to_fit();
    m_NextUnused = 1;
}

MeshIdPool& GetMeshIdPool()
{
    static MeshIdPool pool;
    return pool;
}
