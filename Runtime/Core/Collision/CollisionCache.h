#pragma once
// Remembers, per spatial cell and main direction of travel, the result of an
// expensive world-collision query, so that many particles in one cell reuse
// one found plane. Cells are four times taller than wide. One owner, one
// thread at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Math/Plane.h"

class CollisionCache
{
public:
    CollisionCache();

    /// Inserts the record under the key of (position, direction), or replaces
    /// the record already there. Always true.
    bool Store(const Vector3f& position, const Vector3f& direction, const Plane& plane, int first,
               int second, float cellSize);
    /// True, with the outputs filled, when the key is present.
    bool Find(const Vector3f& position, const Vector3f& direction, Plane& outPlane, int& outFirst,
              int& outSecond, float cellSize) const;

    void Clear();
    size_t Size() const { return m_Count; }
    size_t BucketCount() const { return m_Buckets.size(); }

    /// The key of a position and direction: MurmurHash64A of the cell with
    /// the direction code in its low bits. Never equals a reserved marker.
    uint64_t ComputeKey(const Vector3f& position, const Vector3f& direction, float cellSize) const;
    uint64_t GetEmptyKey() const { return m_EmptyKey; }
    uint64_t GetDeletedKey() const { return m_DeletedKey; }

    /// 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z: the axis of the largest component.
    static int DirectionCode(const Vector3f& direction);
    /// MurmurHash64A of the 12 bytes of the cell coordinates.
    static uint64_t HashCell(int32_t cx, int32_t cy, int32_t cz);

private:
    struct Entry
    {
        uint64_t key;
        Plane plane;
        int32_t first;
        int32_t second;
    };

    size_t FindSlot(uint64_t key) const;  // slot holding key, or SIZE_MAX
    void Rehash(size_t bucketCount);

    std::vector<Entry> m_Buckets;  // power-of-two count, at least 32
    size_t m_Count = 0;
    size_t m_Deleted = 0;
    uint64_t m_EmptyKey;
    uint64_t m_DeletedKey;
};
