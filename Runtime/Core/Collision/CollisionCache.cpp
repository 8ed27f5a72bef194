/*
 * Remembers collision results, a plane and two ints each, under a key built from a position's grid
 * cell and a direction's dominant axis. Queries that agree in both share one entry: Store
 * overwrites it and Find returns what was stored last. The entries sit in an open-addressed table
 * of power-of-two size, where two reserved keys mark empty and deleted slots. The cell size is not
 * kept, so Store and Find must be given the same one.
 */
#include "Runtime/Core/Collision/CollisionCache.h"

#include <cfloat>
#include <cmath>

#include "Runtime/Core/Utilities/Hash.h"

namespace
{
constexpr uint64_t kCellHashSeed = 0xdeadbeef186726feull;
constexpr size_t kMinimumBuckets = 32;
constexpr size_t kNoSlot = SIZE_MAX;

// Converting a float outside the int32_t range is undefined, so both ends are clamped first. The
// upper test uses 2^31 because INT32_MAX has no exact float.
int32_t SaturateToInt32(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

// Fixes the byte order, so the bytes hashed for a cell do not depend on the machine's.
void StoreLittle32(unsigned char* out, int32_t value)
{
    const uint32_t bits = uint32_t(value);
    out[0] = uint8_t(bits);
    out[1] = uint8_t(bits >> 8);
    out[2] = uint8_t(bits >> 16);
    out[3] = uint8_t(bits >> 24);
}
}  // namespace

uint64_t CollisionCache::HashCell(int32_t cx, int32_t cy, int32_t cz)
{
    unsigned char bytes[12];
    StoreLittle32(bytes, cx);
    StoreLittle32(bytes + 4, cy);
    StoreLittle32(bytes + 8, cz);
    return MurmurHash64A(bytes, sizeof bytes, kCellHashSeed);
}

// Ties go to x, then y: (0.5, -0.5, 0) gives 0, and (0.2, -0.9, 0.1) gives 3. A zero vector gives
// 1.
int CollisionCache::DirectionCode(const Vector3f& d)
{
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (ax >= ay && ax >= az)
        return d.x > 0 ? 0 : 1;
    if (ay >= az)
        return d.y > 0 ? 2 : 3;
    return d.z > 0 ? 4 : 5;
}

CollisionCache::CollisionCache()
    : m_Buckets(kMinimumBuckets),
      m_EmptyKey(HashCell(SaturateToInt32(FLT_MAX), SaturateToInt32(FLT_MAX / 2), SaturateToInt32(FLT_MAX))),
      m_DeletedKey(HashCell(SaturateToInt32(FLT_MIN), 0, SaturateToInt32(FLT_MIN)))
{
    for (Entry& entry : m_Buckets)
        entry = Entry{m_EmptyKey, Plane(), 0, 0};
}

// Cells are four times as tall as they are wide. With cellSize 0.5, the point (1.2, 3, -0.1) falls
// in cell (2, 1, -1); floor keeps -0.1 and 0.1 in different cells, where truncation would merge
// them. The direction code, 0 to 5, changes only the low three bits of the hash. cellSize must be
// positive.
uint64_t CollisionCache::ComputeKey(const Vector3f& p, const Vector3f& d, float cellSize) const
{
    const int32_t cx = SaturateToInt32(std::floor(p.x / cellSize));
    const int32_t cy = SaturateToInt32(std::floor(p.y / (4.0f * cellSize)));
    const int32_t cz = SaturateToInt32(std::floor(p.z / cellSize));
    uint64_t key = HashCell(cx, cy, cz) ^ uint64_t(DirectionCode(d));
    // The cell (0, 0, 0) moving along +x hashes to the deleted marker, and the
    // saturated far cell along +x to the empty marker. Move such keys out of
    // the way by flipping their high half; they stay distinct from every
    // other key of the same cell, whose high halves are unchanged.
    while (key == m_EmptyKey || key == m_DeletedKey)
        key ^= 0xffffffff00000000ull;
    return key;
}

// From bucket 30 of 32 the probe goes 30, 31, 1, 4. An empty slot ends the search, while a deleted
// one is stepped over, since the key may lie further along.
size_t CollisionCache::FindSlot(uint64_t key) const
{
    const size_t mask = m_Buckets.size() - 1;
    size_t index = size_t(key) & mask;
    // Triangular probing visits every bucket of a power-of-two table.
    for (size_t step = 1; step <= m_Buckets.size(); ++step)
    {
        const uint64_t slotKey = m_Buckets[index].key;
        if (slotKey == key)
            return index;
        if (slotKey == m_EmptyKey)
            return kNoSlot;
        index = (index + step) & mask;
    }
    return kNoSlot;
}

// bucketCount must be a power of two with room for every live entry, or the mask and the unbounded
// probe below fail. Deleted markers are dropped, and keys need no comparison because they are
// already unique.
void CollisionCache::Rehash(size_t bucketCount)
{
    std::vector<Entry> old(bucketCount, Entry{m_EmptyKey, Plane(), 0, 0});
    old.swap(m_Buckets);
    m_Count = 0;
    m_Deleted = 0;
    const size_t mask = m_Buckets.size() - 1;
    for (const Entry& entry : old)
    {
        if (entry.key == m_EmptyKey || entry.key == m_DeletedKey)
            continue;
        size_t index = size_t(entry.key) & mask;
        for (size_t step = 1; m_Buckets[index].key != m_EmptyKey; ++step)
            index = (index + step) & mask;
        m_Buckets[index] = entry;
        ++m_Count;
    }
}

bool CollisionCache::Store(const Vector3f& position, const Vector3f& direction, const Plane& plane,
                           int first, int second, float cellSize)
{
    const uint64_t key = ComputeKey(position, direction, cellSize);
    const size_t existing = FindSlot(key);
    if (existing != kNoSlot)
    {
        m_Buckets[existing] = Entry{key, plane, first, second};
        return true;
    }

    // Keep the load (live and deleted entries) at most one half.
    if ((m_Count + m_Deleted + 1) * 2 > m_Buckets.size())
    {
        size_t buckets = m_Buckets.size();
        while ((m_Count + 1) * 2 > buckets)
            buckets *= 2;
        Rehash(buckets);
    }

    // Taken after the possible rehash, since the mask may have changed. The load limit guarantees
    // an empty slot, so the loop ends; a deleted slot can be reused because FindSlot has shown the
    // key is absent.
    const size_t mask = m_Buckets.size() - 1;
    size_t index = size_t(key) & mask;
    for (size_t step = 1;; ++step)
    {
        const uint64_t slotKey = m_Buckets[index].key;
        if (slotKey == m_EmptyKey || slotKey == m_DeletedKey)
            break;
        index = (index + step) & mask;
    }
    if (m_Buckets[index].key == m_DeletedKey)
        --m_Deleted;
    m_Buckets[index] = Entry{key, plane, first, second};
    ++m_Count;
    return true;
}

// On a miss the three outputs are left untouched.
bool CollisionCache::Find(const Vector3f& position, const Vector3f& direction, Plane& outPlane,
                          int& outFirst, int& outSecond, float cellSize) const
{
    const size_t slot = FindSlot(ComputeKey(position, direction, cellSize));
    if (slot == kNoSlot)
        return false;
    const Entry& entry = m_Buckets[slot];
    outPlane = entry.plane;
    outFirst = entry.first;
    outSecond = entry.second;
    return true;
}

void CollisionCache::Clear()
{
    // Swapping with a fresh vector also frees the storage of a table that had grown, which
    // refilling it in place would not.
    std::vector<Entry>(kMinimumBuckets, Entry{m_EmptyKey, Plane(), 0, 0}).swap(m_Buckets);
    m_Count = 0;
    m_Deleted = 0;
}
