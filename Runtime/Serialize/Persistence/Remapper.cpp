/*
 * Translates between file/local id pairs and instance ids, using two maps that mirror each other
 * and share one node pool. While a preallocated range is set, its file bypasses the maps and ids
 * are computed instead. Both lookup directions therefore test the range before searching a map.
 */
#include "Runtime/Serialize/Persistence/Remapper.h"

#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
// A red-black tree node of either map: four pointer-sized links and colour,
// then the 12-byte pair.
constexpr size_t kRemapperNodeBytes = 4 * sizeof(void*) + 16;
constexpr size_t kRemapperBubbleBytes = 16384;
}  // namespace

void* PoolAllocatorFallbackAllocate(size_t bytes)
{
    // The element type is unknown here, hence the alignment for any fundamental type. A null
    // result is requested so that failure can be turned into the exception standard containers
    // expect.
    void* memory = GetMemoryManager().AllocateMemory(bytes, alignof(std::max_align_t), kMemSerialization,
                                                     kAllocateOptionReturnNullIfOutOfMemory);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void PoolAllocatorFallbackFree(void* memory)
{
    GetMemoryManager().FreeMemory(memory, kMemSerialization);
}

Remapper::Remapper()
    : m_Pool(false, "Remapper pool", kRemapperNodeBytes, kRemapperBubbleBytes, kMemSerialization),
      m_IdentifierMap(IdentifierMap::allocator_type(m_Pool)),
      m_InstanceMap(InstanceMap::allocator_type(m_Pool))
{
}

Remapper::~Remapper()
{
    // The maps free their nodes into the pool, which is destroyed after them.
    m_IdentifierMap.clear();
    m_InstanceMap.clear();
}

int32_t Remapper::RangeInstanceID(int32_t localId) const
{
    // With first 102 and last 110, local id 3 gives 108, while 5 would give 112 and yields 0. The
    // check computes in 64 bits, so the 32-bit sum here cannot overflow.
    return IsLocalIdInPreallocatedRange(localId) ? m_RangeFirst + 2 * localId : 0;
}

int32_t Remapper::SerializedObjectIdentifierToInstanceID(SerializedObjectIdentifier identifier)
{
    if (identifier.fileIndex == -1)
        return 0;
    // Returns even when the local id is outside the range, so a bad reference yields 0 and adds no
    // map entry.
    if (m_RangeFileIndex != -1 && identifier.fileIndex == m_RangeFileIndex)
        return RangeInstanceID(identifier.localId);
    // The 0 is a placeholder: one search either finds the existing id or makes the slot filled in
    // below.
    auto [it, inserted] = m_IdentifierMap.emplace(identifier, 0);
    if (!inserted)
        return it->second;
    m_HighestInstanceId += 2;
    it->second = m_HighestInstanceId;
    // Both maps must gain the pair together, since Remove starts from this one to find the other's
    // key.
    m_InstanceMap.emplace(m_HighestInstanceId, identifier);
    return m_HighestInstanceId;
}

int32_t Remapper::FindInstanceID(SerializedObjectIdentifier identifier) const
{
    if (identifier.fileIndex == -1)
        return 0;
    if (m_RangeFileIndex != -1 && identifier.fileIndex == m_RangeFileIndex)
        return RangeInstanceID(identifier.localId);
    auto it = m_IdentifierMap.find(identifier);
    return it == m_IdentifierMap.end() ? 0 : it->second;
}

bool Remapper::InstanceIDToSerializedObjectIdentifier(int32_t instanceId, SerializedObjectIdentifier& out) const
{
    if (IsInPreallocatedRange(instanceId))
    {
        // Only first + 2 x L with L >= 1 belongs to an object: an odd id (a
        // tagged value) or first itself (local id 0) names none.
        const int32_t offset = instanceId - m_RangeFirst;
        if (offset <= 0 || offset % 2 != 0)
        {
            out = SerializedObjectIdentifier{-1, 0};
            return false;
        }
        // With first 102, id 108 has offset 6 and so local id 3.
        out.fileIndex = m_RangeFileIndex;
        out.localId = offset / 2;
        return true;
    }
    auto it = m_InstanceMap.find(instanceId);
    if (it == m_InstanceMap.end())
    {
        out = SerializedObjectIdentifier{-1, 0};
        return false;
    }
    out = it->second;
    return true;
}

void Remapper::Remove(int32_t instanceId)
{
    auto it = m_InstanceMap.find(instanceId);
    if (it == m_InstanceMap.end())
        return;
    // This must come first: the key is read from the node that the next line destroys.
    m_IdentifierMap.erase(it->second);
    m_InstanceMap.erase(it);
}

bool Remapper::IsMapped(int32_t instanceId) const
{
    SerializedObjectIdentifier ignored;
    return InstanceIDToSerializedObjectIdentifier(instanceId, ignored);
}

void Remapper::SetPreallocatedRange(int32_t first, int32_t last, int32_t fileIndex)
{
    // The highest id is left alone, so the caller must raise it to last itself, or new ids could
    // land inside the range.
    m_RangeFirst = first;
    m_RangeLast = last;
    m_RangeFileIndex = fileIndex;
}
