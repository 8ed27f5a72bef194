#pragma once
// A hashed grid of agent boxes for finding neighbours. Rebuilt every crowd
// update; an item is entered once per cell its box covers.
#include <cstdint>

class ProximityGrid
{
public:
    static constexpr int kMaxItems = 65535;

    ProximityGrid() = default;
    ~ProximityGrid();
    ProximityGrid(const ProximityGrid&) = delete;
    ProximityGrid& operator=(const ProximityGrid&) = delete;

    /// Room for maxItems cell entries (at most 65535); false when out of memory.
    bool Init(int maxItems, float cellSizeX, float cellSizeZ);
    void Clear(float cellSizeX, float cellSizeZ);
    void AddItem(uint16_t id, float minx, float minz, float maxx, float maxz);
    /// Ids of items in the cells the box covers, each once, at most maxIds.
    /// Flag bit 0 walks x downwards, bit 1 z downwards.
    int QueryItems(float minx, float minz, float maxx, float maxz, uint16_t* ids, int maxIds,
                   uint32_t flags = 0) const;

    static uint32_t HashCell(int x, int z, uint32_t bucketCount)
    {
        return ((uint32_t(x) * 73856093u) ^ (uint32_t(z) * 19349663u)) & (bucketCount - 1);
    }
    int GetItemCount() const { return m_PoolHead; }
    int GetCapacity() const { return m_PoolSize; }
    uint32_t GetBucketCount() const { return m_BucketsSize; }
    /// The occupied cell bounds: min x, min z, max x, max z.
    const int* GetBounds() const { return m_Bounds; }

private:
    struct Item
    {
        uint16_t id;
        uint16_t next;
        int16_t x;
        int16_t z;
    };
    static_assert(sizeof(Item) == 8);
    void Release();
    /// seen: one bit per id up to the largest added, or null to search the ids found so far.
    int ScanCell(int x, int z, uint16_t* ids, int n, int maxIds, uint64_t* seen) const;

    float m_InvCellX = 1.0f;
    float m_InvCellZ = 1.0f;
    Item* m_Pool = nullptr;
    int m_PoolHead = 0;
    int m_PoolSize = 0;
    uint16_t* m_Buckets = nullptr;
    uint32_t m_BucketsSize = 0;
    int m_Bounds[4] = {};
    int m_MaxId = -1;
};
