/*
 * Hashes grid cells into buckets and chains pool entries by index, so that a box query looks at
 * the cells it covers and not at all the items. Init allocates pool and buckets, Clear empties
 * them and sets the cell size for the next round, AddItem enters an item into its cells and
 * QueryItems collects ids. Items and queries of one round depend on the same cell size, so
 * changing it means clearing first.
 */
#include "Runtime/Navigation/Core/ProximityGrid.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "Runtime/Navigation/Core/NavMeshMath.h"
#include "Runtime/Navigation/Core/NavMeshMemory.h"

namespace
{
constexpr uint16_t kNull = 0xFFFF;
// Queries over grids of ids below this mark the ids found in a bit set on the
// stack; beyond it they search the list found so far.
constexpr int kBitSetIds = 4096;
}

ProximityGrid::~ProximityGrid()
{
    Release();
}

void ProximityGrid::Release()
{
    NavMeshFree(m_Pool);
    NavMeshFree(m_Buckets);
    m_Pool = nullptr;
    m_Buckets = nullptr;
    m_PoolSize = m_PoolHead = 0;
    m_BucketsSize = 0;
}

bool ProximityGrid::Init(int maxItems, float cellSizeX, float cellSizeZ)
{
    Release();
    if (maxItems <= 0 || cellSizeX <= 0 || cellSizeZ <= 0)
        return false;
    // Pool indices are kept in 16 bits and 0xFFFF ends a chain, so the highest index in use may be
    // 65534.
    if (maxItems > kMaxItems)
        maxItems = kMaxItems;
    // HashCell masks with the bucket count minus one, which needs a power of two; 100 items give
    // 128 buckets.
    m_BucketsSize = navmath::NextPow2(unsigned(maxItems));
    m_Buckets = static_cast<uint16_t*>(NavMeshAllocate(sizeof(uint16_t) * m_BucketsSize, 4));
    m_Pool = static_cast<Item*>(NavMeshAllocate(sizeof(Item) * size_t(maxItems), 4));
    if (!m_Buckets || !m_Pool)
    {
        Release();
        return false;
    }
    m_PoolSize = maxItems;
    Clear(cellSizeX, cellSizeZ);
    return true;
}

void ProximityGrid::Clear(float cellSizeX, float cellSizeZ)
{
    m_InvCellX = 1.0f / cellSizeX;
    m_InvCellZ = 1.0f / cellSizeZ;
    // Bytes of 0xFF make each 16-bit head equal kNull. The pool needs no wiping, as its entries
    // are reached through the heads.
    if (m_Buckets)
        std::memset(m_Buckets, 0xFF, sizeof(uint16_t) * m_BucketsSize);
    m_PoolHead = 0;
    m_Bounds[0] = m_Bounds[1] = INT_MAX;
    m_Bounds[2] = m_Bounds[3] = INT_MIN;
    m_MaxId = -1;
}

void ProximityGrid::AddItem(uint16_t id, float minx, float minz, float maxx, float maxz)
{
    const int ixmin = int(std::floor(minx * m_InvCellX));
    const int izmin = int(std::floor(minz * m_InvCellZ));
    const int ixmax = int(std::floor(maxx * m_InvCellX));
    const int izmax = int(std::floor(maxz * m_InvCellZ));
    if (ixmin < m_Bounds[0]) m_Bounds[0] = ixmin;
    if (izmin < m_Bounds[1]) m_Bounds[1] = izmin;
    if (ixmax > m_Bounds[2]) m_Bounds[2] = ixmax;
    if (izmax > m_Bounds[3]) m_Bounds[3] = izmax;
    if (int(id) > m_MaxId) m_MaxId = id;
    // With cells 2 wide, a box from x 3 to 5 covers cells 1 and 2 and takes two entries per row.
    for (int z = izmin; z <= izmax; ++z)
        for (int x = ixmin; x <= ixmax; ++x)
        {
            // Once the pool is full the rest of the box is left out, and the item is found through
            // the cells entered so far.
            if (m_PoolHead >= m_PoolSize)
                return;
            const int idx = m_PoolHead++;
            Item& item = m_Pool[idx];
            item.id = id;
            item.x = int16_t(x);
            item.z = int16_t(z);
            const uint32_t h = HashCell(item.x, item.z, m_BucketsSize);
            item.next = m_Buckets[h];
            m_Buckets[h] = uint16_t(idx);
        }
}

int ProximityGrid::ScanCell(int x, int z, uint16_t* ids, int n, int maxIds, uint64_t* seen) const
{
    // Entries store 16-bit coordinates, so these are narrowed the same way before hashing and
    // comparing.
    const int16_t cx = int16_t(x), cz = int16_t(z);
    for (uint16_t idx = m_Buckets[HashCell(cx, cz, m_BucketsSize)]; idx != kNull && n < maxIds;
         idx = m_Pool[idx].next)
    {
        const Item& item = m_Pool[idx];
        // Different cells can share a bucket.
        if (item.x != cx || item.z != cz)
            continue;
        if (seen)
        {
            // Id 130 is bit 2 of word 2.
            uint64_t& word = seen[item.id >> 6];
            const uint64_t bit = uint64_t(1) << (item.id & 63);
            if (!(word & bit))
            {
                word |= bit;
                ids[n++] = item.id;
            }
            continue;
        }
        bool found = false;
        for (int i = 0; i < n && !found; ++i)
            found = ids[i] == item.id;
        if (!found)
            ids[n++] = item.id;
    }
    return n;
}

int ProximityGrid::QueryItems(float minx, float minz, float maxx, float maxz, uint16_t* ids, int maxIds,
                              uint32_t flags) const
{
    if (!m_Pool || m_PoolHead == 0 || maxIds <= 0)
        return 0;
    int ixmin = int(std::floor(minx * m_InvCellX));
    int izmin = int(std::floor(minz * m_InvCellZ));
    int ixmax = int(std::floor(maxx * m_InvCellX));
    int izmax = int(std::floor(maxz * m_InvCellZ));
    // Clipping to the occupied cells keeps a large box from walking empty ones.
    if (ixmin < m_Bounds[0]) ixmin = m_Bounds[0];
    if (izmin < m_Bounds[1]) izmin = m_Bounds[1];
    if (ixmax > m_Bounds[2]) ixmax = m_Bounds[2];
    if (izmax > m_Bounds[3]) izmax = m_Bounds[3];
    if (ixmin > ixmax || izmin > izmax)
        return 0;
    uint64_t bits[kBitSetIds / 64];
    uint64_t* seen = nullptr;
    if (m_MaxId < kBitSetIds)
    {
        // Clears just the words in use: a largest id of 200 needs 4 of the 64.
        std::memset(bits, 0, sizeof(uint64_t) * size_t((m_MaxId >> 6) + 1));
        seen = bits;
    }
    if (ixmin == ixmax && izmin == izmax)
        return ScanCell(ixmin, izmin, ids, 0, maxIds, seen);
    // The crowd walks each axis the way the agent moves, so that when the id
    // buffer fills up it holds the cells ahead of it.
    const bool xDown = (flags & 1) != 0;
    const bool zDown = (flags & 2) != 0;
    int n = 0;
    for (int zi = 0; zi <= izmax - izmin && n < maxIds; ++zi)
    {
        const int z = zDown ? izmax - zi : izmin + zi;
        for (int xi = 0; xi <= ixmax - ixmin && n < maxIds; ++xi)
            n = ScanCell(xDown ? ixmax - xi : ixmin + xi, z, ids, n, maxIds, seen);
    }
    return n;
}
