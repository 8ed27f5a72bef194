#include "Runtime/Core/Object/InstanceIdMap.h"

#include <algorithm>
#include <sys/mman.h>

#include "Runtime/Core/Memory/MemoryManager.h"

// Stands in while no bucket array could be had, so Find never needs a null
// check: one empty bucket, never written (Insert grows first or refuses).
InstanceIdMap::Bucket InstanceIdMap::s_FallbackBucket = {InstanceIdMap::kEmptyKey, nullptr};

namespace
{
size_t RoundUpToPowerOfTwo(size_t count)
{
    size_t size = InstanceIdMap::kMinBuckets;
    while (size < count)
        size *= 2;
    return size;
}

/// The smallest power of two (at least kMinBuckets) whose half exceeds count.
size_t BucketsToHold(size_t count)
{
    size_t size = InstanceIdMap::kMinBuckets;
    while (size / 2 <= count)
        size *= 2;
    return size;
}

// PERF: a grown table (32 MiB at a million objects) is touched at random.
// On 4 KiB pages filling it faults page by page and lookups miss the TLB;
// asking for 2 MiB pages over its aligned middle halved the time of a
// million inserts. A hint only: nothing changes when the kernel declines.
void AdviseHugePages(void* memory, size_t bytes)
{
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

size_t Threshold(size_t bucketCount, float factor)
{
    return size_t(float(bucketCount) * factor);
}
}  // namespace

InstanceIdMap::InstanceIdMap(size_t bucketHint)
{
    const size_t count = RoundUpToPowerOfTwo(bucketHint);
    if (!Rebuild(count))
    {
        m_Buckets = &s_FallbackBucket;
        m_BucketCount = 1;
    }
}

InstanceIdMap::~InstanceIdMap()
{
    if (m_BucketCount > 1)
        GetMemoryManager().FreeMemory(m_Buckets, kMemSTL);
}

InstanceIdMap::Bucket* InstanceIdMap::AllocateBuckets(size_t count)
{
    void* memory = GetMemoryManager().AllocateMemory(count * sizeof(Bucket), 16, kMemSTL, 0, __FILE__, __LINE__);
    Bucket* buckets = static_cast<Bucket*>(memory);
    if (!buckets)
        return nullptr;
    AdviseHugePages(memory, count * sizeof(Bucket));  // before the first touch
    for (size_t i = 0; i < count; ++i)
        buckets[i] = Bucket{kEmptyKey, nullptr};
    return buckets;
}

bool InstanceIdMap::Rebuild(size_t bucketCount)
{
    Bucket* buckets = AllocateBuckets(bucketCount);
    if (!buckets)
        return false;  // the old table stays as it was
    const size_t mask = bucketCount - 1;
    for (size_t i = 0; i < m_BucketCount; ++i)
    {
        const Bucket& old = m_Buckets[i];
        if (old.key == kEmptyKey || old.key == kDeletedKey)
            continue;
        size_t bucket = JenkinsHash32(uint32_t(old.key)) & mask;
        for (size_t step = 1; buckets[bucket].key != kEmptyKey; ++step)
            bucket = (bucket + step) & mask;
        buckets[bucket] = old;
    }
    if (m_BucketCount > 1)
        GetMemoryManager().FreeMemory(m_Buckets, kMemSTL);
    m_Buckets = buckets;
    m_BucketCount = bucketCount;
    m_UsedCount = m_LiveCount;
    m_GrowThreshold = Threshold(bucketCount, 0.5f);
    m_ShrinkThreshold = Threshold(bucketCount, 0.2f);
    return true;
}

void InstanceIdMap::MakeRoomForOneMore()
{
    if (m_ErasedSinceCheck)
    {
        m_ErasedSinceCheck = false;
        if (m_LiveCount < m_ShrinkThreshold && m_BucketCount > kMinBuckets)
        {
            size_t size = m_BucketCount / 2;
            while (size > kMinBuckets && m_LiveCount < Threshold(size, 0.2f))
                size /= 2;
            Rebuild(size);
        }
    }
    if (m_UsedCount + 1 > m_GrowThreshold && BucketsToHold(m_UsedCount + 1) > m_BucketCount)
        Rebuild(BucketsToHold(m_LiveCount + 1));
}

void InstanceIdMap::Reserve(size_t additional)
{
    const size_t wanted = BucketsToHold(m_LiveCount + additional);
    // Rebuilt at the same size too when the tombstones would push the new
    // entries past the grow threshold: that rebuild purges them.
    if (wanted > m_BucketCount || m_UsedCount + additional > m_GrowThreshold)
        if (!Rebuild(std::max(wanted, m_BucketCount)))
            return;
    // The pending shrink check is settled too: a table left large by a
    // level just destroyed must not be halved by the first insert and then
    // grown back step by step.
    m_ErasedSinceCheck = false;
}

bool InstanceIdMap::Insert(int32_t id, Object* object)
{
    if (id == kEmptyKey || id == kDeletedKey)
        return false;
    MakeRoomForOneMore();
    // A table that could not grow still takes entries while one empty bucket
    // is left to end every probe.
    if (m_UsedCount + 1 >= m_BucketCount)
        return false;

    const size_t mask = m_BucketCount - 1;
    size_t bucket = JenkinsHash32(uint32_t(id)) & mask;
    Bucket* firstDeleted = nullptr;
    for (size_t step = 1;; ++step)
    {
        Bucket& b = m_Buckets[bucket];
        if (b.key == id)
            return false;
        if (b.key == kDeletedKey && !firstDeleted)
            firstDeleted = &b;
        if (b.key == kEmptyKey)
            break;
        bucket = (bucket + step) & mask;
    }
    if (firstDeleted)
        *firstDeleted = Bucket{id, object};
    else
    {
        m_Buckets[bucket] = Bucket{id, object};
        ++m_UsedCount;
    }
    ++m_LiveCount;
    return true;
}

ptrdiff_t InstanceIdMap::BucketIndexOf(int32_t id) const
{
    if (id == kEmptyKey || id == kDeletedKey)
        return -1;
    const size_t mask = m_BucketCount - 1;
    size_t bucket = JenkinsHash32(uint32_t(id)) & mask;
    for (size_t step = 1;; ++step)
    {
        if (m_Buckets[bucket].key == id)
            return ptrdiff_t(bucket);
        if (m_Buckets[bucket].key == kEmptyKey)
            return -1;
        bucket = (bucket + step) & mask;
    }
}

bool InstanceIdMap::Erase(int32_t id, const Object* object)
{
    const ptrdiff_t index = BucketIndexOf(id);
    if (index < 0 || m_Buckets[index].object != object)
        return false;
    m_Buckets[index] = Bucket{kDeletedKey, nullptr};
    --m_LiveCount;
    m_ErasedSinceCheck = true;
    return true;
}

bool InstanceIdMap::Erase(int32_t id)
{
    const ptrdiff_t index = BucketIndexOf(id);
    return index >= 0 && Erase(id, m_Buckets[index].object);
}

bool InstanceIdMap::Validate() const
{
    size_t live = 0;
    size_t deleted = 0;
    for (size_t i = 0; i < m_BucketCount; ++i)
    {
        const Bucket& b = m_Buckets[i];
        if (b.key == kEmptyKey || b.key == kDeletedKey)
        {
            if (b.object != nullptr)
                return false;
            deleted += b.key == kDeletedKey;
            continue;
        }
        ++live;
        if (BucketIndexOf(b.key) != ptrdiff_t(i))
            return false;  // unreachable, or a duplicate key earlier on its path
    }
    const bool powerOfTwo = (m_BucketCount & (m_BucketCount - 1)) == 0;
    return powerOfTwo && live == m_LiveCount && live + deleted == m_UsedCount && m_UsedCount < m_BucketCount;
}
