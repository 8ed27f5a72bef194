/*
 * Caches blocks of linked data by prototype name. StoreLinkedData copies the caller's bytes into
 * an aligned block of the archive's own, and the destructor frees these blocks. GetLinkedData
 * hands out the cached pointer rather than a copy of the bytes, so its users must be done with it
 * before the archive goes.
 */
#include "Runtime/Textures/SubstanceArchive.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Textures/SubstanceMessages.h"

uint8_t* AllocateLinkedBlock(size_t byteCount)
{
    // aligned_alloc wants a multiple of the alignment, so 33 bytes become 64; a request for 0
    // bytes still gets 32.
    const size_t rounded = (byteCount + 31) / 32 * 32;
    return static_cast<uint8_t*>(std::aligned_alloc(32, rounded == 0 ? 32 : rounded));
}

void FreeLinkedBlock(uint8_t* block) { std::free(block); }

SubstanceArchive::SubstanceArchive(int memoryLabel) : NamedObject(memoryLabel) {}

SubstanceArchive::~SubstanceArchive()
{
    for (auto& entry : m_LinkedCache)
        FreeLinkedBlock(entry.second.data);
}

SubstanceLinkedBlock SubstanceArchive::GetLinkedData(const std::string& prototypeName) const
{
    auto it = m_LinkedCache.find(prototypeName);
    return it == m_LinkedCache.end() ? SubstanceLinkedBlock{} : it->second;
}

bool SubstanceArchive::StoreLinkedData(const std::string& prototypeName, const uint8_t* data, size_t byteCount)
{
    if (HasLinkedData(prototypeName))
    {
        LogWarning(kSubstancePackageHasLinked);
        return false;
    }
    uint8_t* block = AllocateLinkedBlock(byteCount);
    if (block == nullptr)
    {
        LogWarning(kSubstancePackageNoMemory);
        return false;
    }
    std::memcpy(block, data, byteCount);
    m_LinkedCache[prototypeName] = SubstanceLinkedBlock{block, byteCount};
    return true;
}

bool SubstanceArchive::OwnsLinkedData(const uint8_t* data) const
{
    for (const auto& entry : m_LinkedCache)
        if (entry.second.data == data)
            return true;
    return false;
}
