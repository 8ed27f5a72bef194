/*
 * Keeps the process-wide name tables for tags and layers and moves them to and from the settings
 * object. Registration fills a name-to-number map and a number-to-name store side by side, and
 * each lookup reads one of the two. The tables sit behind one pointer, which registration and
 * reset create on demand, while lookups treat null as empty tables. Reading settings first resets
 * to the built-ins, then enters user tags and layers through the ordinary registration functions,
 * so duplicates are handled in one place. Sorting layers are held by the manager itself.
 */
#include "Runtime/Serialize/Transfer/TagManager.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/SerializeMessages.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// Names and numbers need separate stores because they need not match one to one: two values may
// carry the same name, while the name leads back to the first. std::less<> lets find take a
// string_view without building a std::string.
struct TagsAndLayers
{
    std::map<std::string, int32_t, std::less<>> tagNames;  // byte-wise order
    std::map<uint32_t, std::string> tagValues;
    std::map<std::string, int32_t, std::less<>> layerNames;
    std::string layers[kLayerCount];
};

TagsAndLayers* s_Tables = nullptr;
const std::string s_Empty;

int s_StartupRegistration = RegisterStartupShutdownPair(0, &CreateTagsAndLayers, &DestroyTagsAndLayers, 0);

// The table's tag manager; before the table is filled (tools, tests that
// make one by hand) the live TagManager with the lowest instance id.
TagManager* FindTagManager()
{
    if (TagManager* manager = GetManagerByIndexTyped<TagManager>(kTagManagerSlot))
        return manager;
    dynamic_array<Object*> managers;
    FindObjectsOfType(TagManager::kClassId, &managers, true);
    return managers.empty() ? nullptr : static_cast<TagManager*>(managers[0]);
}

int TagManagerContext()
{
    const TagManager* manager = FindTagManager();
    return manager ? manager->GetInstanceId() : 0;
}

void LogDuplicate(const char* format, const std::string& name)
{
    const std::string message = FormatLogText(format, name.c_str());
    ReportLogMessage(message.c_str(), 0, "", __LINE__, kLogModeLog, TagManagerContext());
}

// Relies on tables that were just cleared; a second run without clearing would log duplicates for
// these entries.
void RegisterBuiltinTagsAndLayers()
{
    const struct
    {
        uint32_t value;
        const char* name;
    } kTags[] = {{0, "Untagged"}, {1, "Respawn"}, {2, "Finish"}, {3, "EditorOnly"},
                 {5, "MainCamera"}, {7, "GameController"}, {6, "Player"}};
    for (const auto& tag : kTags)
        RegisterTagName(tag.value, tag.name);
    const struct
    {
        int index;
        const char* name;
    } kLayers[] = {{0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"}};
    for (const auto& layer : kLayers)
        RegisterLayerName(layer.index, layer.name);
}
}  // namespace

void CreateTagsAndLayers()
{
    if (!s_Tables)
        s_Tables = new TagsAndLayers();
    ResetTagsAndLayers();
}

void DestroyTagsAndLayers()
{
    // Nulling the pointer afterwards returns the lookups to their empty answers and lets a later
    // registration build new tables.
    delete s_Tables;
    s_Tables = nullptr;
}

int FindTagByName(std::string_view name)
{
    if (!s_Tables)
        return -1;
    auto found = s_Tables->tagNames.find(name);
    return found == s_Tables->tagNames.end() ? -1 : found->second;
}

// The reference points into the table, so it must not be kept across a reset or destroy.
const std::string& GetTagName(uint32_t tag)
{
    if (!s_Tables)
        return s_Empty;
    auto found = s_Tables->tagValues.find(tag);
    return found == s_Tables->tagValues.end() ? s_Empty : found->second;
}

int FindLayerByName(std::string_view name)
{
    if (!s_Tables)
        return -1;
    auto found = s_Tables->layerNames.find(name);
    return found == s_Tables->layerNames.end() ? -1 : found->second;
}

const std::string& GetLayerName(int index)
{
    if (index < 0 || index >= kLayerCount)
    {
        LogError(kLayerIndexOutOfBounds);
        return s_Empty;
    }
    return s_Tables ? s_Tables->layers[index] : s_Empty;
}

void RegisterTagName(uint32_t tag, const std::string& name)
{
    if (!s_Tables)
        CreateTagsAndLayers();
    // The two maps are filled independently, so a clash in one does not stop the other. If "Enemy"
    // belongs to 20000 and comes again for 20003, that is logged, FindTagByName still gives 20000,
    // and GetTagName gives "Enemy" for both.
    if (!s_Tables->tagNames.emplace(name, int32_t(tag)).second && !name.empty())
        LogDuplicate(kTagNameAlreadyRegistered, name);
    if (!s_Tables->tagValues.emplace(tag, name).second)
        LogDuplicate(kTagValueAlreadyRegistered, name);
}

void RegisterLayerName(int index, const std::string& name)
{
    if (index < 0 || index >= kLayerCount)
    {
        LogError(kLayerIndexOutOfBounds);
        return;
    }
    if (!s_Tables)
        CreateTagsAndLayers();
    // Unnamed layers share the empty name, so its repeats are expected and not logged.
    if (!s_Tables->layerNames.emplace(name, index).second && !name.empty())
        LogDuplicate(kLayerNameAlreadyRegistered, name);
    std::string& slot = s_Tables->layers[index];
    if (slot.empty())
        slot = name;
    else
        LogDuplicate(kLayerIndexAlreadyRegistered, name);
}

void ResetTagsAndLayers()
{
    // s_Tables must be set before the built-ins are registered: RegisterTagName calls
    // CreateTagsAndLayers on null, which comes back here and would recurse without end.
    if (!s_Tables)
        s_Tables = new TagsAndLayers();
    s_Tables->tagNames.clear();
    s_Tables->tagValues.clear();
    s_Tables->layerNames.clear();
    for (std::string& layer : s_Tables->layers)
        layer.clear();
    // This can reach a manager that is in the middle of its own read, so a read has to reset
    // before it fills m_SortingLayers.
    if (TagManager* manager = FindTagManager())
        manager->ResetSortingLayers();
    RegisterBuiltinTagsAndLayers();
}

// --- TagManager ---

template <class TransferFunction>
void SortingLayerEntry::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(name, "name");
    // The string has variable length, so the numbers after it need the stream aligned again.
    transfer.Align();
    transfer.Transfer(userID, "userID");
    transfer.Transfer(uniqueID, "uniqueID");
    transfer.Align();
}

