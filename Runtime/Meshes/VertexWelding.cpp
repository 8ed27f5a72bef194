/*
 * Welds vertices through a chained hash table that lives for one call. Each position is hashed by
 * its float bits, compared with the kept vertices in its bucket, and either mapped to the match or
 * moved down to the next free slot. The index list is rewritten only once the remap is complete,
 * since an index may name any vertex.
 */
#include "Runtime/Meshes/VertexWelding.h"

#include <cstring>
#include <vector>

namespace
{
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint32_t WeldBucket(const Vector3f& p, uint32_t bucketMask)
{
    uint32_t h = FloatBits(p.x) + 11u * FloatBits(p.y) - 17u * FloatBits(p.z);
    h &= 0x7FFFFFFFu;
    // The mask keeps low bits, while simple floats differ only in high ones: 1.0 is 0x3F800000 and
    // 2.0 is 0x40000000. The shifts bring those bits down.
    return (h ^ (h >> 22) ^ (h >> 12)) & bucketMask;
}

constexpr size_t kMaxWeldVertices = 65536;  // the remap and the indices are 16-bit
}  // namespace

size_t GetWeldBucketCount(size_t vertexCount)
{
    size_t buckets = 1;
    while (buckets < vertexCount)
        buckets <<= 1;
    return buckets;
}

bool WeldVertices(dynamic_array<Vector3f>& positions, dynamic_array<uint16_t>& indices,
                  dynamic_array<uint16_t>& remap)
{
    const size_t n = positions.size();
    if (n > kMaxWeldVertices)
    {
        remap.ClearKeepingMemory();
        return false;
    }
    remap.ResizeUninitialized(n);
    if (remap.size() != n)
        return false;  // out of memory, reported by the allocator
    const size_t bucketCount = GetWeldBucketCount(n);
    const uint32_t bucketMask = uint32_t(bucketCount - 1);

    // Bucket heads, then one chain link per kept vertex, in one block.
    dynamic_array<int32_t> table(kMemTempAlloc);
    // Links need no initial value: each is written before a head points to it.
    table.ResizeUninitialized(bucketCount + n);
    if (table.size() != bucketCount + n)
    {
        remap.ClearKeepingMemory();
        return false;
    }
    int32_t* heads = table.data();
    int32_t* links = table.data() + bucketCount;
    std::memset(heads, 0xFF, bucketCount * sizeof(int32_t));  // -1

    Vector3f* p = positions.data();
    uint32_t kept = 0;
    for (size_t j = 0; j < n; ++j)
    {
        const Vector3f v = p[j];
        const uint32_t bucket = WeldBucket(v, bucketMask);
        int32_t match = -1;
        for (int32_t k = heads[bucket]; k >= 0; k = links[k])
        {
            if (p[k].x == v.x && p[k].y == v.y && p[k].z == v.z)
            {
                match = k;
                break;
            }
        }
        if (match >= 0)
        {
            remap[j] = uint16_t(match);
            continue;
        }
        remap[j] = uint16_t(kept);
        // kept is at most j, so this write never reaches a position still to be read. Positions A,
        // B, A, C give remap 0, 1, 0, 2 and kept 3.
        p[kept] = v;
        links[kept] = heads[bucket];
        heads[bucket] = int32_t(kept);
        ++kept;
    }
    if (kept == n)
        return false;
    positions.ResizeUninitialized(kept);
    for (size_t i = 0; i < indices.size(); ++i)
    {
        // An index past the input is no vertex of it; it keeps its value.
        if (indices[i] < n)
            indices[i] = remap[indices[i]];
    }
    return true;
}
