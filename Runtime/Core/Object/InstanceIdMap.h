#pragma once
// InstanceIdMap: the open-addressing table from instance id to live object.
//
// Buckets hold (id, object). Two keys no object can have mark free buckets:
// -1 empty, -2 deleted (instance ids are even). A lookup starts at
// JenkinsHash32(id) & (count - 1) and steps by 1, 2, 3 ... (triangular
// probing, which visits every bucket of a power-of-two table).
//
// Sizing, checked before each insertion:
//   used = live + deleted buckets; grow threshold = count / 2 and shrink
//   threshold = count / 5 (single-precision, truncated).
//   - After an erase, a table with more than 32 buckets and fewer live
//     entries than the shrink threshold is rebuilt at half size (halved
//     again while above 32 and still under a fifth full).
//   - When used + 1 would pass the grow threshold and the table is too small
//     for used + 1, it is rebuilt, without deleted buckets, at the smallest
//     power of two (at least 32) whose half exceeds live + 1.
//
// No lock of its own: the object registry guards it.
#include <cstddef>
#include <cstdint>

class Object;

/// Robert Jenkins' 32-bit integer mix (six add/shift/xor steps).
inline uint32_t JenkinsHash32(uint32_t a)
{
    a = (a + 0x7ed55d16u) + (a << 12);
    a = (a ^ 0xc761c23cu) ^ (a >> 19);
    a = (a + 0x165667b1u) + (a << 5);
    a = (a + 0xd3a2646cu) ^ (a << 9);
    a = (a + 0xfd7046c5u) + (a << 3);
    a = (a ^ 0xb55a4f09u) ^ (a >> 16);
    return a;
}

class InstanceIdMap
{
public:
    static constexpr int32_t kEmptyKey = -1;
    static constexpr int32_t kDeletedKey = -2;
    static constexpr size_t kMinBuckets = 32;

    /// bucketHint is rounded up to a power of two, at least kMinBuckets.
    explicit InstanceIdMap(size_t bucketHint = kMinBuckets);
    ~InstanceIdMap();
    InstanceIdMap(const InstanceIdMap&) = delete;
    InstanceIdMap& operator=(const InstanceIdMap&) = delete;

    /// The object under id, or null.
    Object* Find(int32_t id) const
    {
        const size_t mask = m_BucketCount - 1;
        size_t bucket = JenkinsHash32(uint32_t(id)) & mask;
        for (size_t step = 1;; ++step)
        {
            const Bucket& b = m_Buckets[bucket];
            if (b.key == id)
                return b.object;  // also null for the empty and deleted keys
            if (b.key == kEmptyKey)
                return nullptr;
            bucket = (bucket + step) & mask;
        }
    }

    /// False (and no change) when id is already present, or is one of the two
    /// reserved keys, or the table is full and could not grow.
    bool Insert(int32_t id, Object* object);
    /// Erases id only while it maps to object; false otherwise.
    bool Erase(int32_t id, const Object* object);
    /// Erases id whatever it maps to; false when absent.
    bool Erase(int32_t id);

    size_t Size() const { return m_LiveCount; }
    size_t BucketCount() const { return m_BucketCount; }
    size_t DeletedCount() const { return m_UsedCount - m_LiveCount; }
    /// Bucket index holding id, or -1 (for tests of the probing rules).
    ptrdiff_t BucketIndexOf(int32_t id) const;

    /// Grows the table once so that additional more entries fit without a
    /// rebuild on the way; never shrinks it.
    void Reserve(size_t additional);

    /// Calls function(id, object) for every live entry, in bucket order.
    template <class Function>
    void ForEach(Function&& function) const
    {
        for (size_t i = 0; i < m_BucketCount; ++i)
            if (m_Buckets[i].key != kEmptyKey && m_Buckets[i].key != kDeletedKey)
                function(m_Buckets[i].key, m_Buckets[i].object);
    }

    /// Walks every bucket: counters match, every live key is found where it
    /// lies, no reserved key holds an object. For tests and debugging.
    bool Validate() const;

private:
    struct Bucket
    {
        int32_t key;
        Object* object;
    };

    void MakeRoomForOneMore();
    bool Rebuild(size_t bucketCount);
    static Bucket* AllocateBuckets(size_t count);
    static Bucket s_FallbackBucket;

    Bucket* m_Buckets = nullptr;
    size_t m_BucketCount = 0;   // power of two
    size_t m_LiveCount = 0;
    size_t m_UsedCount = 0;     // live + deleted
    size_t m_GrowThreshold = 0;
    size_t m_ShrinkThreshold = 0;
    bool m_ErasedSinceCheck = false;
};
