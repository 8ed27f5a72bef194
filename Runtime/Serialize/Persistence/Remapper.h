#pragma once
// Remapper: the instance-id side of the persistent manager's mapping between
// (file index, local id) pairs and instance ids, in both directions.
//
// Ids handed out here are positive and even, rising by 2 from the highest so
// far. While a preallocated range is set (a scene file read as a whole), the
// range's file maps local id L to first + 2 x L with no map entries at all;
// a local id whose id would fall outside [first, last] maps to nothing, so a
// hostile reference can neither overflow nor alias an id handed out before.
//
// No lock of its own: the persistent manager uses it under its loading lock.
#include <cstdint>
#include <map>

#include "Runtime/Core/Containers/MemoryPool.h"
#include "Runtime/Serialize/Persistence/PoolAllocator.h"

/// Where an object lives: the persistent manager's index of its file (-1 for
/// none) and its local id inside that file.
struct SerializedObjectIdentifier
{
    int32_t fileIndex = -1;
    int32_t localId = 0;

    bool operator==(const SerializedObjectIdentifier&) const = default;
    bool operator<(const SerializedObjectIdentifier& other) const
    {
        return fileIndex != other.fileIndex ? fileIndex < other.fileIndex : localId < other.localId;
    }
};

class Remapper
{
public:
    Remapper();
    ~Remapper();
    Remapper(const Remapper&) = delete;
    Remapper& operator=(const Remapper&) = delete;

    /// 0 for file index -1; for the range's file first + 2 x local id, or 0
    /// when that lies outside the range; otherwise the pair's id, made (+2
    /// over the highest) when new.
    int32_t SerializedObjectIdentifierToInstanceID(SerializedObjectIdentifier identifier);
    /// The same without making an id: 0 when the pair has none.
    int32_t FindInstanceID(SerializedObjectIdentifier identifier) const;
    /// False, with (-1, 0), for an id the remapper does not hold.
    bool InstanceIDToSerializedObjectIdentifier(int32_t instanceId, SerializedObjectIdentifier& out) const;
    /// Forgets a mapped id (both directions); range ids are not affected.
    void Remove(int32_t instanceId);
    bool IsMapped(int32_t instanceId) const;

    int32_t GetHighestInstanceID() const { return m_HighestInstanceId; }
    void SetHighestInstanceID(int32_t id) { m_HighestInstanceId = id; }

    void SetPreallocatedRange(int32_t first, int32_t last, int32_t fileIndex);
    void ClearPreallocatedRange() { SetPreallocatedRange(0, 0, -1); }
    bool HasPreallocatedRange() const { return m_RangeFileIndex != -1; }
    bool IsInPreallocatedRange(int32_t instanceId) const
    {
        return m_RangeFileIndex != -1 && instanceId >= m_RangeFirst && instanceId <= m_RangeLast;
    }
    /// True when local id L of the range's file has an id inside the range:
    /// 1 <= L and first + 2 x L <= last.
    bool IsLocalIdInPreallocatedRange(int32_t localId) const
    {
        return m_RangeFileIndex != -1 && localId > 0 &&
               int64_t(m_RangeFirst) + 2 * int64_t(localId) <= int64_t(m_RangeLast);
    }
    int32_t GetRangeFirst() const { return m_RangeFirst; }
    int32_t GetRangeLast() const { return m_RangeLast; }
    int32_t GetRangeFileIndex() const { return m_RangeFileIndex; }

    size_t GetMappedCount() const { return m_InstanceMap.size(); }

private:
    int32_t RangeInstanceID(int32_t localId) const;

    using IdentifierMap = std::map<SerializedObjectIdentifier, int32_t, std::less<SerializedObjectIdentifier>,
                                   PoolAllocator<std::pair<const SerializedObjectIdentifier, int32_t>>>;
    using InstanceMap = std::map<int32_t, SerializedObjectIdentifier, std::less<int32_t>,
                                 PoolAllocator<std::pair<const int32_t, SerializedObjectIdentifier>>>;

    MemoryPool m_Pool;  // before the maps: they free their nodes into it
    IdentifierMap m_IdentifierMap;
    InstanceMap m_InstanceMap;
    int32_t m_HighestInstanceId = 0;
    int32_t m_RangeFirst = 0;
    int32_t m_RangeLast = 0;
    int32_t m_RangeFileIndex = -1;
};
