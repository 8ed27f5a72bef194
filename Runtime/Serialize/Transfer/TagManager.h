#pragma once
// Tags and layers: the process-wide name tables behind every game object's
// 16-bit tag and layer index 0 to 31, and the TagManager settings object
// that fills them from the project settings (user tags, user layers,
// sorting layers).
//
// Built-in tags: "Untagged" 0, "Respawn" 1, "Finish" 2, "EditorOnly" 3,
// "MainCamera" 5, "Player" 6, "GameController" 7. User tags take 20000 + their
// position in the settings list. Built-in layers 0-7 ("Default",
// "TransparentFX", "Ignore Raycast", 4 "Water"; the others unnamed); user
// layers 8-31.
//
// The lookups are plain functions over the tables, so they answer before
// (or without) any TagManager. Main thread only.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Core/Managers/GameManager.h"
#include "Runtime/Core/Object/EngineClassList.h"

constexpr int kLayerCount = 32;
constexpr uint32_t kFirstUserTag = 20000;
constexpr uint32_t kLastUserTag = 30000;
constexpr int kFirstUserLayer = 8;

/// The tag value of a name, or -1.
int FindTagByName(std::string_view name);
/// The name of a tag value; "" when it has none.
const std::string& GetTagName(uint32_t tag);
/// The layer index of a name, or -1.
int FindLayerByName(std::string_view name);
/// The name of a layer; "" when unnamed. 32 or more (or negative) logs
/// "Layer index out of bounds" and answers "".
const std::string& GetLayerName(int index);

/// Enters a name for a tag value. A duplicate name (other than "") or value
/// is logged and the first registration stays.
void RegisterTagName(uint32_t tag, const std::string& name);
/// Enters a name for a layer. A duplicate name (other than "") is logged; a
/// layer that already has a name keeps it (logged).
void RegisterLayerName(int index, const std::string& name);
/// Empties the tables, gives a live TagManager the single sorting layer
/// "Default", and registers the built-in tags and layers.
void ResetTagsAndLayers();

/// The start-up pair of the tables (registered with the start-up table,
/// order 0). Before creation the lookups answer as for empty tables.
void CreateTagsAndLayers();
void DestroyTagsAndLayers();

/// One sorting layer of 2D rendering.
struct SortingLayerEntry
{
    std::string name;
    uint32_t userID = 0;    // 0 marks the default layer
    uint32_t uniqueID = 0;
    uint8_t flags = 0;      // copied with the entry, not serialized

    static const char* GetTypeString() { return "SortingLayerEntry"; }
    static constexpr bool kHoldsNoReferences = true;
    static constexpr size_t kMinSerializedBytes = 12;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

/// The tag and layer settings (class id 78, manager-table slot 2).
class TagManager : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(TagManager, 78)
public:
    explicit TagManager(int memoryLabel) : GlobalGameManager(memoryLabel) {}

    bool IsDependencyLeaf() const override { return true; }
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    /// The manager's own added operation; it does nothing.
    virtual void SetTagManagerOption(int) {}

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    const std::vector<SortingLayerEntry>& GetSortingLayers() const { return m_SortingLayers; }
    std::vector<SortingLayerEntry>& GetSortingLayers() { return m_SortingLayers; }
    int GetDefaultSortingLayer() const { return m_DefaultSortingLayer; }
    /// The state ResetTagsAndLayers gives it: one layer "Default", index 0.
    void ResetSortingLayers();

private:
    std::vector<SortingLayerEntry> m_SortingLayers;
    int32_t m_DefaultSortingLayer = 0;  // index into m_SortingLayers
};

/// The class bindings of this library (TagManager).
std::span<const ClassBinding> GetSerializeClassBindings();
