#pragma once
// ResourceManager (class id 147, manager-table slot 12): the game's named
// resource paths and the dependencies of those assets, loaded with the
// global settings. The player loads and keeps it; nothing in the player
// looks anything up in it (the engine's own assets are the built-in
// resource table's, BuiltinResources.h). Main thread only.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/PPtr.h"

/// For one asset, the assets it depends on.
struct ResourceManager_Dependency
{
    PPtr<Object> m_Object;
    std::vector<PPtr<Object>> m_Dependencies;

    static const char* GetTypeString() { return "ResourceManager_Dependency"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

/// Resource path -> asset, ordered by path (byte order) with equal paths in
/// the order they were added: a multimap kept as a sorted vector, so that it
/// serializes as a "map" array of pairs.
struct ResourceContainer : std::vector<std::pair<std::string, PPtr<Object>>>
{
    using std::vector<std::pair<std::string, PPtr<Object>>>::vector;
};

class ResourceManager : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(ResourceManager, 147)
public:
    explicit ResourceManager(int memoryLabel) : GlobalGameManager(memoryLabel) {}

    bool IsDependencyLeaf() const override { return true; }
    /// A read leaves the container in path order (equal paths as read) and
    /// the dependency records in ascending instance id of their asset
    /// (equal ids as read).
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    const ResourceContainer& GetContainer() const { return m_Container; }
    /// Adds after every entry of an equal path.
    void AddResource(std::string path, PPtr<Object> asset);
    /// The entries of path, in the order they were added.
    std::vector<PPtr<Object>> GetResources(std::string_view path) const;

    const std::vector<ResourceManager_Dependency>& GetDependentAssets() const { return m_DependentAssets; }
    /// For tools and tests; the next read sorts the records again.
    std::vector<ResourceManager_Dependency>& GetDependentAssets() { return m_DependentAssets; }

private:
    void SortAfterRead();

    std::vector<ResourceManager_Dependency> m_DependentAssets;  // by asset instance id after a read
    ResourceContainer m_Container;
};

/// The manager in slot 12; null until the global settings are loaded.
ResourceManager* GetResourceManager();

/// The class binding of ResourceManager, for RegisterAllClasses.
const ClassBinding& GetResourceManagerClassBinding();
