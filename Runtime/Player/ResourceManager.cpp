#include "Runtime/Player/ResourceManager.h"

#include <algorithm>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

// The container goes as a "map" of (string, PPtr<Object>) pairs: an array in
// every other respect.
template <>
struct SerializeTraits<ResourceContainer>
    : serialize_detail::ArrayTraits<ResourceContainer, std::pair<std::string, PPtr<Object>>>
{
    static const char* TypeName() { return "map"; }
};

namespace
{
using ContainerEntry = std::pair<std::string, PPtr<Object>>;

bool PathBefore(const ContainerEntry& a, const ContainerEntry& b)
{
    return a.first < b.first;
}
}  // namespace

template <class TransferFunction>
void ResourceManager_Dependency::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Object, "m_Object");
    transfer.Transfer(m_Dependencies, "m_Dependencies");
}

template <class TransferFunction>
void ResourceManager::Transfer(TransferFunction& transfer)
{
    // The GlobalGameManager part holds no fields. The container goes first,
    // although it is declared last.
    transfer.SetVersion(1);
    transfer.Transfer(m_Container, "m_Container");
    transfer.Transfer(m_DependentAssets, "m_DependentAssets");
    if constexpr (TransferFunction::kIsReading)
        SortAfterRead();
}

VORNA_INSTANTIATE_TRANSFER(ResourceManager);

void ResourceManager::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void ResourceManager::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void ResourceManager::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void ResourceManager::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void ResourceManager::SortAfterRead()
{
    // Inserting the pairs one by one into a multimap keeps equal paths in
    // file order; a stable sort of the array read gives the same order.
    std::stable_sort(m_Container.begin(), m_Container.end(), PathBefore);
    // Stable, unlike the sort this layout was first read with: records of
    // one asset stay in file order, so every load gives the same order.
    std::stable_sort(m_DependentAssets.begin(), m_DependentAssets.end(),
                     [](const ResourceManager_Dependency& a, const ResourceManager_Dependency& b) {
                         return a.m_Object.GetInstanceId() < b.m_Object.GetInstanceId();
                     });
}

void ResourceManager::AddResource(std::string path, PPtr<Object> asset)
{
    ContainerEntry entry(std::move(path), asset);
    auto position = std::upper_bound(m_Container.begin(), m_Container.end(), entry, PathBefore);
    m_Container.insert(position, std::move(entry));
}

std::vector<PPtr<Object>> ResourceManager::GetResources(std::string_view path) const
{
    auto first = std::lower_bound(m_Container.begin(), m_Container.end(), path,
                                  [](const ContainerEntry& entry, std::string_view key) { return entry.first < key; });
    std::vector<PPtr<Object>> found;
    for (auto it = first; it != m_Container.end() && it->first == path; ++it)
        found.push_back(it->second);
    return found;
}

ResourceManager* GetResourceManager()
{
    return GetManagerByIndexTyped<ResourceManager>(kResourceManagerSlot);
}

namespace
{
constexpr ClassBinding kResourceManagerBinding = BindClass<ResourceManager>();
}

const ClassBinding& GetResourceManagerClassBinding()
{
    return kResourceManagerBinding;
}