void TagManager::ResetSortingLayers()
{
    m_SortingLayers.clear();
    m_SortingLayers.push_back({"Default", 0, 0, 0});
    m_DefaultSortingLayer = 0;
}

template <class TransferFunction>
void TagManager::Transfer(TransferFunction& transfer)
{
    // The GlobalGameManager part holds no fields.
    if constexpr (TransferFunction::kIsReading)
        ResetTagsAndLayers();

    std::vector<std::string> tags;
    if constexpr (TransferFunction::kIsWriting)
    {
        if (s_Tables)
        {
            for (auto it = s_Tables->tagValues.lower_bound(kFirstUserTag);
                 it != s_Tables->tagValues.end() && it->first <= kLastUserTag; ++it)
                tags.push_back(it->second);
        }
        // The written list ends in an empty entry, but only one: {"Enemy"} is written as {"Enemy",
        // ""}. Reading that back gives 20001 the empty name, so the next write finds an empty last
        // entry and adds nothing.
        if (tags.empty() || !tags.back().empty())
            tags.emplace_back();
    }
    transfer.Transfer(tags, "tags", 0x800);
    if constexpr (TransferFunction::kIsReading)
    {
        // Position decides the value: i = 2 becomes 20002. Empty and repeated names still take
        // their value, so later tags do not shift when the list is written again.
        for (size_t i = 0; i < tags.size(); ++i)
            RegisterTagName(kFirstUserTag + uint32_t(i), tags[i]);
    }

    // All 32 fields are walked in the same order by each transfer kind. Built-in layers are
    // transferred even though a read drops their names, since skipping one would misplace the data
    // that follows.
    for (int i = 0; i < kLayerCount; ++i)
    {
        char fieldName[32];
        // The number is the layer index itself, so the first user field is "User Layer 8".
        std::snprintf(fieldName, sizeof(fieldName), i < kFirstUserLayer ? "Builtin Layer %d" : "User Layer %d", i);
        std::string name;
        if constexpr (TransferFunction::kIsWriting)
            name = s_Tables ? s_Tables->layers[i] : std::string();
        transfer.Transfer(name, fieldName, i < kFirstUserLayer ? 0x10 : 0);
        transfer.Align();
        // The built-in names stay whatever the settings say.
        if constexpr (TransferFunction::kIsReading)
        {
            if (i >= kFirstUserLayer)
                RegisterLayerName(i, name);
        }
    }

    transfer.Transfer(m_SortingLayers, "m_SortingLayers");
    if constexpr (TransferFunction::kIsReading)
    {
        // The default layer is found by its userID, not by name or position. User ids {5, 0, 9}
        // give index 1; {5, 9} has no default, so one is inserted in front and the index is 0.
        auto isDefault = [](const SortingLayerEntry& entry) { return entry.userID == 0; };
        auto found = std::find_if(m_SortingLayers.begin(), m_SortingLayers.end(), isDefault);
        if (found == m_SortingLayers.end())
        {
            m_SortingLayers.insert(m_SortingLayers.begin(), SortingLayerEntry{"Default", 0, 0, 0});
            // The insert invalidated the iterator, and the subtraction below needs a valid one.
            found = m_SortingLayers.begin();
        }
        m_DefaultSortingLayer = int32_t(found - m_SortingLayers.begin());
    }
}

// The header only declares the walks, so other files link against these instantiations; they have
// to follow the definitions above.
VORNA_INSTANTIATE_TRANSFER(SortingLayerEntry);
VORNA_INSTANTIATE_TRANSFER(TagManager);

// A virtual function cannot be a template, so this and the three overrides below each pass their
// transfer kind to the shared walk.
void TagManager::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void TagManager::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void TagManager::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void TagManager::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

std::span<const ClassBinding> GetSerializeClassBindings()
{
    // Static storage keeps the returned span valid after the call.
    static const ClassBinding kBindings[] = {BindClass<TagManager>()};
    return kBindings;
}
