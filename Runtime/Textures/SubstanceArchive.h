#pragma once
// SubstanceArchive: a procedural-texture package asset. It holds the package
// bytes, the per-call state of PackSubstances (whether the package was pushed
// and for which prototype names) and a cache of linked data by prototype
// name, which copies of a material share instead of linking again.
//
// Not entered in the class registry.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/Object/NamedObject.h"

/// A block of linked data with its byte count: the kit bounds its reads by it.
struct SubstanceLinkedBlock
{
    uint8_t* data = nullptr;
    size_t byteCount = 0;
};

class SubstanceArchive : public NamedObject
{
    VORNA_OBJECT_CLASS(SubstanceArchive, 184)
public:
    explicit SubstanceArchive(int memoryLabel);
    ~SubstanceArchive() override;

    const uint8_t* GetPackageBytes() const { return m_PackageBytes.data(); }
    size_t GetPackageByteCount() const { return m_PackageBytes.size(); }
    void SetPackageBytes(std::vector<uint8_t> bytes) { m_PackageBytes = std::move(bytes); }

    bool HasLinkedData(const std::string& prototypeName) const { return m_LinkedCache.count(prototypeName) != 0; }
    /// The cached block, or an empty one.
    SubstanceLinkedBlock GetLinkedData(const std::string& prototypeName) const;
    /// Copies the data into a new block kept under the name; false (with a
    /// warning) when the name has data already or no memory is left.
    bool StoreLinkedData(const std::string& prototypeName, const uint8_t* data, size_t byteCount);
    bool OwnsLinkedData(const uint8_t* data) const;

    // PackSubstances' per-call state.
    bool m_Pushed = false;
    std::set<std::string> m_PushedPrototypes;

private:
    std::vector<uint8_t> m_PackageBytes;
    std::map<std::string, SubstanceLinkedBlock> m_LinkedCache;
};

/// Blocks of linked data are aligned to 32 bytes; null when out of memory.
uint8_t* AllocateLinkedBlock(size_t byteCount);
void FreeLinkedBlock(uint8_t* block);
